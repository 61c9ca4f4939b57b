import QtQuick
import QtQuick.Layouts
import ZIDed 1.0

// The preferences window: the account page (sign-in panel or account details) and the
// signature-template page.
Window {
    id: prefWindow

    property alias leftIndex: entryList.currentIndex
    // Read when the window is created; refreshed by this window's own sign-in and sign-out.
    property bool isLogin: WSAppSettings.isLogin()
    // The template page arrives with its own view; until then its entry is not offered.
    readonly property bool signManagerAvailable: WSCommandState.signTemplates

    width: 900
    height: 589
    minimumWidth: 900
    maximumWidth: 900
    minimumHeight: 589
    maximumHeight: 589
    title: "首选项"
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    visible: true
    color: "white"

    // Escape closes the window.
    Shortcut {
        sequence: "Escape"
        onActivated: prefWindow.close()
    }

    onClosing: {
        var login = pageLoader.item as WSLogin
        if (login)
            login.session.stop()
        prefWindow.destroy()
    }

    function refreshLogin() { isLogin = WSAppSettings.isLogin() }

    function loadTemplates() {
        var manager = templatesLoader.item as WSSignManager
        if (isLogin && manager)
            manager.getSignTmpls(true)
    }

    function logout() {
        WSAppSettings.user.clear()
        refreshLogin()
    }

    function deleteAccount() {
        var self = prefWindow
        WSNetworkManager.deleteAccount(function(success) {
            if (!success || !self)
                return
            WSAppSettings.user.clear()
            self.refreshLogin()
        })
    }

    // Which page shows: "login", "account" or "templates".
    readonly property string currentPage: !isLogin ? "login" : (leftIndex === 1 ? "templates" : "account")

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.preferredWidth: 192
            Layout.fillHeight: true
            color: "#F5F5F5"

            ListView {
                id: entryList
                objectName: "entryList"
                anchors.fill: parent
                anchors.topMargin: 16
                interactive: false
                currentIndex: 0
                model: ["账户", "签名"]
                delegate: Item {
                    id: entry
                    required property string modelData
                    required property int index
                    width: entry.ListView.view.width
                    height: 50
                    enabled: entry.index === 0 || WSCommandState.signTemplates
                    Rectangle {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        radius: 8
                        color: entry.ListView.isCurrentItem ? "#EBEBEB" : "transparent"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.leftMargin: 16 + 10
                        text: entry.modelData
                        font.pixelSize: 14
                        color: entry.enabled ? "#262626" : "#BFBFBF"
                    }
                    MouseArea {
                        anchors.fill: parent
                        // Showing the template page (re)loads the templates.
                        onClicked: entry.ListView.view.currentIndex = entry.index
                    }
                }
            }
        }

        Loader {
            id: pageLoader
            objectName: "pageLoader"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: active
            active: prefWindow.currentPage !== "templates"
            sourceComponent: prefWindow.currentPage === "login" ? loginPage : accountPage
            // The pages are made by the loader, so what they report reaches this window here.
            Connections {
                target: pageLoader.item as WSLogin
                function onLoginSuccess() { prefWindow.refreshLogin() }
            }
            Connections {
                target: pageLoader.item as WSPersonInfo
                function onLogoutBtnClicked() { prefWindow.logout() }
                function onDelAccountBtnClicked() { prefWindow.deleteAccount() }
            }
        }
        Loader {
            id: templatesLoader
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: active
            active: prefWindow.currentPage === "templates" && prefWindow.signManagerAvailable
            source: "WSSignManager.qml"
            onLoaded: prefWindow.loadTemplates()
        }
    }

    Component {
        id: loginPage
        WSLogin {
            objectName: "loginPanel"
        }
    }

    Component {
        id: accountPage
        WSPersonInfo {
            objectName: "personInfo"
        }
    }
}
