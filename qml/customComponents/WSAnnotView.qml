import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// A note annotation over the page, drawn as the saved file draws it: a lined page (a square in the
// note's colour with a black frame and four black lines). The save makes it 18 points wide,
// centred in the item's box; a note of the file left as it was keeps its own box, which its
// drawing fills. It can be selected and moved; the new position is written into the record when
// the drag ends.
WSAnnotFrame {
    id: root
    objectName: "WSAnnotView"
    storesWhileDragging: false
    showsContentMarker: false

    // View pixels per page point, from the record's box.
    readonly property real pixelsPerPoint: m_signData && m_signData.rectInPDF.width > 0
                                           ? width / m_signData.rectInPDF.width : m_scale
    readonly property bool asInFile: m_signData ? m_signData.annotNum > 0 && !m_signData.hasEdit : false
    // The icon's drawing unit: the icon's square holds 16 of them.
    readonly property real unit: (asInFile ? Math.min(width, height) : 18 * pixelsPerPoint) / 16

    Item {
        objectName: "noteIcon"
        width: 16 * root.unit
        height: 16 * root.unit
        anchors.centerIn: parent
        opacity: root.m_signData ? root.m_signData.alpha : 1

        Rectangle {
            objectName: "noteSquare"
            anchors.fill: parent
            color: root.m_signData && root.m_signData.fillColor !== "" ? root.m_signData.fillColor : "#FFFF00"
            border.width: root.unit
            border.color: "black"
            antialiasing: true
        }
        // Four lines, a unit thick and a unit apart, from 4 units below the top.
        Column {
            x: 4 * root.unit
            y: 4 * root.unit
            spacing: root.unit
            Rectangle { objectName: "noteLine"; width: 8 * root.unit; height: root.unit; color: "black"; antialiasing: true }
            Rectangle { objectName: "noteLine"; width: 8 * root.unit; height: root.unit; color: "black"; antialiasing: true }
            Rectangle { objectName: "noteLine"; width: 8 * root.unit; height: root.unit; color: "black"; antialiasing: true }
            Rectangle { objectName: "noteLine"; width: 8 * root.unit; height: root.unit; color: "black"; antialiasing: true }
        }
    }
}
