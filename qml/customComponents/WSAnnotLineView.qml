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

    readonly property real strokeWidth: m_signData ? m_signData.thickness * m_scale : 0
    readonly property real handleSize: 13

    // The ends in view coordinates, scaled from the record's box.
    readonly property point startInView: shape.startInView
    readonly property point endInView: shape.endInView
    // An arrow's head at its end: the tip and the two base corners, in view coordinates.
    readonly property var arrowHead: shape.arrowHead

    onSelectedChanged: if (!selected) root.signDataDeSelect()

    WSAnnotShapeItem {
        id: shape
        objectName: "lineShape"
        anchors.fill: parent
        record: root.m_signData
        lineWidth: root.strokeWidth
        margin: root.m_margin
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
                    // Box and ends are made again from the two points, as when the line was drawn.
                    shape.storeEnds(endHandle.index === 0 ? mine : other, endHandle.index === 0 ? other : mine,
                                    Qt.size(root.parent.width, root.parent.height))
                    root.onEndDrag()
                    root.shouldRefresh()
                }
            }
        }
    }
}
