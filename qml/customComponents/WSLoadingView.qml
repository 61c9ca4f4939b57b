import QtQuick
import QtQuick.Controls.Basic

Popup {
    id: loading
    property string title: ""

    modal: false
    focus: false
    padding: 0
    closePolicy: Popup.NoAutoClose
    height: 44
    width: metrics.advanceWidth + 32

    TextMetrics {
        id: metrics
        font.pixelSize: 14
        text: loading.title
    }

    function show(title) {
        loading.title = title
        if (parent) {
            x = (parent.width - width) / 2
            y = (parent.height * 0.8 - 44) / 2
        }
        open()
    }

    function hide() {
        close()
    }

    background: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.65)
        radius: 12
    }

    contentItem: Text {
        text: loading.title
        color: "white"
        font.pixelSize: 14
        font.weight: 400
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
