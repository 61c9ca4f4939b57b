.pragma library

// The text of the page dialogs' box for a page number the document does not have.
function pageMissingText(number) {
    return "本文档中没有页码为\"" + number + "\"的页面"
}
