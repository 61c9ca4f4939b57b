import QtQuick
import QtTest
import ZIDed 1.0
import "qrc:/qml/reader"

// A reader tab hidden behind another tab and shown again keeps the state of its side bar.
Item {
    id: root
    width: 1000
    height: 700

    // A tab: the reader inside an item that hides while another tab is shown.
    Component {
        id: tabComponent
        Item {
            property alias reader: reader
            anchors.fill: parent
            WSReader { id: reader; anchors.fill: parent }
        }
    }

    TestCase {
        name: "ReaderTabs"
        when: windowShown

        property var doc: null

        function init() {
            doc = WSMupdfManager.addDocument(fixtureSmall)
            verify(doc.openDocument(fixtureSmall, "") > 0)
            doc.readerType = WSSignType.Normal
        }
        function cleanup() {
            WSMupdfManager.closeDocument(fixtureSmall)
        }
        function button(bar, name) {
            var b = findChild(bar, name)
            verify(b, name)
            return b
        }

        // Another tab shown and back again: the side bar's 编辑 or 注释 state is kept with its bar,
        // so 文本 opens its format panel and the annotation list stays.
        function test_barsSurviveTabSwitch() {
            var tab = createTemporaryObject(tabComponent, root)
            tab.reader.document = doc
            var right = tab.reader.rightBar
            var editBar = findChild(tab.reader, "editBar")
            mouseClick(button(right, "rightEditButton"))
            verify(editBar.visible)
            tab.visible = false
            tab.visible = true
            verify(editBar.visible)
            verify(right.editSelected)
            // The bars are laid out again before the click.
            waitForRendering(tab.reader)
            mouseClick(button(editBar, "editTool_文本"))
            compare(doc.readerType, WSSignType.EditText)
            verify(right.textOptions.visible)

            mouseClick(button(right, "rightAnnotButton"))
            tab.visible = false
            tab.visible = true
            verify(findChild(tab.reader, "annotBar").visible)
            verify(right.annotSelected)
            verify(right.listShown)
            doc.readerType = WSSignType.Normal
            // Gone, with its pictures drawn, before the next test uses the same document.
            verify(renderProbe.waitForIdle())
            tab.destroy()
            wait(0)
            verify(renderProbe.waitForIdle())
        }
    }
}
