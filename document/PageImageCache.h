#pragma once

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QString>
#include <functional>

// The page-image cache of one document: JPEG files in a folder of their own, named after what
// they show, plus a small in-memory set of recently decoded images so a repaint does not decode
// the same JPEG again.
//
// The file name is the key: the page item and the renderer compute it independently. Files are
// written once (temporary file, then rename), so a reader never sees half a JPEG, and a file is
// written only while the caller's state is still current (checked under the same lock that
// clearing takes), so a rendering of an older document state never lands in a fresh folder.
class PageImageCache
{
public:
    PageImageCache();

    // "page_<n>_thum.jpg" for thumbnails, else "page_<n>_<scale with two decimals>_<w>x<h>_<x>_<y>.jpg"
    // with the four tile values rounded half away from zero.
    static QString fileName(int pageNum, float scale, bool isThumb, float width, float height, float pdfX, float pdfY);
    // The folder of a document: <cache location>/reader (or /tmpFile) + "/" + lower-case hex MD5 of
    // the UTF-8 path. Created with its parents when missing; "" when it cannot be created.
    static QString folderFor(const QString& documentPath, bool tmpFolder);
    // The folder without creating anything.
    static QString folderPathFor(const QString& documentPath, bool tmpFolder);

    // Writes the image as JPEG (quality 90) under path, atomically, unless the file exists.
    // isCurrent is asked under the cache lock right before the rename; false drops the write.
    enum StoreResult { Stored, AlreadyExists, Stale, Failed };
    StoreResult store(const QString& path, const QImage& image, const std::function<bool()>& isCurrent = {});

    // The decoded image of a cache file: from memory when it was decoded (or stored) recently,
    // else read from disk with the given allocation limit (MB). Null when missing or unreadable.
    QImage load(const QString& path, int allocationLimitMb = 500);
    // Memory only; never touches the disk.
    QImage cached(const QString& path) const;

    // Forgets the decoded images and removes the folder with everything in it. change runs under
    // the cache lock first (the document raises its content epoch there), so no store that
    // started before the clear can land afterwards. True when the folder is gone.
    bool clear(const QString& folder, const std::function<void()>& change = {});
    // Removes one file (and its decoded image).
    bool remove(const QString& path);

    // Encodes to JPEG bytes at the given quality; empty on failure.
    static QByteArray encodeJpeg(const QImage& image, int quality = 90);

private:
    void remember(const QString& path, const QImage& image);

    mutable QMutex m_mutex;
    QCache<QString, QImage> m_decoded; // cost in KiB
};
