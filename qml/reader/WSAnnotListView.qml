pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0
import "../customComponents"

// The annotation list of the right side bar: every annotation grouped by page, author, date or
// kind, with its replies, and editors to change the text, reply, copy and delete. The grouping
// is built by WSAnnotListModel; this view only shows it and edits through the document.
// The parts of a row made only when needed (the editors, the reply input, the tip of the time)
// come from repeaters of at most one item: the row's components read the ids around them, so
// they are bound to this file, and a loader makes nothing from a bound component.
Rectangle {
    id: root
    property var document: null
    color: "white"

    property alias model: listModel
    property alias listView: list
    property alias filterView: filterView
    property alias searchBar: searchBar

    // Under the pointer and selected: a light grey, so the dark text stays readable.
    readonly property color markColor: "#E3E3E3"

    // The open editor, the typed reply, and what picks, menus and publishing do.
    WSAnnotListEditor {
        id: editor
        document: root.document
        model: listModel
    }
    property alias editor: editor

    WSAnnotListModel {
        id: listModel
        document: root.document
        active: root.visible
        // The editor stores what was typed first.
        onAboutToReload: root.keepListPlace()
        onReloaded: {
            root.restoreListPlace()
            root.showNewEntry()
        }
    }

    // An annotation just made: the list goes to its entry, whose editor then opens (the entry's
    // row is made only once it is shown, and a row off screen would leave the typing nowhere).
    function showNewEntry() {
        var row = editor.takeNewEntryRow()
        revealRow = root.visible ? row : -1
        if (revealRow >= 0)
            list.positionViewAtIndex(revealRow, ListView.Contain)
    }
    // The row of a new entry, kept in view while its editor opens and makes it taller.
    property int revealRow: -1
    function keepRevealed(row, editing) {
        if (row === revealRow && editing)
            // This qmllint takes Qt.callLater for a property, not the method it is.
            Qt.callLater(revealAgain) // qmllint disable type
    }
    // After the list has laid out the taller row.
    function revealAgain() {
        if (revealRow >= 0 && revealRow < list.count)
            list.positionViewAtIndex(revealRow, ListView.Contain)
    }

    // Every pick, edit and deletion rebuilds the model; the list stays where the user was reading
    // instead of going back to its top.
    // Kept as the row at the top of the list and how far it is scrolled past: rows above that are
    // not made yet only have an estimated height, so a content position would not come back.
    property int keptTopRow: -1
    property real keptTopOffset: 0
    function keepListPlace() {
        keptTopRow = list.indexAt(8, list.contentY + 1)
        var item = keptTopRow >= 0 ? list.itemAtIndex(keptTopRow) : null
        keptTopOffset = item ? list.contentY - item.y : 0
    }
    function restoreListPlace() {
        if (keptTopRow < 0 || list.count === 0)
            return
        list.forceLayout()
        list.positionViewAtIndex(Math.min(keptTopRow, list.count - 1), ListView.Beginning)
        list.contentY += keptTopOffset
        list.returnToBounds()
    }

    // One menu for every entry and reply: a list of thousands makes none of its own.
    WSPopMenu {
        id: itemMenu
        property var target: null
        property bool isReply: false
        menuModel: [{ text: "复制文本" }, { text: "编辑" }, { text: "删除" }]
        onTriggered: function(index) { editor.command(index, itemMenu.target, itemMenu.isReply) }
    }
    function openMenu(button, target, isReply) {
        itemMenu.target = target
        itemMenu.isReply = isReply
        itemMenu.parent = button
        itemMenu.x = button.width - itemMenu.width
        itemMenu.y = button.height
        itemMenu.open()
    }

    // ---- header ----
    Item {
        id: header
        width: parent.width
        height: 48
        Text {
            objectName: "annotCount"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "共 " + listModel.entryCount + " 个注释"
            font.pixelSize: 13
            color: WSTheme.title
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            WSReaderToolBarBtn {
                objectName: "annotSearchButton"
                width: 24; height: 24; btnInset: 2
                btnDes: "搜索"
                imgSource: "qrc:/icons/resources/reader_search.png"
                onClicked: listModel.searching = !listModel.searching
            }
            WSReaderToolBarBtn {
                id: sortButton
                objectName: "annotSortButton"
                width: 24; height: 24; btnInset: 2
                btnDes: "排序"
                imgSource: "qrc:/icons/resources/annot_list_sort.png"
                onClicked: sortMenu.open()
                WSPopMenu {
                    id: sortMenu
                    y: sortButton.height + 4
                    x: sortButton.width - width
                    menuModel: [{ text: "页面" }, { text: "作者" }, { text: "日期" }, { text: "类型" }]
                    onTriggered: function(index) { listModel.sortBy(index) }
                }
            }
            WSReaderToolBarBtn {
                id: filterButton
                objectName: "annotFilterButton"
                width: 24; height: 24; btnInset: 2
                btnDes: "筛选"
                imgSource: listModel.filtered ? "qrc:/icons/resources/annot_list_filtered.png"
                                              : "qrc:/icons/resources/annot_list_filter.png"
                onClicked: filterView.open()
                WSAnnotFilterView {
                    id: filterView
                    document: root.document
                    listModel: listModel
                    y: filterButton.height + 4
                    x: filterButton.width - width
                }
            }
            WSReaderToolBarBtn {
                id: moreButton
                objectName: "annotMoreButton"
                width: 24; height: 24; btnInset: 2
                imgSource: "qrc:/icons/resources/reader_more.png"
                onClicked: moreMenu.open()
                WSPopMenu {
                    id: moreMenu
                    y: moreButton.height + 4
                    x: moreButton.width - width
                    // 全部展开, 全部折叠.
                    menuModel: [{ text: "全部展开" }, { text: "全部折叠" }]
                    onTriggered: function(index) { listModel.reload(index === 0) }
                }
            }
        }
    }

    WSSearchBar {
        id: searchBar
        objectName: "annotSearchBar"
        anchors.top: header.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: 190
        height: visible ? 32 : 0
        visible: listModel.searching
        onSearchTextChanged: function(txt) { listModel.searchText = txt }
        onCloseClicked: listModel.searching = false
    }

    // ---- the list ----
    ListView {
        id: list
        objectName: "annotList"
        anchors.top: searchBar.bottom
        anchors.topMargin: searchBar.visible ? 8 : 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: listModel
        reuseItems: false
        ScrollBar.vertical: ScrollBar {}

        delegate: Item {
            id: row
            required property int index
            required property bool isGroup
            required property string heading
            required property int groupSize
            required property bool expanded
            required property int groupIndex
            required property var signData
            required property int kind

            width: ListView.view.width
            height: isGroup ? 32 : cell.height + 8
            onHeightChanged: if (root.revealRow === index) root.keepRevealed(index, cell.editing)

            // ---- group heading ----
            Rectangle {
                visible: row.isGroup
                width: parent.width
                height: 32
                color: "#EBEBEB"
                Text {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.heading
                    font.pixelSize: 12
                    color: WSTheme.title
                }
                Text {
                    anchors.right: arrow.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.groupSize
                    font.pixelSize: 12
                    color: WSTheme.second
                }
                Image {
                    id: arrow
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    source: "qrc:/icons/resources/annot_arrow_down.png"
                    rotation: row.expanded ? 0 : -90
                    Behavior on rotation { NumberAnimation { duration: 50 } }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: listModel.toggleGroup(row.groupIndex)
                }
            }

            // ---- one annotation with its replies ----
            Rectangle {
                id: cell
                objectName: "annotEntry"
                visible: !row.isGroup
                x: 8
                y: 4
                width: parent.width - 16
                height: row.isGroup ? 0 : entryColumn.height + 12
                radius: 4
                border.width: 1
                readonly property var entry: row.signData
                readonly property bool selected: entry ? entry.isSelect : false
                readonly property var replies: !row.isGroup && entry ? listModel.repliesOf(entry) : []
                readonly property bool replySelected: selected && root.document ? root.document.haveSelectedReplySignData(entry) : false
                readonly property bool editing: editor.editTarget !== null && editor.editTarget === entry
                border.color: selected ? WSTheme.brandColor : WSTheme.border
                color: WSTheme.background

                Component.onCompleted: {
                    // A new annotation just made and selected: its text editor opens.
                    if (entry && entry.isNew && entry.isSelect && root.visible) {
                        entry.isNew = false
                        Qt.callLater(function() { if (cell.entry) editor.startEdit(cell.entry, false) })
                    }
                }

                Rectangle {
                    id: ownPart
                    width: parent.width
                    height: ownColumn.height + 12
                    radius: 4
                    color: cell.editing ? "white"
                         : (entryMouse.containsMouse || (cell.selected && !cell.replySelected)) ? root.markColor
                         : WSTheme.background
                }
                MouseArea {
                    id: entryMouse
                    width: parent.width
                    height: ownPart.height
                    hoverEnabled: true
                    onClicked: editor.pick(cell.entry, null)
                    onDoubleClicked: editor.startEdit(cell.entry, false)
                }

                Column {
                    id: entryColumn
                    x: 8
                    y: 6
                    width: parent.width - 16
                    spacing: 6
                    Column {
                        id: ownColumn
                        width: parent.width
                        spacing: 6
                        Item {
                            width: parent.width
                            height: 24
                            Rectangle {
                                id: iconBack
                                width: 24; height: 24; radius: 12
                                color: "white"
                                Image {
                                    anchors.centerIn: parent
                                    width: 18; height: 18
                                    source: listModel.kindIcon(row.kind)
                                }
                            }
                            Text {
                                id: authorText
                                anchors.left: iconBack.right
                                anchors.leftMargin: 6
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, parent.width - 24 - 6 - 60 - 30)
                                elide: Text.ElideRight
                                text: cell.entry ? cell.entry.author : ""
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                color: WSTheme.title
                            }
                            Text {
                                id: timeText
                                anchors.left: authorText.right
                                anchors.leftMargin: 6
                                anchors.verticalCenter: parent.verticalCenter
                                text: cell.entry ? listModel.timePart(cell.entry.editTime) : ""
                                font.pixelSize: 12
                                color: WSTheme.second
                                MouseArea {
                                    id: timeMouse
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    acceptedButtons: Qt.NoButton
                                }
                                // Made only while the pointer is on the time.
                                Repeater {
                                    model: timeMouse.containsMouse && cell.entry !== null && cell.entry.editTime !== "" ? 1 : 0
                                    // A repeater makes items only; the tip is shown from an empty one.
                                    delegate: Item {
                                        ToolTip {
                                            visible: true
                                            delay: 500
                                            text: cell.entry ? cell.entry.editTime : ""
                                            background: Rectangle { color: "#FFFFB4"; border.color: "black" }
                                        }
                                    }
                                }
                            }
                            WSReaderToolBarBtn {
                                id: entryMoreButton
                                objectName: "entryMoreButton"
                                anchors.right: parent.right
                                width: 24; height: 24; btnInset: 4
                                visible: cell.selected && !cell.replySelected
                                btnText: ""
                                imgSource: "qrc:/icons/resources/reader_more.png"
                                onClicked: root.openMenu(entryMoreButton, cell.entry, false)
                            }
                        }
                        Text {
                            objectName: "entryContent"
                            width: parent.width
                            visible: !cell.editing && text !== ""
                            wrapMode: Text.Wrap
                            font.pixelSize: 14
                            color: WSTheme.title
                            text: cell.entry ? cell.entry.content : ""
                        }
                        // Made only while editing. The editor takes the text when it opens; typing
                        // never feeds back into it.
                        Repeater {
                            model: cell.editing ? 1 : 0
                            delegate: Column {
                                width: ownColumn.width
                                spacing: 6
                                WSTextArea {
                                    objectName: "entryEditor"
                                    width: parent.width
                                    wrapMode: TextEdit.Wrap
                                    font.pixelSize: 14
                                    color: WSTheme.title
                                    placeholderText: "添加注释..."
                                    background: Rectangle { color: "white"; border.color: WSTheme.border; radius: 2 }
                                    Component.onCompleted: {
                                        text = editor.editText
                                        forceActiveFocus()
                                    }
                                    onTextChanged: if (cell.editing) editor.editText = text
                                }
                                Button {
                                    objectName: "entryPublish"
                                    anchors.right: parent.right
                                    width: 50; height: 24
                                    text: "发布"
                                    font.pixelSize: 12
                                    enabled: cell.editing && editor.editText !== (cell.entry ? cell.entry.content : "")
                                    onClicked: editor.publishEdit()
                                }
                            }
                        }
                    }

                    // ---- replies ----
                    Repeater {
                        model: cell.replies
                        delegate: Item {
                            id: replyRow
                            required property var modelData
                            readonly property var reply: modelData
                            readonly property bool editing: editor.editTarget !== null && editor.editTarget === reply
                            width: entryColumn.width
                            height: replyColumn.height + 8
                            Rectangle {
                                anchors.fill: parent
                                radius: 4
                                color: replyRow.editing ? "white"
                                     : (replyMouse.containsMouse || (replyRow.reply ? replyRow.reply.isSelect : false)) ? root.markColor : WSTheme.background
                            }
                            MouseArea {
                                id: replyMouse
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: editor.pick(cell.entry, replyRow.reply)
                                onDoubleClicked: editor.startEdit(replyRow.reply, true)
                            }
                            Column {
                                id: replyColumn
                                x: 40
                                y: 4
                                width: parent.width - 40
                                spacing: 4
                                Item {
                                    width: parent.width
                                    height: 22
                                    Text {
                                        id: replyAuthor
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: (replyRow.reply ? replyRow.reply.author : "")
                                        font.pixelSize: 14
                                        color: WSTheme.title
                                    }
                                    Text {
                                        anchors.left: replyAuthor.right
                                        anchors.leftMargin: 6
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: listModel.timePart((replyRow.reply ? replyRow.reply.editTime : ""))
                                        font.pixelSize: 12
                                        color: WSTheme.second
                                    }
                                    WSReaderToolBarBtn {
                                        id: replyMoreButton
                                        anchors.right: parent.right
                                        width: 22; height: 22; btnInset: 4
                                        visible: (replyRow.reply ? replyRow.reply.isSelect : false)
                                        imgSource: "qrc:/icons/resources/reader_more.png"
                                        onClicked: root.openMenu(replyMoreButton, replyRow.reply, true)
                                    }
                                }
                                Text {
                                    width: parent.width
                                    visible: !replyRow.editing
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 14
                                    color: WSTheme.title
                                    text: replyRow.reply ? replyRow.reply.content : ""
                                }
                                Repeater {
                                    model: replyRow.editing ? 1 : 0
                                    delegate: Column {
                                        width: replyColumn.width
                                        spacing: 4
                                        WSTextArea {
                                            objectName: "replyEditor"
                                            width: parent.width
                                            wrapMode: TextEdit.Wrap
                                            font.pixelSize: 14
                                            color: WSTheme.title
                                            background: Rectangle { color: "white"; border.color: WSTheme.border; radius: 2 }
                                            Component.onCompleted: {
                                                text = editor.editText
                                                forceActiveFocus()
                                            }
                                            onTextChanged: if (replyRow.editing) editor.editText = text
                                        }
                                        Button {
                                            anchors.right: parent.right
                                            width: 50; height: 22
                                            text: "发布"
                                            font.pixelSize: 12
                                            enabled: replyRow.editing && editor.editText !== "" && editor.editText !== (replyRow.reply ? replyRow.reply.content : "")
                                            onClicked: editor.publishEdit()
                                        }
                                    }
                                }
                            }
                        }
                    }

                    // ---- reply input (made only for the selected entry) ----
                    Repeater {
                        model: cell.selected && editor.editTarget === null
                               && ((cell.entry && cell.entry.content !== "") || cell.replies.length > 0) ? 1 : 0
                        delegate: Column {
                            width: entryColumn.width
                            spacing: 4
                            // The box keeps its height whatever is typed: a long reply scrolls
                            // inside it with the cursor in view, and "发布" stays where it is.
                            ScrollView {
                                id: replyBox
                                objectName: "replyBox"
                                width: parent.width
                                height: replyInput.activeFocus ? 70 : 35
                                contentWidth: availableWidth
                                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                                background: Rectangle { color: "white"; border.color: WSTheme.border; radius: 2 }
                                WSTextArea {
                                    id: replyInput
                                    objectName: "replyInput"
                                    wrapMode: TextEdit.Wrap
                                    font.pixelSize: 15
                                    placeholderText: "添加回复..."
                                    Component.onCompleted: if (editor.replyTarget === cell.entry) text = editor.replyText
                                    onTextChanged: editor.typeReply(cell.entry, text)
                                }
                            }
                            Button {
                                objectName: "replyPublish"
                                anchors.right: parent.right
                                width: 50; height: 22
                                text: "发布"
                                font.pixelSize: 12
                                enabled: replyInput.text.trim() !== ""
                                onClicked: {
                                    var typed = replyInput.text
                                    replyInput.text = ""
                                    editor.publishReply(cell.entry, typed)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
