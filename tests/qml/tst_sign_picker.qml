import QtQuick
import QtTest
import ZIDed 1.0
import "qrc:/qml/reader"
import "qrc:/qml"

// The signature picker against the local account service.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: addSignComponent
        WSAddSign {}
    }

    Component {
        id: pickerComponent
        WSSelectSignView {}
    }

    Component {
        id: managerComponent
        WSSignManager { width: 708; height: 589 }
    }

    // A 6 x 3 PNG, and a body that is no picture.
    readonly property string pngData: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAYAAAADCAYAAACwAX77AAAAEklEQVR4nGOQsznxHxtmIFkCAIDyJlOfVgrnAAAAAElFTkSuQmCC"
    readonly property string textData: "data:image/png;base64,PGh0bWw+bm90IGEgcGljdHVyZTwvaHRtbD4="

    function call(f) {
        var out = { done: false }
        f(function(s, c, m, d) { out.done = true; out.s = s; out.d = d })
        testCase.tryVerify(function() { return out.done }, 5000)
        return out
    }

    TestCase {
        id: testCase
        name: "SignPicker"
        when: windowShown

        function cleanup() { testTools.setToken("") }

        // A fresh account session of the local service.
        function signIn(state) {
            root.call(function(cb) { WSNetworkManager.getWechatLoginInfo(state, cb) })
            verify(testTools.completeSignIn(state))
            var res = root.call(function(cb) { WSNetworkManager.getWechatLoginResult(state, cb) })
            verify(res.d.token !== "")
            testTools.setToken(res.d.token)
            WSAppSettings.user.uid = "qml-user"
        }

        function templateCount() {
            return root.call(function(cb) { WSNetworkManager.getSignTmpl(cb) }).d.signTmpls.length
        }

        // The typed page shows its placeholder picture until something is typed, and the
        // delete buttons show their picture: a name without a bundled file leaves them blank.
        function test_typedPagePlaceholderAndDeletePictures() {
            var win = createTemporaryObject(addSignComponent, root, { leftIndex: 0 })
            win.show()
            var placeholder = findChild(win.contentItem, "signPlaceholder")
            verify(placeholder.visible)
            tryCompare(placeholder, "status", Image.Ready)
            verify(placeholder.paintedWidth > 0 && placeholder.paintedWidth <= placeholder.width)
            findChild(win.contentItem, "nameField").text = "张三"
            verify(!placeholder.visible)
            findChild(win.contentItem, "nameField").text = ""
            verify(placeholder.visible)
            for (var name of ["scanDelete", "uploadDelete"]) {
                var picture = findChild(win.contentItem, name).children[0]
                compare(String(picture.source), "qrc:/icons/resources/sign_delete.png")
                tryCompare(picture, "status", Image.Ready)
            }
        }

        function test_phoneSignature() {
            signIn("phone")
            testTools.setScanHold(300)
            var before = templateCount()
            var win = createTemporaryObject(addSignComponent, root, { leftIndex: 1, forceSave: true })
            win.show()
            verify(!findChild(win.contentItem, "saveSwitch").visible)
            // The exchange starts with the page: a QR code, then waiting for the phone.
            tryVerify(function() { return win.scanId !== "" }, 5000)
            verify(win.requestFlag)
            verify(win.scanImage.indexOf("data:image/png;base64,") === 0)
            verify(!win.scanHasSign)
            var confirm = findChild(win.contentItem, "confirmButton")
            verify(!confirm.enabled)
            wait(700) // a few held rounds of "waiting"

            verify(testTools.submitScan(win.scanId))
            tryVerify(function() { return win.scanHasSign }, 5000)
            verify(WSUtil.isPngDataUrl(win.scanImage))
            verify(findChild(win.contentItem, "scanDelete").visible)
            verify(confirm.enabled)

            // Deleting the signature asks for a new code.
            var firstId = win.scanId
            win.scan.newCode()
            verify(!win.scanHasSign)
            tryVerify(function() { return win.scanId !== firstId && win.scanId !== "" }, 5000)
            verify(testTools.submitScan(win.scanId))
            tryVerify(function() { return win.scanHasSign }, 5000)

            var spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'insertSign' }", root)
            spy.target = win
            win.confirm()
            tryCompare(spy, "count", 1, 5000)
            compare(spy.signalArguments[0][0], true)
            verify(WSFileHelper.fileIsExists(spy.signalArguments[0][1]))
            compare(templateCount(), before + 1)
            verify(!win.requestFlag)
            testTools.setScanHold(20000)
        }

        function test_scanImageMustBePng() {
            signIn("scanpng")
            verify(WSUtil.isPngDataUrl(root.pngData))
            verify(!WSUtil.isPngDataUrl(root.textData))
            verify(!WSUtil.isPngDataUrl("data:image/jpeg;base64,/9j/4AAQ"))
            verify(!WSUtil.isPngDataUrl(root.pngData.slice(0, 60)))
            verify(!WSUtil.isPngDataUrl(""))
        }

        function test_uploadedSignature() {
            signIn("upload")
            var before = templateCount()
            var win = createTemporaryObject(addSignComponent, root, { leftIndex: 2 })
            win.show()
            // Not a picture: said at once, nothing sent.
            win.uploadFile(testTools.writeText("not-a-picture.png", "hello"))
            verify(!win.busy)
            verify(win.uploadMessage !== "")
            compare(findChild(win.contentItem, "uploadHint").text, win.uploadMessage)

            win.uploadFile(testTools.writePicture("signature.png", 60, 30))
            tryVerify(function() { return win.uploadHasSign }, 5000)
            compare(win.uploadMessage, "")
            verify(!findChild(win.contentItem, "uploadButton").enabled)
            win.clearUpload()
            verify(findChild(win.contentItem, "uploadButton").enabled)
            win.uploadFile(testTools.writePicture("signature2.png", 80, 20))
            tryVerify(function() { return win.uploadHasSign }, 5000)

            var spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'insertSign' }", root)
            spy.target = win
            win.confirm()
            tryCompare(spy, "count", 1, 5000)
            compare(templateCount(), before + 1)
        }

        function test_manager() {
            signIn("manager")
            var existing = root.call(function(cb) { WSNetworkManager.getSignTmpl(cb) }).d.signTmpls
            for (var k = 0; k < existing.length; ++k)
                root.call(function(cb) { WSNetworkManager.deleteSignTmpl([existing[k].tmplId], cb) })
            var manager = createTemporaryObject(managerComponent, root)
            manager.getSignTmpls(true)
            tryVerify(function() { return !manager.loading }, 5000)
            verify(findChild(manager, "emptyText").visible)

            var a = root.call(function(cb) { WSNetworkManager.insertSignTmpl("", root.pngData, "", cb) }).d.tmplId
            var b = root.call(function(cb) { WSNetworkManager.insertSignTmpl("", root.pngData, "", cb) }).d.tmplId
            var list = findChild(manager, "tmplList")
            tryVerify(function() { return list.count === 2 }, 5000)
            compare(list.model.get(0).tmplId, b)
            compare(list.model.get(1).tmplId, a)
            wait(100) // both reloads (one per addition) have answered
            var row0 = list.itemAtIndex(0)
            var row1 = list.itemAtIndex(1)
            verify(!findChild(row0, "upButton").enabled)
            verify(findChild(row0, "downButton").enabled)
            verify(findChild(row1, "upButton").enabled)
            verify(!findChild(row1, "downButton").enabled)
            // Each row's picture comes from the cache.
            tryVerify(function() { return String(findChild(row0, "rowImage").source).indexOf("/signTmpls/") > 0 }, 5000)

            // Moving reloads through the service's change signal.
            manager.templates.move(b, true)
            tryVerify(function() { return list.model.get(0).tmplId === a }, 5000)
            manager.templates.move(b, false)
            tryVerify(function() { return list.model.get(0).tmplId === b }, 5000)

            root.call(function(cb) { WSNetworkManager.deleteSignTmpl([a], cb) })
            tryVerify(function() { return list.count === 1 }, 5000)
            root.call(function(cb) { WSNetworkManager.deleteSignTmpl([b], cb) })
            tryVerify(function() { return list.count === 0 }, 5000)
            verify(findChild(manager, "emptyText").visible)

            // Upload and scan open the new-signature window, always storing on the service.
            var win = manager.openAddSign(2)
            verify(win.forceSave)
            compare(win.leftIndex, 2)
            win.close()
        }

        function test_pickerOpensTheManager() {
            signIn("manage")
            var picker = createTemporaryObject(pickerComponent, root)
            picker.open()
            tryVerify(function() { return !picker.loading }, 5000)
            verify(findChild(picker.contentItem, "manageButton").enabled)
            var prefs = picker.openManager()
            verify(prefs)
            compare(prefs.leftIndex, 1)
            compare(prefs.currentPage, "templates")
            // Owned by the picker's window, never left to the garbage collector.
            compare(prefs.transientParent, picker.parent.Window.window)
            var reloads = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'loadingChanged' }", root)
            reloads.target = picker
            prefs.close()
            tryVerify(function() { return reloads.count >= 2 }, 5000)
        }

        // A template whose picture cannot be had shows a broken-picture mark and why, in the
        // manager's rows and in the picker's tiles, instead of an empty tile.
        function test_brokenTemplatePicture() {
            signIn("broken")
            var existing = root.call(function(cb) { WSNetworkManager.getSignTmpl(cb) }).d.signTmpls
            for (var k = 0; k < existing.length; ++k)
                root.call(function(cb) { WSNetworkManager.deleteSignTmpl([existing[k].tmplId], cb) })
            var bad = root.call(function(cb) { WSNetworkManager.insertSignTmpl("", root.textData, "", cb) }).d.tmplId

            var manager = createTemporaryObject(managerComponent, root)
            manager.getSignTmpls(true)
            var rows = findChild(manager, "tmplList")
            tryVerify(function() { return rows.count === 1 && rows.itemAtIndex(0) }, 5000)
            var mark = findChild(rows.itemAtIndex(0), "rowPictureError")
            tryVerify(function() { return mark.visible }, 5000)
            compare(mark.children[1].text, "不是图片")
            compare(String(mark.children[0].source), "qrc:/icons/resources/picture_broken.svg")
            tryCompare(mark.children[0], "status", Image.Ready)

            var picker = createTemporaryObject(pickerComponent, root)
            picker.open()
            var tiles = findChild(picker.contentItem, "tmplList")
            tryVerify(function() { return tiles.count === 1 && tiles.itemAtIndex(0) }, 5000)
            var tileMark = findChild(tiles.itemAtIndex(0), "cellPictureError")
            tryVerify(function() { return tileMark.visible }, 5000)
            compare(tileMark.children[1].text, "不是图片")
            root.call(function(cb) { WSNetworkManager.deleteSignTmpl([bad], cb) })
        }

        // Two hundred templates: each picture is downloaded once, however often it is shown;
        // then, with the service gone, the cached ones are still offered and can be placed.
        function test_manyTemplatesAndServiceDown() {
            signIn("many")
            var existing = templateCount()
            for (var i = existing; i < 200; ++i)
                root.call(function(cb) { WSNetworkManager.insertSignTmpl("", root.pngData, "", cb) })
            compare(templateCount(), 200)

            var downloads = testTools.templateDownloads()
            var picker = createTemporaryObject(pickerComponent, root)
            picker.open()
            var list = findChild(picker.contentItem, "tmplList")
            tryVerify(function() { return list.count === 200 }, 10000)
            for (var step = 0; step < 30; ++step) {
                list.contentX = Math.min(list.contentX + 400, list.contentWidth - list.width)
                wait(20)
            }
            list.positionViewAtEnd()
            tryVerify(function() {
                var cell = findChild(list, "tmplCell199")
                return cell && String(findChild(cell, "cellImage").source) !== ""
            }, 10000)
            list.positionViewAtBeginning()
            wait(200)
            var afterFirst = testTools.templateDownloads()
            verify(afterFirst - downloads <= 200)
            picker.close()

            var again = createTemporaryObject(pickerComponent, root)
            again.open()
            var list2 = findChild(again.contentItem, "tmplList")
            tryVerify(function() { return list2.count === 200 }, 10000)
            list2.positionViewAtEnd()
            wait(300)
            compare(testTools.templateDownloads(), afterFirst)
            again.close()

            // A slow service: the picker says it is loading.
            testTools.setApiDelay(600)
            var slow = createTemporaryObject(pickerComponent, root)
            slow.open()
            compare(findChild(slow.contentItem, "messageText").text, "正在加载签名…")
            tryVerify(function() { return findChild(slow.contentItem, "tmplList").count === 200 }, 5000)
            testTools.setApiDelay(0)
            slow.close()

            // The service is gone: the cached templates are offered, with a message.
            var base = WSNetworkManager.productBaseUrl
            WSNetworkManager.productBaseUrl = "http://127.0.0.1:9/Hn4TzWq9Ec"
            var offline = createTemporaryObject(pickerComponent, root)
            offline.open()
            var message = findChild(offline.contentItem, "messageText")
            tryCompare(message, "text", "无法连接签名服务，显示的是本机缓存的签名", 10000)
            var list3 = findChild(offline.contentItem, "tmplList")
            verify(list3.count > 0)
            var spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'selectSign' }", root)
            spy.target = offline
            offline.templates.choose(list3.model.get(0).imgUrl, list3.model.get(0).tmplId)
            compare(spy.count, 1)
            WSNetworkManager.productBaseUrl = base
        }

        function test_serviceDownWithoutCache() {
            signIn("nocache")
            WSAppSettings.user.uid = "nobody-cached"
            var base = WSNetworkManager.productBaseUrl
            WSNetworkManager.productBaseUrl = "http://127.0.0.1:9/Hn4TzWq9Ec"
            var picker = createTemporaryObject(pickerComponent, root)
            picker.open()
            tryCompare(findChild(picker.contentItem, "messageText"), "text", "无法连接签名服务，请检查网络后重试", 10000)
            verify(findChild(picker.contentItem, "emptyText").visible)
            WSNetworkManager.productBaseUrl = base
        }

        function test_signedOutShowsEmpty() {
            testTools.setToken("")
            var picker = createTemporaryObject(pickerComponent, root)
            picker.open()
            var list = findChild(picker.contentItem, "tmplList")
            var empty = findChild(picker.contentItem, "emptyText")
            verify(empty.visible)
            verify(!list.visible)
            verify(findChild(picker.contentItem, "addSignButton").enabled)
        }

        function test_listChooseAndHostileBodies() {
            var info = root.call(function(cb) { WSNetworkManager.getWechatLoginInfo("picker", cb) })
            verify(info.s)
            verify(testTools.completeSignIn("picker"))
            var res = root.call(function(cb) { WSNetworkManager.getWechatLoginResult("picker", cb) })
            verify(res.d.token !== "")
            testTools.setToken(res.d.token)

            var ids = []
            for (var i = 0; i < 3; ++i)
                ids.push(root.call(function(cb) { WSNetworkManager.insertSignTmpl("", root.pngData, "", cb) }).d.tmplId)
            var bad = root.call(function(cb) { WSNetworkManager.insertSignTmpl("", root.textData, "", cb) }).d

            var picker = createTemporaryObject(pickerComponent, root)
            picker.open()
            var list = findChild(picker.contentItem, "tmplList")
            tryVerify(function() { return list.count === 4 }, 5000)
            // Largest sort first: the newest template leads.
            compare(list.model.get(0).tmplId, bad.tmplId)
            compare(list.model.get(1).tmplId, ids[2])
            compare(list.model.get(3).tmplId, ids[0])

            var spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'selectSign' }", root)
            spy.target = picker
            // A template whose picture is no image cannot be chosen.
            picker.templates.choose(bad.imgUrl, bad.tmplId)
            wait(500)
            compare(spy.count, 0)
            verify(!WSFileHelper.fileIsExists(WSFileHelper.getSignTmplPath(bad.tmplId)))

            picker.templates.choose(list.model.get(1).imgUrl, ids[2])
            tryCompare(spy, "count", 1, 5000)
            compare(spy.signalArguments[0][0], WSFileHelper.getSignTmplPath(ids[2]))
            verify(WSFileHelper.fileIsExists(spy.signalArguments[0][0]))
            tryCompare(picker, "visible", false)
        }
    
        function test_typedSignature() {
            var res = root.call(function(cb) { WSNetworkManager.getWechatLoginInfo("typed", cb) })
            verify(testTools.completeSignIn("typed"))
            res = root.call(function(cb) { WSNetworkManager.getWechatLoginResult("typed", cb) })
            testTools.setToken(res.d.token)

            var win = createTemporaryObject(addSignComponent, root)
            win.show()
            var field = findChild(win.contentItem, "nameField")
            var confirm = findChild(win.contentItem, "confirmButton")
            verify(!confirm.enabled)
            field.text = "Alice"
            tryVerify(function() { return win.preview !== "" }, 5000)
            compare(win.offeredTypes.length, 2)
            field.text = "张三丰"
            tryVerify(function() { return win.offeredTypes.length === 4 }, 5000)
            verify(confirm.enabled)

            var spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'insertSign' }", root)
            spy.target = win
            var before = root.call(function(cb) { WSNetworkManager.getSignTmpl(cb) }).d.signTmpls.length
            win.confirm()
            tryCompare(spy, "count", 1, 5000)
            compare(spy.signalArguments[0][0], true)
            verify(WSFileHelper.fileIsExists(spy.signalArguments[0][1]))
            compare(root.call(function(cb) { WSNetworkManager.getSignTmpl(cb) }).d.signTmpls.length, before + 1)

            // Used once: a temporary picture, nothing stored on the service.
            var once = createTemporaryObject(addSignComponent, root, { saveSign: false })
            once.show()
            var spy2 = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: 'insertSign' }", root)
            spy2.target = once
            findChild(once.contentItem, "nameField").text = "李四"
            tryVerify(function() { return once.preview !== "" }, 5000)
            once.confirm()
            compare(spy2.count, 1)
            compare(spy2.signalArguments[0][0], false)
            verify(String(spy2.signalArguments[0][1]).indexOf("/tempSignTmpls/") > 0)
            compare(root.call(function(cb) { WSNetworkManager.getSignTmpl(cb) }).d.signTmpls.length, before + 1)
        }
    }
}
