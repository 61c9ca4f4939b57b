import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0
import "customComponents"

// A picture or signature placed on the page: the image rotated by the record's angle, movable
// when it arrived selected, resizable from its bottom-right corner with its aspect ratio kept,
// and rotatable from a handle at the top-right corner.
Item {
    id: root
    objectName: "WSPic"

    property var m_signData: null
    property real m_scale: 1.0
    property var document: null

    signal onClick()
    signal onDelete()
    signal onBeginDrag()
    signal onEndDrag()

    readonly property bool selected: m_signData ? m_signData.isSelect : false
    // Only a picture that was selected when its view was made can be moved.
    property bool movable: false
    readonly property real minSize: 10

    rotation: m_signData ? m_signData.degree : 0
    focus: selected
    onSelectedChanged: if (selected) forceActiveFocus()
    Component.onCompleted: {
        movable = selected
        if (selected)
            forceActiveFocus()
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
    // Width change dx; the height follows by whScale. Sizes under the minimum or past the page's
    // right or bottom edge are refused.
    function resizeBy(dx) {
        var g = pressGeometry
        var scale = m_signData && m_signData.whScale > 0 ? m_signData.whScale : (g.height > 0 ? g.width / g.height : 1)
        var w = g.width + dx
        var h = g.height + dx / scale
        if (w < minSize || h < minSize)
            return
        if (g.x + w > parent.width || g.y + h > parent.height)
            return
        width = w
        height = h
        storeRect()
    }

    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) {
            event.accepted = true
            root.onDelete()
        }
    }

    Image {
        objectName: "picture"
        anchors.fill: parent
        anchors.margins: 1
        source: root.m_signData ? root.m_signData.picUrl : ""
        // Decoded no larger than the screen needs: a photo of 50 megapixels would otherwise
        // take 200 MB while it is on the page.
        sourceSize.width: 2048
        sourceSize.height: 2048
        // Upright as the photo's orientation tag says, as every viewer shows it and the save writes it.
        autoTransform: true
        smooth: true
        mipmap: true
        asynchronous: false
    }

    Rectangle {
        objectName: "selectionFrame"
        anchors.fill: parent
        visible: root.selected
        color: "transparent"
        border.width: 1
        border.color: WSTheme.brandColor
    }

    MouseArea {
        id: dragArea
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        drag.target: root.movable && root.document && root.document.readerType === WSSignType.Normal ? root : undefined
        drag.threshold: 2
        // The item follows the pointer from where it was pressed: the way to the threshold is
        // not lost.
        drag.smoothed: false
        drag.minimumX: 0
        drag.minimumY: 0
        drag.maximumX: root.parent ? root.parent.width - root.width : 0
        drag.maximumY: root.parent ? root.parent.height - root.height : 0
        onClicked: function(mouse) {
            if (mouse.button === Qt.RightButton)
                contextMenu.popup()
            else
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
    onXChanged: if (dragArea.drag.active) storeRect()
    onYChanged: if (dragArea.drag.active) storeRect()

    Menu {
        id: contextMenu
        MenuItem {
            text: "删除"
            onTriggered: root.onDelete()
        }
    }

    WSItemHandle {
        objectName: "resizeHandle"
        visible: root.selected
        x: root.width - width / 2
        y: root.height - height / 2
        cursorShape: Qt.SizeFDiagCursor
        onPressedAt: root.beginResize()
        onMovedBy: function(dx, dy) { root.resizeBy(dx) }
        onReleased: {
            root.storeRect()
            root.onEndDrag()
        }
    }

    Image {
        id: rotateHandle
        objectName: "rotateHandle"
        visible: root.selected
        source: "qrc:/icons/resources/edit_rotate.png"
        width: 20
        height: 20
        x: root.width + 10 - width / 2
        y: -10 - height / 2
        z: 10
        MouseArea {
            anchors.fill: parent
            preventStealing: true
            property point centre
            property real startAngle
            property real startRotation
            function angleOf(mouse) {
                var p = mapToItem(null, mouse.x, mouse.y)
                return Math.atan2(p.y - centre.y, p.x - centre.x) * 180 / Math.PI
            }
            onPressed: function(mouse) {
                centre = root.mapToItem(null, root.width / 2, root.height / 2)
                startAngle = angleOf(mouse)
                startRotation = root.m_signData ? root.m_signData.degree : 0
                root.onBeginDrag()
            }
            onPositionChanged: function(mouse) {
                if (!pressed || !root.m_signData)
                    return
                // Whole degrees, the fraction dropped, not normalised.
                root.m_signData.degree = Math.trunc(startRotation + angleOf(mouse) - startAngle)
            }
            onReleased: root.onEndDrag()
        }
    }
}
