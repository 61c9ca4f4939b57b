import QtQuick
import QtTest
import ZIDed 1.0
import "qrc:/qml/customComponents"

// The header and footer window and the watermark window on scratch copies of a five-page file.
Item {
    id: root
    width: 900
    height: 700

    Component { id: headerWindow; WSHeaderFooterSetWindow {} }
    Component { id: waterWindow; WSWaterSetWindow {} }

    TestCase {
        name: "HeaderWater"
        when: windowShown

        property var doc: null
        property url file

        function openCopy(name) {
            file = testTools.scratchCopy(fixtureMixed, name)
            verify(file.toString() !== "")
            var d = WSMupdfManager.addDocument(file)
            verify(d)
            verify(d.openDocument(file, "") > 0)
            return d
        }
        function reopen() {
            WSMupdfManager.closeDocument(file)
            doc = WSMupdfManager.addDocument(file)
            verify(doc.openDocument(file, "") > 0)
        }
        function child(win, name) {
            var c = findChild(win.contentItem, name)
            verify(c, name)
            return c
        }
        // The button's own click (the windows are not on a screen that takes pointer events).
        function click(win, name) {
            var b = child(win, name)
            verify(b.enabled, name)
            b.clicked()
        }
        function pageText(page) {
            return testTools.run("pdftotext", ["-f", String(page), "-l", String(page), file.toString().replace("file://", ""), "-"])
        }
        function openHeader() {
            var win = createTemporaryObject(headerWindow, root, { document: doc })
            verify(win)
            win.show()
            tryCompare(win, "visible", true)
            return win
        }
        function openWater() {
            var win = createTemporaryObject(waterWindow, root, { document: doc })
            verify(win)
            win.show()
            tryCompare(win, "visible", true)
            return win
        }

        function init() {
            testTools.signIn(true)
            testTools.answerBoxes([])
        }
        function cleanup() {
            if (file.toString() !== "")
                WSMupdfManager.closeDocument(file)
        }

        // OK writes the footer on the odd pages of the range; the save puts exactly those in the file.
        function test_headerOk() {
            doc = openCopy("header-ok.pdf")
            var win = openHeader()
            var field = child(win, "centerFooter").field
            field.forceActiveFocus()
            click(win, "insertPageNumber")           // "<<1>>" with the first page-number form
            compare(doc.headerFooterSetModel.centerFooterText, "<<1>>")
            doc.headerFooterSetModel.pageNumberFormat = "第 1 页，共 页数 页"
            field.text = ""
            click(win, "insertPageNumber")
            compare(doc.headerFooterSetModel.centerFooterText, "<<第 1 页，共 页数 页>>")
            child(win, "rangePages").checked = true
            compare(doc.headerFooterSetModel.pageRangeType, 1)
            doc.headerFooterSetModel.firstPage = 2
            doc.headerFooterSetModel.secondPage = 5
            doc.headerFooterSetModel.applicableType = 1
            click(win, "okButton")
            tryCompare(win, "visible", false)
            verify(doc.haveHeaderFooter())
            verify(doc.haveSignData())
            compare(doc.saveDocument(), 0)
            for (var p = 1; p <= 5; ++p)
                compare(pageText(p).indexOf("第 " + p + " 页, 共 5页") >= 0, p === 3 || p === 5, "page " + p)
        }

        // A range that ends after the last page is refused with the page-number message; the field
        // falls back to the last page, and the next OK writes that range.
        function test_headerRangeChecked() {
            doc = openCopy("header-range.pdf")
            var win = openHeader()
            doc.headerFooterSetModel.leftHeaderText = "X"
            child(win, "rangePages").checked = true
            doc.headerFooterSetModel.firstPage = 1
            doc.headerFooterSetModel.secondPage = 9
            click(win, "okButton")
            verify(win.visible)
            compare(testTools.boxTexts()[0], "本文档中没有页码为\"9\"的页面")
            compare(child(win, "toField").text, "5")
            compare(doc.headerFooterSetModel.secondPage, 5)
            win.close()
            verify(!doc.haveSignData())

            // Typed into the fields and left: the same fallback reaches the settings.
            win = openHeader()
            doc.headerFooterSetModel.leftHeaderText = "RANGE"
            child(win, "rangePages").checked = true
            var from = child(win, "fromField")
            var to = child(win, "toField")
            from.text = "2"
            to.text = "9"
            verify(!to.check())
            compare(to.text, "5")
            compare(doc.headerFooterSetModel.firstPage, 2)
            compare(doc.headerFooterSetModel.secondPage, 5)
            from.text = "0"
            verify(!from.check())
            compare(doc.headerFooterSetModel.firstPage, 1)
            from.text = "4"
            click(win, "okButton")
            tryCompare(win, "visible", false)
            compare(doc.saveDocument(), 0)
            for (var p = 1; p <= 5; ++p)
                compare(pageText(p).indexOf("RANGE") >= 0, p >= 4, "page " + p)
        }

        // Cancel with no settings applied before: nothing stays. With settings applied before: they
        // come back, in the model and on the pages.
        function test_headerCancel() {
            doc = openCopy("header-cancel.pdf")
            var win = openHeader()
            doc.headerFooterSetModel.leftHeaderText = "GONE"
            click(win, "cancelButton")
            tryCompare(win, "visible", false)
            verify(!doc.haveHeaderFooter())
            verify(!doc.haveSignData())

            win = openHeader()
            doc.headerFooterSetModel.leftHeaderText = "FIRST"
            click(win, "okButton")
            tryCompare(win, "visible", false)
            win = openHeader()
            verify(doc.havePrviousHeaderFooter())
            doc.headerFooterSetModel.leftHeaderText = "SECOND"
            click(win, "cancelButton")
            tryCompare(win, "visible", false)
            compare(doc.headerFooterSetModel.leftHeaderText, "FIRST")
            compare(doc.saveDocument(), 0)
            verify(pageText(1).indexOf("FIRST") >= 0)
            verify(pageText(1).indexOf("SECOND") < 0)
        }

        // A file with a header of its own asks before the window opens.
        function test_replaceQuestion() {
            doc = openCopy("header-own.pdf")
            doc.headerFooterSetModel.rightHeaderText = "OWN"
            doc.updateHeaderFooterToDocument()
            compare(doc.saveDocument(), 0)
            reopen()
            verify(doc.haveOriginHeader)
            testTools.answerBoxes([1])
            compare(doc.guardHeaderBeforeInSetWindow(), 0)
            compare(testTools.boxTexts()[0], "本文件已包含页眉或页脚。您要用正在添加的页眉或页脚替换现有的页眉或页脚吗？")
            verify(!doc.haveSignData())
            testTools.answerBoxes([0])
            compare(doc.guardHeaderBeforeInSetWindow(), 1)
            verify(doc.haveSignData())
            // The window opened after agreeing and cancelled keeps the agreed removal only.
            var win = openHeader()
            click(win, "cancelButton")
            tryCompare(win, "visible", false)
            compare(doc.saveDocument(), 0)
            verify(pageText(1).indexOf("OWN") < 0)
        }

        // The strips show the page at their own width, also when the side panel has already made
        // the page's small thumbnail.
        function test_headerPreviewSharp() {
            doc = openCopy("header-sharp.pdf")
            doc.getCachedPageImage(0, 1.0, true, 120, 170, 0, 0, 120, 170)
            var win = openHeader()
            var image = child(win, "headerImage")
            var strip = child(win, "headerStrip")
            tryCompare(image, "status", Image.Ready)
            verify(strip.width > 300)
            verify(image.implicitWidth >= strip.width - 1, image.implicitWidth + " < " + strip.width)
            win.close()
        }

        // Typing writes the previewed page at once; OK writes every page.
        function test_watermarkPreviewAndOk() {
            doc = openCopy("water-ok.pdf")
            var win = openWater()
            // Two keystrokes: each one writes the previewed page.
            doc.waterMarkModel.textContent = "a"
            doc.waterMarkModel.textContent = "ab"
            compare(child(win, "waterText").text, "ab")
            verify(doc.haveWaterMark())
            verify(win.previewSource.toString().indexOf("?v=") > 0)
            compare(doc.waterMarkModel.xMargin, Math.round(doc.waterMarkModel.textWidth + 100))
            child(win, "angleSpin").value = 45
            doc.waterMarkModel.rotationAngle = -45
            click(win, "nextPage")
            compare(win.previewPage, 1)
            click(win, "okButton")
            tryCompare(win, "visible", false)
            compare(doc.saveDocument(), 0)
            reopen()
            verify(doc.haveOriginWater)
        }

        // Cancel after playing with the preview leaves the file's own watermark as it was: nothing
        // to save, the file unchanged. A removal confirmed in the window is permanent: cancelling
        // afterwards does not bring the watermark back, and the save writes the file without it.
        function test_watermarkCancelKeepsOwn() {
            doc = openCopy("water-own.pdf")
            doc.waterMarkModel.textContent = "ORIGINAL"
            doc.updateWaterMarkToDocument(-1)
            compare(doc.saveDocument(), 0)
            reopen()
            var hash = testTools.fileHash(file)
            verify(doc.haveOriginWater)
            var win = openWater()
            doc.waterMarkModel.textContent = "PREVIEW"
            verify(doc.haveSignData())
            click(win, "cancelButton")
            tryCompare(win, "visible", false)
            verify(!doc.haveSignData())
            compare(doc.saveDocument(), -1)
            compare(testTools.fileHash(file), hash)

            win = openWater()
            doc.waterMarkModel.textContent = "PREVIEW"
            testTools.answerBoxes([0])
            click(win, "removeButton")
            compare(testTools.boxTexts()[0], "需要永久删除水印吗？")
            click(win, "cancelButton")
            tryCompare(win, "visible", false)
            verify(doc.haveSignData())
            compare(doc.saveDocument(), 0)
            verify(pageText(1).indexOf("ORIGINAL") < 0)
            verify(pageText(1).indexOf("PREVIEW") < 0)
            verify(!doc.haveOriginWater)
        }

        // Keys typed into a dialog window (it is the window keys go to once it is active).
        function typeInto(win, field, text) {
            win.requestActivate()
            tryVerify(function() { return win.active }, 2000, "the window takes the keys")
            field.forceActiveFocus()
            verify(field.activeFocus)
            field.selectAll()
            for (var i = 0; i < text.length; ++i)
                keyClick(text.charAt(i))
        }
        // The file uncompressed by another reader.
        function fileSource() {
            return testTools.run("qpdf", ["--qdf", "--object-streams=disable", file.toString().replace("file://", ""), "-"])
        }

        // A size typed into the size box and left with Tab, or taken with Return, is the size the
        // file gets: the header's text is set at it, and the watermark's stored settings say so.
        function test_typedSizeIsWritten_data() {
            return [
                { tag: "header, left with Tab", water: false, size: "30", key: Qt.Key_Tab },
                { tag: "header, a listed size with Return", water: false, size: "36", key: Qt.Key_Return },
                { tag: "watermark, left with Tab", water: true, size: "36", key: Qt.Key_Tab },
                { tag: "watermark, an unlisted size with Return", water: true, size: "40", key: Qt.Key_Return }
            ]
        }
        function test_typedSizeIsWritten(data) {
            doc = openCopy(data.water ? "water-size.pdf" : "header-size.pdf")
            var win = data.water ? openWater() : openHeader()
            if (data.water)
                doc.waterMarkModel.textContent = "SIZED"
            else
                doc.headerFooterSetModel.leftHeaderText = "SIZED"
            var box = child(win, "sizeCombo")
            var field = box.contentItem.item ? box.contentItem.item : box.contentItem
            typeInto(win, field, data.size)
            keyClick(data.key)
            compare(box.currentText, data.size)
            compare(field.text, data.size)
            var model = data.water ? doc.waterMarkModel : doc.headerFooterSetModel
            compare(model.fontSize, Number(data.size))
            click(win, "okButton")
            tryCompare(win, "visible", false)
            compare(doc.saveDocument(), 0)
            var source = fileSource()
            verify(source.indexOf("size=\"" + data.size + ".0\"") >= 0, "settings of size " + data.size)
            if (!data.water)
                verify(new RegExp(" " + data.size + "(\\.0+)? Tf").test(source), "text set at " + data.size)
        }

        function test_removeWithoutWatermark() {
            doc = openCopy("water-none.pdf")
            var win = openWater()
            click(win, "removeButton")
            compare(testTools.boxTexts()[0], "没有检测到水印")
            win.close()
            verify(!doc.haveSignData())
        }
    }
}
