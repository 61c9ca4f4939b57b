#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QWaitCondition>
#include <deque>

#include "RenderRequest.h"

class QThread;
class WSDocument;
// The signal passes WSDocument*: the meta-object needs the complete type.
Q_MOC_INCLUDE("WSDocument.h")

// The one worker of the process that renders page images, on a thread of its own, one request
// after another in posting order.
//
// Requests in flight are de-duplicated by document, epoch and cache name; a request whose
// rendering failed is remembered per (document, epoch, cache name) and not run again, so a
// page that cannot render does not loop. A request of an older content epoch is dropped, and
// a document being destroyed first has its queued requests dropped and waits for the one that
// is running (the document's destroy hook).
class ImageRenderWorker : public QObject
{
    Q_OBJECT
public:
    // Creates the worker and starts its thread on first use.
    static ImageRenderWorker* instance();
    // Stops the thread and joins it; queued requests are dropped. Used at quit, before the
    // documents close. instance() afterwards returns the stopped worker, which ignores posts.
    static void shutdown();

    // Queues a request (any thread; never blocks on rendering). False when it was not queued:
    // no document, a duplicate, a remembered failure, or a stopped worker.
    bool post(const RenderRequest& request);
    // The same as post, for QMetaObject::invokeMethod callers.
    Q_INVOKABLE void render(const RenderRequest& request) { post(request); }

    // Drops the document's queued requests and waits until none of its requests runs.
    void forgetDocument(WSDocument* document);
    // Waits until the queue is empty and nothing runs; false on timeout (tests, benchmarks).
    bool waitForIdle(int timeoutMs);
    int queuedCount() const;

signals:
    void imageRendered(WSDocument* document, int pageNumber, int width, int height, int pdfX, int pdfY, float scale,
                       QImage image, quint64 epoch);
    // A request failed with a message for the user (emitted on the worker's thread; the
    // document's errorOccurred follows on the document's own thread while it exists).
    void renderFailed(WSDocument* document, QString message);

private slots:
    void processQueue();

private:
    ImageRenderWorker();
    QString keyOf(const RenderRequest& request) const;
    void execute(const RenderRequest& request);

    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    std::deque<RenderRequest> m_queue;
    QSet<QString> m_pending; // keys queued or running
    QSet<QString> m_failed;
    WSDocument* m_running = nullptr;
    bool m_scheduled = false;
    bool m_stopped = false;
    QThread* m_thread = nullptr;
};
