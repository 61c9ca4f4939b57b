import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0
import "customComponents"

// The table of the home page: the starred strip (on "最近"), the list of files with thumbnails,
// names, stars, dates and sizes, and the detail pane of the selection. The rows live in C++
// (WSRecentFilesModel), so thousands of records cost only the rows on screen.
Item {
    id: table

    // 0 = "最近" (every record), 1 = "收藏" (starred records only).
    property int tabIndex: 0
    readonly property bool allSelected: fileListModel.allSelected
    // The selected rows, in list order.
    property var indexArray: []
    // Part of every thumbnail source, so each reload asks the provider again.
    property double stamp: Date.now()
    // Thumbnails are asked for only while the table shows: behind a document's tab the provider
    // (Qt PDF, rendering on its threads) stays idle, also when the list is reloaded there. The
    // pictures come back from the provider's cache when the table shows again.
    function thumbnailSource(thumbPath, size) {
        return visible ? fileListModel.thumbnailSource(thumbPath, size, stamp) : ""
    }

    property alias fileListModel: fileListModel
    property alias starListModel: starListModel
    property alias list: list

    signal openFileFromFilePath(var filePaths)

    WSRecentFilesModel {
        id: fileListModel
        onSelectionChanged: table.indexArray = selectedIndices()
    }
    WSRecentFilesModel {
        id: starListModel
        starredOnly: true
    }

    function loadAllFiles() {
        stamp = Date.now()
        // Set here rather than bound: the page change handler may run before a binding would.
        fileListModel.starredOnly = tabIndex === 1
        fileListModel.reload()
        if (tabIndex === 0)
            loadStarredFiles()
    }
    function loadStarredFiles() { starListModel.reload() }

    // Opens the given record keys (file-URL texts) and clears the selection.
    function openFiles(filePaths) {
        for (var i = 0; i < filePaths.length; ++i)
            console.log("filePaths:", filePaths[i])
        table.openFileFromFilePath(filePaths)
        fileListModel.selectAll(false)
    }
    function openSelected() { openFiles(fileListModel.selectedFilePaths()) }

    function toggleStar(row, starred) {
        if (!fileListModel.setStarred(row, !starred))
            return
        if (tabIndex === 0)
            loadStarredFiles()
        else
            loadAllFiles()
    }
    function toggleStripStar(row, starred) {
        starListModel.setStarred(row, !starred)
        loadAllFiles()
    }

    // Removes the selected records from the list (not the files), whichever page is shown.
    function removeSelected() {
        if (fileListModel.removeSelectedRecords())
            loadAllFiles()
    }
    function askRemoveSelected() {
        if (WSMessageBox.question("", "确定要从”最近“面板删除?") === 0)
            removeSelected()
    }

    // The header check box: every row, or none when all were selected.
    function toggleAll() { fileListModel.selectAll(!fileListModel.allSelected) }

    Component.onCompleted: loadAllFiles()
    onTabIndexChanged: {
        loadAllFiles()
        scrollTimer.start()
    }
    Timer {
        id: scrollTimer
        interval: 1
        onTriggered: list.positionViewAtBeginning()
    }
    // A click selects the row once it is clear that no second click follows.
    Timer {
        id: clickTimer
        interval: 100
        property int row: -1
        onTriggered: fileListModel.selectOnly(row)
    }
    function clickRow(row) {
        if (!clickTimer.running) {
            clickTimer.row = row
            clickTimer.start()
        }
    }
    function doubleClickRow(filePath) {
        clickTimer.stop()
        openFiles([filePath])
    }

    // Column widths; a narrow list (a small window, or the detail pane beside it) gives the file
    // name the room the fixed columns can spare, and the name wraps onto a second line.
    readonly property bool compactColumns: list.width < 800
    readonly property int checkColumn: compactColumns ? 40 : 84
    readonly property int thumbColumn: compactColumns ? 64 : 92
    readonly property int starColumn: compactColumns ? 44 : 60
    readonly property int dateColumn: 92
    readonly property int sizeColumn: compactColumns ? 84 : 133
    readonly property int sizePadding: compactColumns ? 8 : 36
    function nameColumn(rowWidth) {
        return Math.max(100, rowWidth - checkColumn - thumbColumn - starColumn - dateColumn - sizeColumn)
    }

    WSOwnedListView {
        id: list
        objectName: "homeList"
        owner: table
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: detail.visible ? detail.left : parent.right
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: fileListModel
        ScrollBar.vertical: ScrollBar {}

        header: Column {
            id: header
            readonly property WSHomeFileTableView table: ListView.view ? (ListView.view as WSOwnedListView).owner as WSHomeFileTableView : null
            width: ListView.view ? ListView.view.width : 0

            // ---- the starred strip ("最近" only) ----
            Item {
                width: parent.width
                height: visible ? stripTitle.height + 16 + 150 + 16 : 0
                visible: header.table.tabIndex === 0 && header.table.starListModel.count > 0
                Text {
                    id: stripTitle
                    x: 24
                    y: 16
                    text: "已收藏"
                    font.pixelSize: 28
                    font.bold: true
                    color: WSTheme.title
                }
                WSOwnedListView {
                    id: strip
                    objectName: "homeStarStrip"
                    anchors.top: stripTitle.bottom
                    anchors.topMargin: 16
                    x: 24
                    width: parent.width - 24 - 28
                    height: 150
                    orientation: ListView.Horizontal
                    spacing: 16
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: header.table.starListModel
                    owner: header.table
                    delegate: Item {
                        id: cell
                        required property int index
                        required property string filePath
                        required property string baseName
                        required property string thumbPath
                        required property bool starred
                        readonly property WSHomeFileTableView table: ListView.view ? (ListView.view as WSOwnedListView).owner as WSHomeFileTableView : null
                        width: 120
                        height: 150
                        Rectangle {
                            id: cellThumb
                            width: 120
                            height: 120
                            radius: 4
                            color: cellMouse.containsMouse ? "#EEEEEE" : WSTheme.background
                            Image {
                                anchors.fill: parent
                                anchors.margins: 4
                                asynchronous: true
                                fillMode: Image.PreserveAspectFit
                                source: cell.table.thumbnailSource(cell.thumbPath, 120)
                            }
                        }
                        Text {
                            anchors.top: cellThumb.bottom
                            anchors.topMargin: 8
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideMiddle
                            text: cell.baseName
                            font.pixelSize: 14
                            color: WSTheme.title
                        }
                        MouseArea {
                            id: cellMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            onDoubleClicked: cell.table.openFiles([cell.filePath])
                        }
                        Image {
                            objectName: "stripStar"
                            anchors.right: cellThumb.right
                            anchors.top: cellThumb.top
                            anchors.margins: 4
                            width: 22
                            height: 22
                            visible: cellMouse.containsMouse || stripStarMouse.containsMouse
                            source: "qrc:/icons/resources/file_starred.png"
                            MouseArea {
                                id: stripStarMouse
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: cell.table.toggleStripStar(cell.index, cell.starred)
                            }
                        }
                    }
                }
            }

            // ---- the list title ----
            Item {
                width: parent.width
                height: 28 + 32
                Text {
                    objectName: "homeListTitle"
                    x: 24
                    y: 16
                    text: header.table.tabIndex === 0 ? "最近" : "已收藏"
                    font.pixelSize: 28
                    font.bold: true
                    color: WSTheme.title
                }
            }

            // ---- column header ----
            Item {
                objectName: "homeColumnHeader"
                width: parent.width
                height: 41
                visible: header.table.fileListModel.count > 0
                Row {
                    x: 24
                    width: parent.width - 24 - 28
                    height: 40
                    Item {
                        width: header.table.checkColumn
                        height: parent.height
                        Image {
                            objectName: "selectAllBox"
                            width: 22
                            height: 22
                            anchors.verticalCenter: parent.verticalCenter
                            source: header.table.allSelected && header.table.fileListModel.count > 0
                                    ? "qrc:/icons/resources/item_checked.png" : "qrc:/icons/resources/item_uncheck.png"
                            MouseArea { anchors.fill: parent; onClicked: header.table.toggleAll() }
                        }
                    }
                    HeaderText { width: header.table.thumbColumn; text: "缩略图" }
                    HeaderText { width: header.table.nameColumn(parent.width); text: "文件名" }
                    HeaderText { width: header.table.starColumn; text: "收藏" }
                    HeaderText { width: header.table.dateColumn; text: "日期"; horizontalAlignment: Text.AlignRight }
                    HeaderText { width: header.table.sizeColumn; text: "大小"; horizontalAlignment: Text.AlignRight; rightPadding: header.table.sizePadding }
                }
                Rectangle { x: 24; y: 40; width: parent.width - 24 - 28; height: 1; color: WSTheme.border }
            }

            // ---- empty list ----
            Item {
                objectName: "homeEmpty"
                width: parent.width
                height: 650
                visible: header.table.fileListModel.count === 0
                Column {
                    anchors.centerIn: parent
                    spacing: 16
                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 120
                        height: 120
                        source: "qrc:/icons/about_logo.png"
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "暂无数据"
                        font.pixelSize: 16
                        color: "#999"
                    }
                }
            }
        }

        delegate: Rectangle {
            id: row
            required property int index
            required property string filePath
            required property string fileName
            required property string baseName
            required property string thumbPath
            required property string openTime
            required property string sizeText
            required property bool starred
            required property bool selected
            readonly property WSHomeFileTableView table: ListView.view ? (ListView.view as WSOwnedListView).owner as WSHomeFileTableView : null
            width: ListView.view ? ListView.view.width : 0
            height: 60
            color: selected ? "#E6F7FF" : (rowMouse.containsMouse ? WSTheme.background : "#fff")

            MouseArea {
                id: rowMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: row.table.clickRow(row.index)
                onDoubleClicked: row.table.doubleClickRow(row.filePath)
            }

            Row {
                x: 24
                width: parent.width - 24 - 28
                height: 59
                Item {
                    width: row.table.checkColumn
                    height: parent.height
                    Image {
                        objectName: "rowCheck"
                        width: 22
                        height: 22
                        anchors.verticalCenter: parent.verticalCenter
                        source: row.selected ? "qrc:/icons/resources/item_checked.png" : "qrc:/icons/resources/item_uncheck.png"
                        MouseArea { anchors.fill: parent; onClicked: row.table.fileListModel.toggleSelected(row.index) }
                    }
                }
                Item {
                    width: row.table.thumbColumn
                    height: parent.height
                    Image {
                        objectName: "rowThumb"
                        width: 52
                        height: 52
                        anchors.verticalCenter: parent.verticalCenter
                        asynchronous: true
                        fillMode: Image.PreserveAspectFit
                        source: row.table.thumbnailSource(row.thumbPath, 52)
                    }
                }
                Text {
                    objectName: "rowName"
                    width: row.table.nameColumn(parent.width)
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    rightPadding: 8
                    text: row.fileName
                    font.pixelSize: 14
                    color: WSTheme.title
                }
                Item {
                    width: row.table.starColumn
                    height: parent.height
                    Image {
                        objectName: "rowStar"
                        width: 22
                        height: 22
                        anchors.verticalCenter: parent.verticalCenter
                        visible: rowMouse.containsMouse || starMouse.containsMouse || row.selected || row.starred
                        source: row.starred ? "qrc:/icons/resources/file_starred.png" : "qrc:/icons/resources/file_unstarred.png"
                        MouseArea {
                            id: starMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: row.table.toggleStar(row.index, row.starred)
                        }
                    }
                }
                Text {
                    width: row.table.dateColumn
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: Text.AlignRight
                    text: WSUtil.formatDate(row.openTime)
                    font.pixelSize: 14
                    color: WSTheme.title
                }
                Text {
                    width: row.table.sizeColumn
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: Text.AlignRight
                    rightPadding: row.table.sizePadding
                    text: row.sizeText
                    font.pixelSize: 14
                    color: WSTheme.title
                }
            }
            Rectangle { x: 24; y: 59; width: parent.width - 24 - 28; height: 1; color: WSTheme.dividers }
        }
    }

    // ---- detail pane of the selection ----
    Rectangle {
        id: detail
        objectName: "homeDetail"
        width: 280
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        visible: fileListModel.selectedCount > 0
        color: "white"
        Rectangle { width: 1; height: parent.height; color: WSTheme.dividers }

        // The one selected row, when exactly one is.
        readonly property var single: fileListModel.selectedCount === 1 && table.indexArray.length === 1
                                      ? fileListModel.get(table.indexArray[0]) : null

        Column {
            x: 16
            y: 32
            width: parent.width - 32
            spacing: 12

            Rectangle {
                width: parent.width
                height: 248
                radius: 4
                color: WSTheme.background
                visible: detail.single !== null
                Image {
                    anchors.fill: parent
                    anchors.margins: 8
                    asynchronous: true
                    fillMode: Image.PreserveAspectFit
                    source: detail.single ? table.thumbnailSource(detail.single.thumbPath, 248) : ""
                }
            }
            Text {
                objectName: "detailName"
                width: parent.width
                visible: detail.single !== null
                text: detail.single ? detail.single.baseName : ""
                font.pixelSize: 13
                color: WSTheme.title
                elide: Text.ElideMiddle
            }
            Column {
                width: parent.width
                visible: detail.single !== null
                spacing: 4
                Text {
                    objectName: "detailFolder"
                    width: parent.width
                    text: detail.single ? detail.single.folderPath : ""
                    font.pixelSize: 12
                    color: folderMouse.containsMouse ? WSTheme.brandColor : WSTheme.second
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 3
                    elide: Text.ElideMiddle
                    MouseArea {
                        id: folderMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: fileListModel.showFolder(table.indexArray[0])
                    }
                }
                Rectangle { width: parent.width; height: 1; color: WSTheme.dividers }
            }

            DetailButton {
                objectName: "openButton"
                text: "打开文件" + (fileListModel.selectedCount > 1 ? "（" + fileListModel.selectedCount + "个已选定）" : "")
                icon: "qrc:/icons/resources/file_open.png"
                onClicked: table.openSelected()
            }
            DetailButton {
                objectName: "removeButton"
                text: "从“最近”面板删除"
                icon: "qrc:/icons/resources/file_delete.png"
                onClicked: table.askRemoveSelected()
            }
        }
    }

    component HeaderText: Text {
        height: 40
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 14
        color: WSTheme.title
    }

    component DetailButton: Rectangle {
        id: button
        property alias text: label.text
        property alias icon: image.source
        signal clicked()
        width: parent ? parent.width : 248
        height: 41
        radius: 8
        color: buttonMouse.pressed ? WSTheme.border : (buttonMouse.containsMouse ? "#EBEBEB" : WSTheme.background)
        Row {
            anchors.centerIn: parent
            spacing: 8
            Image { id: image; width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter }
            Text { id: label; font.pixelSize: 14; color: WSTheme.title; anchors.verticalCenter: parent.verticalCenter }
        }
        MouseArea {
            id: buttonMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.clicked()
        }
    }
}
