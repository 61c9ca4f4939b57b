pragma ComponentBehavior: Bound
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
    // The rotate and delete windows belong to the reader, which opens them for the menu too.
    signal rotatePageClicked()
    signal deletePageClicked()
    property alias listView: list
    property alias addButton: addButton
    property alias rotateButton: rotateButton
    property alias deleteButton: deleteButton
    property int currentPage: 0
    property int pageCount: document ? document.provisionalPageCount() : 0
    // Raised whenever the document's pages change (count or size), so the rows read their sizes again.
    property int sizesRevision: 0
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
        function onPageCountChanged() {
            root.sizesRevision = root.sizesRevision + 1
            root.pageCount = root.document.getPageCount()
            if (root.currentPage >= root.pageCount)
                root.currentPage = Math.max(0, root.pageCount - 1)
        }
        // A crop or a quarter turn changes a page's size without changing the count; so can a
        // reload after a save. The frames follow the new sizes.
        function onPageRotateChanged() { root.sizesRevision = root.sizesRevision + 1 }
        function onReloadedFromDisk() { root.sizesRevision = root.sizesRevision + 1 }
    }

    // Page commands change the file: a signed-in user and the edit permission first.
    function pageCommandAllowed() {
        if (!document)
            return false
        if (!WSAppSettings.isLogin()) {
            WSAppSettings.openPreferenceMenu()
            return false
        }
        return document.editPermissionCheck()
    }
    function addBlankPage() {
        if (pageCommandAllowed())
            document.addBlankPage(document.currentPage, 1, Qt.size(0, 0))
    }
    function rotatePage() {
        if (!pageCommandAllowed())
            return
        document.readerType = WSSignType.Normal
        rotatePageClicked()
    }
    function deletePage() {
        if (pageCommandAllowed() && document.getPageCount() > 1)
            deletePageClicked()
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

    Row {
        id: commands
        anchors.top: line.bottom
        anchors.topMargin: 8
        x: 20
        spacing: 16
        WSReaderToolBarBtn {
            id: addButton
            objectName: "thumbAddButton"
            width: 20; height: 20; btnInset: 2
            btnDes: "添加空白页"
            imgSource: "qrc:/icons/resources/reader_thumb_add.png"
            onClicked: root.addBlankPage()
        }
        WSReaderToolBarBtn {
            id: rotateButton
            objectName: "thumbRotateButton"
            width: 20; height: 20; btnInset: 2
            btnDes: "旋转当前页"
            imgSource: "qrc:/icons/resources/reader_thumb_rotate.svg"
            onClicked: root.rotatePage()
        }
        WSReaderToolBarBtn {
            id: deleteButton
            objectName: "thumbDeleteButton"
            width: 20; height: 20; btnInset: 2
            btnDes: "删除当前页"
            btnEnable: root.pageCount > 1
            imgSource: "qrc:/icons/resources/reader_thumb_delete.png"
            onClicked: root.deletePage()
        }
    }
    Rectangle {
        id: line2
        anchors.top: commands.bottom
        anchors.topMargin: 2
        x: 16
        width: parent.width - 32
        height: 1
        color: WSTheme.border
    }

    ListView {
        id: list
        objectName: "thumbnailList"
        anchors.top: line2.bottom
        anchors.topMargin: 5
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: root.pageCount
        ScrollBar.vertical: ScrollBar {}
        delegate: Rectangle {
            id: row
            required property int index
            // Made at open too (the panel's list exists while hidden): the size as known then,
            // read again when the document settles its pages (sizesRevision).
            readonly property size pageSize: root.document && root.sizesRevision >= 0 ? root.document.provisionalPageSize(index) : Qt.size(1, 1)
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
