/*
 * Keeps the user's own folders and files closed to other accounts, using POSIX calls. Folders are
 * built one path component at a time with mode 0700. Files are created exclusively with mode 0600.
 * Both folders and files that already exist are narrowed through closeToOthers. New content
 * replaces a file only through a synced temporary file renamed over it.
 */
#include "WSPrivateFiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes an existing folder or file of this user to others; true when it is then closed.
bool closeToOthers(const QByteArray& path, mode_t mode)
{
    // Zero-initialised so that the mode and owner read below come only from a successful stat.
    struct stat st
    { };
    if (::stat(path.constData(), &st) != 0)
        return false;
    // No group or other bits set means the path is already closed to others, whoever owns it.
    if ((st.st_mode & 077) == 0)
        return true;
    // Only the owner may chmod. A path owned by another account that is open to others fails here.
    if (st.st_uid != ::getuid() || ::chmod(path.constData(), mode) != 0) {
        qWarning() << "无法设为仅本人可访问:" << QFile::decodeName(path);
        return false;
    }
    return true;
}

} // namespace

bool WSPrivateFiles::makePrivateFolder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Missing parents are made one by one so that none is ever open, even for a moment.
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            qWarning() << "无法创建文件夹:" << path;
            return false;
        }
    }
    // Only the final folder is narrowed: parents that already existed keep their modes.
    return closeToOthers(QFile::encodeName(absolute), 0700);
}

bool WSPrivateFiles::makePrivateFile(const QString& file)
{
    if (file.isEmpty() || !makePrivateFolder(QFileInfo(file).absolutePath()))
        return false;
    const QByteArray native = QFile::encodeName(file);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // EEXIST means the file was already there, so it is narrowed rather than recreated.
    if (errno != EEXIST)
        return false;
    return closeToOthers(native, 0600);
}

bool WSPrivateFiles::writeFile(const QString& file, const QByteArray& bytes)
{
    const QFileInfo target(file);
    // QTemporaryFile creates its file 0600, whatever the umask.
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open() || temp.write(bytes) != bytes.size() || !temp.flush() || ::fsync(temp.handle()) != 0)
        return false;
    temp.close();
    // The temporary file sits in the target's folder, so the rename stays on one filesystem.
    if (::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return false;
    // Auto-removal stays on until the rename succeeds, so every earlier failure deletes the
    // temporary file.
    temp.setAutoRemove(false);
    return true;
}
