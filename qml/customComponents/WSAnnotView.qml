import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// A note annotation over the page: a coloured square with the note icon. It can be selected and
// moved; the new position is written into the record when the drag ends.
Item {
    id: root
    objectName: "WSAnnotView"

    property var m_signData: null
    property real m_scale: 1.0
    property var document: null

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

    Rectangle {
        objectName: "noteSquare"
        anchors.fill: parent
        color: root.m_signData && root.m_signData.fillColor !== "" ? root.m_signData.fillColor : "#FFFF00"
        opacity: root.m_signData ? root.m_signData.alpha : 1
    }
    Image {
        anchors.fill: parent
        anchors.margins: 2
        source: "qrc:/icons/resources/annotMouse.svg"
        sourceSize: Qt.size(width, height)
    }
    Rectangle {
        objectName: "selectionFrame"
        anchors.fill: parent
        visible: root.selected
        color: "transparent"
        border.width: 2
        border.color: WSTheme.brandColor
    }

    MouseArea {
        id: dragArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        drag.target: root.selected && root.dragAllowed() ? root : undefined
        drag.threshold: 2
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
}
