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
