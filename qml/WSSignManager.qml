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
    // Why the list may be out of date (the service could not be reached), or empty.
    property string message: ""
    property bool loading: false

    color: "white"

    ListModel { id: tmplModel; objectName: "tmplModel" }

    function fillFrom(rows) {
        var list = []
        for (var i = 0; i < rows.length; ++i) {
            var t = rows[i]
            list.push({ imgUrl: String(t.imgUrl), tmplId: String(t.tmplId), sort: Number(t.sort) })
        }
        list.sort(function(a, b) { return b.sort - a.sort })
        tmplModel.clear()
        for (var j = 0; j < list.length; ++j)
            tmplModel.append(list[j])
    }

    function getSignTmpls(scrollToTop) {
        if (scrollToTop)
            tmplList.positionViewAtBeginning()
        loading = true
        WSNetworkManager.getSignTmpl(function(success, code, msg, data) {
            if (!manager)
                return // the window closed meanwhile
            manager.loading = false
            if (success && data && data.signTmpls) {
                manager.message = ""
                manager.fillFrom(data.signTmpls)
                return
            }
            // The rows stay; with none yet, the templates last listed whose pictures are cached.
            var shown = tmplModel.count > 0
            if (!shown) {
                var cached = WSNetworkManager.cachedSignTmpls().filter(function(t) {
                    return WSFileHelper.fileIsExists(WSFileHelper.getSignTmplPath(String(t.tmplId)))
                })
                manager.fillFrom(cached)
                shown = cached.length > 0
            }
            manager.message = code === -1
                    ? (shown ? "无法连接签名服务，列表可能不是最新的" : "无法连接签名服务，请检查网络后重试")
                    : "获取签名失败：" + msg
        })
    }

    function move(tmplId, down) {
        WSNetworkManager.modifySignTmpl(tmplId, "", down ? "true" : "false", function(success) {
            if (!success && manager)
                manager.message = "调整顺序失败，请稍后再试"
        })
    }

    function deleteTmpl(tmplId) {
        var component = Qt.createComponent("customComponents/WSCustomDialog.qml")
        var dialog = component.status === Component.Ready
                ? component.createObject(manager, { titleText: "签名", contentTitleText: "删除签名",
                                                    contentText: "确定删除当前签名吗？" })
                : null
        if (!dialog) {
            console.log("Dialog 组件加载失败")
            return
        }
        dialog.confirmClicked.connect(function() {
            dialog.close()
            WSNetworkManager.deleteSignTmpl([tmplId], function(success) {
                if (!success && manager)
                    manager.message = "删除签名失败，请稍后再试"
            })
        })
        dialog.cancelClicked.connect(function() { dialog.close() })
        dialog.closed.connect(function() { dialog.destroy() })
        dialog.open()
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
        win.closing.connect(function() { win.destroy() })
        win.show()
        return win
    }

    Connections {
        target: WSNetworkManager
        function onSignTmplsChanged(type) { manager.getSignTmpls(false) }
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
                visible: tmplModel.count === 0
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
                visible: tmplModel.count > 0
                clip: true
                model: tmplModel
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                delegate: Rectangle {
                    id: row
                    required property string imgUrl
                    required property string tmplId
                    required property int index
                    objectName: "tmplRow" + index
                    width: tmplList.width
                    height: manager.rowHeight
                    color: hover.hovered ? "#EBEBEB" : "white"
                    // The cached picture, downloaded once.
                    property string picture: ""

                    Component.onCompleted: {
                        var self = row
                        WSMupdfManager.saveSignTmpl(imgUrl, tmplId, function(success, code, msg, data) {
                            if (success && self)
                                self.picture = data.savePath
                        })
                    }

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
                        }
                        Item { Layout.fillWidth: true }
                        Repeater {
                            model: [
                                { label: "上移", name: "upButton", enabled: row.index > 0 },
                                { label: "下移", name: "downButton", enabled: row.index < tmplModel.count - 1 },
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
                                        if (action.modelData.name === "deleteButton")
                                            manager.deleteTmpl(row.tmplId)
                                        else
                                            manager.move(row.tmplId, action.modelData.name === "downButton")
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
            text: manager.loading && tmplModel.count === 0 ? "正在加载签名…" : manager.message
            font.pixelSize: 13
            color: manager.message !== "" && !manager.loading ? WSTheme.error : WSTheme.second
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
