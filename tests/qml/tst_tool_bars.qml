import QtQuick
import QtTest
import ZIDed 1.0
import "qrc:/qml/reader"

// The annotation and edit tool bars: each button's mode, the colour menu's marks and where a
// pick goes (tool defaults or the selected item), the width popup, the shape list and the edit
// bar's windows.
Item {
    id: root
    width: 1000
    height: 700

    Component {
        id: annotBarComponent
        WSAnnotBar { width: 1000 }
    }
    Component {
        id: editBarComponent
        WSEditBar { width: 1000 }
    }
    Component {
        id: pageViewComponent
        ZIDEDNewReaderView { width: 800; height: 600; y: 100 }
    }
    SignalSpy { id: passwordSpy; signalName: "passwordRequested" }
    SignalSpy { id: headerSpy; signalName: "headerFooterRequested" }
    SignalSpy { id: waterSpy; signalName: "waterMarkRequested" }

    TestCase {
        name: "ToolBars"
        when: windowShown

        property var doc: null

        function init() {
            doc = WSMupdfManager.addDocument(fixtureSmall)
            verify(doc)
            verify(doc.openDocument(fixtureSmall, "") > 0)
            doc.readerType = WSSignType.Normal
            doc.fillColor = ""
        }
        function cleanup() {
            passwordSpy.target = null
            headerSpy.target = null
            waterSpy.target = null
            WSMupdfManager.closeDocument(fixtureSmall)
        }

        function button(bar, name) {
            var b = findChild(bar, name)
            verify(b, name)
            return b
        }

        function test_annotToolModes_data() {
            return [
                { tag: "注释", mode: WSSignType.Annoting, follows: true },
                { tag: "高亮", mode: WSSignType.AnnotHighLight, follows: true },
                { tag: "绘图", mode: WSSignType.AnnotDraw, follows: true },
                { tag: "橡皮", mode: WSSignType.AnnotErase, follows: false }
            ]
        }
        function test_annotToolModes(data) {
            var bar = createTemporaryObject(annotBarComponent, root, { document: doc })
            var b = button(bar, "annotTool_" + data.tag)
            mouseClick(b)
            compare(doc.readerType, data.mode)
            verify(b.isSelect)
            mouseClick(b)
            compare(doc.readerType, WSSignType.Normal)
            verify(!b.isSelect)
            // The mode set elsewhere (the menu, the top bar) selects the tool's button too; the
            // eraser is chosen on this bar only.
            doc.readerType = data.mode
            compare(b.isSelect, data.follows)
        }

        // The free-text tool, and a selected box: no colour or width, the format popup instead.
        function test_freeText() {
            var bar = createTemporaryObject(annotBarComponent, root, { document: doc })
            var b = button(bar, "annotTool_文本框")
            mouseClick(b)
            compare(doc.readerType, WSSignType.AnnotFreeText)
            verify(!bar.colorEnabled)
            var size = doc.getPageSize(0)
            compare(doc.addFreeTextAnnot(0, Qt.size(size.width, size.height), Qt.point(40, 40)), 1)
            var items = doc.getSignDataWithPage(0)
            var box = items[items.length - 1]
            doc.selectSignData(box)
            verify(!bar.colorEnabled)
            verify(!bar.thicknessEnabled)
            verify(bar.formatEnabled)
            verify(bar.formatSelected)
            tryVerify(function() { return bar.textSetView.opened })
            compare(bar.textSetView.m_signData, box)
            // Leaving the bar (the edit bar takes its place) closes the popup; the box keeps
            // its text and stays selected.
            box.content = "typed"
            bar.visible = false
            tryVerify(function() { return !bar.textSetView.opened })
            verify(!bar.formatSelected)
            compare(box.content, "typed")
            bar.visible = true
            wait(50)
            verify(!bar.textSetView.opened)
            mouseClick(button(bar, "annotFormatButton")) // the format button brings it back
            tryVerify(function() { return bar.textSetView.opened })
            compare(bar.textSetView.m_signData, box)
            doc.selectSignData(null)
            verify(!bar.formatEnabled)
            tryVerify(function() { return !bar.textSetView.opened })
        }

        function test_noteToolColours() {
            var bar = createTemporaryObject(annotBarComponent, root, { document: doc })
            var color = button(bar, "annotColorButton")
            compare(color.opacity, 0.5)
            mouseClick(button(bar, "annotTool_注释"))
            compare(doc.fillColor, "#FFD100")
            compare(doc.borderColor, "#FF0000")
            compare(color.opacity, 1)
            compare(String(button(bar, "annotColorSwatch").color).toUpperCase(), "#FFD100")
            // Clicking the marked swatch again unmarks it: no fill, a white swatch.
            mouseClick(color)
            tryVerify(function() { return bar.colorMenu.opened })
            var yellow = button(bar.colorMenu.contentItem, "swatch_#FFD100")
            verify(yellow.marked)
            mouseClick(yellow)
            compare(doc.fillColor, "")
            compare(String(button(bar, "annotColorSwatch").color), "#ffffff")
            mouseClick(button(bar.colorMenu.contentItem, "swatch_#0000FF"))
            compare(doc.fillColor, "#0000FF")
            // Escape closes the menu, as it closes the other popups.
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !bar.colorMenu.opened })
            // Back to Normal: the colour button is off again.
            doc.readerType = WSSignType.Normal
            compare(color.opacity, 0.5)
        }

        function test_shapeListAndTwoColours() {
            var bar = createTemporaryObject(annotBarComponent, root, { document: doc })
            var shapes = button(bar, "annotTool_图形")
            mouseClick(shapes)
            tryVerify(function() { return bar.shapeList.opened })
            verify(shapes.isSelect)
            mouseClick(button(bar.shapeList.contentItem, "shape_2"))
            compare(doc.readerType, WSSignType.AnnotRect)
            tryVerify(function() { return !bar.shapeList.opened })
            verify(!shapes.isSelect)
            compare(bar.colorMenu.m_colorType, 1)
            verify(bar.thicknessEnabled)
            // A fill picked for the rectangle tool goes to the shape fill, not the note colour.
            doc.fillColor = "#00FF00"
            bar.colorMenu.fillColorSelect("#FF00FF")
            compare(doc.shapeFillColor, "#FF00FF")
            compare(doc.fillColor, "#00FF00")
            // The width popup sets the tool's width.
            mouseClick(button(bar, "annotThicknessButton"))
            tryVerify(function() { return bar.thicknessView.opened })
            var slider = findChild(bar.thicknessView.contentItem, "thicknessSlider")
            slider.value = 9
            compare(doc.thickness, 9)
        }

        // With the width popup open the arrow keys move its slider; the page stays.
        function test_widthPopupKeepsArrowKeys() {
            var many = WSMupdfManager.addDocument(fixtureMany)
            verify(many.openDocument(fixtureMany, "") > 0)
            many.renderScale = 0.5
            var view = createTemporaryObject(pageViewComponent, root, { document: many })
            var bar = createTemporaryObject(annotBarComponent, root, { document: many })
            view.forceActiveFocus()
            many.readerType = WSSignType.AnnotRect
            mouseClick(button(bar, "annotThicknessButton"))
            tryVerify(function() { return bar.thicknessView.opened })
            var slider = findChild(bar.thicknessView.contentItem, "thicknessSlider")
            var before = slider.value
            keyClick(Qt.Key_Right)
            compare(view.m_currentPage, 0)
            compare(slider.value, before + 1)
            bar.thicknessView.close()
            many.readerType = WSSignType.Normal
            WSMupdfManager.closeDocument(fixtureMany)
        }

        // The popups are made on first use; one first opened for a selected item shows that
        // item's width and colours, and a pick from it reaches the item.
        function test_popupsFirstOpenedForASelection() {
            var bar = createTemporaryObject(annotBarComponent, root, { document: doc })
            compare(bar.colorMenu, null)
            compare(bar.thicknessView, null)
            compare(bar.textSetView, null)
            compare(doc.addAnnotRectData(0, Qt.size(600, 800), Qt.point(100, 100), Qt.point(200, 180), false), 1)
            var rect = doc.getSignDataWithPage(0)[0]
            rect.thickness = 3
            rect.borderColor = "#FF00FF"
            doc.selectSignData(null)
            doc.selectSignData(rect)
            mouseClick(button(bar, "annotThicknessButton"))
            tryVerify(function() { return bar.thicknessView.opened })
            compare(bar.thicknessView.shownThickness, 3)
            findChild(bar.thicknessView.contentItem, "thicknessSlider").value = 7
            compare(rect.thickness, 7)
            bar.thicknessView.close()
            mouseClick(button(bar, "annotColorButton"))
            tryVerify(function() { return bar.colorMenu.opened })
            compare(bar.colorMenu.m_colorType, 1)
            compare(bar.colorMenu.borderMark, "#FF00FF")
            mouseClick(findChild(bar.colorMenu.contentItem, "colorTab1"))
            mouseClick(button(bar.colorMenu.contentItem, "swatch_#0000FF"))
            compare(String(rect.borderColor).toUpperCase(), "#0000FF")
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !bar.colorMenu.opened })
            doc.selectSignData(null)
        }

        function test_selectionIsRestyled() {
            var bar = createTemporaryObject(annotBarComponent, root, { document: doc })
            doc.readerType = WSSignType.AnnotRect
            compare(doc.addAnnotRectData(0, Qt.size(600, 800), Qt.point(100, 100), Qt.point(200, 180), false), 1)
            var items = doc.getSignDataWithPage(0)
            compare(items.length, 1)
            var rect = items[0]
            doc.selectSignData(rect)
            compare(bar.selectedItem, rect)
            verify(bar.thicknessEnabled)
            compare(bar.colorMenu.m_colorType, 1)
            // A border colour picked now restyles the rectangle.
            bar.colorMenu.borderColorSelect("#0000FF")
            compare(String(rect.borderColor).toUpperCase(), "#0000FF")
            compare(String(button(bar, "annotColorSwatch").color).toUpperCase(), "#0000FF")
            bar.colorMenu.fillColorSelect("#FFA500")
            compare(String(rect.fillColor).toUpperCase(), "#FFA500")
            doc.selectSignData(null)
            compare(bar.selectedItem, null)
            verify(!bar.colorEnabled)
        }

        // Selecting an item shows its width; the next shape is drawn with the width the user
        // picked, not with the one of the item last selected.
        function test_itemWidthIsNotTheToolWidth() {
            var bar = createTemporaryObject(annotBarComponent, root, { document: doc })
            doc.readerType = WSSignType.AnnotLine
            mouseClick(button(bar, "annotThicknessButton"))
            tryVerify(function() { return bar.thicknessView.opened })
            var slider = findChild(bar.thicknessView.contentItem, "thicknessSlider")
            slider.value = 9
            compare(doc.thickness, 9)
            compare(doc.addAnnotRectData(0, Qt.size(600, 800), Qt.point(100, 100), Qt.point(200, 180), false), 1)
            var rect = doc.getSignDataWithPage(0)[0]
            rect.thickness = 2
            doc.selectSignData(null)
            doc.selectSignData(rect)
            compare(slider.value, 2)
            compare(bar.thicknessView.shownThickness, 2)
            compare(rect.thickness, 2)
            // Choosing a drawing tool starts something new: the selected rectangle keeps its
            // width and colours whatever the tool's are.
            var border = String(rect.borderColor)
            doc.readerType = WSSignType.AnnotArrowLine
            compare(doc.thickness, 9)
            compare(slider.value, 9)
            compare(bar.thicknessView.shownThickness, 9)
            compare(rect.thickness, 2)
            verify(!rect.isSelect)
            bar.colorMenu.borderColorSelect("#00FF00")
            compare(String(rect.borderColor), border)
        }

        // Leaving the highlighter with the highlight just made still selected: its colour can
        // still be changed from the bar.
        function test_selectionOutlivesTheTool() {
            var bar = createTemporaryObject(annotBarComponent, root, { document: doc })
            doc.readerType = WSSignType.AnnotHighLight
            var h = doc.createSignData()
            h.signType = WSSignType.AnnotHighlightData
            h.pageNumber = 0
            h.pageSize = doc.getPageSize(0)
            h.highlightRects = [Qt.rect(50, 50, 100, 12)]
            h.fillColor = "#FFD100"
            doc.insertSignData(0, h)
            doc.selectSignData(h)
            verify(bar.colorEnabled)
            doc.readerType = WSSignType.Normal
            verify(h.isSelect)
            verify(bar.colorEnabled)
            verify(!bar.thicknessEnabled)
            compare(String(button(bar, "annotColorSwatch").color).toUpperCase(), "#FFD100")
            bar.colorMenu.fillColorSelect("#00FF00")
            compare(String(h.fillColor).toUpperCase(), "#00FF00")
            doc.selectSignData(null)
            verify(!bar.colorEnabled)
        }

        function test_editBar() {
            var bar = createTemporaryObject(editBarComponent, root, { document: doc,
                                            headerFooterAvailable: true, waterMarkAvailable: true })
            passwordSpy.target = bar
            headerSpy.target = bar
            waterSpy.target = bar
            verify(!button(bar, "editTool_签名").enabledHere)
            mouseClick(button(bar, "editTool_文本"))
            compare(doc.readerType, WSSignType.EditText)
            mouseClick(button(bar, "editTool_文本"))
            compare(doc.readerType, WSSignType.Normal)
            mouseClick(button(bar, "editTool_裁剪页面"))
            compare(doc.readerType, WSSignType.EditCrop)
            mouseClick(button(bar, "editTool_裁剪页面"))
            compare(doc.readerType, WSSignType.Normal)
            mouseClick(button(bar, "editTool_图像"))
            compare(doc.readerType, WSSignType.EditImage)
            mouseClick(button(bar, "editTool_密码"))
            compare(passwordSpy.count, 1)
            compare(doc.readerType, WSSignType.Normal)
            // The header and watermark buttons hand over to their windows and stay unselected.
            mouseClick(button(bar, "editTool_页眉页脚"))
            compare(headerSpy.count, 1)
            mouseClick(button(bar, "editTool_水印"))
            compare(waterSpy.count, 1)
            compare(bar.selected.indexOf(true), -1)
            mouseClick(button(bar, "editCloseButton"))
            verify(!bar.visible)
        }
    }
}
