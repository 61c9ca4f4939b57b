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

    // Moves the given edges by (dx, dy) from the geometry at the press, keeping the box inside the
    // page and no smaller than the minimum.
    property rect pressGeometry
    function beginResize() {
        pressGeometry = Qt.rect(x, y, width, height)
        root.onBeginDrag()
    }
    function resizeEdges(left, top, right, bottom, dx, dy) {
        var g = pressGeometry
        var x0 = g.x, y0 = g.y, x1 = g.x + g.width, y1 = g.y + g.height
        if (left) x0 = Math.max(0, Math.min(g.x + dx, x1 - minWidth))
        if (right) x1 = Math.min(parent.width, Math.max(x1 + dx, x0 + minWidth))
        if (top) y0 = Math.max(0, Math.min(g.y + dy, y1 - minHeight))
        if (bottom) y1 = Math.min(parent.height, Math.max(y1 + dy, y0 + minHeight))
        x = x0; y = y0; width = x1 - x0; height = y1 - y0
        storeRect()
    }
    function endResize() {
        storeRect()
        root.onEndDrag()
    }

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

    Canvas {
        id: ellipseCanvas
        objectName: "ellipseCanvas"
        visible: root.isEllipse
        anchors.fill: parent
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var d = root.m_signData
            if (!d)
                return
            var half = root.strokeWidth / 2
            ctx.globalAlpha = d.alpha
            ctx.beginPath()
            ctx.ellipse(half, half, Math.max(0, width - 2 * half), Math.max(0, height - 2 * half))
            if (d.fillColor !== "") {
                ctx.fillStyle = d.fillColor
                ctx.fill()
            }
            if (root.strokeWidth > 0 && d.borderColor !== "") {
                ctx.lineWidth = root.strokeWidth
                ctx.strokeStyle = d.borderColor
                ctx.stroke()
            }
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        Connections {
            target: root.m_signData
            function onAlphaChanged() { ellipseCanvas.requestPaint() }
            function onThicknessChanged() { ellipseCanvas.requestPaint() }
            function onFillColorChanged() { ellipseCanvas.requestPaint() }
            function onBorderColorChanged() { ellipseCanvas.requestPaint() }
        }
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
            onMovedBy: function(dx, dy) {
                root.resizeEdges(modelData.l, modelData.t, modelData.r, modelData.b, dx, dy)
            }
            onReleased: root.endResize()
        }
    }
}
