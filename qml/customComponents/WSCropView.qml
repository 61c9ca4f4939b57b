pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import ZIDed 1.0

// The crop box: a dashed frame with four corner handles that can always be moved and resized.
// Every change is written into the record at once; a double click opens the crop settings.
Item {
    id: root
    objectName: "WSCropView"

    property var m_signData: null
    property real m_scale: 1.0

    signal onClick()
    signal onDelete()
    signal onBeginDrag()
    signal onEndDrag()
    signal onDoubleClick()

    readonly property bool selected: m_signData ? m_signData.isSelect : false
    readonly property real minWidth: 15
    readonly property real minHeight: 5
    // Dragging stops for good once the box loses its selection.
    property bool dragEnabled: true

    focus: selected
    Component.onCompleted: if (selected) forceActiveFocus()
    onSelectedChanged: {
        if (selected)
            forceActiveFocus()
        else
            dragEnabled = false
    }

    function storeRect() {
        if (!m_signData || !parent || parent.width <= 0 || parent.height <= 0)
            return
        m_signData.rectInPDF = m_signData.convertRect(Qt.rect(x, y, width, height),
                                                      Qt.size(parent.width, parent.height), m_signData.pageSize)
    }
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

    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) {
            event.accepted = true
            root.onDelete()
        }
    }

    Shape {
        objectName: "dashedFrame"
        anchors.fill: parent
        anchors.margins: 1
        ShapePath {
            strokeColor: "black"
            strokeWidth: 1
            fillColor: "transparent"
            strokeStyle: ShapePath.DashLine
            dashPattern: [5, 5]
            startX: 0; startY: 0
            PathLine { x: root.width - 2; y: 0 }
            PathLine { x: root.width - 2; y: root.height - 2 }
            PathLine { x: 0; y: root.height - 2 }
            PathLine { x: 0; y: 0 }
        }
    }

    MouseArea {
        id: dragArea
        anchors.fill: parent
        drag.target: root.dragEnabled ? root : undefined
        drag.threshold: 2
        // The item follows the pointer from where it was pressed: the way to the threshold is
        // not lost.
        drag.smoothed: false
        drag.minimumX: 0
        drag.minimumY: 0
        drag.maximumX: root.parent ? root.parent.width - root.width : 0
        drag.maximumY: root.parent ? root.parent.height - root.height : 0
        onClicked: root.onClick()
        onDoubleClicked: root.onDoubleClick()
        drag.onActiveChanged: drag.active ? root.onBeginDrag() : root.onEndDrag()
    }
    onXChanged: if (dragArea.drag.active) storeRect()
    onYChanged: if (dragArea.drag.active) storeRect()

    Repeater {
        model: [
            { l: 1, t: 1, r: 0, b: 0, fx: 0, fy: 0, c: Qt.SizeFDiagCursor },
            { l: 0, t: 1, r: 1, b: 0, fx: 1, fy: 0, c: Qt.SizeBDiagCursor },
            { l: 0, t: 0, r: 1, b: 1, fx: 1, fy: 1, c: Qt.SizeFDiagCursor },
            { l: 1, t: 0, r: 0, b: 1, fx: 0, fy: 1, c: Qt.SizeBDiagCursor }
        ]
        delegate: WSItemHandle {
            required property var modelData
            objectName: "handle" + modelData.l + modelData.t + modelData.r + modelData.b
            frameColor: "black"
            x: root.width * modelData.fx - width / 2
            y: root.height * modelData.fy - height / 2
            cursorShape: modelData.c
            onPressedAt: root.beginResize()
            onMovedBy: function(dx, dy) {
                root.resizeEdges(modelData.l, modelData.t, modelData.r, modelData.b, dx, dy)
            }
            onReleased: root.onEndDrag()
        }
    }
}
