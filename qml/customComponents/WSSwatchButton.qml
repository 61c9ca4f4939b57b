import QtQuick
import QtQuick.Controls.Basic

// A colour swatch in a frame; a click opens the eighteen colours of the shared palette and a
// pick is announced with picked(color).
Rectangle {
    id: button
    property string value: "#000000"
    signal picked(string color)

    readonly property var colors: ["#0000FF", "#00FF00", "#FFD100", "#FFA500", "#FF0000", "#FF00FF",
                                   "#38E5FF", "#C5FB72", "#FCF485", "#FFA07A", "#FF6347", "#FFB6C1",
                                   "#FFFFFF", "#E5E5E5", "#CCCCCC", "#999999", "#666666", "#000000"]
    implicitWidth: 32
    implicitHeight: 28
    border.color: "#8C8C8C"
    color: "white"

    Rectangle {
        anchors.fill: parent
        anchors.margins: 4
        color: button.value
    }
    MouseArea {
        anchors.fill: parent
        onClicked: swatchMenu.open()
    }
    Popup {
        id: swatchMenu
        objectName: "palette"
        y: button.height + 5
        x: (button.width - width) / 2
        // Kept inside the window: a button near its right edge (the format panel's) would cut
        // the last column off.
        margins: 5
        padding: 8
        background: Rectangle { border.color: "#C6C6C6"; radius: 4 }
        contentItem: Grid {
            columns: 6
            spacing: 1
            Repeater {
                model: button.colors
                Rectangle {
                    required property string modelData
                    objectName: "swatch" + modelData
                    width: 40
                    height: 40
                    color: modelData
                    border.color: modelData.toUpperCase() === button.value.toUpperCase() ? "#000000" : "#C6C6C6"
                    border.width: modelData.toUpperCase() === button.value.toUpperCase() ? 3 : 1
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            button.value = parent.modelData
                            button.picked(parent.modelData)
                            swatchMenu.close()
                        }
                    }
                }
            }
        }
    }
}
