import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import ZIDed 1.0

Popup {
    id: dialog
    property string titleText: ""
    property string contentTitleText: ""
    property string contentText: ""
    signal confirmClicked()
    signal cancelClicked()

    modal: true
    focus: true
    anchors.centerIn: parent
    width: 268
    height: 165
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    background: Rectangle { color: "white"; radius: 12 }

    contentItem: ColumnLayout {
        spacing: 0

        Text {
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            text: dialog.titleText
            font.pixelSize: 13
            font.weight: Font.Medium
            color: WSTheme.title
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            border.width: 1
            border.color: WSTheme.border
            Text {
                anchors.top: parent.top
                width: parent.width
                height: 24
                text: dialog.contentTitleText
                font.weight: Font.Medium
                font.pointSize: 16
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 22
                text: dialog.contentText
                font.pointSize: 14
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 59
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 16
                Button {
                    id: cancelButton
                    objectName: "cancelButton"
                    width: 60
                    height: 32
                    text: "取消"
                    font.pixelSize: 14
                    background: Rectangle {
                        radius: 2
                        color: "white"
                        border.color: cancelButton.pressed ? WSTheme.brandHover : WSTheme.border
                    }
                    contentItem: Text {
                        text: cancelButton.text
                        font: cancelButton.font
                        color: cancelButton.pressed ? WSTheme.brandHover : WSTheme.title
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: { dialog.cancelClicked(); dialog.close() }
                }
                Button {
                    id: okButton
                    objectName: "okButton"
                    width: 60
                    height: 32
                    text: "确定"
                    font.pixelSize: 14
                    background: Rectangle {
                        radius: 2
                        color: okButton.pressed ? WSTheme.brandHover : WSTheme.brandColor
                    }
                    contentItem: Text {
                        text: okButton.text
                        font: okButton.font
                        color: "white"
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: { dialog.confirmClicked(); dialog.close() }
                }
            }
        }
    }
}
