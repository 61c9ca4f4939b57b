import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import ZIDed 1.0

Popup {
    id: toast
    property string title: ""
    property string message: ""
    // The picture beside the texts: the success mark unless show() is given another.
    property url icon: "qrc:/icons/toast_success.png"

    width: 344
    height: 70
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
            y = (parent.height * 0.8 - 70) / 2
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
        DropShadow {
            anchors.fill: panel
            source: panel
            horizontalOffset: 3
            verticalOffset: 3
            radius: 10
            samples: 16
            color: "#40000000"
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
            spacing: 4
            anchors.verticalCenter: parent.verticalCenter
            Text {
                height: 16
                text: toast.title
                font.bold: true
                font.pixelSize: 13
                color: WSTheme.title
            }
            Text {
                height: 16
                text: toast.message
                font.pixelSize: 13
            }
        }
    }
}
