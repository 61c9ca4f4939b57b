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
    // Set once the open dialog has been answered; a close without an answer (Escape, a click
    // outside, a programmatic close) counts as "取消" so the caller's flow always goes on.
    property bool answered: false

    modal: true
    anchors.centerIn: parent
    width: 268
    height: csSubTitle !== "" ? 195 : 165
    padding: 0
    header: null
    footer: null

    function confirm() {
        if (answered)
            return
        answered = true
        var text = field.text
        field.text = ""
        close()
        // Confirming an unchanged pre-filled text is no change and reports nothing.
        if (csText === "" || text !== csText)
            confirmBtnClicked(text)
    }
    function cancel() {
        if (answered)
            return
        answered = true
        field.text = ""
        close()
        cancelBtnClicked()
    }

    onAboutToShow: answered = false
    onOpened: {
        field.text = csText
        field.forceActiveFocus()
    }
    onClosed: {
        if (!answered)
            cancel()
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
            objectName: "subTitleLabel"
            visible: dialog.csSubTitle !== ""
            anchors.top: titleLabel.bottom
            anchors.topMargin: 16
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            // No height binding: an elided Text's implicit height follows its height, so
            // binding one to the other loops. The field below anchors to the title when this is
            // hidden.
            text: dialog.csSubTitle
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            // A long file name is cut in its middle: its start and its end (where names differ
            // by a date or a version) both stay readable.
            elide: Text.ElideMiddle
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
