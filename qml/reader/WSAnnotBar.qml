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

    property var selectedItem: null
    property bool colorEnabled: false
    property bool thicknessEnabled: false
    property bool formatEnabled: false
    property bool formatSelected: false
    property color swatch: "white"

    property alias colorMenu: colorMenu
    property alias thicknessView: thicknessView
    property alias shapeList: shapeList
    property alias textSetView: textSetView

    height: 48
    color: "white"

    // The free-text popup belongs to this bar: it goes when the bar does (the edit bar taking
    // its place, another tab shown). The box keeps its text; only the popup closes.
    onVisibleChanged: if (!visible) showAnnotTextSetView(false, null)

    // Key, tooltip, picture and mode of the tool buttons, left to right.
    readonly property var tools: [
        { key: "注释", tip: "注释", icon: "reader_annot_annot.png", mode: WSSignType.Annoting },
        { key: "文本框", tip: "文本", icon: "annot_list_text.png", mode: WSSignType.AnnotFreeText },
        { key: "高亮", tip: "荧光笔", icon: "annot_list_highlight.png", mode: WSSignType.AnnotHighLight },
        { key: "绘图", tip: "马克笔", icon: "reader_annot_draw.png", mode: WSSignType.AnnotDraw },
        { key: "图形", tip: "形状", icon: "annot_list_rect.png", mode: -1 },
        { key: "橡皮", tip: "橡皮擦", icon: "reader_annot_eraser.png", mode: WSSignType.AnnotErase }
    ]
    property var selected: [false, false, false, false, false, false]

    function setSelected(index, value) {
        var s = []
        for (var i = 0; i < tools.length; ++i)
            s.push(i === index ? value : false)
        selected = s
    }
    function isSelected(index) { return selected[index] === true }
    function indexOfKey(key) {
        for (var i = 0; i < tools.length; ++i)
            if (tools[i].key === key)
                return i
        return -1
    }

    function buttonClick(index) {
        if (!document)
            return
        if (index < 0 || index >= tools.length) {
            // 关闭
            setSelected(-1, false)
            document.readerType = WSSignType.Normal
            visible = false
            closeClicked()
            return
        }
        var now = !isSelected(index)
        setSelected(index, now)
        var tool = tools[index]
        if (tool.mode === -1) {
            // 图形: the list decides the mode.
            var p = shapeButton.mapToItem(root, 0, 0)
            shapeList.m_x = p.x
            shapeList.m_y = p.y + shapeButton.height + 4
            shapeList.open()
            return
        }
        document.readerType = now ? tool.mode : WSSignType.Normal
    }

    function setAnnotBtnSelect(value) {
        var s = selected.slice()
        s[0] = value
        selected = s
    }

    function enableColorBtn() {
        colorEnabled = true
        var type = document ? document.readerType : WSSignType.Normal
        var c
        if (!selectedItem && (type === WSSignType.AnnotRect || type === WSSignType.AnnotCircle)) {
            c = colorMenu.getSelectBorderColor()
            if (c === "")
                c = colorMenu.getSelectFillColor()
        } else {
            c = colorMenu.getSelectFillColor()
        }
        swatch = c === "" ? "white" : c
    }
    function disableColorBtn() {
        colorEnabled = false
        swatch = "white"
    }
    function enableThickNessBtn() { thicknessEnabled = true }
    function disableThickNessBtn() { thicknessEnabled = false }
    // The free-text popup under the format button, for the selected box.
    function showAnnotTextSetView(show, data) {
        formatSelected = show && formatEnabled
        if (formatSelected && data) {
            var p = formatButton.mapToItem(root, 0, 0)
            textSetView.m_signData = data
            textSetView.updateFontSizeValue()
            textSetView.m_x = Math.max(0, p.x - textSetView.width / 2)
            textSetView.m_y = p.y + formatButton.height + 12
            textSetView.open()
        } else {
            textSetView.close()
        }
    }

    function signDataSelect(signData) {
        selectedItem = signData
        if (!signData)
            return
        var kind = signData.signType
        if (kind === WSSignType.AnnotFreeTextData) {
            disableColorBtn()
            disableThickNessBtn()
            formatEnabled = freeTextAvailable
            showAnnotTextSetView(true, signData)
            return
        }
        formatEnabled = false
        showAnnotTextSetView(false, null)
        colorMenu.signDataSelect(signData)
        thicknessView.signDataSelect(signData)
        colorEnabled = true
        if (kind === WSSignType.AnnotData || kind === WSSignType.AnnotHighlightData) {
            swatch = signData.fillColor !== "" ? signData.fillColor : "white"
            disableThickNessBtn()
        } else if (kind === WSSignType.AnnotRectData || kind === WSSignType.AnnotCircleData) {
            swatch = signData.borderColor !== "" ? signData.borderColor : "white"
            enableThickNessBtn()
        } else if (kind === WSSignType.AnnotLineData || kind === WSSignType.AnnotArrowLineData
                   || kind === WSSignType.AnnotDrawData) {
            swatch = signData.fillColor !== "" ? signData.fillColor : "white"
            enableThickNessBtn()
        } else {
            disableColorBtn()
            disableThickNessBtn()
        }
    }

    function readerTypeChanged(type) {
        var follow = { }
        follow[WSSignType.Annoting] = 0
        follow[WSSignType.AnnotFreeText] = 1
        follow[WSSignType.AnnotHighLight] = 2
        follow[WSSignType.AnnotDraw] = 3
        if (type === WSSignType.Normal)
            setSelected(-1, false)
        else if (follow[type] !== undefined)
            setSelected(follow[type], true)

        switch (type) {
        case WSSignType.Annoting:
        case WSSignType.AnnotHighLight:
        case WSSignType.AnnotDraw:
        case WSSignType.AnnotRect:
        case WSSignType.AnnotCircle:
        case WSSignType.AnnotLine:
        case WSSignType.AnnotArrowLine:
            if (type === WSSignType.AnnotRect || type === WSSignType.AnnotCircle) {
                colorMenu.m_colorType = 1
                colorMenu.setSelectFillColor(document.shapeFillColor)
            } else {
                colorMenu.m_colorType = 0
                if (document.fillColor === "")
                    document.fillColor = "#FFD100"
                colorMenu.setSelectFillColor(document.fillColor)
            }
            selectedItem = null
            enableColorBtn()
            document.borderColor = colorMenu.getSelectBorderColor()
            break
        case WSSignType.Normal:
        case WSSignType.EditText:
        case WSSignType.EditImage:
        case WSSignType.AnnotErase:
        case WSSignType.AnnotText:
        case WSSignType.AnnotFreeText:
            disableColorBtn()
            break
        }
        switch (type) {
        case WSSignType.AnnotLine:
        case WSSignType.AnnotArrowLine:
        case WSSignType.AnnotDraw:
        case WSSignType.AnnotRect:
        case WSSignType.AnnotCircle:
            document.thickness = thicknessView.m_thickness
            thicknessView.signDataSelect(null)
            enableThickNessBtn()
            break
        default:
            disableThickNessBtn()
        }
        // Back to reading with the item just made still selected (the highlighter leaves its
        // last highlight selected): the bar goes on showing and restyling it.
        if (type === WSSignType.Normal && selectedItem && selectedItem.isSelect)
            signDataSelect(selectedItem)
    }

    function fillPicked(c) {
        swatch = c === "" ? "white" : c
        if (selectedItem) {
            var kind = selectedItem.signType
            if (kind === WSSignType.AnnotRectData || kind === WSSignType.AnnotCircleData) {
                document.shapeFillColor = c
                selectedItem.fillColor = c
            } else {
                document.fillColor = c
            }
            return
        }
        var type = document.readerType
        if (type === WSSignType.AnnotRect || type === WSSignType.AnnotCircle)
            document.shapeFillColor = c
        else
            document.fillColor = c
    }

    Connections {
        target: root.document
        function onReaderTypeChanged(type) { root.readerTypeChanged(type) }
        function onSelectSignDataChanged(data) { root.signDataSelect(data) }
        function onAllSignDataCancled() {
            root.selectedItem = null
            root.thicknessView.signDataSelect(null)
            root.disableColorBtn()
            root.disableThickNessBtn()
            root.formatEnabled = false
            root.showAnnotTextSetView(false, null)
        }
        function onAddAnnotFinished() {
            var s = root.selected.slice()
            s[0] = false
            s[1] = false
            root.selected = s
        }
    }

    Row {
        objectName: "annotRow"
        anchors.centerIn: parent
        spacing: 8
        // In a window too narrow for it the row shrinks to fit: every tool and 关闭 stay reachable.
        scale: implicitWidth > 0 ? Math.min(1, (root.width - 8) / implicitWidth) : 1

        Repeater {
            model: root.tools.length
            delegate: Row {
                id: toolRow
                required property int index
                spacing: 8
                WSReaderToolBarBtn {
                    id: toolButton
                    objectName: "annotTool_" + root.tools[toolRow.index].key
                    width: root.tools[toolRow.index].mode === -1 ? 44 : 32
                    height: 32
                    btnInset: 5
                    btnDes: root.tools[toolRow.index].tip
                    btnEnable: root.tools[toolRow.index].mode !== WSSignType.AnnotFreeText || root.freeTextAvailable
                    isSelect: root.isSelected(toolRow.index)
                    imgSource: "qrc:/icons/resources/" + root.tools[toolRow.index].icon
                    subimgSource: root.tools[toolRow.index].mode === -1 ? "qrc:/icons/resources/annot_arrow_down.png" : ""
                    onClicked: root.buttonClick(toolRow.index)
                    Component.onCompleted: if (root.tools[toolRow.index].mode === -1) root.shapeButtonItem = toolButton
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
                    color: root.swatch
                }
            }
            MouseArea {
                id: colorMouse
                anchors.fill: parent
                hoverEnabled: true
                enabled: root.colorEnabled
                onClicked: {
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
            onClicked: root.showAnnotTextSetView(!root.formatSelected, root.selectedItem)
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
                onClicked: root.buttonClick(-1)
            }
        }
    }

    property Item shapeButtonItem: null
    readonly property Item shapeButton: shapeButtonItem ? shapeButtonItem : root

    WSColorSelectMenu {
        id: colorMenu
        document: root.document
        onFillColorSelect: function(c) { root.fillPicked(c) }
        onBorderColorSelect: function(c) {
            root.swatch = c
            root.document.borderColor = c
        }
    }
    WSAnnotTextSetView {
        id: textSetView
        document: root.document
    }
    WSAnnotThicknessView {
        id: thicknessView
        document: root.document
        onThicknessChanged: function(w) { if (root.document) root.document.thickness = w }
    }
    WSReaderShapeListSelectView {
        id: shapeList
        document: root.document
        onMdissmissed: {
            var s = root.selected.slice()
            s[4] = false
            root.selected = s
        }
    }
}
