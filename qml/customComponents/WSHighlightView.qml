import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// One rectangle of a text highlight. The page item paints the highlight itself; this view only
// frames it while selected, marks a highlight with content and takes clicks and deletion.
Item {
    id: root
    objectName: "WSHighlightView"

    property var m_signData: null
    property bool showYellowContent: false

    signal onClick()
    signal onDelete()
    signal onDoubleClick()

    readonly property bool selected: m_signData ? m_signData.isSelect : false
    readonly property string contentText: m_signData ? m_signData.content : ""

    focus: selected
    onSelectedChanged: if (selected) forceActiveFocus()
    Component.onCompleted: if (selected) forceActiveFocus()

    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) {
            event.accepted = true
            root.onDelete()
        }
    }

    Rectangle {
        objectName: "selectionFrame"
        anchors.fill: parent
        visible: root.selected
        color: "transparent"
        border.width: 2
        border.color: WSTheme.brandColor
    }

    Image {
        objectName: "contentMarker"
        visible: root.showYellowContent
        source: "qrc:/icons/resources/annot_yellow_content.svg"
        width: 15
        height: 15
        x: 0
        y: -height
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: function(mouse) {
            if (mouse.button === Qt.RightButton)
                contextMenu.popup()
            else
                root.onClick()
        }
        onDoubleClicked: function(mouse) {
            if (mouse.button === Qt.LeftButton)
                root.onDoubleClick()
        }
    }

    WSAnnotToolTip {
        visible: area.containsMouse && root.contentText !== ""
        author: root.m_signData ? root.m_signData.author : ""
        content: root.contentText
    }

    Menu {
        id: contextMenu
        MenuItem {
            text: "删除"
            onTriggered: root.onDelete()
        }
    }
}
