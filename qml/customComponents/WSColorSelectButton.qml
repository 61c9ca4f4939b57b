pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic

// The colour button of the dialogs and format panels: a framed swatch that opens the shared
// colour menu below itself, or above when the window has no room below, kept inside the
// window's right edge. A pick is shown in the swatch and announced again.
Rectangle {
    id: root
    property string m_defaltColor: "#000000"
    property real m_padding: 4
    property real m_colorMenuToBtnMargin: 5
    property bool m_showAlpha: false
    // The colour the swatch shows.
    property string currentColor: m_defaltColor
    // The colour menu, made the first time the button is clicked: a panel holds several buttons
    // and most of them are never used.
    property WSColorSelectMenu colorMenu: null
    signal fillColorSelect(string color)
    signal borderColorSelect(string color)

    implicitWidth: 32
    implicitHeight: 28
    color: "white"
    border.color: "#8C8C8C"

    function setSignDataTextColor(c) {
        if (colorMenu)
            colorMenu.setSelectFillColor(c)
        currentColor = c
    }

    // Where the menu goes, in the button's coordinates: below with the gap when the window has
    // room for it there, else above when it has room there, else below; centred on the button
    // and moved left when it would pass the window's right edge.
    function menuPlace(windowWidth, windowHeight) {
        var menu = colorMenu
        var gap = m_colorMenuToBtnMargin
        var p = root.mapToItem(null, 0, 0)
        var below = windowHeight - (p.y + root.height) - gap
        var y = root.height + gap
        if (below <= menu.height && p.y > menu.height + gap)
            y = -(menu.height + gap)
        var x = (root.width - menu.width) / 2
        var overflow = p.x + root.width / 2 + menu.width / 2 - windowWidth
        if (overflow > 0)
            x -= overflow + 5
        return Qt.point(x, y)
    }

    function openMenu() {
        if (!colorMenu)
            colorMenu = menuComponent.createObject(root) as WSColorSelectMenu
        var menu = colorMenu
        var w = root.Window.window
        // This qmllint takes Number for the function, not the object with MAX_VALUE.
        var place = menuPlace(w ? w.width : Number.MAX_VALUE, w ? w.height : Number.MAX_VALUE) // qmllint disable type
        menu.m_x = place.x
        menu.m_y = place.y
        menu.open()
    }

    onM_defaltColorChanged: setSignDataTextColor(m_defaltColor)

    Rectangle {
        objectName: "colorSwatch"
        anchors.fill: parent
        anchors.margins: root.m_padding
        color: root.currentColor
    }
    MouseArea {
        anchors.fill: parent
        onClicked: root.openMenu()
    }

    Component {
        id: menuComponent
        WSColorSelectMenu {
            id: menu
            objectName: "colorMenu"
            m_colorType: 0
            m_showAlpha: root.m_showAlpha
            // The swatch shown is the one marked.
            Component.onCompleted: menu.setSelectFillColor(root.currentColor)
            onFillColorSelect: function(c) {
                // A colour button always has a colour: the marked swatch clicked again stays marked.
                if (c === "") {
                    menu.setSelectFillColor(root.currentColor)
                    return
                }
                root.currentColor = c
                root.fillColorSelect(c)
                menu.close()
            }
            onBorderColorSelect: function(c) {
                root.currentColor = c
                root.borderColorSelect(c)
                menu.close()
            }
        }
    }
}
