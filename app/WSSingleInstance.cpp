#include "WSSingleInstance.h"

#include "WSStartup.h"

#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <memory>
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

QString WSSingleInstance::socketName()
{
    const QString forced = qEnvironmentVariable("FOLIDEX_INSTANCE_SOCKET");
    if (!forced.isEmpty())
        return forced;
    const QString name = QStringLiteral("folidex-%1.sock").arg(static_cast<qulonglong>(::getuid()));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(name);
    return QDir(QDir::tempPath()).filePath(name);
}

bool WSSingleInstance::handOff(const QList<QUrl>& files, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketName(), QIODevice::WriteOnly);
    if (!socket.waitForConnected(timeoutMs))
        return false;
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
