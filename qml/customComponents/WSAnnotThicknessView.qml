import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// The line-width popup of the annotation bar: 1 to 12 points.
Popup {
    id: root
    property var document: null
    property real m_x: 0
    property real m_y: 0
    property int m_thickness: 5
    signal thicknessChanged(int thickness)

    property bool settingFromItem: false

    x: m_x
    y: m_y
    width: 277
    height: 95
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // While open the arrow keys move the slider; they must not reach the page view and turn
    // the page.
    focus: true
    onOpened: slider.forceActiveFocus()

    // The width shown: the selected item's, else the one the user picked last.
    readonly property int shownThickness: Math.round(slider.value)

    // Shows the item's width without reporting it as a pick: m_thickness stays the width the
    // user picked, which the next shape is drawn with. Without an item the picked width shows.
    function signDataSelect(signData) {
        settingFromItem = true
        slider.value = signData ? signData.thickness : m_thickness
        settingFromItem = false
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

    contentItem: Item {
        Text {
            x: 18
            y: 20
            text: "线条宽度"
            font.pixelSize: 13
            color: "#262626"
        }
        Text {
            anchors.right: parent.right
            anchors.rightMargin: 18
            y: 20
            text: root.shownThickness + "点"
            font.pixelSize: 13
            color: "#262626"
        }
        Slider {
            id: slider
            objectName: "thicknessSlider"
            x: 12
            y: 46
            width: root.width - 24
            from: 1
            to: 12
            stepSize: 1
            value: root.m_thickness
            onValueChanged: {
                if (root.settingFromItem)
                    return
                root.m_thickness = Math.round(value)
                root.thicknessChanged(root.m_thickness)
            }
        }
    }
}
