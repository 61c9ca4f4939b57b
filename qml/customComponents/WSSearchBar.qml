import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

Item {
    id: root
    signal closeClicked()
    signal searchTextChanged(string txt)
    property alias text: input.text

    implicitWidth: 200
    implicitHeight: 32

    Rectangle {
        anchors.fill: parent
        radius: 2
        border.width: 1
        border.color: WSTheme.brandHover
        color: "transparent"
    }

    WSTextArea {
        id: input
        width: 148
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        placeholderText: "搜索注释..."
        placeholderTextColor: WSTheme.second
        topPadding: 6
        font.pixelSize: 13
        color: WSTheme.title
        background: null
        onTextChanged: root.searchTextChanged(text)
    }

    Image {
        width: 14
        height: 14
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/icons/resources/edit-clear.png"
        MouseArea {
            anchors.fill: parent
            onClicked: root.closeClicked()
        }
    }

    onVisibleChanged: {
        if (visible) {
            input.text = ""
            input.forceActiveFocus()
        }
    }
}
