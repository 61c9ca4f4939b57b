pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// The colour menu of the annotation bar and of the colour buttons: eighteen swatches for the
// fill (one-colour mode) or for fill and border (two-colour mode), and the opacity of the
// current tool or selection.
Popup {
    id: root
    property var document: null
    property real m_x: 0
    property real m_y: 0
    // 0: one colour; 1: fill and border.
    property int m_colorType: 0
    // 0: the fill tab is current; 1: the border tab.
    property int m_selectType: 0
    property bool m_showAlpha: true
    // The marked swatch of each list ("" when none).
    property string fillMark: ""
    property string borderMark: "#FF0000"

    signal fillColorSelect(string color)
    signal borderColorSelect(string color)

    readonly property var colors: [
        "#0000FF", "#00FF00", "#FFD100", "#FFA500", "#FF0000", "#FF00FF",
        "#38E5FF", "#C5FB72", "#FCF485", "#FFA07A", "#FF6347", "#FFB6C1",
        "#FFFFFF", "#E5E5E5", "#CCCCCC", "#999999", "#666666", "#000000"
    ]
    readonly property bool borderTab: m_colorType === 1 && m_selectType === 1

    x: m_x
    y: m_y
    width: 277
    height: m_showAlpha ? 279 : 191
    padding: 0
    modal: false
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Escape reaches only a popup that holds the focus.
    focus: true

    function sameColor(a, b) { return String(a).toUpperCase() === String(b).toUpperCase() }
    function inList(c) {
        for (var i = 0; i < colors.length; ++i)
            if (sameColor(colors[i], c))
                return colors[i]
        return ""
    }

    function getSelectFillColor() {
        if (fillMark === "" && m_colorType === 0)
            fillMark = "#FFD100"
        return fillMark
    }
    function getSelectBorderColor() { return borderMark }
    function setSelectFillColor(c) { fillMark = inList(c) }

    // The opacity the slider shows and writes, by the document's mode.
    function alphaProperty() {
        if (!document)
            return "alpha"
        switch (document.readerType) {
        case WSSignType.AnnotDraw: return "annotDrawAlpha"
        case WSSignType.AnnotRect:
        case WSSignType.AnnotCircle:
        case WSSignType.AnnotLine:
        case WSSignType.AnnotArrowLine: return "annotShapeAlpha"
        case WSSignType.AnnotHighLight: return "annotHighlightAlpha"
        }
        return "alpha"
    }
    function refreshAlpha() {
        if (document)
            alphaSlider.value = Math.round(document[alphaProperty()] * 100)
    }

    function signDataSelect(signData) {
        if (!signData)
            return
        var kind = signData.signType
        if (kind === WSSignType.AnnotRectData || kind === WSSignType.AnnotCircleData) {
            m_colorType = 1
            fillMark = inList(signData.fillColor)
            borderMark = inList(signData.borderColor)
        } else {
            m_colorType = 0
            m_selectType = 0
            fillMark = inList(signData.fillColor)
        }
        alphaSlider.value = Math.round(signData.alpha * 100)
    }

    onM_colorTypeChanged: if (m_colorType === 0) m_selectType = 0

    Connections {
        target: root.document
        function onReaderTypeChanged() { root.refreshAlpha() }
    }

    background: Rectangle {
        radius: 4
        color: "white"
        border.width: 1
        border.color: "#C6C6C6"
        WSShadow {
            z: -1
            anchors.fill: parent
        }
    }

    contentItem: Column {
        // Header: one tab, or 填充 and 边框.
        Item {
            width: root.width
            height: 58
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                spacing: 24
                Repeater {
                    model: root.m_colorType === 0 ? ["颜色"] : ["填充", "边框"]
                    delegate: Item {
                        id: tab
                        required property string modelData
                        required property int index
                        width: tabText.implicitWidth
                        height: 30
                        readonly property bool current: root.m_colorType === 0 || root.m_selectType === index
                        Text {
                            id: tabText
                            text: tab.modelData
                            font.pixelSize: 14
                            color: "#262626"
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 3
                            color: "black"
                            visible: parent.current
                        }
                        MouseArea {
                            anchors.fill: parent
                            objectName: "colorTab" + tab.index
                            onClicked: root.m_selectType = tab.index
                        }
                    }
                }
            }
        }
        Grid {
            id: grid
            x: 18
            columns: 6
            spacing: 1
            readonly property real cell: (root.width - 37) / 6
            Repeater {
                model: root.colors
                delegate: Rectangle {
                    id: swatch
                    required property string modelData
                    objectName: "swatch_" + modelData
                    width: grid.cell
                    height: grid.cell
                    color: modelData
                    border.width: modelData === "#FFFFFF" ? 1 : 0
                    border.color: "#C6C6C6"
                    readonly property bool marked: root.borderTab ? root.sameColor(root.borderMark, modelData)
                                                                  : root.sameColor(root.fillMark, modelData)
                    Image {
                        anchors.centerIn: parent
                        width: parent.width / 2
                        height: parent.height / 2
                        visible: parent.marked
                        source: "qrc:/icons/resources/colorSelect.svg"
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            if (root.borderTab) {
                                root.borderMark = swatch.modelData
                                root.borderColorSelect(swatch.modelData)
                            } else if (root.sameColor(root.fillMark, swatch.modelData)) {
                                root.fillMark = ""
                                root.fillColorSelect("")
                            } else {
                                root.fillMark = swatch.modelData
                                root.fillColorSelect(swatch.modelData)
                            }
                        }
                    }
                }
            }
        }
        Item {
            width: root.width
            height: 88
            visible: root.m_showAlpha
            Text {
                x: 18
                y: 24
                text: "不透明度"
                font.pixelSize: 13
                color: "#262626"
            }
            Text {
                anchors.right: parent.right
                anchors.rightMargin: 18
                y: 24
                text: Math.round(alphaSlider.value) + "%"
                font.pixelSize: 13
                color: "#262626"
            }
            Slider {
                id: alphaSlider
                objectName: "alphaSlider"
                x: 12
                y: 46
                width: root.width - 24
                from: 0
                to: 100
                stepSize: 1
                value: 100
                onMoved: {
                    if (root.document)
                        root.document[root.alphaProperty()] = Math.round(value) / 100
                }
            }
        }
    }
}
