/*
 * Keeps a document's item records for each page, their form records and the replies under each
 * parent's reply key, all guarded by one mutex so other threads can read while the main thread
 * edits. add and addReply take ownership of a raw record into a shared pointer whose deleter frees
 * it on the record's own thread. Readers get either non-owning pointer lists or copied
 * shared-pointer snapshots. The take and drop calls hand their shared pointers back to the caller,
 * so the last release and the record's destruction happen after the mutex is unlocked. haveEdits,
 * writesNothing and keepImported judge the edit marks and object numbers to decide what a save
 * must write and which pages need importing again.
 */
#include "items/ItemStore.h"

#include "items/AnnotationKinds.h"
#include "WSSignData.h"

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

namespace {

// True when the list has a record of this kind with this object number; add and addReply use it so
// an annotation from the file is stored only once.
bool containsAnnotation(const ItemStore::List& list, int type, int annotNum)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const std::shared_ptr<WSSignData>& item) {
        return item->getSignType() == type && item->getAnnotNum() == annotNum;
    });
}

// The store's owning pointer. The last owner may be a snapshot on another thread (the render
// thread); a QObject must die on its own thread, so such a last release defers the deletion.
std::shared_ptr<WSSignData> takeOwnership(WSSignData* record)
{
    // Marks the record so that a second add or addReply of it is refused instead of creating a
    // second owner.
    record->setOwnedByStore();
    return std::shared_ptr<WSSignData>(record, [](WSSignData* d) {
        if (QThread::currentThread() == d->thread())
            delete d;
        else
            d->deleteLater();
    });
}

// Whether a record is what the import made of an annotation of the file and nobody touched
// since, so that importing the same annotation again would make the same record. Ink is not:
// the import sizes its box and sets its line type from the ink tool's settings of the moment.
bool asImported(const WSSignData& record)
{
    const WSSignType::Type kind = record.getSignType();
    return AnnotationKinds::isWritten(kind) && kind != WSSignType::AnnotDrawData && record.getAnnotNum() >= 1
        && !record.getHasEdit() && !record.getHasDelete();
}

} // namespace

// When deselectOthers is set, every selected item on pages 0..pageCount-1 is deselected. That
// happens between two lockings, because setIsSelect tells views and must not run under the mutex.
// Returns false for null, for a record the store already owns, and for a file annotation the page
// already holds.
bool ItemStore::add(int page, WSSignData* record, bool deselectOthers, int pageCount)
{
    if (!record)
        return false;
    const int type = record->getSignType();
    const int annotNum = record->getAnnotNum();
    // Only annotations with an object number above 0 are checked for duplicates. Records with 0 or
    // less are always appended.
    const bool fromFile = WSSignType::isAnnotation(type) && annotNum > 0;
    List selected;
    {
        QMutexLocker lock(&m_mutex);
        // A record the store has taken has its owner; handing it over again would give it two
        // and destroy it twice.
        if (record->isOwnedByStore()) {
            qWarning() << "insertSignData: record is already in the store";
            return false;
        }
        // An annotation of the file is imported once, however often the import runs.
        if (fromFile && containsAnnotation(m_pages.value(page), type, annotNum))
            return false;
        // Because deselectOthers is part of the loop condition, the whole scan is skipped when it
        // is false. Keys outside the page range are left as they are.
        for (auto it = m_pages.cbegin(); deselectOthers && it != m_pages.cend(); ++it) {
            if (it.key() < 0 || it.key() >= pageCount)
                continue;
            for (const auto& item : it.value())
                if (item->getIsSelect())
                    selected.append(item);
        }
    }
    // The new item arrives as the only selected one (when its creator selected it). Outside the
    // lock: the record tells its views.
    for (const auto& item : qAsConst(selected))
        item->setIsSelect(false);
    QMutexLocker lock(&m_mutex);
    // operator[] creates the page's list on its first item.
    m_pages[page].append(takeOwnership(record));
    return true;
}

