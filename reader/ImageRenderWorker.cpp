#include "ImageRenderWorker.h"
#include "pages/PageImageCache.h"
#include "WSDocument.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

namespace {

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
    static ImageRenderWorker* worker = []() {
        auto* w = new ImageRenderWorker();
        w->m_thread = new QThread();
        w->m_thread->setObjectName(QStringLiteral("ImageRenderWorker"));
        w->moveToThread(w->m_thread);
        w->m_thread->start(QThread::InheritPriority);
        WSDocument::setDestroyHook(&forgetOnDestroy);
        // The document hears of a failure on its own thread: queued to it while it still exists
        // (it cannot be destroyed while its request runs), dropped with it otherwise.
        QObject::connect(
            w, &ImageRenderWorker::renderFailed, w,
            [](WSDocument* document, const QString& message) {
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
        if (w->m_stopped)
            return;
        w->m_stopped = true;
        w->m_queue.clear();
        w->m_writes.clear();
        w->m_pending.clear();
        w->m_changed.wakeAll();
    }
    w->m_thread->quit();
    w->m_thread->wait();
}

QString ImageRenderWorker::keyOf(const RenderRequest& r) const
{
    return QString::number(quintptr(r.document), 16) + QLatin1Char('/') + QString::number(r.epoch) + QLatin1Char('/')
        + PageImageCache::fileName(r.pageNumber, r.scale, r.isThumb, float(r.width), float(r.height), r.pdfX, r.pdfY);
}

bool ImageRenderWorker::post(const RenderRequest& request, const void* owner)
{
    if (!request.document)
        return false;
    const QString key = keyOf(request);
    QMutexLocker locker(&m_mutex);
    if (m_stopped || m_failed.contains(key))
        return false;
    if (m_pending.contains(key)) {
        // Asked again while queued: still wanted, so it becomes the newest.
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            if (it->key != key)
                continue;
            Queued again = std::move(*it);
            m_queue.erase(it);
            if (!owner)
                again.anonymous = true;
            else if (!again.owners.contains(owner))
                again.owners.append(owner);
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
        if (it->owners.removeAll(owner) > 0 && it->owners.isEmpty() && !it->anonymous) {
            m_pending.remove(it->key);
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
}

void ImageRenderWorker::processQueue()
{
    for (;;) {
        RenderRequest request;
        Write pendingWrite;
        {
            QMutexLocker locker(&m_mutex);
            if (m_stopped || (m_queue.empty() && m_writes.empty())) {
                m_scheduled = false;
                m_changed.wakeAll();
                return;
            }
            // Pages waiting to be shown go first; their JPEGs are written when nothing waits,
            // or when too many images wait to be written.
            if (!m_queue.empty() && int(m_writes.size()) < kMaxWaitingWrites) {
                request = m_queue.back().request;
                m_queue.pop_back();
                m_running = request.document;
            } else {
                pendingWrite = m_writes.front();
                m_writes.pop_front();
                m_running = pendingWrite.document;
            }
        }
        if (pendingWrite.document) {
            write(pendingWrite);
            QMutexLocker locker(&m_mutex);
            m_running = nullptr;
            m_changed.wakeAll();
            continue;
        }
        execute(request);
        {
            QMutexLocker locker(&m_mutex);
            m_pending.remove(keyOf(request));
            m_running = nullptr;
            m_changed.wakeAll();
        }
    }
}

void ImageRenderWorker::write(const Write& w)
{
    const QString error = w.document->renderer().storeHeldImage(w.path, w.epoch);
    if (!error.isEmpty())
        emit renderFailed(w.document, error);
}

void ImageRenderWorker::execute(const RenderRequest& r)
{
    WSDocument* doc = r.document;
    if (doc->contentEpoch() != r.epoch)
        return;
    const PageRenderer::RenderOutcome out = doc->renderer().renderCached(r.pageNumber, r.scale, r.isThumb, float(r.width),
                                                                         float(r.height), r.pdfX, r.pdfY, r.pdfWidth,
                                                                         r.pdfHeight, r.epoch, true);
    if (out.stale)
        return;
    if (out.failed) {
        QMutexLocker locker(&m_mutex);
        m_failed.insert(keyOf(r));
    }
    if (!out.error.isEmpty())
        emit renderFailed(doc, out.error);
    if (!out.heldPath.isEmpty()) {
        QMutexLocker locker(&m_mutex);
        m_writes.push_back(Write { doc, r.epoch, out.heldPath });
    }
    emit imageRendered(doc, r.pageNumber, r.width, r.height, r.tileX, r.tileY, r.scale, out.image, r.epoch);
    // The page's text comes after its first image.
    if (!out.failed) {
        const QString textError = doc->tryLoadTextInfo(nullptr, r.pageNumber);
        if (!textError.isEmpty())
            emit renderFailed(doc, textError);
    }
}

void ImageRenderWorker::forgetDocument(WSDocument* document)
{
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
    for (auto it = m_failed.begin(); it != m_failed.end();) {
        if (it->startsWith(prefix))
            it = m_failed.erase(it);
        else
            ++it;
    }
    if (QThread::currentThread() == thread())
        return;
    while (m_running == document)
        m_changed.wait(&m_mutex);
}

bool ImageRenderWorker::waitForIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker locker(&m_mutex);
    while (!m_queue.empty() || !m_writes.empty() || m_running) {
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
    return !m_queue.empty() || m_running;
}
