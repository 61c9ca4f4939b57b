import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window

// Sets or removes the open ("查看") or edit ("编辑") password of a document.
Window {
    id: root

    property var document: null
    property color errorColor: "#E5484D"
    property color warningColor: "#F5A623"
    // What the file had when the window opened (the document announces no change of these).
    property bool fileHasOpen: false
    property bool fileHasEdit: false
    property bool editDiffersFromOpen: false
    readonly property bool hasPassword: fileHasOpen || fileHasEdit
    readonly property bool openKind: openChoice.checked
    // The old password is asked for the kind the file already has (an edit password that is
    // also the open password counts as the open password).
    readonly property bool needsOld: (openKind && fileHasOpen) || (!openKind && fileHasEdit && editDiffersFromOpen)

    // Read as soon as the document is given, while the window is still being made: a row
    // shown only after the layouts completed would be drawn over the first rows on X11.
    function readPasswordState() {
        if (!document)
            return
        fileHasOpen = document.haveOpenPWD
        fileHasEdit = document.haveEditPWD
        editDiffersFromOpen = document.editPWD !== document.openPWD
    }
    onDocumentChanged: readPasswordState()
    Component.onCompleted: readPasswordState()

    signal showMsg(string title, string msg)

    // At least 460 × 354 (314 without a password to replace), grown to what the content needs
    // with the fonts at hand; not resizable.
    readonly property int fitWidth: Math.max(460, Math.ceil(content.implicitWidth))
    readonly property int fitHeight: Math.max(hasPassword ? 354 : 314, Math.ceil(content.implicitHeight))
    width: fitWidth
    height: fitHeight
    minimumWidth: fitWidth
    maximumWidth: fitWidth
    minimumHeight: fitHeight
    maximumHeight: fitHeight
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    title: "密码设置"

    // Escape closes the window, as 取消 does.
    Shortcut {
        sequence: "Escape"
        onActivated: {
            root.clearFields()
            root.close()
        }
    }

    function clearFields() {
        oldField.text = ""
        newField.text = ""
        repeatField.text = ""
        oldError.visible = false
        hintLabel.text = ""
    }

    function confirm() {
        if (!document)
            return false
        if (needsOld) {
            if (oldField.text.length === 0) {
                oldError.text = "请输入旧密码"
                oldError.visible = true
                return false
            }
            var known = openKind ? document.authOpenPWD(oldField.text) : document.authEditPWD(oldField.text)
            if (!known) {
                oldError.text = "密码不正确"
                oldError.visible = true
                return false
            }
        }
        oldError.visible = false
        if (newField.text !== repeatField.text) {
            hintLabel.text = "2次密码输入不一致"
            hintLabel.color = errorColor
            return false
        }
        if (newField.text.length > 0 && newField.text.length < 6) {
            hintLabel.text = "密码长度不得少于6个字符"
            hintLabel.color = warningColor
            return false
        }
        hintLabel.text = ""
        if (newField.text.length === 0) {
            // A failed rewrite reports nothing as done and keeps the window open.
            if (!document.clearPWD(openKind ? 1 : 2))
                return false
            showMsg("密码设置", openKind ? "已清除查看文件密码。" : "已清除编辑文件密码。")
        } else if (openKind) {
            if (!document.resetPWD(newField.text, ""))
                return false
            showMsg("密码设置", "已设置查看文件密码。")
        } else {
            if (!document.resetPWD("", newField.text))
                return false
            showMsg("密码设置", "已设置编辑文件密码。")
        }
        clearFields()
        root.close()
        return true
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 20
            spacing: 14

            Label {
                text: "用户需要输入密码才能进行一些操作"
                font.bold: true
            }

            RowLayout {
                spacing: 24
                ButtonGroup { id: kindGroup }
                RadioButton {
                    id: openChoice
                    objectName: "openChoice"
                    text: "查看文件"
                    ButtonGroup.group: kindGroup
                    onToggled: if (checked) root.clearFields()
                }
                RadioButton {
                    id: editChoice
                    objectName: "editChoice"
                    text: "编辑文件"
                    checked: true
                    ButtonGroup.group: kindGroup
                }
            }

            RowLayout {
                visible: root.needsOld
                spacing: 12
                Label { text: "输入旧密码"; Layout.preferredWidth: 90 }
                TextField {
                    id: oldField
                    objectName: "oldField"
                    echoMode: TextInput.Password
                    Layout.preferredWidth: 148
                    Layout.preferredHeight: 32
                }
                Label {
                    id: oldError
                    objectName: "oldError"
                    visible: false
                    color: "red"
                }
            }

            RowLayout {
                spacing: 12
                Label { text: "输入密码"; Layout.preferredWidth: 90 }
                TextField {
                    id: newField
                    objectName: "newField"
                    echoMode: TextInput.Password
                    Layout.preferredWidth: 148
                    Layout.preferredHeight: 32
                }
            }

            RowLayout {
                spacing: 12
                Label { text: "再次输入密码"; Layout.preferredWidth: 90 }
                TextField {
                    id: repeatField
                    objectName: "repeatField"
                    echoMode: TextInput.Password
                    Layout.preferredWidth: 148
                    Layout.preferredHeight: 32
                }
                Label {
                    id: hintLabel
                    objectName: "hintLabel"
                }
            }

            RowLayout {
                spacing: 6
                Image {
                    source: "qrc:/icons/resources/info.circle.png"
                    sourceSize.width: 16
                    sourceSize.height: 16
                }
                Label { text: "设置密码为空时将清除密码" }
            }
            Item { Layout.fillHeight: true }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 59
            color: "#F7F7F8"
            RowLayout {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Button {
                    text: "取消"
                    onClicked: {
                        root.clearFields()
                        root.close()
                    }
                }
                Button {
                    objectName: "confirmButton"
                    text: "确定"
                    highlighted: true
                    onClicked: root.confirm()
                }
            }
        }
    }
}
