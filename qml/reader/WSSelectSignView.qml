pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZIDed 1.0
import ".."
import "../customComponents"

// The signature picker: the signed-in user's templates from the account service, to place one on
// the page, to delete one, or to sign in first. Each template's picture is cached locally the
// first time it is shown; one that cannot be cached cannot be chosen.
Popup {
    id: picker

    // The file URL of the chosen template's cached picture.
    signal selectSign(string savePath)

    width: 560
    height: 206
    padding: 16
    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        color: "white"
        border.color: "#C6C6C6"
        radius: 4
    }

    // The account's templates, newest first; signed out, none.
    readonly property WSSignTemplateModel templates: WSSignTemplateModel {
        objectName: "tmplModel"
        placing: true
        onChosen: function(savePath) {
            picker.selectSign(savePath)
            picker.close()
        }
    }
    readonly property bool signedIn: templates.signedIn
    readonly property bool loading: templates.loading

    // The window the picker sits in: the parent of the windows it opens, which would otherwise
    // be left to the script engine's garbage collector once the picker is gone.
    function hostWindow() {
        return picker.parent && picker.parent.Window.window ? picker.parent.Window.window : null
    }

    WSCustomDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        property string tmplId: ""
        parent: picker.parent
        titleText: "签名"
        contentTitleText: "删除签名"
        contentText: "确定删除当前签名吗？"
        onConfirmClicked: {
            close()
            picker.templates.remove(tmplId)
        }
        onCancelClicked: close()
    }

    // A new signature from "添加签名"; placed at once when it is ready.
    function openAddSign() {
        var component = Qt.createComponent("../WSAddSign.qml")
        if (component.status !== Component.Ready) {
            console.log("组件加载失败: " + component.errorString())
            return
        }
        var win = component.createObject(picker.hostWindow()) as WSAddSign
        if (!win)
            return
        win.insertSign.connect(function(isUpload, savePath) {
            picker.selectSign(savePath)
            picker.close()
        })
        WSWindowManager.destroyWhenClosed(win)
        win.show()
    }

    // Signing in first: the templates of the account appear once the window closes, and the new
    // signature window follows a successful sign-in.
    function signIn() {
        var component = Qt.createComponent("../WSCommonLogin.qml")
        if (component.status !== Component.Ready) {
            console.log("组件加载失败: " + component.errorString())
            return
        }
        var win = component.createObject(picker.hostWindow()) as WSCommonLogin
        if (!win)
            return
        win.loginSuccess.connect(function() { picker.openAddSign() })
        win.closing.connect(picker.templates.reload)
        WSWindowManager.destroyWhenClosed(win)
        win.show()
    }

    // "管理签名": the preferences window on its template page; the list reloads when it closes.
    function openManager() {
        var component = Qt.createComponent("../WSPreferences.qml")
        if (component.status !== Component.Ready) {
            console.log("prefWindow 组件加载失败: " + component.errorString())
            return null
        }
        var win = component.createObject(picker.hostWindow(), { leftIndex: 1 })
        if (!win) {
            console.log("prefWindow 组件加载失败: " + component.errorString())
            return null
        }
        win.closing.connect(picker.templates.reload)
        win.show()
        return win
    }

    Component.onCompleted: templates.reload()

    contentItem: ColumnLayout {
        spacing: 16

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 120

            Text {
                objectName: "emptyText"
                anchors.fill: parent
                visible: picker.templates.count === 0
                text: "暂无签名"
                font.pixelSize: 32
                color: WSTheme.disable
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }

            ListView {
                id: tmplList
                objectName: "tmplList"
                anchors.fill: parent
                visible: picker.templates.count > 0
                orientation: ListView.Horizontal
                spacing: 16
                clip: true
                model: picker.templates
                boundsBehavior: Flickable.StopAtBounds

                delegate: Rectangle {
                    id: cell
                    required property string imgUrl
                    required property string tmplId
                    required property string picture
                    required property string pictureError
                    required property int index
                    objectName: "tmplCell" + index
                    width: tmplList.height
                    height: tmplList.height
                    border.color: WSTheme.border
                    color: cellMouse.containsMouse ? WSTheme.selectBackground : "white"

                    Image {
                        id: picture
                        objectName: "cellImage"
                        anchors.fill: parent
                        anchors.margins: 8
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                        source: cell.picture
                        sourceSize.width: 240
                        sourceSize.height: 240
                    }
                    // A picture that could not be had: a broken-picture mark and why.
                    Column {
                        objectName: "cellPictureError"
                        anchors.centerIn: parent
                        width: parent.width - 16
                        spacing: 4
                        visible: cell.pictureError !== ""
                        Image {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 40
                            height: 40
                            source: "qrc:/icons/resources/picture_broken.svg"
                            sourceSize.width: 80
                            sourceSize.height: 80
                        }
                        Text {
                            width: parent.width
                            text: cell.pictureError
                            font.pixelSize: 12
                            color: WSTheme.second
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                        }
                    }
                    MouseArea {
                        id: cellMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: picker.templates.choose(cell.imgUrl, cell.tmplId)
                    }
                    Rectangle {
                        objectName: "deleteButton"
                        width: 24; height: 24
                        anchors.top: parent.top
                        anchors.right: parent.right
                        anchors.margins: 2
                        radius: 2
                        visible: cellMouse.containsMouse || deleteMouse.containsMouse
                        color: deleteMouse.containsMouse ? WSTheme.btnBackground : "white"
                        Image {
                            anchors.centerIn: parent
                            width: 16; height: 16
                            source: "qrc:/icons/resources/file_delete.png"
                            fillMode: Image.PreserveAspectFit
                        }
                        MouseArea {
                            id: deleteMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: {
                                deleteDialog.tmplId = cell.tmplId
                                deleteDialog.open()
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 38
            spacing: 16

            Button {
                id: addSignButton
                objectName: "addSignButton"
                Layout.preferredWidth: 98
                Layout.preferredHeight: 38
                text: "添加签名"
                font.pixelSize: 14
                leftPadding: 4
                rightPadding: 4
                spacing: 4
                icon.source: "qrc:/icons/resources/edit_sign.svg"
                icon.width: 22
                icon.height: 22
                background: Rectangle { color: addSignButton.hovered ? "#EBEBEB" : "transparent"; radius: 4 }
                onClicked: picker.signedIn ? picker.openAddSign() : picker.signIn()
            }
            Text {
                id: messageText
                objectName: "messageText"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: text !== ""
                text: picker.templates.statusText
                elide: Text.ElideRight
                wrapMode: Text.Wrap
                maximumLineCount: 2
                font.pixelSize: 12
                color: picker.templates.statusIsError ? WSTheme.error : WSTheme.second
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            Item { Layout.fillWidth: true; visible: !messageText.visible }
            Button {
                id: manageButton
                objectName: "manageButton"
                Layout.preferredWidth: 98
                Layout.preferredHeight: 38
                text: "管理签名"
                font.pixelSize: 14
                leftPadding: 4
                rightPadding: 4
                spacing: 4
                icon.source: "qrc:/icons/resources/reader_signature.svg"
                icon.width: 22
                icon.height: 22
                enabled: WSCommandState.signTemplates
                background: Rectangle { color: manageButton.hovered ? "#EBEBEB" : "transparent"; radius: 4 }
                onClicked: picker.openManager()
            }
        }
    }
}
