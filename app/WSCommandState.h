#pragma once

#include <QObject>
#include <QVariantMap>

// Decides which menu commands are enabled. A command is enabled when the feature it runs is part
// of this build and its preconditions hold at that moment (a document is selected, it has a text
// selection, the clipboard has something to paste).
//
// Whether a feature is built is stated here in code, not looked up by name at run time: each built
// feature names the operations it calls, so renaming or removing one of them breaks the build
// instead of leaving a menu entry that is enabled and does nothing. A feature whose view does not
// exist yet is declared not built, and its entries stay disabled.
class WSCommandState : public QObject
{
    Q_OBJECT
    // The signature-template page of the preferences window.
    Q_PROPERTY(bool signTemplates READ signTemplates CONSTANT)

public:
    enum Command {
        InsertPages,
        InsertFromClipboard,
        SaveAs,
        SaveReduced,
        Protect,
        Cut,
        Copy,
        Paste,
        AddText,
        AddImage,
        AddSign,
        DeletePage,
        RotatePages,
    };
    Q_ENUM(Command)

    // What holds when the menu asks.
    struct Facts
    {
        bool document = false; // a document is selected in the active window
        bool textSelected = false; // the selected document has selected page text
        bool pasteContent = false; // the clipboard holds something to paste
        bool textEditing = false; // an on-page text editor of the selected document is being typed in
    };

    static WSCommandState* instance();

    static bool isBuilt(Command command);
    static bool preconditionsHold(Command command, const Facts& facts);
    static bool isEnabled(Command command, const Facts& facts) { return isBuilt(command) && preconditionsHold(command, facts); }

    // For the menu bar: facts is a map with the boolean keys "document", "textSelected",
    // "pasteContent" and "textEditing" (a missing key is false).
    Q_INVOKABLE bool enabled(Command command, const QVariantMap& facts) const;

    bool signTemplates() const;

private:
    explicit WSCommandState(QObject* parent = nullptr);
};
