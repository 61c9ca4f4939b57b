#include "text/DocumentSearch.h"
#include "HeapReserve.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <mupdf/fitz.h>

namespace {

// After the first hits, which are handed over at once, hits are handed over at most this often
// (milliseconds): each batch updates the find panel, which draws the window again, and a frame
// asked for while the last one is still being drawn holds the owner's thread until it is done.
constexpr qint64 kBatchInterval = 250;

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

quint64 DocumentSearch::start(const QString& needle, int pageCount, ContextSource contexts, PageTextSource pages)
{
    cancel();
    auto job = std::make_shared<Job>();
    job->id = ++m_currentId;
    m_job = job;
    m_running = true;
    m_pagesSearched = 0;
    m_pool.start([this, job, needle, pageCount, contexts = std::move(contexts), pages = std::move(pages)]() {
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

void DocumentSearch::run(const std::shared_ptr<Job>& job, const QString& needle, int pageCount,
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
    if (ctx) {
        for (int page = 0; page < pageCount; ++page) {
            if (job->cancelled)
                break;
            if (const PageTextSnapshot text = pages(ctx, page))
                batch += PageSearch::searchText(*text, needle, page);
            done = page + 1;
            if (job->id == m_currentId)
                m_pagesSearched = done;
            if (sinceDelivery.elapsed() >= kBatchInterval || (!delivered && !batch.isEmpty())) {
                delivered = delivered || !batch.isEmpty();
                deliver(std::move(batch), done, pageCount);
                batch.clear();
                sinceDelivery.restart();
            }
        }
        fz_drop_context(ctx);
        // The pages' text is dropped: the heap it grew in need not stay.
        HeapReserve::giveBack();
    }
    if (!job->cancelled)
        deliver(std::move(batch), done, pageCount);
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
