import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// A note annotation over the page: a coloured square with the note icon. It can be selected and
// moved; the new position is written into the record when the drag ends.
WSAnnotFrame {
    id: root
    objectName: "WSAnnotView"
    storesWhileDragging: false
    showsContentMarker: false

    Rectangle {
        objectName: "noteSquare"
        anchors.fill: parent
        color: root.m_signData && root.m_signData.fillColor !== "" ? root.m_signData.fillColor : "#FFFF00"
        opacity: root.m_signData ? root.m_signData.alpha : 1
    }
    Image {
        anchors.fill: parent
        anchors.margins: 2
        source: "qrc:/icons/resources/annotMouse.svg"
        sourceSize.width: width
        sourceSize.height: height
    }
}
