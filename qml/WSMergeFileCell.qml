import QtQuick
import QtQuick.Layouts
import ZIDed 1.0
import "customComponents"

// A row of the merge page's list: name, date and size of one input, and its delete button.
// With selectIndex -1 it is the list's static header ("名称", "日期", "大小").
Item {
    id: cell
    property string name: ""
    property string time: ""
    property string size: ""
    property int selectIndex: -1
    property bool selected: false
    property bool dragBehavior: false
    property alias content: content

    signal deleteBtnClicked()
    signal cellPressed(Rectangle content)
    signal cellReleased(Rectangle contentArea, Rectangle content)
    signal cellPositionChanged(Rectangle content, MouseArea listMouseArea)
    signal cellAnimationStoped()

    readonly property bool isHeader: selectIndex < 0
    height: 40

    Rectangle {
        id: contentArea
        anchors.fill: parent
        color: "transparent"

        Rectangle {
            id: content
            objectName: "mergeCellContent"
            width: contentArea.width
            height: contentArea.height
            color: cell.selected ? WSTheme.brandColor : (rowMouse.containsMouse ? "#E0F5FF" : "white")

            MouseArea {
                id: rowMouse
                anchors.fill: parent
                enabled: !cell.isHeader
                hoverEnabled: true
                onPressed: cell.cellPressed(content)
                onReleased: cell.cellReleased(contentArea, content)
                onPositionChanged: if (pressed) cell.cellPositionChanged(content, rowMouse)
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                spacing: 0
                Text {
                    Layout.fillWidth: true
                    Layout.minimumWidth: 100
                    Layout.leftMargin: 16
                    text: cell.name
                    elide: Text.ElideMiddle
                    font.pixelSize: 14
                    color: cell.selected ? "white" : WSTheme.title
                }
                Text {
                    Layout.preferredWidth: 92
                    horizontalAlignment: Text.AlignRight
                    text: cell.time
                    font.pixelSize: 14
                    color: cell.selected ? "white" : WSTheme.title
                }
                Text {
                    Layout.preferredWidth: 133
                    Layout.rightMargin: 36
                    horizontalAlignment: Text.AlignRight
                    text: cell.size
                    font.pixelSize: 14
                    color: cell.selected ? "white" : WSTheme.title
                }
                Rectangle {
                    objectName: "mergeRowDelete"
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                    radius: 2
                    opacity: cell.isHeader ? 0 : 1
                    color: deleteMouse.containsMouse ? WSTheme.btnBackground : "transparent"
                    Image {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        source: "qrc:/icons/resources/file_delete_red.png"
                    }
                    MouseArea {
                        id: deleteMouse
                        anchors.fill: parent
                        enabled: !cell.isHeader
                        hoverEnabled: true
                        onClicked: cell.deleteBtnClicked()
                    }
                }
                Item { Layout.preferredWidth: Math.min(273, Math.max(0, cell.width - 600)) }
            }

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: WSTheme.border
            }
        }
    }
}
