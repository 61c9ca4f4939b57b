import QtQuick
import QtTest
import ZIDed 1.0
import "qrc:/qml/reader"

// Panels that open while the user works on a page leave the page where it is on the screen: a
// click on a rectangle opens the annotation bar and list, the text tool opens the format panel.
// A drag that then starts on the rectangle moves it, exactly as far as the pointer went.
Item {
    id: root
    width: 1100
    height: 760

    Component {
        id: readerComponent
        WSReader { anchors.fill: parent }
    }

    TestCase {
        name: "PagePlace"
        when: windowShown

        property var doc: null
        property var reader: null

        function init() {
            doc = WSMupdfManager.addDocument(fixtureMixed)
            verify(doc.openDocument(fixtureMixed, "") > 0)
            doc.readerType = WSSignType.Normal
        }
        function cleanup() {
            doc.readerType = WSSignType.Normal
            doc.clearAllSignData()
            verify(renderProbe.waitForIdle())
            if (reader) {
                // The reader's views let go of the document before it closes.
                var shown = root.children.length
                reader.destroy()
                tryVerify(function() { return root.children.length < shown })
            }
            reader = null
            verify(renderProbe.waitForIdle())
            WSMupdfManager.closeDocument(fixtureMixed)
        }

        // The reader at the zoom asked for (fitted to width: 0), its first page in view.
        function openReader(zoom) {
            reader = createTemporaryObject(readerComponent, root, { document: doc })
            verify(reader)
            var view = reader.pageView
            // The reader fits the page to its window once it is laid out: a zoom set before that
            // would be overridden.
            var fit = findChild(reader, "fitTimer")
            verify(fit)
            tryVerify(function() { return !fit.running })
            waitForRendering(reader)
            if (zoom > 0)
                doc.renderScale = zoom
            else
                view.scaleToWidth(view.width, view.height)
            view.goToLocation(0, Qt.point(0, 60), 0)
            tryVerify(function() { return view.rows[0] !== undefined && view.rows[0].content !== null }, 5000)
            waitForRendering(reader)
            return view
        }
        function pageItem(view) {
            return view.rows[0].content.pageItem
        }
        function rectView(view) {
            var layer = view.rows[0].content.gestures.itemLayer
            for (var i = 0; i < layer.children.length; ++i) {
                if (layer.children[i].objectName === "WSAnnotRectView")
                    return layer.children[i]
            }
            return null
        }
        function scenePoint(item, x, y) {
            return item.mapToItem(null, x, y)
        }
        function comparePoint(actual, expected, what) {
            verify(Math.abs(actual.x - expected.x) <= 1 && Math.abs(actual.y - expected.y) <= 1,
                   what + ": " + actual.x + ", " + actual.y + " (was " + expected.x + ", " + expected.y + ")")
        }

        function test_clickOnItemThenDrag_data() {
            return [ { tag: "100 %", zoom: 1 }, { tag: "fitted to width", zoom: 0 } ]
        }
        // A click on a rectangle opens the annotation bar and the list; the rectangle stays under
        // the pointer, and the drag that follows moves it 200 by 100 pixels, as the pointer went.
        function test_clickOnItemThenDrag(data) {
            var size = doc.getPageSize(0)
            compare(doc.addAnnotRectData(0, Qt.size(size.width, size.height), Qt.point(150, 150), Qt.point(250, 230), false), 1)
            var record = doc.getSignDataWithPage(0)[0]
            doc.selectSignData(null)
            var view = openReader(data.zoom)
            var annotBar = findChild(reader, "annotBar")
            verify(!annotBar.visible)
            verify(!reader.rightBar.listShown)
            var before = rectView(view)
            verify(before)
            var centre = scenePoint(before, before.width / 2, before.height / 2)
            var scale = doc.renderScale
            mouseClick(root, centre.x, centre.y)
            verify(record.isSelect)
            verify(annotBar.visible)
            verify(reader.rightBar.listShown)
            waitForRendering(reader)
            compare(doc.renderScale, scale)
            var shown = rectView(view)
            verify(shown)
            comparePoint(scenePoint(shown, shown.width / 2, shown.height / 2), centre, "the rectangle after the click")

            var r = record.rectInPDF
            var box = Qt.rect(r.x, r.y, r.width, r.height)
            mousePress(root, centre.x, centre.y)
            for (var i = 1; i <= 20; ++i)
                mouseMove(root, centre.x + 10 * i, centre.y + 5 * i, -1, Qt.LeftButton)
            mouseRelease(root, centre.x + 200, centre.y + 100)
            waitForRendering(reader)
            compare(doc.selectedText, "")
            fuzzyCompare(record.rectInPDF.x - box.x, 200 / scale, 0.5)
            fuzzyCompare(record.rectInPDF.y - box.y, 100 / scale, 0.5)
            var moved = rectView(view)
            comparePoint(scenePoint(moved, moved.width / 2, moved.height / 2), Qt.point(centre.x + 200, centre.y + 100),
                         "the rectangle after the drag")
        }

        function test_dragFollowsPointer_data() {
            return [ { tag: "steps of 10 pixels", step: 10 }, { tag: "steps of 1 pixel", step: 1 } ]
        }
        // A selected rectangle dragged 120 by 60 pixels moves that far, however the pointer got
        // there: the way to the drag threshold is not lost.
        function test_dragFollowsPointer(data) {
            var size = doc.getPageSize(0)
            compare(doc.addAnnotRectData(0, Qt.size(size.width, size.height), Qt.point(150, 150), Qt.point(250, 230), false), 1)
            var record = doc.getSignDataWithPage(0)[0]
            verify(record.isSelect)
            var view = openReader(1)
            var shown = rectView(view)
            var centre = scenePoint(shown, shown.width / 2, shown.height / 2)
            var r = record.rectInPDF
            var box = Qt.rect(r.x, r.y, r.width, r.height)
            mousePress(root, centre.x, centre.y)
            var steps = 120 / data.step
            for (var i = 1; i <= steps; ++i)
                mouseMove(root, centre.x + data.step * i, centre.y + data.step * i / 2, -1, Qt.LeftButton)
            mouseRelease(root, centre.x + 120, centre.y + 60)
            fuzzyCompare(record.rectInPDF.x - box.x, 120, 0.5)
            fuzzyCompare(record.rectInPDF.y - box.y, 60, 0.5)
        }

        function test_textToolKeepsPage_data() {
            return [ { tag: "100 %", zoom: 1 }, { tag: "fitted to width", zoom: 0 } ]
        }
        // 编辑 shows the edit bar above the page and 文本 the format panel beside it: the page
        // stays where it was on the screen, at its zoom.
        function test_textToolKeepsPage(data) {
            var view = openReader(data.zoom)
            var scale = doc.renderScale
            var corner = scenePoint(pageItem(view), 0, 0)
            mouseClick(findChild(reader.rightBar, "rightEditButton"))
            var editBar = findChild(reader, "editBar")
            verify(editBar.visible)
            waitForRendering(reader)
            comparePoint(scenePoint(pageItem(view), 0, 0), corner, "the page after 编辑")
            mouseClick(findChild(editBar, "editTool_文本"))
            compare(doc.readerType, WSSignType.EditText)
            verify(reader.rightBar.textOptions.visible)
            waitForRendering(reader)
            compare(doc.renderScale, scale)
            comparePoint(scenePoint(pageItem(view), 0, 0), corner, "the page after 文本")
        }
    }
}
