import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

RadioButton {
    id: control
    property color normalColor: "#252525"
    property color selectColor: WSTheme.brandColor
    property color highlightColor: WSTheme.brandColor
    leftPadding: 0

    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: control.leftPadding
        y: parent.height / 2 - height / 2
        radius: 13
        color: "transparent"
        border.color: control.checked ? control.selectColor : control.normalColor

        Rectangle {
            width: 7.78
            height: 7.78
            anchors.centerIn: parent
            radius: width / 2
            color: control.down ? control.highlightColor : control.selectColor
            visible: control.checked
        }
    }

    contentItem: Text {
        text: control.text
        font: control.font
        opacity: enabled ? 1.0 : 0.3
        color: control.down ? control.highlightColor : WSTheme.title
        verticalAlignment: Text.AlignVCenter
        leftPadding: control.indicator.width + control.spacing
    }
}
