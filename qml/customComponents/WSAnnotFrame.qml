import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// What every annotation view on the page shares: selection and focus, the Delete key, the
// selection frame, the note marker, the drag area (click to select, right click for the menu, drag
// to move, the new place written into the record), the note's tooltip and the context menu.
// A view's own drawing goes inside (under the frame's parts); its handles go into `handles` (over
// them).
Item {
    id: root

    property var m_signData: null
    property real m_scale: 1.0
    property var document: null

    // Width of the selection frame; where the note marker sits and whether the view shows one.
    property int frameWidth: 2
    property bool showsContentMarker: true
    property real markerX: width
    property real markerY: -15
    // Whether the record follows the item while it is dragged, or only when the drag ends.
    property bool storesWhileDragging: true

    default property alias content: contentLayer.data
    property alias handles: handleLayer.data

    signal onClick()
    signal onDelete()
    signal onBeginDrag()
    signal onEndDrag()

    readonly property bool selected: m_signData ? m_signData.isSelect : false
    readonly property string contentText: m_signData ? m_signData.content : ""

    focus: selected
    onSelectedChanged: if (selected) forceActiveFocus()
    Component.onCompleted: if (selected) forceActiveFocus()

    function dragAllowed() {
        return document && document.readerType === WSSignType.Normal && document.editPermissiOnlyCheck()
    }
    function storeRect() {
        if (!m_signData || !parent || parent.width <= 0 || parent.height <= 0)
            return
        m_signData.rectInPDF = m_signData.convertRect(Qt.rect(x, y, width, height),
                                                      Qt.size(parent.width, parent.height), m_signData.pageSize)
    }
    // Resizing by a handle: the geometry at the press, then boxes from WSGestureGeometry (an empty
    // one when the handle can go no further).
    property rect pressGeometry
    function beginResize() {
        pressGeometry = Qt.rect(x, y, width, height)
        root.onBeginDrag()
    }
    function resizeTo(box) {
        if (box.width === 0 && box.height === 0)
            return
        x = box.x; y = box.y; width = box.width; height = box.height
        if (storesWhileDragging)
            storeRect()
    }
    function endResize() {
        storeRect()
        root.onEndDrag()
    }
    function requestDelete() {
        if (document && !document.editPermissionCheck())
            return
        root.onDelete()
    }

    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) {
            event.accepted = true
            requestDelete()
        }
    }

    Item {
        id: contentLayer
        anchors.fill: parent
    }

    Rectangle {
        objectName: "selectionFrame"
        anchors.fill: parent
        visible: root.selected
        color: "transparent"
        border.width: root.frameWidth
        border.color: WSTheme.brandColor
    }

    Image {
        objectName: "contentMarker"
        visible: root.showsContentMarker && root.contentText !== ""
        source: "qrc:/icons/resources/annot_yellow_content.svg"
        width: 15
        height: 15
        x: root.markerX
        y: root.markerY
    }

    MouseArea {
        id: dragArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        drag.target: root.selected && root.dragAllowed() ? root : undefined
        drag.threshold: 2
        // The item follows the pointer from where it was pressed: the way to the threshold is
        // not lost.
        drag.smoothed: false
        drag.minimumX: 0
        drag.minimumY: 0
        drag.maximumX: root.parent ? root.parent.width - root.width : 0
        drag.maximumY: root.parent ? root.parent.height - root.height : 0
        onClicked: function(mouse) {
            if (mouse.button === Qt.RightButton) {
                contextMenu.popup()
                return
            }
            if (!root.selected && root.document && !root.document.editPermissionCheck())
                return
            root.onClick()
        }
        drag.onActiveChanged: {
            if (drag.active) {
                root.onBeginDrag()
            } else {
                root.storeRect()
                root.onEndDrag()
            }
        }
    }
    onXChanged: if (storesWhileDragging && dragArea.drag.active) storeRect()
    onYChanged: if (storesWhileDragging && dragArea.drag.active) storeRect()

    WSAnnotToolTip {
        visible: dragArea.containsMouse && root.contentText !== ""
        author: root.m_signData ? root.m_signData.author : ""
        content: root.contentText
    }

    Menu {
        id: contextMenu
        MenuItem {
            text: "删除"
            onTriggered: root.requestDelete()
        }
    }

    Item {
        id: handleLayer
        anchors.fill: parent
    }
}
