import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import ZIDed 1.0

// The watermark window: a text tiled over the pages with its size, colour, angle and opacity.
// Every change is written at once into the page the preview shows; OK writes every page; any
// other way of closing gives back the document exactly as it was when the window opened.
Window {
    id: root

    property var document: null
    readonly property var model: document ? document.waterMarkModel : null
    readonly property int pageCount: document ? document.getPageCount() : 0
    property int previewPage: 0
    property string previewSource: ""
    property bool accepted: false
    readonly property bool writing: writer.writing

    // Every page, in slices, so the window shows how far it got.
    WSStampSliceWriter {
        id: writer
        document: root.document
        kind: WSStampSliceWriter.WaterMark
        onSliceFailed: console.warn("水印写入失败")
        onFinished: root.finish()
    }

    width: 718
    height: 472
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    title: "水印设置"

    function inform(text) {
        WSMessageBox.information("", text)
    }

    // Measures the text, sets the distances between the copies, writes the previewed page and
    // shows it freshly rendered.
    function updatePreview() {
        if (!document || !model || writing)
            return
        document.getWaterTextWidth()
        document.getWaterFontHeight()
        model.yMargin = Math.round(model.fontH + 50)
        model.xMargin = Math.round(model.textWidth + 100)
        document.updateWaterMarkToDocument(previewPage)
        repaintPreview()
    }
    function repaintPreview() {
        if (!document || pageCount <= 0)
            return
        var size = document.getPageSize(previewPage)
        var w = Math.max(1, Math.round(previewImage.width))
        var h = Math.max(1, Math.round(w * size.height / Math.max(1, size.width)))
        previewSource = document.previewImageUrl(previewPage, 0.7, true, w, h, true)
    }
    function goTo(page) {
        previewPage = Math.max(0, Math.min(pageCount - 1, page))
        updatePreview()
    }

    function removeAll() {
        if (!document.haveOrinWaterOrNewWater()) {
            inform("没有检测到水印")
            return
        }
        if (WSMessageBox.question("提示", "需要永久删除水印吗？") !== 0)
            return
        document.clearWaterMark()
        document.previousWaterMarkModel = null
        repaintPreview()
    }

    function confirm() {
        if (!document || !model || writing)
            return
        // The previews of the shown page are not laid under the final write.
        document.discardWaterMarkPreview()
        if (model.textContent === "" || model.textOrPic !== 1) {
            document.updateWaterMarkToDocument(-1)
            finish()
            return
        }
        writer.startAllPages(pageCount)
    }
    function finish() {
        document.confirmAfterAddWater()
        document.endSettingsEdit()
        accepted = true
        root.close()
    }

    onClosing: {
        // The page image goes with the cache when the document is restored.
        previewSource = ""
        if (accepted)
            return
        writer.cancel()
        if (document)
            document.cancelWaterMarkEdit()
    }

    Component.onCompleted: {
        if (document) {
            document.beginWaterMarkEdit()
            model.fontName = "宋体"
        }
        // The first picture once the window is laid out.
        Qt.callLater(root.repaintPreview)
    }

    Connections {
        target: root.model
        function onLookChanged() { root.updatePreview() }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        enabled: !root.writing

        ColumnLayout {
            Layout.preferredWidth: root.width * 0.47 - 24
            Layout.maximumWidth: root.width * 0.47 - 24
            Layout.fillHeight: true
            Layout.margins: 12
            spacing: 6

            GroupBox {
                title: "内容"
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 6
                    ButtonGroup { id: kindGroup }
                    RowLayout {
                        WSRadioButton {
                            text: "文本："
                            checked: true
                            ButtonGroup.group: kindGroup
                            onCheckedChanged: if (root.model) root.model.textOrPic = checked ? 1 : 2
                        }
                        WSTextField {
                            id: textField
                            objectName: "waterText"
                            Layout.preferredWidth: 200
                            Layout.preferredHeight: 32
                            text: root.model ? root.model.textContent : ""
                            onTextEdited: root.model.textContent = text
                        }
                    }
                    RowLayout {
                        WSComboBox {
                            model: ["宋体"]
                            implicitWidth: 150
                            implicitHeight: 32
                            onActivated: if (root.model) root.model.fontName = currentText
                        }
                        WSComboBox {
                            objectName: "sizeCombo"
                            editable: true
                            implicitWidth: 70
                            implicitHeight: 32
                            model: WSFontManager.sizeChoices(root.model ? root.model.fontSize : 12)
                            currentIndex: root.model ? model.indexOf(root.model.fontSize) : 4
                            validator: IntValidator { bottom: 1; top: 100 }
                            onActivated: function(index) { if (root.model) root.model.fontSize = model[index] }
                        }
                        WSColorSelectButton {
                            objectName: "colorButton"
                            m_defaltColor: root.model ? root.model.fontColor : "#000000"
                            onFillColorSelect: function(c) { if (root.model) root.model.fontColor = c }
                        }
                    }
                    RowLayout {
                        enabled: false
                        WSRadioButton { text: "图片："; ButtonGroup.group: kindGroup }
                        WSTextField { Layout.preferredWidth: 110; text: root.model ? root.model.imagePath : "" }
                        Button { text: "选择文件..." }
                    }
                }
            }

            GroupBox {
                title: "外观"
                Layout.fillWidth: true
                GridLayout {
                    columns: 3
                    rowSpacing: 6
                    Label { text: "角度：" }
                    WSSpinBox {
                        Layout.preferredWidth: 90
                        objectName: "angleSpin"
                        from: -360
                        to: 360
                        showDegree: true
                        Layout.columnSpan: 2
                        value: root.model ? -root.model.rotationAngle : 0
                        onValueModified: root.model.rotationAngle = -value
                    }
                    Label { text: "透明度：" }
                    WSSpinBox {
                        Layout.preferredWidth: 90
                        objectName: "opacitySpin"
                        from: 1
                        to: 100
                        Layout.columnSpan: 2
                        value: root.model ? root.model.opacity : 100
                        onValueModified: root.model.opacity = value
                    }
                    Label { text: "位置：" }
                    WSRadioButton { text: "页面之下"; enabled: false }
                    WSRadioButton { text: "页面之上"; checked: true }
                    Label { text: "模式：" }
                    WSRadioButton { text: "不平铺"; enabled: false }
                    WSRadioButton { text: "平铺"; checked: true }
                }
            }

            Item { Layout.fillHeight: true }
            RowLayout {
                Layout.fillWidth: true
                Button {
                    id: removeButton
                    objectName: "removeButton"
                    implicitWidth: 86
                    implicitHeight: 30
                    text: "删除水印"
                    contentItem: Text { text: removeButton.text; color: "white"; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                    background: Rectangle { color: "#E5484D"; radius: 4 }
                    onClicked: root.removeAll()
                }
                Label {
                    objectName: "progressLabel"
                    visible: root.writing
                    text: "正在写入水印 " + writer.done + "/" + writer.total
                }
                Item { Layout.fillWidth: true }
                Button { objectName: "cancelButton"; text: "取消"; onClicked: root.close() }
                Button { objectName: "okButton"; text: "确定"; highlighted: true; onClicked: root.confirm() }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "#EAEAEA"
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                Image {
                    id: previewImage
                    objectName: "previewImage"
                    Layout.fillWidth: true
                    Layout.preferredHeight: parent.height * 0.73
                    fillMode: Image.PreserveAspectFit
                    cache: false
                    source: root.previewSource
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 6
                    Button { implicitWidth: 64; objectName: "firstPage"; text: "第一页"; enabled: root.previewPage > 0; onClicked: root.goTo(0) }
                    Button { implicitWidth: 64; objectName: "prevPage"; text: "上一页"; enabled: root.previewPage > 0; onClicked: root.goTo(root.previewPage - 1) }
                    Label { objectName: "pageLabel"; text: (root.previewPage + 1) + " / " + root.pageCount }
                    Button { implicitWidth: 64; objectName: "nextPage"; text: "下一页"; enabled: root.previewPage < root.pageCount - 1; onClicked: root.goTo(root.previewPage + 1) }
                    Button { implicitWidth: 64; objectName: "lastPage"; text: "最后一页"; enabled: root.previewPage < root.pageCount - 1; onClicked: root.goTo(root.pageCount - 1) }
                }
            }
        }
    }
}
