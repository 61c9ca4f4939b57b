import QtQuick
import QtTest
import ZIDed 1.0
import "qrc:/qml/reader"

// A highlight made from a mouse selection through the page view, saved and read back: its
// /QuadPoints (read with qpdf) cover exactly the selected words as pdftotext places them, on pages
// with /Rotate 0, 90, 180 and 270, and the reloaded file shows it under the same page.
Item {
    id: root
    width: 1000
    height: 900

    Component {
        id: viewComponent
        ZIDEDNewReaderView { width: 950; height: 850 }
    }

    TestCase {
        name: "HighlightQuads"
        when: windowShown

        property var doc: null
        property var view: null
        property url file

        function cleanup() {
            view = null
            if (doc)
                WSMupdfManager.closeDocument(file)
            doc = null
            testTools.signIn(false)
        }

        // An upright point (top-down page points of the 612 x 792 page) as shown under /Rotate.
        function shown(rotate, x, y) {
            if (rotate === 90)
                return Qt.point(792 - y, x)
            if (rotate === 180)
                return Qt.point(612 - x, 792 - y)
            if (rotate === 270)
                return Qt.point(y, 612 - x)
            return Qt.point(x, y)
        }

        // pdftotext's words of a page: boxes in the page's shown space (rotation applied).
        function words(path, page) {
            var xml = testTools.run("pdftotext", ["-bbox", "-f", String(page + 1), "-l", String(page + 1), path, "-"])
            var re = /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g
            var out = {}
            var m
            while ((m = re.exec(xml)) !== null)
                out[m[5]] = { x0: +m[1], y0: +m[2], x1: +m[3], y1: +m[4] }
            return out
        }

        // The /QuadPoints of the file's highlights, as shown boxes (qpdf reads the file).
        function savedQuads(path, rotate) {
            var json = JSON.parse(testTools.run("qpdf", ["--json=2", "--json-key=qpdf", path]))
            var objects = json.qpdf[1]
            var boxes = []
            for (var key in objects) {
                var value = objects[key].value
                if (!value || value["/Subtype"] !== "/Highlight")
                    continue
                var q = value["/QuadPoints"]
                for (var i = 0; i + 7 < q.length; i += 8) {
                    var xs = [], ys = []
                    for (var k = 0; k < 8; k += 2) {
                        var p = shown(rotate, q[i + k], 792 - q[i + k + 1])
                        xs.push(p.x)
                        ys.push(p.y)
                    }
                    // Corners: upper-left, upper-right, lower-left, lower-right of the marked text.
                    boxes.push({ x0: Math.min.apply(null, xs), y0: Math.min.apply(null, ys),
                                 x1: Math.max.apply(null, xs), y1: Math.max.apply(null, ys),
                                 top: Math.hypot(xs[1] - xs[0], ys[1] - ys[0]),
                                 side: Math.hypot(xs[2] - xs[0], ys[2] - ys[0]) })
                }
            }
            return boxes
        }

        function covering(boxes, w) {
            var cx = (w.x0 + w.x1) / 2, cy = (w.y0 + w.y1) / 2
            for (var i = 0; i < boxes.length; ++i) {
                var b = boxes[i]
                if (cx >= b.x0 && cx <= b.x1 && cy >= b.y0 && cy <= b.y1)
                    return b
            }
            return null
        }

        function drag(area, scale, from, to) {
            // A drag selection starts at the first move over text: the first move stays at the press.
            mousePress(area, from.x * scale, from.y * scale)
            mouseMove(area, from.x * scale, from.y * scale, -1, Qt.LeftButton)
            for (var i = 1; i <= 8; ++i)
                mouseMove(area, (from.x + (to.x - from.x) * i / 8) * scale, (from.y + (to.y - from.y) * i / 8) * scale,
                          -1, Qt.LeftButton)
            mouseRelease(area, to.x * scale, to.y * scale)
        }

        function test_quadsCoverSelection_data() {
            return [
                { tag: "rotate 0", page: 0, rotate: 0 },
                { tag: "rotate 90", page: 1, rotate: 90 },
                { tag: "rotate 180", page: 3, rotate: 180 },
                { tag: "rotate 270", page: 2, rotate: 270 }
            ]
        }
        function test_quadsCoverSelection(data) {
            file = testTools.scratchCopy(fixtureSelection, "quads-" + data.rotate + ".pdf")
            verify(file.toString() !== "")
            doc = WSMupdfManager.addDocument(file)
            verify(doc.openDocument(file, "") > 0)
            doc.renderScale = 1
            doc.readerType = WSSignType.Normal
            view = createTemporaryObject(viewComponent, root, { document: doc })
            view.goToLocation(data.page, Qt.point(0, 0), 0)
            tryVerify(function() { return view.rows[data.page] !== undefined && view.rows[data.page].content !== null }, 5000)
            var layer = view.rows[data.page].content.gestures
            var item = view.rows[data.page].content.pageItem
            // From inside the start of "beta" to inside the end of "epsilon" on the next line.
            var from = shown(data.rotate, 107.5, 89)
            var to = shown(data.rotate, 138, 103)
            tryVerify(function() { return item.isMouseOverSelectableText(from.x, from.y, false) }, 5000)

            drag(layer.mouseArea, 1, from, to)
            compare(doc.selectedText, "beta gamma\ndelta epsilon")
            keyClick(Qt.Key_Escape)
            doc.readerType = WSSignType.AnnotHighLight
            drag(layer.mouseArea, 1, from, to)
            compare(doc.getSignDataWithPage(data.page).length, 1)
            var drawn = doc.getSignDataWithPage(data.page)[0].highlightRects.map(function(h) {
                return { x: h.x, y: h.y, width: h.width, height: h.height } })

            testTools.signIn(true)
            compare(doc.saveDocument(), 0)
            var path = file.toString().replace("file://", "")
            compare(testTools.exitCode("qpdf", ["--check", path]), 0)

            var boxes = savedQuads(path, data.rotate)
            compare(boxes.length, 2)
            var shownWords = words(path, data.page)
            // Along the text the quads start and end where the selected words do; across it
            // they span the line.
            var horizontal = data.rotate === 0 || data.rotate === 180
            var selected = ["beta", "gamma", "delta", "epsilon"]
            for (var i = 0; i < selected.length; ++i) {
                var w = shownWords[selected[i]]
                verify(w, selected[i])
                verify(covering(boxes, w), selected[i] + " not covered")
            }
            var lines = [[shownWords.beta, shownWords.gamma], [shownWords.delta, shownWords.epsilon]]
            for (var l = 0; l < 2; ++l) {
                var b = covering(boxes, lines[l][0])
                compare(covering(boxes, lines[l][1]), b)
                var lo = horizontal ? Math.min(lines[l][0].x0, lines[l][1].x0) : Math.min(lines[l][0].y0, lines[l][1].y0)
                var hi = horizontal ? Math.max(lines[l][0].x1, lines[l][1].x1) : Math.max(lines[l][0].y1, lines[l][1].y1)
                var bLo = horizontal ? b.x0 : b.y0
                var bHi = horizontal ? b.x1 : b.y1
                verify(Math.abs(bLo - lo) < 1.5, "start " + bLo + " vs " + lo)
                verify(Math.abs(bHi - hi) < 1.5, "end " + bHi + " vs " + hi)
                var across = horizontal ? b.y1 - b.y0 : b.x1 - b.x0
                verify(across > 8 && across < 20, "across " + across)
                // The quad's top edge runs along the text, its sides across it: readers round a
                // highlight's ends at the sides, so a quad turned across the text draws a blob.
                verify(Math.abs(b.top - (hi - lo)) < 1.5 && Math.abs(b.side - across) < 0.5,
                       "top edge " + b.top + ", side " + b.side)
            }
            // Nothing else on those lines or in the other column is covered.
            var others = ["Alpha", "zeta", "eta", "one", "two"]
            for (var o = 0; o < others.length; ++o)
                verify(!covering(boxes, shownWords[others[o]]), others[o] + " covered")

            // The reloaded document holds the highlight as an item of the same page.
            var items = doc.getSignDataWithPage(data.page)
            compare(items.length, 1)
            compare(items[0].signType, WSSignType.AnnotHighlightData)
            verify(items[0].annotNum > 0)
            compare(items[0].highlightRects.length, 2)
            for (var r = 0; r < 2; ++r) {
                var a = items[0].highlightRects[r], e = drawn[r]
                verify(Math.abs(a.x - e.x) < 0.5 && Math.abs(a.y - e.y) < 0.5
                       && Math.abs(a.width - e.width) < 0.5 && Math.abs(a.height - e.height) < 0.5,
                       "read back " + a + " drawn " + JSON.stringify(e))
            }
        }
    }
}
