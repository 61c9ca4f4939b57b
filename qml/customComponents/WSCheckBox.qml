import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

CheckBox {
    id: control
    text: "CheckBox"
    checked: false
    leftPadding: 2.5

    indicator: Image {
        width: control.height - 2.5
        height: control.height - 2.5
        x: control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        source: control.checked ? "qrc:/icons/resources/item_checked.png" : "qrc:/icons/resources/item_uncheck.png"
    }

    contentItem: Text {
        text: control.text
        font: control.font
        opacity: enabled ? 1.0 : 0.3
        color: control.down ? "black" : WSTheme.title
        verticalAlignment: Text.AlignVCenter
        leftPadding: control.indicator.width + control.spacing
    }
}
