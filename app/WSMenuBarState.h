#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class WSDocument;
Q_MOC_INCLUDE("WSDocument.h")

// What a window's menu bar decides about its selected document: which file and row the commands
// act on, whether there is one to act on, the sign-in and edit gates every protected command
// passes, the texts and folders its dialogs start from and what a chosen save target does.
// The menu bar keeps its views (menus, entries, shortcuts) and asks this object.
class WSMenuBarState : public QObject
{
    Q_OBJECT
    // The window's selected document tab: its file URL text ("" on the home and merge pages)
    // and its row.
    Q_PROPERTY(QString selectedFilePath READ selectedFilePath WRITE setSelectedFilePath NOTIFY selectionChanged)
    Q_PROPERTY(int selectedFileIndex READ selectedFileIndex WRITE setSelectedFileIndex NOTIFY selectionChanged)
    // Whether the menu bar's window is the active one: commands act on the active window only.
    Q_PROPERTY(bool windowActive READ windowActive WRITE setWindowActive NOTIFY selectionChanged)
    // The row the commands name: -1 without a selected file.
    Q_PROPERTY(int fileIndex READ fileIndex NOTIFY selectionChanged)
    // A document is selected in the active window.
    Q_PROPERTY(bool fileSelected READ fileSelected NOTIFY selectionChanged)
    // The selected file's open document, or null.
    Q_PROPERTY(WSDocument* document READ document NOTIFY selectionChanged)

public:
    enum SaveKind { SaveAs = 0,
                    SaveReduced = 1 };
    Q_ENUM(SaveKind)
    enum InsertKind { InsertFile = 0,
                      InsertClipboard = 1,
                      InsertBlank = 2 };
    Q_ENUM(InsertKind)

    explicit WSMenuBarState(QObject* parent = nullptr);

    QString selectedFilePath() const { return m_filePath; }
    void setSelectedFilePath(const QString& filePath);
    int selectedFileIndex() const { return m_index; }
    void setSelectedFileIndex(int index);
    bool windowActive() const { return m_active; }
    void setWindowActive(bool active);

    int fileIndex() const { return m_filePath.isEmpty() ? -1 : m_index; }
    bool fileSelected() const { return m_active && !m_filePath.isEmpty(); }
    WSDocument* document() const;

    // The selected document has edits not saved yet.
    Q_INVOKABLE bool unsaved() const;
    // True when signed in; otherwise asks for the sign-in (the preferences window on its sign-in
    // page) and answers false.
    Q_INVOKABLE bool signInGate() const;
    // The selected document once the gates let the command through (sign-in when needsSignIn,
    // then the edit password when the file has one), else null.
    Q_INVOKABLE WSDocument* gatedDocument(bool needsSignIn) const;

    // The file a save-as request means: the one a save asks a place for (closing its tab,
    // quitting), else the selected file.
    Q_INVOKABLE QString saveAsRequestFile() const;
    // The row to report with a save-as of file: the selected row when it is the selected file,
    // else -1.
    Q_INVOKABLE int rowFor(const QString& file) const;
    // Where the save dialog of a reduced copy starts: the local folder of file, with its slash.
    Q_INVOKABLE static QString folderOf(const QString& file);
    // Saves document (the selected one when null) to the chosen url: as a new file (SaveAs),
    // or, for SaveReduced, saves its edits and writes a compressed copy there.
    Q_INVOKABLE void saveTo(WSDocument* document, const QUrl& url, int kind) const;

    // The insert dialog's subtitle for a kind of insertion of file.
    Q_INVOKABLE static QString insertSubtitle(int kind, const QString& file);
    // True for the editor field of an on-page text box (typing there keeps the edit commands
    // to the text being typed).
    Q_INVOKABLE static bool isTextEditor(QObject* item);

signals:
    void selectionChanged();

private:
    QString m_filePath;
    int m_index = -1;
    bool m_active = false;
};
