import QtQuick

// The soft shadow of a popup's rounded panel: a small picture of the blurred shape (made once by
// tools/shadow/make_shadow_images.py) stretched around the panel in nine slices. It draws the
// same with every scene-graph backend, Qt Quick's software renderer included, and builds no
// shader and renders nothing offscreen when the popup is created. Fill the panel with it and
// keep it below the panel (a sibling before it, or a child with a negative z).
Item {
    id: root
    // The panel's shape and blur: "popup" (8 px blur, corners of 4 px), "dialog" (10 px, 10 px
    // corners), "toast" (10 px, 12 px corners) or "glow" (a glow of 8 px around 6 px corners).
    property string shape: "popup"
    // The alpha of the shadow's black.
    property real strength: 0.25
    property real horizontalOffset: 0
    property real verticalOffset: 0

    // How far each picture reaches beyond the panel, and the width of its corner slices (what the
    // generator prints).
    readonly property var pictures: ({
            "popup": { "margin": 10, "border": 24 },
            "dialog": { "margin": 12, "border": 34 },
            "toast": { "margin": 12, "border": 36 },
            "glow": { "margin": 22, "border": 38 }
        })
    readonly property var picture: pictures[shape] || pictures.popup

    BorderImage {
        x: -root.picture.margin + root.horizontalOffset
        y: -root.picture.margin + root.verticalOffset
        width: root.width + 2 * root.picture.margin
        height: root.height + 2 * root.picture.margin
        opacity: root.strength
        source: "qrc:/icons/shadow/" + (root.pictures[root.shape] ? root.shape : "popup") + ".png"
        border.left: root.picture.border
        border.right: root.picture.border
        border.top: root.picture.border
        border.bottom: root.picture.border
    }
}
