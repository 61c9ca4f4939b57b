// The local cache of signature-template pictures: templates downloaded from the account service,
// and signatures drawn or typed for one use. Names come from the application's cache folder (a
// template id becomes a file name only when it is plain, otherwise its hash); every file is
// written whole or not at all, and only real pictures are kept.
#include "WSMupdfManager.h"

#include "WSDocument.h"
#include "items/ItemEditor.h"
#include "PictureCheck.h"
#include "WSDocumentHost.h"
#include "WSPrivateFiles.h"
#include "WSSignData.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QFileInfo>
#include <QSet>

namespace {

// Larger pictures are refused: they would cost gigabytes once decoded.
constexpr qint64 kMaxTemplatePixels = 100LL * 1000 * 1000;

QString localOf(const QString& urlText)
{
    const QUrl url(urlText);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// True when the file holds a whole picture Qt can decode, of a sane size (a body cut short or
// damaged behind a good header is no picture).
bool isUsablePicture(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty())
        return false;
    if (qint64(size.width()) * size.height() > kMaxTemplatePixels)
        return false;
    // Qt fills the missing rows of a JPEG cut short with grey and calls it a picture.
    return PictureCheck::keptDataDecodes(path) && !reader.read().isNull();
}

// The picture as PNG, the whole new content of path (0600, like every file of the cache).
bool writePrivately(const QString& path, const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return false;
    return WSPrivateFiles::writeFile(path, png);
}

QVariantMap savedData(const QString& savePath)
{
    return QVariantMap { { QStringLiteral("savePath"), savePath } };
}

} // namespace

void WSMupdfManager::saveSignTmpl(QString imgUrl, QString tmplId, QVariant callback)
{
    saveSignTmpl(imgUrl, tmplId, [callback](bool success, int code, const QString& msg, const QVariantMap& data) {
        WSDocumentHost::instance()->callBack(callback, success, code, msg, data);
    });
}

void WSMupdfManager::saveSignTmpl(const QString& imgUrl, const QString& tmplId, SignTmplDone done)
{
    if (imgUrl.isEmpty())
        return;
    const QString savePath = WSDocumentHost::instance()->signTmplPath(tmplId);
    const QString local = localOf(savePath);
    if (local.isEmpty())
        return;
    // A download under way decides first: its file can be in place before its answer has been
    // checked, and what it holds then is not yet known to be a picture.
    auto waiting = m_signTmplDownloads.find(local);
    if (waiting != m_signTmplDownloads.end()) {
        waiting->append(done);
        return;
    }
    if (QFile::exists(local)) {
        if (isUsablePicture(local)) {
            if (done)
                done(true, 0, QString(), savedData(savePath));
            return;
        }
        // A cached file that is no picture (an older download of an error page) is fetched again.
        QFile::remove(local);
    }
    m_signTmplDownloads.insert(local, { done });
    QPointer<WSMupdfManager> self(this);
    WSDocumentHost::instance()->downloadImage(imgUrl, savePath, [self, savePath, local](bool success, const QString& msg) {
        if (!self)
            return;
        const QList<SignTmplDone> callbacks = self->m_signTmplDownloads.take(local);
        // The views show why a template has no picture, so every waiting caller hears it.
        QString failure;
        if (!success) {
            failure = msg.isEmpty() ? QStringLiteral("下载图片失败") : msg;
        } else if (!isUsablePicture(local)) {
            qWarning().noquote() << "签名模板不是图片:" << savePath;
            QFile::remove(local);
            failure = QStringLiteral("签名模板不是图片");
        }
        for (const SignTmplDone& callback : callbacks) {
            if (!callback)
                continue;
            if (failure.isEmpty())
                callback(true, 0, QString(), savedData(savePath));
            else
                callback(false, -1, failure, QVariantMap());
        }
    });
}

QString WSMupdfManager::saveTempSignTmpl(QString base64Data)
{
    if (base64Data.isEmpty())
        return QString();
    const QString path = WSDocumentHost::instance()->signTmplTempPath();
    const QString local = localOf(path);
    if (local.isEmpty())
        return QString();
    if (QFile::exists(local))
        return path;

    static const QString prefix = QStringLiteral("data:image/png;base64,");
    const QString payload = base64Data.startsWith(prefix) ? base64Data.mid(prefix.size()) : base64Data;
    const QByteArray bytes = QByteArray::fromBase64(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Only a PNG is accepted: the drawing and typing views hand over PNG data URLs, and nothing
    // else (a script, a different format under a PNG name) may reach the cache.
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    QImage image;
    if (bytes.startsWith(pngSignature)) {
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer, "png");
        const QSize size = reader.size();
        if (size.isValid() && !size.isEmpty() && qint64(size.width()) * size.height() <= kMaxTemplatePixels)
            image = reader.read();
    }
    if (image.isNull()) {
        qWarning() << "Failed to decode base64 image data";
        return QString();
    }
    if (!writePrivately(local, image)) {
        qWarning("Failed to save image to path: %s", qUtf8Printable(path));
        return QString();
    }
    return path;
}

void WSMupdfManager::keepSignTmplPictures(const QStringList& tmplIds)
{
    WSDocumentHost* host = WSDocumentHost::instance();
    // The folder is where any template's picture goes.
    const QString sample = localOf(host->signTmplPath(QStringLiteral("0")));
    if (sample.isEmpty())
        return;
    const QDir folder = QFileInfo(sample).absoluteDir();
    QSet<QString> keep;
    for (const QString& id : tmplIds)
        keep.insert(QFileInfo(localOf(host->signTmplPath(id))).fileName());
    // Pictures placed on pages and not saved yet are read again when their document is saved.
    QSet<QString> inUse;
    for (WSDocument* doc : std::as_const(documentRegistry)) {
        const int pages = doc ? doc->getPageCount() : 0;
        for (int page = 0; page < pages; ++page) {
            for (const auto& item : doc->signDataSnapshot(page)) {
                const QUrl url = item->getPicUrl();
                if (url.isLocalFile())
                    inUse.insert(QFileInfo(url.toLocalFile()).absoluteFilePath());
            }
        }
    }
    const QFileInfoList pictures = folder.entryInfoList({ QStringLiteral("*.png") }, QDir::Files | QDir::Hidden);
    for (const QFileInfo& picture : pictures) {
        const QString path = picture.absoluteFilePath();
        if (keep.contains(picture.fileName()) || inUse.contains(path) || m_signTmplDownloads.contains(path))
            continue;
        if (!QFile::remove(path))
            qWarning().noquote() << "无法删除签名模板缓存:" << path;
    }
}

QString WSMupdfManager::pictureProblem(QUrl picUrl) const
{
    return ItemEditor::problemOfPicture(picUrl);
}
