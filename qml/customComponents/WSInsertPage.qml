import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import "WSPageMessages.js" as PageMessages
import ZIDed 1.0

// Inserts the pages of a file (kind 0), of the clipboard's file (1) or a blank page (2) before or
// after a page.
Window {
    id: root

    property var document: null
    property int kind: 0
    property url sourcePath
    property string subtitle: ""
    readonly property int pageCount: document ? document.getPageCount() : 0
    readonly property int currentPage: document ? document.currentPage : 0

    signal confirmClicked()
    signal cancelClicked()

    // At least 600 × 269, grown to what the content needs with the fonts at hand; not resizable.
    readonly property int fitWidth: Math.max(600, Math.ceil(content.implicitWidth) + 2 * content.anchors.margins)
    readonly property int fitHeight: Math.max(269, Math.ceil(content.implicitHeight) + 2 * content.anchors.margins)
    width: fitWidth
    height: fitHeight
    minimumWidth: fitWidth
    maximumWidth: fitWidth
    minimumHeight: fitHeight
    maximumHeight: fitHeight
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    title: "插入页面"

    // Escape closes the window, as 取消 does.
    Shortcut {
        sequence: "Escape"
        onActivated: {
            root.cancelClicked()
            root.close()
        }
    }

    function inform(text) {
        WSMessageBox.information("", text)
    }

    function confirm() {
        if (!document)
            return false
        var page = pageField.value
        if (page < 1 || page > pageCount) {
            inform(PageMessages.pageMissingText(page))
            pageField.text = "1"
            return false
        }
        confirmClicked()
        var after = afterChoice.checked
        if (kind === 2)
            document.addBlankPage(page - 1, after ? 1 : 0, Qt.size(0, 0))
        else
            document.insertDocToCurrentDoc(sourcePath, after ? page : page - 1)
        root.close()
        return true
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Label { objectName: "subtitle"; text: root.subtitle; font.bold: true }
        RowLayout {
            Label { text: "位置：" }
            ButtonGroup { id: placeGroup }
            RadioButton { id: afterChoice; objectName: "afterChoice"; text: "之后"; checked: true; ButtonGroup.group: placeGroup }
            RadioButton { id: beforeChoice; objectName: "beforeChoice"; text: "之前"; ButtonGroup.group: placeGroup }
        }
        RowLayout {
            Label { text: "页面：" }
            WSPageField {
                id: pageField
                objectName: "pageField"
                text: String(root.currentPage + 1)
                pageCount: root.pageCount
                resetValue: 1
                onPageMissing: function(number) { root.inform(PageMessages.pageMissingText(number)) }
            }
            Label { text: "/" + root.pageCount }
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
            Button { objectName: "confirmButton"; text: "确定"; highlighted: true; onClicked: root.confirm() }
        }
    }
}
