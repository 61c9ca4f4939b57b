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
    // The attempt: its state, the page opened for it, the polling and what failed.
    readonly property WSLoginSession session: WSLoginSession {
        objectName: "loginSession"
        onLoginSucceeded: root.loginSuccess()
    }
    property alias pollInterval: root.session.pollInterval
    property alias qrcode_url: root.session.pageUrl
    property alias browserFailed: root.session.browserFailed

    signal loginSuccess()

    color: "white"

    readonly property color brandColor: "#1890FF"
    readonly property color brandClick: "#096DD9"

    Component.onDestruction: session.stop()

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
            enabled: !root.session.connecting
            onClicked: root.session.start()
        }
        Text {
            objectName: "loginStatus"
            visible: text !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            Layout.maximumWidth: Math.max(220, root.width - 64)
            text: root.session.errorText !== "" ? root.session.errorText : root.session.connecting ? "正在连接服务器..." : ""
            color: root.session.errorText !== "" ? "#FF4D4F" : "#666666"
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
                        target: root.session
                        function onPageUrlChanged() { copyButton.copied = false }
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
