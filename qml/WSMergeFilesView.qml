pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZIDed 1.0
import "customComponents"

// The merge page: the documents to merge into one new PDF file, as a grid of first-page
// thumbnails or as a list. The user reorders them by dragging, removes them and adds more;
// "合并" hands the ordered list to the window's merge flow.
Rectangle {
    id: view
    objectName: "mergeFilesView"

    // The window's rows (filePath, fileName, fileSize, fileTime); the row order is the merge order.
    property var fileMergeModel: null
    // The merge output's temporary file URL.
    property string tempFilePath: ""
    property bool isList: false
    property int selectIndex: -1
    property int dragIndex: -1
    property bool dragBehavior: false
    readonly property int count: fileMergeModel ? fileMergeModel.count : 0
    readonly property int cellSide: Math.round(sizeSlider.value) + 24
    property alias sizeSlider: sizeSlider

    signal cancelClick()
    signal addFromFile()
    signal addFromClipboard()
    signal mergeFile(var filePaths, string tempFilePath)
    signal mergeClick()

    color: "white"

    // ---- list operations (both views) ----

    function deleteRow(i) {
        if (i < 0 || i >= count)
            return
        selectIndex = fileMergeModel.selectionAfterRemoving(i, selectIndex, count)
        fileMergeModel.remove(i, 1)
    }

    function moveRow(from, to) {
        if (from === to || from < 0 || to < 0 || from >= count || to >= count)
            return
        fileMergeModel.move(from, to, 1)
        if (dragIndex === from)
            dragIndex = to
        if (selectIndex === from)
            selectIndex = to
    }

    function merge() {
        if (count > 1)
            mergeFile(fileMergeModel.filePaths(), tempFilePath)
    }

    // Drag: the row under the mouse (in the content view's coordinates) takes the dragged row.
    function dragTo(flick, x, y) {
        if (dragIndex < 0)
            return
        var target = flick.indexAt(x + flick.contentX, y + flick.contentY)
        if (target >= 0)
            moveRow(dragIndex, target)
    }

    function thumbSource(filePath) {
        var local = WSFileHelper.getLocalPath(filePath)
        return "image://pdfthumb/" + encodeURIComponent(local).replace(/%2F/g, "/") + "?width=320&height=320"
    }

    // ---- the bar ----

    Rectangle {
        id: topBar
        anchors.left: parent.left
        anchors.right: parent.right
        height: 48
        color: "white"

        Rectangle { width: 12; height: parent.height; color: WSTheme.brandColor }
        Text {
            id: pageLabel
            x: 12
            width: 64
            height: parent.height
            text: "合并文件"
            font.pixelSize: 14
            color: WSTheme.title
            horizontalAlignment: Text.AlignRight
            verticalAlignment: Text.AlignVCenter
        }

        Row {
            anchors.centerIn: parent
            spacing: 8
            height: 38

            Rectangle {
                id: addButton
                objectName: "mergeAddButton"
                width: 110
                height: 38
                radius: 6
                color: addMouse.pressed ? WSTheme.btnBackground : "white"
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    Image { id: addIcon; width: 20; height: 20; source: "qrc:/icons/resources/file_add.png"; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "添加文件..."; font.pixelSize: 14; color: WSTheme.title; anchors.verticalCenter: parent.verticalCenter }
                }
                MouseArea {
                    id: addMouse
                    anchors.fill: parent
                    onClicked: addMenu.open()
                }
            }
            Rectangle { width: 1; height: 24; color: WSTheme.border; anchors.verticalCenter: parent.verticalCenter }
            Rectangle {
                objectName: "gridSwitch"
                width: 36; height: 36; radius: 6
                anchors.verticalCenter: parent.verticalCenter
                color: !view.isList ? WSTheme.btnBackground : "white"
                Image { anchors.centerIn: parent; width: 20; height: 20; source: "qrc:/icons/resources/file_sort1.png" }
                MouseArea { anchors.fill: parent; onClicked: view.isList = false }
            }
            Rectangle {
                objectName: "listSwitch"
                width: 36; height: 36; radius: 6
                anchors.verticalCenter: parent.verticalCenter
                color: view.isList ? WSTheme.btnBackground : "white"
                Image { anchors.centerIn: parent; width: 20; height: 20; source: "qrc:/icons/resources/file_sort2.png" }
                MouseArea { anchors.fill: parent; onClicked: view.isList = true }
            }
            Rectangle { width: 1; height: 24; color: WSTheme.border; anchors.verticalCenter: parent.verticalCenter }
            Row {
                width: 214
                height: 38
                spacing: 6
                Image {
                    width: 16; height: 16; source: "qrc:/icons/resources/thumb_small.png"
                    anchors.verticalCenter: parent.verticalCenter
                    opacity: view.isList ? 0.5 : 1
                }
                Slider {
                    id: sizeSlider
                    objectName: "sizeSlider"
                    width: 214 - 16 - 22 - 12
                    anchors.verticalCenter: parent.verticalCenter
                    from: 64
                    to: 320
                    value: 200
                    enabled: !view.isList
                    background: Rectangle {
                        x: sizeSlider.leftPadding
                        y: sizeSlider.topPadding + sizeSlider.availableHeight / 2 - height / 2
                        width: sizeSlider.availableWidth
                        height: 4
                        radius: 2
                        color: sizeSlider.enabled ? WSTheme.disable : WSTheme.disable2
                        Rectangle {
                            width: sizeSlider.visualPosition * parent.width
                            height: parent.height
                            radius: 2
                            color: sizeSlider.enabled ? WSTheme.brandColor : WSTheme.disable
                        }
                    }
                    handle: Rectangle {
                        x: sizeSlider.leftPadding + sizeSlider.visualPosition * (sizeSlider.availableWidth - width)
                        y: sizeSlider.topPadding + sizeSlider.availableHeight / 2 - height / 2
                        width: 20
                        height: 20
                        radius: 10
                        color: "white"
                        border.color: sizeSlider.enabled ? WSTheme.brandColor : WSTheme.disable
                    }
                }
                Image {
                    width: 22; height: 22; source: "qrc:/icons/resources/thumb_big.png"
                    anchors.verticalCenter: parent.verticalCenter
                    opacity: view.isList ? 0.5 : 1
                }
            }
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Rectangle {
                id: mergeButton
                objectName: "mergeButton"
                width: 60; height: 32; radius: 4
                enabled: view.count > 1
                opacity: enabled ? 1 : 0.5
                color: mergeMouse.pressed ? WSTheme.brandHover : WSTheme.brandColor
                Text { anchors.centerIn: parent; text: "合并"; color: "white"; font.pixelSize: 14 }
                MouseArea { id: mergeMouse; anchors.fill: parent; onClicked: view.merge() }
            }
            Rectangle {
                objectName: "closeButton"
                width: 60; height: 32; radius: 4
                color: "white"
                border.width: 1
                border.color: WSTheme.border
                Text { anchors.centerIn: parent; text: "关闭"; color: WSTheme.title; font.pixelSize: 14 }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        console.log("点击了关闭")
                        view.cancelClick()
                    }
                }
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: WSTheme.border
        }
    }

    // ---- the pop-up of "添加文件..." ----

    Popup {
        id: addMenu
        objectName: "mergeAddMenu"
        y: 57
        // Placed as it opens: the bar centres the button only once the page has its width, and a
        // position mapped at creation would not follow.
        onAboutToShow: x = addButton.mapToItem(view, 0, 0).x
        width: 152
        height: 80
        padding: 0
        background: Item {
            WSShadow {
                anchors.fill: menuBack
                shape: "glow"
                strength: 0.2
            }
            Rectangle {
                id: menuBack
                anchors.fill: parent
                radius: 6
                color: "white"
                border.color: WSTheme.border
            }
        }
        contentItem: Column {
            topPadding: 4
            Repeater {
                model: [{ text: "添加文件...", icon: "file_add.png" }, { text: "从剪贴板添加...", icon: "file_copy.png" }]
                delegate: Rectangle {
                    id: addItem
                    required property var modelData
                    required property int index
                    objectName: index === 0 ? "addFromFileItem" : "addFromClipboardItem"
                    width: 152
                    height: 36
                    color: itemMouse.containsMouse ? "#E0F5FF" : "transparent"
                    Row {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Image { width: 18; height: 18; source: "qrc:/icons/resources/" + addItem.modelData.icon }
                        Text { text: addItem.modelData.text; font.pixelSize: 14; color: WSTheme.title }
                    }
                    MouseArea {
                        id: itemMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: {
                            addMenu.close()
                            if (addItem.index === 0)
                                view.addFromFile()
                            else
                                view.addFromClipboard()
                        }
                    }
                }
            }
        }
    }

    // ---- the entries ----

    WSMergeFileCell {
        id: listHeader
        anchors.top: topBar.bottom
        width: parent.width
        visible: view.isList && view.count > 0
        height: visible ? 40 : 0
        name: "名称"
        time: "日期"
        size: "大小"
        selectIndex: -1
    }

    Rectangle {
        id: entries
        anchors.top: listHeader.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 47
        color: WSTheme.background

        // Clicking empty space clears the selection.
        MouseArea {
            anchors.fill: parent
            onClicked: view.selectIndex = -1
        }

        Column {
            anchors.centerIn: parent
            visible: view.count === 0
            spacing: 12
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 120; height: 120
                source: "qrc:/icons/about_logo.png"
                fillMode: Image.PreserveAspectFit
            }
            Text {
                objectName: "emptyHint"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "请添加文件"
                font.pixelSize: 16
                color: "#999"
            }
        }

        GridView {
            id: grid
            objectName: "mergeGrid"
            anchors.fill: parent
            anchors.margins: 12
            visible: !view.isList && view.count > 0
            clip: true
            model: view.fileMergeModel
            cellWidth: view.cellSide
            cellHeight: view.cellSide
            interactive: view.dragIndex < 0
            move: Transition { NumberAnimation { properties: "x,y"; duration: 100; easing.type: Easing.OutCubic } }
            moveDisplaced: Transition {
                NumberAnimation { property: "x"; duration: 300; easing.type: Easing.OutCubic }
                NumberAnimation { property: "y"; duration: 100; easing.type: Easing.OutCubic }
            }
            displaced: Transition { NumberAnimation { properties: "x,y"; duration: 100; easing.type: Easing.OutCubic } }

            delegate: Item {
                id: gridCell
                required property int index
                required property string filePath
                required property string fileName
                required property string fileSize
                required property string fileTime
                objectName: "mergeGridCell" + index
                width: grid.cellWidth
                height: grid.cellHeight
                readonly property bool selected: view.selectIndex === index

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 4
                    radius: 6
                    color: gridCell.selected ? WSTheme.selectBackground : (cellMouse.containsMouse ? "#E0F5FF" : "transparent")
                    border.width: gridCell.selected ? 2 : (cellMouse.containsMouse ? 1 : 0)
                    border.color: WSTheme.brandColor
                }
                Item {
                    x: 12
                    y: 12
                    width: parent.width - 24
                    height: parent.height - 24
                    Image {
                        anchors.fill: parent
                        anchors.margins: 2
                        anchors.bottomMargin: 28
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                        sourceSize.width: 320
                        sourceSize.height: 320
                        source: view.thumbSource(gridCell.filePath)
                    }
                    Rectangle {
                        objectName: "badge"
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        width: 36; height: 24; radius: 6
                        color: "#EAEAEA"
                        Text { anchors.centerIn: parent; text: gridCell.index + 1; font.pixelSize: 14; color: WSTheme.title }
                    }
                }
                MouseArea {
                    id: cellMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onPressed: {
                        tip.hide()
                        view.selectIndex = gridCell.index
                        view.dragIndex = gridCell.index
                    }
                    onPositionChanged: function(mouse) {
                        if (pressed) {
                            var p = mapToItem(grid, mouse.x, mouse.y)
                            view.dragTo(grid, p.x, p.y)
                        } else {
                            tip.rest(gridCell, mouse.x, mouse.y)
                        }
                    }
                    onReleased: view.dragIndex = -1
                    onExited: tip.hide()
                }
                Image {
                    objectName: "cellDelete"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 12
                    width: 20; height: 20
                    visible: cellMouse.containsMouse || deleteMouse.containsMouse
                    source: "qrc:/icons/resources/file_cell_delete.png"
                    MouseArea {
                        id: deleteMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: view.deleteRow(gridCell.index)
                    }
                }
            }
        }

        ListView {
            id: list
            objectName: "mergeList"
            anchors.fill: parent
            visible: view.isList && view.count > 0
            clip: true
            model: view.fileMergeModel
            interactive: view.dragIndex < 0
            move: Transition { NumberAnimation { properties: "x,y"; duration: 100; easing.type: Easing.OutCubic } }
            moveDisplaced: Transition {
                NumberAnimation { property: "x"; duration: 300; easing.type: Easing.OutCubic }
                NumberAnimation { property: "y"; duration: 100; easing.type: Easing.OutCubic }
            }
            displaced: Transition { NumberAnimation { properties: "x,y"; duration: 100; easing.type: Easing.OutCubic } }
            delegate: WSMergeFileCell {
                id: row
                required property int index
                required property string fileName
                required property string fileSize
                required property string fileTime
                objectName: "mergeListRow" + index
                width: list.width
                name: fileName
                time: fileTime
                size: fileSize
                selectIndex: index
                selected: view.selectIndex === index
                dragBehavior: view.dragBehavior
                onCellPressed: {
                    tip.hide()
                    view.selectIndex = row.index
                    view.dragIndex = row.index
                }
                onCellPositionChanged: function(content, area) {
                    var p = area.mapToItem(list, area.mouseX, area.mouseY)
                    view.dragTo(list, p.x, p.y)
                }
                onCellReleased: view.dragIndex = -1
                onDeleteBtnClicked: view.deleteRow(row.index)
            }
        }

        // The tooltip of a grid cell the mouse rests on.
        Rectangle {
            id: tip
            objectName: "mergeTip"
            property var target: null
            property real tipX: 0
            property real tipY: 0
            visible: false
            z: 10
            color: "#FFFFB4"
            border.color: "black"
            border.width: 1
            width: tipText.implicitWidth + 8
            height: tipText.implicitHeight + 6
            Text {
                id: tipText
                x: 4
                y: 3
                font.pixelSize: 12
                color: "black"
                text: tip.target ? "名称：" + tip.target.fileName + "\n大小：" + tip.target.fileSize
                                   + "\n日期：" + tip.target.fileTime : ""
            }
            function rest(cell, mx, my) {
                hide()
                target = cell
                var p = cell.mapToItem(entries, mx, my)
                tipX = p.x
                tipY = p.y
                tipTimer.restart()
            }
            function hide() {
                tipTimer.stop()
                visible = false
            }
            Timer {
                id: tipTimer
                interval: 800
                onTriggered: {
                    tip.x = Math.min(tip.tipX - 2, entries.width - tip.width)
                    tip.y = Math.min(tip.tipY + 24, entries.height - tip.height)
                    tip.visible = true
                }
            }
        }
    }
}
