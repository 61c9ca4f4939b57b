import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// Covers the window while a print it started is being rendered: the pages done and a button
// that stops the print after the page being rendered.
Rectangle {
    id: root
    // The window started the print that is running.
    property bool active: false
    property int done: 0
    property int total: 0

    visible: active && WSFileHelper.printing
    color: "#66000000"
    z: 1000

    // Nothing underneath takes clicks or wheel turns meanwhile.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: function(wheel) { wheel.accepted = true }
    }

    Connections {
        target: WSFileHelper
        function onPrintProgress(done, total) {
            root.done = done
            root.total = total
        }
        function onPrintFinished(result, message) {
            root.active = false
            root.done = 0
            root.total = 0
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 320
        height: 150
        radius: 8
        color: "white"

        Text {
            id: titleText
            objectName: "printProgressText"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            text: root.total > 0 ? "正在打印… 第 " + root.done + " / " + root.total + " 页" : "正在准备打印…"
            font.pixelSize: 14
            color: WSTheme.title
        }
        Rectangle {
            id: track
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: titleText.bottom
            anchors.topMargin: 16
            width: 260
            height: 6
            radius: 3
            color: WSTheme.dividers
            Rectangle {
                width: root.total > 0 ? parent.width * root.done / root.total : 0
                height: parent.height
                radius: 3
                color: WSTheme.brandColor
            }
        }
        Button {
            objectName: "printCancelButton"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: track.bottom
            anchors.topMargin: 24
            width: 96
            height: 32
            text: "取消"
            onClicked: WSFileHelper.cancelPrint()
        }
    }
}
