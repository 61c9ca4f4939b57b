import QtQuick
import QtTest
import ZIDed 1.0
import "qrc:/qml/reader"

// The text format panel and the free-text popup: what they write into the selected item or, with
// nothing selected, into the document's defaults for new text.
Item {
    id: root
    width: 800
    height: 600

    Component { id: panelComponent; WSTextOptionView { } }
    Component { id: popupComponent; WSAnnotTextSetView { } }

    TestCase {
        name: "TextPanels"
        when: windowShown

        property var doc: null

        function init() {
            doc = WSMupdfManager.addDocument(fixtureSmall)
            verify(doc.openDocument(fixtureSmall, "") > 0)
        }
        function cleanup() {
            WSMupdfManager.closeDocument(fixtureSmall)
        }
        function firstKey(map) {
            for (var k in map)
                return k
            return ""
        }
        function findChild(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            var kids = item.children
            for (var i = 0; i < kids.length; ++i) {
                var f = findChild(kids[i], name)
                if (f)
                    return f
            }
            if (item.contentItem && item.contentItem !== item) {
                var c = findChild(item.contentItem, name)
                if (c)
                    return c
            }
            return null
        }
        function stamp() {
            var size = doc.getPageSize(0)
            doc.addTextData(0, Qt.size(size.width, size.height), Qt.point(20, 20))
            return doc.getSignDataWithPage(0)[0]
        }

        function test_defaultsWithoutSelection() {
            var panel = createTemporaryObject(panelComponent, root, { document: doc })
            verify(panel)
            var family = firstKey(WSFontManager.chineseFonts)
            verify(family !== "")
            compare(doc.textFontName, family)
            compare(doc.textFontPath, WSFontManager.chineseFonts[family])
            // The size list shows the document's size and leaves it as it is.
            compare(doc.textFontSize, 14)
            compare(findChild(panel, "sizeCombo").currentText, "14")
            // Alignment with nothing selected changes the defaults only.
            var align = findChild(panel, "align2")
            verify(align)
            mouseClick(align)
            compare(doc.textAlign, 2)
        }

        function test_selectedStamp() {
            var panel = createTemporaryObject(panelComponent, root, { document: doc })
            var item = stamp()
            doc.selectSignDataChanged(item)
            compare(panel.m_signData, item)
            panel.fontSelect("Liberation Sans")
            compare(item.fontName, "Liberation Sans")
            var bold = findChild(panel, "boldButton")
            verify(bold.enabled)
            panel.toggleStyle("bold")
            verify(item.bold)
            compare(item.customFontPath, WSFontManager.resolveFontFile("Liberation Sans", true, false))
            verify(item.customFontPath.indexOf("LiberationSans-Bold.ttf") >= 0, item.customFontPath)
            // A family without a bold face: the button is off.
            panel.fontSelect("WenQuanYi Micro Hei")
            verify(!bold.enabled)
            // The angle box shows the negative of the stored degree.
            var angle = findChild(panel, "angleBox")
            angle.value = 30
            compare(item.degree, -30)
            doc.allSignDataCancled()
            compare(panel.m_signData, null)
        }

        // A free-text box is drawn in Helvetica (and the standard Chinese font) by the save: the
        // format panel, which follows every selection, leaves its family alone.
        function test_panelKeepsFreeTextFamily() {
            var panel = createTemporaryObject(panelComponent, root, { document: doc })
            var size = doc.getPageSize(0)
            doc.addFreeTextAnnot(0, Qt.size(size.width, size.height), Qt.point(30, 30))
            var items = doc.getSignDataWithPage(0)
            var ft = items[items.length - 1]
            compare(ft.fontName, "Helvetica")
            var path = ft.customFontPath
            doc.selectSignDataChanged(ft)
            compare(panel.m_signData, ft)
            compare(ft.fontName, "Helvetica")
            compare(ft.customFontPath, path)
        }

        function dialogOf(view) {
            var objects = view.data !== undefined ? view.data : view.contentData // Item or Popup
            for (var i = 0; i < objects.length; ++i)
                if (objects[i].objectName === "colorDialog")
                    return objects[i]
            return null
        }

        // The colour dialogs of both panels open at the colour the button shows, whatever they
        // returned last time.
        function test_colourDialogStartsAtCurrentColour() {
            var panel = createTemporaryObject(panelComponent, root, { document: doc })
            var item = stamp()
            item.textColor = "#FF0000"
            doc.selectSignDataChanged(item)
            var dialog = dialogOf(panel)
            verify(dialog)
            mouseClick(findChild(panel, "colorButton"))
            verify(Qt.colorEqual(dialog.selectedColor, "#FF0000"), String(dialog.selectedColor))
            dialog.close()
            item.textColor = "#0000FF"
            doc.selectSignDataChanged(item)
            mouseClick(findChild(panel, "colorButton"))
            verify(Qt.colorEqual(dialog.selectedColor, "#0000FF"), String(dialog.selectedColor))
            dialog.close()

            var popup = createTemporaryObject(popupComponent, root, { document: doc })
            var size = doc.getPageSize(0)
            doc.addFreeTextAnnot(0, Qt.size(size.width, size.height), Qt.point(30, 30))
            var items = doc.getSignDataWithPage(0)
            var ft = items[items.length - 1]
            ft.textColor = "#00FF00"
            popup.m_signData = ft
            popup.updateFontSizeValue()
            popup.open()
            tryCompare(popup, "opened", true)
            var popupDialog = dialogOf(popup)
            verify(popupDialog)
            mouseClick(findChild(popup.contentItem, "colorButton"))
            verify(Qt.colorEqual(popupDialog.selectedColor, "#00FF00"), String(popupDialog.selectedColor))
            popupDialog.close()
            popup.close()
        }

        function test_freeTextPopup() {
            var popup = createTemporaryObject(popupComponent, root, { document: doc })
            var sizeCombo = findChild(popup.contentItem, "sizeCombo")
            verify(sizeCombo)
            // Nothing held: a size change writes nothing anywhere.
            var before = doc.textFontSize
            sizeCombo.currentIndex = 3
            compare(doc.textFontSize, before)

            var size = doc.getPageSize(0)
            doc.addFreeTextAnnot(0, Qt.size(size.width, size.height), Qt.point(30, 30))
            var items = doc.getSignDataWithPage(0)
            var ft = items[items.length - 1]
            ft.fontSizeInPDF = 15
            popup.m_signData = ft
            popup.updateFontSizeValue()
            compare(sizeCombo.currentText, "15")
            sizeCombo.currentIndex = 0
            compare(ft.fontSizeInPDF, 8)
        }
    }
}
