#include "text/DocumentSearch.h"
#include "HeapReserve.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <mupdf/fitz.h>

namespace {

// After the first hits, which are handed over at once, hits are handed over at most this often
// (milliseconds): each batch updates the find panel, which draws the window again, and a frame
// asked for while the last one is still being drawn holds the owner's thread until it is done.
constexpr qint64 kBatchInterval = 250;
// How long the worker sleeps at a time while it waits for the page-tree walk (milliseconds).
constexpr unsigned long kWalkWait = 5;

} // namespace

DocumentSearch::DocumentSearch(QObject* parent)
    : QObject(parent)
{
    // One search at a time: a cancelled search ends at its next page before the next one starts.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(5000);
}

DocumentSearch::~DocumentSearch()
{
    cancel();
    m_pool.waitForDone();
}

quint64 DocumentSearch::start(const QString& needle, PageCountSource pageCount, ContextSource contexts,
                              PageTextSource pages)
{
    cancel();
    auto job = std::make_shared<Job>();
    job->id = ++m_currentId;
    m_job = job;
    m_running = true;
    m_pagesSearched = 0;
    m_pool.start([this, job, needle, pageCount = std::move(pageCount), contexts = std::move(contexts),
                  pages = std::move(pages)]() {
        run(job, needle, pageCount, contexts, pages);
    });
    return job->id;
}

void DocumentSearch::cancel()
{
    if (m_job)
        m_job->cancelled = true;
    m_job.reset();
    m_running = false;
}

void DocumentSearch::wait()
{
    m_pool.waitForDone();
}

void DocumentSearch::run(const std::shared_ptr<Job>& job, const QString& needle, const PageCountSource& pageCount,
                         const ContextSource& contexts, const PageTextSource& pages)
{
    // Results travel as queued calls on this object: they run on its thread, and are dropped
    // when the object is gone or the search has been replaced in the meantime.
    auto deliver = [this, job](QList<SearchHit> hits, int done, int count) {
        QMetaObject::invokeMethod(
            this,
            [this, job, hits = std::move(hits), done, count]() {
                if (job->cancelled || job->id != m_currentId)
                    return;
                emit hitsFound(job->id, hits, done, count);
            },
            Qt::QueuedConnection);
    };

    fz_context* ctx = job->cancelled ? nullptr : contexts();
    int done = 0;
    QList<SearchHit> batch;
    bool delivered = false; // hits handed over already
    QElapsedTimer sinceDelivery;
    sinceDelivery.start();
    int count = 0;
    if (ctx) {
        for (int page = 0;; ++page) {
            if (job->cancelled)
                break;
            // The count is asked again before each page: a long document's page tree may still be
            // walked (on the owner's thread, in short slices), and the pages it finds are searched
            // too. Past the pages known, the search waits for the walk to settle the count.
            bool settled = true;
            count = pageCount ? pageCount(&settled) : 0;
            while (page >= count && !settled && !job->cancelled) {
                QThread::msleep(kWalkWait);
                count = pageCount(&settled);
            }
            if (page >= count || job->cancelled)
                break;
            if (const PageTextSnapshot text = pages(ctx, page))
                batch += PageSearch::searchText(*text, needle, page);
            done = page + 1;
            if (job->id == m_currentId)
                m_pagesSearched = done;
            if (sinceDelivery.elapsed() >= kBatchInterval || (!delivered && !batch.isEmpty())) {
                delivered = delivered || !batch.isEmpty();
                deliver(std::move(batch), done, count);
                batch.clear();
                sinceDelivery.restart();
            }
        }
        fz_drop_context(ctx);
        // The pages' text is dropped: the heap it grew in need not stay.
        HeapReserve::giveBack();
    }
    if (!job->cancelled)
        deliver(std::move(batch), done, count);
    const bool cancelled = job->cancelled;
    QMetaObject::invokeMethod(
        this,
        [this, job, cancelled, done]() {
            if (job->id != m_currentId)
                return;
            if (!job->cancelled)
                m_running = false;
            emit finished(job->id, cancelled || job->cancelled, done);
        },
        Qt::QueuedConnection);
}
