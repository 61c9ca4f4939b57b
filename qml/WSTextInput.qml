import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0
import "customComponents"

// A text stamp typed on the page (and, with freeText set, a free-text annotation: see
// WSFreeTextInput.qml). An editable text area that grows with its text, keeps the record's box
// in step with what is shown and hands the laid-out lines to the record, so the save places every
// line where it stood on the screen.
Item {
    id: root
    objectName: "WSTextInput"

    property var m_signData: null
    property real m_scale: 1.0
    property var document: null
    property int m_borderWidth: 1
    property color m_borderColor: WSTheme.brandColor
    property color m_borderSelectColor: WSTheme.brandColor
    property int m_minWH: 15
    property bool m_showScalePoint: false
    property bool m_isDraging: false
    property bool userIsPasting: false
    // A free-text annotation: always left-aligned, transparent, no rotation, no style name.
    property bool freeText: false
    // Made by the user in this view's life: left empty, it goes when it loses the selection.
    property bool createdHere: false

    property alias editor: editor
    readonly property bool selected: m_signData ? m_signData.isSelect : false
    readonly property bool editing: editor.enabled && editor.activeFocus

    signal onClick()
    signal onDelete()
    signal onBeginDrag()
    signal onEndDrag()

    rotation: !freeText && m_signData ? m_signData.degree : 0
    // A free-text box of the file may hold its text turned (its own /Rotate, or its page turned
    // after it was written): the box stays as the page shows it, the text inside is turned as
    // the file draws it, reading across the box's height when turned a quarter.
    readonly property int textTurn: freeText && m_signData ? ((m_signData.degree % 360) + 360) % 360 : 0
    readonly property bool turnedAcross: textTurn === 90 || textTurn === 270
    // How the editor wraps: a free-text box between words (a word alone wider than the box is
    // broken), as the save lays its lines out; a text stamp at any character.
    readonly property int wrapping: freeText ? TextEdit.WrapAtWordBoundaryOrAnywhere : TextEdit.WrapAnywhere

    // When and how large the box is laid out for its text.
    WSTextBoxLayout {
        id: boxLayout
        signData: root.m_signData
        freeText: root.freeText
        minSide: root.m_minWH
        onRelayout: function(refitIdle, storeLines, previousSize) {
            if (root.editing)
                root.fitBox()
            else if (refitIdle && root.m_signData && previousSize !== root.m_signData.fontSizeInPDF)
                root.growWithFont(previousSize)
            else if (refitIdle)
                root.fitHeight()
            if (storeLines)
                root.storeLines()
        }
    }

    function storeRect() {
        if (!m_signData || !parent || parent.width <= 0 || parent.height <= 0)
            return
        m_signData.rectInPDF = m_signData.convertRect(Qt.rect(x, y, width, height),
                                                      Qt.size(parent.width, parent.height), m_signData.pageSize)
    }
    function storeLines() {
        if (m_signData && width > 0 && height > 0)
            m_signData.updateLineCoordinates(editor.textDocument, Qt.size(width, height))
    }
    // Fits the box to the text while it is being edited: as wide as its longest line (wrapping at
    // the page's right edge), as high as its content.
    function fitBox() {
        if (!editor.activeFocus || !m_signData || !parent)
            return
        if (textTurn !== 0)
            return keepTurnedBox()
        // A free-text box placed near the page's right edge grows into the page rather than
        // squeezing its words into the room left there.
        if (freeText)
            x = boxLayout.leftOnPage(editor.text, editor.font, x, parent.width)
        var multi = boxLayout.wraps(editor.text, editor.font, x, parent.width)
        editor.wrapMode = multi ? root.wrapping : TextEdit.NoWrap
        m_signData.isMultiline = multi
        width = boxLayout.fitWidth(editor.text, editor.font, x, parent.width)
        height = boxLayout.fitHeight(editor.contentHeight, y, parent.height)
        y = boxLayout.topOnPage(y, height, parent.height)
        storeRect()
    }
    // A turned box keeps its size; its text wraps inside it.
    function keepTurnedBox() {
        editor.wrapMode = root.wrapping
        m_signData.isMultiline = true
    }
    // After a new font size while the box is not being edited: the box grows (or shrinks) with
    // its text so every line keeps its words; it moves left when it would pass the page's right
    // edge, and only a box wider than the page wraps anew.
    function growWithFont(previousSize) {
        if (!m_signData || !parent)
            return
        if (textTurn !== 0)
            return keepTurnedBox()
        var wrapped = editor.wrapMode !== TextEdit.NoWrap
        var oldPixels = boxLayout.pixelSize(previousSize, m_scale)
        var w = boxLayout.grownWidth(editor.text, editor.font, oldPixels, width, wrapped)
        var multi = wrapped
        if (w > parent.width) {
            w = parent.width
            multi = true
        }
        x = Math.min(x, Math.max(0, parent.width - w))
        editor.wrapMode = multi ? root.wrapping : TextEdit.NoWrap
        m_signData.isMultiline = multi
        width = w
        height = boxLayout.fitHeight(editor.contentHeight, y, parent.height)
        y = boxLayout.topOnPage(y, height, parent.height)
        storeRect()
    }
    function fitHeight() {
        if (!m_signData || !parent)
            return
        if (textTurn !== 0)
            return keepTurnedBox()
        editor.wrapMode = root.wrapping
        m_signData.isMultiline = true
        height = boxLayout.fitHeight(editor.contentHeight, y, parent.height)
        storeRect()
    }
    function startEditing() {
        if (freeText && document && !document.editPermissionCheck())
            return
        editor.enabled = true
        editor.forceActiveFocus()
        editor.cursorPosition = editor.length
        if (m_signData && m_signData.isNew) {
            createdHere = true
            m_signData.isNew = false
        }
    }
    function stopEditing() {
        editor.deselect()
        editor.focus = false
        editor.enabled = false
    }
    function dragAllowed() {
        if (!document || document.readerType !== WSSignType.Normal || editor.activeFocus)
            return false
        return !freeText || document.editPermissiOnlyCheck()
    }
    function requestDelete() {
        if (freeText && document && !document.editPermissionCheck())
            return
        root.onDelete()
    }
    function storeStyleName() {
        if (!freeText && m_signData)
            m_signData.styleName = WSFontManager.styleNameForFont(editor.font.family, editor.font.bold, editor.font.italic)
    }
    // Whether this editor is the one being typed in: the edit menu takes the focus while it is
    // open, so its paste and cut reach the editor that is enabled for typing.
    function typingHere() { return editor.enabled && (editor.activeFocus || selected) }
    // Inserts text at the cursor of the editor being typed in (the menu's paste).
    function pasteText(content) {
        if (!typingHere())
            return
        editor.forceActiveFocus()
        userIsPasting = true
        editor.insert(editor.cursorPosition, content)
    }

    Component.onCompleted: {
        if (m_signData && !freeText)
            editor.wrapMode = TextEdit.WrapAnywhere
        // A box just placed takes the keys at once: the keys typed straight after the click can
        // arrive before any deferred call runs, and the first of them went elsewhere. Only a gate
        // that must ask for the edit password waits until the placing is over.
        if (selected && m_signData && m_signData.isNew) {
            if (freeText && document && !document.editPermissiOnlyCheck())
                Qt.callLater(startEditing)
            else
                startEditing()
        } else if (selected)
            forceActiveFocus()
        m_showScalePoint = selected
    }
    onSelectedChanged: {
        m_showScalePoint = selected
        if (!selected && editor.enabled)
            stopEditing()
        if (!selected && createdHere && editor.text === "") {
            root.onDelete()
            return
        }
        if (selected && !editing)
            forceActiveFocus()
    }

    Keys.onPressed: function(event) {
        if (editor.activeFocus)
            return
        if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) {
            event.accepted = true
            requestDelete()
        }
    }

    Rectangle {
        objectName: "border"
        anchors.fill: parent
        color: "transparent"
        border.width: root.m_borderWidth * root.m_scale
        border.color: root.selected ? root.m_borderSelectColor : root.m_borderColor
        visible: root.freeText ? (!root.editing && (root.selected || dragArea.containsMouse)) : root.selected
    }

    MouseArea {
        id: dragArea
        anchors.fill: parent
        hoverEnabled: true
        enabled: !editor.activeFocus
        cursorShape: editor.activeFocus ? Qt.IBeamCursor : Qt.SizeAllCursor
        drag.target: root.dragAllowed() ? root : undefined
        drag.threshold: 2
        // The item follows the pointer from where it was pressed: the way to the threshold is
        // not lost.
        drag.smoothed: false
        drag.minimumX: 0
        drag.minimumY: 0
        drag.maximumX: root.parent ? root.parent.width - root.width : 0
        drag.maximumY: root.parent ? root.parent.height - root.height : 0
        onClicked: {
            if (root.selected)
                return
            if (root.freeText && root.document && !root.document.editPermissionCheck())
                return
            root.onClick()
        }
        onDoubleClicked: root.startEditing()
        drag.onActiveChanged: {
            if (drag.active) {
                root.m_isDraging = true
                root.onBeginDrag()
            } else {
                root.storeRect()
                root.m_isDraging = false
                if (!root.freeText)
                    root.onClick()
                root.onEndDrag()
            }
        }
    }
    onXChanged: if (m_isDraging) storeRect()
    onYChanged: if (m_isDraging) storeRect()

    TextEdit {
        id: editor
        objectName: "editor"
        anchors.centerIn: parent
        width: root.turnedAcross ? root.height : root.width
        height: root.turnedAcross ? root.width : root.height
        rotation: root.textTurn
        enabled: false
        textFormat: TextEdit.PlainText
        selectByMouse: true
        persistentSelection: true
        text: root.m_signData ? (root.freeText ? root.m_signData.content : root.m_signData.text) : ""
        color: root.m_signData && root.m_signData.textColor !== "" ? root.m_signData.textColor : "black"
        // A free-text box shows its characters in the fonts the save draws them with: its Latin
        // family, then the bundled Chinese font (not the system's fallback, which the file cannot
        // carry).
        readonly property string family: boxLayout.familyShown(root.m_signData ? root.m_signData.fontName : "", root.freeText)
        readonly property int pixelSize: boxLayout.pixelSize(root.m_signData ? root.m_signData.fontSizeInPDF : 12, root.m_scale)
        font: root.freeText ? WSFontManager.freeTextFont(family, pixelSize)
                            : Qt.font({ family: family, pixelSize: pixelSize,
                                        bold: root.m_signData ? root.m_signData.bold : false,
                                        italic: root.m_signData ? root.m_signData.italic : false,
                                        underline: root.m_signData ? root.m_signData.underline : false })
        horizontalAlignment: boxLayout.horizontalAlignment(root.m_signData ? root.m_signData.align : 0, root.freeText)
        wrapMode: root.freeText && root.m_signData && !root.m_signData.isMultiline ? TextEdit.NoWrap : root.wrapping
        onFontChanged: root.storeStyleName()
        Keys.onPressed: function(event) {
            root.userIsPasting = event.matches(StandardKey.Paste)
        }
        onTextChanged: {
            var d = root.m_signData
            if (!d)
                return
            if (root.freeText) {
                if (d.content !== text)
                    d.content = text
            } else if (d.text !== text) {
                d.text = text
            }
            if (root.userIsPasting && !root.freeText)
                return // fitted once the pasted text is laid out
            root.fitBox()
            root.storeLines()
        }
        onContentHeightChanged: {
            if (root.userIsPasting) {
                root.userIsPasting = false
                boxLayout.layoutAfterPaste()
            }
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            enabled: editor.enabled
            cursorShape: Qt.IBeamCursor
            onClicked: contextMenu.popup()
        }
    }

    Menu {
        id: contextMenu
        MenuItem { text: "复制"; onTriggered: editor.copy() }
        MenuItem { text: "粘贴"; onTriggered: { root.userIsPasting = true; editor.paste() } }
        MenuItem { text: "全选"; onTriggered: editor.selectAll() }
        MenuItem { text: "清空"; onTriggered: editor.clear() }
    }

    Connections {
        target: root.document
        function onPasteContentToFocusTextInput(content) { root.pasteText(content) }
        function onCopySelectText() { if (root.typingHere()) editor.copy() }
        function onCutSelectText() { if (root.typingHere()) editor.cut() }
    }

    // Resize handle, bottom right.
    WSItemHandle {
        objectName: "resizeHandle"
        visible: root.m_showScalePoint
        x: root.width - width / 2
        y: root.height - height / 2
        cursorShape: Qt.SizeFDiagCursor
        property size pressSize
        onPressedAt: {
            pressSize = Qt.size(root.width, root.height)
            root.m_isDraging = true
            root.onBeginDrag()
        }
        onMovedBy: function(dx, dy) {
            if (!root.parent)
                return
            var size = boxLayout.resized(pressSize, dx, dy, Qt.point(root.x, root.y),
                                      Qt.size(root.parent.width, root.parent.height))
            root.width = size.width
            root.height = size.height
            root.storeRect()
            root.storeLines()
        }
        onReleased: {
            root.m_isDraging = false
            root.onEndDrag()
        }
    }

    // Rotation handle, text stamps only: 10 pixels outside the top-right corner.
    Image {
        id: rotateHandle
        objectName: "rotateHandle"
        visible: root.m_showScalePoint && !root.freeText
        source: "qrc:/icons/resources/edit_rotate.png"
        width: 20
        height: 20
        x: root.width + 10 - width / 2
        y: -10 - height / 2
        MouseArea {
            anchors.fill: parent
            preventStealing: true
            property point centre
            property real startAngle: 0
            property real startRotation: 0
            onPressed: function(mouse) {
                centre = root.mapToItem(null, root.width / 2, root.height / 2)
                startAngle = boxLayout.angleDegrees(centre, mapToItem(null, mouse.x, mouse.y))
                startRotation = root.rotation
                root.m_isDraging = true
                root.onBeginDrag()
            }
            onPositionChanged: function(mouse) {
                if (!pressed || !root.m_signData)
                    return
                root.m_signData.degree = boxLayout.turnedDegree(
                            startRotation, startAngle, boxLayout.angleDegrees(centre, mapToItem(null, mouse.x, mouse.y)))
            }
            onReleased: {
                root.m_isDraging = false
                root.onEndDrag()
            }
        }
    }
}
