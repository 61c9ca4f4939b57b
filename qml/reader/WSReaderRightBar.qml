import QtQuick
import ZIDed 1.0
import "../customComponents"

// The right side bar: a button column (编辑 shows the edit bar, 注释 the annotation bar) and,
// while 注释 is chosen, the annotation list with a hide bar.
Rectangle {
    id: root
    property var document: null
    signal annotClick()
    signal editClick()

    property alias annotList: annotListLoader.item
    property alias annotButton: annotButton
    property alias editButton: editButton
    // Which of 编辑 and 注释 is chosen, and the panels they show.
    WSRightBarState {
        id: barState
        document: root.document
        onAnnotClicked: root.annotClick()
        onEditClicked: root.editClick()
    }
    property alias barState: barState
    readonly property bool annotSelected: barState.annotSelected
    readonly property bool editSelected: barState.editSelected
    // The text format panel, shown while text stamps are placed or edited.
    readonly property bool textOptionsShown: barState.textOptionsShown
    property alias textOptions: textOptions
    readonly property bool listShown: barState.listShown

    color: "black"
    width: listShown ? 20 + 310 + 48 : (annotSelected ? 20 + 48 : (editSelected && textOptionsShown ? 240 + 48 : 48))
    clip: true

    Rectangle {
        id: hideBar
        objectName: "annotHideBar"
        width: 20
        height: parent.height
        visible: root.annotSelected
        color: hideMouse.containsMouse ? "gray" : "#D6D6D6"
        border.width: 1
        border.color: "#B8B8B8"
        Image {
            anchors.centerIn: parent
            width: 14
            height: 14
            rotation: root.listShown ? 0 : 180
            source: "qrc:/icons/resources/reader_bar_arrow.png"
        }
        MouseArea {
            id: hideMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: barState.listShown = !barState.listShown
        }
    }

    WSTextOptionView {
        id: textOptions
        width: 240
        height: parent.height
        visible: root.editSelected && root.textOptionsShown
        document: root.document
        onCloseClicked: barState.textOptionsShown = false
    }

    // The annotation list is made the first time it is shown.
    WSLazyLoader {
        id: annotListLoader
        x: 20
        width: 310
        height: parent.height
        visible: root.listShown
        wanted: root.listShown
        sourceComponent: Component {
            WSAnnotListView {
                objectName: "annotListView"
            }
        }
    }
    // The list shows the bar's document (a component here does not read the bar's ids).
    Binding {
        target: annotListLoader.item
        property: "document"
        value: root.document
        when: annotListLoader.item !== null
    }

    Rectangle {
        id: column
        anchors.right: parent.right
        width: 48
        height: parent.height
        color: "white"
        border.width: 1
        border.color: "#E4E4E4"
        Column {
            y: 24
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            WSReaderRightEditBtn {
                id: editButton
                objectName: "rightEditButton"
                width: 40; height: 40
                btnDes: "编辑"
                isSelect: root.editSelected
                imgSource: "qrc:/icons/resources/reader_edit.png"
                selectImgSource: "qrc:/icons/resources/reader_edit_select.png"
                onClicked: barState.clickEdit()
            }
            WSReaderRightEditBtn {
                id: annotButton
                objectName: "rightAnnotButton"
                width: 40; height: 40
                btnDes: "注释"
                isSelect: root.annotSelected
                imgSource: "qrc:/icons/resources/reader_annot.png"
                selectImgSource: "qrc:/icons/resources/reader_annot_select.png"
                onClicked: barState.clickAnnot()
            }
        }
    }
}
