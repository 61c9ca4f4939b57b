import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0
import "../customComponents"

// The find panel: slides down over the top-right corner of the page view and runs the
// document's text search.
Rectangle {
    id: root
    property var document: null
    property alias searchText: field.text
    readonly property bool shown: y >= 0
    width: 228
    height: 110
    radius: 4
    color: "#2b2b2b"
    y: -110

    Behavior on y { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }

    function showSearch() {
        y = 0
        field.forceActiveFocus()
    }
    function hideSearch() {
        y = -110
        field.focus = false
        field.text = ""
        if (document)
            document.clearSearch()
    }
    function runSearch() {
        if (document && field.text.trim() !== "") {
            searchedOnce = true
            document.search(field.text)
        }
    }
    // "3/17" while hits are shown, "搜索中…" until the first arrives, "无结果" after a search
    // that found nothing, or why the document refused the text.
    readonly property string status: {
        if (!document || document.searchHitCount === undefined)
            return ""
        if (searchedOnce && document.searchMessage)
            return document.searchMessage
        if (document.searchHitCount > 0)
            return (document.searchIndex + 1) + "/" + document.searchHitCount + (document.searching ? "+" : "")
        if (document.searching)
            return "搜索中…"
        return searchedOnce && field.text.trim() !== "" ? "无结果" : ""
    }
    property bool searchedOnce: false
    Connections {
        target: root.document
        ignoreUnknownSignals: true
        function onSearchStateChanged() { if (root.document.searching) root.searchedOnce = true }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 10
        Item {
            width: parent.width
            height: 16
            Text { id: title; text: "查找"; color: "white"; font.pixelSize: 14 }
            Text {
                objectName: "searchStatus"
                anchors.left: title.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.rightMargin: 22
                horizontalAlignment: Text.AlignRight
                text: root.status
                color: "#cccccc"
                font.pixelSize: 12
                // A longer message shrinks to the room between the title and the close button.
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                elide: Text.ElideRight
            }
            Image {
                anchors.right: parent.right
                width: 14
                height: 14
                source: "qrc:/icons/resources/edit-clear.png"
                MouseArea { anchors.fill: parent; onClicked: root.hideSearch() }
            }
        }
        WSTextField {
            id: field
            objectName: "searchField"
            width: parent.width
            height: 28
            font.pixelSize: 13
            placeholderText: "查找"
            onAccepted: root.runSearch()
            onTextEdited: root.searchedOnce = false
            // Shift+Enter steps back; Escape closes the panel.
            Keys.onPressed: function(event) {
                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && (event.modifiers & Qt.ShiftModifier)) {
                    if (root.document)
                        root.document.previousSearchResult()
                    event.accepted = true
                } else if (event.key === Qt.Key_Escape) {
                    root.hideSearch()
                    event.accepted = true
                }
            }
        }
        Row {
            spacing: 8
            Button {
                width: (root.width - 16 - 8) / 2
                height: 26
                text: "上一个"
                onClicked: if (root.document) root.document.previousSearchResult()
            }
            Button {
                width: (root.width - 16 - 8) / 2
                height: 26
                text: "下一个"
                onClicked: if (root.document) root.document.nextSearchResult()
            }
        }
    }
}
