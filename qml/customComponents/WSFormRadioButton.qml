import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// The radio button of a form field: a circle filling the control, without text.
RadioButton {
    id: control
    text: ""
    padding: 0
    spacing: 0
    implicitWidth: 16
    implicitHeight: 16

    indicator: Rectangle {
        objectName: "formRadioIndicator"
        width: control.width
        height: control.height
        radius: width / 2
        border.width: 2
        border.color: "black"
        color: control.pressed ? "#00b7b6"
             : (control.activeFocus && control.checked) ? "#12fffd" : WSTheme.formBackColor
        Rectangle {
            objectName: "formRadioDot"
            anchors.centerIn: parent
            width: parent.width / 2.5
            height: width
            radius: width / 2
            color: "black"
            visible: control.checked
        }
    }
    contentItem: Item { }
}
