/*
 * Keeps one document's page images as JPEG, on disk or in memory, behind one mutex. store()
 * encodes outside the lock, then under it asks isCurrent and either puts the bytes in m_memory or
 * renames a temporary file into place, recording size and a use stamp in m_stored so trim() can
 * drop the least recently used entries over the budget. hold() parks a fresh render in m_held,
 * which load() returns before anything else until storeHeld() writes it. load() falls back to the
 * decoded QCache, then to memory or disk. clear() and removePages() run the caller's change
 * callback under the same lock before forgetting entries, so a store that began earlier fails its
 * isCurrent check.
 */
#include "pages/PageImageCache.h"

#include "pages/JpegEncoder.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Decoded images kept in memory, in KiB: a handful of whole pages at a high zoom.
constexpr int kDecodedBudgetKiB = 64 * 1024;

// Atomic because it is shared by all instances and no instance mutex guards it; each cache copies
// it once in its constructor, so a later change reaches only caches made afterwards.
std::atomic<qint64> g_defaultBudget { 200ll * 1024 * 1024 };

// Folders holding page images are the user's alone.
void makePrivate(const QString& folder)
{
    // Owner bits only, so group and others get nothing; the result of setPermissions is not
    // checked.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

int costOf(const QImage& image)
{
    // The cost unit is KiB, like kDecodedBudgetKiB. A 2000x3000 RGB32 image (24,000,000 bytes)
    // costs 23437; an image under 1024 bytes would cost 0, and qMax lifts it to 1.
    return qMax(1, int(image.sizeInBytes() / 1024));
}

long roundAway(float v)
{
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return std::lround(v);
}

} // namespace

PageImageCache::PageImageCache()
    : m_budget(g_defaultBudget.load())
{
    // A total of 65536 KiB of decoded images; remember() skips any single image costing more than
    // this.
    m_decoded.setMaxCost(kDecodedBudgetKiB);
}

void PageImageCache::setDefaultDiskBudget(qint64 bytes)
{
    g_defaultBudget = qMax<qint64>(0, bytes);
}

qint64 PageImageCache::defaultDiskBudget()
{
    return g_defaultBudget.load();
}

void PageImageCache::setDiskBudget(qint64 bytes)
{
    QMutexLocker locker(&m_mutex);
    m_budget = qMax<qint64>(0, bytes);
    // Lowering the budget evicts at once. An empty keep exempts nothing, since store() never
    // records an empty path.
    trim(QString());
}

qint64 PageImageCache::diskBudget() const
{
    QMutexLocker locker(&m_mutex);
    // Memory-only caps the figure: a 200 MB budget reports 48 MB, while a 10 MB budget stays 10
    // MB.
    return m_memoryOnly ? qMin(m_budget, kMemoryOnlyBudget) : m_budget;
}

qint64 PageImageCache::storedBytes() const
{
    QMutexLocker locker(&m_mutex);
    return m_bytes;
}

void PageImageCache::setMemoryOnly(bool memoryOnly)
{
    QMutexLocker locker(&m_mutex);
    if (m_memoryOnly == memoryOnly)
        return;
    // forgetAll() drops only the bookkeeping and in-memory data; files already written in the
    // folder stay on disk.
    forgetAll();
    m_memoryOnly = memoryOnly;
}

bool PageImageCache::memoryOnly() const
{
    QMutexLocker locker(&m_mutex);
    return m_memoryOnly;
}

bool PageImageCache::contains(const QString& path) const
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_held.contains(path))
            return true;
    }
    // The lock is released first because written() takes the same non-recursive mutex itself.
    return written(path);
}

bool PageImageCache::written(const QString& path) const
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_memoryOnly)
            return m_memory.contains(path);
    }
    // This checks the disk, not m_stored, so files from an earlier run or from another cache count
    // as written too.
    return !path.isEmpty() && QFileInfo::exists(path);
}

int PageImageCache::heldCount() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_held.size());
}

void PageImageCache::forgetAll()
{
    // Callers hold m_mutex.
    m_decoded.clear();
    m_held.clear();
    m_memory.clear();
    m_stored.clear();
    m_bytes = 0;
}

void PageImageCache::touch(const QString& path) const
{
    const auto it = m_stored.find(path);
    // Only paths this cache wrote have an entry, so files from an earlier run are never stamped,
    // counted or evicted.
    if (it != m_stored.end())
        it->used = ++m_clock;
}

