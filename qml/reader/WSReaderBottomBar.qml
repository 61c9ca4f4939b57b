import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0
import "../customComponents"

// Zoom and page navigation under the page view; the left-bar button opens and closes the
// side bar. The bar keeps no state of its own beyond what it shows.
Rectangle {
    id: root
    property var document: null
    color: "white"
    height: 48

    signal widthFitClicked()
    signal zoomInClicked()
    signal zoomOutClicked()
    signal firstPageClicked()
    signal lastPageClicked()
    signal nextPageClicked()
    signal finalPageClicked()

    property alias zoomBox: zoomBox
    property alias firstButton: firstButton
    property alias previousButton: previousButton
    property alias nextButton: nextButton
    property alias finalButton: finalButton
    property alias shrinkButton: shrinkButton
    property alias enlargeButton: enlargeButton
    // The zoom shown, the zoom box's entry and which buttons lead anywhere.
    WSBottomBarState {
        id: barState
        document: root.document
    }
    property alias barState: barState
    // The zoom as the box shows it, without "%".
    readonly property string percentText: barState.percentText

    // A narrow window has no room for the middle row at its full size: its gaps narrow first,
    // then its buttons and the zoom box shrink, so it never covers the side-bar buttons.
    readonly property real middleRoom: width - 2 * (6 + 36 + 4)
    readonly property int middleButtonSize: middleRoom >= 7 * 32 + 2 + 8 * 2 + 80 ? 32 : 28
    readonly property real middleSpacing: Math.max(2, Math.min(8, (middleRoom - 7 * middleButtonSize - 2 - 80) / 8))
    readonly property real zoomBoxWidth: Math.max(72, Math.min(103, middleRoom - 7 * middleButtonSize - 2 - 8 * middleSpacing))

    WSReaderToolBarBtn {
        objectName: "leftBarButton"
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        readonly property bool shown: root.document ? root.document.showLeftBar : false
        btnDes: shown ? "隐藏边栏" : "左边栏"
        imgSource: shown ? "qrc:/icons/resources/reader_sideLeft_expand.png" : "qrc:/icons/resources/reader_sideLeft.png"
        onClicked: root.document.showLeftBar = !root.document.showLeftBar
    }

    WSReaderToolBarBtn {
        objectName: "rightBarButton"
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        readonly property bool shown: root.document ? root.document.showRightBar : false
        btnDes: shown ? "隐藏边栏" : "右边栏"
        imgSource: shown ? "qrc:/icons/resources/reader_sideRight_expand.png" : "qrc:/icons/resources/reader_sideRight.png"
        onClicked: root.document.showRightBar = !root.document.showRightBar
    }

    Row {
        objectName: "middleRow"
        anchors.centerIn: parent
        spacing: root.middleSpacing

        WSReaderToolBarBtn {
            objectName: "fitButton"
            width: root.middleButtonSize; height: root.middleButtonSize; btnInset: 4
            anchors.verticalCenter: parent.verticalCenter
            btnDes: "撑满"
            imgSource: "qrc:/icons/resources/reader_fit.png"
            onClicked: root.widthFitClicked()
        }
        WSReaderToolBarBtn {
            id: shrinkButton
            objectName: "shrinkButton"
            width: root.middleButtonSize; height: root.middleButtonSize; btnInset: 4
            anchors.verticalCenter: parent.verticalCenter
            btnDes: "缩小"
            btnEnable: barState.canShrink
            // Ctrl+- is the menu's 缩小, which shrinks the same document.
            imgSource: "qrc:/icons/resources/reader_minus.png"
            onClicked: root.zoomInClicked()
        }
        WSComboBox {
            id: zoomBox
            objectName: "zoomBox"
            width: root.zoomBoxWidth
            // The choices keep their full width when the box is narrow.
            popupWidth: 103
            height: 32
            anchors.verticalCenter: parent.verticalCenter
            model: ["50%", "75%", "100%", "125%", "150%", "200%", "实际大小", "适合宽度"]
            currentIndex: barState.zoomIndex
            displayText: root.percentText + "%"
            // The box has made the chosen entry current.
            onActivated: barState.choose(currentIndex)
        }
        WSReaderToolBarBtn {
            id: enlargeButton
            objectName: "enlargeButton"
            width: root.middleButtonSize; height: root.middleButtonSize; btnInset: 4
            anchors.verticalCenter: parent.verticalCenter
            btnDes: "放大"
            btnEnable: barState.canEnlarge
            shortCut: root.visible ? "Ctrl+=" : ""
            imgSource: "qrc:/icons/resources/reader_plus.png"
            onClicked: root.zoomOutClicked()
        }
        Rectangle { width: 2; height: 24; color: "#ECECEC"; anchors.verticalCenter: parent.verticalCenter }
        WSReaderToolBarBtn {
            id: firstButton
            objectName: "firstPageButton"
            width: root.middleButtonSize; height: root.middleButtonSize; btnInset: 4
            anchors.verticalCenter: parent.verticalCenter
            btnDes: "第一页"
            btnEnable: barState.canGoBack
            imgSource: "qrc:/icons/resources/reader_firstpage.png"
            onClicked: root.firstPageClicked()
        }
        WSReaderToolBarBtn {
            id: previousButton
            objectName: "previousPageButton"
            width: root.middleButtonSize; height: root.middleButtonSize; btnInset: 4
            anchors.verticalCenter: parent.verticalCenter
            btnDes: "上一页"
            btnEnable: barState.canGoBack
            imgSource: "qrc:/icons/resources/reader_lastpage.png"
            onClicked: root.lastPageClicked()
        }
        WSReaderToolBarBtn {
            id: nextButton
            objectName: "nextPageButton"
            width: root.middleButtonSize; height: root.middleButtonSize; btnInset: 4
            anchors.verticalCenter: parent.verticalCenter
            btnDes: "下一页"
            btnEnable: barState.canGoForward
            imgSource: "qrc:/icons/resources/reader_nextpage.png"
            onClicked: root.nextPageClicked()
        }
        WSReaderToolBarBtn {
            id: finalButton
            objectName: "finalPageButton"
            width: root.middleButtonSize; height: root.middleButtonSize; btnInset: 4
            anchors.verticalCenter: parent.verticalCenter
            btnDes: "最后一页"
            btnEnable: barState.canGoForward
            imgSource: "qrc:/icons/resources/reader_finalpage.png"
            onClicked: root.finalPageClicked()
        }
    }
}
