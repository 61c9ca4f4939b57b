import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZIDed 1.0

Rectangle {
    id: root
    property string title: ""
    property string subTitle: ""
    property string actionText: ""
    property bool isLight: false
    signal subBtnClicked(string subTitle)

    color: "transparent"
    implicitHeight: 48

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 8
        Text {
            text: root.title
            font.pixelSize: 14
            color: WSTheme.title
        }
        Item { Layout.fillWidth: true }
        Text {
            text: root.subTitle
            font.pixelSize: 14
            color: root.isLight ? WSTheme.second : WSTheme.title
        }
        Button {
            id: action
            objectName: "actionButton"
            visible: root.actionText !== ""
            flat: true
            text: root.actionText
            font.pixelSize: 14
            background: null
            contentItem: Text {
                text: action.text
                font: action.font
                color: action.pressed ? "#096DD9" : WSTheme.brandColor
            }
            onClicked: root.subBtnClicked(root.subTitle)
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        height: 1
        color: WSTheme.border
    }
}
