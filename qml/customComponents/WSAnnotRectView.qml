pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// A rectangle or ellipse annotation over the page: drawn in its colours, selectable, movable and
// resizable from eight handles. Every change of position or size is written into the record.
WSAnnotFrame {
    id: root
    objectName: "WSAnnotRectView"
    frameWidth: 1

    readonly property bool isEllipse: m_signData ? m_signData.signType === WSSignType.AnnotCircleData : false
    readonly property real strokeWidth: m_signData ? m_signData.thickness * m_scale : 0
    readonly property real minWidth: 15
    readonly property real minHeight: 5

    Rectangle {
        id: rectShape
        objectName: "rectShape"
        visible: !root.isEllipse
        anchors.fill: parent
        anchors.margins: 1
        color: root.m_signData && root.m_signData.fillColor !== "" ? root.m_signData.fillColor : "transparent"
        border.width: root.strokeWidth
        border.color: root.m_signData && root.m_signData.borderColor !== "" ? root.m_signData.borderColor : "transparent"
        opacity: root.m_signData ? root.m_signData.alpha : 1
    }

    WSAnnotShapeItem {
        objectName: "ellipseShape"
        visible: root.isEllipse
        anchors.fill: parent
        record: root.isEllipse ? root.m_signData : null
        lineWidth: root.strokeWidth
    }

    // Handles: four edges and four corners.
    handles: Repeater {
        model: root.selected ? [
            { l: 1, t: 1, r: 0, b: 0, fx: 0, fy: 0, c: Qt.SizeFDiagCursor },
            { l: 0, t: 1, r: 0, b: 0, fx: 0.5, fy: 0, c: Qt.SizeVerCursor },
            { l: 0, t: 1, r: 1, b: 0, fx: 1, fy: 0, c: Qt.SizeBDiagCursor },
            { l: 0, t: 0, r: 1, b: 0, fx: 1, fy: 0.5, c: Qt.SizeHorCursor },
            { l: 0, t: 0, r: 1, b: 1, fx: 1, fy: 1, c: Qt.SizeFDiagCursor },
            { l: 0, t: 0, r: 0, b: 1, fx: 0.5, fy: 1, c: Qt.SizeVerCursor },
            { l: 1, t: 0, r: 0, b: 1, fx: 0, fy: 1, c: Qt.SizeBDiagCursor },
            { l: 1, t: 0, r: 0, b: 0, fx: 0, fy: 0.5, c: Qt.SizeHorCursor }
        ] : []
        delegate: WSItemHandle {
            required property var modelData
            objectName: "handle" + modelData.l + modelData.t + modelData.r + modelData.b
            x: root.width * modelData.fx - width / 2
            y: root.height * modelData.fy - height / 2
            cursorShape: modelData.c
            enabled: root.dragAllowed()
            onPressedAt: root.beginResize()
            // Each given edge moves, the box inside the page and no smaller than the minimum.
            onMovedBy: function(dx, dy) {
                root.resizeTo(WSGestureGeometry.edgeResize(root.pressGeometry, modelData.l, modelData.t, modelData.r,
                                                           modelData.b, dx, dy, Qt.size(root.parent.width, root.parent.height),
                                                           root.minWidth, root.minHeight))
            }
            onReleased: root.endResize()
        }
    }
}
