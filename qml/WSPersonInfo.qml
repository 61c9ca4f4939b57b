pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZIDed 1.0

// The account page of the signed-in user: ID, name, verification, membership, WeChat binding and
// activation date, with sign-out and account deletion (both confirmed first).
Rectangle {
    id: root

    property int rowHeight: 48

    signal logoutBtnClicked()
    signal delAccountBtnClicked()

    color: "white"

    readonly property color brandColor: "#1890FF"
    readonly property color titleColor: "#262626"
    readonly property color borderColor: "#D9D9D9"
    readonly property color backgroundColor: "#F5F5F5"

    readonly property var user: WSAppSettings.user
    readonly property string uidText: user.uid !== "" ? user.uid : "--"
    readonly property string nameText: user.username !== "" ? user.username : "--"
    readonly property string realNameText: user.realNameStatus === 4 ? "已认证" : "--"
    readonly property string memberText: user.personalExpireTime !== 0
        ? "将于 " + WSUtil.formatTimestamp(user.personalExpireTime, "yyyy-MM-dd") + " 到期" : "--"
    readonly property string registerText: user.registerTime !== 0
        ? WSUtil.formatTimestamp(user.registerTime, "yyyy-MM-dd") : "--"

    Connections {
        target: WSAppSettings.user
        function onUserInfoSaved() { console.log("onUserInfoSaved") }
    }

    function copyUid() {
        if (user.uid === "")
            return
        WSFileHelper.copyToClipboard(user.uid)
        WSWindowManager.showToast(root, "ID", "已复制ID")
    }

    // kind: "logout" or "delete".
    function askConfirmation(kind) {
        confirmDialog.kind = kind
        confirmDialog.title = kind === "logout" ? "登录" : "账号"
        confirmDialog.heading = kind === "logout" ? "退出登录" : "注销账号"
        confirmDialog.body = kind === "logout" ? "确定退出当前账号吗？" : "确定注销当前账号吗？"
        confirmDialog.open()
    }

    component InfoRow: Item {
        id: infoRow
        property string title
        property string value
        property string actionText: ""
        signal actionClicked()
        Layout.fillWidth: true
        Layout.preferredHeight: root.rowHeight
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 8
            Text { text: infoRow.title; font.pixelSize: 14; color: root.titleColor }
            Item { Layout.fillWidth: true }
            Text { text: infoRow.value; font.pixelSize: 14; color: root.titleColor }
            Button {
                visible: infoRow.actionText !== ""
                flat: true
                background: null
                contentItem: Text { text: infoRow.actionText; font.pixelSize: 14; color: root.brandColor }
                onClicked: infoRow.actionClicked()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 16

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: root.rowHeight * 4
            color: root.backgroundColor
            radius: 6
            border.width: 1
            border.color: root.borderColor
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                InfoRow {
                    objectName: "idRow"
                    title: "ID"
                    value: root.uidText
                    actionText: root.user.uid !== "" ? "复制" : ""
                    onActionClicked: root.copyUid()
                }
                InfoRow { objectName: "nameRow"; title: "姓名"; value: root.nameText }
                InfoRow { objectName: "realNameRow"; title: "实名"; value: root.realNameText }
                InfoRow { objectName: "memberRow"; title: "会员期"; value: root.memberText }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: root.rowHeight * 2
            color: root.backgroundColor
            radius: 6
            border.width: 1
            border.color: root.borderColor
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                InfoRow { title: "微信"; value: "已绑定" }
                InfoRow { objectName: "registerRow"; title: "激活日期"; value: root.registerText }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Button {
                id: logoutButton
                objectName: "logoutButton"
                Layout.preferredWidth: 86
                background: null
                contentItem: Text {
                    text: "退出登录"
                    font.pixelSize: 14
                    color: logoutButton.pressed ? "#096DD9" : root.brandColor
                    horizontalAlignment: Text.AlignHCenter
                }
                onClicked: root.askConfirmation("logout")
            }
            Item { Layout.fillWidth: true }
            Button {
                id: deleteButton
                objectName: "deleteAccountButton"
                Layout.preferredWidth: 86
                background: null
                contentItem: Text {
                    text: "注销账号"
                    font.pixelSize: 14
                    color: deleteButton.pressed ? "#FF7875" : "#FF4D4F"
                    horizontalAlignment: Text.AlignHCenter
                }
                onClicked: root.askConfirmation("delete")
            }
        }

        Item { Layout.fillHeight: true }
    }

    Dialog {
        id: confirmDialog
        objectName: "confirmDialog"
        property string kind: ""
        property string heading: ""
        property string body: ""
        modal: true
        anchors.centerIn: parent
        width: 268
        standardButtons: Dialog.Ok | Dialog.Cancel
        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: confirmDialog.heading
                font.pixelSize: 16
                font.weight: Font.Medium
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: confirmDialog.body
                font.pixelSize: 13
            }
        }
        onAccepted: {
            if (kind === "logout")
                root.logoutBtnClicked()
            else if (kind === "delete")
                root.delAccountBtnClicked()
        }
    }
}
