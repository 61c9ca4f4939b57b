#include "ZIDedThumbnailProvider.h"

#include "WSFileHelper.h"
#include "WSPrivateFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPdfDocument>
#include <QTemporaryFile>
#include <QUrl>
#include <atomic>

namespace {

// No picture is larger than this on either side, whatever the page's proportions: a page one
// point wide and a thousand tall must not make a 52-pixel-wide request allocate gigabytes.
constexpr int kMaxSide = 2048;

struct Request
{
    QString path;
    int width = 0;
    int height = 0;
    int page = 0;
};

int numberAfter(const QString& part, int prefixLength)
{
    bool ok = false;
    const int value = part.mid(prefixLength).toInt(&ok);
    return ok ? value : 0;
}

Request parseId(const QString& id)
{
    Request request;
    const int question = id.indexOf(QLatin1Char('?'));
    const QString path = question < 0 ? id : id.left(question);
    // The views percent-encode the path; the image source's own decoding may already have undone
    // part of that, which is harmless since "%" itself always stays encoded.
    request.path = QUrl::fromPercentEncoding(path.toUtf8());
    if (question < 0)
        return request;
    const QStringList parts = id.mid(question + 1).split(QLatin1Char('&'));
    for (const QString& part : parts) {
        if (part.startsWith(QLatin1String("width=")))
            request.width = numberAfter(part, 6);
        else if (part.startsWith(QLatin1String("height=")))
            request.height = numberAfter(part, 7);
        else if (part.startsWith(QLatin1String("page=")))
            request.page = numberAfter(part, 5);
    }
    return request;
}

// The picture's size: the page's proportions inside the W × H box (W wide when H is not set).
QSize fittedSize(const QSizeF& page, int width, int height)
{
    const qreal w = page.width();
    const qreal h = page.height();
    qreal outW = width;
    qreal outH = h * width / w;
    if (height > 0 && h / w > qreal(height) / width) {
        outW = w * height / h;
        outH = height;
    }
    const int iw = int(qBound<qreal>(1, outW, kMaxSide));
    const int ih = int(qBound<qreal>(1, outH, kMaxSide));
    return QSize(iw, ih);
}

QImage readCached(const QString& file)
{
    QImageReader reader(file, "jpg");
    reader.setAllocationLimit(64);
    return reader.read();
}

// Written under a temporary name (0600) and renamed, so a reader never sees half a picture.
void writeCached(const QString& file, const QImage& image)
{
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpg");
        if (!writer.write(image))
            return;
    }
    const QFileInfo target(file);
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open() || temp.write(jpeg) != jpeg.size() || !temp.flush())
        return;
    temp.close();
    QFile::remove(file);
    if (QFile::rename(temp.fileName(), file))
        temp.setAutoRemove(false);
}

// One request served on a worker thread of the provider's pool.
class ThumbnailResponse : public QQuickImageResponse, public QRunnable
{
public:
    ThumbnailResponse(const QString& id, QThreadPool* pool)
        : m_id(id)
        , m_pool(pool)
    {
        setAutoDelete(false);
    }

    QQuickTextureFactory* textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

    void run() override
    {
        if (!m_cancelled.load())
            m_image = ZIDedThumbnailProvider::imageFor(m_id, nullptr);
        // The engine deletes the response once it is told; nothing touches it afterwards.
        emit finished();
    }

    void cancel() override
    {
        m_cancelled = true;
        // Still waiting in the queue: it never runs, so the engine is told here.
        if (m_pool->tryTake(this))
            emit finished();
    }

private:
    const QString m_id;
    QThreadPool* m_pool;
    QImage m_image;
    std::atomic<bool> m_cancelled { false };
};

} // namespace

ZIDedThumbnailProvider::ZIDedThumbnailProvider()
{
    // The Qt PDF module serialises its work internally; two threads keep cache reads flowing
    // while one file renders.
    m_pool.setMaxThreadCount(2);
}

ZIDedThumbnailProvider::~ZIDedThumbnailProvider()
{
    m_pool.clear();
    m_pool.waitForDone();
}

QQuickImageResponse* ZIDedThumbnailProvider::requestImageResponse(const QString& id, const QSize& requestedSize)
{
    Q_UNUSED(requestedSize)
    auto* response = new ThumbnailResponse(id, &m_pool);
    m_pool.start(response);
    return response;
}

QString ZIDedThumbnailProvider::encodePath(const QString& localPath)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(localPath, "/"));
}

QString ZIDedThumbnailProvider::cacheFilePath(const QString& localPath, int page, int width, int height)
{
    return WSFileHelper::thumbnailFolder() + QLatin1Char('/') + WSFileHelper::thumbnailKey(localPath)
        + QStringLiteral("_%1_%2x%3.jpg").arg(page).arg(width).arg(height);
}

QImage ZIDedThumbnailProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    Q_UNUSED(requestedSize)
    return imageFor(id, size);
}

QImage ZIDedThumbnailProvider::imageFor(const QString& id, QSize* size)
{
    const Request request = parseId(id);
    if (request.page < 0 || request.width <= 0)
        return QImage();
    // A box larger than any view asks for is treated as the largest one allowed.
    const int width = qMin(request.width, kMaxSide);
    const int height = qMin(request.height, kMaxSide);
    if (request.path.isEmpty() || !QFileInfo(request.path).isFile())
        return getDefaultPlaceholder(width, height);

    QPdfDocument document;
    const QPdfDocument::Error error = document.load(request.path);
    if (error != QPdfDocument::Error::None) {
        // A file that now needs a password leaves no picture of an earlier, open version behind.
        if (error == QPdfDocument::Error::IncorrectPassword)
            QFile::remove(cacheFilePath(request.path, request.page, request.width, request.height));
        return getDefaultPlaceholder(width, height);
    }
    if (document.pageCount() <= request.page)
        return getDefaultPlaceholder(width, height);
    const QSizeF pageSize = document.pagePointSize(request.page);
    if (!(pageSize.width() > 0) || !(pageSize.height() > 0))
        return getDefaultPlaceholder(width, height);
    const QSize rendered = fittedSize(pageSize, width, height);

    const QString folder = WSFileHelper::thumbnailFolder();
    WSPrivateFiles::makePrivateFolder(folder);
    const QString file = cacheFilePath(request.path, request.page, request.width, request.height);
    if (QFileInfo::exists(file)) {
        const QImage cached = readCached(file);
        if (!cached.isNull())
            return cached;
    }

    const QImage page = document.render(request.page, rendered);
    document.close();
    if (page.isNull())
        return getDefaultPlaceholder(rendered.width(), rendered.height());
    QImage image(rendered, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.drawImage(0, 0, page);
    }
    writeCached(file, image);
    if (size)
        *size = image.size();
    return image;
}

QImage ZIDedThumbnailProvider::getDefaultPlaceholder(int width, int height)
{
    if (width < 1)
        width = 164;
    if (height < 1)
        height = 232;
    if (height < 104) {
        width = width * 104 / height;
        height = 104;
    }
    width = qMin(width, kMaxSide * 4);
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const QImage logo(QStringLiteral(":/icons/logo.png"));
    if (!logo.isNull()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QPoint((image.width() - logo.width()) / 2, (image.height() - logo.height()) / 2), logo);
    }
    return image;
}
