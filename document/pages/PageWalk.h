#pragma once

#include <QSizeF>
#include <QtGlobal>

class WSDocument;
struct ws_page_walk;

// The walk of a long document's page tree. Opening a long document does not wait for a walk of
// its whole page tree: the count is the one the file claims (never more than its objects), pages
// not reached yet take page 1's size, and the walk goes on in short slices of the event loop. At
// its end the tree is mended where it disagrees with itself; the views hear of it only when
// something differs.
// Main thread, under the document lock. Owned by the document, it fills the document's page
// table and reaches its MuPDF handles as a friend.
class PageWalk
{
public:
    explicit PageWalk(WSDocument& doc);

    // True while the walk is still under way.
    bool pending() const { return m_walk != nullptr; }
    // Opens the page tables of a document whose page 1 was found: the first pages now, the
    // rest in slices. False when the walk cannot start (the caller then walks it whole).
    bool start(int claimedCount);
    // Finishes a walk under way at once (main thread only; elsewhere nothing happens).
    void finish();
    // Stops a walk under way without settling anything (the document is replaced or closed).
    void cancel();
    // Mends the page tree where it disagrees with itself (see ws_repair_page_tree).
    void repairTree();

    // The size of a page box, or fallback when the box has no area to show (or is no number).
    static QSizeF usableSize(double width, double height, const QSizeF& fallback);

private:
    void slice(quint64 generation);
    // Walks on for at most maxPages pages and budgetNs nanoseconds (no time limit for a
    // negative budget); true when the walk has ended (no more pages, or *failed).
    bool step(int maxPages, qint64 budgetNs, bool* failed);
    // Ends the walk: mends the tree, settles count and sizes, and tells the views (queued)
    // when they differ from what they were shown.
    void complete(bool failed, bool announce);

    WSDocument& m_doc;
    ws_page_walk* m_walk = nullptr;
    // Raised by every cancel: a queued slice or notice of an older walk does nothing.
    quint64 m_generation = 0;
};
