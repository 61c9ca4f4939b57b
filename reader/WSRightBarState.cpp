/*
 * Holds which right-bar panels are open as four flags, which change only through set(); set()
 * emits changed once per real change. Both buttons must pass the document's edit permission check
 * first. clickAnnot opens the annotation bar with its list, and clickEdit opens the edit bar
 * alone. Document signals reopen panels with followingDocument raised for the duration of the
 * call, so views can tell those openings from clicks.
 */
#include "WSRightBarState.h"

#include "WSDocument.h"
#include "WSSignData.h"
#include "WSSignType.h"

WSRightBarState::WSRightBarState(QObject* parent)
    : QObject(parent)
{
}

void WSRightBarState::setDocument(WSDocument* document)
{
    if (m_document == document)
        return;
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (document) {
        connect(document, &WSDocument::readerTypeChanged, this,
                [this](WSSignType::ReaderState type) { readerTypeChanged(type); });
        connect(document, &WSDocument::selectSignDataChanged, this, &WSRightBarState::itemSelected);
    }
    emit documentChanged();
}

void WSRightBarState::set(bool annot, bool edit, bool textOptions, bool list)
{
    // All four flags are compared, so a call that changes nothing emits no changed signal.
    if (annot == m_annot && edit == m_edit && textOptions == m_textOptions && list == m_list)
        return;
    m_annot = annot;
    m_edit = edit;
    m_textOptions = textOptions;
    m_list = list;
    emit changed();
}

void WSRightBarState::setTextOptionsShown(bool shown)
{
    set(m_annot, m_edit, shown, m_list);
}

void WSRightBarState::setListShown(bool shown)
{
    set(m_annot, m_edit, m_textOptions, shown);
}

void WSRightBarState::clickAnnot()
{
    if (!m_document || !m_document->editPermissionCheck())
        return;
    set(true, false, false, true);
    // Emitted even when the flags were already set, so the reader shows the bar again.
    emit annotClicked();
}

void WSRightBarState::clickEdit()
{
    if (!m_document || !m_document->editPermissionCheck())
        return;
    set(false, true, false, false);
    emit editClicked();
}

void WSRightBarState::annotBarHidden()
{
    set(false, m_edit, m_textOptions, false);
}

void WSRightBarState::editBarHidden()
{
    // Switching to 注释 hides the edit bar too; its list stays open then.
    set(m_annot, false, false, m_annot ? m_list : false);
}

void WSRightBarState::readerTypeChanged(int type)
{
    // Only the EditText reader type opens the text options; no reader type closes them here.
    if (type != WSSignType::EditText)
        return;
    // The earlier value is restored rather than cleared, so a nested call leaves an outer one
    // still marked.
    const bool before = m_followingDocument;
    m_followingDocument = true;
    setTextOptionsShown(true);
    m_followingDocument = before;
}

void WSRightBarState::itemSelected(WSSignData* item)
{
    // Selecting an annotation on a page opens the list.
    if (!item || !WSSignType::isAnnotation(item->getSignType()))
        return;
    const bool before = m_followingDocument;
    m_followingDocument = true;
    // clickAnnot still checks the edit permission, so without that permission a picked annotation
    // opens nothing.
    clickAnnot();
    m_followingDocument = before;
}
