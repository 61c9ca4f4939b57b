#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

#include "text/PageSearch.h"

struct fz_context;

// Searches the pages of one document on a worker thread, page by page, while the window goes
// on. Hits reach the owner's thread in batches through hitsFound, then finished; a new search
// or cancel() stops the one under way at its next page, and nothing of it arrives afterwards.
class DocumentSearch : public QObject
{
    Q_OBJECT

public:
    // A context of the worker's own (a clone), or null when the document is gone. Called on
    // the worker thread; the search drops it when done.
    using ContextSource = std::function<fz_context*()>;
    // One page's text for the search, read with the worker's context: the text already kept for
    // the page when there is some, else text extracted for the search alone. Null when the page
    // cannot be read. Called on the worker thread.
    using PageTextSource = std::function<PageTextSnapshot(fz_context* ctx, int page)>;
    // The pages the document knows now, and whether that count is settled (false while the walk
    // of a long document's page tree is still under way: pages may still be found, or the
    // count the file claims may turn out too high). Called on the worker thread before each page.
    using PageCountSource = std::function<int(bool* settled)>;

    explicit DocumentSearch(QObject* parent = nullptr);
    // Cancels the search under way and waits for its worker (at most one page).
    ~DocumentSearch() override;

    // Starts searching the document's pages in order for needle, cancelling the search under
    // way; the worker asks pageCount before each page, so the search goes on to the pages a walk
    // of the page tree finds after it started. Returns the new search's id.
    quint64 start(const QString& needle, PageCountSource pageCount, ContextSource contexts, PageTextSource pages);
    // Stops the search under way; its later results are dropped.
    void cancel();
    // Waits until no search runs (tests, closing).
    void wait();

    bool isRunning() const { return m_running; }
    quint64 currentId() const { return m_currentId.load(); }
    // Pages the latest search has looked at so far.
    int pagesSearched() const { return m_pagesSearched.load(); }

signals:
    void hitsFound(quint64 id, const QList<SearchHit>& hits, int pagesDone, int pageCount);
    void finished(quint64 id, bool cancelled, int pagesDone);

private:
    struct Job
    {
        quint64 id = 0;
        std::atomic<bool> cancelled { false };
    };
    void run(const std::shared_ptr<Job>& job, const QString& needle, const PageCountSource& pageCount,
             const ContextSource& contexts, const PageTextSource& pages);

    QThreadPool m_pool;
    std::shared_ptr<Job> m_job;
    std::atomic<quint64> m_currentId { 0 };
    bool m_running = false;
    std::atomic<int> m_pagesSearched { 0 };
};
