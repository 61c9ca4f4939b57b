import QtQuick
import QtQuick.Controls

// A 1-based page-number field of the page dialogs: digits only; when confirmed with Enter or
// left with a number outside 1..pageCount it reports the number and falls back to resetValue.
TextField {
    id: field

    property int pageCount: 1
    property int resetValue: 1
    readonly property int value: typedValue()

    // The number in the field now. textEdited comes before the text's change reaches bindings,
    // so a handler of it must read this, not value.
    function typedValue() { return text.length > 0 ? parseInt(text, 10) : 0 }

    signal pageMissing(int number)

    implicitWidth: 56
    implicitHeight: 28
    horizontalAlignment: TextInput.AlignHCenter
    validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
    inputMethodHints: Qt.ImhDigitsOnly

    // True when the number names a page; otherwise reports it and resets the field.
    function check() {
        if (text.length === 0)
            return true
        var n = typedValue()
        if (n <= 0 || n > pageCount) {
            field.text = String(resetValue)
            pageMissing(n)
            return false
        }
        return true
    }

    onAccepted: check()
    onActiveFocusChanged: if (!activeFocus) check()
}
