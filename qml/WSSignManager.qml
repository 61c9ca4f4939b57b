pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZIDed 1.0
import "customComponents"

// The "签名" page of the preferences: the account's signature templates, numbered, to move up or
// down, delete, upload or add by phone scan. The list changes only through the reload that the
// service's change signal starts.
Rectangle {
    id: manager

    property int rowHeight: 96
    color: "white"

    // The account's templates, newest first.
    readonly property WSSignTemplateModel templates: WSSignTemplateModel { objectName: "tmplModel" }
    readonly property bool loading: templates.loading

    function getSignTmpls(scrollToTop) {
        if (scrollToTop)
            tmplList.positionViewAtBeginning()
        templates.reload()
    }

    WSCustomDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        property string tmplId: ""
        titleText: "签名"
        contentTitleText: "删除签名"
        contentText: "确定删除当前签名吗？"
        onConfirmClicked: {
            close()
            manager.templates.remove(tmplId)
        }
        onCancelClicked: close()
    }

    // A new template by upload (page 2) or phone scan (page 1); it arrives through the reload.
    function openAddSign(page) {
        var component = Qt.createComponent("WSAddSign.qml")
        if (component.status !== Component.Ready) {
            console.log("组件加载失败: " + component.errorString())
            return null
        }
        // Owned by the preferences window, so the script engine never collects it while open.
        var win = component.createObject(manager.Window.window, { forceSave: true, leftIndex: page })
        if (!win) {
            console.log("组件加载失败: " + component.errorString())
            return null
        }
        WSWindowManager.destroyWhenClosed(win)
        win.show()
        return win
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 16

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: manager.rowHeight * 4
            radius: 8
            border.color: WSTheme.border
            clip: true

            Text {
                objectName: "emptyText"
                anchors.fill: parent
                visible: manager.templates.count === 0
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
                anchors.margins: 1
                visible: manager.templates.count > 0
                clip: true
                model: manager.templates
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                delegate: Rectangle {
                    id: row
                    required property string imgUrl
                    required property string tmplId
                    required property string picture
                    required property string pictureError
                    required property bool canMoveUp
                    required property bool canMoveDown
                    required property int index
                    objectName: "tmplRow" + index
                    width: tmplList.width
                    height: manager.rowHeight
                    color: hover.hovered ? "#EBEBEB" : "white"
                    HoverHandler { id: hover }

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 8
                        spacing: 0

                        Text {
                            Layout.preferredWidth: 80
                            text: row.index + 1
                            font.pixelSize: 14
                            color: WSTheme.title
                        }
                        Rectangle {
                            Layout.preferredWidth: 80
                            Layout.preferredHeight: 80
                            radius: 6
                            color: WSTheme.background
                            Image {
                                objectName: "rowImage"
                                anchors.centerIn: parent
                                width: 64
                                height: 64
                                fillMode: Image.PreserveAspectFit
                                source: row.picture
                                sourceSize.width: 128
                                sourceSize.height: 128
                            }
                            // A picture that could not be had: a broken-picture mark and why.
                            Column {
                                objectName: "rowPictureError"
                                anchors.centerIn: parent
                                width: parent.width - 8
                                spacing: 2
                                visible: row.pictureError !== ""
                                Image {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: 32
                                    height: 32
                                    source: "qrc:/icons/resources/picture_broken.svg"
                                    sourceSize.width: 64
                                    sourceSize.height: 64
                                }
                                Text {
                                    width: parent.width
                                    text: row.pictureError
                                    font.pixelSize: 12
                                    color: WSTheme.second
                                    horizontalAlignment: Text.AlignHCenter
                                    elide: Text.ElideRight
                                }
                            }
                        }
                        Item { Layout.fillWidth: true }
                        Repeater {
                            model: [
                                { label: "上移", name: "upButton", enabled: row.canMoveUp },
                                { label: "下移", name: "downButton", enabled: row.canMoveDown },
                                { label: "删除", name: "deleteButton", enabled: true }
                            ]
                            Text {
                                id: action
                                required property var modelData
                                objectName: modelData.name
                                Layout.preferredWidth: 48
                                Layout.fillHeight: true
                                visible: hover.hovered
                                enabled: modelData.enabled
                                text: modelData.label
                                font.pixelSize: 14
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                color: modelData.name === "deleteButton"
                                       ? (actionMouse.pressed ? "#FF7875" : "#FF4D4F")
                                       : (!enabled ? WSTheme.disable : actionMouse.pressed ? WSTheme.brandClick : WSTheme.brandColor)
                                MouseArea {
                                    id: actionMouse
                                    anchors.fill: parent
                                    onClicked: {
                                        if (action.modelData.name === "deleteButton") {
                                            deleteDialog.tmplId = row.tmplId
                                            deleteDialog.open()
                                        } else {
                                            manager.templates.move(row.tmplId, action.modelData.name === "downButton")
                                        }
                                    }
                                }
                            }
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: WSTheme.border
                    }
                }
            }
        }

        Text {
            objectName: "messageText"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            visible: text !== ""
            text: manager.templates.statusText
            font.pixelSize: 13
            color: manager.templates.statusIsError ? WSTheme.error : WSTheme.second
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            Layout.leftMargin: 16
            Layout.rightMargin: 16

            Text {
                objectName: "uploadButton"
                Layout.preferredWidth: 86
                Layout.fillHeight: true
                text: "上传签名"
                font.pixelSize: 14
                verticalAlignment: Text.AlignVCenter
                color: uploadMouse.pressed ? "#096DD9" : WSTheme.brandColor
                MouseArea {
                    id: uploadMouse
                    anchors.fill: parent
                    onClicked: manager.openAddSign(2)
                }
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "scanButton"
                Layout.preferredWidth: 114
                Layout.fillHeight: true
                text: "扫码添加签名"
                font.pixelSize: 14
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: Text.AlignRight
                color: scanMouse.pressed ? "#096DD9" : WSTheme.brandColor
                MouseArea {
                    id: scanMouse
                    anchors.fill: parent
                    onClicked: manager.openAddSign(1)
                }
            }
        }

        Item { Layout.fillHeight: true }
    }
}
