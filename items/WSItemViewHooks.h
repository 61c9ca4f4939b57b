#pragma once

class QObject;
class QTextDocument;

// What the item record needs from the view layer above it: keeping a record the store owns out
// of the script engine's collection, and the text document behind an on-screen editor's handle.
// The view layer installs both when it is linked into a program; a program without views (the
// benchmark's command line) never hands a record to a script engine and has no editor, so both
// answer "nothing" there.
class WSItemViewHooks
{
public:
    using KeepOwnership = void (*)(QObject* object);
    using TextDocumentOf = QTextDocument* (*)(QObject* handle);

    static void install(KeepOwnership keepOwnership, TextDocumentOf textDocumentOf);

    // The object stays with its C++ owner even after a script received it.
    static void keepOwnership(QObject* object);
    // The document behind an editor's handle: the handle itself when it is a QTextDocument,
    // otherwise what the view layer finds behind it; null when nothing does.
    static QTextDocument* textDocument(QObject* handle);
};
