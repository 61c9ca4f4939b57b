// Update check, download, verification and installation against the local account service.
#include "TestSupport.h"

#include "LocalAccountService.h"
#include "WSMemorySecretStore.h"
#include "WSNetworkManager.h"
#include "WSUpdateManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

class TestUpdateManager : public QObject
{
    Q_OBJECT

    LocalAccountService service;
    QTemporaryDir work;

    static bool writeFile(const QString& path, const QByteArray& data, bool executable = false)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return false;
        f.close();
        if (executable)
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        return true;
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // An installed tree: bin/folidex (a stand-in that records its start), share/version.txt and,
    // for the old tree, a file the new one does not have.
    QString makeTree(const QString& name, const QByteArray& version, bool withBinary = true)
    {
        const QString root = work.filePath(name);
        QDir(root).removeRecursively();
        if (withBinary)
            writeFile(root + "/bin/folidex", "#!/bin/sh\necho started > \"$(dirname \"$0\")/../started\"\n", true);
        writeFile(root + "/share/version.txt", version);
        if (version == "1")
            writeFile(root + "/old-only.txt", "old");
        return root;
    }
    QByteArray bundleOf(const QString& tree)
    {
        const QString out = work.filePath(QFileInfo(tree).fileName() + ".tar.gz");
        QString log;
        if (folidex::test::run("tar", { "-czf", out, "-C", tree, "." }, &log) != 0)
            qWarning() << log;
        return readFile(out);
    }
    QStringList downloadedFiles() const
    {
        return QDir(WSUpdateManager::downloadDir()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Runs a check to its end; returns the updateReady emissions.
    QList<QList<QVariant>> check(WSUpdateManager& manager, QSignalSpy* finished = nullptr)
    {
        QSignalSpy ready(&manager, &WSUpdateManager::updateReady);
        manager.checkForUpdates();
        [&]() { QTRY_VERIFY_WITH_TIMEOUT(!manager.isBusy(), 10000); }();
        if (finished)
            [&]() { QTRY_VERIFY_WITH_TIMEOUT(finished->count() > 0 || ready.count() > 0, 5000); }();
        return ready;
    }
    // Entries beside the install root that the installer left (staging or backup folders).
    QStringList leftovers() const
    {
        return QDir(work.path()).entryList(QStringList { ".root.*" }, QDir::AllEntries | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("com.orvelmark.Folidex"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_update_manager"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
        WSSecretStore::setDefaultStore(new WSMemorySecretStore());
        QVERIFY(work.isValid());
        QVERIFY(service.start());
        WSNetworkManager::instance()->setProductBaseUrl(service.apiBase());
        WSNetworkManager::instance()->setTransferTimeout(5000);
    }

    void init()
    {
        service.setUpdateCutAfter(-1);
        QDir(WSUpdateManager::downloadDir()).removeRecursively();
    }

    void noUpdateEmptiesTheDownloadFolder()
    {
        QVERIFY(writeFile(WSUpdateManager::downloadDir() + "/stale.tar.gz", "old"));
        QVERIFY(writeFile(WSUpdateManager::downloadDir() + "/sub/x", "old"));
        service.setVersionInfo(999, QStringLiteral("notes"), QString(), QString());
        WSUpdateManager manager;
        QSignalSpy finished(&manager, &WSUpdateManager::updateCheckFinished);
        QVERIFY(check(manager, &finished).isEmpty());
        QCOMPARE(finished.count(), 1);
        QVERIFY(QDir(WSUpdateManager::downloadDir()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QVERIFY(manager.filePath().isEmpty());
    }

    void goodUpdateInstallsAfterTheProcessEnds()
    {
        const QString root = makeTree("root", "1");
        service.offerUpdate(101, QStringLiteral("修复了若干问题"), bundleOf(makeTree("new", "2")));

        WSUpdateManager manager;
        manager.setInstallRoot(root);
        QSignalSpy contentChanged(&manager, &WSUpdateManager::contentChanged);
        auto ready = check(manager);
        QCOMPARE(ready.size(), 1);
        const QString path = WSUpdateManager::downloadDir() + "/folidex-update.tar.gz";
        QCOMPARE(ready[0][0].toString(), QStringLiteral("101"));
        QCOMPARE(ready[0][1].toString(), path);
        QCOMPARE(manager.filePath(), path);
        QCOMPARE(manager.content(), QStringLiteral("修复了若干问题"));
        QCOMPARE(contentChanged.count(), 1);
        QCOMPARE(downloadedFiles(), QStringList { "folidex-update.tar.gz" });

        // A later check (another window) finds the verified file: ready again, nothing fetched.
        service.setUpdateCutAfter(0);
        QCOMPARE(check(manager).size(), 1);
        QCOMPARE(contentChanged.count(), 1);

        // The installer waits for "the application" to end before touching the tree.
        QProcess app;
        app.start("sleep", { "30" });
        QVERIFY(app.waitForStarted());
        QVERIFY(manager.runInstaller(app.processId()));
        QTest::qWait(700);
        QCOMPARE(readFile(root + "/share/version.txt"), QByteArray("1"));
        QVERIFY(leftovers().isEmpty());
        app.kill();
        app.waitForFinished();

        QTRY_COMPARE_WITH_TIMEOUT(readFile(root + "/share/version.txt"), QByteArray("2"), 10000);
        QVERIFY(!QFile::exists(root + "/old-only.txt"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root + "/started"), 10000); // the new build started
        QTRY_VERIFY_WITH_TIMEOUT(leftovers().isEmpty(), 5000);             // old tree gone after the swap
        QVERIFY(!QFile::exists(path));
    }

    void failedInstallKeepsTheOldTree_data()
    {
        QTest::addColumn<QByteArray>("bundle");
        QTest::newRow("not a tar.gz") << QByteArray("this is no archive");
        QTest::newRow("no executable") << QByteArray();
    }
    void failedInstallKeepsTheOldTree()
    {
        QFETCH(QByteArray, bundle);
        if (bundle.isEmpty())
            bundle = bundleOf(makeTree("broken", "2", false));
        const QString root = makeTree("root", "1");
        service.offerUpdate(102, QString(), bundle);
        WSUpdateManager manager;
        manager.setInstallRoot(root);
        QCOMPARE(check(manager).size(), 1);

        QProcess gone;
        gone.start("sleep", { "0.1" });
        QVERIFY(gone.waitForStarted());
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        QVERIFY(manager.runInstaller(pid));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(manager.installerLog()).contains("保留当前版本"), 10000);
        QCOMPARE(readFile(root + "/share/version.txt"), QByteArray("1"));
        QVERIFY(QFile::exists(root + "/old-only.txt"));
        QVERIFY(QFileInfo(root + "/bin/folidex").isExecutable());
        QVERIFY(leftovers().isEmpty());
    }

    // A rejected download leaves nothing in the download folder and offers nothing.
    void rejectedDownloads_data()
    {
        QTest::addColumn<QString>("md5");
        QTest::addColumn<qint64>("cutAfter");
        QTest::newRow("wrong checksum") << QStringLiteral("0123456789abcdef0123456789abcdef") << qint64(-1);
        QTest::newRow("empty checksum") << QString() << qint64(-1);
        QTest::newRow("cut halfway") << QString() << qint64(4000);
    }
    void rejectedDownloads()
    {
        QFETCH(QString, md5);
        QFETCH(qint64, cutAfter);
        QByteArray bundle(10000, 'x');
        for (int i = 0; i < bundle.size(); ++i)
            bundle[i] = char(i * 7919 % 251);
        service.offerUpdate(103, QStringLiteral("notes"), bundle);
        if (cutAfter < 0)
            service.setVersionInfo(103, QStringLiteral("notes"), service.updateUrl(), md5);
        service.setUpdateCutAfter(cutAfter);
        // A corrupt earlier copy of the same name is not kept either.
        QVERIFY(writeFile(WSUpdateManager::downloadDir() + "/folidex-update.tar.gz", "junk"));

        WSUpdateManager manager;
        QSignalSpy finished(&manager, &WSUpdateManager::updateCheckFinished);
        QVERIFY(check(manager).isEmpty());
        QCOMPARE(finished.count(), 0);
        QVERIFY(manager.filePath().isEmpty());
        QCOMPARE(downloadedFiles(), QStringList());
        QVERIFY(!manager.runInstaller(0));
    }

    void checksumMatchesWhateverTheCase()
    {
        const QByteArray bundle = bundleOf(makeTree("new", "2"));
        const QString sum = QString::fromLatin1(QCryptographicHash::hash(bundle, QCryptographicHash::Md5).toHex());
        service.offerUpdate(104, QString(), bundle);
        service.setVersionInfo(104, QString(), service.updateUrl(), QStringLiteral("  %1\n").arg(sum.toUpper()));
        WSUpdateManager manager;
        QCOMPARE(check(manager).size(), 1);

        const QString path = manager.filePath();
        QVERIFY(WSUpdateManager::verifyFileChecksum(path, sum));
        QVERIFY(!WSUpdateManager::verifyFileChecksum(path, QString()));
        QVERIFY(!WSUpdateManager::verifyFileChecksum(path, sum.left(31)));
        QVERIFY(!WSUpdateManager::verifyFileChecksum(path + ".missing", sum));
    }

    void hostileFileNameStaysInTheDownloadFolder()
    {
        service.offerUpdate(105, QString(), bundleOf(makeTree("new", "2")), QStringLiteral("../../evil.sh"));
        QVERIFY(service.updateUrl().contains("..%2F..%2Fevil.sh"));
        WSUpdateManager manager;
        auto ready = check(manager);
        QCOMPARE(ready.size(), 1);
        QCOMPARE(manager.filePath(), WSUpdateManager::downloadDir() + "/update_105.bin");
        QCOMPARE(downloadedFiles(), QStringList { "update_105.bin" });
        const QString data = QFileInfo(WSUpdateManager::downloadDir()).absolutePath();
        QVERIFY(!QFile::exists(data + "/evil.sh"));
        QVERIFY(!QFile::exists(QFileInfo(data).absolutePath() + "/evil.sh"));
    }

    void installerFileNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "https://h/d/Folidex-1.0.1.tar.gz?x=1" << "Folidex-1.0.1.tar.gz";
        QTest::newRow("trailing slash") << "https://h/d/" << "update_7.bin";
        QTest::newRow("no path") << "https://h" << "update_7.bin";
        QTest::newRow("encoded slash") << "https://h/d/a%2Fb.tar.gz" << "update_7.bin";
        QTest::newRow("encoded dots") << "https://h/d/%2e%2e" << "update_7.bin";
        QTest::newRow("hidden") << "https://h/d/.bashrc" << "update_7.bin";
        QTest::newRow("backslash") << "https://h/d/a%5Cb" << "update_7.bin";
        QTest::newRow("control") << "https://h/d/a%0Ab" << "update_7.bin";
    }
    void installerFileNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(WSUpdateManager::installerFileName(QUrl(url), QStringLiteral("7")), name);
    }

    void onlySafeAddressesAreFetched()
    {
        WSUpdateManager manager;
        QSignalSpy ready(&manager, &WSUpdateManager::updateReady);
        manager.downloadUpdate(QUrl("http://example.com/x.tar.gz"), "1", "0123456789abcdef0123456789abcdef");
        manager.downloadUpdate(QUrl("file:///etc/passwd"), "1", "0123456789abcdef0123456789abcdef");
        QVERIFY(!manager.isDownloading());
        QCOMPARE(ready.count(), 0);
    }

    // The script is a fixed text in a private folder: paths only ever arrive as arguments.
    void scriptIsPrivateAndFixed()
    {
        const QString a = WSUpdateManager::createLinuxInstallerScript();
        const QString b = WSUpdateManager::createLinuxInstallerScript();
        QVERIFY(!a.isEmpty());
        QVERIFY(QFileInfo(a).absolutePath() != QFileInfo(b).absolutePath());
        QCOMPARE(readFile(a), readFile(b));
        QCOMPARE(QFileInfo(QFileInfo(a).absolutePath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        QVERIFY(readFile(a).startsWith("#!/bin/bash\n"));
    }
};

FOLIDEX_TEST_MAIN(TestUpdateManager)
#include "tst_update_manager.moc"
