import QtQuick
import QtTest
import ZIDed 1.0
import "qrc:/qml/reader"

// The thumbnail strip on a 2,000-page file: only the thumbnails on screen are rendered, at
// thumbnail size; the current page is kept in view and marked; a click picks a page.
Item {
    id: root
    width: 400
    height: 700

    Component {
        id: stripComponent
        ZIDEDThumbnail { width: 240; height: 600 }
    }

    SignalSpy { id: pickSpy; signalName: "pageSelected" }

    TestCase {
        name: "Thumbnail"
        when: windowShown

        function openDoc(url) {
            var d = WSMupdfManager.addDocument(url)
            verify(d)
            verify(d.openDocument(url, "") > 0)
            return d
        }

        function cleanup() {
            pickSpy.target = null
            WSMupdfManager.closeDocument(fixtureHuge)
            WSMupdfManager.closeDocument(fixtureSmall)
            WSMupdfManager.closeDocument(fixtureMixed)
        }

        // Waits until the worker has delivered what the strip asked for.
        function settle() {
            verify(renderProbe.waitForIdle())
            wait(100)
            verify(renderProbe.waitForIdle())
        }

        function rowAt(strip, index) {
            var item = strip.listView.itemAtIndex(index)
            verify(item, "row " + index)
            return item
        }

        function test_onlyVisibleThumbnailsRender() {
            var doc = openDoc(fixtureHuge)
            renderProbe.reset()
            var strip = createTemporaryObject(stripComponent, root, { document: doc })
            verify(strip)
            compare(strip.listView.count, 2000)
            tryVerify(function() { return renderProbe.pages().length > 0 }, 5000)
            settle()
            var first = renderProbe.pages()
            verify(first.length <= 10, "rendered " + first.length)
            for (var i = 0; i < first.length; ++i)
                verify(first[i] < 10, "page " + first[i])
            // Thumbnail size: 0.67 of the strip's width, never a page-view image.
            verify(renderProbe.maxWidth() <= Math.ceil(240 * 0.67) + 1, "width " + renderProbe.maxWidth())
            verify(renderProbe.maxWidth() > 100)

            // The page view moved far down: that row comes to the top, marked; only its
            // neighbours render.
            renderProbe.reset()
            strip.scrollToPage(1500)
            compare(strip.currentPage, 1500)
            var row = rowAt(strip, 1500)
            var top = row.mapToItem(strip.listView, 0, 0).y
            verify(Math.abs(top) < 1, "row top " + top)
            tryVerify(function() { return renderProbe.pages().length > 0 }, 5000)
            settle()
            var later = renderProbe.pages()
            verify(later.length <= 10, "rendered " + later.length)
            for (var j = 0; j < later.length; ++j)
                verify(later[j] >= 1495 && later[j] <= 1510, "page " + later[j])

            // A click anywhere on a row picks its page and marks it.
            pickSpy.target = strip
            var next = rowAt(strip, 1501)
            mouseClick(next, 5, 5)
            compare(pickSpy.count, 1)
            compare(pickSpy.signalArguments[0][0], 1501)
            compare(strip.currentPage, 1501)
            verify(strip.deleteButton.btnEnable)
        }

        // A crop changes page sizes but not the count: each frame takes its page's new shape.
        function test_framesFollowCroppedSizes_data() {
            return [
                { tag: "upright page, lower half cut", page: 0, x: 0, y: 0.5, w: 1, h: 0.5 },
                { tag: "landscape page made tall", page: 2, x: 0.4, y: 0, w: 0.2, h: 1 },
                { tag: "tall page made wide", page: 4, x: 0, y: 0.1, w: 1, h: 0.1 }
            ]
        }
        function test_framesFollowCroppedSizes(data) {
            var doc = openDoc(fixtureMixed)
            var strip = createTemporaryObject(stripComponent, root, { document: doc })
            verify(strip)
            // The row is on screen before the crop, so it is the same row that must follow.
            strip.listView.positionViewAtIndex(data.page, ListView.Beginning)
            var row = rowAt(strip, data.page)
            var before = doc.getPageSize(data.page)
            doc.cropPage(data.page, data.page, 2, data.x, data.y, data.w, data.h)
            var after = doc.getPageSize(data.page)
            fuzzyCompare(after.width, before.width * data.w, 1)
            fuzzyCompare(after.height, before.height * data.h, 1)
            tryVerify(function() {
                return Math.abs(row.thumbHeight - row.thumbWidth * after.height / after.width) < 0.5
            }, 2000, "frame " + row.thumbWidth + "x" + row.thumbHeight + " for " + after.width + "x" + after.height)
            // The other pages keep their shapes.
            var otherPage = data.page === 0 ? 1 : 0
            strip.listView.positionViewAtIndex(otherPage, ListView.Beginning)
            var other = rowAt(strip, otherPage)
            var size = doc.getPageSize(otherPage)
            fuzzyCompare(other.thumbHeight, other.thumbWidth * size.height / size.width, 0.5)
        }

        // The rotate button, at its size, shows a round arrow (a ring of ink with a gap), not a
        // box under a lid that reads as a waste bin next to the delete button.
        function test_rotateButtonReadsAsRotation() {
            var doc = openDoc(fixtureSmall)
            var strip = createTemporaryObject(stripComponent, root, { document: doc })
            verify(strip)
            var button = strip.rotateButton
            compare(button.width, 20)
            waitForRendering(button)
            var shape = null
            button.grabToImage(function(result) {
                testTools.saveShot(result.image, "thumb-rotate-button.png")
                shape = testTools.inkShape(result.image)
            })
            tryVerify(function() { return shape !== null })
            var msg = JSON.stringify(shape)
            verify(shape.count > 20, msg)
            verify(shape.spread < 0.25, msg)
            verify(shape.sectors >= 9, msg)
        }

        function test_onePageCannotBeDeleted() {
            var doc = openDoc(fixtureSmall)
            var strip = createTemporaryObject(stripComponent, root, { document: doc })
            verify(strip)
            compare(strip.listView.count, 1)
            verify(!strip.deleteButton.btnEnable)
            verify(strip.addButton.btnEnable)
        }
    }
}
