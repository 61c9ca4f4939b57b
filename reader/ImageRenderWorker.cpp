#include "ImageRenderWorker.h"
#include "PageImageCache.h"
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

bool ImageRenderWorker::post(const RenderRequest& request)
{
    if (!request.document)
        return false;
    const QString key = keyOf(request);
    QMutexLocker locker(&m_mutex);
    if (m_stopped || m_pending.contains(key) || m_failed.contains(key))
        return false;
    m_pending.insert(key);
    m_queue.push_back(request);
    if (!m_scheduled) {
        m_scheduled = true;
        QMetaObject::invokeMethod(this, "processQueue", Qt::QueuedConnection);
    }
    return true;
}

void ImageRenderWorker::processQueue()
{
    for (;;) {
        RenderRequest request;
        {
            QMutexLocker locker(&m_mutex);
            if (m_stopped || m_queue.empty()) {
                m_scheduled = false;
                m_changed.wakeAll();
                return;
            }
            request = m_queue.front();
            m_queue.pop_front();
            m_running = request.document;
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

void ImageRenderWorker::execute(const RenderRequest& r)
{
    WSDocument* doc = r.document;
    if (doc->contentEpoch() != r.epoch)
        return;
    const WSDocument::RenderOutcome out = doc->renderCached(r.pageNumber, r.scale, r.isThumb, float(r.width),
                                                            float(r.height), r.pdfX, r.pdfY, r.pdfWidth,
                                                            r.pdfHeight, r.epoch);
    if (out.stale)
        return;
    if (out.failed) {
        QMutexLocker locker(&m_mutex);
        m_failed.insert(keyOf(r));
    }
    if (!out.error.isEmpty())
        emit renderFailed(doc, out.error);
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
        if (it->document == document) {
            m_pending.remove(keyOf(*it));
            it = m_queue.erase(it);
        } else {
            ++it;
        }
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
    while (!m_queue.empty() || m_running) {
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
