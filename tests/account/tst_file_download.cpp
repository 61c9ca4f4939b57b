// Downloads into files (template pictures, update bundles) against a local server that streams
// an answer without a length, as fast as the client takes it.
#include "TestSupport.h"

#include "WSFileDownload.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// One answer on 127.0.0.1: a 200 without Content-Length whose body never ends (up to `limit`
// bytes), written with blocking sends from a thread of its own. `sent` counts what the kernel
// took from it: everything the client's side has buffered, in its socket or in the process.
class EndlessServer
{
public:
    explicit EndlessServer(qint64 limit)
        : m_limit(limit)
    {
    }
    ~EndlessServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }

    bool start()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_listen, 1) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this]() { serve(); });
        return true;
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/big.png").arg(m_port)); }
    qint64 sent() const { return m_sent; }

private:
    // Waits for the descriptor to be ready; false once the test is over.
    bool wait(int fd, short events)
    {
        pollfd p { fd, events, 0 };
        while (!m_stop) {
            const int n = ::poll(&p, 1, 50);
            if (n > 0)
                return true;
            if (n < 0 && errno != EINTR)
                return false;
        }
        return false;
    }
    void serve()
    {
        if (!wait(m_listen, POLLIN))
            return;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // A small send buffer: what the server's kernel holds is not counted as taken.
        const int small = 64 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
        QByteArray request;
        char buf[4096];
        while (!request.contains("\r\n\r\n") && wait(fd, POLLIN)) {
            const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
            if (n <= 0)
                break;
            request.append(buf, int(n));
        }
        QByteArray chunk = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n";
        const QByteArray body(64 * 1024, 'x');
        while (m_sent < m_limit && wait(fd, POLLOUT)) {
            const ssize_t n = ::send(fd, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                break; // the client went away
            m_sent += n;
            chunk = chunk.mid(int(n));
            if (chunk.isEmpty())
                chunk = body;
        }
        ::close(fd);
    }

    qint64 m_limit;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<qint64> m_sent { 0 };
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

} // namespace

class TestFileDownload : public QObject
{
    Q_OBJECT

private slots:
    // The thread that counts and writes a download may fall behind the network (a slow disk, a
    // busy machine): the network side then waits for it instead of reading on into memory, so
    // an answer without a length never takes much more than its cap, and the cap still ends it.
    void answerWithoutLengthStaysWithinItsCap()
    {
        constexpr qint64 cap = 4 << 20;
        // What the client's side may hold beyond the cap: its socket buffers and the reply's
        // own (the process's share of it is far smaller).
        constexpr qint64 margin = 32 << 20;
        EndlessServer server(cap + 5 * margin);
        QVERIFY(server.start());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.png"));

        WSFileDownload download(server.url(), path, cap, 30000);
        std::atomic<qint64> takenWhileHeld { -1 };
        // The first bytes hold the download's thread until the network side stands still (or
        // has run far past the cap), as a slow disk would.
        download.setHeadCheck([&](const QByteArray&) {
            qint64 last = -1;
            int still = 0;
            for (int i = 0; i < 1000 && still < 25 && server.sent() < cap + 4 * margin; ++i) {
                QThread::msleep(20);
                const qint64 now = server.sent();
                still = now == last ? still + 1 : 0;
                last = now;
            }
            takenWhileHeld = server.sent();
            return QString();
        });
        QSignalSpy finished(&download, &WSFileDownload::finished);
        download.start();
        QVERIFY(finished.wait(30000));
        QVERIFY2(takenWhileHeld <= cap + margin,
                 qPrintable(QStringLiteral("%1 MB taken in").arg(takenWhileHeld / (1 << 20))));
        QCOMPARE(finished.first().at(0).toBool(), false);
        QVERIFY2(finished.first().at(1).toString().contains(QStringLiteral("已中止")),
                 qPrintable(finished.first().at(1).toString()));
        // Nothing of it stays on disk.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

FOLIDEX_TEST_MAIN(TestFileDownload)
#include "tst_file_download.moc"
