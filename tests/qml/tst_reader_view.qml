import QtQuick
import QtTest
import ZIDed 1.0
import "qrc:/qml/reader"

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: viewComponent
        ZIDEDNewReaderView { width: 800; height: 600 }
    }

    SignalSpy { id: pageSpy; signalName: "pageChanged" }

    TestCase {
        name: "ReaderView"
        when: windowShown

        property var doc: null

        function openDoc(url) {
            var d = WSMupdfManager.addDocument(url)
            verify(d)
            verify(d.openDocument(url, "") > 0)
            d.renderScale = 1
            d.fitWithScale = 1
            return d
        }

        function init() {
            doc = openDoc(fixtureMixed)
            pageSpy.clear()
        }

        function cleanup() {
            pageSpy.target = null
            WSMupdfManager.closeDocument(fixtureMixed)
            WSMupdfManager.closeDocument(fixtureMany)
            WSMupdfManager.closeDocument(fixtureSmall)
        }

        function makeView(d) {
            var view = createTemporaryObject(viewComponent, root, { document: d })
            verify(view)
            pageSpy.target = view
            return view
        }

        // Heights of the mixed fixture: 792, 400, 595, 792, 1000; widest page 842.
        function test_layout() {
            var view = makeView(doc)
            compare(view.container.width, 842)
            compare(view.container.height, 792 + 400 + 595 + 792 + 1000 + 4 * 6)
            compare(view.pageTop(2), 792 + 400 + 12)
            compare(view.container.x, 0)
            doc.renderScale = 0.5
            compare(view.container.width, 421)
            // Narrower than the view: centred, and contentX stays 0.
            compare(view.container.x, (800 - 421) / 2)
            compare(view.flickable.contentX, 0)
            compare(view.toPDFCoordinates(100, 50), Qt.point(200, 100))
            compare(view.toScreenCoordinates(100, 50), Qt.point(50, 25))
        }

        function test_goToLocation() {
            var view = makeView(doc)
            view.goToLocation(2, Qt.point(0, 100), 0)
            compare(view.flickable.contentY, 792 + 400 + 12 + 100)
            compare(view.m_currentPage, 2)
            compare(doc.currentPage, 2)
            compare(pageSpy.count, 1)
            compare(pageSpy.signalArguments[0][0], 2)

            // With a zoom: the target is still at the top.
            view.goToLocation(1, Qt.point(0, 50), 2)
            compare(doc.renderScale, 2)
            compare(view.flickable.contentY, 792 * 2 + 6 + 100)
            compare(view.m_currentPage, 1)

            // A jump under way refuses another one.
            view.isJumping = true
            view.goToLocation(3, Qt.point(0, 0), 0)
            compare(view.m_currentPage, 1)
            compare(view.flickable.contentY, 792 * 2 + 6 + 100)
            view.isJumping = false

            // The last page cannot reach the top: the view stops at the end.
            view.goToLocation(4, Qt.point(0, 900), 0)
            compare(view.flickable.contentY, view.flickable.contentHeight - view.flickable.height)
            compare(view.m_currentPage, 4)
        }

        // An outline target without a height (a /Fit destination) scrolls to the page's top and
        // keeps the current page there, so the next page after it is the one below.
        function test_goToLocationWithoutHeight() {
            var view = makeView(doc)
            view.goToLocation(2, Qt.point(NaN, NaN), 0)
            compare(view.flickable.contentY, 792 + 400 + 12)
            compare(doc.currentPage, 2)
            wait(50)
            compare(doc.currentPage, 2)
            view.goToLocation(doc.currentPage + 1, Qt.point(0, 0), 0)
            compare(doc.currentPage, 3)
            compare(view.flickable.contentY, 792 + 400 + 595 + 18)
        }

        function test_currentPageAtGapMiddle() {
            var view = makeView(doc)
            // The gap between pages 0 and 1 is 792 … 798; the centre is contentY + 300.
            view.flickable.contentY = 494.5
            compare(view.m_currentPage, 0)
            view.flickable.contentY = 495
            compare(view.m_currentPage, 1)
            compare(doc.currentPage, 1)
            compare(pageSpy.count, 1)
            view.flickable.contentY = 496
            compare(pageSpy.count, 1)
        }

        function test_zoomKeepsCentre() {
            var view = makeView(doc)
            view.flickable.contentY = 1400
            var centre = 1400 + 300
            var page = view.layout.pageAt(centre, 1)
            var offset = (centre - view.layout.pageTop(page, 1)) / 1
            doc.renderScale = 1.5
            var newCentre = view.flickable.contentY + 300
            compare(view.layout.pageAt(newCentre, 1.5), page)
            fuzzyCompare((newCentre - view.layout.pageTop(page, 1.5)) / 1.5, offset, 0.001)
            compare(view.container.height, view.layout.contentHeight(1.5))

            // Zooming out until narrower than the view pins contentX to 0.
            view.flickable.contentX = 200
            doc.renderScale = 0.5
            compare(view.flickable.contentX, 0)
        }

        function test_fitToWidth() {
            var view = makeView(doc)
            view.scaleToWidth(view.width, view.height)
            compare(doc.renderScale, 1.31)
            fuzzyCompare(doc.fitWithScale, 800 / 612, 0.0001)
            compare(view.container.width, 842 * 1.31)

            // Fitted: widening re-fits.
            view.width = 1000
            compare(doc.renderScale, 1.63)
            // After another zoom, widening keeps the zoom.
            doc.renderScale = 1.0
            view.width = 1100
            compare(doc.renderScale, 1.0)
            compare(view.flickable.contentWidth, 1100)

            view.scaleToWidth(0, 100)
            compare(doc.renderScale, 1.0)
        }

        // Fitting to width fits page 0, which on the mixed fixture (612 wide) is narrower than
        // the column (842): page 0 must be shown whole and centred, for views narrower than the
        // column at 100 % as well as wider ones, and when the window is resized while fitted.
        function test_fitToWidthShowsNarrowFirstPage_data() {
            return [
                { tag: "narrow view", viewWidth: 600, fitWidth: 552 },
                { tag: "full width", viewWidth: 800, fitWidth: 800 },
                { tag: "wide view", viewWidth: 1000, fitWidth: 952 },
            ]
        }
        function test_fitToWidthShowsNarrowFirstPage(data) {
            var view = makeView(doc)
            view.width = data.viewWidth
            view.scaleToWidth(data.fitWidth, view.height)
            var s = doc.renderScale
            var pageWidth = 612 * s
            var left = view.container.x + (view.container.width - pageWidth) / 2 - view.flickable.contentX
            // The zoom is rounded to 1 %: allow a pixel or two either way.
            verify(left >= -2, "page 0 starts at " + left)
            verify(left + pageWidth <= view.flickable.width + 2, "page 0 ends at " + (left + pageWidth))
            fuzzyCompare(left, (view.flickable.width - pageWidth) / 2, 2)

            // Re-fitted by a resize: still whole.
            view.width = data.viewWidth - 100
            s = doc.renderScale
            pageWidth = 612 * s
            left = view.container.x + (view.container.width - pageWidth) / 2 - view.flickable.contentX
            verify(left >= -2 && left + pageWidth <= view.flickable.width + 2,
                   "after resize page 0 spans " + left + " … " + (left + pageWidth))
        }

        // Fit to window (Ctrl+0) shows the current page whole: no edge of it outside the view or
        // under a scroll bar, and no sideways scroll bar when there is nothing to scroll sideways.
        // Sizes of the mixed fixture: 612 × 792, ? × 400, 842 × 595, 612 × 792, ? × 1000.
        function test_fitPageShowsWholePage_data() {
            return [
                { tag: "first page", page: 0, w: 800, h: 600 },
                { tag: "zoom that rounded up", page: 0, w: 900, h: 622 },
                { tag: "landscape page", page: 2, w: 800, h: 600 },
                { tag: "tall last page", page: 4, w: 800, h: 600 },
                { tag: "small window", page: 3, w: 420, h: 380 }
            ]
        }
        function test_fitPageShowsWholePage(data) {
            var view = makeView(doc)
            view.width = data.w
            view.height = data.h
            view.goToLocation(data.page, Qt.point(0, 0), 0)
            view.scaleToPage(view.width, view.height)
            compare(view.m_currentPage, data.page)
            tryVerify(function() { return view.rows[data.page] !== undefined })
            var row = view.rows[data.page]
            var pageItem = row.content ? row.content.pageItem : null
            tryVerify(function() { pageItem = row.content ? row.content.pageItem : null; return pageItem !== null })
            var r = pageItem.mapToItem(view, 0, 0, pageItem.width, pageItem.height)
            // Clear of the scroll bars, 10 pixels thick: on the right, and at the foot where the
            // sideways bar shows (a bar found by no name is taken as shown).
            var bar = findChild(view, "horizontalScrollBar")
            var foot = view.height - (!bar || bar.visible ? 10 : 0)
            var msg = "page at " + JSON.stringify(r) + " in " + view.width + " × " + foot
            verify(r.x >= 0 && r.y >= 0, msg)
            verify(r.x + r.width <= view.width - 10, msg)
            verify(r.y + r.height <= foot, msg)
            // And as large as that allows: the page fills the view in one direction, short of the margins.
            verify(r.height > data.h - 40 || r.width > data.w - 40, msg)
            // The sideways bar shows only when there is something to scroll sideways.
            verify(bar)
            var f = view.flickable
            compare(bar.visible, f.contentWidth > f.width + 0.5)
        }

        // The page and point at the top of the view, in page points.
        function topOf(view) {
            var y = view.flickable.contentY - view.container.y
            var page = view.layout.pageAt(y, doc.renderScale)
            return { page: page, y: (y - view.layout.pageTop(page, doc.renderScale)) / doc.renderScale }
        }

        // A side panel opening or closing, or the window being resized, re-fits a view that is
        // fitted to width; the page and point being read stay at the top, also far down a long
        // document (the old place was lost once the new column was shorter than the old offset).
        function test_refitKeepsTopPlace_data() {
            return [
                { tag: "early page, panel opens", page: 20, y: 300, widths: [540] },
                { tag: "late page, panel opens", page: 480, y: 200, widths: [540] },
                { tag: "late page, panel opens and closes", page: 470, y: 600, widths: [540, 800] },
                { tag: "late page, right bar opens", page: 450, y: 10, widths: [422] },
                { tag: "late page, window widens step by step", page: 460, y: 400,
                  widths: [820, 850, 900, 1000, 1200] },
                { tag: "late page, window narrows step by step", page: 490, y: 100,
                  widths: [780, 700, 600, 450] },
                { tag: "late page, window dragged to and fro", page: 430, y: 250,
                  widths: [].concat.apply([], Array(20).fill([773, 641, 707, 811])) }
            ]
        }
        function test_refitKeepsTopPlace(data) {
            doc = openDoc(fixtureMany)
            var view = makeView(doc)
            view.scaleToWidth(view.width, view.height)
            compare(doc.renderScale, 1.31)
            view.goToLocation(data.page, Qt.point(0, data.y), 0)
            for (var i = 0; i < data.widths.length; ++i) {
                view.width = data.widths[i]
                fuzzyCompare(doc.renderScale, Math.round(data.widths[i] / 612 * 100) / 100, 0.001)
                var top = topOf(view)
                compare(top.page, data.page, "width " + data.widths[i])
                // Within a pixel, without drifting over many steps.
                fuzzyCompare(top.y, data.y, 1 / doc.renderScale)
            }
            fuzzyCompare(view.container.height, view.layout.contentHeight(doc.renderScale), 1)
            compare(view.m_currentPage, view.layout.pageAt(view.flickable.contentY + 300, doc.renderScale))
            compare(doc.currentPage, view.m_currentPage)
            wait(20)
            verify(Object.keys(view.rows).indexOf(String(data.page)) >= 0)
        }

        // At the end of the column the view stays at the end and on the last page.
        function test_refitAtTheEnd() {
            doc = openDoc(fixtureMany)
            var view = makeView(doc)
            view.scaleToWidth(view.width, view.height)
            view.goToLocation(499, Qt.point(0, 792), 0)
            var f = view.flickable
            compare(f.contentY, f.contentHeight - f.height)
            view.width = 540
            compare(f.contentY, f.contentHeight - f.height)
            compare(view.m_currentPage, 499)
            view.width = 800
            compare(f.contentY, f.contentHeight - f.height)
            compare(view.m_currentPage, 499)
        }

        // Zooming out far down a long document keeps the view centre, though the old offset lies
        // beyond the end of the shorter column.
        function test_zoomOutFarDownKeepsCentre_data() {
            return [
                { tag: "to 70 %", page: 450, scale: 0.7 },
                { tag: "to 50 %", page: 400, scale: 0.5 },
                { tag: "by one step", page: 480, scale: 1 / Math.SQRT2 }
            ]
        }
        function test_zoomOutFarDownKeepsCentre(data) {
            doc = openDoc(fixtureMany)
            var view = makeView(doc)
            view.goToLocation(data.page, Qt.point(0, 500), 0)
            var centre = view.flickable.contentY + 300
            var page = view.layout.pageAt(centre, 1)
            var offset = centre - view.layout.pageTop(page, 1)
            doc.renderScale = data.scale
            var s = doc.renderScale
            var newCentre = view.flickable.contentY + 300
            compare(view.layout.pageAt(newCentre, s), page)
            fuzzyCompare((newCentre - view.layout.pageTop(page, s)) / s, offset, 0.5)
            compare(view.m_currentPage, page)
        }

        function test_ctrlWheelZooms() {
            var view = makeView(doc)
            mouseWheel(view, 400, 300, 0, 120, Qt.NoButton, Qt.ControlModifier)
            compare(doc.renderScale, 1.1)
            wait(20)
            mouseWheel(view, 400, 300, 0, -120, Qt.NoButton, Qt.ControlModifier)
            compare(doc.renderScale, 1.0)
            // Without the modifier the wheel scrolls.
            mouseWheel(view, 400, 300, 0, -120)
            compare(doc.renderScale, 1.0)
            tryVerify(function() { return view.flickable.contentY > 0 })
        }

        function shownRows(view) {
            var out = []
            for (var key in view.rows)
                if (view.rows[key].shown)
                    out.push(key)
            return out.join()
        }

        function test_rowsOnlyNearViewport() {
            var view = makeView(doc)
            tryVerify(function() { return Object.keys(view.rows).length > 0 })
            // Rows are made a screen's height (600) and 50 pixels above and below the view; only
            // those in the view are shown. Pages span 0 … 792, 798 … 1198, 1204 … 1799,
            // 1805 … 2597 and 2603 … 3603.
            // The rows ahead of the view follow the rows in it one by one.
            compare(shownRows(view), "0")
            tryVerify(function() { return Object.keys(view.rows).join() === "0,1,2" })
            view.flickable.contentY = 700
            tryVerify(function() { return Object.keys(view.rows).join() === "0,1,2,3" })
            compare(shownRows(view), "0,1,2")
            view.flickable.contentY = 2000
            tryVerify(function() { return Object.keys(view.rows).join() === "2,3,4" })
            compare(shownRows(view), "3")
            view.flickable.contentY = 700
            tryVerify(function() { return Object.keys(view.rows).join() === "0,1,2,3" })
            compare(view.rows[1].y, 798)
            compare(view.rows[1].height, 400)
            // Each row holds the page item of its page, centred on the paper.
            tryVerify(function() { return view.rows[1].content !== null })
            var pageItem = view.rows[1].content.pageItem
            compare(pageItem.pageNumber, 1)
            compare(pageItem.width, 300)
            compare(pageItem.height, 400)
            compare(pageItem.x, (842 - 300) / 2)
            compare(pageItem.document, doc)
            doc.renderScale = 2
            compare(pageItem.width, 600)
        }

        // The rows of a view's first fill hold their page items as soon as they are made, so the
        // page images are asked for in the first frame; rows made later, while the view scrolls,
        // load their content over later frames.
        function test_firstRowsLoadAtOnce() {
            var view = createTemporaryObject(viewComponent, root)
            verify(view)
            var loadedWhenMade = ({})
            view.rowsChanged.connect(function() {
                for (var key in view.rows) {
                    if (!(key in loadedWhenMade))
                        loadedWhenMade[key] = view.rows[key].content !== null
                }
            })
            view.document = doc
            tryVerify(function() { return Object.keys(loadedWhenMade).length > 0 })
            compare(loadedWhenMade[0], true)
            compare(view.rows[0].content.pageItem.pageNumber, 0)
            view.flickable.contentY = 2000
            tryVerify(function() { return 4 in loadedWhenMade })
            compare(loadedWhenMade[4], false)
            tryVerify(function() { return view.rows[4] && view.rows[4].content !== null })
        }

        // A view moving in leaps longer than a screen (a dragged scroll bar) also has the rows
        // where the next leap lands, their pages asked for after those in view; a shorter move
        // keeps only the rows around the view.
        function test_leapsMakeRowsWhereTheNextLands() {
            var many = openDoc(fixtureMany)
            var view = makeView(many)
            view.leapWindowMs = 60000
            // Page p spans p * 798 … p * 798 + 792; the view is 600 tall, rows reach 600 beyond.
            view.flickable.contentY = 2000
            tryVerify(function() { return view.rows[3] !== undefined && view.rows[3].shown })
            view.flickable.contentY = 4000
            tryVerify(function() { return view.rows[7] !== undefined && view.rows[8] !== undefined })
            tryVerify(function() { return view.rows[8].content !== null && view.rows[5].content !== null })
            verify(!view.rows[8].shown)
            verify(view.rows[8].content.pageItem.ahead)
            verify(!view.rows[5].content.pageItem.ahead)
            view.flickable.contentY = 4300
            tryVerify(function() { return Object.keys(view.rows).join() === "4,5,6" })
        }

        function test_largeDocumentScrolls() {
            var many = openDoc(fixtureMany)
            var view = makeView(many)
            compare(view.layout.pageCount, 500)
            var max = view.flickable.contentHeight - view.flickable.height
            verify(max > 0)
            for (var y = 0; y <= max; y += max / 50)
                view.flickable.contentY = y
            view.flickable.contentY = max
            compare(view.m_currentPage, 499)
            tryVerify(function() { return Object.keys(view.rows).length > 0 })
            verify(Object.keys(view.rows).length <= 3)
            view.goToLocation(250, Qt.point(0, 0), 0)
            compare(view.flickable.contentY, 250 * (792 + 6))
            compare(view.m_currentPage, 250)
        }

        function test_readerModes() {
            var view = makeView(doc)
            doc.readerType = WSSignType.AnnotDraw
            compare(view.flickable.interactive, false)
            compare(view.mouseAreaOnTop, true)
            compare(view.pointerCursor, "qrc:/icons/resources/reader_annot_draw.png")
            verify(view.hidesSystemCursor)
            // "Unchanged": EditText keeps the scrolling the previous mode left.
            doc.readerType = WSSignType.EditText
            compare(view.flickable.interactive, false)
            compare(view.pointerCursor, "qrc:/icons/resources/cursor_text.png")
            doc.readerType = WSSignType.Normal
            compare(view.flickable.interactive, true)
            compare(view.mouseAreaOnTop, false)
            compare(view.pointerCursor, "")
            verify(!view.hidesSystemCursor)
            doc.readerType = WSSignType.AnnotText
            compare(view.pointerCursor, "qrc:/icons/resources/cursor_text.png") // the last custom pointer
            doc.readerType = WSSignType.InsertSign
            verify(!view.hidesSystemCursor)
            doc.readerType = WSSignType.EditCrop
            compare(view.flickable.interactive, false)
            compare(view.mouseAreaOnTop, true)
            doc.readerType = WSSignType.Normal
        }

        // Two fingers moving apart from (350, 300) and (450, 300) to the given distance.
        // Gives the container height and contentY after every step.
        function pinchTo(view, distances) {
            var samples = []
            var seq = touchEvent(view)
            seq.press(0, view, 350, 300).press(1, view, 450, 300).commit()
            for (var i = 0; i < distances.length; ++i) {
                var d = distances[i] / 2
                seq.move(0, view, 400 - d, 300).move(1, view, 400 + d, 300).commit()
                wait(10)
                samples.push({ height: view.container.height, contentY: view.flickable.contentY })
            }
            var last = distances[distances.length - 1] / 2
            seq.release(0, view, 400 - last, 300).release(1, view, 400 + last, 300).commit()
            return samples
        }

        function test_pinchOnShortPage() {
            var small = openDoc(fixtureSmall)
            var view = makeView(small)
            compare(view.container.height, 400)
            verify(view.container.y > 0)
            var scalingSeen = false
            view.onScalingChanged.connect(function() { if (view.onScaling) scalingSeen = true })
            var samples = pinchTo(view, [110, 130, 150, 170, 190, 210, 230, 250])
            verify(scalingSeen)
            verify(!view.onScaling)
            verify(small.renderScale > 1.5)
            compare(view.container.height, view.layout.contentHeight(small.renderScale))
            // The step that grows the page beyond the view's height restarts the reference at
            // the top.
            var crossed = -1
            for (var i = 0; i < samples.length; ++i) {
                if (samples[i].height >= view.flickable.height) {
                    crossed = i
                    break
                }
            }
            verify(crossed > 0)
            compare(samples[crossed].contentY, 0)
        }

        function test_pagesChangedResetsToTop() {
            var view = makeView(doc)
            doc.renderScale = 2
            view.flickable.contentY = 900
            view.pagesChanged()
            compare(view.flickable.contentY, 0)
            tryCompare(doc, "renderScale", 1)
            compare(view.container.height, view.layout.contentHeight(1))
        }

        // Coming from a zoom below 100 % (or from far down), the reset to 100 % lands at the top
        // of page 0, not where the centre-keeping zoom steps would put it.
        function test_pagesChangedLandsAtTop_data() {
            return [
                { tag: "from 50 %", scale: 0.5, y: 300 },
                { tag: "from 80 % far down", scale: 0.8, y: 2000 },
                { tag: "from 200 %", scale: 2, y: 900 },
            ]
        }
        function test_pagesChangedLandsAtTop(data) {
            var view = makeView(doc)
            doc.renderScale = data.scale
            view.flickable.contentY = data.y
            view.pagesChanged()
            tryCompare(doc, "renderScale", 1)
            wait(0)
            compare(view.flickable.contentY, 0)
            compare(view.m_currentPage, 0)
        }

        // The same through a real crop from a zoomed-out view scrolled down.
        function test_cropLandsAtTop() {
            var view = makeView(doc)
            doc.renderScale = 0.5
            view.flickable.contentY = 300
            doc.cropPage(0, 0, 2, 0.1, 0.1, 0.6, 0.5)
            tryCompare(doc, "renderScale", 1)
            wait(50)
            compare(view.flickable.contentY, 0)
            compare(view.m_currentPage, 0)
        }

        // A crop box dragged on a zoomed, scrolled view: the item, the crop window's margins and
        // the /CropBox written all hold the box in page points. Boxes are (x, y, w, h) in points
        // of the page as displayed; the mixed fixture's pages are 612 × 792, 300 × 400, 842 × 595.
        function test_cropFromDrag_data() {
            return [
                { tag: "50 %, scrolled to page 3", scale: 0.5, page: 2, rotate: 0, box: [100, 50, 400, 350],
                  scrollX: 0, scrollY: -100 },
                { tag: "200 %, scrolled across and down", scale: 2, page: 1, rotate: 0, box: [20, 80, 130, 120],
                  scrollX: 200, scrollY: 100 },
                { tag: "50 %, page turned a quarter", scale: 0.5, page: 0, rotate: 90, box: [100, 60, 500, 300],
                  scrollX: 0, scrollY: 20 },
                // Released over the next page: the item keeps the box as dragged, the window
                // stops it at the page's bottom edge.
                { tag: "50 %, dragged past the page's bottom", scale: 0.5, page: 0, rotate: 0, box: [24, 530, 398, 300],
                  clip: [24, 530, 398, 262], scrollX: 0, scrollY: 150 }
            ]
        }

        function test_cropFromDrag(data) {
            var file = testTools.scratchCopy(fixtureMixed, "crop-drag-" + data.page + ".pdf")
            verify(file.toString() !== "")
            var d = openDoc(file)
            try {
                if (data.rotate)
                    d.updatePageRotate(data.page, data.page, 2, data.rotate)
                var size = d.getPageSize(data.page)
                var view = makeView(d)
                d.renderScale = data.scale
                wait(50)
                view.flickable.contentX = data.scrollX
                view.flickable.contentY = view.pageTop(data.page) + data.scrollY
                var content = null
                tryVerify(function() {
                    var rows = view.container.children
                    for (var i = 0; i < rows.length; ++i)
                        if (rows[i].page === data.page && rows[i].content)
                            content = rows[i].content
                    return content !== null
                })
                d.readerType = WSSignType.EditCrop
                var b = data.box
                var from = content.pageItem.mapToItem(view, b[0] * data.scale, b[1] * data.scale)
                var to = content.pageItem.mapToItem(view, (b[0] + b[2]) * data.scale, (b[1] + b[3]) * data.scale)
                verify(from.x > 0 && from.y > 0 && to.x < view.width && to.y < view.height, "box on screen")
                mousePress(view, from.x, from.y)
                mouseMove(view, (from.x + to.x) / 2, (from.y + to.y) / 2)
                mouseMove(view, to.x, to.y)
                mouseRelease(view, to.x, to.y)

                var crop = null
                var records = d.getSignDataWithPage(data.page)
                for (var k = 0; k < records.length; ++k)
                    if (records[k].signType === WSSignType.CropData)
                        crop = records[k]
                verify(crop, "crop item on the page")
                var tol = 1 / data.scale
                var r = crop.rectInPDF
                fuzzyCompare(r.x, b[0], tol)
                fuzzyCompare(r.y, b[1], tol)
                fuzzyCompare(r.width, b[2], tol)
                fuzzyCompare(r.height, b[3], tol)

                // The crop window shows the margins in page points.
                b = data.clip ? data.clip : data.box
                var win = content.gestures.openCropSettings(crop)
                verify(win)
                fuzzyCompare(findChild(win.contentItem, "leftBox").value, b[0], 1)
                fuzzyCompare(findChild(win.contentItem, "topBox").value, b[1], 1)
                fuzzyCompare(findChild(win.contentItem, "rightBox").value, size.width - (b[0] + b[2]), 1)
                fuzzyCompare(findChild(win.contentItem, "bottomBox").value, size.height - (b[1] + b[3]), 1)
                verify(win.confirm())
                win.destroy()
                // Each margin is rounded to a whole point.
                var ptol = 1 + tol
                fuzzyCompare(d.getPageSize(data.page).width, b[2], ptol)
                fuzzyCompare(d.getPageSize(data.page).height, b[3], ptol)

                testTools.signIn(true)
                compare(d.saveDocument(), 0)
                var out = testTools.run("mutool", ["pages", file.toString().replace("file://", ""), String(data.page + 1)])
                var m = /<CropBox l="(\S+)" b="(\S+)" r="(\S+)" t="(\S+)"/.exec(out)
                verify(m, out)
                // PDF space: y up; turned a quarter clockwise, displayed x runs up PDF y and
                // displayed y along PDF x (the fixture's pages start at the origin).
                var pdfH = data.rotate ? size.width : size.height
                var want = data.rotate ? [b[1], b[0], b[1] + b[3], b[0] + b[2]]
                                       : [b[0], pdfH - b[1] - b[3], b[0] + b[2], pdfH - b[1]]
                for (var j = 0; j < 4; ++j)
                    fuzzyCompare(Number(m[j + 1]), want[j], ptol)
            } finally {
                testTools.signIn(false)
                d.readerType = WSSignType.Normal
                WSMupdfManager.closeDocument(file)
            }
        }

        // Heights 792, 400, 595, 792, 1000 with 6-pixel gaps: the column is 3603 high, the view 600.
        function test_keyboardNavigation_data() {
            return [
                { tag: "down", key: Qt.Key_Down, from: 100, to: 140 },
                { tag: "up", key: Qt.Key_Up, from: 100, to: 60 },
                { tag: "up at the top", key: Qt.Key_Up, from: 0, to: 0 },
                { tag: "page down", key: Qt.Key_PageDown, from: 100, to: 660 },
                { tag: "page up", key: Qt.Key_PageUp, from: 1000, to: 440 },
                { tag: "space", key: Qt.Key_Space, from: 100, to: 660 },
                { tag: "shift space", key: Qt.Key_Space, mod: Qt.ShiftModifier, from: 1000, to: 440 },
                { tag: "page down at the end", key: Qt.Key_PageDown, from: 2900, to: 3003 },
                { tag: "home", key: Qt.Key_Home, from: 2000, to: 0 },
                { tag: "end", key: Qt.Key_End, from: 0, to: 3003 },
                // Pages no wider than the view: Left and Right turn the page.
                { tag: "right", key: Qt.Key_Right, from: 100, toPage: 1, scale: 0.9 },
                { tag: "left", key: Qt.Key_Left, from: 1300, toPage: 1, scale: 1 / 1.2 }
            ]
        }
        function test_keyboardNavigation(data) {
            var view = makeView(doc)
            if (data.scale)
                doc.renderScale = data.scale
            var s = doc.renderScale
            view.flickable.contentY = data.from * s
            view.forceActiveFocus()
            keyClick(data.key, data.mod || Qt.NoModifier)
            if (data.toPage !== undefined)
                fuzzyCompare(view.flickable.contentY, view.layout.locationY(data.toPage, 0, s) + view.container.y, 1)
            else
                fuzzyCompare(view.flickable.contentY, data.to * s, 0.01)
            compare(doc.currentPage, view.m_currentPage)
        }

        // Wider than the view, Left and Right scroll sideways; keys typed into a text field stay there.
        function test_keyboardSidewaysAndTextFields() {
            var view = makeView(doc)
            view.forceActiveFocus()
            keyClick(Qt.Key_Right)
            compare(view.flickable.contentX, 40)
            keyClick(Qt.Key_Left)
            compare(view.flickable.contentX, 0)
            var field = createTemporaryQmlObject("import QtQuick; TextInput { width: 100; height: 20 }", view.container)
            field.forceActiveFocus()
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_PageDown)
            compare(view.flickable.contentY, 0)
            compare(field.text, " ")
        }

        // A reload of a file another program changed is no page operation: zoom and place stay.
        function test_reloadFromDiskKeepsZoomAndPlace() {
            var view = makeView(doc)
            doc.renderScale = 2
            view.goToLocation(3, Qt.point(0, 100), 0)
            var y = view.flickable.contentY
            doc.reloadedFromDisk()
            doc.pageCountChanged()
            wait(50)
            compare(doc.renderScale, 2)
            compare(view.flickable.contentY, y)
            compare(view.m_currentPage, 3)
            // A page operation afterwards still starts again from the top at 100 %.
            view.pagesChanged()
            compare(view.flickable.contentY, 0)
            tryCompare(doc, "renderScale", 1)
        }
    }
}
