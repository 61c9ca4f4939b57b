// The per-user single instance: a second launch of the application hands its PDF files to the
// running one over the local socket and exits; the receiver checks what it is given.
#include "TestSupport.h"

#include "WSSingleInstance.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

class TestSingleInstance : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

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

    // Nobody listens: the launch goes on as the first instance.
    void handOffWithoutInstance() { QVERIFY(!WSSingleInstance::handOff({ QUrl::fromLocalFile("/x.pdf") }, 500)); }

    // The application started a second time hands its PDF arguments over and exits at once;
    // arguments that are no PDF files stay behind.
    void secondLaunchHandsOver()
    {
        WSSingleInstance first;
        QVERIFY(first.listen());
        QSignalSpy spy(&first, &WSSingleInstance::filesReceived);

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

        // A launch without files only asks the running instance to come forward.
        QVERIFY(WSSingleInstance::handOff({}, 2000));
        QTRY_COMPARE(spy.count(), 2);
        QVERIFY(received(spy, 1).isEmpty());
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