bool ItemStore::addReply(qlonglong key, WSSignData* reply)
{
    if (!reply)
        return false;
    QMutexLocker lock(&m_mutex);
    if (reply->isOwnedByStore()) {
        qWarning() << "insertReplySignData: record is already in the store";
        return false;
    }
    const int annotNum = reply->getAnnotNum();
    // A reply with object number 0 or less is never compared, so new replies may repeat.
    if (annotNum > 0 && containsAnnotation(m_replies.value(key), reply->getSignType(), annotNum))
        return false;
    m_replies[key].append(takeOwnership(reply));
    return true;
}

// These are non-owning pointers. They stay valid only while the store still holds the records,
// since a later take may release them.
QObjectList ItemStore::pageItems(int page) const
{
    QObjectList result;
    QMutexLocker lock(&m_mutex);
    const auto it = m_pages.constFind(page);
    if (it != m_pages.constEnd()) {
        result.reserve(it.value().size());
        for (const auto& item : it.value())
            result.append(item.get());
    }
    return result;
}

QObjectList ItemStore::formItems(int page) const
{
    QObjectList result;
    QMutexLocker lock(&m_mutex);
    const auto it = m_forms.constFind(page);
    if (it != m_forms.constEnd()) {
        for (const auto& item : it.value())
            result.append(item.get());
    }
    return result;
}

// type 0 lists every reply, type 1 leaves out those marked deleted, and any other type gives an
// empty list.
QObjectList ItemStore::replies(qlonglong key, int type) const
{
    QObjectList result;
    if (type != 0 && type != 1)
        return result;
    QMutexLocker lock(&m_mutex);
    const auto it = m_replies.constFind(key);
    if (it == m_replies.constEnd())
        return result;
    for (const auto& reply : it.value()) {
        if (type == 1 && reply->getHasDelete())
            continue;
        result.append(reply.get());
    }
    return result;
}

// A copied list of shared pointers keeps its records alive even if the store takes them away
// afterwards.
ItemStore::List ItemStore::snapshot(int page) const
{
    QMutexLocker lock(&m_mutex);
    return m_pages.value(page);
}

QList<int> ItemStore::pages() const
{
    QMutexLocker lock(&m_mutex);
    return m_pages.keys();
}

ItemStore::Replies ItemStore::replyLists() const
{
    QMutexLocker lock(&m_mutex);
    return m_replies;
}

ItemStore::ReplyEntries ItemStore::replyEntries() const
{
    ReplyEntries entries;
    QMutexLocker lock(&m_mutex);
    for (auto it = m_replies.constBegin(); it != m_replies.constEnd(); ++it)
        for (const auto& reply : it.value())
            entries.append({ it.key(), reply });
    return entries;
}

ItemStore::List ItemStore::allReplies() const
{
    List all;
    QMutexLocker lock(&m_mutex);
    for (const List& list : m_replies)
        all.append(list);
    return all;
}

// The old lists are swapped into a local and the lock is released first. Any records they were
// last to own are therefore destroyed after unlocking.
void ItemStore::setReplyLists(const Replies& lists)
{
    Replies old;
    QMutexLocker lock(&m_mutex);
    old.swap(m_replies);
    m_replies = lists;
    lock.unlock();
    // `old` goes here, outside the lock.
}

// shownKinds has one bit per kind; for example, kind 3 is shown when bit 8 is set. Kinds outside
// 1..31 are never counted. Replies of every parent are added whatever their page.
std::vector<int> ItemStore::annotNums(int page, quint32 shownKinds) const
{
    // A reply has no view of its own on the page: it is read in its parent's list.
    std::vector<int> nums;
    QMutexLocker lock(&m_mutex);
    for (const auto& item : m_pages.value(page)) {
        const int kind = item ? int(item->getSignType()) : 0;
        if (kind > 0 && kind < 32 && (shownKinds & (1u << kind)) && item->getAnnotNum() > 0)
            nums.push_back(item->getAnnotNum());
    }
    for (const List& replies : m_replies) {
        for (const auto& reply : replies) {
            if (reply && reply->getAnnotNum() > 0)
                nums.push_back(reply->getAnnotNum());
        }
    }
    return nums;
}

bool ItemStore::haveSelectedReply(qlonglong key) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto& reply : m_replies.value(key)) {
        if (reply->getIsSelect())
            return true;
    }
    return false;
}

