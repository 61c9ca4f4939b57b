// Selecting and deleting the items of a document: one selection across all pages, and deletion
// that removes what exists only in memory and marks what the file holds for the next save.
#include "WSDocument.h"
#include "WSSignData.h"

#include <QDebug>

namespace {

// Kinds that exist in the file once saved, so deleting them must reach the file.
bool deletedInFile(int type)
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

} // namespace

void WSDocument::selectSignData(WSSignData* signData)
{
    if (signData && !editPermissionCheck())
        return;

    // Owning copies: receivers of the selection signals may change the store.
    const int pageCount = getPageCount();
    QList<int> changedPages;
    QList<std::shared_ptr<WSSignData>> emptyTexts;
    for (int page = 0; page < pageCount; ++page) {
        for (const std::shared_ptr<WSSignData>& item : signDataSnapshot(page)) {
            if (signData && item.get() == signData) {
                if (!item->getIsSelect()) {
                    item->setIsSelect(true);
                    emit selectSignDataChanged(signData);
                    changedPages.append(page);
                }
                continue;
            }
            if (!item->getIsSelect())
                continue;
            // Clearing the selection throws away text boxes that were left empty.
            const bool emptyText = (item->getSignType() == WSSignType::AnnotFreeTextData && item->getContent().isEmpty())
                || (item->getSignType() == WSSignType::TextData && item->getText().isEmpty());
            if (!signData && emptyText) {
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
        emit allSignDataCancled();
    }
    for (int page : qAsConst(changedPages))
        emit signDataChanged(page);
}

void WSDocument::selectReplySignData(WSSignData* signData)
{
    if (signData && !editPermissionCheck())
        return;
    const SignDataList replies = m_items.allReplies();
    for (const std::shared_ptr<WSSignData>& reply : qAsConst(replies))
        reply->setIsSelect(reply.get() == signData);
}

void WSDocument::deleteSignData(WSSignData* signData)
{
    assertMainThread();
    if (!signData || !editPermissionCheck())
        return;
    if (WSSignType::isAnnotation(signData->getSignType()))
        deleteRepliesOf(signData->replyKey());
    if (deletedInFile(signData->getSignType()) && signData->getAnnotNum() >= 1) {
        // The record stays so the save can delete the annotation in the file; the views hide it.
        signData->setHasDelete(true);
        emit signDataChanged(signData->getPageNumber());
    } else {
        removeSignData(signData);
    }
    emit allSignDataCancled();
}

void WSDocument::finishAddAnnot()
{
    emit addAnnotFinished();
}

void WSDocument::deleteRepliesOf(qlonglong key)
{
    // Replies of the file are marked so the save deletes them too (a reply left in the file
    // would turn up as a note without its parent); replies never saved are simply dropped.
    SignDataList dropped;
    const SignDataList marked = m_items.dropUnsavedReplies(key, &dropped);
    for (const auto& reply : qAsConst(marked))
        reply->setHasDelete(true);
    // `dropped` goes here, outside the lock.
}

bool WSDocument::haveSelectedReplySignData(WSSignData* signData)
{
    if (!signData)
        return false;
    return m_items.haveSelectedReply(signData->replyKey());
}

void WSDocument::replyAnnot(WSSignData* signData, QString content)
{
    if (!signData || content.trimmed().isEmpty())
        return;
    auto* reply = new WSSignData(this);
    reply->setSignType(WSSignType::AnnotData);
    reply->setIsNew(false);
    reply->setPageNumber(signData->getPageNumber());
    reply->setPageSize(signData->getPageSize());
    reply->setRectInPDF(signData->getRectInPDF());
    reply->setFillColor(signData->getFillColor());
    reply->setAlpha(signData->getAlpha());
    reply->setIsSelect(false);
    reply->setAnnotNum(0);
    reply->setAuthor(newAnnotationAuthor());
    reply->setContent(content);
    // A new reply is told by its object number 0 at the save, not by the edit mark.
    reply->setHasEdit(false);
    insertReplySignData(signData->replyKey(), reply);
}

void WSDocument::deleteReplyAnnot(WSSignData* signData)
{
    // Deleting a reply changes the file like deleting any annotation: the same gate.
    if (!signData || !editPermissionCheck())
        return;
    const int page = signData->getPageNumber();
    if (signData->getAnnotNum() > 0) {
        signData->setHasDelete(true);
        emit signDataChanged(page);
        return;
    }
    const std::shared_ptr<WSSignData> removed = m_items.takeReply(signData);
    if (removed)
        qDebug() << "Deleting unsaved reply annotation";
    emit signDataChanged(page);
    // `removed` goes here, after the views have let go of the record.
}