void PageImageCache::trim(const QString& keep)
{
    const qint64 budget = m_memoryOnly ? qMin(m_budget, kMemoryOnlyBudget) : m_budget;
    while (m_bytes > budget && !m_stored.isEmpty()) {
        auto oldest = m_stored.end();
        for (auto it = m_stored.begin(); it != m_stored.end(); ++it) {
            // A linear scan per eviction for the smallest stamp, skipping keep so the entry just
            // stored survives. With a 1 MB budget holding A (600 KB, used 1) and B (500 KB, used
            // 2), storing C (300 KB) gives 1.4 MB; A goes, leaving 800 KB.
            if (it.key() != keep && (oldest == m_stored.end() || it->used < oldest->used))
                oldest = it;
        }
        // Only keep is left: the loop ends even though m_bytes may still exceed the budget.
        if (oldest == m_stored.end())
            return;
        const QString path = oldest.key();
        m_bytes -= oldest->bytes;
        m_stored.erase(oldest);
        // The decoded copy goes too, or load() could keep showing a page whose data is gone.
        m_decoded.remove(path);
        if (m_memoryOnly)
            m_memory.remove(path);
        else
            QFile::remove(path);
    }
}

void PageImageCache::removeOrphans()
{
    const QString root = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (root.isEmpty())
        return;
    QDir().mkpath(root);
    makePrivate(root);
    // Every page folder belongs to a document of an earlier run: documents clear their folder
    // when they open, so nothing in them is ever read again.
    for (const QString& base : { QStringLiteral("/reader"), QStringLiteral("/tmpFile") }) {
        const QFileInfo info(root + base);
        // isSymLink is checked first because isDir follows links; a link named reader or tmpFile
        // is unlinked rather than having its target's contents removed recursively.
        if (info.isSymLink())
            QFile::remove(info.filePath());
        else if (info.isDir())
            QDir(info.filePath()).removeRecursively();
    }
}

QImage PageImageCache::standIn(int pageNum, double aspect) const
{
    // The trailing underscore keeps page 1 from matching page_12 names.
    const QString prefix = QStringLiteral("page_") + QString::number(pageNum) + QLatin1Char('_');
    QImage best;
    QMutexLocker locker(&m_mutex);
    const QList<QString> keys = m_decoded.keys();
    for (const QString& key : keys) {
        // Keys are full paths; only the file name is matched.
        const QStringView name = QStringView(key).mid(key.lastIndexOf(QLatin1Char('/')) + 1);
        if (!name.startsWith(prefix))
            continue;
        const QImage* image = m_decoded.object(key);
        if (!image || image->isNull() || image->height() == 0)
            continue;
        // Thumbnails always count. A "_0_0.jpg" tile counts only when its ratio is within 3% of
        // aspect: with aspect 0.75, 600x800 gives 0 and is whole, while 600x400 gives 1 and is
        // passed over.
        const bool whole = name.endsWith(QLatin1String("_thum.jpg"))
            || (name.endsWith(QLatin1String("_0_0.jpg")) && aspect > 0
                && std::fabs(double(image->width()) / image->height() / aspect - 1) < 0.03);
        // best starts null with area 0, so the first qualifying image wins and the largest pixel
        // area is kept; qint64 keeps width times height from overflowing int.
        if (whole && qint64(image->width()) * image->height() > qint64(best.width()) * best.height())
            best = *image;
    }
    return best;
}

QString PageImageCache::fileName(int pageNum, float scale, bool isThumb, float width, float height, float pdfX, float pdfY)
{
    if (isThumb)
        return QStringLiteral("page_") + QString::number(pageNum) + QStringLiteral("_thum") + QStringLiteral(".jpg");
    // fileName(3, 1.5, false, 612.4, 792.5, -0.5, 0) gives "page_3_1.50_612x793_-1_0.jpg".
    return QStringLiteral("page_") + QString::number(pageNum) + QLatin1Char('_') + QString::number(scale, 'f', 2)
        + QStringLiteral("_%1x%2_%3_%4")
              .arg(roundAway(width))
              .arg(roundAway(height))
              .arg(roundAway(pdfX))
              .arg(roundAway(pdfY))
        + QStringLiteral(".jpg");
}

QString PageImageCache::folderPathFor(const QString& documentPath, bool tmpFolder)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        + (tmpFolder ? QStringLiteral("/tmpFile") : QStringLiteral("/reader"));
    // toHex yields 32 lower-case hex characters; the same document gets the same name under either
    // base.
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(documentPath.toUtf8(), QCryptographicHash::Md5).toHex());
    return base + QLatin1Char('/') + name;
}

QString PageImageCache::folderFor(const QString& documentPath, bool tmpFolder)
{
    const QString folder = folderPathFor(documentPath, tmpFolder);
    if (QFileInfo(folder).isDir())
        return folder;
    if (QDir().mkpath(folder)) {
        // The parent (reader or tmpFile) is made private along with the folder; an existing folder
        // returns early without its permissions being reapplied.
        makePrivate(QFileInfo(folder).absolutePath());
        makePrivate(folder);
        return folder;
    }
    qWarning() << "创建唯一临时目录失败:" << folder;
    return QString();
}

