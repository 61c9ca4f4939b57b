import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import "WSPageMessages.js" as PageMessages
import ZIDed 1.0

// Rotates the current page or a range of pages counter-clockwise.
Window {
    id: root

    property var document: null
    readonly property int pageCount: document ? document.getPageCount() : 0
    readonly property int currentPage: document ? document.currentPage : 0
    readonly property int degrees: ccw180.checked ? -180 : (ccw270.checked ? -270 : -90)
    // The page set of the range: 0 even indices (odd pages), 1 odd indices, 2 all.
    readonly property int pageSetType: oddPages.checked ? 0 : (evenPages.checked ? 1 : 2)

    // At least 385 × 300, grown to what the content needs with the fonts at hand; not resizable.
    readonly property int fitWidth: Math.max(385, Math.ceil(content.implicitWidth) + 2 * content.anchors.margins)
    readonly property int fitHeight: Math.max(300, Math.ceil(content.implicitHeight) + 2 * content.anchors.margins)
    width: fitWidth
    height: fitHeight
    minimumWidth: fitWidth
    maximumWidth: fitWidth
    minimumHeight: fitHeight
    maximumHeight: fitHeight
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    title: "旋转页面"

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
        if (rangeChoice.checked) {
            var start = startField.value
            var end = endField.value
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
            document.updatePageRotate(start - 1, end - 1, pageSetType, degrees)
        } else {
            document.updatePageRotate(currentPage, currentPage, pageSetType, degrees)
        }
        root.close()
        return true
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 8

        RowLayout {
            Label { text: "旋转角度：" }
            ButtonGroup { id: angleGroup }
            RadioButton { id: ccw90; objectName: "ccw90"; text: "逆时针90度"; checked: true; ButtonGroup.group: angleGroup }
            RadioButton { id: ccw180; objectName: "ccw180"; text: "逆时针180度"; ButtonGroup.group: angleGroup }
            RadioButton { id: ccw270; objectName: "ccw270"; text: "逆时针270度"; ButtonGroup.group: angleGroup }
        }
        Label { text: "页面范围"; font.bold: true }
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
            RadioButton { id: rangeChoice; objectName: "rangeChoice"; text: "从"; ButtonGroup.group: modeGroup }
            WSPageField {
                id: startField
                objectName: "startField"
                enabled: rangeChoice.checked
                pageCount: root.pageCount
                resetValue: 1
                onPageMissing: function(number) { root.inform(PageMessages.pageMissingText(number)) }
            }
            Label { text: "到" }
            WSPageField {
                id: endField
                objectName: "endField"
                enabled: rangeChoice.checked
                pageCount: root.pageCount
                resetValue: root.pageCount
                onPageMissing: function(number) { root.inform(PageMessages.pageMissingText(number)) }
            }
            Label { text: "/" + root.pageCount }
        }
        RowLayout {
            enabled: rangeChoice.checked
            Label { text: "适用于：" }
            ButtonGroup { id: setGroup }
            RadioButton { id: oddPages; objectName: "oddPages"; text: "仅奇数页"; ButtonGroup.group: setGroup }
            RadioButton { id: evenPages; objectName: "evenPages"; text: "仅偶数页"; ButtonGroup.group: setGroup }
            RadioButton { id: allPages; objectName: "allPages"; text: "奇数页和偶数页"; checked: true; ButtonGroup.group: setGroup }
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
