pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0
import "../customComponents"

// The format panel of the right-hand bar: the text style of the selected text stamp or free-text
// box, or, with nothing selected, of the next text stamp. Picking a family (or bold/italic) also
// picks the font file the save embeds.
Rectangle {
    id: root
    objectName: "WSTextOptionView"
    color: "white"
    width: 240
    implicitHeight: column.implicitHeight + 32

    property var document: null
    signal closeClicked()

    // The selected text item (or the document's style for new text), and what picks write.
    WSTextFormat {
        id: textFormat
        document: root.document
        onShown: root.updateShowInfo()
    }
    property alias textFormat: textFormat
    readonly property var m_signData: textFormat.item

    readonly property var sizes: ["8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36", "48", "72"]
    // True while the panel shows values rather than the user picking them; also while it is
    // created, so the size list's first entry never becomes the document's text size.
    property bool filling: true

    function currentFamily() {
        var e = fontCombo.entryAt(fontCombo.currentIndex)
        return e && e.value ? e.value.family : ""
    }
    function showSize(size, append) {
        var text = String(Math.round(size))
        var i = sizeModel.indexOf(text)
        if (i < 0 && append) {
            sizeModel.push(text)
            sizeCombo.model = sizeModel.slice()
            i = sizeModel.length - 1
        }
        if (i >= 0)
            sizeCombo.currentIndex = i
    }

    function updateShowInfo() {
        filling = true
        var d = m_signData
        if (d) {
            fontCombo.setCurrentText(d.fontName)
            colorButton.setSignDataTextColor(d.textColor)
            boldButton.checked = d.bold
            italicButton.checked = d.italic
            underlineButton.checked = d.underline
            showSize(d.fontSizeInPDF, false)
            alignGroup.value = d.signType === WSSignType.TextData ? d.align : 0
            angleBox.value = d.signType === WSSignType.TextData ? -d.degree : 0
        } else if (document) {
            fontCombo.setCurrentText(document.textFontName)
            boldButton.checked = document.textBold
            italicButton.checked = document.textItalic
            underlineButton.checked = document.textUnderLine
            showSize(document.textFontSize, false)
            alignGroup.value = document.textAlign
            angleBox.value = -document.textDegree
        }
        filling = false
        var family = currentFamily()
        textFormat.family = family
        // A family not in the list made the first entry current: that family is the one used now.
        // Not for a free-text box: the save draws it in Helvetica whatever the family, so taking
        // the first entry would only make the page show another font than the file.
        if (d && d.signType === WSSignType.TextData && family !== "" && family !== d.fontName)
            textFormat.pickFamily(family)
    }

    property var sizeModel: sizes.slice()

    Component.onCompleted: {
        fontCombo.model = textFormat.fontEntries()
        var size = m_signData ? m_signData.fontSizeInPDF : (document ? document.textFontSize : 14)
        showSize(size, true)
        colorButton.setSignDataTextColor(m_signData ? m_signData.textColor : (document ? document.textColor : "#000000"))
        var first = textFormat.defaultFamily()
        if (first !== "")
            textFormat.pickFamily(first)
        updateShowInfo()
    }

    Column {
        id: column
        x: 16
        y: 0
        width: parent.width - 32
        spacing: 16

        Item {
            width: parent.width
            height: 29
            Text {
                text: "格式"
                font.pixelSize: 13
                font.weight: Font.Medium
                anchors.verticalCenter: parent.verticalCenter
            }
            ToolButton {
                objectName: "closeButton"
                width: 16
                height: 16
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "×"
                ToolTip.visible: hovered
                ToolTip.text: "关闭"
                onClicked: root.closeClicked()
            }
            Rectangle { width: parent.width; height: 1; color: "#E5E5E5"; anchors.bottom: parent.bottom }
        }

        Row {
            spacing: 8
            WSComboBox {
                id: fontCombo
                objectName: "fontCombo"
                fontMode: true
                textRole: "text"
                // The row less the colour button, so longer family names fit.
                width: parent.parent.width - 8 - 32
                height: 32
                model: []
                onCurrentIndexChanged: {
                    if (root.filling)
                        return
                    var family = root.currentFamily()
                    if (family !== "")
                        textFormat.pickFamily(family)
                }
            }
            // The shared eighteen-colour palette; a pick restyles the selection or sets the
            // colour of the next text.
            WSColorSelectButton {
                id: colorButton
                objectName: "colorButton"
                width: 32
                height: 32
                onFillColorSelect: function(c) { textFormat.pickColor(c) }
            }
        }

        Row {
            spacing: 4
            WSComboBox {
                id: sizeCombo
                objectName: "sizeCombo"
                width: 66
                height: 32
                editable: true
                model: root.sizeModel
                validator: IntValidator { bottom: 1; top: 100 }
                onCurrentTextChanged: if (!root.filling) textFormat.pickSize(parseInt(currentText))
                onAccepted: {
                    var v = parseInt(editText)
                    if (v >= 1 && v <= 100)
                        root.showSize(v, true)
                }
            }
            Button { id: boldButton; objectName: "boldButton"; width: 32; height: 32; checkable: true; text: "B"
                font.bold: true; ToolTip.visible: hovered; ToolTip.text: "粗体"; enabled: textFormat.boldAvailable; onClicked: textFormat.toggleStyle("bold") }
            Button { id: italicButton; objectName: "italicButton"; width: 32; height: 32; checkable: true; text: "I"
                font.italic: true; ToolTip.visible: hovered; ToolTip.text: "斜体"; enabled: textFormat.italicAvailable; onClicked: textFormat.toggleStyle("italic") }
            Button { id: underlineButton; objectName: "underlineButton"; width: 32; height: 32; checkable: true; text: "U"
                font.underline: true; ToolTip.visible: hovered; ToolTip.text: "下划线"; onClicked: textFormat.toggleStyle("underline") }
        }

        Row {
            id: alignGroup
            objectName: "alignGroup"
            spacing: 4
            property int value: 0
            Repeater {
                model: [ { t: "左对齐", s: "≡" }, { t: "居中对齐", s: "☰" }, { t: "右对齐", s: "≣" }, { t: "两端对齐", s: "▤" } ]
                delegate: Button {
                    required property var modelData
                    required property int index
                    objectName: "align" + index
                    width: 32
                    height: 32
                    text: modelData.s
                    checkable: true
                    checked: alignGroup.value === index
                    ToolTip.visible: hovered
                    ToolTip.text: modelData.t
                    onClicked: {
                        alignGroup.value = index
                        textFormat.pickAlign(index)
                    }
                }
            }
        }

        Row {
            spacing: 8
            Text { text: "角度"; anchors.verticalCenter: parent.verticalCenter }
            SpinBox {
                id: angleBox
                objectName: "angleBox"
                from: 0
                to: 359
                editable: true
                textFromValue: function(v) { return v + "°" }
                valueFromText: function(t) { return parseInt(t) }
                onValueChanged: if (!root.filling) textFormat.pickAngle(value)
            }
        }
    }
}
