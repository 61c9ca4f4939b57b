pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import ZIDed 1.0
import "WSPageMessages.js" as PageMessages

// The header and footer window: three texts in the header and three in the footer with their
// font, colour and margins, page-number and date tokens, the pages they go on and a preview of
// the top and the bottom of a page. Every control writes document.headerFooterSetModel directly;
// OK writes the settings into the open document, any other way of closing goes back to the
// document as it was when the window opened.
Window {
    id: root

    property var document: null
    readonly property var model: document ? document.headerFooterSetModel : null
    readonly property int pageCount: document ? document.getPageCount() : 0
    // The text field the insert buttons add to: the one that last had the focus.
    property var targetField: null
    property bool accepted: false
    readonly property bool writing: writer.writing

    // Long documents are written in slices, so the window shows how far it got.
    WSStampSliceWriter {
        id: writer
        document: root.document
        kind: WSStampSliceWriter.HeaderFooter
        onSliceFailed: console.warn("页眉页脚写入失败")
        onFinished: root.finish(true)
    }

    width: 784
    height: 617
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    title: "页眉和页脚设置"

    readonly property var pageFormats: ["1", "第 1/页数页", "1／页数", "第 1 页", "第 1 页，共 页数 页"]
    readonly property var dateFormats: ["yyyy年mm月dd日", "yyyy-mm-dd", "yyyy/mm/dd", "yy/mm/dd", "yy-mm-dd"]

    function inform(text) {
        WSMessageBox.information("", text)
    }

    function insertToken(token) {
        if (!targetField || token === "")
            return
        targetField.text = targetField.text + "<<" + token + ">>"
    }

    // The page text a strip shows for the preview page, or nothing on a page the settings skip.
    function previewText(text) {
        if (!document || !model)
            return ""
        return document.getFormatHeadeFootString(text, previewSpin.value)
    }
    readonly property bool previewApplies: {
        if (!model)
            return false
        var number = previewSpin.value
        if (model.applicableType === 1 && number % 2 === 0)
            return false
        if (model.applicableType === 2 && number % 2 === 1)
            return false
        return true
    }

    // The preview page rendered at the strips' width, from the page-image cache.
    property string pageImage: ""
    property real pageImageHeight: 0
    function renderPreview() {
        if (!document || pageCount <= 0)
            return
        var index = previewSpin.value - 1
        var size = document.getPageSize(index)
        if (size.width <= 0)
            return
        var w = Math.round(previewColumn.width)
        if (w <= 0)
            return
        var h = Math.round(w * size.height / size.width)
        // A page image of the strips' width, not the page's thumbnail: the thumbnail file is shared
        // with the side panel and is often far smaller, which the strips would show blurred.
        pageImageHeight = h
        pageImage = document.previewImageUrl(index, 1.0, false, w, h, false)
    }
    readonly property real pointScale: {
        if (!document || pageCount <= 0)
            return 1
        var size = document.getPageSize(previewSpin.value - 1)
        return size.width > 0 ? previewColumn.width / size.width : 1
    }

    function confirm() {
        if (!document || !model || writing)
            return false
        if (model.pageRangeType === 1) {
            if (model.firstPage > model.secondPage) {
                inform("请输入正确的页面范围")
                return false
            }
            if (model.secondPage > pageCount) {
                inform(PageMessages.pageMissingText(model.secondPage))
                toField.text = String(pageCount)
                return false
            }
            if (model.firstPage <= 0) {
                inform(PageMessages.pageMissingText(model.firstPage))
                fromField.text = "1"
                return false
            }
        }
        if (!document.haveHeaderFooter()) {
            finish(false)
            return true
        }
        writer.start(document.headerFooterPages())
        return true
    }
    function finish(written) {
        if (written)
            document.finishHeaderFooterWrite()
        document.endSettingsEdit()
        accepted = true
        root.close()
    }

    onClosing: {
        pageImage = ""
        if (accepted)
            return
        writer.cancel()
        if (document)
            document.cancelHeaderFooterEdit()
    }

    Component.onCompleted: {
        if (document) {
            document.beginHeaderFooterEdit()
            model.pageNumberFormat = pageFormats[0]
            model.dateFormat = dateFormats[0]
            model.fontName = "宋体"
        }
        renderPreview()
    }

    component TextSlot: ColumnLayout {
        property alias field: input
        property alias label: caption.text
        property string value: ""
        signal edited(string text)
        spacing: 4
        Label { id: caption; color: WSTheme.second }
        WSTextField {
            id: input
            Layout.preferredWidth: 240
            Layout.preferredHeight: 40
            text: parent.value
            onTextEdited: parent.edited(text)
            onTextChanged: if (text !== parent.value) parent.edited(text)
            onActiveFocusChanged: if (activeFocus) root.targetField = input
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6
        enabled: !root.writing

        RowLayout {
            spacing: 16
            GroupBox {
                title: "字体"
                Layout.preferredWidth: 334
                Layout.fillHeight: true
                RowLayout {
                    spacing: 8
                    WSComboBox {
                        objectName: "fontCombo"
                        model: ["宋体"]
                        implicitWidth: 120
                        implicitHeight: 30
                        onActivated: if (root.model) root.model.fontName = currentText
                    }
                    WSComboBox {
                        id: sizeCombo
                        objectName: "sizeCombo"
                        editable: true
                        implicitWidth: 80
                        implicitHeight: 30
                        model: WSFontManager.sizeChoices(root.model ? root.model.fontSize : 18)
                        currentIndex: root.model ? model.indexOf(root.model.fontSize) : 7
                        validator: IntValidator { bottom: 1; top: 100 }
                        onActivated: function(index) { if (root.model) root.model.fontSize = model[index] }
                    }
                    WSColorSelectButton {
                        objectName: "colorButton"
                        m_defaltColor: root.model ? root.model.fontColor : "#000000"
                        onFillColorSelect: function(c) { if (root.model) root.model.fontColor = c }
                    }
                    Button { text: "下划线"; visible: false }
                }
            }
            GroupBox {
                title: "页边距"
                Layout.preferredWidth: 330
                GridLayout {
                    columns: 4
                    rowSpacing: 2
                    Label { text: "左：" }
                    WSSpinBox {
                        Layout.preferredWidth: 90
                        objectName: "leftMargin"
                        from: 0; to: 1000
                        value: root.model ? root.model.leftMargin : 70
                        onValueModified: root.model.leftMargin = value
                    }
                    Label { text: "右：" }
                    WSSpinBox {
                        Layout.preferredWidth: 90
                        objectName: "rightMargin"
                        from: 0; to: 1000
                        value: root.model ? root.model.rightMargin : 70
                        onValueModified: root.model.rightMargin = value
                    }
                    Label { text: "上：" }
                    WSSpinBox {
                        Layout.preferredWidth: 90
                        objectName: "topMargin"
                        from: 0; to: 100
                        value: root.model ? root.model.topMargin : 40
                        onValueModified: root.model.topMargin = value
                    }
                    Label { text: "下：" }
                    WSSpinBox {
                        Layout.preferredWidth: 90
                        objectName: "bottomMargin"
                        from: 0; to: 100
                        value: root.model ? root.model.bottomMargin : 40
                        onValueModified: root.model.bottomMargin = value
                    }
                }
            }
        }

        GridLayout {
            columns: 3
            columnSpacing: 16
            rowSpacing: 6
            TextSlot {
                objectName: "leftHeader"; label: "左侧页眉文本"
                value: root.model ? root.model.leftHeaderText : ""
                onEdited: function(t) { root.model.leftHeaderText = t }
            }
            TextSlot {
                objectName: "centerHeader"; label: "中间页眉文本"
                value: root.model ? root.model.centerHeaderText : ""
                onEdited: function(t) { root.model.centerHeaderText = t }
            }
            TextSlot {
                objectName: "rightHeader"; label: "右侧页眉文本"
                value: root.model ? root.model.rightHeaderText : ""
                onEdited: function(t) { root.model.rightHeaderText = t }
            }
            TextSlot {
                objectName: "leftFooter"; label: "左侧页脚文本"
                value: root.model ? root.model.leftFooterText : ""
                onEdited: function(t) { root.model.leftFooterText = t }
            }
            TextSlot {
                objectName: "centerFooter"; label: "中间页脚文本"
                value: root.model ? root.model.centerFooterText : ""
                onEdited: function(t) { root.model.centerFooterText = t }
            }
            TextSlot {
                objectName: "rightFooter"; label: "右侧页脚文本"
                value: root.model ? root.model.rightFooterText : ""
                onEdited: function(t) { root.model.rightFooterText = t }
            }
        }

        RowLayout {
            spacing: 8
            Label { text: "页码格式:" }
            WSComboBox {
                id: pageFormatCombo
                objectName: "pageFormatCombo"
                model: root.pageFormats
                implicitWidth: Math.max(140, fitWidth)
                implicitHeight: 30
                onActivated: if (root.model) root.model.pageNumberFormat = currentText
            }
            Label { text: "起始页码" }
            WSSpinBox {
                Layout.preferredWidth: 80
                objectName: "startPage"
                from: 1
                to: Math.max(1, root.pageCount)
                value: 1
                onValueModified: root.model.startPage = value
            }
            Button {
                objectName: "insertPageNumber"
                text: "插入页码"
                implicitWidth: 76
                onClicked: root.insertToken(root.model ? root.model.pageNumberFormat : "")
            }
            Label { text: "日期格式:" }
            WSComboBox {
                objectName: "dateFormatCombo"
                model: root.dateFormats
                implicitWidth: Math.max(124, fitWidth)
                implicitHeight: 30
                onActivated: if (root.model) root.model.dateFormat = currentText
            }
            Button {
                objectName: "insertDate"
                text: "插入日期"
                implicitWidth: 76
                onClicked: root.insertToken(root.model ? root.model.dateFormat : "")
            }
        }

        GroupBox {
            title: "预览"
            Layout.fillWidth: true
            Layout.fillHeight: true
            ColumnLayout {
                id: previewColumn
                anchors.fill: parent
                spacing: 6
                onWidthChanged: root.renderPreview()
                RowLayout {
                    spacing: 6
                    Label { text: "预览页面" }
                    WSSpinBox {
                        id: previewSpin
                        Layout.preferredWidth: 80
                        objectName: "previewPage"
                        from: 1
                        to: Math.max(1, root.pageCount)
                        value: 1
                        onValueChanged: root.renderPreview()
                    }
                    Label { text: " /" + root.pageCount }
                    Item { width: 16 }
                    Label { text: "页面范围:" }
                    ButtonGroup { id: rangeGroup }
                    WSRadioButton {
                        id: allPages
                        objectName: "allPages"
                        text: "所有页面"
                        checked: true
                        ButtonGroup.group: rangeGroup
                        onCheckedChanged: if (root.model) root.model.pageRangeType = checked ? 0 : 1
                    }
                    WSRadioButton { id: rangePages; objectName: "rangePages"; ButtonGroup.group: rangeGroup }
                    Label { text: "从" }
                    WSPageField {
                        id: fromField
                        objectName: "fromField"
                        enabled: rangePages.checked
                        pageCount: root.pageCount
                        resetValue: 1
                        text: root.model ? String(root.model.firstPage) : "1"
                        // Also when the field puts itself back after a page that does not exist, so
                        // the model never keeps a number the field no longer shows.
                        onTextChanged: { var n = typedValue(); if (root.model && n > 0 && n !== root.model.firstPage) root.model.firstPage = n }
                        onPageMissing: function(number) { root.inform(PageMessages.pageMissingText(number)) }
                    }
                    Label { text: "到" }
                    WSPageField {
                        id: toField
                        objectName: "toField"
                        enabled: rangePages.checked
                        pageCount: root.pageCount
                        resetValue: root.pageCount
                        text: root.model ? String(root.model.secondPage) : String(root.pageCount)
                        onTextChanged: { var n = typedValue(); if (root.model && n > 0 && n !== root.model.secondPage) root.model.secondPage = n }
                        onPageMissing: function(number) { root.inform(PageMessages.pageMissingText(number)) }
                    }
                    Label { text: "/" + root.pageCount }
                    Item { width: 16 }
                    Label { text: "适用于: " }
                    WSComboBox {
                        objectName: "applicableCombo"
                        model: ["所有页", "奇数页", "偶数页"]
                        implicitWidth: 100
                        implicitHeight: 30
                        onActivated: function(index) { if (root.model) root.model.applicableType = index }
                    }
                }

                // The top and the bottom of the preview page with the margins and the texts.
                Repeater {
                    model: 2
                    Rectangle {
                        id: strip
                        required property int index
                        readonly property bool isHeader: index === 0
                        objectName: isHeader ? "headerStrip" : "footerStrip"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 56
                        clip: true
                        border.color: WSTheme.border
                        Image {
                            objectName: strip.isHeader ? "headerImage" : "footerImage"
                            width: parent.width
                            height: root.pageImageHeight
                            y: strip.isHeader ? 0 : strip.height - root.pageImageHeight
                            source: root.pageImage
                            cache: false
                        }
                        readonly property real marginLine: root.model
                            ? (isHeader ? root.model.topMargin * root.pointScale
                                        : height - root.model.bottomMargin * root.pointScale) : 0
                        Canvas {
                            anchors.fill: parent
                            visible: root.previewApplies
                            property real line: strip.marginLine
                            property real leftLine: root.model ? root.model.leftMargin * root.pointScale : 0
                            property real rightLine: root.model ? width - root.model.rightMargin * root.pointScale : width
                            onLineChanged: requestPaint()
                            onLeftLineChanged: requestPaint()
                            onRightLineChanged: requestPaint()
                            onWidthChanged: requestPaint()
                            onPaint: {
                                var c = getContext("2d")
                                c.reset()
                                c.strokeStyle = WSTheme.brandColor
                                c.lineWidth = 1
                                c.setLineDash([3, 3])
                                c.beginPath()
                                c.moveTo(0, line + 0.5); c.lineTo(width, line + 0.5)
                                c.moveTo(leftLine + 0.5, 0); c.lineTo(leftLine + 0.5, height)
                                c.moveTo(rightLine + 0.5, 0); c.lineTo(rightLine + 0.5, height)
                                c.stroke()
                            }
                        }
                        Repeater {
                            model: 3
                            Text {
                                required property int index
                                visible: root.previewApplies
                                readonly property string source: !root.model ? ""
                                    : strip.isHeader ? [root.model.leftHeaderText, root.model.centerHeaderText, root.model.rightHeaderText][index]
                                    : [root.model.leftFooterText, root.model.centerFooterText, root.model.rightFooterText][index]
                                text: root.previewText(source)
                                font.family: "STSong"
                                font.pixelSize: Math.max(1, (root.model ? root.model.fontSize : 18) * root.pointScale)
                                color: root.model ? root.model.fontColor : "black"
                                x: index === 0 ? (root.model ? root.model.leftMargin * root.pointScale : 0)
                                   : index === 1 ? (strip.width - width) / 2
                                   : strip.width - (root.model ? root.model.rightMargin * root.pointScale : 0) - width
                                y: strip.isHeader ? strip.marginLine - height : strip.marginLine
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "progressLabel"
                visible: root.writing
                text: "正在写入页眉页脚 " + writer.done + "/" + writer.total
            }
            Item { Layout.fillWidth: true }
            Button { objectName: "cancelButton"; text: "取消"; onClicked: root.close() }
            Button { objectName: "okButton"; text: "确定"; highlighted: true; onClicked: root.confirm() }
        }
    }
}
