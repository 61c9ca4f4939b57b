/*
 * Keeps a document's rendered page images as JPEG files in a folder of their own, plus a QCache of
 * decoded QImages costed in KiB, with one mutex guarding both. store encodes outside the lock and
 * writes a hidden temporary file beside the target. It renames that file under the lock, and only
 * while the caller's isCurrent still holds, so clear, which runs its change callback under the
 * same lock, is never overtaken by an older write. load and cached answer from memory first; load
 * drops a memory entry whose file is gone, and otherwise decodes from disk and remembers the
 * result.
 */
#include "PageImageCache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cmath>

namespace {

// Decoded images kept in memory, in KiB: a handful of whole pages at a high zoom.
constexpr int kDecodedBudgetKiB = 128 * 1024;

// Cost in whole KiB, at least 1 so a tiny image still counts: a 1000 x 800 ARGB32 image (3,200,000
// bytes) costs 3125.
int costOf(const QImage& image)
{
    return qMax(1, int(image.sizeInBytes() / 1024));
}

// std::lround rounds halves away from zero: 612.5 gives 613 and -0.5 gives -1.
long roundAway(float v)
{
    return std::lround(v);
}

} // namespace

PageImageCache::PageImageCache()
{
    // Once the summed KiB cost passes 128 MiB, QCache evicts the least recently used images.
    m_decoded.setMaxCost(kDecodedBudgetKiB);
}

QString PageImageCache::fileName(int pageNum, float scale, bool isThumb, float width, float height, float pdfX, float pdfY)
{
    if (isThumb)
        return QStringLiteral("page_") + QString::number(pageNum) + QStringLiteral("_thum") + QStringLiteral(".jpg");
    // Example: page 3 at scale 1.5 with a 612.5 x 792.4 tile at (-0.5, 10) gives
    // page_3_1.50_613x792_-1_10.jpg.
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
    // Hashing the UTF-8 path gives every document a fixed-length folder name, whatever characters
    // the path holds.
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(documentPath.toUtf8(), QCryptographicHash::Md5).toHex());
    return base + QLatin1Char('/') + name;
}

QString PageImageCache::folderFor(const QString& documentPath, bool tmpFolder)
{
    const QString folder = folderPathFor(documentPath, tmpFolder);
    // An existing folder is reused; otherwise it is created together with any missing parents.
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
        return folder;
    qWarning() << "创建唯一临时目录失败:" << folder;
    return QString();
}

QByteArray PageImageCache::encodeJpeg(const QImage& image, int quality)
{
    if (image.isNull())
        return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    // A failed write returns empty rather than a partly filled buffer.
    if (!writer.write(image))
        return QByteArray();
    return bytes;
}

// Callers hold m_mutex; remember takes no lock itself.
void PageImageCache::remember(const QString& path, const QImage& image)
{
    if (image.isNull())
        return;
    const int cost = costOf(image);
    // An image costing more than the whole budget is not kept at all.
    if (cost > m_decoded.maxCost())
        return;
    m_decoded.insert(path, new QImage(image), cost);
}

PageImageCache::StoreResult PageImageCache::store(const QString& path, const QImage& image,
                                                  const std::function<bool()>& isCurrent)
{
    if (image.isNull() || path.isEmpty())
        return Failed;
    // A cheap early exit without the lock; the same check is repeated under the lock just before
    // the rename.
    if (QFileInfo::exists(path))
        return AlreadyExists;

    // Encoding and writing run outside the lock; only the final rename is serialised with clear().
    const QByteArray jpeg = encodeJpeg(image, 90);
    if (jpeg.isEmpty())
        return Failed;
    const QFileInfo target(path);
    // The hidden temporary file sits in the target's own folder, so the rename stays within one
    // directory.
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    temp.setAutoRemove(true);
    if (!temp.open() || temp.write(jpeg) != jpeg.size() || !temp.flush()) {
        // The folder may have been cleared meanwhile: that is a stale write, not a failure.
        QMutexLocker locker(&m_mutex);
        return isCurrent && !isCurrent() ? Stale : Failed;
    }
    temp.close();

    QMutexLocker locker(&m_mutex);
    if (isCurrent && !isCurrent())
        return Stale;
    if (QFileInfo::exists(path))
        return AlreadyExists;
    // The rename happens while the lock is held, so a clear cannot run between the isCurrent check
    // and this step.
    if (!QFile::rename(temp.fileName(), path))
        return Failed;
    // After the rename the temporary name no longer exists, so auto-removal has nothing to delete.
    temp.setAutoRemove(false);
    // A stored image is also kept decoded, so the first repaint after storing needs no decode.
    remember(path, image);
    return Stored;
}

QImage PageImageCache::cached(const QString& path) const
{
    QMutexLocker locker(&m_mutex);
    // The cached pointer is used only under the lock; the image is returned as its own QImage
    // value.
    if (const QImage* image = m_decoded.object(path))
        return *image;
    return QImage();
}

QImage PageImageCache::load(const QString& path, int allocationLimitMb)
{
    {
        QMutexLocker locker(&m_mutex);
        if (const QImage* image = m_decoded.object(path)) {
            // A file removed behind our back (a cleared folder) must not keep showing.
            if (QFileInfo::exists(path))
                return *image;
            m_decoded.remove(path);
            return QImage();
        }
    }
    // Reading and decoding run without the lock, so two callers may decode the same file; the
    // later remember replaces the earlier entry.
    if (!QFileInfo::exists(path))
        return QImage();
    // This limit is a static QImageReader setting and applies to every reader in the process.
    QImageReader::setAllocationLimit(allocationLimitMb);
    QImageReader reader(path, "jpg");
    QImage image = reader.read();
    if (image.isNull())
        return image;
    QMutexLocker locker(&m_mutex);
    remember(path, image);
    return image;
}

bool PageImageCache::clear(const QString& folder, const std::function<void()>& change)
{
    QMutexLocker locker(&m_mutex);
    // change runs before anything is removed, so a store waiting for the lock finds its isCurrent
    // already false.
    if (change)
        change();
    m_decoded.clear();
    // An empty folder name, or a folder that is already gone, counts as cleared.
    if (folder.isEmpty())
        return true;
    QDir dir(folder);
    if (!dir.exists())
        return true;
    if (dir.removeRecursively())
        return true;
    qWarning("Failed to clear temporary directory: %s", folder.toLatin1().constData());
    return false;
}

bool PageImageCache::remove(const QString& path)
{
    QMutexLocker locker(&m_mutex);
    // The memory entry goes even when the file cannot be removed.
    m_decoded.remove(path);
    return QFile::remove(path);
}
