pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import "../customComponents"
import ZIDed 1.0

// A button of the right bar's column: a 24-pixel picture on white, on the brand colour (with
// its selected picture, when it has one) while hovered or selected.
Rectangle {
    id: root
    property string btnDes: ""
    property var shortCut
    property url imgSource
    property url selectImgSource
    property bool isSelect: false
    signal clicked()

    readonly property bool hovered: mouseArea.containsMouse
    readonly property bool showsSelected: isSelect && String(selectImgSource) !== ""

    color: hovered || isSelect ? WSTheme.brandColor : "white"
    radius: 4

    Image {
        objectName: "picture"
        anchors.centerIn: parent
        width: 24
        height: 24
        sourceSize.width: 48
        sourceSize.height: 48
        fillMode: Image.PreserveAspectFit
        source: root.showsSelected ? root.selectImgSource : root.imgSource
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }

    Shortcut {
        sequence: root.shortCut !== undefined ? root.shortCut : ""
        enabled: root.shortCut !== undefined && root.shortCut !== ""
        onActivated: root.clicked()
    }

    // The tool tip, made the first time the pointer rests on the button: a bar holds many
    // buttons, and the tips of most are never shown.
    property ToolTip toolTip: null
    onHoveredChanged: {
        if (hovered && btnDes !== "" && !toolTip)
            toolTip = tipComponent.createObject(root) as ToolTip
    }
    Component {
        id: tipComponent
        ToolTip {
            id: tip
            delay: 500
            text: root.btnDes
            // Bound once made, so the first showing waits for the delay as the later ones do.
            Component.onCompleted: tip.visible = Qt.binding(function() { return root.hovered && root.btnDes !== "" })
            contentItem: Text {
                text: tip.text
                font.pixelSize: 13
                color: "#4D4D4D"
            }
            background: Rectangle {
                color: "#F8F8F8"
                border.width: 1
                border.color: "black"
            }
        }
    }
}
