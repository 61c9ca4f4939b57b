#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>

#include <memory>
#include <vector>

class WSSignData;

// The pending items of a document's pages, the replies of its annotations (by reply key) and the
// form records, owned by shared pointers. The main thread writes; readers on other threads (the
// render thread's snapshot) take the store's mutex, which each call here holds only around the
// container work. Records taken out are handed back to the caller, so that they die, and the
// caller's signals go out, after the mutex has been released (receivers query the store again;
// the mutex is not recursive). Emits nothing itself.
class ItemStore
{
public:
    using List = QList<std::shared_ptr<WSSignData>>;
    using Replies = QHash<qlonglong, List>;
    using ReplyEntries = QList<QPair<qlonglong, std::shared_ptr<WSSignData>>>;

    // Takes ownership of the record and appends it to the page; false when the store already
    // owns it or holds that annotation of the file on the page (the record stays the caller's).
    // With deselectOthers, the selected items of pages 0..pageCount-1 are deselected first.
    bool add(int page, WSSignData* record, bool deselectOthers, int pageCount);
    // Takes ownership of a reply under its parent's key; false as for add.
    bool addReply(qlonglong key, WSSignData* reply);

    // The page's items in list order (pointers copied under the lock, borrowed).
    QObjectList pageItems(int page) const;
    QObjectList formItems(int page) const;
    // Replies under a key: type 0 all, 1 those not marked for deletion, anything else none.
    QObjectList replies(qlonglong key, int type) const;
    // Owning copies of a page's items; any thread.
    List snapshot(int page) const;
    // Pages that have a list (possibly empty), in no order.
    QList<int> pages() const;
    // Every reply list, and every reply with its key (owning copies).
    Replies replyLists() const;
    ReplyEntries replyEntries() const;
    List allReplies() const;
    // Puts back reply lists taken by replyLists (a failed save undoes the keys it moved).
    void setReplyLists(const Replies& lists);
    // Object numbers of the file's annotations held as items of the page whose kind is a bit of
    // shownKinds, and of every reply.
    std::vector<int> annotNums(int page, quint32 shownKinds) const;
    bool haveSelectedReply(qlonglong key) const;

    // Moves the replies under one key to another (a new annotation's object number); false when
    // there were none.
    bool moveReplies(qlonglong from, qlonglong to);
    // Takes out the page's items and the replies of its annotations.
    List takePage(int page);
    // Takes an item out of its page's list, or a reply out of its list; null when not there.
    std::shared_ptr<WSSignData> take(WSSignData* record, int page);
    std::shared_ptr<WSSignData> takeReply(WSSignData* reply);
    // Under a key, drops the replies never saved and returns those of the file (the caller
    // marks them for deletion); the dropped ones go into *dropped.
    List dropUnsavedReplies(qlonglong key, List* dropped);
    // The first crop box of each page 0..pageCount-1.
    List crops(int pageCount) const;
    // Everything, taken out: the page lists and the reply lists.
    struct Taken
    {
        QHash<int, List> pages;
        Replies replies;
    };
    Taken takeAll();

    // The store's share of the dirty test: a page item other than an unchanged annotation of the
    // file, or a new or edited reply. reason (when given) receives why.
    bool haveEdits(const char** reason = nullptr) const;
    // True when every item is an annotation of the file that was not edited and every reply was
    // written before and not edited: writing the items would change nothing.
    bool writesNothing() const;

    // After a save that wrote into changedPages only: keeps the records of the other pages that
    // are what an import of the file would make again, and takes out the rest. *reimport gets
    // the pages whose annotations must be imported again, *emptied those of them that had items,
    // *kept the records that stay. False, with the store untouched, when a record lies outside
    // pages 0..pageCount-1.
    bool keepImported(const QSet<int>& changedPages, int pageCount, QSet<int>* reimport, QList<int>* emptied,
                      List* kept, List* dropped);

    // A temporary annotation number: the time in milliseconds, but strictly increasing within
    // this store so two annotations made in the same millisecond never share a reply key.
    qlonglong newTmpAnnotNum();

    // For checks that it is never held across a signal. Any thread.
    QMutex& mutex() const { return m_mutex; }

private:
    QHash<int, List> m_pages;
    Replies m_replies;
    // Form-field records (WSFormModel) per page; nothing fills it yet.
    QMap<int, QList<std::shared_ptr<QObject>>> m_forms;
    mutable QMutex m_mutex;
    qlonglong m_lastTmpAnnotNum = 0;
};