// The moved replies go after any that `to` already has.
bool ItemStore::moveReplies(qlonglong from, qlonglong to)
{
    // Moving a list onto its own key would drop it.
    if (from == to)
        return false;
    QMutexLocker lock(&m_mutex);
    const auto it = m_replies.find(from);
    if (it == m_replies.end())
        return false;
    List moved = it.value();
    m_replies.erase(it);
    m_replies[to].append(moved);
    return true;
}

// Also takes the reply lists of the page's annotations. The loop runs over a copy because `taken`
// grows while it runs.
ItemStore::List ItemStore::takePage(int page)
{
    List taken;
    QMutexLocker lock(&m_mutex);
    const auto it = m_pages.find(page);
    if (it == m_pages.end())
        return taken;
    taken = it.value();
    m_pages.erase(it);
    const List items = taken;
    for (const auto& item : items) {
        if (!WSSignType::isAnnotation(item->getSignType()))
            continue;
        const auto r = m_replies.find(item->replyKey());
        if (r != m_replies.end()) {
            taken.append(r.value());
            m_replies.erase(r);
        }
    }
    return taken;
}

// The record is looked for only in that page's list, so a wrong page gives null and the store
// keeps the record.
std::shared_ptr<WSSignData> ItemStore::take(WSSignData* record, int page)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_pages.find(page);
    if (it == m_pages.end())
        return nullptr;
    List& list = it.value();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).get() == record)
            return list.takeAt(i);
    }
    return nullptr;
}

std::shared_ptr<WSSignData> ItemStore::takeReply(WSSignData* reply)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_replies.begin(); it != m_replies.end(); ++it) {
        List& list = it.value();
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i).get() == reply)
                return list.takeAt(i);
        }
    }
    return nullptr;
}

// Replies with an object number stay and are returned for marking. The others are appended to
// `dropped`, which must not be null when such replies exist. The key is erased when no reply
// stays.
ItemStore::List ItemStore::dropUnsavedReplies(qlonglong key, List* dropped)
{
    List marked;
    QMutexLocker lock(&m_mutex);
    const auto it = m_replies.find(key);
    if (it == m_replies.end())
        return marked;
    for (const auto& reply : qAsConst(it.value())) {
        if (reply->getAnnotNum() > 0)
            marked.append(reply);
        else
            dropped->append(reply);
    }
    if (marked.isEmpty())
        m_replies.erase(it);
    else
        it.value() = marked;
    return marked;
}

// At most one crop per page, the first in the list, for pages 0..pageCount-1 in page order.
ItemStore::List ItemStore::crops(int pageCount) const
{
    List crops;
    QMutexLocker lock(&m_mutex);
    for (int page = 0; page < pageCount; ++page) {
        const auto it = m_pages.constFind(page);
        if (it == m_pages.constEnd())
            continue;
        for (const auto& item : it.value()) {
            if (item->getSignType() == WSSignType::CropData) {
                crops.append(item);
                break;
            }
        }
    }
    return crops;
}

// Leaves the page and reply maps empty; the form lists stay.
ItemStore::Taken ItemStore::takeAll()
{
    Taken taken;
    QMutexLocker lock(&m_mutex);
    taken.pages.swap(m_pages);
    taken.replies.swap(m_replies);
    return taken;
}

// Pages are sorted so that the reason given comes from the lowest page. The first hit wins: an
// item that is not an annotation, or an edited annotation. After that come edited or unsaved
// replies. *reason is set to null when there is none.
bool ItemStore::haveEdits(const char** reason) const
{
    const char* why = nullptr;
    QMutexLocker lock(&m_mutex);
    QList<int> pages = m_pages.keys();
    std::sort(pages.begin(), pages.end());
    for (int page : qAsConst(pages)) {
        for (const auto& item : m_pages.value(page)) {
            if (!WSSignType::isAnnotation(item->getSignType())) {
                why = "有非表单数据";
                break;
            }
            if (item->getHasEdit()) {
                why = "有注释数据-已编辑";
                break;
            }
        }
        if (why)
            break;
    }
    for (auto it = m_replies.cbegin(); !why && it != m_replies.cend(); ++it) {
        for (const auto& reply : it.value()) {
            if (reply->getHasEdit() || reply->getAnnotNum() == 0) {
                why = "有注释数据";
                break;
            }
        }
    }
    if (reason)
        *reason = why;
    return why != nullptr;
}

