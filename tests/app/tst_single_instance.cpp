// The per-user single instance: a second launch of the application hands its PDF files to the
// running one over the local socket and exits; the receiver checks what it is given.
#include "TestSupport.h"

#include "WSSingleInstance.h"

#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

QString mode(const QString& path)
{
    struct stat st
    { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    return QString::number(st.st_mode & 0777, 8);
}

sockaddr_un unixAddress(const QString& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), std::min<size_t>(native.size(), sizeof(address.sun_path) - 1));
    return address;
}

// Runs `body` in a child process that has become the user nobody; returns its exit code. Only
// system calls happen in the child (the parent has threads).
template <typename Body>
pid_t forkAsNobody(Body body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(90);
        ::_exit(body());
    }
    return pid;
}

int waitExit(pid_t pid)
{
    int status = 0;
    const bool done = QTest::qWaitFor([&]() { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20000);
    return done && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

    // The forced socket lives here: a local socket's path holds at most 107 bytes and the test's
    // own temporary folder lies inside the build folder, which may be deep.
    QTemporaryDir dir { QStringLiteral("/tmp/folidex-si-XXXXXX") };

    static QList<QUrl> received(const QSignalSpy& spy, int i) { return spy.at(i).at(0).value<QList<QUrl>>(); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        qRegisterMetaType<QList<QUrl>>();
        qputenv("FOLIDEX_INSTANCE_SOCKET", dir.filePath("instance.sock").toUtf8());
    }

    void socketNameIsPerUser()
    {
        const QByteArray forced = qgetenv("FOLIDEX_INSTANCE_SOCKET");
        qunsetenv("FOLIDEX_INSTANCE_SOCKET");
        const QString name = WSSingleInstance::socketName();
        QVERIFY(name.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/folidex-"));
        QVERIFY(name.endsWith(".sock"));
        qputenv("FOLIDEX_INSTANCE_SOCKET", forced);
    }

    // Without a runtime folder the socket lives in a folder of the user's own under the temporary
    // folder, never under a name anybody could take first; a folder that is a link or belongs
    // to somebody else is refused, one left open to others is closed.
    void socketFolderWithoutRuntimeDir()
    {
        const QByteArray forced = qgetenv("FOLIDEX_INSTANCE_SOCKET");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray tmp = qgetenv("TMPDIR");
        auto restore = qScopeGuard([&]() {
            qputenv("FOLIDEX_INSTANCE_SOCKET", forced);
            qputenv("XDG_RUNTIME_DIR", runtime);
            qputenv("TMPDIR", tmp);
        });
        QTemporaryDir base;
        QVERIFY(base.isValid());
        qunsetenv("FOLIDEX_INSTANCE_SOCKET");
        qputenv("TMPDIR", QFile::encodeName(base.path()));
        const QString uid = QString::number(::getuid());
        const QString folder = base.filePath("folidex-" + uid);
        const QString expected = folder + "/folidex-" + uid + ".sock";

        // Unset, and set to a folder others may enter: both fall back to the private folder.
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(WSSingleInstance::socketName(), expected);
        QCOMPARE(mode(folder), QStringLiteral("700"));
        QVERIFY(QDir().mkpath(base.filePath("open")));
        QVERIFY(::chmod(QFile::encodeName(base.filePath("open")).constData(), 0755) == 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base.filePath("open")));
        QCOMPARE(WSSingleInstance::socketName(), expected);
        qunsetenv("XDG_RUNTIME_DIR");

        // Ours but open: closed and used.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        QCOMPARE(WSSingleInstance::socketName(), expected);
        QCOMPARE(mode(folder), QStringLiteral("700"));

        // A link in its place, even to a private folder of ours: not used; a private folder
        // under the user's cache folder takes its place, so a single instance still holds.
        const QString ownFolder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/folidex-instance";
        const QString fallback = ownFolder + "/folidex-" + uid + ".sock";
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QDir().mkpath(base.filePath("elsewhere")));
        QVERIFY(::chmod(QFile::encodeName(base.filePath("elsewhere")).constData(), 0700) == 0);
        QVERIFY(QFile::link(base.filePath("elsewhere"), folder));
        QCOMPARE(WSSingleInstance::socketName(), fallback);
        QCOMPARE(mode(ownFolder), QStringLiteral("700"));
        {
            WSSingleInstance first;
            QVERIFY(first.listen());
            QVERIFY(QFileInfo::exists(fallback));
            QVERIFY(QDir(base.filePath("elsewhere")).isEmpty());
        }

        // Created first by another user: the same fallback.
        if (::geteuid() == 0) {
            QVERIFY(QFile::remove(folder));
            QVERIFY(::mkdir(QFile::encodeName(folder).constData(), 0700) == 0);
            QVERIFY(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody) == 0);
            QCOMPARE(WSSingleInstance::socketName(), fallback);
        }
    }

    // Both ends check the other's user: files are neither taken from nor given to a process of
    // another user, even when the socket itself is reachable (needs root to become another user).
    void peersOfAnotherUserAreRefused()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run a peer as another user");
        const QByteArray forced = qgetenv("FOLIDEX_INSTANCE_SOCKET");
        auto restore = qScopeGuard([&]() { qputenv("FOLIDEX_INSTANCE_SOCKET", forced); });
        QTemporaryDir shared(QStringLiteral("/tmp/folidex-peer-XXXXXX"));
        QVERIFY(shared.isValid());
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 0777) == 0);
        const QString pdf = shared.filePath("x.pdf");
        QVERIFY(folidex::test::writePdf(pdf, 1));

        // Another user connects to our instance and hands a file over: ignored.
        const QString ours = shared.filePath("ours.sock");
        qputenv("FOLIDEX_INSTANCE_SOCKET", QFile::encodeName(ours));
        WSSingleInstance first;
        QVERIFY(first.listen());
        QSignalSpy spy(&first, &WSSingleInstance::filesReceived);
        QVERIFY(::chmod(QFile::encodeName(ours).constData(), 0777) == 0);
        const sockaddr_un oursAddress = unixAddress(ours);
        const QByteArray message = QUrl::fromLocalFile(pdf).toEncoded() + "\n";
        const pid_t client = forkAsNobody([&]() {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&oursAddress), sizeof(oursAddress)) != 0)
                return 2;
            // Our instance may refuse the peer and close before the write: that is a refusal
            // too, not a failure of the test (and must not kill the child by SIGPIPE).
            const ssize_t sent = ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL);
            if (sent != message.size() && !(sent < 0 && (errno == EPIPE || errno == ECONNRESET)))
                return 3;
            ::close(fd);
            return 0;
        });
        QCOMPARE(waitExit(client), 0);
        QTest::qWait(300);
        QCOMPARE(spy.count(), 0);

        // Another user listens on the name: our launch gives it nothing and goes on by itself.
        const QString theirs = shared.filePath("theirs.sock");
        const sockaddr_un theirsAddress = unixAddress(theirs);
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        const pid_t server = forkAsNobody([&]() {
            ::close(ready[0]);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ::umask(0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&theirsAddress), sizeof(theirsAddress)) != 0
                || ::listen(fd, 1) != 0)
                return 2;
            ::write(ready[1], "r", 1);
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer < 0)
                return 3;
            char buffer[256];
            const ssize_t got = ::read(peer, buffer, sizeof(buffer));
            return got > 0 ? 1 : 0;
        });
        ::close(ready[1]);
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        ::close(ready[0]);
        qputenv("FOLIDEX_INSTANCE_SOCKET", QFile::encodeName(theirs));
        QVERIFY(!WSSingleInstance::handOff({ QUrl::fromLocalFile(pdf) }, 2000));
        QCOMPARE(waitExit(server), 0);
    }

    // Nobody listens: the launch goes on as the first instance.
    void handOffWithoutInstance() { QVERIFY(!WSSingleInstance::handOff({ QUrl::fromLocalFile("/x.pdf") }, 500)); }

    // The application started a second time hands its PDF arguments over and exits at once;
    // arguments that are no PDF files stay behind.
    void secondLaunchHandsOver()
    {
        WSSingleInstance first;
        QVERIFY(first.listen());
        QSignalSpy spy(&first, &WSSingleInstance::filesReceived);
        QSignalSpy missing(&first, &WSSingleInstance::missingFilesReceived);

        const QString pdf = dir.filePath("a b#1.pdf");
        QVERIFY(folidex::test::writePdf(pdf, 1));
        const QString text = dir.filePath("notes.pdf.txt");
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();

        QProcess second;
        second.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        second.start(QStringLiteral(FOLIDEX_APP_BINARY), { pdf, text, dir.filePath("missing.pdf") });
        QVERIFY(second.waitForStarted());
        // The socket is served by this (blocked-free) event loop while the child runs.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(received(spy, 0), QList<QUrl> { QUrl::fromLocalFile(pdf) });
        // The file that is not there is named to the running instance, which tells the user.
        QCOMPARE(missing.count(), 1);
        QCOMPARE(missing.first().first().toStringList(), QStringList { dir.filePath("missing.pdf") });

        // A launch without files only asks the running instance to come forward.
        QVERIFY(WSSingleInstance::handOff({}, 2000));
        QTRY_COMPARE(spy.count(), 2);
        QVERIFY(received(spy, 1).isEmpty());
        QCOMPARE(missing.count(), 1);
    }

    // What arrives on the socket is checked again: only existing local PDF files pass.
    void receiverChecksEntries()
    {
        WSSingleInstance first;
        QVERIFY(first.listen());
        QSignalSpy spy(&first, &WSSingleInstance::filesReceived);
        const QString pdf = dir.filePath("ok.PDF");
        QVERIFY(folidex::test::writePdf(pdf, 1));

        QLocalSocket socket;
        socket.connectToServer(WSSingleInstance::socketName());
        QVERIFY(socket.waitForConnected(2000));
        socket.write("http://example.invalid/x.pdf\n/etc/passwd\nfile:///etc/passwd\n"
                     + QUrl::fromLocalFile(dir.filePath("gone.pdf")).toEncoded() + "\n"
                     + QUrl::fromLocalFile(pdf).toEncoded() + "\n");
        socket.flush();
        socket.disconnectFromServer();
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(received(spy, 0), QList<QUrl> { QUrl::fromLocalFile(pdf) });
    }

    // The desktop entry offers the application for PDF files and passes the files on.
    void desktopEntry()
    {
        QFile f(QStringLiteral(FOLIDEX_SOURCE_DIR "/packaging/folidex.desktop"));
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        QVERIFY(lines.contains(QStringLiteral("MimeType=application/pdf;")));
        QVERIFY(lines.contains(QStringLiteral("Exec=folidex %F")));
    }

    // A socket file left by a process that died does not stop the next start.
    void staleSocketIsReplaced()
    {
        const QString name = WSSingleInstance::socketName();
        QFile stale(name);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        WSSingleInstance first;
        QVERIFY(first.listen());
        QVERIFY(first.isListening());
        // A second listener on the live name refuses.
        WSSingleInstance other;
        QVERIFY(!other.listen());
    }
};

FOLIDEX_TEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
