#pragma once

#include <QCache>
#include <QHash>
#include <QSet>
#include <QImage>
#include <QMutex>
#include <QString>
#include <functional>

// The page-image cache of one document: JPEG files in a folder of their own, named after what
// they show, plus a small in-memory set of recently decoded images so a repaint does not decode
// the same JPEG again. The files of one document stay within a byte budget: when a new file
// would pass it, the least recently used files go first.
//
// A document whose pages must never reach the disk (a password-protected one) keeps its JPEG
// bytes in memory instead, under a smaller budget; the names and the rest of the interface stay
// the same, so callers ask contains() rather than looking at the disk themselves.
//
// The file name is the key: the page item and the renderer compute it independently. Files are
// written once (temporary file, then rename), so a reader never sees half a JPEG, and a file is
// written only while the caller's state is still current (checked under the same lock that
// clearing takes), so a rendering of an older document state never lands in a fresh folder.
class PageImageCache
{
public:
    PageImageCache();

    // The budget a new cache starts with (the "cache/diskBudgetMB" setting, 200 MB unless set).
    static void setDefaultDiskBudget(qint64 bytes);
    static qint64 defaultDiskBudget();
    // Bytes of JPEG kept for a memory-only document.
    static constexpr qint64 kMemoryOnlyBudget = 48ll * 1024 * 1024;

    void setDiskBudget(qint64 bytes);
    qint64 diskBudget() const;
    // Bytes of the files (or, memory-only, of the JPEG data) this cache holds now.
    qint64 storedBytes() const;
    // Memory only: nothing is written to (or read from) the disk. Switching forgets what is held.
    void setMemoryOnly(bool memoryOnly);
    bool memoryOnly() const;
    // Whether an image is stored under path (a file, or memory-only data).
    bool contains(const QString& path) const;

    // At start-up, before any document is open: removes the page folders a previous run left
    // behind (a crash leaves them), and makes the cache folders private to the user.
    static void removeOrphans();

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
    enum StoreResult { Stored,
                       AlreadyExists,
                       Stale,
                       Failed };
    StoreResult store(const QString& path, const QImage& image, const std::function<bool()>& isCurrent = {});

    // An image just rendered, shown at once from memory while its JPEG waits to be written:
    // contains() and load() see it from now on. isCurrent is asked under the cache lock; false
    // (the document changed meanwhile) holds nothing. Clearing forgets held images unwritten.
    bool hold(const QString& path, const QImage& image, const std::function<bool()>& isCurrent = {});
    // Writes a held image as store() does and stops holding it. Stale when it is no longer held
    // (cleared meanwhile) or isCurrent says so.
    StoreResult storeHeld(const QString& path, const std::function<bool()>& isCurrent = {});
    // Forgets a held image unwritten (too many wait to be written): the page is drawn again when
    // it is next asked for.
    void dropHeld(const QString& path);
    int heldCount() const;

    // The decoded image of a cache file: from memory when it was decoded (or stored) recently,
    // else read from disk with the given allocation limit (MB). Null when missing or unreadable.
    QImage load(const QString& path, int allocationLimitMb = 500);
    // Memory only; never touches the disk.
    QImage cached(const QString& path) const;

    // Forgets the decoded images and removes the folder with everything in it. change runs under
    // the cache lock first (the document raises its content epoch there), so no store that
    // started before the clear can land afterwards. True when the folder is gone.
    bool clear(const QString& folder, const std::function<void()>& change = {});
    // Like clear, for some pages only: their files in folder and their decoded images go, every
    // other page's stay. change runs under the cache lock first, as for clear.
    void removePages(const QString& folder, const QSet<int>& pages, const std::function<void()>& change = {});
    // Removes one file (and its decoded image).
    bool remove(const QString& path);
    // A stand-in while the sharp image is missing: the largest decoded image of the whole page
    // (its thumbnail, or the page at another zoom) that is in memory now; null when there is
    // none. Images whose proportions differ from aspect (width / height) are tiles and are
    // passed over. Never touches the disk.
    QImage standIn(int pageNum, double aspect) const;

    // Encodes to JPEG bytes at the given quality; empty on failure.
    static QByteArray encodeJpeg(const QImage& image, int quality = 90);

private:
    struct Held
    {
        qint64 bytes = 0;
        quint64 used = 0;
    };
    void remember(const QString& path, const QImage& image);
    void touch(const QString& path) const;
    // Under the lock: drops least recently used entries until the budget holds, except keep.
    void trim(const QString& keep);
    void forgetAll();
    // A file (or memory-only data) exists under path; held images do not count.
    bool written(const QString& path) const;

    mutable QMutex m_mutex;
    QCache<QString, QImage> m_decoded; // cost in KiB
    mutable QHash<QString, Held> m_stored; // what this cache wrote and still holds
    QHash<QString, QByteArray> m_memory; // memory-only JPEG data
    QHash<QString, QImage> m_held; // rendered, shown, not written yet
    mutable quint64 m_clock = 0;
    qint64 m_bytes = 0;
    qint64 m_budget;
    bool m_memoryOnly = false;
};
