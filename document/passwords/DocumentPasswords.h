#pragma once

#include <QString>

// The passwords of one open document as far as this session knows them: whether the file asks
// for an open (user) password and has an edit (owner) password, and the ones the user gave.
// Held in memory only: a password is never written to a file, the database or a log.
class DocumentPasswords
{
public:
    // The file was given new protection in this session.
    bool encrypted() const { return m_encrypted; }
    bool haveOpen() const { return m_haveOpen; }
    bool haveEdit() const { return m_haveEdit; }
    // The password itself; empty while the file has none or the user has not given it.
    const QString& open() const { return m_open; }
    const QString& edit() const { return m_edit; }

    // What opening the file with typed found: whether the file has an edit password and asks
    // for an open password, and whether typed is the one or the other. Two equal passwords
    // count as an open password alone.
    void learnEdit(bool fileHasEdit, bool typedIsEdit, const QString& typed);
    void learnOpen(bool fileHasOpen, bool typedIsOpen, const QString& typed);
    void dropEditSameAsOpen();

    // Editing needs no password, or the edit password is known.
    bool editAllowed() const { return !m_haveEdit || !m_edit.isEmpty(); }
    // The user typed the right edit password.
    void rememberEdit(const QString& password) { m_edit = password; }

    // The file was rewritten without that password.
    void forgetOpen();
    void forgetEdit();
    // The file was rewritten with these passwords; an empty one leaves what was known.
    void setNew(const QString& open, const QString& edit);

    // Why new passwords cannot be given to the file, checked before it is touched.
    enum ResetProblem {
        ResetOk,
        OpenSameAsEdit, // the new open password is the file's edit password
        NothingGiven, // neither password given
        EditSameAsOpen, // the new edit password is the file's open password
        KnownPasswordMissing // the file keeps a password this session does not know
    };
    ResetProblem checkReset(const QString& newOpen, const QString& newEdit) const;

private:
    bool m_encrypted = false;
    bool m_haveOpen = false;
    bool m_haveEdit = false;
    QString m_open;
    QString m_edit;
};
