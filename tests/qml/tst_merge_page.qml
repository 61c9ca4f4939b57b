import QtQuick
import QtQuick.Controls.Basic
import QtTest
import ZIDed 1.0
import "qrc:/qml"

// The merge page (reordering by dragging, removing, adding) and the window's creation flows over
// a scripted clipboard, with the converted and merged files read back by pdftotext.
Item {
    id: root
    width: 1200
    height: 800

    ListModel { id: tabs }

    // The window's side of the flows, recording what it was asked to do.
    QtObject {
        id: fakeWindow
        property var opened: []
        property var openedPlain: []
        property var closed: []
        property int selection: 0
        function openFile(path, password, isTemp, title) {
            opened.push({ path: path.toString(), password: password, isTemp: isTemp, title: title })
            opened = opened
        }
        function openSelectFiles(files) { openedPlain = files }
        function closeFile(row, path) {
            closed.push(path)
            tabs.remove(row)
        }
        function updateSelection(index) { selection = index }
    }

    Component {
        id: flowsComponent
        WSCreateFlows { window: fakeWindow; tabModel: tabs; overlayParent: root }
    }
    Component {
        id: viewComponent
        WSMergeFilesView { width: root.width; height: root.height }
    }
    SignalSpy { id: mergeSpy; signalName: "mergeFile" }

    TestCase {
        name: "MergePage"
        when: windowShown

        property var flows: null
        property var view: null

        function findChild(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            var kids = item.children || []
            for (var i = 0; i < kids.length; ++i) {
                var found = findChild(kids[i], name)
                if (found)
                    return found
            }
            if (item.contentItem && item.contentItem !== item.parent)
                return findChild(item.contentItem, name)
            return null
        }

        function names(model) {
            var result = []
            for (var i = 0; i < model.count; ++i)
                result.push(model.get(i).fileName)
            return result
        }

        function text(url) {
            return testTools.run("pdftotext", ["-layout", WSFileHelper.getLocalPath(url.toString()), "-"])
        }

        function init() {
            tabs.clear()
            fakeWindow.opened = []
            fakeWindow.openedPlain = []
            fakeWindow.closed = []
            flows = createTemporaryObject(flowsComponent, root)
            view = createTemporaryObject(viewComponent, root, { fileMergeModel: flows.fileMergeModel, tempFilePath: "file:///tmp/out.pdf" })
            mergeSpy.target = view
            mergeSpy.clear()
        }

        function addRows(count) {
            for (var i = 0; i < count; ++i)
                flows.fileMergeModel.append({ filePath: fixtureSmall.toString(), fileName: "f" + (i + 1),
                                              fileSize: "1 KB", fileTime: "刚才" })
        }

        function test_mergeEnabledFromTwoFiles() {
            var button = findChild(view, "mergeButton")
            verify(findChild(view, "emptyHint").visible)
            addRows(1)
            verify(!button.enabled)
            addRows(1)
            verify(button.enabled)
            mouseClick(button)
            compare(mergeSpy.count, 1)
            compare(mergeSpy.signalArguments[0][0], [fixtureSmall.toString(), fixtureSmall.toString()])
            compare(mergeSpy.signalArguments[0][1], "file:///tmp/out.pdf")
        }

        // The pop-up of "添加文件..." opens at the button, wherever the centred bar put it.
        function test_addMenuOpensAtTheButton() {
            var button = findChild(view, "mergeAddButton")
            var menu = null
            for (var i = 0; i < view.data.length; ++i) {
                if (view.data[i].objectName === "mergeAddMenu")
                    menu = view.data[i]
            }
            verify(menu)
            waitForRendering(view)
            mouseClick(button)
            tryVerify(function() { return menu.opened })
            var at = button.mapToItem(view, 0, 0)
            verify(at.x > 100)
            compare(menu.x, at.x)
            menu.close()
        }

        function test_deleteMovesSelection() {
            addRows(3)
            view.selectIndex = 2
            view.deleteRow(2)
            compare(view.selectIndex, 1)
            compare(names(flows.fileMergeModel), ["f1", "f2"])
            view.selectIndex = 0
            view.deleteRow(0)
            compare(view.selectIndex, 0)
            compare(names(flows.fileMergeModel), ["f2"])
        }

        function test_dragThirdOntoFirst() {
            addRows(3)
            var grid = findChild(view, "mergeGrid")
            waitForRendering(grid)
            var third = findChild(grid, "mergeGridCell2")
            var first = findChild(grid, "mergeGridCell0")
            verify(third && first)
            var from = third.mapToItem(view, third.width / 2, third.height / 2)
            var to = first.mapToItem(view, first.width / 2, first.height / 2)
            mousePress(view, from.x, from.y)
            mouseMove(view, (from.x + to.x) / 2, to.y)
            mouseMove(view, to.x, to.y)
            mouseRelease(view, to.x, to.y)
            compare(names(flows.fileMergeModel), ["f3", "f1", "f2"])
            compare(view.selectIndex, 0)
            wait(150)
            var shotDone = false
            view.grabToImage(function(result) { testTools.saveShot(result.image, "merge-grid.png"); shotDone = true })
            tryVerify(function() { return shotDone })

            // The list shows the same order; the slider rests while it shows.
            view.isList = true
            verify(!view.sizeSlider.enabled)
            var list = findChild(view, "mergeList")
            waitForRendering(list)
            var row2 = findChild(list, "mergeListRow2")
            var row0 = findChild(list, "mergeListRow0")
            from = row2.mapToItem(view, 100, 20)
            to = row0.mapToItem(view, 100, 20)
            mousePress(view, from.x, from.y)
            mouseMove(view, from.x, from.y - 30)
            mouseMove(view, to.x, to.y)
            mouseRelease(view, to.x, to.y)
            compare(names(flows.fileMergeModel), ["f2", "f3", "f1"])
            shotDone = false
            view.grabToImage(function(result) { testTools.saveShot(result.image, "merge-list.png"); shotDone = true })
            tryVerify(function() { return shotDone })
        }

        function test_clipboardTextOpensUntitledDocument() {
            testTools.setClipboard("第一行中文\nSecond line", [])
            flows.createFromClipboard()
            tryCompare(fakeWindow.opened, "length", 1, 5000)
            var opened = fakeWindow.opened[0]
            compare(opened.title, "未标题.pdf")
            verify(opened.isTemp)
            var content = text(opened.path)
            verify(content.indexOf("第一行中文") >= 0, content)
            verify(content.indexOf("Second line") >= 0, content)
        }

        function test_emptyClipboardAddsNothing() {
            testTools.setClipboard("", [])
            flows.createFromClipboard()
            compare(fakeWindow.opened.length, 0)
            compare(tabs.count, 0)
        }

        function test_textAndPictureMergeIntoOneDocument() {
            var picture = testTools.writePicture("photo.png", 80, 60)
            flows.handleSelectFiles(["一段文字", picture], 1)
            tryCompare(fakeWindow.opened, "length", 1, 5000)
            compare(fakeWindow.opened[0].title, "photo.pdf")
            var info = testTools.run("pdfinfo", [WSFileHelper.getLocalPath(fakeWindow.opened[0].path)])
            verify(info.indexOf("Pages:           2") >= 0, info)
            verify(text(fakeWindow.opened[0].path).indexOf("一段文字") >= 0)
        }

        function test_clipboardFilesFillTheMergePage() {
            var a = testTools.writePicture("a.png", 40, 30)
            var b = testTools.writePicture("b.jpg", 30, 40)
            var protectedPdf = testTools.scratchCopy(fixtureSmall, "locked-src.pdf")
            var locked = WSFileHelper.getLocalPath(protectedPdf.toString()).replace("locked-src", "locked")
            testTools.run("qpdf", ["--encrypt", "pw", "owner", "256", "--", WSFileHelper.getLocalPath(protectedPdf.toString()), locked])
            var lockedUrl = "file://" + locked
            testTools.setClipboard("", [a, fixtureSmall, b, lockedUrl])
            flows.createFromClipboard()
            compare(tabs.count, 1)
            compare(tabs.get(0).type, 2)
            verify(tabs.get(0).wtitle.indexOf("a的合并文件") === 0)
            // The pictures are converted in the background, then all rows come in clipboard order.
            verify(flows.mergeProgressView.opened)
            tryCompare(flows.fileMergeModel, "count", 4, 5000)
            compare(names(flows.fileMergeModel), ["a", "small", "b", "locked"])
            verify(!flows.mergeProgressView.opened)

            // The protected input asks for its password; a wrong one asks again.
            var out = tabs.get(0).wfilePath
            var paths = []
            for (var i = 0; i < flows.fileMergeModel.count; ++i)
                paths.push(flows.fileMergeModel.get(i).filePath)
            flows.mergeFile(paths, out)
            var dialog = flows.pwdDialog2
            tryVerify(function() { return dialog.opened })
            dialog.confirmBtnClicked("wrong")
            tryVerify(function() { return dialog.opened })
            dialog.close()
            dialog.answered = true
            dialog.confirmBtnClicked("pw")
            tryCompare(fakeWindow, "closed", [out], 3000)
            compare(fakeWindow.opened.length, 1)
            compare(fakeWindow.opened[0].path, out)
            verify(fakeWindow.opened[0].isTemp)
            var info = testTools.run("pdfinfo", [WSFileHelper.getLocalPath(out)])
            verify(info.indexOf("Pages:           4") >= 0, info)
            compare(testTools.exitCode("qpdf", ["--check", WSFileHelper.getLocalPath(out)]), 0)
            // The converted pictures are gone; the user's files stay.
            verify(!testTools.exists(paths[0]))
            verify(testTools.exists(fixtureSmall))
            compare(tabs.count, 0)
            compare(flows.mergeProgressView.fraction, 1)
            verify(!flows.mergeProgressView.opened)
        }

        // The local folder of the converted inputs.
        function transferFolder() {
            var probe = WSFileHelper.getTempTransferFilePath("probe")
            var local = WSFileHelper.getLocalPath(probe)
            WSFileHelper.deleteTempFilePath(probe)
            return local.substring(0, local.lastIndexOf("/", local.lastIndexOf("/") - 1))
        }

        // 取消 while pictures are being converted: nothing opens, nothing is added, and neither the
        // converted files nor their folders are left.
        function test_cancelledConversionLeavesNothing() {
            WSFileHelper.clearTempFiles("/tempTransferFiles")
            var folder = transferFolder()
            compare(testTools.run("find", [folder, "-mindepth", "1"]), "")
            var pictures = []
            for (var i = 0; i < 40; ++i)
                pictures.push(testTools.writePicture("many" + i + ".png", 1500, 1000))
            flows.handleSelectFiles(pictures, 1)
            var view = flows.mergeProgressView
            verify(view.opened)
            compare(view.title, "文件转换中...")
            tryVerify(function() { return view.fraction > 0 }, 10000)
            var button = findChild(view.contentItem, "mergeCancelButton")
            verify(button.enabled)
            button.clicked()
            tryVerify(function() { return !view.opened }, 10000)
            verify(!WSMupdfManager.isMerging())
            wait(50)
            compare(fakeWindow.opened.length, 0)
            compare(flows.fileMergeModel.count, 0)
            compare(testTools.run("find", [folder, "-mindepth", "1"]), "")
        }

        // A file named .png that is no picture is left out with a message naming it, and its
        // planned transfer folder does not stay behind.
        function test_unreadablePictureIsSkipped() {
            WSFileHelper.clearTempFiles("/tempTransferFiles")
            var folder = transferFolder()
            testTools.answerBoxes([0])
            var fake = testTools.scratchCopy(fixtureSmall, "notpicture.png")
            var good = testTools.writePicture("fine.png", 20, 20)
            flows.createSelectFiles([fake, good])
            tryCompare(flows.fileMergeModel, "count", 1, 5000)
            compare(names(flows.fileMergeModel), ["fine"])
            compare(testTools.boxTexts(), ["以下内容无法转换，已跳过：\n无法读取图片：notpicture.png"])
            compare(testTools.run("find", [folder, "-mindepth", "1", "-type", "d"]).trim().split("\n").length, 1)
        }

        // Two hundred inputs, pictures and a text among them, fill one merge page and merge into
        // one file of two hundred pages.
        function test_twoHundredInputs() {
            var items = ["一段文字"]
            items.push(testTools.writePicture("first.png", 30, 20))
            items.push(testTools.writePicture("second.jpg", 20, 30))
            while (items.length < 200)
                items.push(fixtureSmall)
            flows.createSelectFiles(items)
            compare(tabs.count, 1)
            tryCompare(flows.fileMergeModel, "count", 200, 10000)
            var paths = []
            for (var i = 0; i < flows.fileMergeModel.count; ++i)
                paths.push(flows.fileMergeModel.get(i).filePath)
            var out = tabs.get(0).wfilePath
            flows.mergeFile(paths, out)
            tryCompare(fakeWindow, "closed", [out], 20000)
            var info = testTools.run("pdfinfo", [WSFileHelper.getLocalPath(out)])
            verify(info.indexOf("Pages:           200") >= 0, info)
            compare(testTools.exitCode("qpdf", ["--check", WSFileHelper.getLocalPath(out)]), 0)
        }

        // The overlay's 取消 stops the merge: no output, no message, the merge tab and its list stay.
        function test_cancelledMergeWritesNothing() {
            tabs.append({ type: 2, wselected: false, wfilePath: "file:///tmp/x", wtitle: "m", suffix: "", havePWD: false })
            var paths = [], pwds = []
            for (var i = 0; i < 50; ++i) {
                paths.push(fixtureSmall.toString())
                pwds.push("")
            }
            var out = testTools.scratchCopy(fixtureSmall, "cancel-src.pdf").toString().replace("cancel-src", "cancelled")
            flows.mergeFiles1(paths, pwds, out)
            var view = flows.mergeProgressView
            verify(view.opened)
            var button = findChild(view.contentItem, "mergeCancelButton")
            verify(button && button.enabled)
            button.clicked()
            verify(!button.enabled)
            tryVerify(function() { return !view.opened }, 10000)
            verify(!WSMupdfManager.isMerging())
            wait(50)
            verify(!testTools.exists(out))
            compare(fakeWindow.opened.length, 0)
            compare(tabs.count, 1)

            // How the overlay looks part of the way through.
            view.open()
            view.fraction = 0.42
            waitForRendering(view.contentItem)
            var shotDone = false
            view.contentItem.parent.grabToImage(function(result) { testTools.saveShot(result.image, "merge-progress.png"); shotDone = true })
            tryVerify(function() { return shotDone })
            view.close()
        }
    }
}
