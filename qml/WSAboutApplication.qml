import QtQuick
import QtQuick.Layouts

// The about window: the product's name and version.
Window {
    id: aboutWindow

    width: 340
    height: 253
    minimumWidth: 340
    maximumWidth: 340
    minimumHeight: 253
    maximumHeight: 253
    title: "关于 Folidex"
    modality: Qt.ApplicationModal
    flags: Qt.Dialog
    color: palette.window

    SystemPalette {
        id: palette
        colorGroup: SystemPalette.Active
    }

    onClosing: aboutWindow.destroy()

    // Escape closes the window.
    Shortcut {
        sequence: "Escape"
        onActivated: aboutWindow.close()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 32
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 8

        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 64
            Layout.preferredHeight: 64
            source: "qrc:/icons/about_logo.png"
            fillMode: Image.PreserveAspectFit
        }
        Item { Layout.preferredHeight: 8 }
        Text {
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            text: "Folidex"
            font.pixelSize: 20
            font.weight: Font.Medium
            color: palette.windowText
            horizontalAlignment: Text.AlignHCenter
        }
        Text {
            objectName: "versionText"
            Layout.fillWidth: true
            Layout.preferredHeight: 21
            text: "版本 " + Qt.application.version
            font.pixelSize: 13
            color: palette.windowText
            horizontalAlignment: Text.AlignHCenter
        }
        Item { Layout.fillHeight: true }
    }
}
