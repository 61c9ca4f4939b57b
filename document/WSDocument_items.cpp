// The item store: the pending items of every page and the replies of annotations.
//
// The store's shared pointers own the records. Pointers handed out by the queries are borrowed:
// the page item copies them under signDataMutex on Qt Quick's render thread. Mutators take the
// mutex too, only around the container work; records taken out of the store are destroyed and
// signals are emitted after the mutex has been released.
#include "WSDocument.h"
#include "WSSignData.h"

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

bool containsAnnotation(const WSDocument::SignDataList& list, int type, int annotNum)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const std::shared_ptr<WSSignData>& item) {
        return item->getSignType() == type && item->getAnnotNum() == annotNum;
    });
}

// One colour channel 0..1 as 0..255; out-of-range values from a file are clamped, NaN is 0.
int channel(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    return int(v * 255);
}

} // namespace

// The store's owning pointer. The last owner may be a snapshot on another thread (the render
// thread); a QObject must die on its own thread, so such a last release defers the deletion.
static std::shared_ptr<WSSignData> takeOwnership(WSSignData* record)
{
    record->setOwnedByStore();
    return std::shared_ptr<WSSignData>(record, [](WSSignData* d) {
        if (QThread::currentThread() == d->thread())
            delete d;
        else
            d->deleteLater();
    });
}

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
    const int type = signData->getSignType();
    const int annotNum = signData->getAnnotNum();
    const bool fromFile = WSSignType::isAnnotation(type) && annotNum > 0;
    // The page count takes the document lock, which comes before signDataMutex. Only a new
    // item that takes the selection needs it (an import at open must not wait for the walk of
    // a long page tree).
    const int pageCount = deselectOthers ? getPageCount() : 0;

    SignDataList selected;
    {
        QMutexLocker lock(&signDataMutex);
        // A record the store has taken has its owner; handing it over again would give it two
        // and destroy it twice.
        if (signData->isOwnedByStore()) {
            qWarning() << "insertSignData: record is already in the store";
            return;
        }
        // An annotation of the file is imported once, however often the import runs.
        if (fromFile && containsAnnotation(signDataByPage.value(pageNumber), type, annotNum))
            return;
        for (auto it = signDataByPage.cbegin(); deselectOthers && it != signDataByPage.cend(); ++it) {
            if (it.key() < 0 || it.key() >= pageCount)
                continue;
            for (const auto& item : it.value())
                if (item->getIsSelect())
                    selected.append(item);
        }
    }
    // The new item arrives as the only selected one (when its creator selected it).
    for (const auto& item : qAsConst(selected))
        item->setIsSelect(false);
    {
        QMutexLocker lock(&signDataMutex);
        signDataByPage[pageNumber].append(takeOwnership(signData));
    }
    emit signDataChanged(pageNumber);
}

void WSDocument::insertReplySignData(qlonglong key, WSSignData* reply)
{
    if (!reply)
        return;
    {
        QMutexLocker lock(&signDataMutex);
        if (reply->isOwnedByStore()) {
            qWarning() << "insertReplySignData: record is already in the store";
            return;
        }
        const int annotNum = reply->getAnnotNum();
        if (annotNum > 0 && containsAnnotation(repliesByAnnotNum.value(key), reply->getSignType(), annotNum))
            return;
        repliesByAnnotNum[key].append(takeOwnership(reply));
    }
    emit signDataChanged(reply->getPageNumber());
}

