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

    // Corner resizing with the aspect ratio of the box at the press; the corner opposite the
    // handle stays where it is.
    property rect pressGeometry
    function beginResize() {
        pressGeometry = Qt.rect(x, y, width, height)
        root.onBeginDrag()
    }
    function resizeCorner(left, top, dx, dy) {
        var g = pressGeometry
        if (g.width <= 0 || g.height <= 0)
            return
        var ratio = g.width / g.height
        var w = g.width + (left ? -dx : dx)
        var h = w / ratio
        if (w < minSize || h < minSize)
            return
        var nx = left ? g.x + g.width - w : g.x
        var ny = top ? g.y + g.height - h : g.y
        if (nx < 0 || ny < 0 || nx + w > parent.width || ny + h > parent.height)
            return
        x = nx; y = ny; width = w; height = h
    }
    function endResize() {
        storeRect()
        root.onEndDrag()
    }

    Canvas {
        id: canvas
        objectName: "inkCanvas"
        anchors.fill: parent
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var d = root.m_signData
            if (!d)
                return
            var box = d.rectInPDF
            if (box.width <= 0 || box.height <= 0)
                return
            var s = Math.min(width / box.width, height / box.height)
            var lw = root.strokeWidth
            ctx.globalAlpha = d.alpha
            ctx.strokeStyle = d.fillColor
            ctx.fillStyle = d.fillColor
            ctx.lineWidth = lw
            ctx.lineCap = d.lineType === 1 ? "round" : "square"
            ctx.lineJoin = "round"
            var paths = d.drawPaths
            for (var i = 0; i < paths.length; ++i) {
                var path = paths[i]
                if (path.length === 1) {
                    ctx.beginPath()
                    ctx.arc(path[0].x * s * box.width, path[0].y * s * box.height, lw / 2, 0, 2 * Math.PI)
                    ctx.fill()
                    continue
                }
                ctx.beginPath()
                for (var j = 0; j < path.length; ++j) {
                    var px = path[j].x * s * box.width, py = path[j].y * s * box.height
                    if (j === 0)
                        ctx.moveTo(px, py)
                    else
                        ctx.lineTo(px, py)
                }
                ctx.stroke()
            }
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        Connections {
            target: root.m_signData
            function onAlphaChanged() { canvas.requestPaint() }
            function onThicknessChanged() { canvas.requestPaint() }
            function onFillColorChanged() { canvas.requestPaint() }
            function onDrawPathsChanged() { canvas.requestPaint() }
            function onLineTypeChanged() { canvas.requestPaint() }
        }
    }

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
            onMovedBy: function(dx, dy) { root.resizeCorner(modelData.l, modelData.t, dx, dy) }
            onReleased: root.endResize()
        }
    }
}
