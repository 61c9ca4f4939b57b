import QtQuick
import QtTest
import ZIDed 1.0
import "qrc:/qml/reader"

// The find panel says why a text is not searched: a pasted text longer than the search takes is
// kept whole in the field and the refusal shows in the panel's status line, inside the panel.
Item {
    id: root
    width: 400
    height: 300

    Component {
        id: panelComponent
        WSReaderSearchView { x: 100 }
    }

    TestCase {
        name: "FindPanel"
        when: windowShown

        function cleanup() {
            WSMupdfManager.closeDocument(fixtureSmall)
        }

        function findChild(item, name) {
            if (item.objectName === name)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = findChild(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        // A search that finds nothing says so in the panel, without a box taking the keys.
        function test_noMatchShownInPanel() {
            testTools.answerBoxes([])
            var doc = WSMupdfManager.addDocument(fixtureSmall)
            verify(doc.openDocument(fixtureSmall, "") > 0)
            var panel = createTemporaryObject(panelComponent, root, { document: doc })
            panel.showSearch()
            var field = findChild(panel, "searchField")
            field.text = "zebra-nowhere"
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryCompare(findChild(panel, "searchStatus"), "text", "无结果")
            compare(testTools.boxTexts(), [])
            verify(field.activeFocus)
            panel.hideSearch()
        }

        function test_tooLongTextIsRefusedVisibly() {
            var doc = WSMupdfManager.addDocument(fixtureSmall)
            verify(doc)
            verify(doc.openDocument(fixtureSmall, "") > 0)
            var panel = createTemporaryObject(panelComponent, root, { document: doc })
            verify(panel)
            panel.showSearch()
            tryCompare(panel, "y", 0)
            var field = findChild(panel, "searchField")
            var status = findChild(panel, "searchStatus")
            verify(field && status)

            var text = ""
            for (var i = 0; i < 1001; ++i)
                text += "a"
            field.text = text
            compare(field.text.length, 1001)
            field.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(status.text, "查找内容过长，最多 1000 个字符")
            verify(status.contentWidth <= status.width + 0.5, status.contentWidth + " > " + status.width)
            verify(status.x >= 0 && status.x + status.width <= panel.width)

            // Typing again hides it; closing the panel clears it.
            keyClick(Qt.Key_Backspace)
            compare(status.text, "")
            panel.hideSearch()
            compare(doc.searchMessage, "")
        }
    }
}
