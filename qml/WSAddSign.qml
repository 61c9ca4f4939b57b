pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZIDed 1.0
import "customComponents"

// "添加签名": a signature typed and rendered by the account service, drawn on a phone after
// scanning a QR code, or uploaded as a picture whose background the service removes; stored as a
// template or used once.
Window {
    id: addSign

    property bool forceSave: false
    // The open page: 0 "键盘输入", 1 "手机扫码", 2 "上传签名".
    property int leftIndex: 0
    property bool saveSign: true
    property bool busy: false

    // Keyboard page.
    property int curType: 1
    property var offeredTypes: []
    property string preview: ""

    // Scan page: the exchange with the phone, its QR code or, once signed, the signature.
    readonly property WSSignScan scan: WSSignScan {}
    readonly property alias requestFlag: addSign.scan.active
    readonly property alias scanHasSign: addSign.scan.hasSign
    readonly property alias scanImage: addSign.scan.image
    readonly property alias scanId: addSign.scan.scanId
    readonly property alias scanMessage: addSign.scan.message

    // Upload page.
    property bool uploadHasSign: false
    property string uploadImage: ""
    property string uploadMessage: ""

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

    // Closing by any means ends the scan exchange.
    onClosing: scan.stop()

    Component.onCompleted: {
        if (leftIndex === 1)
            scan.start()
    }

    readonly property string currentImage: leftIndex === 0 ? preview
                                         : leftIndex === 1 ? (scanHasSign ? scanImage : "")
                                         : (uploadHasSign ? uploadImage : "")

    function choosePage(index) {
        if (index === leftIndex)
            return
        leftIndex = index
        if (leftIndex === 1 && !scan.active)
            scan.start()
    }

    // ---- keyboard page ----
    function requestPreview() {
        var text = nameField.text
        WSNetworkManager.previewSignTmpl(text, addSign.curType, function(success, code, msg, data) {
            if (nameField.text !== text)
                return
            addSign.preview = success && data && data.textSign ? String(data.textSign) : ""
        })
    }

    // ---- upload page ----
    function chooseUploadFile() {
        var url = WSFileDialogHelper.getOpenSignImageUrl("")
        if (String(url) !== "")
            uploadFile(url)
    }

    function uploadFile(url) {
        if (busy)
            return
        var problem = WSMupdfManager.pictureProblem(url)
        if (problem !== "") {
            uploadMessage = problem
            return
        }
        uploadMessage = ""
        busy = true
        WSNetworkManager.bgRemoveImgSignTmpl(WSUtil.imageFileToBase64(url), function(success, code, msg, data) {
            addSign.busy = false
            if (!success || !data || !data.base64) {
                addSign.uploadMessage = "签名处理失败，请稍后再试"
                return
            }
            addSign.uploadImage = String(data.base64)
            addSign.uploadHasSign = true
        })
    }

    function clearUpload() {
        uploadHasSign = false
        uploadImage = ""
        uploadMessage = ""
    }

    // ---- 确定 ----
    function confirm() {
        var image = currentImage
        if (image === "" || !WSUtil.isPngDataUrl(image))
            return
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
            var text = nameField.text
            WSNetworkManager.previewSignTmpl(text, 1, function(success, code, msg, data) {
                if (nameField.text !== text)
                    return
                if (!success || !data || !data.textSign) {
                    addSign.preview = ""
                    return
                }
                var types = [1, 2]
                if (text.length <= 4 && !WSUtil.containsEnglishLetter(text))
                    types = [1, 2, 3, 4]
                addSign.offeredTypes = types
                addSign.preview = String(data.textSign)
            })
        }
    }

    component DeleteButton: Rectangle {
        id: deleteButton
        signal clicked()
        width: 32
        height: 32
        radius: 2
        color: deleteMouse.pressed ? WSTheme.btnBackground : "transparent"
        Image {
            anchors.centerIn: parent
            width: 24
            height: 24
            source: "qrc:/icons/resources/sign_delete.png"
            fillMode: Image.PreserveAspectFit
        }
        MouseArea {
            id: deleteMouse
            anchors.fill: parent
            onClicked: deleteButton.clicked()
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
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 16
                    Repeater {
                        model: ["键盘输入", "手机扫码", "上传签名"]
                        Item {
                            id: pageEntry
                            required property string modelData
                            required property int index
                            objectName: "pageEntry" + index
                            width: parent.width
                            height: 42
                            Rectangle {
                                anchors.fill: parent
                                anchors.leftMargin: 16
                                anchors.rightMargin: 16
                                radius: 8
                                color: addSign.leftIndex === pageEntry.index ? "#EBEBEB" : "transparent"
                            }
                            Text {
                                anchors.centerIn: parent
                                text: pageEntry.modelData
                                font.pixelSize: 14
                                font.weight: Font.Medium
                                color: WSTheme.title
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: addSign.choosePage(pageEntry.index)
                            }
                        }
                    }
                }
            }

            StackLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.rightMargin: 16
                currentIndex: addSign.leftIndex

                // 键盘输入
                ColumnLayout {
                    spacing: 16
                    Item { Layout.preferredHeight: 0 }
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
                            objectName: "signPlaceholder"
                            anchors.fill: parent
                            anchors.leftMargin: 73
                            anchors.rightMargin: 73
                            fillMode: Image.PreserveAspectFit
                            visible: nameField.text === ""
                            source: "qrc:/icons/resources/sign_placeholder.png"
                        }
                        Image {
                            objectName: "previewImage"
                            anchors.fill: parent
                            anchors.margins: 8
                            fillMode: Image.PreserveAspectFit
                            visible: addSign.preview !== "" && nameField.text !== ""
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
                                id: typeCell
                                required property int modelData
                                width: 30; height: 30
                                radius: 4
                                color: addSign.curType === modelData ? WSTheme.btnBackground : "white"
                                border.color: WSTheme.border
                                Text { anchors.centerIn: parent; text: typeCell.modelData; font.pixelSize: 14 }
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: {
                                        addSign.curType = typeCell.modelData
                                        addSign.requestPreview()
                                    }
                                }
                            }
                        }
                    }
                    Item { Layout.fillHeight: true }
                }

                // 手机扫码
                Item {
                    Rectangle {
                        id: scanBox
                        objectName: "scanBox"
                        width: 220
                        height: 220
                        anchors.centerIn: parent
                        anchors.verticalCenterOffset: -19
                        border.width: addSign.scanHasSign ? 1 : 0
                        border.color: WSTheme.border
                        Image {
                            objectName: "scanImage"
                            anchors.fill: parent
                            anchors.margins: addSign.scanHasSign ? 16 : 0
                            fillMode: Image.PreserveAspectFit
                            smooth: addSign.scanHasSign
                            source: addSign.scanImage
                        }
                    }
                    DeleteButton {
                        objectName: "scanDelete"
                        anchors.left: scanBox.right
                        anchors.leftMargin: 12
                        anchors.top: scanBox.top
                        visible: addSign.scanHasSign
                        enabled: addSign.scanHasSign
                        onClicked: addSign.scan.newCode()
                    }
                    Text {
                        anchors.top: scanBox.bottom
                        anchors.topMargin: 16
                        anchors.horizontalCenter: scanBox.horizontalCenter
                        height: 22
                        textFormat: Text.RichText
                        text: "请使用 <font color='#000000'><b>手机</b></font> 扫码添加签名"
                        font.pixelSize: 14
                        color: WSTheme.title
                    }
                    Text {
                        objectName: "scanMessage"
                        anchors.top: scanBox.bottom
                        anchors.topMargin: 44
                        anchors.horizontalCenter: scanBox.horizontalCenter
                        visible: text !== ""
                        text: addSign.scanMessage
                        font.pixelSize: 13
                        color: WSTheme.error
                    }
                }

                // 上传签名
                Item {
                    Rectangle {
                        id: uploadBox
                        width: 220
                        height: 220
                        anchors.centerIn: parent
                        anchors.verticalCenterOffset: -24
                        border.color: WSTheme.border
                        Image {
                            objectName: "uploadImage"
                            anchors.fill: parent
                            anchors.margins: 8
                            fillMode: Image.PreserveAspectFit
                            visible: addSign.uploadHasSign
                            source: addSign.uploadImage
                        }
                        Text {
                            objectName: "uploadHint"
                            anchors.fill: parent
                            anchors.margins: 12
                            visible: !addSign.uploadHasSign
                            text: addSign.uploadMessage !== "" ? addSign.uploadMessage : "仅支持上传图片格式文件"
                            wrapMode: Text.Wrap
                            font.pixelSize: 14
                            color: addSign.uploadMessage !== "" ? WSTheme.error : WSTheme.disable
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                    DeleteButton {
                        objectName: "uploadDelete"
                        anchors.left: uploadBox.right
                        anchors.leftMargin: 12
                        anchors.top: uploadBox.top
                        visible: addSign.uploadHasSign
                        enabled: addSign.uploadHasSign
                        onClicked: addSign.clearUpload()
                    }
                    Button {
                        id: uploadButton
                        objectName: "uploadButton"
                        anchors.top: uploadBox.bottom
                        anchors.topMargin: 16
                        anchors.horizontalCenter: uploadBox.horizontalCenter
                        width: 88
                        height: 32
                        enabled: !addSign.uploadHasSign && !addSign.busy
                        text: "上传签名"
                        font.pixelSize: 14
                        contentItem: Text {
                            text: uploadButton.text
                            font: uploadButton.font
                            color: "white"
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            radius: 2
                            color: !uploadButton.enabled ? WSTheme.brandDisable
                                 : uploadButton.pressed ? WSTheme.brandHover : WSTheme.brandColor
                        }
                        onClicked: addSign.chooseUploadFile()
                    }
                }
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
                enabled: addSign.currentImage !== "" && !addSign.busy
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
