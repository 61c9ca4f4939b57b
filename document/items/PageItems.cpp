// The document's side of the item store: records handed to the store (ItemStore) and taken out
// of it, with the signals that follow. Records the store hands back are destroyed and signals
// are emitted after the store's mutex has been released.
#include "items/PageItems.h"
#include "WSDocument.h"
#include "WSSignData.h"

#include <QDebug>

PageItems::PageItems(WSDocument& doc)
    : m_doc(doc)
{
}

WSSignData* PageItems::createSignData()
{
    return new WSSignData(&m_doc);
}

void PageItems::storeSignData(int pageNumber, WSSignData* signData, bool deselectOthers)
{
    m_doc.assertMainThread();
    if (!signData)
        return;
    // The page count takes the document lock, which comes before the store's mutex. Only a new
    // item that takes the selection needs it (an import at open must not wait for the walk of
    // a long page tree).
    const int pageCount = deselectOthers ? m_doc.getPageCount() : 0;
    if (m_store.add(pageNumber, signData, deselectOthers, pageCount))
        emit m_doc.signDataChanged(pageNumber);
}

void PageItems::insertReplySignData(qlonglong key, WSSignData* reply)
{
    if (m_store.addReply(key, reply))
        emit m_doc.signDataChanged(reply->getPageNumber());
}

void PageItems::updateReplyAnnotNum(qlonglong tmpAnnotNum, int realAnnotNum)
{
    if (m_store.moveReplies(tmpAnnotNum, realAnnotNum))
        qDebug() << "[updateReplyAnnotNum] Moved replies from tmpAnnotNum" << tmpAnnotNum << "to realAnnotNum"
                 << realAnnotNum;
}

void PageItems::deletePage(int pageNumber)
{
    m_doc.assertMainThread();
    // Taken out under the store's mutex, destroyed here after it.
    m_store.takePage(pageNumber);
}

void PageItems::removeSignData(WSSignData* signData)
{
    if (!signData)
        return;
    const int page = signData->getPageNumber();
    const std::shared_ptr<WSSignData> removed = m_store.take(signData, page);
    emit m_doc.signDataChanged(page);
    // `removed` goes here, after the views have let go of the record.
}

void PageItems::removeCropData()
{
    const ItemStore::List crops = m_store.crops(m_doc.getPageCount());
    for (const auto& crop : crops)
        removeSignData(crop.get());
}

void PageItems::restyleSelected(const QList<int>& kinds, const std::function<void(WSSignData*)>& apply)
{
    const int pageCount = m_doc.getPageCount();
    for (int page = 0; page < pageCount; ++page) {
        const ItemStore::List items = m_store.snapshot(page);
        for (const auto& item : items) {
            if (!item->getIsSelect())
                continue;
            if (!kinds.isEmpty() && !kinds.contains(int(item->getSignType())))
                continue;
            apply(item.get());
            emit m_doc.signDataChanged(page);
        }
    }
}

bool PageItems::haveItemEdits()
{
    const char* reason = nullptr;
    if (!m_store.haveEdits(&reason))
        return false;
    qDebug() << reason;
    return true;
}

void PageItems::clearItemStore()
{
    ItemStore::Taken taken = m_store.takeAll();
    taken.replies.clear();
    // The records stay alive until every view has been told that its page is empty.
    for (auto it = taken.pages.cbegin(); it != taken.pages.cend(); ++it)
        if (!it.value().isEmpty())
            emit m_doc.signDataChanged(it.key());
}
