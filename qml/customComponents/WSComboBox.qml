import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

ComboBox {
    id: control
    property color pressColor: "gray"
    property color hoverColor: "#E5E5E5"
    property color selectedColor: "#000000"
    // In font mode every entry carries a font as `value` and is drawn in it.
    property bool fontMode: false
    // The list may be wider than the box itself.
    property real popupWidth: width

    model: ["First", "Second", "Third"]
    implicitWidth: 120
    implicitHeight: 40
    // A typed value ends before the arrow, so a click on the arrow reaches the box.
    rightPadding: padding + (mirrored || !indicator || !indicator.visible ? 0 : indicator.width + spacing + (editable ? 8 : 0))

    // The width the widest entry needs in the box (its text, the gaps and the arrow), so that
    // no entry is cut; a box set narrower can grow to it with Math.max(…, fitWidth). Entries
    // drawn in their own fonts shrink to fit instead (0 here).
    FontMetrics { id: entryMetrics; font: control.font }
    readonly property real fitWidth: {
        if (fontMode)
            return 0
        var widest = 0
        for (var i = 0; i < count; ++i)
            widest = Math.max(widest, entryMetrics.advanceWidth(entryText(i)))
        return Math.ceil(widest) + 8 + 4 + 14 + 8
    }

    // In font mode each family is drawn in its own font, so the list is measured when it opens:
    // as wide as the widest name needs, up to listWidthLimit; a name still longer shows whole
    // in a tooltip.
    property real listWidthLimit: 400
    property real fontListWidth: 0
    TextMetrics { id: entryProbe }
    function measureFontEntries() {
        var widest = 0
        for (var i = 0; i < count; ++i) {
            var f = entryFont(i)
            entryProbe.font = typeof f === "string" ? Qt.font({ family: f, pixelSize: control.font.pixelSize }) : f
            entryProbe.text = entryText(i)
            widest = Math.max(widest, entryProbe.advanceWidth)
        }
        // The mark and its gaps (6 + 8 + 6), the right gap (8) and the frame (2).
        fontListWidth = Math.min(listWidthLimit, Math.ceil(widest) + 30)
    }

    function entryAt(i) {
        if (Array.isArray(model))
            return model[i]
        if (model && model.get)
            return model.get(i)
        return undefined
    }
    function entryText(i) {
        var e = entryAt(i)
        if (e === undefined || e === null)
            return ""
        if (typeof e === "object")
            return control.textRole ? e[control.textRole] : (e.text !== undefined ? e.text : "")
        return String(e)
    }
    function entryFont(i) {
        var e = entryAt(i)
        return (e && typeof e === "object" && e.value !== undefined) ? e.value : control.font
    }

    // Selects the entry whose value (font mode) or text equals `text`; a number matches an
    // entry whose text read as an integer equals it.
    function setCurrentText(text) {
        if (fontMode) {
            for (var i = 0; i < count; ++i) {
                var e = entryAt(i)
                var v = (e && typeof e === "object") ? e.value : undefined
                if (v !== undefined && (v === text || (v.family !== undefined && v.family === text) || String(v) === String(text))) {
                    currentIndex = i
                    return
                }
            }
            currentIndex = 0
            return
        }
        for (var j = 0; j < count; ++j) {
            var t = entryText(j)
            if (typeof text === "number" ? parseInt(t) === text : t === text) {
                currentIndex = j
                return
            }
        }
    }

    delegate: ItemDelegate {
        id: row
        required property int index
        // Made from a component in the popup's list, which carries the box.
        readonly property WSOwnedListView list: ListView.view as WSOwnedListView
        readonly property WSComboBox box: list ? list.owner as WSComboBox : null
        width: list ? list.width : 0
        height: 22
        padding: 0
        highlighted: box !== null && box.highlightedIndex === index
        readonly property bool isCurrent: box !== null && box.currentIndex === index

        contentItem: Item {
            Image {
                id: mark
                width: 8
                height: 8
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/icons/resources/reader_select.png"
                visible: row.isCurrent
            }
            Text {
                id: entryLabel
                objectName: "entryText"
                anchors.left: mark.right
                anchors.leftMargin: 6
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: row.box ? row.box.entryText(row.index) : ""
                font: row.box ? (row.box.fontMode ? row.box.entryFont(row.index) : row.box.font) : Qt.font({})
                color: row.isCurrent ? row.box.selectedColor : "black"
                elide: Text.ElideRight
            }
        }
        ToolTip.visible: row.hovered && entryLabel.truncated
        ToolTip.text: entryLabel.text
        ToolTip.delay: 500
        background: Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            radius: 5
            color: row.hovered && row.box ? row.box.hoverColor : "transparent"
        }
    }

    indicator: Image {
        width: 14
        height: 14
        x: control.width - width - 8
        y: (control.height - height) / 2
        source: "qrc:/icons/resources/reader_down.png"
    }

    // The shown value is made from a component in this loader, which the box holds as its content
    // item: the value reaches the box as the loader's parent.
    contentItem: Loader {
        sourceComponent: control.editable ? editField : shownText
    }

    Component {
        id: shownText
        Text {
            readonly property WSComboBox box: parent ? parent.parent as WSComboBox : null
            // The box's own padding already keeps the text off the arrow.
            leftPadding: 8
            rightPadding: 4
            text: box.displayText
            font: box.fontMode ? box.entryFont(box.currentIndex) : box.font
            color: box.pressed ? box.pressColor : WSTheme.title
            verticalAlignment: Text.AlignVCenter
            // A long name is drawn a little smaller rather than cut.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 9
            minimumPointSize: 7
            elide: Text.ElideRight
        }
    }

    Component {
        id: editField
        TextField {
            id: field
            readonly property WSComboBox box: parent ? parent.parent as WSComboBox : null
            leftPadding: 8
            rightPadding: 16
            text: box.editText
            validator: box.validator
            font: box.fontMode ? box.entryFont(box.currentIndex) : box.font
            color: box.pressed ? box.pressColor : WSTheme.title
            verticalAlignment: Text.AlignVCenter
            background: Rectangle { color: "transparent" }
            // A click on the typed value opens the list too, so the whole box opens it; the
            // value can still be typed over.
            TapHandler {
                onTapped: if (!field.box.popup.visible) field.box.popup.open()
            }
            // Typing replaces choosing from the list: an open list would otherwise put its own
            // entry back when the Return key is let go.
            onTextEdited: {
                box.editText = text
                if (box.popup.visible)
                    box.popup.close()
            }
            // A typed value counts when Return is pressed and when the field is left (Tab, a
            // click elsewhere), so the box never shows a value that is not the chosen one.
            onAccepted: box.applyEditText(text)
            onActiveFocusChanged: if (!activeFocus) box.applyEditText(text)
        }
    }

    // Takes the typed value of an editable box: the entry with that text (for a number, the entry
    // read as the same integer) becomes current, or a new entry is appended for it; a value the
    // validator refuses gives way to the current entry again. A change of entry is announced as a
    // choice from the list (activated), and every applied value as accepted.
    function applyEditText(text) {
        if (!editable)
            return
        var typed = String(text).trim()
        var whole = /^[+-]?[0-9]+$/.test(typed)
        var valid = typed !== ""
        if (valid && validator && validator.bottom !== undefined && validator.top !== undefined) {
            var n = Number(typed)
            valid = whole && n >= validator.bottom && n <= validator.top
        }
        if (!valid) {
            editText = ""
            editText = currentText
            return
        }
        var i = find(typed)
        if (i === -1 && whole) {
            for (var j = 0; j < count; ++j) {
                if (parseInt(entryText(j), 10) === parseInt(typed, 10)) {
                    i = j
                    break
                }
            }
        }
        if (i === -1 && model && model.append) {
            model.append({ text: typed })
            i = count - 1
        } else if (i === -1 && model && model.length !== undefined) {
            var list = []
            for (var k = 0; k < model.length; ++k)
                list.push(model[k])
            // Entries keep their kind: a list of numbers gets a number.
            list.push(list.length > 0 && typeof list[0] === "number" && whole ? parseInt(typed, 10) : typed)
            model = list
            i = list.length - 1
        }
        if (i === -1)
            return
        if (i !== currentIndex) {
            currentIndex = i
            activated(i)
        }
        editText = ""
        editText = currentText
        accepted()
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 40
        border.color: control.pressed ? control.pressColor : WSTheme.border
        border.width: control.visualFocus ? 2 : 1
        radius: 2
    }

    popup: Popup {
        y: control.height - 1
        // Wide enough for every entry (a mark, gaps and the text).
        width: Math.max(control.width, control.popupWidth, control.fitWidth + 8, control.fontListWidth)
        // A list wider than the box opens towards the left where the window ends on the right.
        x: {
            var win = control.Window.window
            if (!win || width <= control.width)
                return 0
            var room = win.width - control.mapToItem(null, 0, 0).x
            return Math.min(0, room - width)
        }
        onAboutToShow: if (control.fontMode) control.measureFontEntries()
        implicitHeight: Math.min(listView.contentHeight + 10, 400)
        padding: 1
        topPadding: 5
        bottomPadding: 5

        contentItem: WSOwnedListView {
            id: listView
            owner: control
            clip: true
            spacing: 4
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator { }
        }

        background: Rectangle {
            border.color: "#C6C6C6"
            radius: 6
        }
    }
}
