import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

// Options of a reduced-size copy.
Window {
    id: root

    signal confirmClicked()
    signal cancelClicked()

    // At least 298 × 202, grown to what the content needs with the fonts at hand; not resizable.
    readonly property int fitWidth: Math.max(298, Math.ceil(content.implicitWidth) + 2 * content.anchors.margins)
    readonly property int fitHeight: Math.max(202, Math.ceil(content.implicitHeight) + 2 * content.anchors.margins)
    width: fitWidth
    height: fitHeight
    minimumWidth: fitWidth
    maximumWidth: fitWidth
    minimumHeight: fitHeight
    maximumHeight: fitHeight
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    title: "减小文件大小"

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12
        Label { text: "Acrobat 兼容性：" }
        RowLayout {
            Label { text: "兼容与：" }
            ComboBox { model: ["保留当前版本"]; Layout.fillWidth: true }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 12
            Button {
                text: "取消"
                onClicked: {
                    root.cancelClicked()
                    root.close()
                }
            }
            Button {
                text: "确定"
                highlighted: true
                onClicked: {
                    root.confirmClicked()
                    root.close()
                }
            }
        }
    }
}
