import QtQuick
import QtTest
import ZIDed 1.0
import "qrc:/qml/reader"

// Gestures of one page row: a drag or click in each reader mode makes one item whose page-point
// geometry matches the gesture, at zoom 1 and 2 and on a page narrower than the widest one.
Item {
    id: root
    width: 1800
    height: 1800

    // What the row needs from the continuous view.
    Component {
        id: fakeViewComponent
        Item {
            property var document: null
            property bool mouseAreaOnTop: true
            property var insertPicUrl: undefined
            property size insertPicSize: Qt.size(0, 0)
            property string customCursor: ""
            property bool onScaling: false
            property Item flickable: Item { property bool interactive: true }
        }
    }

    Component {
        id: readerViewComponent
        ZIDEDNewReaderView { width: 1000; height: 700 }
    }

    Component {
        id: layerComponent
        ZIDEDPageGestures { }
    }

    TestCase {
        name: "PageGestures"
        when: windowShown

        property var doc: null

        function init() {
            doc = WSMupdfManager.addDocument(fixtureMixed)
            verify(doc)
            verify(doc.openDocument(fixtureMixed, "") > 0)
            doc.renderScale = 1
        }
        function cleanup() {
            WSMupdfManager.closeDocument(fixtureMixed)
        }

        // A row layer for `page` of the fixture shown at `scale`.
        function makeLayer(page, scale) {
            doc.renderScale = scale
            var view = createTemporaryObject(fakeViewComponent, root, { document: doc })
            var size = doc.getPageSize(page)
            var layer = createTemporaryObject(layerComponent, root, {
                view: view, pageNumber: page, width: size.width * scale, height: size.height * scale })
            verify(layer)
            return layer
        }

        function itemsOf(page) {
            var out = []
            var list = doc.getSignDataWithPage(page)
            for (var i = 0; i < list.length; ++i)
                out.push(list[i])
            return out
        }

        function fuzzyRect(actual, expected, tolerance) {
            var t = tolerance === undefined ? 0.01 : tolerance
            return Math.abs(actual.x - expected.x) <= t && Math.abs(actual.y - expected.y) <= t
                && Math.abs(actual.width - expected.width) <= t && Math.abs(actual.height - expected.height) <= t
        }

        // Fixture page sizes: 612 x 792, 300 x 400 (narrower than the widest, 842), 842 x 595.
        function test_drag_data() {
            return [
                { tag: "rect zoom 1", mode: WSSignType.AnnotRect, page: 0, scale: 1, from: [100, 100], to: [300, 200],
                  kind: WSSignType.AnnotRectData, rect: Qt.rect(100, 100, 200, 100) },
                { tag: "rect zoom 2", mode: WSSignType.AnnotRect, page: 0, scale: 2, from: [100, 100], to: [300, 200],
                  kind: WSSignType.AnnotRectData, rect: Qt.rect(50, 50, 100, 50) },
                { tag: "rect narrow page zoom 2", mode: WSSignType.AnnotRect, page: 1, scale: 2, from: [300, 200],
                  to: [100, 100], kind: WSSignType.AnnotRectData, rect: Qt.rect(50, 50, 100, 50) },
                { tag: "ellipse zoom 1", mode: WSSignType.AnnotCircle, page: 2, scale: 1, from: [10, 20], to: [110, 60],
                  kind: WSSignType.AnnotCircleData, rect: Qt.rect(10, 20, 100, 40) },
                { tag: "ellipse narrow zoom 2", mode: WSSignType.AnnotCircle, page: 1, scale: 2, from: [0, 0],
                  to: [100, 40], kind: WSSignType.AnnotCircleData, rect: Qt.rect(0, 0, 50, 20) },
                { tag: "crop zoom 2", mode: WSSignType.EditCrop, page: 0, scale: 2, from: [40, 60], to: [240, 260],
                  kind: WSSignType.CropData, rect: Qt.rect(20, 30, 100, 100) },
                { tag: "crop narrow zoom 1", mode: WSSignType.EditCrop, page: 1, scale: 1, from: [40, 60], to: [240, 260],
                  kind: WSSignType.CropData, rect: Qt.rect(40, 60, 200, 200) }
            ]
        }

        function test_drag(data) {
            var layer = makeLayer(data.page, data.scale)
            doc.readerType = data.mode
            var area = layer.mouseArea
            mousePress(area, data.from[0], data.from[1])
            mouseMove(area, (data.from[0] + data.to[0]) / 2, (data.from[1] + data.to[1]) / 2)
            mouseMove(area, data.to[0], data.to[1])
            verify(layer.shouldPaint)
            mouseRelease(area, data.to[0], data.to[1])
            var items = itemsOf(data.page)
            compare(items.length, 1)
            compare(items[0].signType, data.kind)
            verify(fuzzyRect(items[0].rectInPDF, data.rect), "rect " + items[0].rectInPDF)
            compare(layer.startX, 0)
            compare(layer.endX, 0)
            compare(doc.readerType, data.mode === WSSignType.EditCrop ? WSSignType.EditCrop : WSSignType.Normal)
        }

        function test_lines_data() {
            return [
                { tag: "line zoom 1", arrow: false, scale: 1 },
                { tag: "arrow zoom 2", arrow: true, scale: 2 }
            ]
        }

        function test_lines(data) {
            var layer = makeLayer(0, data.scale)
            doc.thickness = 2
            doc.readerType = data.arrow ? WSSignType.AnnotArrowLine : WSSignType.AnnotLine
            mouseDrag(layer.mouseArea, 100, 100, 200, 0)
            // mouseDrag has no release click on every platform: click at the end to commit.
            var items = itemsOf(0)
            if (items.length === 0) {
                mouseClick(layer.mouseArea, 300, 100)
                items = itemsOf(0)
            }
            compare(items.length, 1)
            var d = items[0]
            compare(d.signType, data.arrow ? WSSignType.AnnotArrowLineData : WSSignType.AnnotLineData)
            var s = Qt.point(d.rectInPDF.x + d.startP.x, d.rectInPDF.y + d.startP.y)
            var e = Qt.point(d.rectInPDF.x + d.endP.x, d.rectInPDF.y + d.endP.y)
            fuzzyCompare(s.x, 100 / data.scale, 0.01)
            fuzzyCompare(s.y, 100 / data.scale, 0.01)
            fuzzyCompare(e.x, 300 / data.scale, 0.01)
            fuzzyCompare(e.y, 100 / data.scale, 0.01)
        }

        // A click sets the start, a click without moving does nothing, moving and clicking commits.
        function test_twoClickShape() {
            var layer = makeLayer(0, 1)
            doc.readerType = WSSignType.AnnotRect
            var area = layer.mouseArea
            mouseClick(area, 50, 60)
            wait(500) // not a double click
            mouseClick(area, 50, 60)
            compare(itemsOf(0).length, 0)
            compare(layer.startX, 50)
            wait(500)
            verify(area.hoverEnabled)
            mouseMove(root, 100, 100)
            mouseMove(root, 150, 160)
            wait(50)
            compare(layer.endX, 150)
            mouseClick(area, 150, 160)
            var items = itemsOf(0)
            compare(items.length, 1)
            verify(fuzzyRect(items[0].rectInPDF, Qt.rect(50, 60, 100, 100)))
        }

        function test_shiftSquare() {
            var layer = makeLayer(0, 1)
            doc.readerType = WSSignType.AnnotRect
            var area = layer.mouseArea
            mousePress(area, 100, 100, Qt.LeftButton, Qt.ShiftModifier)
            mouseMove(area, 40, 130, -1, Qt.LeftButton, Qt.ShiftModifier)
            mouseRelease(area, 40, 130, Qt.LeftButton, Qt.ShiftModifier)
            var items = itemsOf(0)
            compare(items.length, 1)
            verify(fuzzyRect(items[0].rectInPDF, Qt.rect(70, 100, 30, 30)), "" + items[0].rectInPDF)
        }

        // The preview drawn during a drag is the item that the release stores: the same box for
        // shapes (Shift forms included; the crop box has none), the same ends and arrowhead for lines.
        function test_previewIsSaved_data() {
            return [
                { tag: "square", mode: WSSignType.AnnotRect, scale: 2, shift: true, from: [300, 300], to: [120, 380] },
                { tag: "circle", mode: WSSignType.AnnotCircle, scale: 1, shift: true, from: [40, 50], to: [240, 110] },
                { tag: "ellipse", mode: WSSignType.AnnotCircle, scale: 2, shift: false, from: [240, 110], to: [40, 50] },
                { tag: "crop with shift", mode: WSSignType.EditCrop, scale: 1, shift: true, from: [40, 60], to: [240, 120] },
                { tag: "snapped line", mode: WSSignType.AnnotLine, scale: 1, shift: true, from: [100, 100], to: [300, 140] },
                { tag: "arrow", mode: WSSignType.AnnotArrowLine, scale: 2, shift: false, from: [400, 300], to: [150, 420] },
                { tag: "snapped arrow", mode: WSSignType.AnnotArrowLine, scale: 1.5, shift: true, from: [100, 400],
                  to: [130, 150] }
            ]
        }

        function test_previewIsSaved(data) {
            var layer = makeLayer(0, data.scale)
            doc.thickness = 3
            doc.readerType = data.mode
            var area = layer.mouseArea
            var mods = data.shift ? Qt.ShiftModifier : Qt.NoModifier
            mousePress(area, data.from[0], data.from[1], Qt.LeftButton, mods)
            mouseMove(area, data.to[0], data.to[1], -1, Qt.LeftButton, mods)
            var isLine = data.mode === WSSignType.AnnotLine || data.mode === WSSignType.AnnotArrowLine
            var box = layer.gesture.shapeRect(data.mode, data.shift)
            var ends = layer.gesture.lineEnds(data.shift)
            var lw = doc.thickness * data.scale
            var head = layer.gesture.arrowHead(data.shift, lw)
            mouseRelease(area, data.to[0], data.to[1], Qt.LeftButton, mods)
            var items = itemsOf(0)
            compare(items.length, 1)
            var d = items[0]
            var px = function(v) { return v * data.scale }
            if (!isLine) {
                var r = d.rectInPDF
                verify(fuzzyRect(Qt.rect(px(r.x), px(r.y), px(r.width), px(r.height)), box, 1e-3),
                       "saved " + r + " preview " + box)
                return
            }
            var r0 = d.rectInPDF
            var s = Qt.point(px(r0.x + d.startP.x), px(r0.y + d.startP.y))
            var e = Qt.point(px(r0.x + d.endP.x), px(r0.y + d.endP.y))
            fuzzyCompare(s.x, ends.from.x, 1e-3)
            fuzzyCompare(s.y, ends.from.y, 1e-3)
            fuzzyCompare(e.x, ends.to.x, 1e-3)
            fuzzyCompare(e.y, ends.to.y, 1e-3)
            if (data.mode !== WSSignType.AnnotArrowLine)
                return
            // The arrow's view draws the head the preview drew, at the same place on the page.
            var view = null
            var kids = layer.itemLayer.children
            for (var i = 0; i < kids.length; ++i)
                if (kids[i].objectName === "WSAnnotLineView")
                    view = kids[i]
            verify(view)
            compare(view.arrowHead.length, 3)
            for (i = 0; i < 3; ++i) {
                var p = view.mapToItem(layer, view.arrowHead[i].x, view.arrowHead[i].y)
                fuzzyCompare(p.x, head[i].x, 0.01)
                fuzzyCompare(p.y, head[i].y, 0.01)
            }
            // The head is the one of the stored width, 8.8 widths long.
            var dx = head[0].x - (head[1].x + head[2].x) / 2, dy = head[0].y - (head[1].y + head[2].y) / 2
            fuzzyCompare(Math.sqrt(dx * dx + dy * dy), 8.8 * lw, 1e-3)
        }

        function test_clicks_data() {
            return [
                { tag: "note zoom 2", mode: WSSignType.Annoting, scale: 2, at: [200, 200], kind: WSSignType.AnnotData,
                  rect: Qt.rect(94.25, 94.25, 20, 20) },
                { tag: "free text zoom 1", mode: WSSignType.AnnotFreeText, scale: 1, at: [20, 40],
                  kind: WSSignType.AnnotFreeTextData, rect: Qt.rect(20, 40, 100, 50) },
                { tag: "text zoom 2", mode: WSSignType.EditText, scale: 2, at: [300, 400], kind: WSSignType.TextData,
                  rect: Qt.rect(150, 200, 50, 25) }
            ]
        }

        function test_clicks(data) {
            var layer = makeLayer(0, data.scale)
            doc.readerType = data.mode
            mouseClick(layer.mouseArea, data.at[0], data.at[1])
            var items = itemsOf(0)
            compare(items.length, 1)
            compare(items[0].signType, data.kind)
            verify(fuzzyRect(items[0].rectInPDF, data.rect), "" + items[0].rectInPDF)
            compare(doc.readerType, WSSignType.Normal)
        }

        // Ink strokes are collected in page points and become one item when the tool is left.
        function test_ink() {
            var layer = makeLayer(0, 2)
            // The preview canvas takes the page's size only while it draws: a page-sized
            // picture for every row would hold the window up while it scrolls.
            compare(layer.canvas.width, 0)
            doc.readerType = WSSignType.AnnotDraw
            var area = layer.mouseArea
            mousePress(area, 100, 100)
            compare(layer.canvas.width, layer.width)
            compare(layer.canvas.height, layer.height)
            mouseMove(area, 150, 120)
            mouseMove(area, 200, 200)
            mouseRelease(area, 200, 200)
            compare(doc.drawPaths.length, 1)
            compare(doc.drawPaths[0].length, 3)
            fuzzyCompare(doc.drawPaths[0][2].x, 100, 0.01)
            compare(doc.currentDrawPage, 0)
            doc.readerType = WSSignType.Normal
            var items = itemsOf(0)
            compare(items.length, 1)
            compare(items[0].signType, WSSignType.AnnotDrawData)

            // The eraser cuts the stroke at the segment it passes (page (75, 60) to (100, 100)):
            // the first point stays as a dot; erasing that removes the new item.
            doc.readerType = WSSignType.AnnotErase
            mousePress(area, 175, 160)
            mouseRelease(area, 175, 160)
            compare(items[0].drawPaths.length, 1)
            compare(items[0].drawPaths[0].length, 1)
            mousePress(area, 100, 100)
            mouseMove(area, 101, 101, -1, Qt.LeftButton)
            mouseRelease(area, 101, 101)
            compare(itemsOf(0).length, 0)

            // A quick eraser stroke whose pointer events land far on either side of a line
            // still cuts it where it crosses.
            doc.readerType = WSSignType.AnnotDraw
            mousePress(area, 100, 300)
            mouseMove(area, 200, 300)
            mouseMove(area, 300, 300)
            mouseRelease(area, 300, 300)
            doc.readerType = WSSignType.AnnotErase
            items = itemsOf(0)
            compare(items.length, 1)
            var before = JSON.stringify(items[0].drawPaths)
            mousePress(area, 150, 200)
            mouseMove(area, 150, 400, -1, Qt.LeftButton)
            mouseRelease(area, 150, 400)
            verify(JSON.stringify(items[0].drawPaths) !== before, "the line was not cut")
        }

        // Views are made for the page's records, one per highlight rectangle, and rebuilt on change.
        function test_itemViews() {
            var layer = makeLayer(0, 2)
            doc.readerType = WSSignType.Annoting
            mouseClick(layer.mouseArea, 200, 200)
            doc.readerType = WSSignType.AnnotRect
            mouseDrag(layer.mouseArea, 400, 400, 100, 100)
            if (itemsOf(0).length < 2)
                mouseClick(layer.mouseArea, 500, 500)
            compare(itemsOf(0).length, 2)
            var names = []
            var kids = layer.itemLayer.children
            for (var i = 0; i < kids.length; ++i)
                names.push(kids[i].objectName)
            verify(names.indexOf("WSAnnotView") >= 0, names)
            verify(names.indexOf("WSAnnotRectView") >= 0, names)
            var rectView = null
            for (i = 0; i < kids.length; ++i)
                if (kids[i].objectName === "WSAnnotRectView")
                    rectView = kids[i]
            fuzzyCompare(rectView.x, 400, 0.01)
            fuzzyCompare(rectView.width, 100, 0.01)
            compare(rectView.m_scale, 2)

            // A new zoom rebuilds the views at the new size.
            doc.renderScale = 1
            layer.width = 612
            layer.height = 792
            kids = layer.itemLayer.children
            for (i = 0; i < kids.length; ++i)
                if (kids[i].objectName === "WSAnnotRectView")
                    rectView = kids[i]
            fuzzyCompare(rectView.x, 200, 0.01)
            fuzzyCompare(rectView.width, 50, 0.01)
        }

        // Releasing in reading mode over two overlapping item views selects the one made last;
        // over empty paper it clears the selection.
        function test_selectTopmost() {
            var layer = makeLayer(0, 1)
            var size = Qt.size(layer.width, layer.height)
            doc.addAnnotRectData(0, size, Qt.point(100, 100), Qt.point(300, 300), false)
            doc.addAnnotCircleData(0, size, Qt.point(200, 200), Qt.point(400, 400), false)
            var items = itemsOf(0)
            compare(items.length, 2)
            doc.selectSignData(null)
            compare(doc.readerType, WSSignType.Normal)
            mouseClick(layer.mouseArea, 250, 250)
            verify(items[1].isSelect)
            verify(!items[0].isSelect)
            mouseClick(layer.mouseArea, 150, 150)
            verify(items[0].isSelect)
            wait(500)
            mouseClick(layer.mouseArea, 500, 600)
            verify(!items[0].isSelect && !items[1].isSelect)
        }

        // The selected item lies above the others: its handles can be dragged where a later item
        // overlaps it.
        function test_selectedItemOnTop() {
            var layer = makeLayer(0, 1)
            var size = Qt.size(layer.width, layer.height)
            doc.addAnnotRectData(0, size, Qt.point(100, 100), Qt.point(300, 300), false)
            doc.addAnnotRectData(0, size, Qt.point(200, 200), Qt.point(400, 400), false)
            var items = itemsOf(0)
            doc.selectSignData(items[0])
            // Reading mode: the gesture area lies below the item views.
            layer.view.mouseAreaOnTop = false
            // The bottom-right handle of the first rectangle, inside the second.
            mouseDrag(layer, 300, 300, 50, 50)
            verify(fuzzyRect(items[0].rectInPDF, Qt.rect(100, 100, 250, 250), 1), items[0].rectInPDF)
            verify(fuzzyRect(items[1].rectInPDF, Qt.rect(200, 200, 200, 200), 0.01), items[1].rectInPDF)
        }

        // Delete on a selected view removes a new item from the store.
        function test_deleteFromView() {
            var layer = makeLayer(0, 1)
            doc.addAnnotRectData(0, Qt.size(layer.width, layer.height), Qt.point(100, 100), Qt.point(300, 300), false)
            var view = null
            var kids = layer.itemLayer.children
            for (var i = 0; i < kids.length; ++i)
                if (kids[i].objectName === "WSAnnotRectView")
                    view = kids[i]
            verify(view)
            view.onDelete()
            compare(itemsOf(0).length, 0)
        }

        // Through the real page view: a rectangle drawn on a page narrower than the widest page
        // (centred in its row) lands where it was drawn, at zoom 1 and 2.
        function test_readerView_data() {
            return [ { tag: "zoom 1", scale: 1 }, { tag: "zoom 2", scale: 2 } ]
        }
        function test_readerView(data) {
            var view = createTemporaryObject(readerViewComponent, root, { document: doc })
            verify(view)
            doc.renderScale = data.scale
            view.goToLocation(1, Qt.point(0, 0), 0)
            tryVerify(function() { return view.rows[1] && view.rows[1].content && view.rows[1].content.gestures })
            var content = view.rows[1].content
            var gestures = content.gestures
            tryCompare(gestures, "width", 300 * data.scale)
            // The narrow page sits in the middle of its row.
            verify(content.pageItem.x > 0)
            doc.readerType = WSSignType.AnnotRect
            var area = gestures.mouseArea
            mousePress(area, 20, 20)
            mouseMove(area, 70, 40)
            mouseMove(area, 120, 70)
            mouseRelease(area, 120, 70)
            var items = itemsOf(1)
            compare(items.length, 1)
            verify(fuzzyRect(items[0].rectInPDF, Qt.rect(20 / data.scale, 20 / data.scale, 100 / data.scale,
                                                          50 / data.scale)), "" + items[0].rectInPDF)
            // Its view is drawn where the preview was.
            var rectView = null
            var kids = gestures.itemLayer.children
            for (var i = 0; i < kids.length; ++i)
                if (kids[i].objectName === "WSAnnotRectView")
                    rectView = kids[i]
            verify(rectView)
            fuzzyCompare(rectView.x, 20, 0.01)
            fuzzyCompare(rectView.width, 100, 0.01)
        }

        // The picture following the pointer has the size it gets on the page it is placed on,
        // also on a page narrower than the view.
        function test_picturePreviewSize_data() {
            return [ { tag: "zoom 1", scale: 1 }, { tag: "zoom 2", scale: 2 } ]
        }
        function test_picturePreviewSize(data) {
            var view = createTemporaryObject(readerViewComponent, root, { document: doc })
            doc.renderScale = data.scale
            view.goToLocation(1, Qt.point(0, 0), 0)
            tryVerify(function() { return view.rows[1] && view.rows[1].content && view.rows[1].content.gestures })
            var gestures = view.rows[1].content.gestures
            tryCompare(gestures, "width", 300 * data.scale)
            doc.readerType = WSSignType.EditImage
            view.addPic(testTools.writePicture("preview.png", 200, 100))
            var area = gestures.mouseArea
            mouseMove(area, 30, 40)
            var preview = findChild(gestures, "insertPicture")
            tryCompare(preview, "visible", true)
            mouseClick(area, 30, 40)
            var items = itemsOf(1)
            compare(items.length, 1)
            var placed = items[0].rectInPDF
            fuzzyCompare(preview.width, placed.width * data.scale, 0.5)
            fuzzyCompare(preview.height, placed.height * data.scale, 0.5)
            doc.readerType = WSSignType.Normal
        }

        // Shift comes from the pointer events themselves: a Shift pressed in the page view whose
        // release went to another item (a dialog that took the focus) leaves rectangles and lines
        // as drawn, in the preview and in what is stored; Shift held during the drag still
        // constrains them (the test's moves carry no modifiers, so only the stored shape shows it).
        function test_shiftReleasedElsewhere_data() {
            return [
                { tag: "rectangle", mode: WSSignType.AnnotRect },
                { tag: "line", mode: WSSignType.AnnotLine }
            ]
        }
        function test_shiftReleasedElsewhere(data) {
            var view = createTemporaryObject(readerViewComponent, root, { document: doc })
            view.goToLocation(0, Qt.point(0, 0), 0)
            tryVerify(function() { return view.rows[0] && view.rows[0].content && view.rows[0].content.gestures })
            var gestures = view.rows[0].content.gestures
            doc.readerType = data.mode
            var area = gestures.mouseArea
            tryVerify(function() { return area.activeFocus })
            keyPress(Qt.Key_Shift)
            var other = createTemporaryQmlObject("import QtQuick; TextInput { width: 50; height: 20 }", root)
            other.forceActiveFocus()
            keyRelease(Qt.Key_Shift)
            area.forceActiveFocus()

            // From (100, y) to (300, y + 60); each drag elsewhere, so no press makes a double click.
            var drawn = function(mods, y) {
                // Each shape made returns the view to reading.
                doc.readerType = data.mode
                mousePress(area, 100, y, Qt.LeftButton, mods)
                mouseMove(area, 300, y + 60, -1, Qt.LeftButton, mods)
                var preview = data.mode === WSSignType.AnnotRect ? gestures.gesture.shapeRect(data.mode, gestures.shiftHeld)
                                                                  : gestures.gesture.lineEnds(gestures.shiftHeld)
                mouseRelease(area, 300, y + 60, Qt.LeftButton, mods)
                var items = itemsOf(0)
                compare(items.length, 1)
                var r = items[0].rectInPDF
                var out = { stored: Qt.rect(r.x, r.y, r.width, r.height), preview: preview }
                doc.clearAllSignData()
                return out
            }
            var plain = drawn(Qt.NoModifier, 100)
            var held = drawn(Qt.ShiftModifier, 300)
            if (data.mode === WSSignType.AnnotRect) {
                verify(Math.abs(plain.stored.width - plain.stored.height) > 20, "stored " + plain.stored)
                verify(Math.abs(plain.preview.width - plain.preview.height) > 20, "preview " + plain.preview)
                verify(Math.abs(held.stored.width - held.stored.height) < 1, "stored " + held.stored)
            } else {
                verify(Math.abs(plain.preview.to.y - 160) < 0.01, "preview end " + plain.preview.to)
                // The stored box of a line is as high as the line drawn plus its width; snapped
                // with Shift, the line ends level.
                verify(plain.stored.height > held.stored.height + 50, plain.stored + " " + held.stored)
            }
            doc.readerType = WSSignType.Normal
        }

        // A double click on the crop box opens the crop settings for it.
        function test_cropSettings() {
            var layer = makeLayer(0, 1)
            doc.readerType = WSSignType.EditCrop
            doc.addCropData(0, Qt.size(layer.width, layer.height), Qt.point(50, 50), Qt.point(250, 300))
            var crop = itemsOf(0)[0]
            var w = layer.openCropSettings(crop)
            verify(w)
            compare(w.cropItem, crop)
            compare(w.currentPage, 0)
            w.close()
            w.destroy()
        }
    }
}
