import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// One form field of a page, drawn over the field's rectangle: a circle with a radio button for
// radio buttons, the signature's picture for a signed signature field, the form colour for
// every other kind.
Rectangle {
    id: root
    objectName: "WSFormItemBase"
    property WSFormModel formModel: null
    property bool readOnly: false
    property bool highlighted: false
    property color formBackColor: WSTheme.formBackColor
    readonly property bool redAlert: formModel ? formModel.redAlert : false
    readonly property bool preViewMode: formModel ? formModel.preViewMode : false
    // The model's keyboard focus (a property cannot be called onFocus in QML).
    readonly property bool modelOnFocus: formModel ? formModel.isOnFocus : false
    readonly property int kind: formModel ? formModel.type : 0

    // The path as a file URL, each part escaped, so "#", "?" and "%" in names survive.
    function fileUrl(path) {
        if (!path)
            return ""
        var parts = String(path).split("/")
        for (var i = 0; i < parts.length; ++i)
            parts[i] = encodeURIComponent(parts[i])
        var joined = parts.join("/")
        return "file://" + (joined.charAt(0) === "/" ? "" : "/") + joined
    }

    visible: formModel !== null
    color: kind === 6 ? (formModel.isSign === 1 ? "transparent" : formBackColor) : formBackColor
    border.width: (kind === 1 || kind === 5 || kind === 7) ? 1 : 0
    border.color: kind === 6 ? "transparent" : "black"
    radius: kind === 1 ? width / 2 : 0

    onModelOnFocusChanged: if (modelOnFocus) root.takeFocus()
    Component.onCompleted: if (modelOnFocus) root.takeFocus()

    function takeFocus() {
        if (radio.visible)
            radio.forceActiveFocus()
        else
            root.forceActiveFocus()
    }

    WSFormRadioButton {
        id: radio
        objectName: "formRadio"
        visible: root.kind === 1
        anchors.fill: parent
        anchors.margins: 1
        enabled: !root.readOnly && !root.preViewMode
        checked: root.formModel ? root.formModel.isSelect === 1 : false
        focus: root.modelOnFocus
        onToggled: {
            if (!checked || !root.formModel)
                return
            root.formModel.isSelect = 1
            root.formModel.isOnFocus = true
            forceActiveFocus()
        }
    }

    Image {
        objectName: "formSignImage"
        anchors.fill: parent
        visible: root.kind === 6 && root.formModel.imgPath !== ""
        source: visible ? root.fileUrl(root.formModel.imgPath) : ""
        fillMode: Image.Stretch
    }
}
