/*
 * Records which passwords the file carries and which ones the user supplied, and checks a
 * requested change before the file is rewritten. The have flags describe the file, while the
 * strings stay empty for any password not given.
 */
#include "passwords/DocumentPasswords.h"

void DocumentPasswords::learnEdit(bool fileHasEdit, bool typedIsEdit, const QString& typed)
{
    m_haveEdit = fileHasEdit;
    // The typed text is kept only when the file has that kind of password and typed matched it;
    // otherwise any string known before is emptied.
    m_edit = fileHasEdit && typedIsEdit ? typed : QString();
}

void DocumentPasswords::learnOpen(bool fileHasOpen, bool typedIsOpen, const QString& typed)
{
    m_haveOpen = fileHasOpen;
    m_open = fileHasOpen && typedIsOpen ? typed : QString();
}

void DocumentPasswords::dropEditSameAsOpen()
{
    if (m_open != m_edit)
        return;
    m_haveEdit = false;
    m_edit.clear();
}

void DocumentPasswords::forgetOpen()
{
    m_open.clear();
    m_haveOpen = false;
}

void DocumentPasswords::forgetEdit()
{
    m_edit.clear();
    m_haveEdit = false;
}

void DocumentPasswords::setNew(const QString& open, const QString& edit)
{
    m_encrypted = true;
    if (!open.isEmpty()) {
        m_open = open;
        m_haveOpen = true;
    }
    if (!edit.isEmpty()) {
        m_edit = edit;
        m_haveEdit = true;
    }
}

DocumentPasswords::ResetProblem DocumentPasswords::checkReset(const QString& newOpen, const QString& newEdit) const
{
    if (!newOpen.isEmpty() && m_haveEdit && newOpen == m_edit)
        return OpenSameAsEdit;
    if (newOpen.isEmpty() && newEdit.isEmpty())
        return NothingGiven;
    // Example: a file opened with open password "a" and asked for new edit password "a" gives
    // EditSameAsOpen.
    if (!newEdit.isEmpty() && m_haveOpen && newEdit == m_open)
        return EditSameAsOpen;
    // A password the file has but this session does not know would be dropped by the rewrite.
    if ((!newOpen.isEmpty() && newEdit.isEmpty() && m_haveEdit && m_edit.isEmpty())
        || (!newEdit.isEmpty() && newOpen.isEmpty() && m_haveOpen && m_open.isEmpty()))
        return KnownPasswordMissing;
    // Example: a file whose edit password is known, given only a new open password that differs
    // from it, passes every check above.
    return ResetOk;
}
