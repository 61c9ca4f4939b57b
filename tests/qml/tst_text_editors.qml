import QtQuick
import QtTest
import ZIDed 1.0
import "qrc:/qml/reader"

// Typing on the page through the page row's own views: a text stamp typed, saved and read back by
// an independent reader at the place it was typed; a free-text box imported, shown, edited, saved.
Item {
    id: root
    width: 1400
    height: 1000

    Component {
        id: fakeViewComponent
        Item {
            property var document: null
            property bool mouseAreaOnTop: false
            property var insertPicUrl: undefined
            property size insertPicSize: Qt.size(0, 0)
            property string customCursor: ""
            property bool onScaling: false
            property Item flickable: Item { property bool interactive: true }
        }
    }
    Component {
        id: layerComponent
        ZIDEDPageGestures { }
    }
    Component {
        id: paperComponent
        Rectangle { color: "white" }
    }

    TestCase {
        name: "TextEditors"
        when: windowShown

        property var doc: null
        property url file

        function openScratch(name) {
            file = testTools.scratchCopy(fixtureSmall, name)
            verify(file.toString() !== "")
            doc = WSMupdfManager.addDocument(file)
            verify(doc)
            verify(doc.openDocument(file, "") > 0)
        }
        function reopen() {
            WSMupdfManager.closeDocument(file)
            doc = WSMupdfManager.addDocument(file)
            verify(doc.openDocument(file, "") > 0)
        }
        function cleanup() {
            if (doc)
                WSMupdfManager.closeDocument(file)
            doc = null
            testTools.signIn(false)
        }
        function makeLayer(scale) {
            doc.renderScale = scale
            var view = createTemporaryObject(fakeViewComponent, root, { document: doc })
            var size = doc.getPageSize(0)
            var layer = createTemporaryObject(layerComponent, root, {
                view: view, pageNumber: 0, width: size.width * scale, height: size.height * scale })
            verify(layer)
            return layer
        }
        function viewOf(layer, name) {
            var kids = layer.itemLayer.children
            for (var i = 0; i < kids.length; ++i)
                if (kids[i].objectName === name)
                    return kids[i]
            return null
        }
        function typeText(s) {
            for (var i = 0; i < s.length; ++i) {
                if (s[i] === "\n")
                    keyClick(Qt.Key_Return)
                else
                    keyClick(s[i])
            }
        }
        // pdftotext -bbox: one { word, xMin, yMin } per word.
        function words() {
            var out = testTools.run("pdftotext", ["-bbox", file.toString().replace("file://", ""), "-"])
            var list = []
            var re = /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)<\/word>/g
            var m
            while ((m = re.exec(out)) !== null)
                list.push({ word: m[3], x: Number(m[1]), y: Number(m[2]) })
            return list
        }

        function test_typeSaveReopen_data() {
            return [ { tag: "zoom 1", scale: 1 }, { tag: "zoom 2", scale: 2 } ]
        }
        function test_typeSaveReopen(data) {
            openScratch("typed" + data.scale + ".pdf")
            testTools.signIn(true)
            doc.textFontName = "Liberation Sans"
            doc.textFontPath = WSFontManager.resolveFontFile("Liberation Sans", false, false)
            doc.textFontSize = 16
            doc.textColor = "#C00000"
            var layer = makeLayer(data.scale)
            doc.readerType = WSSignType.EditText
            mouseClick(layer.mouseArea, 40 * data.scale, 60 * data.scale)
            var v = viewOf(layer, "WSTextInput")
            verify(v)
            tryVerify(function() { return v.editor.activeFocus })
            typeText("Hello World\nSecond line")
            var item = v.m_signData
            compare(item.text, "Hello World\nSecond line")
            verify(item.isMultiline)
            // The box grew with the text: wider than the longest line, both lines inside.
            verify(v.width > v.editor.contentWidth - 1, v.width + " " + v.editor.contentWidth)
            verify(v.height >= v.editor.contentHeight)
            compare(item.styleName, "Regular")
            var r = item.rectInPDF
            var rect = Qt.rect(r.x, r.y, r.width, r.height)
            var contentHeight = v.editor.contentHeight

            compare(doc.saveDocument(), 0)
            // Only the typed words (the fixture page has its own text).
            var w = words().filter(function(e) { return ["Hello", "World", "Second", "line"].indexOf(e.word) >= 0 })
            var texts = w.map(function(e) { return e.word })
            compare(texts.join(" "), "Hello World Second line")
            // The first word of each line starts where the editor showed the line (2 points).
            var hello = w[0], second = w[2]
            verify(Math.abs(hello.x - rect.x) <= 2, hello.x + " vs " + rect.x)
            verify(Math.abs(second.x - rect.x) <= 2, second.x + " vs " + rect.x)
            verify(Math.abs(hello.y - rect.y) <= 2, hello.y + " vs " + rect.y)
            verify(Math.abs(second.y - hello.y - contentHeight / data.scale / 2) <= 2,
                   (second.y - hello.y) + " vs " + contentHeight / data.scale / 2)
            // The font is embedded, by the chosen family.
            var fonts = testTools.run("pdffonts", [file.toString().replace("file://", "")])
            verify(fonts.indexOf("LiberationSans") >= 0, fonts)

            reopen()
            verify(doc.getSignDataWithPage(0).length === 0)
        }

        // A family chosen after typing lays the text out anew; the saved lines follow the
        // editor's, not the layout of the family it was typed in.
        function test_familyChangeRelaysLines() {
            openScratch("family.pdf")
            testTools.signIn(true)
            doc.textFontName = "Liberation Sans"
            doc.textFontPath = WSFontManager.resolveFontFile("Liberation Sans", false, false)
            doc.textFontSize = 16
            var layer = makeLayer(1)
            doc.readerType = WSSignType.EditText
            mouseClick(layer.mouseArea, 40, 300)
            var v = viewOf(layer, "WSTextInput")
            tryVerify(function() { return v.editor.activeFocus })
            typeText("Hello World")
            var item = v.m_signData
            compare(v.editor.lineCount, 1)
            v.editor.focus = false
            tryVerify(function() { return !v.editor.activeFocus })
            // What the format panel does when another family is picked: the wider face wraps.
            item.fontName = "Liberation Mono"
            item.customFontPath = WSFontManager.resolveFontFile("Liberation Mono", false, false)
            tryVerify(function() { return v.editor.lineCount === 2 })
            tryVerify(function() { return v.height >= v.editor.contentHeight }, 2000,
                      v.height + " " + v.editor.contentHeight)
            compare(doc.saveDocument(), 0)
            var ys = []
            words().forEach(function(e) {
                if (e.y > 250 && ys.indexOf(Math.round(e.y)) < 0)
                    ys.push(Math.round(e.y))
            })
            compare(ys.length, 2)
        }

        // A new text box left empty is gone when it loses the selection.
        // Keys typed straight after a box is placed go into it, the first one too: the place
        // click and the keys can come in one batch of events, before any deferred work runs.
        function test_typedRightAfterPlacing_data() {
            return [ { tag: "free text", mode: WSSignType.AnnotFreeText, view: "WSFreeTextInput" },
                     { tag: "text stamp", mode: WSSignType.EditText, view: "WSTextInput" } ]
        }
        function test_typedRightAfterPlacing(data) {
            openScratch("typed-at-once.pdf")
            testTools.signIn(true)
            var layer = makeLayer(1)
            doc.readerType = data.mode
            mouseClick(layer.mouseArea, 60, 80)
            keyClick("a")
            keyClick("b")
            var v = viewOf(layer, data.view)
            verify(v)
            compare(v.editor.text, "ab")
        }

        function test_emptyNewBoxVanishes() {
            openScratch("empty.pdf")
            var layer = makeLayer(1)
            doc.readerType = WSSignType.EditText
            mouseClick(layer.mouseArea, 50, 50)
            var v = viewOf(layer, "WSTextInput")
            verify(v)
            tryVerify(function() { return v.editor.activeFocus })
            compare(doc.getSignDataWithPage(0).length, 1)
            doc.getSignDataWithPage(0)[0].isSelect = false
            compare(doc.getSignDataWithPage(0).length, 0)
        }

        // The menu's copy and cut act on the selected text of the editor being typed in.
        function test_menuCopyAndCut() {
            openScratch("copy.pdf")
            var layer = makeLayer(1)
            doc.readerType = WSSignType.EditText
            mouseClick(layer.mouseArea, 50, 50)
            var v = viewOf(layer, "WSTextInput")
            tryVerify(function() { return v.editor.activeFocus })
            typeText("copy me")
            v.editor.select(5, 7)
            doc.copySelectText()
            compare(v.m_signData.text, "copy me")
            v.editor.cursorPosition = 0
            v.editor.paste()
            compare(v.m_signData.text, "mecopy me")
            v.editor.select(0, 2)
            doc.cutSelectText()
            compare(v.m_signData.text, "copy me")
            v.editor.cursorPosition = 7
            v.editor.paste()
            compare(v.m_signData.text, "copy meme")
        }

        // Bad input: a megabyte pasted and characters outside the BMP neither crash nor vanish.
        function test_largePasteAndAstral() {
            openScratch("paste.pdf")
            var layer = makeLayer(1)
            doc.readerType = WSSignType.EditText
            mouseClick(layer.mouseArea, 20, 20)
            var v = viewOf(layer, "WSTextInput")
            tryVerify(function() { return v.editor.activeFocus })
            var big = ""
            var chunk = "0123456789abcdefghijklmnopqrstuvwxyz中文😀𠀀\n"
            while (big.length < 1024 * 1024)
                big += chunk
            doc.pasteContentToFocusTextInput(big)
            compare(v.m_signData.text.length, big.length)
            // The box is fitted once the pasted text is laid out: its lines make it wrap.
            tryVerify(function() { return v.m_signData.isMultiline })
            verify(v.width <= layer.width && v.height <= layer.height)
            verify(v.m_signData.rectInPDF.width > 0)
        }

        // A free-text box of mixed Chinese and Latin text is saved as the view shows it: mutool
        // and poppler draw its text within a point of the view's own picture of the box, on an
        // upright and on a turned page.
        function test_freeTextSavedAsShown_data() {
            return [
                { tag: "upright", fixture: fixtureSmall, page: 0, x: 20, y: 200 },
                { tag: "turned 90", fixture: fixtureSelection, page: 1, x: 100, y: 300 }
            ]
        }
        function test_freeTextSavedAsShown(data) {
            file = testTools.scratchCopy(data.fixture, "shown-" + data.page + ".pdf")
            doc = WSMupdfManager.addDocument(file)
            verify(doc.openDocument(file, "") > 0)
            testTools.signIn(true)
            doc.textFontSize = 20
            doc.renderScale = 1
            var size = doc.getPageSize(data.page)
            var view = createTemporaryObject(fakeViewComponent, root, { document: doc })
            // White paper under the page's views, as the page image is.
            var paper = createTemporaryObject(paperComponent, root, { width: size.width, height: size.height })
            var layer = createTemporaryObject(layerComponent, paper, {
                view: view, pageNumber: data.page, width: size.width, height: size.height })
            doc.addFreeTextAnnot(data.page, Qt.size(layer.width, layer.height), Qt.point(data.x, data.y))
            var v = viewOf(layer, "WSFreeTextInput")
            verify(v)
            v.startEditing()
            tryVerify(function() { return v.editor.activeFocus })
            v.editor.insert(0, "自由文本 Free text 框")
            compare(v.m_signData.content, "自由文本 Free text 框")
            var r = v.m_signData.rectInPDF
            var box = Qt.rect(Math.round(r.x), Math.round(r.y), Math.ceil(r.width), Math.ceil(r.height))
            compare(doc.saveDocument(), 0)

            // The view's own picture of the box (read back from the file, as the user sees it once
            // saved, without the typing cursor), and a margin around it.
            tryVerify(function() { var w = viewOf(layer, "WSFreeTextInput"); return w && w !== v && w.editor.text !== "" })
            waitForRendering(paper)
            var area = Qt.rect(box.x - 10, box.y - 10, box.width + 20, box.height + 20)
            var shown = null
            paper.grabToImage(function(result) {
                testTools.saveShot(result.image, "freetext-view-" + data.page + ".png")
                shown = testTools.darkBox(result.image, area)
            })
            tryVerify(function() { return shown !== null })
            verify(shown.width > 150 && shown.height > 10, JSON.stringify(shown))

            var pdf = file.toString().replace("file://", "")
            var home = pdf.substring(0, pdf.lastIndexOf("/"))
            var renders = {
                mutool: home + "/shown-mutool.png",
                poppler: home + "/shown-poppler.png"
            }
            compare(testTools.exitCode("mutool", ["draw", "-r", "72", "-o", renders.mutool, pdf, String(data.page + 1)]), 0)
            compare(testTools.exitCode("pdftoppm", ["-r", "72", "-f", String(data.page + 1), "-l", String(data.page + 1),
                                                    "-png", "-singlefile", pdf, home + "/shown-poppler"]), 0)
            for (var name in renders) {
                var got = testTools.darkBoxInFile(renders[name], area)
                var msg = name + " " + JSON.stringify(got) + " view " + JSON.stringify(shown)
                verify(Math.abs(got.x - shown.x) <= 1 && Math.abs(got.y - shown.y) <= 1, msg)
                verify(Math.abs(got.x + got.width - shown.x - shown.width) <= 1, msg)
                verify(Math.abs(got.y + got.height - shown.y - shown.height) <= 1, msg)
            }
            // The Chinese font is embedded, the Latin text is in Helvetica.
            var fonts = testTools.run("pdffonts", [pdf])
            verify(/WenQuanYi.*CID TrueType.*yes/.test(fonts) || /WenQuanYi.*yes\s+yes/.test(fonts), fonts)
            verify(fonts.indexOf("Helvetica") >= 0, fonts)
            var text = testTools.run("pdftotext", [pdf, "-"])
            verify(text.indexOf("Free text") >= 0 && text.indexOf("自由文本") >= 0, text)
        }

        // A free-text box placed near the right edge of a page, upright or turned by 90 degrees:
        // its words break only between words, in the view and in the saved file.
        function test_freeTextNearTheEdge_data() {
            return [
                { tag: "upright", fixture: fixtureSmall, page: 0 },
                { tag: "turned 90", fixture: fixtureSelection, page: 1 }
            ]
        }
        function test_freeTextNearTheEdge(data) {
            file = testTools.scratchCopy(data.fixture, "edge-" + data.page + ".pdf")
            doc = WSMupdfManager.addDocument(file)
            verify(doc.openDocument(file, "") > 0)
            testTools.signIn(true)
            doc.textFontSize = 14
            doc.renderScale = 1
            var size = doc.getPageSize(data.page)
            var view = createTemporaryObject(fakeViewComponent, root, { document: doc })
            var layer = createTemporaryObject(layerComponent, root, {
                view: view, pageNumber: data.page, width: size.width, height: size.height })
            doc.readerType = WSSignType.AnnotFreeText
            mouseClick(layer.mouseArea, layer.width - 29, 150)
            var v = viewOf(layer, "WSFreeTextInput")
            verify(v)
            tryVerify(function() { return v.editor.activeFocus })
            // Two words fit on the page: the box grows into it and keeps them on one line.
            typeText("Rotated words")
            compare(v.editor.lineCount, 1)
            verify(v.x + v.width <= layer.width + 0.5 && v.width > v.editor.contentWidth, v.x + " " + v.width)
            var pdf = file.toString().replace("file://", "")
            compare(doc.saveDocument(), 0)
            var text = testTools.run("pdftotext", ["-f", String(data.page + 1), "-l", String(data.page + 1), pdf, "-"])
            verify(text.indexOf("Rotated words") >= 0, text)

            // A text wider than the page wraps between its words, in the view and in the file.
            var saved = v
            tryVerify(function() { v = viewOf(layer, "WSFreeTextInput"); return v && v !== saved && v.editor.text !== "" })
            v.m_signData.isSelect = true
            mouseDoubleClickSequence(v, v.width / 2, v.height / 2)
            tryVerify(function() { return v.editor.activeFocus })
            v.editor.cursorPosition = v.editor.length
            var more = ""
            while (more.length < 200)
                more += " wrap between words"
            typeText(more)
            verify(v.editor.lineCount > 1)
            verify(v.x >= 0 && v.x + v.width <= layer.width + 0.5, v.x + " " + v.width)
            compare(doc.saveDocument(), 0)
            text = testTools.run("pdftotext", ["-f", String(data.page + 1), "-l", String(data.page + 1), pdf, "-"])
            verify(text.replace(/\s+/g, " ").indexOf("Rotated words" + more) >= 0, text)
        }

        // A larger size chosen for a box typed at 14 points, no longer being typed in: the box grows
        // with its text, so no word is cut by a wrap, on the page and in the saved file as
        // mutool and poppler draw it.
        function test_largerFontGrowsBox_data() {
            return [
                { tag: "free text", mode: WSSignType.AnnotFreeText, view: "WSFreeTextInput" },
                { tag: "text stamp", mode: WSSignType.EditText, view: "WSTextInput" }
            ]
        }
        function test_largerFontGrowsBox(data) {
            openScratch("grow-" + data.view + ".pdf")
            testTools.signIn(true)
            doc.textFontName = "Liberation Sans"
            doc.textFontPath = WSFontManager.resolveFontFile("Liberation Sans", false, false)
            doc.textFontSize = 14
            doc.renderScale = 1
            var size = doc.getPageSize(0)
            var view = createTemporaryObject(fakeViewComponent, root, { document: doc })
            var paper = createTemporaryObject(paperComponent, root, { width: size.width, height: size.height })
            var layer = createTemporaryObject(layerComponent, paper, {
                view: view, pageNumber: 0, width: size.width, height: size.height })
            doc.readerType = data.mode
            mouseClick(layer.mouseArea, 10, 150)
            var v = viewOf(layer, data.view)
            verify(v)
            tryVerify(function() { return v.editor.activeFocus })
            var typed = "Hello FreeText 中文测试"
            v.editor.insert(0, typed)
            var item = v.m_signData
            item.fontSizeInPDF = 14
            tryCompare(v.editor, "lineCount", 1)
            var narrow = v.width
            // The size is picked in the format panel: the box is no longer typed in.
            v.editor.focus = false
            tryVerify(function() { return !v.editor.activeFocus })
            item.fontSizeInPDF = 24
            tryVerify(function() { return v.editor.font.pixelSize === 24 && v.width > narrow * 1.5 }, 2000,
                      "box " + v.width + " was " + narrow)
            tryCompare(v.editor, "lineCount", 1)
            tryVerify(function() { return v.height >= v.editor.contentHeight })
            verify(v.x + v.width <= layer.width + 0.5)
            // A copy: the record goes with the save.
            var r = Qt.rect(item.rectInPDF.x, item.rectInPDF.y, item.rectInPDF.width, item.rectInPDF.height)
            verify(Math.abs(r.width - v.width) < 1, r.width + " vs " + v.width)

            compare(doc.saveDocument(), 0)
            var pdf = file.toString().replace("file://", "")
            // Both readers draw the text on one line (one line is below 1.6 × 24 points high).
            var area = Qt.rect(Math.floor(r.x) - 4, Math.floor(r.y) - 4, Math.ceil(r.width) + 8, Math.ceil(r.height) + 30)
            var home = pdf.substring(0, pdf.lastIndexOf("/"))
            var renders = { mutool: home + "/grow-mutool-" + data.view + ".png", poppler: home + "/grow-poppler-" + data.view + ".png" }
            compare(testTools.exitCode("mutool", ["draw", "-r", "72", "-o", renders.mutool, pdf, "1"]), 0)
            compare(testTools.exitCode("pdftoppm", ["-r", "72", "-f", "1", "-l", "1", "-png", "-singlefile",
                                                    pdf, home + "/grow-poppler-" + data.view]), 0)
            for (var name in renders) {
                var got = testTools.darkBoxInFile(renders[name], area)
                verify(got.height > 12 && got.height < 1.6 * 24, name + " " + JSON.stringify(got))
                verify(got.width > narrow * 1.5, name + " " + JSON.stringify(got))
            }
            // The words come out whole, on one line.
            var text = testTools.run("mutool", ["draw", "-F", "txt", "-o", "-", pdf, "1"])
            verify(text.indexOf("Hello FreeText 中文测试") >= 0, text)
        }

        // A free-text box of the file: shown with its text, edited, saved.
        function test_freeTextImportedAndEdited() {
            openScratch("freetext.pdf")
            testTools.signIn(true)
            var layer = makeLayer(1)
            doc.addFreeTextAnnot(0, Qt.size(layer.width, layer.height), Qt.point(30, 40))
            var v = viewOf(layer, "WSFreeTextInput")
            verify(v)
            v.startEditing()
            tryVerify(function() { return v.editor.activeFocus })
            typeText("Note one")
            compare(v.m_signData.content, "Note one")
            compare(doc.saveDocument(), 0)

            var shown = root.children.length
            layer.destroy()
            tryVerify(function() { return root.children.length < shown })
            reopen()
            layer = makeLayer(1)
            v = viewOf(layer, "WSFreeTextInput")
            verify(v, "the imported free text has a view")
            compare(v.editor.text, "Note one")
            verify(v.visible && v.width > 0 && v.height > 0)
            v.m_signData.isSelect = true
            mouseDoubleClickSequence(v, v.width / 2, v.height / 2)
            tryVerify(function() { return v.editor.activeFocus })
            typeText(" edited")
            compare(v.m_signData.content, "Note one edited")
            compare(doc.saveDocument(), 0)
            reopen()
            var items = doc.getSignDataWithPage(0)
            compare(items.length, 1)
            compare(items[0].content, "Note one edited")
        }
    }
}
