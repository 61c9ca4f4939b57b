pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// A line or arrow annotation over the page. While selected its two ends carry round handles; moving
// one shows a guide line in the page view and, on release, recomputes the item's box and ends.
WSAnnotFrame {
    id: root
    objectName: "WSAnnotLineView"
    markerX: (root.width - 15) / 2
    markerY: (root.height - 15) / 2

    property int m_margin: 0

    signal drawDragLine()
    signal shouldRefresh()
    signal signDataDeSelect()

    // The ends of the segment being dragged, in the coordinates of the view's parent.
    property point startPInFather: Qt.point(0, 0)
    property point endPInFather: Qt.point(0, 0)

    readonly property bool isArrow: m_signData ? m_signData.signType === WSSignType.AnnotArrowLineData : false
    readonly property real strokeWidth: m_signData ? m_signData.thickness * m_scale : 0
    readonly property real handleSize: 13

    // The ends in view coordinates, scaled from the record's box.
    function viewPoint(p) {
        var r = m_signData.rectInPDF
        var sx = r.width > 0 ? (width - 2 * m_margin) / r.width : 0
        var sy = r.height > 0 ? (height - 2 * m_margin) / r.height : 0
        return Qt.point(m_margin + p.x * sx, m_margin + p.y * sy)
    }
    readonly property point startInView: m_signData ? viewPoint(m_signData.startP) : Qt.point(0, 0)
    readonly property point endInView: m_signData ? viewPoint(m_signData.endP) : Qt.point(0, 0)
    // An arrow's head at its end: the tip and the two base corners, in view coordinates.
    readonly property var arrowHead: isArrow ? WSGestureGeometry.arrowHead(startInView, endInView, strokeWidth) : []

    onSelectedChanged: if (!selected) root.signDataDeSelect()

    // Recomputes box and ends from two points in the parent's pixels, as when the line was drawn.
    function storeEnds(startInFather, endInFather) {
        var d = m_signData
        var view = Qt.size(parent.width, parent.height)
        var s0 = d.convertRect(Qt.rect(startInFather.x, startInFather.y, 0, 0), view, d.pageSize)
        var e0 = d.convertRect(Qt.rect(endInFather.x, endInFather.y, 0, 0), view, d.pageSize)
        var s = Qt.point(s0.x, s0.y), e = Qt.point(e0.x, e0.y)
        var box = WSGestureGeometry.lineBox(s, e, d.thickness, isArrow)
        d.rectInPDF = box
        d.startP = Qt.point(s.x - box.x, s.y - box.y)
        d.endP = Qt.point(e.x - box.x, e.y - box.y)
    }

    Canvas {
        id: canvas
        objectName: "lineCanvas"
        anchors.fill: parent
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var d = root.m_signData
            if (!d || d.fillColor === "")
                return
            var a = root.startInView, b = root.endInView
            ctx.globalAlpha = d.alpha
            ctx.strokeStyle = d.fillColor
            ctx.fillStyle = d.fillColor
            ctx.lineWidth = root.strokeWidth
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.moveTo(a.x, a.y)
            ctx.lineTo(b.x, b.y)
            ctx.stroke()
            if (root.isArrow) {
                var head = root.arrowHead
                ctx.beginPath()
                ctx.moveTo(head[0].x, head[0].y)
                ctx.lineTo(head[1].x, head[1].y)
                ctx.lineTo(head[2].x, head[2].y)
                ctx.closePath()
                ctx.fill()
            }
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        Connections {
            target: root.m_signData
            function onAlphaChanged() { canvas.requestPaint() }
            function onThicknessChanged() { canvas.requestPaint() }
            function onFillColorChanged() { canvas.requestPaint() }
            function onBorderColorChanged() { canvas.requestPaint() }
        }
    }

    // The two end handles. While one is dragged it leaves its place in the layout and follows the
    // pointer; the page view draws the guide line between the two reported ends.
    handles: Repeater {
        model: root.selected ? 2 : 0
        delegate: Rectangle {
            id: endHandle
            required property int index
            objectName: index === 0 ? "startHandle" : "endHandle"
            readonly property point anchorPoint: index === 0 ? root.startInView : root.endInView
            property bool dragging: false
            width: root.handleSize
            height: root.handleSize
            radius: width / 2
            color: "white"
            border.width: 1
            border.color: WSTheme.brandColor
            z: 10
            // While dragged the handle keeps the place the pointer gives it.
            Binding on x {
                value: endHandle.anchorPoint.x - root.handleSize / 2
                when: !endHandle.dragging
                restoreMode: Binding.RestoreNone
            }
            Binding on y {
                value: endHandle.anchorPoint.y - root.handleSize / 2
                when: !endHandle.dragging
                restoreMode: Binding.RestoreNone
            }

            function centreInFather() {
                return root.mapToItem(root.parent, x + width / 2, y + height / 2)
            }
            function otherCentreInFather() {
                var other = index === 0 ? root.endInView : root.startInView
                return root.mapToItem(root.parent, other.x, other.y)
            }
            function report() {
                var mine = centreInFather(), other = otherCentreInFather()
                root.startPInFather = index === 0 ? mine : other
                root.endPInFather = index === 0 ? other : mine
                root.drawDragLine()
            }

            MouseArea {
                anchors.fill: parent
                enabled: root.document && root.document.editPermissiOnlyCheck()
                preventStealing: true
                cursorShape: Qt.CrossCursor
                property point origin
                property point handleStart
                onPressed: function(mouse) {
                    origin = mapToItem(null, mouse.x, mouse.y)
                    handleStart = Qt.point(endHandle.x, endHandle.y)
                    endHandle.dragging = true
                    root.onBeginDrag()
                }
                onPositionChanged: function(mouse) {
                    if (!pressed)
                        return
                    var p = mapToItem(null, mouse.x, mouse.y)
                    endHandle.x = handleStart.x + p.x - origin.x
                    endHandle.y = handleStart.y + p.y - origin.y
                    endHandle.report()
                }
                onReleased: {
                    var mine = endHandle.centreInFather(), other = endHandle.otherCentreInFather()
                    endHandle.dragging = false
                    root.storeEnds(endHandle.index === 0 ? mine : other, endHandle.index === 0 ? other : mine)
                    root.onEndDrag()
                    root.shouldRefresh()
                }
            }
        }
    }
}
