import QtQuick
import QtQuick.Controls.Basic
import QtQml.Models
import ZIDed 1.0
import "../customComponents"

// The outline panel of the left side bar: the document's outline as a tree; making an entry
// current reports its target.
Rectangle {
    id: root
    property var document: null
    signal bookSelected(int page, real x, real y)
    signal closeClicked()

    property alias treeView: tree

    color: "white"

    onVisibleChanged: {
        if (visible)
            tree.forceLayout()
    }

    Column {
        anchors.fill: parent
        spacing: 16

        Item {
            id: header
            width: parent.width
            height: 45

            Text {
                id: titleText
                x: 16
                y: 20
                height: 21
                text: "目录"
                font.pixelSize: 13
                color: WSTheme.title
            }

            WSReaderToolBarBtn {
                objectName: "outlineCloseButton"
                width: 16
                height: 16
                btnInset: 0
                anchors.top: parent.top
                anchors.topMargin: 20
                anchors.right: parent.right
                anchors.rightMargin: 20
                imgSource: "qrc:/icons/resources/edit-clear.png"
                btnDes: "关闭"
                onClicked: root.closeClicked()
            }

            Rectangle {
                anchors.top: titleText.bottom
                anchors.topMargin: 4
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                height: 1
                color: WSTheme.border
            }
        }

        TreeView {
            id: tree
            width: 240
            height: Math.max(0, root.height - header.height - parent.spacing)
            clip: true
            model: root.document ? root.document.outlineModel() : null

            ScrollBar.vertical: ScrollBar { }
            ScrollBar.horizontal: ScrollBar { }

            selectionModel: ItemSelectionModel {
                model: tree.model
                onCurrentChanged: function(current, previous) {
                    if (!current || !current.valid)
                        return
                    var page = tree.model.data(current, 259)
                    // Entries without a target page do not jump.
                    if (page === undefined || page < 0)
                        return
                    root.bookSelected(page, tree.model.data(current, 260), tree.model.data(current, 261))
                }
            }

            delegate: Item {
                id: row
                implicitWidth: 208 + 32
                implicitHeight: 32

                required property TreeView treeView
                required property bool isTreeNode
                required property bool expanded
                required property int hasChildren
                required property int depth
                required property bool current
                required property int row
                required property int column
                required property string title

                function makeCurrent() {
                    var index = treeView.modelIndex(Qt.point(column, row))
                    treeView.selectionModel.setCurrentIndex(index, ItemSelectionModel.NoUpdate)
                }

                Rectangle {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    radius: 4
                    color: row.current ? WSTheme.background : "white"
                }

                TapHandler {
                    onTapped: row.makeCurrent()
                }

                Image {
                    id: indicator
                    objectName: "expandIndicator"
                    visible: row.hasChildren
                    x: (row.depth + 1) * 18
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    source: "qrc:/icons/resources/reader_down.png"
                    rotation: row.expanded ? 0 : -90
                    Behavior on rotation {
                        NumberAnimation { duration: 100; easing.type: Easing.OutQuart }
                    }
                    TapHandler {
                        onTapped: {
                            row.makeCurrent()
                            row.treeView.toggleExpanded(row.row)
                        }
                    }
                }

                Text {
                    objectName: "outlineTitle"
                    x: (row.depth + 1) * 18 + 18
                    width: row.width - x - 16
                    anchors.verticalCenter: parent.verticalCenter
                    // Titles come from the file: never interpret them as markup.
                    textFormat: Text.PlainText
                    text: row.title
                    font.pixelSize: 13
                    color: WSTheme.title
                    clip: true
                }
            }
        }
    }
}
