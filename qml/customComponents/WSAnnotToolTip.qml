import QtQuick
import QtQuick.Controls.Basic

// The tool tip of an annotation view: the author, a blank line and the content.
ToolTip {
    id: tip
    property string author: ""
    property string content: ""
    delay: 100
    text: author.length > 0 ? author + "\n\n" + content : content
    contentItem: Text {
        text: tip.text
        font.pixelSize: 13
        color: "#4D4D4D"
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
    background: Rectangle {
        color: "#F8F8F8"
        border.width: 1
        border.color: "black"
    }
}
