import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// The home page: the recently opened files, most recent first; a click opens one.
Rectangle {
    id: root
    color: "white"
    signal selectFiles(var files)

    property var files: []

    function reload() { files = WSFileStorageManager.getAllFiles() }

    Component.onCompleted: reload()

    Text {
        id: heading
        x: 32
        y: 24
        text: "最近打开"
        font.pixelSize: 16
        font.bold: true
        color: WSTheme.title
    }

    Text {
        anchors.centerIn: parent
        visible: root.files.length === 0
        text: "拖入 PDF 文件，或从菜单“文件 > 打开...”打开文件"
        font.pixelSize: 14
        color: WSTheme.second
    }

    ListView {
        id: list
        objectName: "recentList"
        anchors.top: heading.bottom
        anchors.topMargin: 16
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        clip: true
        model: root.files
        ScrollBar.vertical: ScrollBar {}
        delegate: Rectangle {
            required property var modelData
            width: ListView.view.width
            height: 48
            color: rowMouse.containsMouse ? WSTheme.background : "white"
            Text {
                id: nameText
                x: 8
                y: 6
                width: parent.width - 200
                text: modelData.fileName
                font.pixelSize: 14
                color: WSTheme.title
                elide: Text.ElideMiddle
            }
            Text {
                x: 8
                anchors.top: nameText.bottom
                anchors.topMargin: 2
                width: parent.width - 200
                text: modelData.folderPath
                font.pixelSize: 12
                color: WSTheme.second
                elide: Text.ElideMiddle
            }
            Text {
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: WSUtil.formatDate(modelData.openTime) + "   " + modelData.sizeText
                font.pixelSize: 12
                color: WSTheme.second
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: WSTheme.dividers }
            MouseArea {
                id: rowMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: root.selectFiles([modelData.filePath])
            }
        }
    }
}
