/*
 * Keeps the annotation list's single open text editor and its one pending reply text, and writes
 * both into the document at the right moments. startEdit opens an editor, and commitPending closes
 * both and stores what they held. commitPending also runs by itself before the model rebuilds and
 * before the document saves, so typed text survives a reload or a save. pick and command turn list
 * actions into document calls. itemSelected and takeNewEntryRow let the view jump to an annotation
 * just made, once the rebuilt list holds it.
 */
#include "WSAnnotListEditor.h"

#include "WSAnnotListModel.h"
#include "WSDocument.h"
#include "WSSignData.h"
#include "WSSignType.h"

WSAnnotListEditor::WSAnnotListEditor(QObject* parent)
    : QObject(parent)
{
}

// The old document's connections are dropped before the new ones are made.
void WSAnnotListEditor::setDocument(WSDocument* document)
{
    if (m_document == document)
        return;
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (document) {
        connect(document, &WSDocument::selectSignDataChanged, this, &WSAnnotListEditor::itemSelected);
        // A save takes what was typed and not yet published.
        connect(document, &WSDocument::aboutToSave, this, &WSAnnotListEditor::commitPending);
    }
    emit documentChanged();
}

void WSAnnotListEditor::setModel(WSAnnotListModel* model)
{
    if (m_model == model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model)
        connect(model, &WSAnnotListModel::aboutToReload, this, &WSAnnotListEditor::commitPending);
    emit modelChanged();
}

// Only a new item is remembered; selecting an existing one leaves the waiting entry in place.
void WSAnnotListEditor::itemSelected(WSSignData* item)
{
    if (!item || !item->getIsNew())
        return;
    m_newEntry = item;
}

// The waiting entry is cleared on every call, so it is taken at most once. The result is -1 if the
// entry is gone, no longer new or selected, or not a visible row: rowOf finds no collapsed or
// searched-out entry.
int WSAnnotListEditor::takeNewEntryRow()
{
    WSSignData* entry = m_newEntry;
    m_newEntry = nullptr;
    if (!entry || !entry->getIsNew() || !entry->getIsSelect() || !m_model)
        return -1;
    return m_model->rowOf(entry);
}

// editChanged fires only when the target or the reply flag changes, and editTextChanged only when
// the text does.
void WSAnnotListEditor::setEdit(WSSignData* target, bool isReply, const QString& text)
{
    const bool targetChanged = m_editTarget != target || m_editIsReply != isReply;
    const bool textChanged = m_editText != text;
    // The text first: a view opens its editor when the target is set and takes the text then.
    m_editText = text;
    if (textChanged)
        emit editTextChanged();
    m_editTarget = target;
    m_editIsReply = isReply;
    if (targetChanged)
        emit editChanged();
}

void WSAnnotListEditor::setReply(WSSignData* target, const QString& text)
{
    if (m_replyTarget == target && m_replyText == text)
        return;
    m_replyTarget = target;
    m_replyText = text;
    emit replyChanged();
}

void WSAnnotListEditor::setEditText(const QString& text)
{
    if (m_editText == text)
        return;
    m_editText = text;
    emit editTextChanged();
}

void WSAnnotListEditor::commitPending()
{
    // Copies come first because closing the editors clears these fields. A record deleted
    // meanwhile leaves its QPointer null, which skips its write.
    const QPointer<WSSignData> target = m_editTarget;
    const QString text = m_editText;
    const bool isReply = m_editIsReply;
    const QPointer<WSSignData> parentOfReply = m_replyTarget;
    const QString reply = m_replyText;
    setEdit(nullptr, false, QString());
    setReply(nullptr, QString());
    // An emptied reply is not stored: deleting is what removes a reply.
    if (target && text != target->getContent() && !(isReply && text.isEmpty()))
        target->setContent(text);
    // A reply that is only spaces is dropped.
    if (parentOfReply && m_document && !reply.trimmed().isEmpty())
        m_document->replyAnnot(parentOfReply, reply);
}

void WSAnnotListEditor::startEdit(WSSignData* record, bool isReply)
{
    if (!record)
        return;
    // Moving to another record stores the open one first.
    if (m_editTarget && m_editTarget != record)
        commitPending();
    setEdit(record, isReply, record->getContent());
}

// The page and kind are read before the commit closes the editor. Example: publishing a
// highlight's text on page 3 announces page 3 and then page 0, while one on page 0 is announced
// once.
void WSAnnotListEditor::publishEdit()
{
    WSSignData* target = m_editTarget;
    const int page = target ? target->getPageNumber() : -1;
    const bool wasHighlight = target && !m_editIsReply && target->getSignType() == WSSignType::AnnotHighlightData;
    commitPending();
    if (m_model)
        m_model->reload(true);
    // The page draws the item again and the reader sees there is something to save.
    if (m_document && page >= 0)
        emit m_document->signDataChanged(page);
    if (wasHighlight && m_document && page != 0)
        emit m_document->signDataChanged(0);
}

// Example: text typed for entry B while A holds a reply moves the pending reply to B. An empty
// text for B is ignored, but clearing A's own input clears it.
void WSAnnotListEditor::typeReply(WSSignData* entry, const QString& text)
{
    // An input left empty does not take the place of one with text.
    if (!text.isEmpty() || m_replyTarget == entry)
        setReply(entry, text);
}

void WSAnnotListEditor::publishReply(WSSignData* entry, const QString& text)
{
    // The pending reply is cleared before the document receives the reply.
    if (!m_document || !entry || text.trimmed().isEmpty())
        return;
    setReply(nullptr, QString());
    m_document->replyAnnot(entry, text);
}

// The reply selection is set before the entry's, then the list is rebuilt to show both.
void WSAnnotListEditor::pick(WSSignData* entry, WSSignData* reply)
{
    if (!m_document)
        return;
    m_document->selectReplySignData(reply);
    m_document->selectSignData(entry);
    emit m_document->annotListSelectSignData(entry);
    if (m_model)
        m_model->reload(true);
}

// Any other value of which does nothing, as does a null record or a missing document.
void WSAnnotListEditor::command(int which, WSSignData* record, bool isReply)
{
    if (!m_document || !record)
        return;
    switch (which) {
    case CopyText:
        m_document->copyTextToClipboard(record->getContent());
        break;
    case Edit:
        startEdit(record, isReply);
        break;
    case Delete:
        if (isReply)
            m_document->deleteReplyAnnot(record);
        else
            m_document->deleteSignData(record);
        break;
    default:
        break;
    }
}
