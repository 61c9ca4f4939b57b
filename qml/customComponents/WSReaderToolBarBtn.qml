pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic

Rectangle {
    id: root
    property string btnText: ""
    property string btnDes: ""
    property bool btnEnable: true
    property real btnInset: 6
    property real btnRadius: -1
    property string btnColor: ""
    property var shortCut
    property url imgSource
    property url subimgSource
    property bool isSelect: false
    signal clicked()

    readonly property bool hovered: mouseArea.containsMouse
    readonly property bool hasSub: String(subimgSource) !== ""

    opacity: btnEnable ? 1.0 : 0.25
    color: !btnEnable ? "white"
         : (hovered || isSelect) ? "#D7D7D7"
         : (btnColor !== "" ? btnColor : "white")
    radius: btnRadius >= 0 ? btnRadius : (isSelect ? 4 : 6)

    function trigger() {
        if (btnEnable)
            root.clicked()
    }

    Image {
        id: picture
        x: root.btnInset
        y: root.hasSub ? (root.height - height) / 2 : root.btnInset
        width: root.hasSub ? 24 : root.width - 2 * root.btnInset
        height: root.hasSub ? 24 : root.height - 2 * root.btnInset
        source: root.imgSource
        fillMode: Image.PreserveAspectFit
    }

    Image {
        visible: root.hasSub
        anchors.left: picture.right
        anchors.verticalCenter: parent.verticalCenter
        width: 8
        height: 8
        source: root.subimgSource
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.trigger()
    }

    Shortcut {
        sequence: root.shortCut !== undefined ? root.shortCut : ""
        enabled: root.shortCut !== undefined && root.shortCut !== ""
        onActivated: root.trigger()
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
