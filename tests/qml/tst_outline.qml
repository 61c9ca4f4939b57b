import QtQuick
import QtTest
import ZIDed 1.0
import "qrc:/qml/reader"

Item {
    id: root
    width: 400
    height: 600

    Component {
        id: panelComponent
        ZIDEDBookView { width: 260; height: 500 }
    }

    Component {
        id: readerComponent
        ZIDEDNewReaderView { width: 400; height: 500 }
    }

    SignalSpy { id: selected; signalName: "bookSelected" }
    SignalSpy { id: closed; signalName: "closeClicked" }

    TestCase {
        name: "OutlinePanel"
        when: windowShown

        function child(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = child(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function rowItem(panel, row) {
            panel.treeView.forceLayout()
            return panel.treeView.itemAtCell(Qt.point(0, row))
        }

        function openDoc(url) {
            var doc = WSMupdfManager.addDocument(url)
            verify(doc)
            verify(doc.openDocument(url, "") > 0)
            return doc
        }

        function test_selectAndExpand() {
            var doc = openDoc(fixtureOutline)
            var panel = createTemporaryObject(panelComponent, root, { document: doc })
            selected.target = panel
            closed.target = panel
            selected.clear()
            tryCompare(panel.treeView, "rows", 2)

            // Titles from the file are plain text, never markup.
            var first = rowItem(panel, 0)
            verify(first)
            var title = child(first, "outlineTitle")
            compare(title.text, "<b>第一章</b>")
            compare(title.textFormat, Text.PlainText)
            compare(first.height, 32)

            // Tapping the indicator makes the entry current (a jump) and expands it.
            var indicator = child(first, "expandIndicator")
            verify(indicator.visible)
            mouseClick(indicator)
            compare(selected.count, 1)
            compare(selected.signalArguments[0][0], 0)
            tryCompare(panel.treeView, "rows", 4)

            // An entry without a page does not jump.
            mouseClick(rowItem(panel, 2))
            compare(selected.count, 1)

            // A nested entry jumps to its page.
            mouseClick(rowItem(panel, 1))
            compare(selected.count, 2)
            compare(selected.signalArguments[1][0], 1)

            mouseClick(child(panel, "outlineCloseButton"))
            compare(closed.count, 1)
            WSMupdfManager.closeDocument(fixtureOutline)
        }

        // The side bar turns a chosen entry into a jump that puts its target at the top.
        function test_entryJumpsTheView() {
            var doc = openDoc(fixtureOutline)
            doc.renderScale = 1
            var panel = createTemporaryObject(panelComponent, root, { document: doc })
            var view = createTemporaryObject(readerComponent, root, { document: doc, x: 300 })
            panel.bookSelected.connect(function(page, x, y) { view.goToLocation(page, Qt.point(x, y), 0) })
            tryCompare(panel.treeView, "rows", 2)
            mouseClick(rowItem(panel, 1))
            compare(view.m_currentPage, 2)
            compare(view.flickable.contentY, 2 * (792 + 6))
            compare(doc.currentPage, 2)
            WSMupdfManager.closeDocument(fixtureOutline)
        }

        function test_noOutline() {
            var doc = openDoc(fixtureMixed)
            var panel = createTemporaryObject(panelComponent, root, { document: doc })
            panel.treeView.forceLayout()
            compare(panel.treeView.rows, 0)
            WSMupdfManager.closeDocument(fixtureMixed)
            var empty = createTemporaryObject(panelComponent, root)
            compare(empty.treeView.rows, 0)
        }
    }
}
