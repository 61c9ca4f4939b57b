import QtQuick

// A view that is made the first time it is wanted and kept from then on: windows and tabs start
// without the panels and dialogs most of them never show. It is made on the next turn of the
// event loop: what wants it is often a signal of the document that the new view listens to
// itself, and a view made while that signal is being delivered would get it half-built.
Loader {
    id: loader
    property bool wanted: false
    active: false
    function activate() { loader.active = true }
    // This qmllint takes Qt.callLater for a property, not the method it is.
    onWantedChanged: if (wanted) Qt.callLater(loader.activate) // qmllint disable type
    Component.onCompleted: if (wanted) active = true
}
