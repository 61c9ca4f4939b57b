pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// An ink annotation over the page. Its strokes are kept normalised to the box, so resizing the
// box from a corner (which keeps the aspect ratio) scales the drawing with it.
WSAnnotFrame {
    id: root
    objectName: "WSAnnotDrawView"
    storesWhileDragging: false

    readonly property real strokeWidth: m_signData ? m_signData.thickness * m_scale : 0
    readonly property real minSize: 10

    WSAnnotShapeItem {
        objectName: "inkShape"
        anchors.fill: parent
        record: root.m_signData
        lineWidth: root.strokeWidth
    }

    // Corner resizing keeps the aspect ratio of the box at the press; the corner opposite the
    // handle stays where it is.
    handles: Repeater {
        model: root.selected ? [
            { l: 1, t: 1, fx: 0, fy: 0, c: Qt.SizeFDiagCursor },
            { l: 0, t: 1, fx: 1, fy: 0, c: Qt.SizeBDiagCursor },
            { l: 0, t: 0, fx: 1, fy: 1, c: Qt.SizeFDiagCursor },
            { l: 1, t: 0, fx: 0, fy: 1, c: Qt.SizeBDiagCursor }
        ] : []
        delegate: WSItemHandle {
            required property var modelData
            objectName: "handle" + modelData.l + modelData.t
            x: root.width * modelData.fx - width / 2
            y: root.height * modelData.fy - height / 2
            cursorShape: modelData.c
            enabled: root.dragAllowed()
            onPressedAt: root.beginResize()
            onMovedBy: function(dx) {
                root.resizeTo(WSGestureGeometry.cornerResize(root.pressGeometry, modelData.l, modelData.t, dx,
                                                             Qt.size(root.parent.width, root.parent.height), root.minSize))
            }
            onReleased: root.endResize()
        }
    }
}
