import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0
import "../customComponents"

// The free-text popup of the annotation bar: family, size and colour of the selected free-text
// box. It writes nothing while it holds no box.
Popup {
    id: root
    objectName: "WSAnnotTextSetView"
    width: 348
    height: 64
    closePolicy: Popup.NoAutoClose
    padding: 12

    property var document: null
    property var m_signData: null
    property real m_x: 0
    property real m_y: 0
    x: m_x
    y: m_y

    property var sizeModel: ["8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36", "48", "72"]
    property bool filling: false

    function updateFontSizeValue() {
        if (!m_signData)
            return
        filling = true
        var text = String(Math.round(m_signData.fontSizeInPDF))
        var i = sizeModel.indexOf(text)
        if (i < 0) {
            var list = sizeModel.slice()
            list.push(text)
            sizeModel = list
            i = list.length - 1
        }
        sizeCombo.currentIndex = i
        colorButton.setSignDataTextColor(m_signData.textColor)
        filling = false
    }

    background: Rectangle {
        color: "white"
        radius: 4
        WSShadow {
            z: -1
            anchors.fill: parent
        }
    }

    contentItem: Row {
        spacing: 12
        WSComboBox {
            id: fontCombo
            objectName: "fontCombo"
            width: 188
            height: 40
            model: ["Helvetica"]
            onCurrentTextChanged: {
                if (root.m_signData && root.m_signData.fontName !== currentText)
                    root.m_signData.fontName = currentText
            }
        }
        WSComboBox {
            id: sizeCombo
            objectName: "sizeCombo"
            width: 64
            height: 40
            editable: true
            model: root.sizeModel
            validator: IntValidator { bottom: 1; top: 100 }
            onCurrentTextChanged: {
                if (root.filling || !root.m_signData)
                    return
                var v = parseInt(currentText)
                if (v >= 1 && v <= 100 && root.m_signData.fontSizeInPDF !== v)
                    root.m_signData.fontSizeInPDF = v
            }
        }
        // The shared eighteen-colour palette; a pick restyles the selected box.
        WSColorSelectButton {
            id: colorButton
            objectName: "colorButton"
            width: 32
            height: 32
            anchors.verticalCenter: parent.verticalCenter
            m_defaltColor: root.m_signData ? root.m_signData.textColor : (root.document ? root.document.textColor : "#000000")
            onFillColorSelect: function(c) {
                if (root.m_signData && root.m_signData.textColor !== c)
                    root.m_signData.textColor = c
            }
        }
    }
}