QByteArray PageImageCache::encodeJpeg(const QImage& image, int quality)
{
    return JpegEncoder::encode(image, quality);
}

void PageImageCache::remember(const QString& path, const QImage& image)
{
    if (image.isNull())
        return;
    const int cost = costOf(image);
    // Checking first avoids allocating a copy that QCache would refuse; an accepted insert may
    // evict older decoded images, and the cache owns the new QImage.
    if (cost > m_decoded.maxCost())
        return;
    m_decoded.insert(path, new QImage(image), cost);
}

PageImageCache::StoreResult PageImageCache::store(const QString& path, const QImage& image,
                                                  const std::function<bool()>& isCurrent)
{
    if (image.isNull() || path.isEmpty())
        return Failed;
    // Held images do not count here, so storeHeld() can still write its image; the early check
    // spares an encode when the data exists already.
    if (written(path))
        return AlreadyExists;

    // Encoding and writing run outside the lock; only the final rename is serialised with clear().
    const QByteArray jpeg = encodeJpeg(image, 90);
    if (jpeg.isEmpty())
        return Failed;

    if (memoryOnly()) {
        QMutexLocker locker(&m_mutex);
        if (isCurrent && !isCurrent())
            return Stale;
        if (!m_memoryOnly)
            return Stale; // switched meanwhile: a new document state
        // Another store of the same path may have finished since written(), so its bytes are
        // recorded and counted only once.
        if (m_memory.contains(path))
            return AlreadyExists;
        m_memory.insert(path, jpeg);
        m_stored.insert(path, Held { jpeg.size(), ++m_clock });
        m_bytes += jpeg.size();
        remember(path, image);
        trim(path);
        return PageImageCache::Stored;
    }

    const QFileInfo target(path);
    // Created 0600 and renamed into a 0700 folder: other users can read neither.
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    temp.setAutoRemove(true);
    // Comparing the written count catches short writes as well as errors.
    if (!temp.open() || temp.write(jpeg) != jpeg.size() || !temp.flush()) {
        // The folder may have been cleared meanwhile: that is a stale write, not a failure.
        QMutexLocker locker(&m_mutex);
        // The lock is taken only so isCurrent is asked under it, as everywhere else.
        return isCurrent && !isCurrent() ? Stale : Failed;
    }
    temp.close();

    QMutexLocker locker(&m_mutex);
    if (isCurrent && !isCurrent())
        return Stale;
    if (m_memoryOnly)
        return Stale;
    // Another store may have renamed the same path since written(); returning here lets the
    // temporary file remove itself.
    if (QFileInfo::exists(path))
        return AlreadyExists;
    if (!QFile::rename(temp.fileName(), path))
        return Failed;
    // The bytes now live under path, so the temporary file's destructor must remove nothing.
    temp.setAutoRemove(false);
    m_stored.insert(path, Held { jpeg.size(), ++m_clock });
    m_bytes += jpeg.size();
    remember(path, image);
    trim(path);
    return PageImageCache::Stored;
}

bool PageImageCache::hold(const QString& path, const QImage& image, const std::function<bool()>& isCurrent)
{
    if (image.isNull() || path.isEmpty())
        return false;
    QMutexLocker locker(&m_mutex);
    if (isCurrent && !isCurrent())
        return false;
    m_held.insert(path, image);
    remember(path, image);
    return true;
}

PageImageCache::StoreResult PageImageCache::storeHeld(const QString& path, const std::function<bool()>& isCurrent)
{
    QImage image;
    {
        QMutexLocker locker(&m_mutex);
        image = m_held.value(path);
    }
    if (image.isNull())
        return Stale;
    const StoreResult result = store(path, image, isCurrent);
    QMutexLocker locker(&m_mutex);
    // Stays held until written, so a repaint meanwhile still finds it; a clear meanwhile has
    // already dropped it (and the write was then stale).
    if (m_held.value(path).constBits() == image.constBits())
        m_held.remove(path);
    return result;
}

void PageImageCache::dropHeld(const QString& path)
{
    QMutexLocker locker(&m_mutex);
    // The decoded copy goes only when the image was held, so the next load() finds nothing and the
    // page is drawn again.
    if (m_held.remove(path) > 0)
        m_decoded.remove(path);
}

QImage PageImageCache::cached(const QString& path) const
{
    QMutexLocker locker(&m_mutex);
    // Unlike load(), no existence check and no use stamp.
    if (const QImage* image = m_decoded.object(path))
        return *image;
    return QImage();
}

