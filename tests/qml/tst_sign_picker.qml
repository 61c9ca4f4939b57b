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

    // A 6 x 3 PNG, and a body that is no picture.
    readonly property string pngData: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAYAAAADCAYAAACwAX77AAAAEklEQVR4nGNgYPj/H4IZGBgAPvQF+z8xHmkAAAAASUVORK5CYII="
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
            picker.choose(bad.imgUrl, bad.tmplId)
            wait(500)
            compare(spy.count, 0)
            verify(!WSFileHelper.fileIsExists(WSFileHelper.getSignTmplPath(bad.tmplId)))

            picker.choose(list.model.get(1).imgUrl, ids[2])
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
