pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// The shape list of the annotation bar: line, arrow, rectangle, ellipse.
Popup {
    id: root
    property var document: null
    property real m_x: 0
    property real m_y: 0
    property int marked: -1
    signal mdissmissed()

    readonly property var shapes: [
        { text: "直线", mode: WSSignType.AnnotLine, icon: "annot_list_line.png" },
        { text: "箭头", mode: WSSignType.AnnotArrowLine, icon: "annot_list_arrow.png" },
        { text: "矩形", mode: WSSignType.AnnotRect, icon: "annot_list_rect.png" },
        { text: "椭圆形", mode: WSSignType.AnnotCircle, icon: "annot_list_circle.png" }
    ]

    x: m_x
    y: m_y
    width: 135
    height: 26.75 * shapes.length
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: mdissmissed()

    background: Rectangle {
        radius: 6
        color: "white"
        border.width: 1
        border.color: "#C6C6C6"
    }

    contentItem: Column {
        topPadding: 2
        Repeater {
            model: root.shapes
            delegate: Rectangle {
                id: shapeRow
                required property var modelData
                required property int index
                objectName: "shape_" + index
                x: 8
                width: 119
                height: 22
                radius: 4
                color: shapeMouse.containsMouse || root.marked === index ? "#E6F7FF" : "transparent"
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 6
                    spacing: 8
                    Image {
                        width: 16
                        height: 16
                        source: "qrc:/icons/resources/" + shapeRow.modelData.icon
                    }
                    Text {
                        text: shapeRow.modelData.text
                        font.pixelSize: 13
                        color: "#262626"
                    }
                }
                MouseArea {
                    id: shapeMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        root.marked = shapeRow.index
                        if (root.document)
                            root.document.readerType = shapeRow.modelData.mode
                        root.close()
                    }
                }
            }
        }
    }
}