QImage PageImageCache::load(const QString& path, int allocationLimitMb)
{
    QByteArray bytes;
    {
        QMutexLocker locker(&m_mutex);
        const auto held = m_held.constFind(path);
        // Held images are not written yet, so no file is checked for them.
        if (held != m_held.constEnd())
            return *held;
        if (const QImage* image = m_decoded.object(path)) {
            // A file removed behind our back (a cleared folder) must not keep showing.
            if (m_memoryOnly ? m_memory.contains(path) : QFileInfo::exists(path)) {
                // Refreshes the use stamp so trim() evicts this entry later.
                touch(path);
                return *image;
            }
            m_decoded.remove(path);
            return QImage();
        }
        if (m_memoryOnly) {
            bytes = m_memory.value(path);
            // Memory-only with no data means nothing is stored; in disk mode bytes stays empty and
            // the file is read below.
            if (bytes.isEmpty())
                return QImage();
        }
    }
    // The allocation limit is static in QImageReader, so it applies to every reader in the
    // process; an image over it decodes as null.
    QImageReader::setAllocationLimit(allocationLimitMb);
    QImage image;
    if (!bytes.isEmpty()) {
        // bytes is this call's own reference to the data, so decoding outside the lock is
        // unaffected by a concurrent trim() or clear().
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpg");
        image = reader.read();
    } else {
        if (!QFileInfo::exists(path))
            return QImage();
        QImageReader reader(path, "jpg");
        image = reader.read();
    }
    if (image.isNull())
        return image;
    QMutexLocker locker(&m_mutex);
    touch(path);
    // Another thread may decode the same path at once; the later insert simply replaces the
    // earlier one.
    remember(path, image);
    return image;
}

bool PageImageCache::clear(const QString& folder, const std::function<void()>& change)
{
    QMutexLocker locker(&m_mutex);
    if (change)
        change();
    forgetAll();
    if (folder.isEmpty())
        return true;
    QDir dir(folder);
    if (!dir.exists())
        return true;
    // A missing folder counts as cleared; the removal runs under the lock, so stores wait for it.
    if (dir.removeRecursively())
        return true;
    qWarning("Failed to clear temporary directory: %s", folder.toLatin1().constData());
    return false;
}

namespace {

// The page a cache file name ("page_<n>_...") belongs to; -1 for any other name.
int pageOfName(QStringView path)
{
    // "/x/page_12_1.50_....jpg" gives rest "12_1.50..." and page 12. "page_7.jpg" has no
    // underscore after the number, so left(0) is empty and the result is -1, as for "page_abc".
    const QStringView name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (!name.startsWith(QLatin1String("page_")))
        return -1;
    const QStringView rest = name.mid(5);
    const qsizetype end = rest.indexOf(QLatin1Char('_'));
    bool ok = false;
    const int page = rest.left(end < 0 ? 0 : end).toInt(&ok);
    return ok ? page : -1;
}

} // namespace

void PageImageCache::removePages(const QString& folder, const QSet<int>& pages, const std::function<void()>& change)
{
    QMutexLocker locker(&m_mutex);
    if (change)
        change();
    if (pages.isEmpty())
        return;
    // Keys are copied because entries are removed while iterating.
    const QList<QString> decoded = m_decoded.keys();
    for (const QString& key : decoded) {
        if (pages.contains(pageOfName(key)))
            m_decoded.remove(key);
    }
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (pages.contains(pageOfName(it.key())))
            it = m_held.erase(it);
        else
            ++it;
    }
    for (auto it = m_stored.begin(); it != m_stored.end();) {
        if (pages.contains(pageOfName(it.key()))) {
            m_bytes -= it->bytes;
            it = m_stored.erase(it);
        } else {
            ++it;
        }
    }
    // In disk mode m_memory is empty, so this loop does nothing.
    for (auto it = m_memory.begin(); it != m_memory.end();) {
        if (pages.contains(pageOfName(it.key())))
            it = m_memory.erase(it);
        else
            ++it;
    }
    // Memory-only pages have no files to remove.
    if (m_memoryOnly || folder.isEmpty())
        return;
    // Files of an earlier run that this cache does not hold are in the folder too.
    QDir dir(folder);
    const QStringList names = dir.entryList({ QStringLiteral("page_*") }, QDir::Files);
    for (const QString& name : names) {
        if (pages.contains(pageOfName(name)) && !dir.remove(name))
            qWarning("Failed to remove cached page image: %s", qPrintable(dir.filePath(name)));
    }
}

bool PageImageCache::remove(const QString& path)
{
    QMutexLocker locker(&m_mutex);
    m_decoded.remove(path);
    m_held.remove(path);
    const auto it = m_stored.find(path);
    if (it != m_stored.end()) {
        m_bytes -= it->bytes;
        m_stored.erase(it);
    }
    if (m_memoryOnly)
        return m_memory.remove(path) > 0;
    // In disk mode the result says whether the file was deleted; the decoded and held entries go
    // regardless.
    return QFile::remove(path);
}
