import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZIDed 1.0

// A small modal sign-in window for flows that need a signed-in user before they go on.
Window {
    id: commonLogin

    property bool isLogin: false

    signal loginSuccess()

    width: 800
    height: 472
    minimumWidth: 800
    maximumWidth: 800
    minimumHeight: 472
    maximumHeight: 472
    title: "登录"
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    color: "white"

    onClosing: {
        var login = loginLoader.item as WSLogin
        if (login)
            login.session.stop()
    }

    function finish() {
        commonLogin.close()
        commonLogin.loginSuccess()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            id: loginLoader
            objectName: "loginLoader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: commonLogin.isLogin ? successView : loginPanel
            // The panel is made by the loader, so its sign-in reaches this window here.
            Connections {
                target: loginLoader.item as WSLogin
                function onLoginSuccess() { commonLogin.isLogin = WSAppSettings.isLogin() }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: "#D9D9D9"
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 59
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 16
            Item { Layout.fillWidth: true }
            Button {
                id: cancelButton
                objectName: "cancelButton"
                Layout.preferredWidth: 60
                Layout.preferredHeight: 32
                background: Rectangle {
                    radius: 2
                    color: cancelButton.pressed ? "#40A9FF" : "white"
                    border.width: 1
                    border.color: "#D9D9D9"
                }
                contentItem: Text {
                    text: "取消"
                    font.pixelSize: 14
                    color: "#262626"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: commonLogin.close()
            }
            Button {
                id: nextButton
                objectName: "nextButton"
                Layout.preferredWidth: 60
                Layout.preferredHeight: 32
                enabled: commonLogin.isLogin
                background: Rectangle {
                    radius: 2
                    color: !nextButton.enabled ? "#94C8FF" : nextButton.pressed ? "#40A9FF" : "#1890FF"
                }
                contentItem: Text {
                    text: "下一步"
                    font.pixelSize: 14
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: commonLogin.finish()
            }
        }
    }

    Component {
        id: loginPanel
        WSLogin {
            objectName: "loginPanel"
            isCommonLogin: true
        }
    }

    Component {
        id: successView
        Item {
            Column {
                anchors.centerIn: parent
                spacing: 8
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 36
                    height: 38
                    source: "qrc:/icons/toast_success.png"
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "登录成功"
                    font.pixelSize: 16
                }
            }
        }
    }
}
