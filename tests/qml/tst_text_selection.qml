import QtQuick
import QtTest
import ZIDed 1.0
import "qrc:/qml/reader"

// Selecting text with the mouse through the real page view: drags across lines on upright and
// turned pages, double-clicks on Latin and Chinese words, clearing, and highlights made from a
// selection. The fixture's text (page points, upright): "Alpha beta gamma" on the base line
// y 92 from x 72, "delta epsilon zeta" on y 106, "eta theta iota" on y 120, "one two three" from
// x 330, and "你好，世界。再见" on y 192, one em (12 pt) per character.
Item {
    id: root
    width: 1000
    height: 800

    Component {
        id: viewComponent
        ZIDEDNewReaderView { width: 950; height: 750 }
    }

    TestCase {
        name: "TextSelection"
        when: windowShown

        property var doc: null
        property var view: null
        // Zoom of the current test: upright pages at 1.5, turned ones (wider) at 1 so they fit.
        property real scale: 1.5

        function init() {
            doc = WSMupdfManager.addDocument(fixtureSelection)
            verify(doc)
            verify(doc.openDocument(fixtureSelection, "") > 0)
            doc.renderScale = scale
            doc.readerType = WSSignType.Normal
            view = createTemporaryObject(viewComponent, root, { document: doc })
            verify(view)
        }
        function cleanup() {
            view = null
            WSMupdfManager.closeDocument(fixtureSelection)
        }

        // An upright page point as shown on a page with the given /Rotate (page 612 x 792).
        function shown(rotate, x, y) {
            if (rotate === 90)
                return Qt.point(792 - y, x)
            if (rotate === 270)
                return Qt.point(y, 612 - x)
            return Qt.point(x, y)
        }

        // The gesture layer of a page, once its text has been extracted.
        function pageLayer(page, probe) {
            scale = page === 0 ? 1.5 : 1
            doc.renderScale = scale
            view.goToLocation(page, Qt.point(0, 0), 0)
            tryVerify(function() { return view.rows[page] !== undefined && view.rows[page].content !== null }, 5000)
            var layer = view.rows[page].content.gestures
            var item = view.rows[page].content.pageItem
            // The worker extracts the text after the first image; until then nothing is over text.
            tryVerify(function() { return item.isMouseOverSelectableText(probe.x * scale, probe.y * scale, false) }, 5000)
            return layer
        }

        function drag(area, from, to) {
            mousePress(area, from.x * scale, from.y * scale)
            var steps = 8
            for (var i = 1; i <= steps; ++i) {
                mouseMove(area, (from.x + (to.x - from.x) * i / steps) * scale,
                          (from.y + (to.y - from.y) * i / steps) * scale, -1, Qt.LeftButton)
            }
            mouseRelease(area, to.x * scale, to.y * scale)
        }

        function test_drag_data() {
            return [
                { tag: "upright", page: 0, rotate: 0 },
                { tag: "turned 90", page: 1, rotate: 90 },
                { tag: "turned 270", page: 2, rotate: 270 }
            ]
        }
        // From the start of "gamma" to the middle of "epsilon": the rest of the first line and the
        // start of the next, with a line break; the other column stays out. The view does not
        // scroll while text is dragged.
        function test_drag(data) {
            var from = shown(data.rotate, 134, 88)
            var to = shown(data.rotate, 128, 102)
            var layer = pageLayer(data.page, from)
            var contentY = view.flickable.contentY
            drag(layer.mouseArea, from, to)
            compare(doc.selectedText, "gamma\ndelta epsil")
            compare(view.flickable.contentY, contentY)
            verify(view.rows[data.page].content.pageItem.isSelectText)
            // Moving on without the button ends the drag and keeps the selection as it was.
            var away = shown(data.rotate, 300, 150)
            // A hover move can be dropped while rows ahead of the view are being made (the window
            // delivers hover again only when the pointer moves): move on a little more if so.
            var item = view.rows[data.page].content.pageItem
            for (var i = 0; i < 10 && item.isSelectText; ++i) {
                mouseMove(layer.mouseArea, away.x * scale + i, away.y * scale)
                wait(20)
            }
            verify(!item.isSelectText)
            compare(doc.selectedText, "gamma\ndelta epsil")
            verify(view.flickable.interactive)
        }

        // A drag pressed in the left margin and moved over the first line in steps that skip its
        // first letter still takes that letter: the selection is anchored where the button went
        // down, not at the first move that reached text.
        function test_dragFromMargin() {
            var layer = pageLayer(0, Qt.point(90, 88))
            mousePress(layer.mouseArea, 20 * scale, 88 * scale)
            for (var x = 30; x <= 100; x += 10)
                mouseMove(layer.mouseArea, x * scale, 88 * scale, -1, Qt.LeftButton)
            mouseRelease(layer.mouseArea, 100 * scale, 88 * scale)
            verify(doc.selectedText.indexOf("Alph") === 0, "copied: " + doc.selectedText)
        }

        // Brisk drags from a press on "gamma": a press, one or two moves, a release. No move need
        // land on text: the drag may go straight past the next line's end, or first into the
        // margin.
        function test_briskDrag_data() {
            return [
                { tag: "straight onto the next line", moves: [[128, 102]], text: "gamma\ndelta epsil" },
                { tag: "straight past the next line's end", moves: [[250, 102]], text: "gamma\ndelta epsilon zeta" },
                { tag: "into the margin, then past the end", moves: [[60, 96], [250, 102]],
                  text: "gamma\ndelta epsilon zeta" }
            ]
        }
        function test_briskDrag(data) {
            var layer = pageLayer(0, Qt.point(134, 88))
            var area = layer.mouseArea
            mousePress(area, 134 * scale, 88 * scale)
            for (var i = 0; i < data.moves.length; ++i)
                mouseMove(area, data.moves[i][0] * scale, data.moves[i][1] * scale, -1, Qt.LeftButton)
            var end = data.moves[data.moves.length - 1]
            mouseRelease(area, end[0] * scale, end[1] * scale)
            compare(doc.selectedText, data.text)
        }

        // A click on text selects nothing and drops the selection there was.
        function test_clickOnText() {
            var layer = pageLayer(0, Qt.point(122, 102))
            mouseDoubleClickSequence(layer.mouseArea, 122 * scale, 102 * scale)
            compare(doc.selectedText, "epsilon")
            mouseClick(layer.mouseArea, 80 * scale, 88 * scale)
            compare(doc.selectedText, "")
        }

        function test_doubleClick_data() {
            return [
                { tag: "latin upright", page: 0, rotate: 0, x: 122, y: 102, word: "epsilon" },
                { tag: "chinese upright", page: 0, rotate: 0, x: 114, y: 188, word: "世界" },
                { tag: "latin turned 90", page: 1, rotate: 90, x: 122, y: 102, word: "epsilon" },
                { tag: "chinese turned 270", page: 2, rotate: 270, x: 78, y: 188, word: "你好" }
            ]
        }
        function test_doubleClick(data) {
            var p = shown(data.rotate, data.x, data.y)
            var layer = pageLayer(data.page, p)
            mouseDoubleClickSequence(layer.mouseArea, p.x * scale, p.y * scale)
            compare(doc.selectedText, data.word)
        }

        // A click elsewhere, or Escape, clears the selection and the text a copy would take.
        function test_clearing() {
            var layer = pageLayer(0, Qt.point(122, 102))
            mouseDoubleClickSequence(layer.mouseArea, 122 * scale, 102 * scale)
            compare(doc.selectedText, "epsilon")
            mouseMove(layer.mouseArea, 300 * scale, 400 * scale)
            mouseClick(layer.mouseArea, 300 * scale, 400 * scale)
            compare(doc.selectedText, "")

            mouseDoubleClickSequence(layer.mouseArea, 122 * scale, 102 * scale)
            compare(doc.selectedText, "epsilon")
            view.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            compare(doc.selectedText, "")

            // Blank space selects nothing and says nothing.
            mouseDoubleClickSequence(layer.mouseArea, 300 * scale, 400 * scale)
            compare(doc.selectedText, "")
        }

        // A click outside a dragged selection clears it: straight after the drag on the same
        // page, and on the grey beside the page.
        function test_clickOutsideClears() {
            var layer = pageLayer(0, Qt.point(134, 88))
            drag(layer.mouseArea, Qt.point(134, 88), Qt.point(128, 102))
            compare(doc.selectedText, "gamma\ndelta epsil")
            mouseClick(layer.mouseArea, 300 * scale, 400 * scale)
            compare(doc.selectedText, "")

            drag(layer.mouseArea, Qt.point(134, 88), Qt.point(128, 102))
            compare(doc.selectedText, "gamma\ndelta epsil")
            var page = view.rows[0].content.pageItem
            var left = page.mapToItem(view, 0, 0).x
            verify(left > 4, "no grey beside the page")
            mouseClick(view, left / 2, 200)
            compare(doc.selectedText, "")
        }

        // A selection dragged in reading mode, then the highlighter, then a drag along another
        // line: the highlight covers that line's dragged text alone. The pointer goes from the
        // page to the tool bar and back without moving over the page, so the first drag is still
        // counted as under way when the second one is pressed.
        function test_highlightAfterSelection() {
            var layer = pageLayer(0, Qt.point(134, 88))
            drag(layer.mouseArea, Qt.point(134, 88), Qt.point(128, 102))
            compare(doc.selectedText, "gamma\ndelta epsil")
            doc.readerType = WSSignType.AnnotHighLight
            drag(layer.mouseArea, Qt.point(95, 116), Qt.point(150, 116))
            var items = doc.getSignDataWithPage(0)
            compare(items.length, 1)
            var rects = items[0].highlightRects
            compare(rects.length, 1)
            // "theta iota" on the third line: from x 96 on, the line at y 120 (base line).
            verify(rects[0].x > 90 && rects[0].x < 100, "start " + rects[0].x)
            verify(rects[0].y > 106 && rects[0].y + rects[0].height < 126, "line " + rects[0].y)
            compare(doc.selectedText, "")
            doc.clearAllSignData()
        }

        // In highlight mode a finished drag becomes one highlight, one rectangle per line, and no
        // selection stays; on a turned page the rectangles stand upright along the text.
        function test_highlightFromDrag_data() {
            return [
                { tag: "upright", page: 0, rotate: 0 },
                { tag: "turned 90", page: 1, rotate: 90 }
            ]
        }
        function test_highlightFromDrag(data) {
            var from = shown(data.rotate, 134, 88)
            var to = shown(data.rotate, 128, 102)
            var layer = pageLayer(data.page, from)
            doc.readerType = WSSignType.AnnotHighLight
            drag(layer.mouseArea, from, to)
            var items = doc.getSignDataWithPage(data.page)
            compare(items.length, 1)
            compare(items[0].signType, WSSignType.AnnotHighlightData)
            var rects = items[0].highlightRects
            compare(rects.length, 2)
            // "gamma" runs from x 132.7 to 172.7 (upright); its line is about one font size thick.
            var along = data.rotate === 0 ? rects[0].width : rects[0].height
            var across = data.rotate === 0 ? rects[0].height : rects[0].width
            verify(Math.abs(along - 40) < 1, "along " + along)
            verify(across > 8 && across < 20, "across " + across)
            var start = data.rotate === 0 ? rects[0].x : rects[0].y
            verify(Math.abs(start - 132.7) < 1, "start " + start)
            compare(doc.selectedText, "")
            verify(!view.rows[data.page].content.pageItem.isSelectText)
            doc.clearAllSignData()
        }
    }

    // A selection dragged over the end of a page: on onto the next page, or into the white under
    // the last lines. What is copied is what another reader (pdftotext) reads for that range.
    TestCase {
        name: "CrossPageSelection"
        when: windowShown

        property var doc: null
        property var view: null

        function init() {
            doc = WSMupdfManager.addDocument(fixtureColumns)
            verify(doc.openDocument(fixtureColumns, "") > 0)
            doc.renderScale = 1
            doc.readerType = WSSignType.Normal
            view = createTemporaryObject(viewComponent, root, { document: doc })
            verify(view)
            // The lower part of page 2 and the upper part of page 3 in view.
            view.goToLocation(1, Qt.point(0, 560), 0)
            for (var p = 1; p <= 2; ++p) {
                var page = p
                tryVerify(function() { return view.rows[page] !== undefined && view.rows[page].content !== null }, 5000)
                var item = view.rows[page].content.pageItem
                tryVerify(function() { return item.isMouseOverSelectableText(340, 52, false) }, 5000)
            }
        }
        function cleanup() {
            view = null
            WSMupdfManager.closeDocument(fixtureColumns)
        }
        function layerOf(page) {
            return view.rows[page].content.gestures
        }
        function referenceText(first, last) {
            var path = fixtureColumns.toString().replace("file://", "")
            return testTools.run("pdftotext", ["-f", String(first), "-l", String(last), path, "-"])
        }
        function flat(text) {
            return text.replace(/\s+/g, " ").trim()
        }
        // Pressed on page 2 (index 1) and moved to a point of another page (its item pixels, at
        // zoom 1), released there: first along the line, then in ten steps, or briskly, in the
        // given number of steps along a straight diagonal.
        function dragFromPage2(from, toPage, to, brisk) {
            var area = layerOf(1).mouseArea
            var end = layerOf(toPage).mapToItem(layerOf(1), to.x, to.y)
            mousePress(area, from.x, from.y)
            if (!brisk)
                mouseMove(area, from.x + 8, from.y, -1, Qt.LeftButton)
            var steps = brisk ? brisk : 10
            for (var i = 1; i <= steps; ++i)
                mouseMove(area, from.x + (end.x - from.x) * i / steps, from.y + (end.y - from.y) * i / steps, -1, Qt.LeftButton)
            mouseRelease(area, end.x, end.y)
        }

        // From the start of "p2 right 33" onto page 3, to the end of its second line: the rest of
        // page 2 and the start of page 3, as pdftotext reads pages 2 and 3. Pressed beside the
        // line and dragged carefully, or pressed on its first letter and dragged briskly (no move
        // then lands on text).
        function test_dragOntoNextPage_data() {
            return [
                { tag: "careful", x: 328, brisk: 0 },
                { tag: "one move", x: 331, brisk: 1 },
                { tag: "two moves", x: 331, brisk: 2 }
            ]
        }
        function test_dragOntoNextPage(data) {
            dragFromPage2(Qt.point(data.x, 688), 2, Qt.point(184, 70), data.brisk)
            var reference = referenceText(2, 3)
            var begin = reference.indexOf("p2 right 33")
            var endText = "p3 left 02 alpha beta"
            var end = reference.indexOf(endText) + endText.length
            verify(begin >= 0 && end > begin, "pdftotext read " + reference.length + " characters")
            compare(flat(doc.selectedText), flat(reference.substring(begin, end)))
            // Both pages show their part of the selection.
            var selected = doc.selectedText
            verify(selected.indexOf("p2 right 35 gamma delta") > 0)
            verify(selected.indexOf("p3 left 01 alpha beta") > 0)
        }

        // After a selection dragged onto the next page the wheel still scrolls the view, over
        // either page.
        function test_wheelAfterCrossPageDrag_data() {
            return [ { tag: "over the page pressed", page: 1 }, { tag: "over the page released on", page: 2 } ]
        }
        function test_wheelAfterCrossPageDrag(data) {
            dragFromPage2(Qt.point(328, 688), 2, Qt.point(184, 70))
            verify(doc.selectedText.length > 0)
            var layer = layerOf(data.page)
            var at = data.page === 1 ? Qt.point(300, 700) : Qt.point(300, 60)
            // The pointer goes on to where the wheel turns, as a hand does.
            mouseMove(layer, at.x, at.y)
            var before = view.flickable.contentY
            mouseWheel(layer, at.x, at.y, 0, -120)
            tryVerify(function() { return view.flickable.contentY > before + 10 }, 2000,
                      "contentY stayed at " + view.flickable.contentY)
        }

        // Ending under page 2's last lines (in its white, in the gap below it, or above page 3's
        // first line) takes the rest of page 2, never a cut of a line that happens to lie nearest.
        function test_dragEndsBelowText_data() {
            return [
                { tag: "white under the last line", page: 1, x: 100, y: 770 },
                { tag: "gap between the pages", page: 1, x: 100, y: 794 },
                { tag: "white above the next page's text", page: 2, x: 100, y: 20 }
            ]
        }
        function test_dragEndsBelowText(data) {
            dragFromPage2(Qt.point(328, 688), data.page, Qt.point(data.x, data.y))
            var reference = referenceText(2, 2)
            var begin = reference.indexOf("p2 right 33")
            verify(begin >= 0)
            compare(flat(doc.selectedText), flat(reference.substring(begin)))
        }
    }
}
