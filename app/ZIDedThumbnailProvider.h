#pragma once

#include <QImage>
#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QString>
#include <QThreadPool>

// The "pdfthumb" image provider: a small picture of one page of a PDF file, for the home page,
// without opening the file as a document. The id is a local path (percent-encoded the way the
// views write it, so "#", "%" and "?" in names survive), "?", and parameters joined by "&":
// "width=" W, "height=" H, "page=" P (0-based). Any other key ("v=", which the views add so each
// reload is a fresh source) is ignored.
//
// Pictures are rendered with the Qt PDF module on a small pool of worker threads, never on the
// thread that asked, and kept as JPEG files in the private cache folder "thumbnails"
// (<key>_<P>_<W>x<H>.jpg, key = MD5 of the path), so a later request is a file read. A file
// that cannot be rendered (missing, damaged, needing a password) gets a placeholder with the
// logo; the pages of a file that needs a password are never rendered, so none reaches the disk.
class ZIDedThumbnailProvider : public QQuickAsyncImageProvider
{
public:
    ZIDedThumbnailProvider();
    ~ZIDedThumbnailProvider() override;

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    // The work of one request, on the calling thread (the provider keeps no state, so any thread
    // may call it). size, when given, receives the size of a freshly rendered picture. Null only
    // for a request without a positive width or with a negative page. requestedSize is not used:
    // the size comes from the id.
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
    static QImage imageFor(const QString& id, QSize* size);
    static QImage getDefaultPlaceholder(int width, int height);
    // The cache file of a request (the folder is not created).
    static QString cacheFilePath(const QString& localPath, int page, int width, int height);
    // The percent-encoded form of a local path that the views put into the image source.
    static QString encodePath(const QString& localPath);

private:
    QThreadPool m_pool;
};