// Stricter than haveEdits: a page annotation without an object number also counts as something to
// write. Null entries are skipped.
bool ItemStore::writesNothing() const
{
    QMutexLocker lock(&m_mutex);
    for (const auto& list : qAsConst(m_pages)) {
        for (const auto& item : list) {
            if (!item)
                continue;
            if (!WSSignType::isAnnotation(item->getSignType()) || item->getHasEdit() || item->getAnnotNum() < 1)
                return false;
        }
    }
    for (const auto& list : qAsConst(m_replies)) {
        for (const auto& reply : list) {
            if (reply && (reply->getHasEdit() || reply->getAnnotNum() == 0))
                return false;
        }
    }
    return true;
}

// Returns false and changes nothing when a page key or a reply's page lies outside 0..pageCount-1.
// Otherwise it splits every record into kept and dropped, removes the dropped ones from the store,
// and reports the pages to import again. `emptied` lists those of them that held records.
bool ItemStore::keepImported(const QSet<int>& changedPages, int pageCount, QSet<int>* reimport, QList<int>* emptied,
                             List* kept, List* dropped)
{
    const auto validPage = [pageCount](int page) { return page >= 0 && page < pageCount; };
    QSet<int> again = changedPages;
    QMutexLocker lock(&m_mutex);
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it) {
        if (!validPage(it.key()))
            return false;
        for (const auto& record : it.value()) {
            // One record that is not as imported, or is filed under another page than its own, is
            // enough to make the page import again.
            if (!record || !asImported(*record) || record->getPageNumber() != it.key()) {
                again.insert(it.key());
                break;
            }
        }
    }
    // A parent's replies stay only all together (the import orders them by page, then as the
    // page lists them): every one as imported, all on one page whose records stay. Dropping a
    // list makes its pages imported again, which can drop other lists.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& list : qAsConst(m_replies)) {
            int page = -1;
            bool keep = true;
            for (const auto& reply : list) {
                if (!reply || !validPage(reply->getPageNumber()))
                    return false;
                // A list is kept only when every reply is an unedited, undeleted plain annotation
                // with an object number, all on one page that is not being imported again.
                if (reply->getSignType() != WSSignType::AnnotData || reply->getAnnotNum() < 1 || reply->getHasEdit()
                    || reply->getHasDelete() || again.contains(reply->getPageNumber())
                    || (page >= 0 && reply->getPageNumber() != page))
                    keep = false;
                page = reply->getPageNumber();
            }
            if (keep)
                continue;
            for (const auto& reply : list) {
                if (!again.contains(reply->getPageNumber())) {
                    again.insert(reply->getPageNumber());
                    grew = true;
                }
            }
        }
    }
    for (auto it = m_replies.begin(); it != m_replies.end();) {
        // After the loop above settles, a dropped list has all its pages in `again`, so its first
        // reply's page decides it. An empty list is always kept.
        if (!it.value().isEmpty() && again.contains(it.value().first()->getPageNumber())) {
            *dropped += it.value();
            it = m_replies.erase(it);
        } else {
            *kept += it.value();
            ++it;
        }
    }
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (again.contains(it.key())) {
            if (!it.value().isEmpty())
                emptied->append(it.key());
            *dropped += it.value();
            it = m_pages.erase(it);
        } else {
            *kept += it.value();
            ++it;
        }
    }
    *reimport = again;
    return true;
}

qlonglong ItemStore::newTmpAnnotNum()
{
    // Current milliseconds, or one past the last number when the clock has not moved on. For
    // example, last 1000 and now 1000 give 1001, so numbers strictly increase. m_mutex is not
    // taken here.
    m_lastTmpAnnotNum = std::max(QDateTime::currentMSecsSinceEpoch(), m_lastTmpAnnotNum + 1);
    return m_lastTmpAnnotNum;
}
