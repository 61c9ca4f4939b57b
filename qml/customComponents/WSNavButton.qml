import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// One tab of a window's tab strip; the home tab has no file and shows a picture.
Rectangle {
    id: root
    property string text: ""
    property bool selected: false
    property bool isHome: false
    property int totalCount: 0
    property string filePath: ""
    signal clicked()
    signal closeClicked()

    clip: true
    color: (selected || mouseArea.containsMouse) ? "white" : "#EEEEEE"

    // The title is cut in its middle when long; the lock mark " (已加密)" and what follows it
    // (the ":n" of a file open in several tabs) are never cut.
    readonly property int markAt: text.lastIndexOf(" (已加密)")
    Row {
        visible: root.filePath !== ""
        anchors.centerIn: parent
        readonly property real room: root.width - 48
        Text {
            objectName: "tabText"
            width: Math.max(0, Math.min(implicitWidth, parent.room - mark.implicitWidth))
            text: root.markAt >= 0 ? root.text.slice(0, root.markAt) : root.text
            font.pixelSize: 14
            color: root.selected ? WSTheme.brandColor : "black"
            // The cut title can be a little narrower than its box: it stays against the mark.
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
        Text {
            id: mark
            objectName: "tabMark"
            text: root.markAt >= 0 ? root.text.slice(root.markAt) : ""
            font.pixelSize: 14
            color: root.selected ? WSTheme.brandColor : "black"
        }
    }

    Image {
        visible: root.filePath === ""
        anchors.centerIn: parent
        width: 24
        height: 24
        source: root.selected ? "qrc:/icons/resources/home_select.png" : "qrc:/icons/resources/home_normal.png"
    }

    Rectangle {
        visible: root.selected
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        height: 2
        width: root.isHome ? 24 : parent.width
        color: WSTheme.brandColor
    }

    Rectangle {
        visible: root.totalCount > 0
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: WSTheme.border
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
        onEntered: { tip.visible = false; tipTimer.restart() }
        onPositionChanged: function(mouse) {
            tip.x = mouse.x - 2
            tip.y = mouse.y + 24
            if (!tip.visible)
                tipTimer.restart()
        }
        onExited: { tipTimer.stop(); tip.visible = false }
    }

    Timer {
        id: tipTimer
        interval: 800
        onTriggered: tip.visible = true
    }

    ToolTip {
        id: tip
        text: root.text
        contentItem: Text {
            text: tip.text
            font.pixelSize: 12
            color: "black"
        }
        background: Rectangle {
            color: "#FFFFB4"
            border.width: 1
            border.color: "black"
        }
    }

    Image {
        visible: mouseArea.containsMouse && root.filePath !== ""
        width: 16
        height: 16
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/icons/resources/edit-clear.png"
        MouseArea {
            anchors.fill: parent
            onClicked: root.closeClicked()
        }
    }
}
