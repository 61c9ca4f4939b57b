pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic

Popup {
    id: menu
    // Entries with `text` and `action` (a function run on click).
    property var menuModel: []
    // An entry was clicked (after its action, if it has one).
    signal triggered(int index)

    width: 112
    height: list.contentHeight + 10
    padding: 0

    background: Item {
        WSShadow {
            anchors.fill: panel
            strength: 0.45
        }
        Rectangle {
            id: panel
            anchors.fill: parent
            color: "#FAFAFA"
            radius: 4
            border.width: 1
            border.color: "#C6C6C6"
        }
    }

    contentItem: ListView {
        id: list
        x: 8
        y: 5
        width: menu.width - 8
        height: contentHeight
        spacing: 4
        interactive: false
        model: menu.menuModel
        delegate: Rectangle {
            id: menuRow
            required property var modelData
            required property int index
            width: list.width - 8
            height: 22
            radius: 5
            color: rowArea.containsMouse ? "#E5E5E5" : "#FAFAFA"
            Text {
                anchors.centerIn: parent
                text: menuRow.modelData.text
                font.pixelSize: 14
                color: "black"
            }
            MouseArea {
                id: rowArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    if (typeof menuRow.modelData.action === "function")
                        menuRow.modelData.action()
                    menu.triggered(menuRow.index)
                    menu.close()
                }
            }
        }
    }
}
