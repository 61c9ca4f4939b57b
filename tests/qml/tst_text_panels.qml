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
            // The first Chinese family with Latin letters (Droid Sans Fallback has none).
            var family = ""
            for (var f in WSFontManager.chineseFonts) {
                if (WSFontManager.coversLatin(f)) {
                    family = f
                    break
                }
            }
            verify(family !== "")
            verify(WSFontManager.chineseFonts["Droid Sans Fallback"] !== undefined)
            verify(!WSFontManager.coversLatin("Droid Sans Fallback"))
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
            panel.textFormat.pickFamily("Liberation Sans")
            compare(item.fontName, "Liberation Sans")
            var bold = findChild(panel, "boldButton")
            verify(bold.enabled)
            panel.textFormat.toggleStyle("bold")
            verify(item.bold)
            compare(item.customFontPath, WSFontManager.resolveFontFile("Liberation Sans", true, false))
            verify(item.customFontPath.indexOf("LiberationSans-Bold.ttf") >= 0, item.customFontPath)
            // A family without a bold face: the button is off.
            panel.textFormat.pickFamily("WenQuanYi Micro Hei")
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

        // Both panels offer the shared eighteen colours: the menu marks the colour of the
        // selection, and a pick restyles it (or, with nothing selected, the next text).
        function test_colourPalette() {
            var panel = createTemporaryObject(panelComponent, root, { document: doc })
            var item = stamp()
            item.textColor = "#FF0000"
            doc.selectSignDataChanged(item)
            var button = findChild(panel, "colorButton")
            compare(button.currentColor.toUpperCase(), "#FF0000")
            mouseClick(button)
            var palette = button.colorMenu
            tryCompare(palette, "opened", true)
            var blue = findChild(palette.contentItem, "swatch_#0000FF")
            verify(blue)
            verify(findChild(palette.contentItem, "swatch_#FF0000").marked)
            mouseClick(blue)
            compare(item.textColor.toUpperCase(), "#0000FF")
            tryCompare(palette, "opened", false)

            doc.allSignDataCancled()
            mouseClick(button)
            tryCompare(palette, "opened", true)
            mouseClick(findChild(palette.contentItem, "swatch_#00FF00"))
            compare(doc.textColor.toUpperCase(), "#00FF00")
            compare(item.textColor.toUpperCase(), "#0000FF")

            var popup = createTemporaryObject(popupComponent, root, { document: doc })
            var size = doc.getPageSize(0)
            doc.addFreeTextAnnot(0, Qt.size(size.width, size.height), Qt.point(30, 30))
            var items = doc.getSignDataWithPage(0)
            var ft = items[items.length - 1]
            ft.textColor = "#FFA500"
            popup.m_signData = ft
            popup.updateFontSizeValue()
            popup.open()
            tryCompare(popup, "opened", true)
            var popupButton = findChild(popup.contentItem, "colorButton")
            compare(popupButton.currentColor.toUpperCase(), "#FFA500")
            mouseClick(popupButton)
            var popupPalette = popupButton.colorMenu
            tryCompare(popupPalette, "opened", true)
            mouseClick(findChild(popupPalette.contentItem, "swatch_#FF00FF"))
            compare(ft.textColor.toUpperCase(), "#FF00FF")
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

        // A size typed into the free-text popup's box is the item's size: clicked into (which opens
        // the list), typed and taken with Return, or typed and left with Tab; the format panel's
        // box does the same for the selected item. The boxes show what the item has.
        function test_typedSizeIsTaken_data() {
            return [
                { tag: "popup, listed, Return", panel: false, size: "24", key: Qt.Key_Return },
                { tag: "popup, unlisted, Return", panel: false, size: "40", key: Qt.Key_Return },
                { tag: "popup, listed, Tab", panel: false, size: "24", key: Qt.Key_Tab },
                { tag: "panel, unlisted, Tab", panel: true, size: "30", key: Qt.Key_Tab },
                { tag: "panel, listed, Return", panel: true, size: "36", key: Qt.Key_Return }
            ]
        }
        function test_typedSizeIsTaken(data) {
            // The panel follows the selection: it is there when the box is made and selected.
            var panel = data.panel ? createTemporaryObject(panelComponent, root, { document: doc }) : null
            var size = doc.getPageSize(0)
            doc.addFreeTextAnnot(0, Qt.size(size.width, size.height), Qt.point(30, 30))
            var items = doc.getSignDataWithPage(0)
            var ft = items[items.length - 1]
            ft.fontSizeInPDF = 14
            var box
            if (data.panel) {
                compare(panel.m_signData, ft)
                panel.updateShowInfo()
                box = findChild(panel, "sizeCombo")
            } else {
                var popup = createTemporaryObject(popupComponent, root, { document: doc })
                popup.m_signData = ft
                popup.updateFontSizeValue()
                popup.open()
                tryCompare(popup, "opened", true)
                box = findChild(popup.contentItem, "sizeCombo")
            }
            compare(box.currentText, "14")
            var field = box.contentItem.item
            mouseClick(field, 12, field.height / 2)
            tryCompare(box.popup, "opened", true)
            verify(field.activeFocus)
            field.selectAll()
            for (var i = 0; i < data.size.length; ++i)
                keyClick(data.size.charAt(i))
            keyClick(data.key)
            tryCompare(box.popup, "visible", false)
            compare(ft.fontSizeInPDF, Number(data.size))
            compare(box.currentText, data.size)
            compare(field.text, data.size)
        }

        // The size list opens wherever its box is clicked: on the typed value, on the arrow and
        // beside it.
        function test_sizeListOpensOnWholeBox_data() {
            return [ { tag: "value", x: 16 }, { tag: "arrow", x: 64 - 8 - 7 }, { tag: "arrow edge", x: 64 - 20 },
                     { tag: "right margin", x: 61 } ]
        }
        function test_sizeListOpensOnWholeBox(data) {
            var popup = createTemporaryObject(popupComponent, root, { document: doc })
            popup.open()
            tryCompare(popup, "opened", true)
            var sizeCombo = findChild(popup.contentItem, "sizeCombo")
            mouseClick(sizeCombo, data.x, sizeCombo.height / 2)
            tryCompare(sizeCombo.popup, "opened", true)
            sizeCombo.popup.close()
        }
    }
}
