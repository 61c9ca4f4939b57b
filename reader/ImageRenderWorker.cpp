/*
 * A single process-wide worker draws page images on its own thread and hands finished cache files
 * to a second writer thread. post deduplicates requests by a key built from the document address,
 * content epoch and cache file name, records which owners want each request, and schedules
 * processQueue through the worker's event loop. processQueue takes the newest request for a page
 * in view and runs execute, and reads page text only when no image waits. withdraw and
 * forgetDocument drop or cancel work for departed owners and closing documents. All queues and the
 * running and writing markers share one mutex and one wait condition; shutdown stops both threads
 * and empties everything.
 */
#include "ImageRenderWorker.h"
#include "pages/PageImageCache.h"
#include "WSDocument.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>
#include <iterator>

namespace {

// Installed as WSDocument's destroy hook, so a closing document's work is dropped and the document
// waits for any render or write of it still under way.
void forgetOnDestroy(WSDocument* document)
{
    ImageRenderWorker::instance()->forgetDocument(document);
}

} // namespace

ImageRenderWorker::ImageRenderWorker()
{
    qRegisterMetaType<RenderRequest>();
}

ImageRenderWorker* ImageRenderWorker::instance()
{
    // The lambda runs once, on first use, and starts both threads.
    static ImageRenderWorker* worker = []() {
        auto* w = new ImageRenderWorker();
        w->m_thread = new QThread();
        w->m_thread->setObjectName(QStringLiteral("ImageRenderWorker"));
        // The worker is moved before its thread starts, so the queued processQueue calls run on
        // that thread; the writer runs writeLoop directly and has no event loop.
        w->moveToThread(w->m_thread);
        w->m_thread->start(QThread::InheritPriority);
        w->m_writer = QThread::create([w]() { w->writeLoop(); });
        w->m_writer->setObjectName(QStringLiteral("ImageCacheWriter"));
        w->m_writer->start(QThread::InheritPriority);
        WSDocument::setDestroyHook(&forgetOnDestroy);
        // The document hears of a failure on its own thread: queued to it while it still exists
        // (it cannot be destroyed while its request runs), dropped with it otherwise.
        QObject::connect(
            w, &ImageRenderWorker::renderFailed, w,
            [](WSDocument* document, const QString& message) {
                // The connection is direct, so this forwarding runs on the emitting thread (worker
                // or writer) and only the document's own signal is queued.
                QMetaObject::invokeMethod(
                    document, [document, message]() { emit document->errorOccurred(message); }, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        return w;
    }();
    return worker;
}

void ImageRenderWorker::shutdown()
{
    ImageRenderWorker* w = instance();
    {
        QMutexLocker locker(&w->m_mutex);
        // A second shutdown returns at once.
        if (w->m_stopped)
            return;
        w->m_stopped = true;
        w->m_queue.clear();
        w->m_writes.clear();
        w->m_discards.clear();
        w->m_texts.clear();
        w->m_pending.clear();
        // Cancelling stops a render in progress, and wakeAll releases the writer and any thread
        // waiting in forgetDocument or waitForIdle.
        w->m_cancel.cancel();
        w->m_changed.wakeAll();
    }
    // The event loop ends once the current processQueue returns, and that loop checks m_stopped on
    // every round; the writer returns as soon as it wakes and sees the flag.
    w->m_thread->quit();
    w->m_thread->wait();
    w->m_writer->wait();
}

QString ImageRenderWorker::keyOf(const RenderRequest& r) const
{
    // A reloaded document has a new epoch, so the same page then has a different key;
    // forgetDocument removes failed keys by the address prefix.
    return QString::number(quintptr(r.document), 16) + QLatin1Char('/') + QString::number(r.epoch) + QLatin1Char('/')
        + PageImageCache::fileName(r.pageNumber, r.scale, r.isThumb, float(r.width), float(r.height), r.pdfX, r.pdfY);
}

bool ImageRenderWorker::post(const RenderRequest& request, const void* owner)
{
    // Returns true only when a new entry was queued.
    if (!request.document)
        return false;
    const QString key = keyOf(request);
    QMutexLocker locker(&m_mutex);
    // A key that failed once is refused until forgetDocument clears the failures of its document.
    if (m_stopped || m_failed.contains(key))
        return false;
    if (m_pending.contains(key)) {
        // A request being drawn cannot be queued again; the new owner is recorded so that withdraw
        // does not cancel it.
        if (key == m_runningKey) {
            // Asked again while it is drawn: whoever asks now keeps it from being stopped.
            if (!owner)
                m_runningAnonymous = true;
            else if (!m_runningOwners.contains(owner))
                m_runningOwners.append(owner);
            return false;
        }
        // Asked again while queued: still wanted, so it becomes the newest.
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            if (it->key != key)
                continue;
            Queued again = std::move(*it);
            m_queue.erase(it);
            // The request stays ahead-only if both requests were; a queued ahead=true met by
            // ahead=false becomes a page in view.
            again.request.ahead = again.request.ahead && request.ahead;
            if (!owner)
                again.anonymous = true;
            else if (!again.owners.contains(owner))
                again.owners.append(owner);
            // The entry moves to the back, where processQueue looks first.
            m_queue.push_back(std::move(again));
            break;
        }
        return false;
    }
    m_pending.insert(key);
    Queued queued;
    queued.request = request;
    queued.key = key;
    if (owner)
        queued.owners.append(owner);
    else
        queued.anonymous = true;
    m_queue.push_back(std::move(queued));
    // At most one processQueue call is scheduled at a time; it clears m_scheduled itself when
    // nothing is left.
    if (!m_scheduled) {
        m_scheduled = true;
        QMetaObject::invokeMethod(this, "processQueue", Qt::QueuedConnection);
    }
    return true;
}

void ImageRenderWorker::withdraw(const void* owner)
{
    if (!owner)
        return;
    QMutexLocker locker(&m_mutex);
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        // An entry goes only when its last owner withdraws and no anonymous request holds it; an
        // anonymous request cannot be withdrawn.
        if (it->owners.removeAll(owner) > 0 && it->owners.isEmpty() && !it->anonymous) {
            m_pending.remove(it->key);
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
    // The page being drawn left the view: the worker is free for those in it at once, rather
    // than after a drawing nobody will see. Asked again, it is queued afresh.
    if (!m_runningKey.isEmpty() && m_runningOwners.removeAll(owner) > 0 && m_runningOwners.isEmpty()
        && !m_runningAnonymous) {
        // The key is released now, so a later post queues the page afresh instead of joining the
        // cancelled render.
        m_cancel.cancel();
        m_pending.remove(m_runningKey);
    }
}

void ImageRenderWorker::processQueue()
{
    for (;;) {
        Queued queued;
        TextRead text;
        {
            QMutexLocker locker(&m_mutex);
            // m_scheduled is cleared under the same lock as the emptiness test, so a post arriving
            // after this point schedules a new run.
            if (m_stopped || (m_queue.empty() && m_texts.empty())) {
                m_scheduled = false;
                m_changed.wakeAll();
                return;
            }
            // Pages waiting to be shown go first; the text of pages drawn when nothing waits.
            if (!m_queue.empty()) {
                // The newest request for a page in view; the newest of those ahead when none.
                auto next = std::prev(m_queue.end());
                // The reverse scan finds the newest entry that is not ahead. For a queue [A in
                // view, B ahead, C ahead] it picks A; if all are ahead, the last entry stays
                // chosen.
                for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it) {
                    if (!it->request.ahead) {
                        next = std::prev(it.base());
                        break;
                    }
                }
                queued = std::move(*next);
                m_queue.erase(next);
                m_running = queued.request.document;
                m_runningKey = queued.key;
                m_runningOwners = queued.owners;
                m_runningAnonymous = queued.anonymous;
                // A fresh token for this request, which withdraw or forgetDocument may cancel
                // while it runs.
                m_cancel.reset();
            } else {
                // Text reads are taken newest first.
                text = m_texts.back();
                m_texts.pop_back();
                m_running = text.document;
            }
        }
        if (text.document) {
            // If the document's content changed since the page was drawn, the text read is
            // skipped.
            if (text.document->contentEpoch() == text.epoch) {
                const QString textError = text.document->tryLoadTextInfo(nullptr, text.pageNumber);
                if (!textError.isEmpty())
                    emit renderFailed(text.document, textError);
            }
            QMutexLocker locker(&m_mutex);
            m_running = nullptr;
            m_changed.wakeAll();
            continue;
        }
        // The render runs without the lock, so post and withdraw go on meanwhile.
        execute(queued.request);
        {
            QMutexLocker locker(&m_mutex);
            // A cancelled request's key was released when it was cancelled (it may be queued
            // again since).
            if (!m_cancel.cancelled())
                m_pending.remove(queued.key);
            m_running = nullptr;
            m_runningKey.clear();
            m_runningOwners.clear();
            m_runningAnonymous = false;
            m_changed.wakeAll();
        }
    }
}

void ImageRenderWorker::writeLoop()
{
    for (;;) {
        Write next;
        bool discard = false;
        {
            QMutexLocker locker(&m_mutex);
            // The writer sleeps on the shared condition, so any wakeAll rechecks it.
            while (!m_stopped && m_writes.empty() && m_discards.empty())
                m_changed.wait(&m_mutex);
            if (m_stopped)
                return;
            // Discards go before writes, so the memory of forgotten images is released first.
            if (!m_discards.empty()) {
                next = m_discards.front();
                m_discards.pop_front();
                discard = true;
            } else {
                next = m_writes.front();
                m_writes.pop_front();
            }
            // m_writing lets forgetDocument wait until a write of its document has ended.
            m_writing = next.document;
        }
        if (discard)
            next.document->renderer().dropHeldImage(next.path);
        else
            write(next);
        QMutexLocker locker(&m_mutex);
        m_writing = nullptr;
        m_changed.wakeAll();
    }
}

void ImageRenderWorker::queueWrite(const Write& w)
{
    // The caller holds m_mutex. The oldest waiting write moves to the discards, so m_writes never
    // grows beyond the limit.
    if (int(m_writes.size()) >= kMaxWaitingWrites) {
        // The writer is behind (a busy machine): the oldest image waiting, of a page passed long
        // ago, is forgotten rather than kept in memory without end; it is drawn again if needed.
        // The writer forgets it (this lock is taken before no other).
        m_discards.push_back(m_writes.front());
        m_writes.pop_front();
    }
    m_writes.push_back(w);
    m_changed.wakeAll();
}

void ImageRenderWorker::write(const Write& w)
{
    // A failed store is reported but not retried.
    const QString error = w.document->renderer().storeHeldImage(w.path, w.epoch);
    if (!error.isEmpty())
        emit renderFailed(w.document, error);
}

void ImageRenderWorker::execute(const RenderRequest& r)
{
    WSDocument* doc = r.document;
    // A request for an older content epoch is dropped without any signal.
    if (doc->contentEpoch() != r.epoch)
        return;
    const PageRenderer::RenderOutcome out = doc->renderer().renderCached(r.pageNumber, r.scale, r.isThumb, float(r.width),
                                                                         float(r.height), r.pdfX, r.pdfY, r.pdfWidth,
                                                                         r.pdfHeight, r.epoch, true, &m_cancel);
    // A stale outcome emits nothing and queues no text read.
    if (out.stale)
        return;
    // Failure is remembered so post refuses the key, yet imageRendered below still fires for it.
    if (out.failed) {
        QMutexLocker locker(&m_mutex);
        m_failed.insert(keyOf(r));
    }
    if (!out.error.isEmpty())
        emit renderFailed(doc, out.error);
    // Emitted on the worker thread; receivers living on other threads get it queued.
    emit imageRendered(doc, r.pageNumber, r.width, r.height, r.tileX, r.tileY, r.scale, out.image, r.epoch);
    // Written after it is on its way to the screen.
    if (!out.heldPath.isEmpty()) {
        QMutexLocker locker(&m_mutex);
        queueWrite(Write { doc, r.epoch, out.heldPath });
    }
    // The page's text comes after its first image, once no page waits to be drawn.
    if (!out.failed && !r.isThumb) {
        QMutexLocker locker(&m_mutex);
        // An earlier read of the same page is removed, so each page appears once and moves to the
        // newest end; thumbnails queue no text.
        for (auto it = m_texts.begin(); it != m_texts.end(); ++it) {
            if (it->document == doc && it->pageNumber == r.pageNumber) {
                m_texts.erase(it);
                break;
            }
        }
        // When the list is full, the oldest read is dropped.
        if (int(m_texts.size()) >= kMaxWaitingTexts)
            m_texts.pop_front();
        m_texts.push_back(TextRead { doc, r.pageNumber, r.epoch });
    }
}

void ImageRenderWorker::forgetDocument(WSDocument* document)
{
    // The same address prefix that keyOf puts at the start of every key.
    const QString prefix = QString::number(quintptr(document), 16) + QLatin1Char('/');
    QMutexLocker locker(&m_mutex);
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (it->request.document == document) {
            m_pending.remove(it->key);
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_writes.begin(); it != m_writes.end();) {
        if (it->document == document)
            it = m_writes.erase(it);
        else
            ++it;
    }
    for (auto it = m_texts.begin(); it != m_texts.end();) {
        if (it->document == document)
            it = m_texts.erase(it);
        else
            ++it;
    }
    for (auto it = m_discards.begin(); it != m_discards.end();) {
        if (it->document == document)
            it = m_discards.erase(it);
        else
            ++it;
    }
    // A text read sets m_running with an empty key and is not cancelled; the wait below covers it.
    if (m_running == document && !m_runningKey.isEmpty()) {
        // Nothing of a document being closed is shown any more.
        m_cancel.cancel();
        m_pending.remove(m_runningKey);
    }
    for (auto it = m_failed.begin(); it != m_failed.end();) {
        if (it->startsWith(prefix))
            it = m_failed.erase(it);
        else
            ++it;
    }
    // On the worker thread itself, waiting for m_running would wait on its own unfinished work
    // forever, so only the writer is awaited.
    if (QThread::currentThread() == thread()) {
        while (m_writing == document)
            m_changed.wait(&m_mutex);
        return;
    }
    // Other threads block until neither thread touches this document; each wait releases the mutex
    // in the meantime.
    while (m_running == document || m_writing == document)
        m_changed.wait(&m_mutex);
}

bool ImageRenderWorker::waitForIdle(int timeoutMs)
{
    // The deadline is fixed on entry, so repeated wake-ups do not extend the total wait.
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker locker(&m_mutex);
    // Idle means every queue is empty and nothing is being drawn, read or written.
    while (!m_queue.empty() || !m_writes.empty() || !m_discards.empty() || !m_texts.empty() || m_running
           || m_writing) {
        if (!m_changed.wait(&m_mutex, deadline))
            return false;
    }
    return true;
}

int ImageRenderWorker::queuedCount() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_queue.size());
}

bool ImageRenderWorker::isBusy() const
{
    QMutexLocker locker(&m_mutex);
    // Only image drawing counts here; pending writes and text reads do not make the worker busy.
    return !m_queue.empty() || m_running;
}
