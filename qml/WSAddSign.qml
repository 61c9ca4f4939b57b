import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZIDed 1.0
import "customComponents"

// "添加签名": a typed signature, rendered by the account service, stored as a template or used
// once. (Scanned and uploaded signatures are not offered here yet.)
Window {
    id: addSign

    property bool forceSave: false
    property int leftIndex: 0
    property bool saveSign: true
    property int curType: 1
    property var offeredTypes: []
    property string preview: ""
    property bool busy: false

    signal insertSign(bool isUpload, string savePath)

    width: 800
    height: 500
    minimumWidth: 800
    maximumWidth: 800
    minimumHeight: 500
    maximumHeight: 500
    title: "添加签名"
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    color: "white"

    function requestPreview() {
        var text = nameField.text
        WSNetworkManager.previewSignTmpl(text, addSign.curType, function(success, code, msg, data) {
            if (nameField.text !== text)
                return
            addSign.preview = success && data && data.textSign ? String(data.textSign) : ""
        })
    }

    function confirm() {
        if (preview === "")
            return
        var image = preview
        if (forceSave || saveSign) {
            if (busy)
                return
            busy = true
            WSNetworkManager.insertSignTmpl("", image, "", function(success, code, msg, data) {
                if (!success) {
                    addSign.busy = false
                    addSign.close()
                    return
                }
                WSMupdfManager.saveSignTmpl(data.imgUrl, data.tmplId, function(ok, c, m, saved) {
                    addSign.busy = false
                    if (!ok)
                        return
                    addSign.insertSign(true, saved.savePath)
                    addSign.close()
                })
            })
        } else {
            var savePath = WSMupdfManager.saveTempSignTmpl(image)
            if (savePath !== "") {
                insertSign(false, savePath)
                close()
            }
        }
    }

    Timer {
        id: previewTimer
        interval: 300
        onTriggered: {
            addSign.offeredTypes = []
            addSign.curType = 1
            if (nameField.text === "") {
                addSign.preview = ""
                return
            }
            WSNetworkManager.previewSignTmpl(nameField.text, 1, function(success, code, msg, data) {
                if (!success || !data || !data.textSign) {
                    addSign.preview = ""
                    return
                }
                var types = [1, 2]
                if (nameField.text.length <= 4 && !WSUtil.containsEnglishLetter(nameField.text))
                    types = [1, 2, 3, 4]
                addSign.offeredTypes = types
                addSign.preview = String(data.textSign)
            })
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Rectangle {
                Layout.preferredWidth: 152
                Layout.fillHeight: true
                color: "white"
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    height: 42
                    radius: 8
                    color: "#EBEBEB"
                    Text {
                        anchors.centerIn: parent
                        text: "键盘输入"
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: WSTheme.title
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.rightMargin: 16
                Layout.topMargin: 16
                spacing: 16

                TextField {
                    id: nameField
                    objectName: "nameField"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    maximumLength: 20
                    font.pixelSize: 16
                    color: WSTheme.title
                    placeholderText: "请输入你的签名"
                    placeholderTextColor: WSTheme.disable
                    background: Rectangle { color: "white"; border.color: WSTheme.border }
                    onTextChanged: previewTimer.restart()
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 160
                    border.color: WSTheme.border
                    Image {
                        objectName: "previewImage"
                        anchors.fill: parent
                        anchors.margins: 8
                        fillMode: Image.PreserveAspectFit
                        visible: addSign.preview !== ""
                        source: addSign.preview
                    }
                }
                Row {
                    Layout.leftMargin: 12
                    Layout.preferredHeight: 30
                    spacing: 12
                    enabled: nameField.text !== ""
                    opacity: enabled ? 1 : 0.5
                    Repeater {
                        model: addSign.offeredTypes
                        Rectangle {
                            required property int modelData
                            width: 30; height: 30
                            radius: 4
                            color: addSign.curType === modelData ? WSTheme.btnBackground : "white"
                            border.color: WSTheme.border
                            Text { anchors.centerIn: parent; text: modelData; font.pixelSize: 14 }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: {
                                    addSign.curType = modelData
                                    addSign.requestPreview()
                                }
                            }
                        }
                    }
                }
                Item { Layout.fillHeight: true }
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: WSTheme.border }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 59
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 16

            CheckBox {
                objectName: "saveSwitch"
                visible: !addSign.forceSave
                checked: addSign.saveSign
                text: "保存为签名模板"
                font.pixelSize: 14
                onToggled: addSign.saveSign = checked
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "cancelButton"
                Layout.preferredWidth: 60
                Layout.preferredHeight: 32
                text: "取消"
                onClicked: addSign.close()
            }
            Button {
                objectName: "confirmButton"
                Layout.preferredWidth: 60
                Layout.preferredHeight: 32
                text: "确定"
                enabled: addSign.preview !== ""
                onClicked: addSign.confirm()
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: 62
        anchors.verticalCenterOffset: -54
        running: addSign.busy
    }
}
