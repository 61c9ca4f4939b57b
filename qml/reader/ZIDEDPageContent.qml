import QtQuick
import ZIDed 1.0
import "../customComponents"

// The content of one page row of the continuous view: the "paper" and, centred on it, the page
// item; the gesture area, the drawing canvas and the item overlay stack above the page item in
// its size.
Rectangle {
    id: content
    property var view
    property int pageNumber: 0
    readonly property var document: view ? view.document : null
    readonly property size pageSize: view ? view.layout.pageSize(pageNumber) : Qt.size(0, 0)
    property alias pageItem: pageItem
    property alias overlayLayer: overlayLayer
    property alias gestures: gestures

    color: WSTheme.border

    PdfImageItem {
        id: pageItem
        anchors.centerIn: parent
        width: content.pageSize.width * (content.view ? content.view.renderScale : 1)
        height: content.pageSize.height * (content.view ? content.view.renderScale : 1)
        useTile: false
        document: content.document
        pageNumber: content.pageNumber
        isVisible: true
        isScrolling: content.view ? content.view.onScrolling : false
        fillColor: "white"
        // A text drag is kept from being taken for a scroll by the gesture area (it keeps the
        // mouse while text is pressed or dragged), not by turning the view's scrolling off: a
        // drag ended over another page leaves this page counting it as under way until the
        // pointer comes back, and the wheel would stop for the whole view until then.
    }

    // "onScaling" reads as a signal handler in an object declaration; bind it explicitly.
    Binding {
        target: pageItem
        property: "onScaling"
        value: content.view ? content.view.onScaling : false
    }

    Connections {
        target: content.view
        function onOnScalingChanged() {
            if (!content.view.onScaling)
                pageItem.update()
        }
    }

    // Gestures, the drawing canvas and the item views of the page are stacked here.
    Item {
        id: overlayLayer
        anchors.fill: pageItem

        ZIDEDPageGestures {
            id: gestures
            anchors.fill: parent
            view: content.view
            pageNumber: content.pageNumber
            pageItem: pageItem
        }
    }
}
