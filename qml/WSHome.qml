import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// The home page: "最近" (every recorded file) and "收藏" (the starred ones) on the left, the
// table of files on the right.
Rectangle {
    id: root
    color: "white"

    property string title: "主页"
    property bool selected: false
    property alias currentIndex: sideList.currentIndex
    property alias tabIndex: table.tabIndex
    property alias table: table

    signal selectFiles(var filePaths)

    // Reads the recent-files store again.
    function updateFiles() { table.loadAllFiles() }
    function reload() { updateFiles() }

    ListView {
        id: sideList
        objectName: "homeSideList"
        width: 216
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        interactive: false
        currentIndex: 0
        model: ["最近", "收藏"]
        onCurrentIndexChanged: table.tabIndex = currentIndex
        delegate: Item {
            id: entry
            required property int index
            required property string modelData
            width: ListView.view.width
            height: 49
            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 4
                anchors.bottomMargin: 4
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                radius: 8
                color: entry.ListView.isCurrentItem ? "#EBEBEB" : "transparent"
                Text {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.modelData
                    font.pixelSize: 14
                    color: WSTheme.title
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: entry.ListView.view.currentIndex = entry.index
            }
        }
    }

    WSHomeFileTableView {
        id: table
        objectName: "homeTable"
        anchors.left: sideList.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        onOpenFileFromFilePath: function(filePaths) { root.selectFiles(filePaths) }
    }
}
