#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <atomic>

#include "WSSignType.h"
#include "pages/PageImageCache.h"

class RenderCancel;
class WSDocument;

// The page images of one document: rendering a page or a tile with MuPDF, the page-image cache
// (its folder, names, memory and disk), the item kinds the page view shows itself (their
// annotations are left out of the images) and the notice of a page that cannot be shown.
// Rendering runs on the main thread and on the render worker: it takes the document lock only to
// record the page's display lists, and rasterises with a cloned context after. Owned by the
// document, it reaches the document's MuPDF handles, lock and page table as a friend.
class PageRenderer
{
public:
    explicit PageRenderer(WSDocument& doc);

    // The item kinds (WSSignType::Type) the page view shows as views of their own; the views
    // announce them. Page images leave out the file's annotations held as items of these kinds
    // (and replies, read in their parent's list) and draw every other annotation and widget.
    // Every annotation kind until told otherwise. Main thread.
    void setPageItemKinds(const QList<int>& kinds);
    // The kinds as a bit per kind. Any thread.
    quint32 pageItemKinds() const { return m_pageItemKinds.load(); }
    // A bit per kind of the list; kinds outside 1..31 are ignored.
    static quint32 kindMask(const QList<int>& kinds);

    // The cache folder of this document ("/reader", or "/tmpFile" when isTmp); "" on failure.
    // Any thread: the path is read under a lock of its own, never the document lock.
    QString cacheFolder(bool isTmp);
    QString cachePath(int pageNum, float scale, bool isThum, float width, float height, float pdfX, float pdfY);
    // Guards the document's file path for the readers above; the document takes it to change it.
    QMutex& pathMutex() const { return m_pathMutex; }
    PageImageCache& cache() { return m_cache; }
    // Forgets every cached image, or those of some pages (the others are found again), and
    // outdates renderings under way: the epoch goes up under the cache's lock, so a rendering of
    // the old state can neither land in the folder nor be drawn. Main thread.
    void clear();
    void clearPages(const QSet<int>& pages);
    // Keeps page images in memory only while the document needs a password to open.
    void updateCachePrivacy();
    void deleteFile(const QString& path);
    // A settings window's preview: page `page` drawn `width` x `height` pixels into the cache, as
    // a file URL for an Image, or "" where nothing could be drawn. `fresh` draws it anew (the
    // window changed the page under the same cache name); the URL then carries a new query, so an
    // Image that keeps pictures by URL loads the new one.
    QString previewImageUrl(int page, float scale, bool isThumb, int width, int height, bool fresh);

    // The cached image, else a fresh rendering that is also written to the cache.
    QImage getCachedPageImage(int pageNumber, float scale, bool isThumb, float width, float height, float pdfX,
                              float pdfY, float pdfWidth, float pdfHeight);
    // Renders without touching the cache (scale takes no part in it).
    QImage renderPageToImage(int pageNumber, double scale, bool isThumb, float width, float height, float pdfX,
                             float pdfY, float pdfWidth, float pdfHeight);
    QString saveImageToFile(const QImage& image, int pageNum, float scale, bool isThumb, float width, float height,
                            float pdfX, float pdfY);

    // What a render request gets: the image, and whether it is still current.
    struct RenderOutcome
    {
        QImage image;
        bool stale = false; // the document changed meanwhile: neither cache nor draw it
        bool failed = false; // not open, out of range or a MuPDF error
        QString error; // what to tell the user; the caller reports it on its own thread
        QString heldPath; // rendered with hold: the cache name whose JPEG is still to be written
    };
    // getCachedPageImage for a request made at content epoch `epoch`; text is not extracted here
    // (the worker extracts it after it has delivered the image). Emits nothing: it runs on the
    // render worker, so errors come back in the outcome.
    // A cancel (from another thread) stops the rendering where MuPDF next looks, and the outcome
    // is stale: nothing is drawn, cached or counted as failed.
    // With hold, a fresh rendering is kept in the cache's memory and shown from there; its JPEG
    // is written later by storeHeldImage (the worker does that when nothing waits to be drawn).
    RenderOutcome renderCached(int pageNumber, float scale, bool isThumb, float width, float height, float pdfX,
                               float pdfY, float pdfWidth, float pdfHeight, quint64 epoch, bool hold = false,
                               RenderCancel* cancel = nullptr);
    // Writes an image held by renderCached; returns the error for the user, empty otherwise
    // (also when the document changed meanwhile and nothing was written).
    QString storeHeldImage(const QString& path, quint64 epoch);
    // Forgets an image held by renderCached without writing it.
    void dropHeldImage(const QString& path) { m_cache.dropHeld(path); }

    // The text for a page that cannot be shown.
    static QString damagedPageText(int pageNumber);

private:
    // Renders one page or tile without the cache; with epoch set, an older epoch yields *stale, and
    // so does a cancel.
    // Errors go to errorOut, or are emitted when it is null (main thread).
    QImage renderImage(int pageNumber, bool isThumb, float width, float height, float pdfX, float pdfY, float pdfWidth,
                       float pdfHeight, const quint64* epoch, bool* stale, QString* errorOut,
                       RenderCancel* cancel = nullptr);
    // The first call per document emits pageFailureNotice (queued to the document's thread when
    // called from another).
    void noticePageFailure(const QString& message);
    // Emits errorOccurred for a non-empty error (main thread).
    void reportError(const QString& error);

    WSDocument& m_doc;
    // A bit per item kind: see setPageItemKinds.
    std::atomic<quint32> m_pageItemKinds { ((1u << (WSSignType::AnnotHighlightData + 1)) - 1)
                                           & ~((1u << WSSignType::AnnotData) - 1) };
    std::atomic<bool> m_pageFailureNoticed { false };
    // Guards the document's filePath for the cache-path readers (worker, render thread), which
    // must not wait for the document lock.
    mutable QMutex m_pathMutex;
    quint64 m_previewVersion = 0; // main thread
    PageImageCache m_cache;
};
