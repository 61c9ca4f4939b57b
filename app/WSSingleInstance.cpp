#include "WSSingleInstance.h"

#include "WSStartup.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <cerrno>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A hand-off is a few paths; anything much larger is not ours.
constexpr qint64 kMaxMessage = 1 << 20;
}

WSSingleInstance::WSSingleInstance(QObject* parent)
    : QObject(parent)
{
}

WSSingleInstance::~WSSingleInstance()
{
    if (m_server)
        m_server->close();
}

bool WSSingleInstance::isPrivateFolder(const QString& path, bool create)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    if (create && ::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    // lstat: a link is refused whatever it points to.
    struct stat st
    { };
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 077) == 0)
        return true;
    // Ours but open to others: close it (nobody else can have put anything in it that we keep).
    return create && ::chmod(native.constData(), 0700) == 0;
}

bool WSSingleInstance::peerIsThisUser(qintptr fd)
{
    if (fd < 0)
        return false;
    struct ucred cred
    { };
    socklen_t length = sizeof(cred);
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred))
        return false;
    return cred.uid == ::getuid();
}

QString WSSingleInstance::socketName()
{
    const QString forced = qEnvironmentVariable("FOLIDEX_INSTANCE_SOCKET");
    if (!forced.isEmpty())
        return forced;
    const qulonglong uid = static_cast<qulonglong>(::getuid());
    const QString name = QStringLiteral("folidex-%1.sock").arg(uid);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime, false))
        return QDir(runtime).filePath(name);
    // The temporary folder is shared: the name is predictable, so it is only used once it is
    // known to be this user's own closed folder.
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("folidex-%1").arg(uid));
    if (isPrivateFolder(folder, true))
        return QDir(folder).filePath(name);
    // Someone else holds that name: a folder of this user's own under the cache folder instead,
    // so another user cannot switch the single instance off by creating it first.
    qWarning() << "单实例文件夹不可用（不属于当前用户或是链接）:" << folder;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty() && QDir().mkpath(cache)) {
        const QString own = QDir(cache).filePath(QStringLiteral("folidex-instance"));
        // A socket path is limited to 107 bytes.
        const QString path = QDir(own).filePath(name);
        if (isPrivateFolder(own, true) && QFile::encodeName(path).size() < 108)
            return path;
    }
    qWarning() << "没有可用的单实例文件夹";
    return QString();
}

bool WSSingleInstance::handOff(const QList<QUrl>& files, int timeoutMs)
{
    const QString name = socketName();
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name, QIODevice::WriteOnly);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // The files go only to a process of this user.
    if (!peerIsThisUser(socket.socketDescriptor())) {
        qWarning() << "单实例套接字属于其他用户，不交出文件:" << name;
        socket.abort();
        return false;
    }
    QByteArray message;
    for (const QUrl& url : files)
        message += url.toString(QUrl::FullyEncoded).toUtf8() + '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs) && socket.bytesToWrite() > 0)
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    qDebug() << "已交给正在运行的 Folidex:" << files;
    return true;
}

bool WSSingleInstance::listen()
{
    if (!m_server) {
        m_server = new QLocalServer(this);
        // Only this user may connect.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &WSSingleInstance::readConnection);
    }
    const QString name = socketName();
    if (name.isEmpty())
        return false;
    // With access options the server is created aside and renamed into place, which would
    // silently take the name from a running instance: ask first whether one answers.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(500))
        return false;
    // Nobody answers on the name: at most a socket file left behind by a process that died.
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

bool WSSingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void WSSingleInstance::readConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Only a process of this user may hand files over.
        if (!peerIsThisUser(socket->socketDescriptor())) {
            qWarning() << "拒绝其他用户的单实例连接";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer]() {
            *buffer += socket->readAll();
            if (buffer->size() > kMaxMessage)
                socket->abort();
        });
        auto finish = [this, socket, buffer]() {
            if (socket->property("folidexDone").toBool())
                return;
            socket->setProperty("folidexDone", true);
            *buffer += socket->readAll();
            socket->deleteLater();
            if (buffer->size() > kMaxMessage)
                return;
            QStringList paths;
            for (const QByteArray& line : buffer->split('\n')) {
                const QString text = QString::fromUtf8(line).trimmed();
                if (text.isEmpty())
                    continue;
                const QUrl url(text, QUrl::StrictMode);
                // Only local files; WSStartup checks existence and the suffix.
                if (url.isValid() && url.isLocalFile())
                    paths.append(url.toLocalFile());
            }
            emit filesReceived(WSStartup::pdfArguments(paths));
            const QStringList missing = WSStartup::missingFileArguments(paths);
            if (!missing.isEmpty())
                emit missingFilesReceived(missing);
        };
        connect(socket, &QLocalSocket::disconnected, this, finish);
        // The client may have written and gone before this connection was picked up.
        if (socket->state() == QLocalSocket::UnconnectedState)
            finish();
        // A client that never closes is dropped after a while.
        QPointer<QLocalSocket> guard(socket);
        QTimer::singleShot(10000, this, [guard]() {
            if (guard)
                guard->abort();
        });
    }
}
