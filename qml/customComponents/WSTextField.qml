import QtQuick
import QtQuick.Controls.Basic

TextField {
    id: control
    property alias contextMenu: editMenu

    WSEditMenu { id: editMenu; target: control }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: editMenu.popup()
    }
}
