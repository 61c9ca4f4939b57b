pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0
import "../customComponents"

// The annotation tool bar: the annotation tools, the eraser, and the colour, width and text
// format of the current tool or the selected annotation.
Rectangle {
    id: root
    property var document: null
    property bool freeTextAvailable: true
    signal closeClicked()

    readonly property var selectedItem: barState.selectedItem
    readonly property bool colorEnabled: barState.colorEnabled
    readonly property bool thicknessEnabled: barState.thicknessEnabled
    readonly property bool formatEnabled: barState.formatEnabled
    readonly property bool formatSelected: barState.formatSelected

    // The colour menu, the width popup and the text-format popup are made when first needed
    // (a tool chosen, an item selected, a button clicked): most reader tabs never use them.
    property WSColorSelectMenu colorMenu: null
    property WSAnnotThicknessView thicknessView: null
    property alias shapeList: shapeList
    property WSAnnotTextSetView textSetView: null
    // The width the user picked last (the next shape is drawn with it), and the item whose
    // colour and width the popups show (null: the tool's).
    property int pickedThickness: 5
    property WSSignData shownItem: null

    function colourMenu() {
        if (!colorMenu)
            colorMenu = colorMenuComponent.createObject(root) as WSColorSelectMenu
        return colorMenu
    }
    function widthPopup() {
        if (!thicknessView) {
            thicknessView = thicknessComponent.createObject(root) as WSAnnotThicknessView
            thicknessView.signDataSelect(shownItem)
        }
        return thicknessView
    }
    function formatPopup() {
        if (!textSetView)
            textSetView = textSetComponent.createObject(root) as WSAnnotTextSetView
        return textSetView
    }

    height: 48
    color: "white"

    // The free-text popup belongs to this bar: it goes when the bar does (the edit bar taking
    // its place, another tab shown). The box keeps its text; only the popup closes.
    onVisibleChanged: if (!visible) barState.showFormat(false)

    WSAnnotBarState {
        id: barState
        document: root.document
        freeTextAvailable: root.freeTextAvailable
        pickedThickness: root.pickedThickness
    }

    // The popups under their buttons, opened and filled as the bar's state asks.
    Connections {
        target: barState
        function onCloseRequested() {
            root.visible = false
            root.closeClicked()
        }
        function onShapeListRequested() {
            var p = root.shapeButton.mapToItem(root, 0, 0)
            shapeList.m_x = p.x
            shapeList.m_y = p.y + root.shapeButton.height + 4
            shapeList.open()
        }
        function onColourMenuReset(colorType, fill) {
            var menu = root.colourMenu()
            menu.m_colorType = colorType
            menu.setSelectFillColor(fill)
            barState.menuColours(menu.getSelectFillColor(), menu.getSelectBorderColor())
        }
        function onItemShown(item) {
            root.shownItem = item
            // Nothing to show in a menu not made yet: it shows no item, and is made showing
            // the one shown then.
            if (item)
                root.colourMenu().signDataSelect(item)
            if (root.thicknessView)
                root.thicknessView.signDataSelect(item)
        }
        function onTextFormatShown(item) {
            if (!item) {
                if (root.textSetView)
                    root.textSetView.close()
                return
            }
            var textSetView = root.formatPopup()
            var p = formatButton.mapToItem(root, 0, 0)
            textSetView.m_signData = item
            textSetView.updateFontSizeValue()
            textSetView.m_x = Math.max(0, p.x - textSetView.width / 2)
            textSetView.m_y = p.y + formatButton.height + 12
            textSetView.open()
        }
    }

    Row {
        objectName: "annotRow"
        anchors.centerIn: parent
        spacing: 8
        // In a window too narrow for it the row shrinks to fit: every tool and 关闭 stay reachable.
        scale: implicitWidth > 0 ? Math.min(1, (root.width - 8) / implicitWidth) : 1

        Repeater {
            model: barState.tools.length
            delegate: Row {
                id: toolRow
                required property int index
                spacing: 8
                WSReaderToolBarBtn {
                    id: toolButton
                    objectName: "annotTool_" + barState.tools[toolRow.index].key
                    width: barState.tools[toolRow.index].mode === -1 ? 44 : 32
                    height: 32
                    btnInset: 5
                    btnDes: barState.tools[toolRow.index].tip
                    btnEnable: barState.tools[toolRow.index].mode !== WSSignType.AnnotFreeText || root.freeTextAvailable
                    isSelect: barState.selectedTool === toolRow.index
                    imgSource: "qrc:/icons/resources/" + barState.tools[toolRow.index].icon
                    subimgSource: barState.tools[toolRow.index].mode === -1 ? "qrc:/icons/resources/annot_arrow_down.png" : ""
                    onClicked: barState.click(toolRow.index)
                    Component.onCompleted: if (barState.tools[toolRow.index].mode === -1) root.shapeButtonItem = toolButton
                }
                // Separators before the eraser and after it.
                Rectangle {
                    visible: toolRow.index === 4 || toolRow.index === 5
                    width: 1
                    height: 24
                    anchors.verticalCenter: parent.verticalCenter
                    color: "#ECECEC"
                }
            }
        }

        Rectangle {
            id: colorButton
            objectName: "annotColorButton"
            width: 32; height: 32
            radius: 4
            color: colorMouse.containsMouse && root.colorEnabled ? "#D7D7D7" : "white"
            opacity: root.colorEnabled ? 1 : 0.5
            Rectangle {
                anchors.centerIn: parent
                width: 24; height: 24
                color: "transparent"
                border.width: 1
                border.color: "#8C8C8C"
                Rectangle {
                    objectName: "annotColorSwatch"
                    anchors.centerIn: parent
                    width: 18; height: 18
                    color: barState.swatch
                }
            }
            MouseArea {
                id: colorMouse
                anchors.fill: parent
                hoverEnabled: true
                enabled: root.colorEnabled
                onClicked: {
                    var colorMenu = root.colourMenu()
                    var p = colorButton.mapToItem(root, 0, 0)
                    colorMenu.m_x = p.x - 46
                    colorMenu.m_y = p.y + colorButton.height + 20
                    colorMenu.open()
                }
            }
            ToolTip.visible: colorMouse.containsMouse
            ToolTip.delay: 500
            ToolTip.text: "颜色"
        }
        WSReaderToolBarBtn {
            id: thicknessButton
            objectName: "annotThicknessButton"
            width: 32; height: 32
            btnInset: 5
            btnDes: "更改线条粗细"
            btnEnable: root.thicknessEnabled
            imgSource: "qrc:/icons/resources/annot_list_lines.png"
            onClicked: {
                var thicknessView = root.widthPopup()
                var p = thicknessButton.mapToItem(root, 0, 0)
                thicknessView.m_x = p.x - 46
                thicknessView.m_y = p.y + thicknessButton.height + 20
                thicknessView.open()
            }
        }
        WSReaderToolBarBtn {
            id: formatButton
            objectName: "annotFormatButton"
            width: 32; height: 32
            btnInset: 5
            btnDes: "文本属性"
            btnEnable: root.formatEnabled
            isSelect: root.formatSelected
            imgSource: "qrc:/icons/resources/cursor_text.png"
            onClicked: barState.showFormat(!barState.formatSelected)
        }
        Rectangle {
            objectName: "annotCloseButton"
            width: 60; height: 32
            radius: 4
            color: WSTheme.brandColor
            Text {
                anchors.centerIn: parent
                text: "关闭"
                color: "white"
                font.pixelSize: 13
            }
            MouseArea {
                anchors.fill: parent
                onClicked: barState.click(-1)
            }
        }
    }

    property Item shapeButtonItem: null
    readonly property Item shapeButton: shapeButtonItem ? shapeButtonItem : root

    Component {
        id: colorMenuComponent
        WSColorSelectMenu {
            document: root.document
            onFillColorSelect: function(c) { barState.pickFill(c) }
            onBorderColorSelect: function(c) { barState.pickBorder(c) }
        }
    }
    Component {
        id: textSetComponent
        WSAnnotTextSetView {
            document: root.document
        }
    }
    Component {
        id: thicknessComponent
        WSAnnotThicknessView {
            document: root.document
            m_thickness: root.pickedThickness
            onThicknessChanged: function(w) {
                root.pickedThickness = w
                barState.pickThickness(w)
            }
        }
    }
    WSReaderShapeListSelectView {
        id: shapeList
        document: root.document
        onMdissmissed: barState.shapeListClosed()
    }
}
