import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

// Options of a reduced-size copy.
Window {
    id: root

    signal confirmClicked()
    signal cancelClicked()

    width: 298
    height: 202
    minimumWidth: 298
    maximumWidth: 298
    minimumHeight: 202
    maximumHeight: 202
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    title: "减小文件大小"

    ColumnLayout {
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
