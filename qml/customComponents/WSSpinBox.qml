import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

SpinBox {
    id: control
    value: 50
    from: 0
    to: 100
    editable: true
    // Shows a "°" after the value (angles).
    property bool showDegree: false
    // Both arrows sit on the right, one above the other: the text gets the rest of the width.
    leftPadding: 0
    rightPadding: up.indicator ? up.indicator.width : 16

    validator: IntValidator {
        bottom: Math.min(control.from, control.to)
        top: Math.max(control.from, control.to)
    }

    contentItem: Rectangle {
        color: "white"
        border.width: 1
        border.color: WSTheme.border
        radius: 2
        implicitWidth: 80
        implicitHeight: 28

        TextInput {
            id: input
            anchors.fill: parent
            anchors.rightMargin: control.showDegree ? 20 : 4
            leftPadding: 4
            // This qmllint has no type for the control's QLocale.
            text: control.textFromValue(control.value, control.locale) // qmllint disable type
            color: WSTheme.title
            selectionColor: WSTheme.title
            selectedTextColor: "white"
            font: control.font
            verticalAlignment: Qt.AlignVCenter
            readOnly: !control.editable
            validator: control.validator
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            clip: true
            // The owners listen to valueModified (as for the arrows); setting value from here
            // does not raise it, so a typed change raises it itself.
            function take(v) {
                var before = control.value
                control.value = v
                if (control.value !== before)
                    control.valueModified()
            }
            onTextChanged: {
                var v = parseInt(text)
                if (isNaN(v))
                    return
                take(v > control.to ? control.to : v)
            }
            onAccepted: {
                var v = Number(text)
                if (!isNaN(v)) {
                    take(v)
                    focus = false
                }
            }
            // Left with a text it could not take (empty, below the range), the box shows the
            // value its owner reads again.
            onActiveFocusChanged: {
                if (activeFocus)
                    return
                var shown = control.textFromValue(control.value, control.locale) // qmllint disable type
                if (text !== shown)
                    text = Qt.binding(function() { return control.textFromValue(control.value, control.locale) }) // qmllint disable type
            }
        }

        Text {
            visible: control.showDegree
            text: "°"
            color: WSTheme.second
            font.pixelSize: 20
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    up.indicator: Rectangle {
        x: control.width - width
        y: 0
        width: 16
        height: 16
        color: control.up.pressed ? "#e4e4e4" : "#f6f6f6"
        Image { anchors.fill: parent; source: "qrc:/icons/resources/reader_up.png" }
    }

    down.indicator: Rectangle {
        x: control.width - width
        y: 16
        width: 16
        height: 16
        color: control.down.pressed ? "#e4e4e4" : "#f6f6f6"
        Image { anchors.fill: parent; source: "qrc:/icons/resources/reader_down.png" }
    }

    background: Item { implicitWidth: 100; implicitHeight: 32 }
}
