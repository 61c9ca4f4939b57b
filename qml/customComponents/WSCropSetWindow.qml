import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import ZIDed 1.0
import "WSPageMessages.js" as PageMessages

// Sets the crop box of a set of pages from the crop item the crop tool drew, with a preview.
Window {
    id: root

    property var document: null
    // The crop item: its rectInPDF (page points, top-left origin) and pageNumber.
    property var cropItem: null
    property int currentPage: cropItem ? cropItem.pageNumber : 0
    property int previewPage: currentPage
    property color brandColor: "#2F80ED"
    readonly property int pageCount: document ? document.getPageCount() : 0
    readonly property real previewWidth: 360
    readonly property real previewAreaHeight: 380
    readonly property size shownPageSize: document ? document.getPageSize(previewPage) : Qt.size(1, 1)
    readonly property real pageHeight: shownPageSize.width > 0 ? previewWidth * shownPageSize.height / shownPageSize.width : 0
    // Preview pixels per page point; the margins are shown and typed in points, as the crop box
    // is written.
    readonly property real previewScale: shownPageSize.width > 0 ? previewWidth / shownPageSize.width : 1
    readonly property int pageWidthPt: Math.floor(shownPageSize.width)
    readonly property int pageHeightPt: Math.floor(shownPageSize.height)
    // The page set: 0 even indices (odd pages), 1 odd indices, 2 all.
    readonly property int pageSetType: oddPages.checked ? 0 : (evenPages.checked ? 1 : 2)
    property bool syncing: false
    property string previewSource: ""

    // At least 718 × 472, grown to what the content needs with the fonts at hand; not resizable.
    readonly property int fitWidth: Math.max(718, Math.ceil(content.implicitWidth) + 2 * content.anchors.margins)
    readonly property int fitHeight: Math.max(472, Math.ceil(content.implicitHeight) + 2 * content.anchors.margins)
    width: fitWidth
    height: fitHeight
    minimumWidth: fitWidth
    maximumWidth: fitWidth
    minimumHeight: fitHeight
    maximumHeight: fitHeight
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    title: "裁剪设置"

    // Escape closes the window, as 取消 does.
    Shortcut {
        sequence: "Escape"
        onActivated: root.close()
    }

    // The crop rectangle in page points, from the margins as they are now.
    function cropRect() {
        return Qt.rect(leftBox.value, topBox.value, shownPageSize.width - leftBox.value - rightBox.value,
                       shownPageSize.height - topBox.value - bottomBox.value)
    }

    function inform(text) {
        WSMessageBox.information("", text)
    }

    // Margins from the crop item, in page points.
    function loadFromItem() {
        if (!cropItem || !document)
            return
        var size = document.getPageSize(cropItem.pageNumber)
        if (size.width <= 0)
            return
        var r = cropItem.rectInPDF
        syncing = true
        leftBox.value = Math.max(0, Math.round(r.x))
        topBox.value = Math.max(0, Math.round(r.y))
        rightBox.value = Math.max(0, Math.round(size.width - (r.x + r.width)))
        bottomBox.value = Math.max(0, Math.round(size.height - (r.y + r.height)))
        syncing = false
    }

    // A margin change that leaves no rectangle is walked back one step at a time.
    function marginChanged(box) {
        if (syncing)
            return
        syncing = true
        if (keepRatio.checked) {
            leftBox.value = box.value
            rightBox.value = box.value
            topBox.value = box.value
            bottomBox.value = box.value
        }
        while (box.value > 0 && (cropRect().width < 0 || cropRect().height < 0))
            box.value = box.value - 1
        syncing = false
        preview.requestPaint()
    }

    function refreshPreview() {
        previewSource = ""
        if (document)
            previewSource = document.previewImageUrl(previewPage, 0.7, true, previewWidth, pageHeight, true)
    }

    function confirm() {
        if (!document)
            return false
        var start = 0
        var end = pageCount - 1
        if (rangeChoice.checked) {
            var s = startField.value
            var e = endField.value
            if (s > e) {
                inform("请输入正确的页面范围")
                return false
            }
            if (e > pageCount) {
                inform(PageMessages.pageMissingText(e))
                endField.text = String(pageCount)
                return false
            }
            if (s <= 0) {
                inform(PageMessages.pageMissingText(s))
                startField.text = "1"
                return false
            }
            start = s - 1
            end = e - 1
        }
        var r = cropRect()
        var w = shownPageSize.width
        var h = shownPageSize.height
        if (!(w > 0 && h > 0))
            return false
        document.cropPage(start, end, pageSetType, r.x / w, r.y / h, r.width / w, r.height / h)
        root.close()
        return true
    }

    Component.onCompleted: {
        loadFromItem()
        refreshPreview()
        preview.requestPaint()
    }
    onPreviewPageChanged: {
        refreshPreview()
        preview.requestPaint()
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 20

        ColumnLayout {
            // 280 at least, wider when the margin fields need it.
            Layout.preferredWidth: Math.max(280, implicitWidth)
            Layout.fillHeight: true
            spacing: 8

            Label { text: "裁剪框距离页面边距（单位：点）"; font.bold: true }
            GridLayout {
                columns: 4
                columnSpacing: 8
                Label { text: "左：" }
                SpinBox { id: leftBox; objectName: "leftBox"; from: 0; to: root.pageWidthPt; editable: true; onValueChanged: root.marginChanged(leftBox) }
                Label { text: "右：" }
                SpinBox { id: rightBox; objectName: "rightBox"; from: 0; to: root.pageWidthPt; editable: true; onValueChanged: root.marginChanged(rightBox) }
                Label { text: "上：" }
                SpinBox { id: topBox; objectName: "topBox"; from: 0; to: root.pageHeightPt; editable: true; onValueChanged: root.marginChanged(topBox) }
                Label { text: "下：" }
                SpinBox { id: bottomBox; objectName: "bottomBox"; from: 0; to: root.pageHeightPt; editable: true; onValueChanged: root.marginChanged(bottomBox) }
            }
            CheckBox { id: keepRatio; objectName: "keepRatio"; text: "保持长宽比" }

            Label { text: "页面范围"; font.bold: true }
            ButtonGroup { id: rangeGroup }
            RadioButton { id: allChoice; objectName: "allChoice"; text: "所有页面"; ButtonGroup.group: rangeGroup }
            RowLayout {
                spacing: 6
                RadioButton { id: rangeChoice; objectName: "rangeChoice"; text: "从"; checked: true; ButtonGroup.group: rangeGroup }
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
            RowLayout {
                Label { text: "适用于: " }
                ButtonGroup { id: setGroup }
                RadioButton { id: oddPages; objectName: "oddPages"; text: "仅奇数页"; ButtonGroup.group: setGroup }
                RadioButton { id: evenPages; objectName: "evenPages"; text: "仅偶数页"; ButtonGroup.group: setGroup }
            }
            RadioButton { id: allPages; objectName: "allPages"; text: "奇数页和偶数页"; checked: true; ButtonGroup.group: setGroup }
            Item { Layout.fillHeight: true }
            RowLayout {
                spacing: 12
                Button { text: "取消"; onClicked: root.close() }
                Button { objectName: "confirmButton"; text: "确定"; highlighted: true; onClicked: root.confirm() }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8

            Item {
                Layout.preferredWidth: root.previewWidth
                // A page taller than the area makes it (and the window) taller.
                Layout.preferredHeight: Math.max(root.previewAreaHeight, Math.ceil(root.pageHeight))
                Rectangle {
                    id: pageBox
                    width: root.previewWidth
                    height: root.pageHeight
                    anchors.verticalCenter: parent.verticalCenter
                    color: "white"
                    border.color: "#DDDDDD"
                    Image {
                        objectName: "previewImage"
                        anchors.fill: parent
                        source: root.previewSource
                        cache: false
                        asynchronous: false
                    }
                    Canvas {
                        id: preview
                        anchors.fill: parent
                        onPaint: {
                            var ctx = getContext("2d")
                            ctx.reset()
                            var p = root.cropRect()
                            if (p.width < 0 || p.height < 0)
                                return
                            var k = root.previewScale
                            var r = Qt.rect(p.x * k, p.y * k, p.width * k, p.height * k)
                            ctx.lineWidth = 1
                            ctx.setLineDash([3, 3])
                            ctx.strokeStyle = root.brandColor
                            ctx.strokeRect(r.x + 0.5, r.y + 0.5, r.width, r.height)
                        }
                    }
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 6
                Button { text: "第一页"; enabled: root.previewPage > 0; onClicked: root.previewPage = 0 }
                Button { text: "上一页"; enabled: root.previewPage > 0; onClicked: root.previewPage = root.previewPage - 1 }
                Label { text: (root.previewPage + 1) + " / " + root.pageCount }
                Button { text: "下一页"; enabled: root.previewPage < root.pageCount - 1; onClicked: root.previewPage = root.previewPage + 1 }
                Button { text: "最后一页"; enabled: root.previewPage < root.pageCount - 1; onClicked: root.previewPage = root.pageCount - 1 }
            }
        }
    }
}
