import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0
import "customComponents"

// Offers the downloaded, verified update. While it can be installed it has no way to dismiss it;
// when it cannot be installed here, or its install failed, it says why and can be closed.
Popup {
    id: dialog
    objectName: "updateDialog"
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: parent
    width: 600
    height: 269
    padding: 0

    background: Item {
        WSShadow {
            anchors.fill: backgroundRect
            shape: "dialog"
        }
        Rectangle {
            id: backgroundRect
            anchors.fill: parent
            color: "white"
            radius: 10
        }
    }

    contentItem: Column {
        // Top bar.
        Item {
            width: parent.width
            height: 28
            Text {
                anchors.centerIn: parent
                text: "软件更新"
                font.pixelSize: 13
                color: WSTheme.title
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: WSTheme.second
            }
        }
        // Message and release notes.
        Rectangle {
            width: parent.width
            height: 182
            color: WSTheme.background
            Column {
                anchors.fill: parent
                anchors.margins: 24
                spacing: 16
                Text {
                    objectName: "updateTitle"
                    width: 552
                    text: WSUpdateManager.installMessage !== "" ? WSUpdateManager.installMessage
                                                                 : "新版本 folidex 可以安装了"
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    color: WSUpdateManager.installMessage !== "" ? WSTheme.error : WSTheme.title
                }
                Rectangle {
                    width: 457
                    height: WSUpdateManager.installMessage !== "" ? 80 : 99
                    radius: 6
                    color: "white"
                    border.width: 1
                    border.color: WSTheme.border
                    Flickable {
                        id: notesView
                        anchors.fill: parent
                        anchors.margins: 8
                        clip: true
                        contentWidth: width
                        contentHeight: notes.implicitHeight
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar { policy: notesView.contentHeight > notesView.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
                        Text {
                            id: notes
                            objectName: "updateNotes"
                            width: notesView.width
                            text: WSUpdateManager.content
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 14
                            color: WSTheme.title
                        }
                    }
                }
            }
        }
        // Bottom bar.
        Item {
            width: parent.width
            height: 59
            Rectangle {
                width: parent.width
                height: 1
                color: WSTheme.second
                opacity: 0.5
            }
            Button {
                id: installButton
                objectName: "installButton"
                visible: WSUpdateManager.canInstall || WSUpdateManager.installing
                enabled: WSUpdateManager.canInstall
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.top: parent.top
                anchors.topMargin: 13.5
                width: Math.max(130, installLabel.implicitWidth + 16)
                height: 32
                background: Rectangle {
                    radius: 2
                    opacity: installButton.enabled ? 1 : 0.6
                    color: installButton.down ? WSTheme.brandClick : installButton.hovered ? WSTheme.brandHover
                                                                                          : WSTheme.brandColor
                }
                contentItem: Text {
                    id: installLabel
                    text: WSUpdateManager.installing ? "正在安装..." : "安装并重启应用"
                    color: "white"
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: WSUpdateManager.startUpdater()
            }
            Button {
                id: closeButton
                objectName: "closeUpdateButton"
                visible: !installButton.visible
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.top: parent.top
                anchors.topMargin: 13.5
                width: 100
                height: 32
                background: Rectangle {
                    radius: 2
                    border.width: 1
                    border.color: WSTheme.border
                    color: closeButton.down ? WSTheme.background : "white"
                }
                contentItem: Text {
                    text: "关闭"
                    color: WSTheme.title
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: dialog.close()
            }
        }
    }
}
