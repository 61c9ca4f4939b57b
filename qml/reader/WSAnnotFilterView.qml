pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0
import "../customComponents"

// The annotation list's filter: chips for every author and kind the document's annotations
// have; 应用 keeps the chosen ones, 清除 shows everything again.
Popup {
    id: root
    property var document: null
    property var listModel: null
    // The chips, rebuilt from the annotations: { text, author | kind, selected }.
    property var authorChips: []
    property var kindChips: []
    readonly property bool anySelected: {
        for (var i = 0; i < authorChips.length; ++i)
            if (authorChips[i].selected) return true
        for (var j = 0; j < kindChips.length; ++j)
            if (kindChips[j].selected) return true
        return false
    }

    width: 320
    padding: 0
    height: content.height + 48 + 1
    modal: false
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    function rebuild() {
        if (!document || !listModel)
            return
        var authorFilters = document.authorFilters
        var kindFilters = document.annotTypeFilters
        var authors = listModel.filterAuthors()
        var a = []
        for (var i = 0; i < authors.length; ++i)
            a.push({ text: authors[i], author: authors[i], selected: authorFilters.indexOf(authors[i]) >= 0 })
        var kinds = listModel.filterKinds()
        var k = []
        for (var j = 0; j < kinds.length; ++j)
            k.push({ text: listModel.chipName(kinds[j]), kind: kinds[j], selected: kindFilters.indexOf(kinds[j]) >= 0 })
        authorChips = a
        kindChips = k
    }

    function toggle(list, index) {
        var copy = list.slice()
        copy[index] = Object.assign({}, copy[index], { selected: !copy[index].selected })
        return copy
    }

    function apply() {
        var authors = []
        for (var i = 0; i < authorChips.length; ++i)
            if (authorChips[i].selected) authors.push(authorChips[i].author)
        var kinds = []
        for (var j = 0; j < kindChips.length; ++j)
            if (kindChips[j].selected) kinds.push(kindChips[j].kind)
        document.authorFilters = authors
        document.annotTypeFilters = kinds
        document.annotFilterChanged()
        close()
    }

    function clear() {
        document.authorFilters = []
        document.annotTypeFilters = []
        rebuild()
        document.annotFilterChanged()
        close()
    }

    onAboutToShow: rebuild()
    Connections {
        target: root.document
        function onSignDataChanged() { if (root.opened) root.rebuild() }
    }

    background: Item {
        WSShadow {
            anchors.fill: panel
            strength: 0.5
        }
        Rectangle {
            id: panel
            anchors.fill: parent
            color: "#FAFAFA"
            radius: 4
            border.width: 1
            border.color: "#C6C6C6"
        }
    }

    component Chip: Rectangle {
        property string label
        property bool chosen: false
        signal toggled()
        height: 27
        width: chipText.implicitWidth + 20
        radius: 2
        color: chosen ? WSTheme.brandColor : "#FFFFFF"
        border.width: chosen ? 0 : 0.5
        border.color: WSTheme.title
        Text {
            id: chipText
            anchors.centerIn: parent
            text: parent.label
            font.pixelSize: 13
            color: parent.chosen ? "white" : "black"
        }
        MouseArea {
            anchors.fill: parent
            onClicked: parent.toggled()
        }
    }

    Column {
        id: content
        x: 16
        width: parent.width - 32
        topPadding: 12
        bottomPadding: 12
        spacing: 8
        Text { text: "注释者"; font.pixelSize: 13; color: WSTheme.title }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: root.authorChips
                delegate: Chip {
                    objectName: "authorChip"
                    required property var modelData
                    required property int index
                    label: modelData.text
                    chosen: modelData.selected
                    onToggled: root.authorChips = root.toggle(root.authorChips, index)
                }
            }
        }
        Text { text: "类型"; font.pixelSize: 13; color: WSTheme.title }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: root.kindChips
                delegate: Chip {
                    objectName: "kindChip"
                    required property var modelData
                    required property int index
                    label: modelData.text
                    chosen: modelData.selected
                    onToggled: root.kindChips = root.toggle(root.kindChips, index)
                }
            }
        }
    }

    Rectangle {
        anchors.bottom: bottomBar.top
        width: parent.width
        height: 1
        color: "#D4D4D4"
    }
    Item {
        id: bottomBar
        anchors.bottom: parent.bottom
        width: parent.width
        height: 48
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Button {
                objectName: "filterClear"
                width: 60; height: 32
                text: "清除"
                palette.buttonText: WSTheme.brandColor
                onClicked: root.clear()
            }
            Button {
                objectName: "filterApply"
                width: 60; height: 32
                text: "应用"
                enabled: root.anySelected
                opacity: enabled ? 1 : 0.5
                palette.button: WSTheme.brandColor
                palette.buttonText: "white"
                onClicked: root.apply()
            }
        }
    }
}
