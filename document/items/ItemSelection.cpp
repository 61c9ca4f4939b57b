// Selecting and deleting the items of a document: one selection across all pages, and deletion
// that removes what exists only in memory and marks what the file holds for the next save.
#include "items/ItemSelection.h"
#include "items/ItemEditor.h"
#include "WSDocument.h"
#include "WSSignData.h"

#include <QDebug>

ItemSelection::ItemSelection(WSDocument& doc)
    : m_doc(doc)
{
}

bool ItemSelection::deletedInFile(int type)
{
    switch (type) {
    case WSSignType::AnnotData:
    case WSSignType::AnnotRectData:
    case WSSignType::AnnotCircleData:
    case WSSignType::AnnotFreeTextData:
    case WSSignType::AnnotLineData:
    case WSSignType::AnnotArrowLineData:
    case WSSignType::AnnotDrawData:
    case WSSignType::AnnotHighlightData:
        return true;
    }
    return false;
}

bool ItemSelection::emptyText(const WSSignData& item)
{
    return (item.getSignType() == WSSignType::AnnotFreeTextData && item.getContent().isEmpty())
        || (item.getSignType() == WSSignType::TextData && item.getText().isEmpty());
}

void ItemSelection::selectSignData(WSSignData* signData)
{
    if (signData && !m_doc.editPermissionCheck())
        return;

    // Owning copies: receivers of the selection signals may change the store.
    const int pageCount = m_doc.getPageCount();
    QList<int> changedPages;
    QList<std::shared_ptr<WSSignData>> emptyTexts;
    for (int page = 0; page < pageCount; ++page) {
        for (const std::shared_ptr<WSSignData>& item : m_doc.signDataSnapshot(page)) {
            if (signData && item.get() == signData) {
                if (!item->getIsSelect()) {
                    item->setIsSelect(true);
                    emit m_doc.selectSignDataChanged(signData);
                    changedPages.append(page);
                }
                continue;
            }
            if (!item->getIsSelect())
                continue;
            // Clearing the selection throws away text boxes that were left empty.
            if (!signData && emptyText(*item)) {
                emptyTexts.append(item);
                continue;
            }
            item->setIsSelect(false);
            changedPages.append(page);
        }
    }
    if (!signData) {
        for (const std::shared_ptr<WSSignData>& item : qAsConst(emptyTexts))
            deleteSignData(item.get());
        selectReplySignData(nullptr);
        emit m_doc.allSignDataCancled();
    }
    for (int page : qAsConst(changedPages))
        emit m_doc.signDataChanged(page);
}

void ItemSelection::selectReplySignData(WSSignData* signData)
{
    if (signData && !m_doc.editPermissionCheck())
        return;
    const ItemStore::List replies = m_doc.m_pageItems.store().allReplies();
    for (const std::shared_ptr<WSSignData>& reply : qAsConst(replies))
        reply->setIsSelect(reply.get() == signData);
}

void ItemSelection::deleteSignData(WSSignData* signData)
{
    m_doc.assertMainThread();
    if (!signData || !m_doc.editPermissionCheck())
        return;
    if (WSSignType::isAnnotation(signData->getSignType()))
        deleteRepliesOf(signData->replyKey());
    if (deletedInFile(signData->getSignType()) && signData->getAnnotNum() >= 1) {
        // The record stays so the save can delete the annotation in the file; the views hide it.
        signData->setHasDelete(true);
        emit m_doc.signDataChanged(signData->getPageNumber());
    } else {
        m_doc.removeSignData(signData);
    }
    emit m_doc.allSignDataCancled();
}

void ItemSelection::deleteRepliesOf(qlonglong key)
{
    // Replies of the file are marked so the save deletes them too (a reply left in the file
    // would turn up as a note without its parent); replies never saved are simply dropped.
    ItemStore::List dropped;
    const ItemStore::List marked = m_doc.m_pageItems.store().dropUnsavedReplies(key, &dropped);
    for (const auto& reply : qAsConst(marked))
        reply->setHasDelete(true);
    // `dropped` goes here, outside the lock.
}

bool ItemSelection::haveSelectedReplySignData(WSSignData* signData)
{
    if (!signData)
        return false;
    return m_doc.m_pageItems.store().haveSelectedReply(signData->replyKey());
}

void ItemSelection::replyAnnot(WSSignData* signData, const QString& content)
{
    if (!signData || content.trimmed().isEmpty())
        return;
    auto* reply = new WSSignData(&m_doc);
    reply->setSignType(WSSignType::AnnotData);
    reply->setIsNew(false);
    reply->setPageNumber(signData->getPageNumber());
    reply->setPageSize(signData->getPageSize());
    reply->setRectInPDF(signData->getRectInPDF());
    reply->setFillColor(signData->getFillColor());
    reply->setAlpha(signData->getAlpha());
    reply->setIsSelect(false);
    reply->setAnnotNum(0);
    reply->setAuthor(ItemEditor::newAnnotationAuthor());
    reply->setContent(content);
    // A new reply is told by its object number 0 at the save, not by the edit mark.
    reply->setHasEdit(false);
    m_doc.insertReplySignData(signData->replyKey(), reply);
}

void ItemSelection::deleteReplyAnnot(WSSignData* signData)
{
    // Deleting a reply changes the file like deleting any annotation: the same gate.
    if (!signData || !m_doc.editPermissionCheck())
        return;
    const int page = signData->getPageNumber();
    if (signData->getAnnotNum() > 0) {
        signData->setHasDelete(true);
        emit m_doc.signDataChanged(page);
        return;
    }
    const std::shared_ptr<WSSignData> removed = m_doc.m_pageItems.store().takeReply(signData);
    if (removed)
        qDebug() << "Deleting unsaved reply annotation";
    emit m_doc.signDataChanged(page);
    // `removed` goes here, after the views have let go of the record.
}