QString WSDocument::colorToQtString(const float* components, int count)
{
    if (!components)
        return QString();
    int r = 0, g = 0, b = 0;
    switch (count) {
    case 1:
        r = g = b = channel(components[0]);
        break;
    case 3:
        r = channel(components[0]);
        g = channel(components[1]);
        b = channel(components[2]);
        break;
    case 4: {
        auto unit = [](float v) { return std::isnan(v) ? 0.0 : std::clamp(double(v), 0.0, 1.0); };
        const double k = 1.0 - unit(components[3]);
        r = channel((1.0 - unit(components[0])) * k);
        g = channel((1.0 - unit(components[1])) * k);
        b = channel((1.0 - unit(components[2])) * k);
        break;
    }
    default:
        return QString();
    }
    return QStringLiteral("#%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QObjectList WSDocument::getSignDataWithPage(int pageNumber)
{
    QObjectList result;
    QMutexLocker lock(&signDataMutex);
    const auto it = signDataByPage.constFind(pageNumber);
    if (it != signDataByPage.constEnd()) {
        result.reserve(it.value().size());
        for (const auto& item : it.value())
            result.append(item.get());
    }
    return result;
}

QObjectList WSDocument::getFormDataWithPage(int pageNumber)
{
    QObjectList result;
    QMutexLocker lock(&signDataMutex);
    const auto it = formDataByPage.constFind(pageNumber);
    if (it != formDataByPage.constEnd()) {
        for (const auto& item : it.value())
            result.append(item.get());
    }
    return result;
}

QObjectList WSDocument::getRepliesSignDataWithAnnotNum(qlonglong annotNum, int type)
{
    QObjectList result;
    if (type != 0 && type != 1)
        return result;
    QMutexLocker lock(&signDataMutex);
    const auto it = repliesByAnnotNum.constFind(annotNum);
    if (it == repliesByAnnotNum.constEnd())
        return result;
    for (const auto& reply : it.value()) {
        if (type == 1 && reply->getHasDelete())
            continue;
        result.append(reply.get());
    }
    return result;
}

QList<std::shared_ptr<WSSignData>> WSDocument::signDataSnapshot(int pageNumber) const
{
    QMutexLocker lock(&signDataMutex);
    return signDataByPage.value(pageNumber);
}

std::vector<int> WSDocument::itemAnnotNums(int pageNumber) const
{
    // The page's annotation items of the kinds the view shows, and every reply (a reply has no
    // view of its own on the page: it is read in its parent's list).
    std::vector<int> nums;
    const quint32 shown = m_pageItemKinds.load();
    QMutexLocker lock(&signDataMutex);
    for (const auto& item : signDataByPage.value(pageNumber)) {
        const int kind = item ? int(item->getSignType()) : 0;
        if (kind > 0 && kind < 32 && (shown & (1u << kind)) && item->getAnnotNum() > 0)
            nums.push_back(item->getAnnotNum());
    }
    for (const SignDataList& replies : repliesByAnnotNum) {
        for (const auto& reply : replies) {
            if (reply && reply->getAnnotNum() > 0)
                nums.push_back(reply->getAnnotNum());
        }
    }
    return nums;
}

void WSDocument::updateReplyAnnotNum(qlonglong tmpAnnotNum, int realAnnotNum)
{
    // Moving a list onto its own key would drop it.
    if (tmpAnnotNum == qlonglong(realAnnotNum))
        return;
    {
        QMutexLocker lock(&signDataMutex);
        const auto it = repliesByAnnotNum.find(tmpAnnotNum);
        if (it == repliesByAnnotNum.end())
            return;
        SignDataList moved = it.value();
        repliesByAnnotNum.erase(it);
        repliesByAnnotNum[realAnnotNum].append(moved);
    }
    qDebug() << "[updateReplyAnnotNum] Moved replies from tmpAnnotNum" << tmpAnnotNum << "to realAnnotNum"
             << realAnnotNum;
}

void WSDocument::deleteSignData(int pageNumber)
{
    assertMainThread();
    // Taken out under the lock, destroyed after it.
    SignDataList pageItems;
    QList<SignDataList> replies;
    {
        QMutexLocker lock(&signDataMutex);
        const auto it = signDataByPage.find(pageNumber);
        if (it == signDataByPage.end())
            return;
        pageItems = it.value();
        signDataByPage.erase(it);
        for (const auto& item : qAsConst(pageItems)) {
            if (!WSSignType::isAnnotation(item->getSignType()))
                continue;
            const auto r = repliesByAnnotNum.find(item->replyKey());
            if (r != repliesByAnnotNum.end()) {
                replies.append(r.value());
                repliesByAnnotNum.erase(r);
            }
        }
    }
}

void WSDocument::removeSignData(WSSignData* signData)
{
    if (!signData)
        return;
    const int page = signData->getPageNumber();
    std::shared_ptr<WSSignData> removed;
    {
        QMutexLocker lock(&signDataMutex);
        const auto it = signDataByPage.find(page);
        if (it != signDataByPage.end()) {
            SignDataList& list = it.value();
            for (int i = 0; i < list.size(); ++i) {
                if (list.at(i).get() == signData) {
                    removed = list.takeAt(i);
                    break;
                }
            }
        }
    }
    emit signDataChanged(page);
    // `removed` goes here, after the views have let go of the record.
}

void WSDocument::removeCropData()
{
    const int pageCount = getPageCount();
    SignDataList crops;
    {
        QMutexLocker lock(&signDataMutex);
        for (int page = 0; page < pageCount; ++page) {
            const auto it = signDataByPage.constFind(page);
            if (it == signDataByPage.constEnd())
                continue;
            for (const auto& item : it.value()) {
                if (item->getSignType() == WSSignType::CropData) {
                    crops.append(item);
                    break;
                }
            }
        }
    }
    for (const auto& crop : qAsConst(crops))
        removeSignData(crop.get());
}

qlonglong WSDocument::newTmpAnnotNum()
{
    m_lastTmpAnnotNum = std::max(QDateTime::currentMSecsSinceEpoch(), m_lastTmpAnnotNum + 1);
    return m_lastTmpAnnotNum;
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
    {
        QMutexLocker lock(&signDataMutex);
        QList<int> pages = signDataByPage.keys();
        std::sort(pages.begin(), pages.end());
        for (int page : qAsConst(pages)) {
            for (const auto& item : signDataByPage.value(page)) {
                if (!WSSignType::isAnnotation(item->getSignType())) {
                    reason = "有非表单数据";
                    break;
                }
                if (item->getHasEdit()) {
                    reason = "有注释数据-已编辑";
                    break;
                }
            }
            if (reason)
                break;
        }
        if (!reason) {
            for (const auto& list : qAsConst(repliesByAnnotNum)) {
                for (const auto& reply : list) {
                    if (reply->getHasEdit() || reply->getAnnotNum() == 0) {
                        reason = "有注释数据";
                        break;
                    }
                }
                if (reason)
                    break;
            }
        }
    }
    if (!reason)
        return false;
    qDebug() << reason;
    return true;
}

void WSDocument::clearItemStore()
{
    QHash<int, SignDataList> pages;
    QHash<qlonglong, SignDataList> replies;
    {
        QMutexLocker lock(&signDataMutex);
        pages.swap(signDataByPage);
        replies.swap(repliesByAnnotNum);
    }
    replies.clear();
    // The records stay alive until every view has been told that its page is empty.
    for (auto it = pages.cbegin(); it != pages.cend(); ++it)
        if (!it.value().isEmpty())
            emit signDataChanged(it.key());
}
