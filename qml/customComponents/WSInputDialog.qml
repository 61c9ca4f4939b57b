import QtQuick
import QtQuick.Controls.Basic

Dialog {
    id: dialog
    property string csTitle: ""
    property string csSubTitle: ""
    property string csText: ""
    property string csPlaceholderText: ""
    property var data
    property bool isPassword: false
    property alias text: field.text
    signal confirmBtnClicked(string text)
    signal cancelBtnClicked()

    modal: true
    anchors.centerIn: parent
    width: 268
    height: csSubTitle !== "" ? 195 : 165
    padding: 0
    header: null
    footer: null

    function confirm() {
        // Confirming an unchanged pre-filled text is no change and reports nothing.
        if (csText === "" || field.text !== csText)
            confirmBtnClicked(field.text)
        field.text = ""
        close()
    }
    function cancel() {
        field.text = ""
        cancelBtnClicked()
        close()
    }

    onOpened: {
        field.text = csText
        field.forceActiveFocus()
    }

    contentItem: Item {
        Text {
            id: titleLabel
            anchors.top: parent.top
            anchors.topMargin: 16
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            text: dialog.csTitle
            font.bold: true
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            id: subTitleLabel
            visible: dialog.csSubTitle !== ""
            anchors.top: titleLabel.bottom
            anchors.topMargin: 16
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            height: visible ? implicitHeight : 0
            text: dialog.csSubTitle
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        WSTextField {
            id: field
            objectName: "inputField"
            anchors.top: subTitleLabel.visible ? subTitleLabel.bottom : titleLabel.bottom
            anchors.topMargin: 28
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            height: Math.max(40, implicitHeight)
            placeholderText: dialog.csPlaceholderText
            echoMode: dialog.isPassword ? TextInput.Password : TextInput.Normal
            text: dialog.csText
            focus: true
            onAccepted: dialog.confirm()
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            spacing: 10
            Button {
                objectName: "cancelButton"
                text: "取消"
                onClicked: dialog.cancel()
            }
            Button {
                objectName: "okButton"
                text: "确定"
                onClicked: dialog.confirm()
            }
        }
    }
}
