import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import "WSPageMessages.js" as PageMessages
import ZIDed 1.0

// Deletes the current page or a range of pages.
Window {
    id: root

    property var document: null
    readonly property int pageCount: document ? document.getPageCount() : 0
    readonly property int currentPage: document ? document.currentPage : 0

    // At least 385 × 212, grown to what the content needs with the fonts at hand; not resizable.
    readonly property int fitWidth: Math.max(385, Math.ceil(content.implicitWidth) + 2 * content.anchors.margins)
    readonly property int fitHeight: Math.max(212, Math.ceil(content.implicitHeight) + 2 * content.anchors.margins)
    width: fitWidth
    height: fitHeight
    minimumWidth: fitWidth
    maximumWidth: fitWidth
    minimumHeight: fitHeight
    maximumHeight: fitHeight
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    title: "删除页面"

    // Escape closes the window, as 取消 does.
    Shortcut {
        sequence: "Escape"
        onActivated: root.close()
    }

    function inform(text) {
        WSMessageBox.information("", text)
    }

    function confirm() {
        if (!document)
            return false
        var start = startField.value
        var end = endField.value
        if (rangeChoice.checked) {
            if (start > end) {
                inform("请输入正确的页面范围")
                return false
            }
            if (end > pageCount) {
                inform(PageMessages.pageMissingText(end))
                endField.text = String(pageCount)
                return false
            }
            if (start <= 0) {
                inform(PageMessages.pageMissingText(start))
                startField.text = "1"
                return false
            }
        }
        if (pageCount === 1) {
            inform("只有一页不能删除")
            return false
        }
        if (start === 1 && end === pageCount) {
            inform("不能删除所有页")
            return false
        }
        if (rangeChoice.checked)
            document.deletePage(start - 1, end - 1)
        else
            document.deletePage(currentPage, currentPage)
        root.close()
        return true
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 10

        Label { text: "删除页面范围"; font.bold: true }
        ButtonGroup { id: modeGroup }
        RadioButton {
            id: currentChoice
            objectName: "currentChoice"
            text: "当前选定的页面 (第" + (root.currentPage + 1) + "页)"
            checked: true
            ButtonGroup.group: modeGroup
        }
        RowLayout {
            spacing: 6
            RadioButton {
                id: rangeChoice
                objectName: "rangeChoice"
                text: "从"
                ButtonGroup.group: modeGroup
            }
            WSPageField {
                id: startField
                objectName: "startField"
                enabled: rangeChoice.checked
                text: String(root.currentPage + 1)
                pageCount: root.pageCount
                resetValue: 1
                onPageMissing: function(number) { root.inform(PageMessages.pageMissingText(number)) }
            }
            Label { text: "到" }
            WSPageField {
                id: endField
                objectName: "endField"
                enabled: rangeChoice.checked
                text: String(root.currentPage + 1)
                pageCount: root.pageCount
                resetValue: root.pageCount
                onPageMissing: function(number) { root.inform(PageMessages.pageMissingText(number)) }
            }
            Label { text: "/" + root.pageCount }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 12
            Button { text: "取消"; onClicked: root.close() }
            Button { objectName: "confirmButton"; text: "确定"; highlighted: true; onClicked: root.confirm() }
        }
    }
}
