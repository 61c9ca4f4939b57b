// The document's side of the item store: the calls QML and the views make, delegated to the
// store (ItemStore), and the signals that follow. Records the store hands back are destroyed and
// signals are emitted after the store's mutex has been released.
#include "WSDocument.h"
#include "WSSignData.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

WSSignData* WSDocument::createSignData()
{
    // The document as parent: a record a script asked for and dropped goes with the document.
    return new WSSignData(this);
}

void WSDocument::insertSignData(int pageNumber, WSSignData* signData)
{
    assertMainThread();
    storeSignData(pageNumber, signData, true);
}

void WSDocument::storeSignData(int pageNumber, WSSignData* signData, bool deselectOthers)
{
    assertMainThread();
    if (!signData)
        return;
    // The page count takes the document lock, which comes before the store's mutex. Only a new
    // item that takes the selection needs it (an import at open must not wait for the walk of
    // a long page tree).
    const int pageCount = deselectOthers ? getPageCount() : 0;
    if (m_items.add(pageNumber, signData, deselectOthers, pageCount))
        emit signDataChanged(pageNumber);
}

void WSDocument::insertReplySignData(qlonglong key, WSSignData* reply)
{
    if (m_items.addReply(key, reply))
        emit signDataChanged(reply->getPageNumber());
}

QObjectList WSDocument::getSignDataWithPage(int pageNumber)
{
    return m_items.pageItems(pageNumber);
}

QObjectList WSDocument::getFormDataWithPage(int pageNumber)
{
    return m_items.formItems(pageNumber);
}

QObjectList WSDocument::getRepliesSignDataWithAnnotNum(qlonglong annotNum, int type)
{
    return m_items.replies(annotNum, type);
}

QList<std::shared_ptr<WSSignData>> WSDocument::signDataSnapshot(int pageNumber) const
{
    return m_items.snapshot(pageNumber);
}

std::vector<int> WSDocument::itemAnnotNums(int pageNumber) const
{
    return m_items.annotNums(pageNumber, m_renderer.pageItemKinds());
}

void WSDocument::updateReplyAnnotNum(qlonglong tmpAnnotNum, int realAnnotNum)
{
    if (m_items.moveReplies(tmpAnnotNum, realAnnotNum))
        qDebug() << "[updateReplyAnnotNum] Moved replies from tmpAnnotNum" << tmpAnnotNum << "to realAnnotNum"
                 << realAnnotNum;
}

void WSDocument::deleteSignData(int pageNumber)
{
    assertMainThread();
    // Taken out under the store's mutex, destroyed here after it.
    m_items.takePage(pageNumber);
}

void WSDocument::removeSignData(WSSignData* signData)
{
    if (!signData)
        return;
    const int page = signData->getPageNumber();
    const std::shared_ptr<WSSignData> removed = m_items.take(signData, page);
    emit signDataChanged(page);
    // `removed` goes here, after the views have let go of the record.
}

void WSDocument::removeCropData()
{
    const SignDataList crops = m_items.crops(getPageCount());
    for (const auto& crop : crops)
        removeSignData(crop.get());
}

void WSDocument::restyleSelected(const QList<int>& kinds, const std::function<void(WSSignData*)>& apply)
{
    const int pageCount = getPageCount();
    for (int page = 0; page < pageCount; ++page) {
        const SignDataList items = signDataSnapshot(page);
        for (const auto& item : items) {
            if (!item->getIsSelect())
                continue;
            if (!kinds.isEmpty() && !kinds.contains(int(item->getSignType())))
                continue;
            apply(item.get());
            emit signDataChanged(page);
        }
    }
}

bool WSDocument::haveItemEdits()
{
    const char* reason = nullptr;
    if (!m_items.haveEdits(&reason))
        return false;
    qDebug() << reason;
    return true;
}

void WSDocument::clearItemStore()
{
    ItemStore::Taken taken = m_items.takeAll();
    taken.replies.clear();
    // The records stay alive until every view has been told that its page is empty.
    for (auto it = taken.pages.cbegin(); it != taken.pages.cend(); ++it)
        if (!it.value().isEmpty())
            emit signDataChanged(it.key());
}
