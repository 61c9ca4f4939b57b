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
    QList<std::shared_ptr<WSSignData>> replies;
    {
        QMutexLocker lock(&signDataMutex);
        for (const SignDataList& list : qAsConst(repliesByAnnotNum))
            replies.append(list);
    }
    for (const std::shared_ptr<WSSignData>& reply : qAsConst(replies))
        reply->setIsSelect(reply.get() == signData);
}

void WSDocument::deleteSignData(WSSignData* signData)
{
    if (!signData || !editPermissionCheck())
        return;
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
