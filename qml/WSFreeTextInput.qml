import QtQuick
import ZIDed 1.0

// A free-text annotation on the page, shown and edited as typed text: the text-stamp editor
// without rotation, alignment or style, its text kept in the record's content.
WSTextInput {
    objectName: "WSFreeTextInput"
    freeText: true
}
