import QtQuick
import ZIDed 1.0

// An arrow at one end of a window's tab bar that scrolls the tabs by one tab, shown while the
// tabs do not all fit.
Rectangle {
    id: root
    property bool pointsLeft: false
    signal clicked()

    width: 22
    height: 36
    color: mouseArea.containsMouse && enabled ? "white" : "#EEEEEE"

    Image {
        anchors.centerIn: parent
        width: 12
        height: 12
        source: "qrc:/icons/resources/tab_scroll_right.svg"
        mirror: root.pointsLeft
        opacity: root.enabled ? 1 : 0.3
    }

    // A line between the arrow and the tabs beside it.
    Rectangle {
        anchors.right: root.pointsLeft ? parent.right : undefined
        anchors.left: root.pointsLeft ? undefined : parent.left
        width: 1
        height: parent.height
        color: WSTheme.border
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }
}
