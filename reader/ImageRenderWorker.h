#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QWaitCondition>
#include <deque>

#include "RenderRequest.h"
#include "pages/RenderCancel.h"

class QThread;
class WSDocument;
// The signal passes WSDocument*: the meta-object needs the complete type.
Q_MOC_INCLUDE("WSDocument.h")

// The one worker of the process that renders page images, on a thread of its own, one request
// at a time, the newest first: while the view scrolls, the pages just come into view are drawn
// before those asked for earlier, and those in the view before those asked for ahead of it (a
// request marked ahead waits while any other does). A page item that leaves the view withdraws what it asked
// for, and stops the drawing of it when that runs and nobody else wants it. A fresh image is
// delivered from memory at once; its JPEG for the page-image cache is written by a writer thread
// of the worker's, so pages in view never wait behind the encoding of pages already passed (when
// too many wait to be written, the oldest is forgotten unwritten). The page's text is read after
// its image, when no request waits: a dragged scroll bar passes pages whose text nobody reads.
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
    // owner, when given, is who asked (a page item), so it can withdraw the request; posting the
    // same request again makes it the newest (and returns false), and in the view unless this
    // post too is marked ahead.
    bool post(const RenderRequest& request, const void* owner = nullptr);
    // The same as post, for QMetaObject::invokeMethod callers.
    Q_INVOKABLE void render(const RenderRequest& request) { post(request); }
    // Drops the queued requests only this owner asked for (a page that left the view), and stops
    // the one running when only this owner wants it. Requests posted without an owner stay.
    void withdraw(const void* owner);

    // Drops the document's queued requests and waits until none of its requests runs.
    void forgetDocument(WSDocument* document);
    // Waits until the queue is empty, nothing runs, every image is written and every page's text
    // read; false on timeout
    // (tests, benchmarks).
    bool waitForIdle(int timeoutMs);
    int queuedCount() const;
    // Whether a request runs or waits: one posted now cannot be delivered at once.
    bool isBusy() const;

signals:
    void imageRendered(WSDocument* document, int pageNumber, int width, int height, int pdfX, int pdfY, float scale,
                       QImage image, quint64 epoch);
    // A request failed with a message for the user (emitted on the worker's thread; the
    // document's errorOccurred follows on the document's own thread while it exists).
    void renderFailed(WSDocument* document, QString message);

private slots:
    void processQueue();

private:
    struct Queued
    {
        RenderRequest request;
        QString key;
        QList<const void*> owners;
        bool anonymous = false; // someone asked without an owner: never withdrawn
    };
    // A delivered image whose JPEG is still to be written into its document's cache.
    struct Write
    {
        WSDocument* document = nullptr;
        quint64 epoch = 0;
        QString path;
    };
    // A page whose text is still to be read.
    struct TextRead
    {
        WSDocument* document = nullptr;
        int pageNumber = 0;
        quint64 epoch = 0;
    };
    // Images kept for writing at most; beyond this the oldest is forgotten unwritten.
    static constexpr int kMaxWaitingWrites = 6;
    // Pages whose text waits at most; beyond this the oldest is left to be read when asked for.
    static constexpr int kMaxWaitingTexts = 4;

    ImageRenderWorker();
    QString keyOf(const RenderRequest& request) const;
    void execute(const RenderRequest& request);
    void write(const Write& write);
    void writeLoop();
    // Under m_mutex.
    void queueWrite(const Write& write);

    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    std::deque<Queued> m_queue; // newest at the back
    std::deque<Write> m_writes;
    std::deque<Write> m_discards; // held images the writer forgets unwritten
    std::deque<TextRead> m_texts;
    QSet<QString> m_pending; // keys queued or running
    QSet<QString> m_failed;
    WSDocument* m_running = nullptr; // a request or a text read runs for it
    QString m_runningKey; // the request running now, empty when none
    QList<const void*> m_runningOwners;
    bool m_runningAnonymous = false;
    RenderCancel m_cancel; // of the request running now
    WSDocument* m_writing = nullptr; // the writer writes an image of it
    bool m_scheduled = false;
    bool m_stopped = false;
    QThread* m_thread = nullptr;
    QThread* m_writer = nullptr;
};
