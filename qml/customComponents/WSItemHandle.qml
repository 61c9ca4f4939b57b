import QtQuick
import ZIDed 1.0

// A 7 x 7 handle on an edge or corner of an item view. It reports how far the pointer moved since
// the press, in the coordinates of the item view's parent, so the view can move its own edges.
Rectangle {
    id: handle
    property color frameColor: WSTheme.brandColor
    property int cursorShape: Qt.SizeFDiagCursor
    signal pressedAt()
    signal movedBy(real dx, real dy)
    signal released()

    width: 7
    height: 7
    color: "white"
    border.width: 1
    border.color: frameColor
    z: 10

    MouseArea {
        id: area
        anchors.fill: parent
        anchors.margins: -3
        cursorShape: handle.cursorShape
        preventStealing: true
        property point origin
        onPressed: function(mouse) {
            origin = mapToItem(null, mouse.x, mouse.y)
            handle.pressedAt()
        }
        onPositionChanged: function(mouse) {
            if (!pressed)
                return
            var p = mapToItem(null, mouse.x, mouse.y)
            handle.movedBy(p.x - origin.x, p.y - origin.y)
        }
        onReleased: handle.released()
    }
}
