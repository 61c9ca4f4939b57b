import QtQuick

// A list that carries the view it belongs to: its header and entries are made from components,
// which do not read the ids of the file that declares them, and reach that view through the list
// (ListView.view) instead.
ListView {
    property Item owner: null
}
