import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

Popup {
    id: toast
    property string title: ""
    property string message: ""
    // The picture beside the texts: the success mark unless show() is given another.
    property url icon: "qrc:/icons/toast_success.png"

    width: 344
    // A long message wraps inside the box, which grows to hold it.
    height: Math.max(70, Math.ceil(titleText.height + 4 + messageText.height) + 24)
    modal: false
    focus: false
    padding: 0
    closePolicy: Popup.NoAutoClose

    // Shows the toast centred in the upper part of its parent for 2.5 s; a second call
    // restarts the time. iconSource (optional) replaces the success mark for this showing.
    function show(title, message, iconSource) {
        closeTimer.stop()
        toast.title = title
        toast.message = message
        toast.icon = iconSource ? iconSource : "qrc:/icons/toast_success.png"
        if (parent) {
            x = (parent.width - 344) / 2
            y = (parent.height * 0.8 - height) / 2
        }
        open()
        closeTimer.start()
    }

    Timer {
        id: closeTimer
        interval: 2500
        onTriggered: toast.close()
    }

    background: Item {
        WSShadow {
            anchors.fill: panel
            shape: "toast"
            horizontalOffset: 3
            verticalOffset: 3
        }
        Rectangle {
            id: panel
            anchors.fill: parent
            color: "white"
            radius: 12
            border.width: 1
            border.color: WSTheme.border
        }
    }

    contentItem: Row {
        padding: 12
        spacing: 8
        Image {
            width: 36
            height: 36
            anchors.verticalCenter: parent.verticalCenter
            source: toast.icon
        }
        Column {
            id: texts
            spacing: 4
            anchors.verticalCenter: parent.verticalCenter
            // What is left of the box beside the picture.
            width: 344 - 2 * 12 - 36 - 8
            Text {
                id: titleText
                objectName: "toastTitle"
                width: parent.width
                height: Math.max(16, implicitHeight)
                text: toast.title
                font.bold: true
                font.pixelSize: 13
                color: WSTheme.title
                wrapMode: Text.Wrap
            }
            Text {
                id: messageText
                objectName: "toastMessage"
                width: parent.width
                height: Math.max(16, implicitHeight)
                text: toast.message
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
    }
}
