pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZIDed 1.0

// The sign-in panel: opens the service's sign-in page in the browser with a fresh random state
// and asks the service every pollInterval milliseconds whether that state has signed in.
Rectangle {
    id: root

    property bool isCommonLogin: false
    // The random state of the current attempt and the sign-in page address opened for it.
    property string state: ""
    property string qrcode_url: ""
    property int pollInterval: 3000
    // False once destroyTimer() ran: the holding window is closing and nothing polls any more.
    property bool alive: true
    // A poll is on its way; the next tick waits for it instead of piling requests up.
    property bool polling: false
    property var pollTimer: null
    // The system could not open the sign-in page: the address is shown to be opened by hand.
    property bool browserFailed: false
    // Why the last request failed (the service's own message, or that it could not be reached);
    // empty while all is well.
    property string errorText: ""
    // The sign-in page is being asked for.
    property bool connecting: false

    signal loginSuccess()

    color: "white"

    readonly property color brandColor: "#1890FF"
    readonly property color brandClick: "#096DD9"

    Component {
        id: timerComponent
        Timer {
            interval: root.pollInterval
            repeat: true
            running: false
            onTriggered: root.getWechatLoginResult()
        }
    }

    Component.onCompleted: pollTimer = timerComponent.createObject(root)
    Component.onDestruction: destroyTimer()

    function destroyTimer() {
        alive = false
        if (pollTimer) {
            pollTimer.stop()
            pollTimer.destroy()
            pollTimer = null
        }
    }

    function isPolling() { return pollTimer !== null && pollTimer.running }

    // A failed request in words: a transport failure (refused, timed out, no JSON) has no code of
    // the service's and is "无法连接服务器"; a refusal of the service shows its own message.
    function failureText(code, msg) {
        if (code === -1 || !msg || String(msg).indexOf("Reply error") === 0)
            return "无法连接服务器"
        return String(msg)
    }

    function loginPageUrl(data, attempt) {
        var test = WSNetworkManager.isTest === 1
        var staticBase = test ? WSNetworkManager.testBaseOssUrl : WSNetworkManager.productBaseOssUrl
        var apiBase = test ? WSNetworkManager.testBaseUrl : WSNetworkManager.productBaseUrl
        return staticBase + "/folidex/login/qrcode.html"
                + "?appid=" + data.app_id
                + "&scope=" + data.scope
                + "&redirect_uri=" + data.redirect_url
                + "&baseUrl=" + encodeURIComponent(apiBase)
                + "&expireMin=" + data.expireMin
                + "&state=" + attempt
    }

    function getWechatLoginInfo() {
        if (!alive)
            return
        var attempt = WSUtil.getRandomString(10)
        var self = root
        state = attempt
        // The earlier state is no longer polled.
        if (pollTimer)
            pollTimer.stop()
        errorText = ""
        connecting = true
        WSNetworkManager.getWechatLoginInfo(attempt, function(success, code, msg, data) {
            if (!self || self.alive !== true || self.state !== attempt)
                return
            self.connecting = false
            if (!success) {
                self.errorText = self.failureText(code, msg)
                return
            }
            self.qrcode_url = self.loginPageUrl(data, attempt)
            self.browserFailed = !Qt.openUrlExternally(self.qrcode_url)
            if (self.browserFailed)
                console.warn("无法打开浏览器")
            if (self.pollTimer)
                self.pollTimer.restart()
        })
    }

    function getWechatLoginResult() {
        if (!alive || polling)
            return
        var attempt = state
        var self = root
        polling = true
        WSNetworkManager.getWechatLoginResult(attempt, function(success, code, msg, data) {
            if (!self || self.alive !== true)
                return
            self.polling = false
            // A reply for an attempt that was replaced no longer counts.
            if (self.state !== attempt)
                return
            // Polling goes on through a failure; the message stays until a request gets through.
            self.errorText = success ? "" : (code === -1 ? "无法连接服务器" : "")
            if (success) {
                if (data && data.success === true && data.token) {
                    if (self.pollTimer)
                        self.pollTimer.stop()
                    WSAppSettings.user.token = data.token
                    WSAppSettings.user.save()
                    WSAppSettings.getUserInfo()
                    self.loginSuccess()
                }
                return
            }
            if (code === 1012 && self.pollTimer)
                self.pollTimer.stop()
        })
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            visible: root.isCommonLogin
            Layout.fillHeight: true
        }
        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: root.isCommonLogin ? 0 : 180.5
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            source: "qrc:/icons/about_logo.png"
            fillMode: Image.PreserveAspectFit
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 40
            Layout.preferredHeight: 34
            text: "登录或创建账号"
            font.pixelSize: 24
            font.weight: 500
            color: "black"
        }
        Button {
            id: loginButton
            objectName: "loginButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
            Layout.preferredWidth: 220
            Layout.preferredHeight: 40
            background: Rectangle {
                radius: 6
                color: loginButton.pressed ? root.brandClick : root.brandColor
            }
            contentItem: Text {
                text: "使用浏览器登录"
                color: "white"
                font.pixelSize: 16
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            enabled: !root.connecting
            onClicked: root.getWechatLoginInfo()
        }
        Text {
            objectName: "loginStatus"
            visible: text !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            Layout.maximumWidth: Math.max(220, root.width - 64)
            text: root.errorText !== "" ? root.errorText : root.connecting ? "正在连接服务器..." : ""
            color: root.errorText !== "" ? "#FF4D4F" : "#666666"
            font.pixelSize: 13
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        // The sign-in page's address, for when no browser opened (or opened out of sight); the
        // polling goes on either way.
        Column {
            id: addressBox
            objectName: "addressBox"
            // Fixed widths: a layout would size the field to the whole address.
            readonly property real boxWidth: Math.max(220, Math.min(480, root.width - 64))
            visible: root.qrcode_url !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            Layout.preferredWidth: boxWidth
            spacing: 6
            Text {
                id: addressHint
                objectName: "addressHint"
                width: addressBox.boxWidth
                text: root.browserFailed ? "无法打开浏览器。请复制下面的地址，在浏览器中打开以完成登录。"
                                         : "如果浏览器没有打开，请复制下面的地址，在浏览器中打开。"
                color: root.browserFailed ? "#FF4D4F" : "#666666"
                font.pixelSize: 13
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Row {
                spacing: 8
                TextField {
                    id: addressField
                    objectName: "addressField"
                    width: addressBox.boxWidth - copyButton.width - 8
                    height: copyButton.height
                    readOnly: true
                    selectByMouse: true
                    text: root.qrcode_url
                    font.pixelSize: 12
                    onActiveFocusChanged: if (activeFocus) selectAll()
                }
                Button {
                    id: copyButton
                    objectName: "copyAddressButton"
                    property bool copied: false
                    width: 72
                    text: copied ? "已复制" : "复制"
                    onClicked: {
                        WSFileHelper.copyToClipboard(root.qrcode_url)
                        copied = true
                    }
                    Connections {
                        target: root
                        function onQrcode_urlChanged() { copyButton.copied = false }
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
        Text {
            visible: !root.isCommonLogin
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 40
            Layout.preferredHeight: 21
            Layout.bottomMargin: 53
            text: "在浏览器中用微信扫码，登录后即可保存和编辑文档"
            font.pixelSize: 13
            color: "black"
        }
    }
}
