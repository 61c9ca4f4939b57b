import QtQuick
import ZIDed 1.0
import "../customComponents"

// The left side bar: a button column and, while one is chosen, the thumbnail strip or the
// outline with a hide bar.
Item {
    id: root
    property var document: null
    signal goToLocation(int page, point location, real zoom)
    signal rotatePageClicked()
    signal deletePageClicked()

    // Selection marks: setting one panel's flag clears the other's without notice, so the marks
    // follow the change signals.
    property bool thumbMark: document ? document.showThumbnail : false
    property bool outlineMark: document ? document.showOutline : false
    readonly property bool panelShown: thumbMark || outlineMark

    Connections {
        target: root.document
        function onShowThumbnailChanged(value) {
            root.thumbMark = value
            root.outlineMark = false
        }
        function onShowOutlineChanged(value) {
            root.outlineMark = value
            root.thumbMark = false
        }
    }
    readonly property ZIDEDThumbnail thumbnail: thumbnailLoader.item as ZIDEDThumbnail
    readonly property ZIDEDBookView bookView: bookLoader.item as ZIDEDBookView
    width: panelShown ? 48 + 240 + 20 : 48
    clip: true

    function scrollToPage(page) {
        if (root.thumbnail)
            root.thumbnail.scrollToPage(page)
    }

    Rectangle {
        id: column
        width: 48
        height: parent.height
        color: "white"
        Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: WSTheme.border }
        WSReaderToolBarBtn {
            objectName: "thumbnailButton"
            x: 9
            y: 29
            width: 30
            height: 30
            btnInset: 3
            btnDes: "缩略图"
            isSelect: root.thumbMark
            imgSource: "qrc:/icons/resources/reader_thumbnail.png"
            onClicked: root.document.showThumbnail = !root.thumbMark
        }
        WSReaderToolBarBtn {
            objectName: "outlineButton"
            x: 9
            y: 29 + 30 + 26
            width: 30
            height: 30
            btnInset: 3
            btnDes: "目录"
            isSelect: root.outlineMark
            imgSource: "qrc:/icons/resources/reader_bookmark.png"
            onClicked: root.document.showOutline = !root.outlineMark
        }
    }

    Item {
        x: 49
        width: 240
        height: parent.height
        visible: root.panelShown
        // Each panel is made the first time it is shown.
        WSLazyLoader {
            id: thumbnailLoader
            anchors.fill: parent
            visible: root.thumbMark
            wanted: root.thumbMark
            // Made while shown: it starts at the page the view shows. (This qmllint takes
            // Qt.callLater for a property, not the method it is.)
            onLoaded: Qt.callLater(function() { // qmllint disable type
                if (root.document && root.thumbnail)
                    root.thumbnail.scrollToPage(root.document.currentPage)
            })
            sourceComponent: Component { ZIDEDThumbnail { } }
        }
        WSLazyLoader {
            id: bookLoader
            anchors.fill: parent
            visible: root.outlineMark
            wanted: root.outlineMark
            sourceComponent: Component { ZIDEDBookView { } }
        }
    }
    // The panels show the bar's document and report through the bar (a component made by a
    // loader does not read the bar's ids).
    Binding {
        target: root.thumbnail
        property: "document"
        value: root.document
        when: root.thumbnail !== null
    }
    Connections {
        target: root.thumbnail
        function onPageSelected(page) { root.goToLocation(page, Qt.point(0, 0), 0) }
        function onCloseClicked() { root.document.showThumbnail = false }
        function onRotatePageClicked() { root.rotatePageClicked() }
        function onDeletePageClicked() { root.deletePageClicked() }
    }
    Binding {
        target: root.bookView
        property: "document"
        value: root.document
        when: root.bookView !== null
    }
    Connections {
        target: root.bookView
        function onBookSelected(page, x, y) { root.goToLocation(page, Qt.point(x, y), 0) }
        function onCloseClicked() { root.document.showOutline = false }
    }

    Rectangle {
        objectName: "hideBar"
        x: 48 + 240
        width: 20
        height: parent.height
        visible: root.panelShown
        color: hideMouse.containsMouse ? "gray" : "#D6D6D6"
        border.width: 1
        border.color: "#B8B8B8"
        Image {
            anchors.centerIn: parent
            width: 14
            height: 14
            rotation: 180
            source: "qrc:/icons/resources/reader_bar_arrow.png"
        }
        MouseArea {
            id: hideMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: {
                if (root.thumbMark)
                    root.document.showThumbnail = false
                else
                    root.document.showOutline = false
            }
        }
    }
}
