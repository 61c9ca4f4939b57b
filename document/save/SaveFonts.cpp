// Save preparation: font files the engine can read.
#include "save/SaveFonts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QUrl>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString fontCacheFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath("fonts");
}

// Copies source to target through a temporary file in the target's folder, renamed into place
// only when complete, so a cached font is never a partial copy.
bool copyAtomically(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return false;
        }
    }
    if (in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace

QString SaveFonts::getFontFileCachePath(const QString& resourcePath)
{
    qDebug() << "resourcePath:" << resourcePath;
    QString source = resourcePath;
    if (source.startsWith("qrc:/"))
        source.replace("qrc:/", ":/");
    else if (source.startsWith("file:"))
        source = QUrl(source).toLocalFile();
    qDebug() << "adjustedResourcePath:" << source;

    const QString folder = fontCacheFolder();
    QDir dir(folder);
    if (dir.exists()) {
        qDebug() << "字体文件夹已存在（非Windows）:" << folder;
    } else {
        dir.mkpath(".");
        // Like every folder under the cache, closed to other users.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qDebug() << "字体文件夹创建成功（非Windows）:" << folder;
    }

    const QFileInfo info(source);
    if (source.isEmpty() || !info.exists() || !info.isFile()) {
        qWarning() << "资源文件不存在:" << source;
        return QString();
    }

    // Two different fonts may share a file name, and a font file may be replaced in place: the
    // copy is keyed by the full path, the size and the modification time, and keeps the source's
    // file name (its suffix tells collections apart).
    const QByteArray key = (info.absoluteFilePath() + '\n' + QString::number(info.size()) + '\n'
                            + QString::number(info.lastModified().toMSecsSinceEpoch()))
                               .toUtf8();
    const QString sub = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
    const QString target = QDir(dir.filePath(sub)).filePath(info.fileName());

    if (QFileInfo::exists(target)) {
        qDebug() << "字体文件已存在:" << target;
        return target;
    }
    if (!QDir().mkpath(dir.filePath(sub)) || !copyAtomically(source, target)) {
        qWarning() << "字体文件复制失败:" << source;
        return QString();
    }
    qDebug() << "字体文件复制成功:" << target;
    return target;
}

bool SaveFonts::containsChineseText(const QString& text)
{
    static const QRegularExpression chinese(QStringLiteral("[\\x{3400}-\\x{9fff}]"));
    return chinese.match(text).hasMatch();
}
