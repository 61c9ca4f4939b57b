import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0
import "../customComponents"

// The thumbnail strip of the left side bar: every page as a small page item with its number.
Rectangle {
    id: root
    property var document: null
    signal pageSelected(int pageNumber)
    signal closeClicked()
    property alias listView: list
    property int currentPage: 0
    property int pageCount: document ? document.getPageCount() : 0
    color: "white"

    function scrollToPage(page) {
        if (!visible || page === currentPage || page < 0 || page >= pageCount)
            return
        list.positionViewAtIndex(page, ListView.Beginning)
        currentPage = page
    }

    onVisibleChanged: if (visible && document) scrollToPage(document.currentPage)

    Connections {
        target: root.document
        function onPageCountChanged() { root.pageCount = root.document.getPageCount() }
    }

    Text {
        id: heading
        x: 16
        y: 20
        height: 21
        text: "缩略图"
        font.pixelSize: 13
        color: WSTheme.title
    }
    WSReaderToolBarBtn {
        anchors.top: parent.top
        anchors.topMargin: 20
        anchors.right: parent.right
        anchors.rightMargin: 20
        width: 16
        height: 16
        btnInset: 0
        btnDes: "关闭"
        imgSource: "qrc:/icons/resources/edit-clear.png"
        onClicked: root.closeClicked()
    }
    Rectangle {
        id: line
        anchors.top: heading.bottom
        anchors.topMargin: 4
        x: 16
        width: parent.width - 32
        height: 1
        color: WSTheme.border
    }

    ListView {
        id: list
        objectName: "thumbnailList"
        anchors.top: line.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: root.pageCount
        ScrollBar.vertical: ScrollBar {}
        delegate: Rectangle {
            id: row
            required property int index
            readonly property size pageSize: root.document ? root.document.getPageSize(index) : Qt.size(1, 1)
            readonly property real thumbWidth: width * 0.67
            readonly property real thumbHeight: pageSize.width > 0 ? thumbWidth * pageSize.height / pageSize.width : thumbWidth
            width: ListView.view.width
            height: thumbHeight + 8 + 20 + 8 + 8
            color: "white"
            Rectangle {
                id: frame
                y: 8
                anchors.horizontalCenter: parent.horizontalCenter
                width: row.thumbWidth + 12
                height: row.thumbHeight + 12
                border.width: 2
                border.color: WSTheme.border
                color: root.currentPage === row.index ? WSTheme.border : "white"
                clip: true
                PdfImageItem {
                    anchors.centerIn: parent
                    width: row.thumbWidth
                    height: row.thumbHeight
                    isThumb: true
                    document: root.document
                    pageNumber: row.index
                }
            }
            Text {
                anchors.top: frame.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                height: 20
                verticalAlignment: Text.AlignVCenter
                text: row.index + 1
                font.pixelSize: 12
                color: "black"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    root.currentPage = row.index
                    root.pageSelected(row.index)
                }
            }
        }
    }
}
