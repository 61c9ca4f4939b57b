// Update check, download, verification and installation against the local account service.
// Installs go into a prefix shared with other programs' files, which must come out untouched.
#include "TestSupport.h"

#include "LocalAccountService.h"
#include "WSMemorySecretStore.h"
#include "WSNetworkManager.h"
#include "WSUpdateInstaller.h"
#include "WSUpdateManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// One entry of a hand-made tar archive (ustar), for bundles tar itself would not write.
QByteArray tarEntry(const QByteArray& name, char type, int mode, const QByteArray& data = QByteArray(),
                    const QByteArray& link = QByteArray(), qint64 claimedSize = -1)
{
    // A ustar header is one 512-byte block: name at 0, mode at 100, uid and gid at 108 and 116,
    // size at 124, mtime at 136, type flag at 156, link target at 157 and magic at 257, each
    // number written as zero-padded octal text.
    QByteArray h(512, '\0');
    auto put = [&](int offset, const QByteArray& text) { std::memcpy(h.data() + offset, text.constData(), size_t(text.size())); };
    put(0, name.left(100));
    put(100, QByteArray::number(mode, 8).rightJustified(7, '0'));
    put(108, "0000000");
    put(116, "0000000");
    const qint64 size = claimedSize >= 0 ? claimedSize : data.size();
    // claimedSize lets a header declare more bytes than follow; with 1 << 32 the field reads
    // 40000000000, eleven octal digits.
    put(124, QByteArray::number(size, 8).rightJustified(11, '0'));
    put(136, "00000000000");
    h[156] = type;
    put(157, link.left(100));
    put(257, QByteArray("ustar\0", 6));
    put(263, "00");
    // While the sum is taken the checksum field counts as eight spaces, as the format requires; it
    // is then written as six octal digits, a NUL and a space.
    put(148, "        ");
    int sum = 0;
    for (char c : h)
        sum += static_cast<unsigned char>(c);
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    QByteArray out = h + data;
    // Pads the data to a whole block: 60 bytes of data get 452 zero bytes, empty data gets none.
    // The archive's two closing zero blocks are not added here; callers append them.
    out += QByteArray((512 - data.size() % 512) % 512, '\0');
    return out;
}

QByteArray gzipped(const QByteArray& data)
{
    z_stream z {};
    // A window of 16 + MAX_WBITS makes zlib write a gzip header and trailer instead of a bare zlib
    // stream.
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the most output the input can need, so a single deflate call with
    // Z_FINISH fits the whole stream, and out is then trimmed to total_out.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(int(z.total_out));
    deflateEnd(&z);
    return out;
}

// A shell script that, run as prefix/bin/folidex, writes "started" into prefix/started, one folder
// above its own.
const QByteArray kStub = "#!/bin/sh\necho started > \"$(dirname \"$0\")/../started\"\n";

} // namespace

// Each test builds prefixes and bundles under work and talks to a LocalAccountService that offers
// versions and serves bundle bytes; WSUpdateManager reaches it through the shared network manager.
class TestUpdateManager : public QObject
{
    Q_OBJECT

    LocalAccountService service;
    QTemporaryDir work;

    // Creates the parent folders, then fails if the file cannot be opened or is written short;
    // executable adds only the owner's execute bit.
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
    // A missing or unreadable file reads as empty, which the comparisons then catch.
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // An installed tree: bin/folidex (a stand-in that records its start), share/version.txt and,
    // for the old tree, a file the new one does not have.
    QString makeTree(const QString& name, const QByteArray& version, bool withBinary = true)
    {
        // Any earlier tree of the same name is removed first, so two calls never mix.
        const QString root = work.filePath(name);
        QDir(root).removeRecursively();
        if (withBinary)
            writeFile(root + "/bin/folidex", "#!/bin/sh\necho started > \"$(dirname \"$0\")/../started\"\n", true);
        writeFile(root + "/share/version.txt", version);
        // Only version "1" gets old-only.txt, the file a newer build lacks.
        if (version == "1")
            writeFile(root + "/old-only.txt", "old");
        return root;
    }
    QByteArray bundleOf(const QString& tree)
    {
        // With -C tree and ".", entries are named ./bin/folidex and so on. A failing tar only
        // warns; the test then works with whatever is read back, possibly nothing.
        const QString out = work.filePath(QFileInfo(tree).fileName() + ".tar.gz");
        QString log;
        if (folidex::test::run("tar", { "-czf", out, "-C", tree, "." }, &log) != 0)
            qWarning() << log;
        return readFile(out);
    }
    QStringList downloadedFiles() const
    {
        // Lists only files at the top of the download folder, hidden ones included; subfolders do
        // not appear.
        return QDir(WSUpdateManager::downloadDir()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Runs a check to its end; returns the updateReady emissions.
    QList<QList<QVariant>> check(WSUpdateManager& manager, QSignalSpy* finished = nullptr)
    {
        // The spy exists before checkForUpdates, so no emission is missed.
        QSignalSpy ready(&manager, &WSUpdateManager::updateReady);
        manager.checkForUpdates();
        // The QTRY macros return from the enclosing function on failure, which needs a void
        // function; the lambda gives them one inside this list-returning helper.
        [&]() { QTRY_VERIFY_WITH_TIMEOUT(!manager.isBusy(), 10000); }();
        if (finished)
            [&]() { QTRY_VERIFY_WITH_TIMEOUT(finished->count() > 0 || ready.count() > 0, 5000); }();
        // QSignalSpy is itself a list of emissions, each holding the signal's arguments, so it
        // converts to the return type.
        return ready;
    }
    // A prefix shared with other programs (a desktop entry, a Python package, an executable,
    // Folidex's own data folder) and Folidex version 1 installed into it with its manifest.
    QString makePrefix()
    {
        // Manifest paths are relative to the prefix. Only the three listed files belong to the
        // program; data.db under share is not listed, so an update must leave it alone like the
        // other programs' files.
        const QString root = work.filePath("prefix");
        QDir(root).removeRecursively();
        writeFile(root + "/share/applications/other.desktop", "[Desktop Entry]\nName=Other\n");
        writeFile(root + "/lib/python3/dist-packages/pkg/__init__.py", "x = 1\n");
        writeFile(root + "/bin/other-tool", "#!/bin/sh\n", true);
        writeFile(root + "/share/com.orvelmark.Folidex/Folidex/data.db", "records");
        writeFile(root + "/bin/folidex", kStub, true);
        writeFile(root + "/share/applications/folidex.desktop", "[Desktop Entry]\nName=Folidex 1\n");
        writeFile(root + "/share/folidex/old-only.txt", "old");
        writeFile(root + "/" + WSUpdateInstaller::manifestName(),
                  "# list\nbin/folidex\nshare/applications/folidex.desktop\nshare/folidex/old-only.txt\n");
        return root;
    }
    // Every entry of a folder: path -> type, mode and content, links not followed.
    static QMap<QString, QByteArray> snapshot(const QString& root, const QStringList& except = {})
    {
        QMap<QString, QByteArray> out;
        // Hidden and system entries are included, so dotfiles, sockets or fifos left behind would
        // show up in a comparison.
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = QDir(root).relativeFilePath(path);
            if (except.contains(rel))
                continue;
            struct stat st;
            ::lstat(QFile::encodeName(path).constData(), &st);
            // The value is the full st_mode in octal, type bits included, so a file turned into a
            // folder or link differs even with equal content; only regular files add their bytes.
            QByteArray value = QByteArray::number(st.st_mode, 8);
            if (S_ISREG(st.st_mode))
                value += ' ' + readFile(path);
            out.insert(rel, value);
        }
        return out;
    }
    static QStringList folidexFiles()
    {
        // The paths an update may add, change or remove: the old manifest's three, the new
        // notes.txt and the manifest itself. Snapshots leave them out to show that everything else
        // stays.
        return { "bin/folidex", "share/applications/folidex.desktop", "share/folidex/old-only.txt",
                 "share/folidex/notes.txt", WSUpdateInstaller::manifestName() };
    }
    // A bundle of the tree `tar` writes ("./bin/folidex", …) for version text `version`.
    QByteArray newBundle(const QByteArray& version = "2")
    {
        const QString tree = work.filePath("new");
        QDir(tree).removeRecursively();
        writeFile(tree + "/bin/folidex", kStub, true);
        writeFile(tree + "/share/applications/folidex.desktop", "[Desktop Entry]\nName=Folidex " + version + "\n");
        writeFile(tree + "/share/folidex/notes.txt", version);
        // As `cmake --install` leaves it: the bundle's own manifest, which the update rewrites.
        writeFile(tree + "/" + WSUpdateInstaller::manifestName(), "bin/folidex\n../elsewhere\n");
        return bundleOf(tree);
    }
    // Entries the installer may have left in the prefix (staging folders).
    static QStringList leftovers(const QString& root)
    {
        // Staging folders are looked for only at the prefix's top level; Hidden is needed because
        // their names start with a dot.
        return QDir(root).entryList(QStringList { ".folidex-update-*" }, QDir::AllEntries | QDir::Hidden);
    }
    // A manager that has downloaded and verified bundle for the prefix root.
    bool ready(WSUpdateManager& manager, const QString& root, const QByteArray& bundle, int version = 101)
    {
        // True once exactly one updateReady came and the manager holds a downloaded file path,
        // that is, the download passed its checks.
        manager.setInstallRoot(root);
        service.offerUpdate(version, QStringLiteral("notes"), bundle);
        return check(manager).size() == 1 && !manager.filePath().isEmpty();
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
        // 5000 ms is below the 10 s wait in check, so a stalled transfer ends the check before the
        // test gives up waiting.
        WSNetworkManager::instance()->setTransferTimeout(5000);
    }

    void init()
    {
        // -1 serves bundles whole; rejectedDownloads changes it per row. The download folder and
        // the settings group update are cleared, so nothing one test leaves behind reaches the
        // next.
        service.setUpdateCutAfter(-1);
        QDir(WSUpdateManager::downloadDir()).removeRecursively();
        QSettings().remove("update");
    }

    void noUpdateEmptiesTheDownloadFolder()
    {
        // A stale bundle plus a nested file: the check must clear subfolders too, as the isEmpty
        // over all entries below shows.
        QVERIFY(writeFile(WSUpdateManager::downloadDir() + "/stale.tar.gz", "old"));
        QVERIFY(writeFile(WSUpdateManager::downloadDir() + "/sub/x", "old"));
        // Version info with an empty address and checksum: nothing is downloaded, and only
        // updateCheckFinished is expected.
        service.setVersionInfo(999, QStringLiteral("notes"), QString(), QString());
        WSUpdateManager manager;
        QSignalSpy finished(&manager, &WSUpdateManager::updateCheckFinished);
        QVERIFY(check(manager, &finished).isEmpty());
        QCOMPARE(finished.count(), 1);
        QVERIFY(QDir(WSUpdateManager::downloadDir()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QVERIFY(manager.filePath().isEmpty());
    }

    // The update replaces exactly Folidex's files: other programs' files and Folidex's own data in
    // the same prefix stay byte-identical; a file of the old build the new one lacks goes.
    void updateReplacesOnlyFolidexFiles()
    {
        const QString root = makePrefix();
        // Taken before the update: every entry outside the program's own files, compared byte for
        // byte afterwards.
        const auto others = snapshot(root, folidexFiles());
        WSUpdateManager manager;
        QVERIFY(manager.installMessage().isEmpty());
        QSignalSpy state(&manager, &WSUpdateManager::installStateChanged);
        QVERIFY(ready(manager, root, newBundle("2")));
        QVERIFY(manager.canInstall());
        // installStateChanged has already fired during the check, before any install.
        QVERIFY(state.count() > 0); // the window's install button follows canInstall
        // Kept to show that the bundle is deleted once installed.
        const QString bundle = manager.filePath();

        QVERIFY(manager.installNow());
        // Success leaves the message empty; failures fill it, as failedInstallKeepsEverything
        // shows.
        QVERIFY(manager.installMessage().isEmpty());
        QCOMPARE(snapshot(root, folidexFiles()), others);
        QCOMPARE(readFile(root + "/bin/folidex"), kStub);
        QVERIFY(QFileInfo(root + "/bin/folidex").isExecutable());
        QCOMPARE(readFile(root + "/share/applications/folidex.desktop"), QByteArray("[Desktop Entry]\nName=Folidex 2\n"));
        QCOMPARE(readFile(root + "/share/folidex/notes.txt"), QByteArray("2"));
        // old-only.txt was in the old manifest but not in the bundle, so the update removes it.
        QVERIFY(!QFile::exists(root + "/share/folidex/old-only.txt"));
        // The new manifest: what this update installed, so the next one replaces just that.
        QCOMPARE(WSUpdateInstaller::readManifest(root),
                 (QStringList { "bin/folidex", "share/applications/folidex.desktop", "share/folidex/notes.txt" }));
        QVERIFY(leftovers(root).isEmpty());
        QVERIFY(!QFile::exists(bundle));

        // The restart helper starts the new build once the old process has ended.
        QFile::remove(root + "/started");
        // A sleep process takes the place of the running old build; startAfterExit gets its pid
        // and the path of the new binary.
        QProcess app;
        app.start("sleep", { "30" });
        QVERIFY(app.waitForStarted());
        QVERIFY(WSUpdateManager::startAfterExit(app.processId(), root + "/bin/folidex"));
        // After 300 ms, with the old process still alive, nothing may have started yet.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(root + "/started"));
        app.kill();
        app.waitForFinished();
        // Once killed, the helper runs root/bin/folidex, whose script writes root/started
        // (bin/../started).
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root + "/started"), 10000);
    }

    // Where the files cannot be replaced safely the window says so and nothing is fetched.
    void unsafePrefixesAreNotUpdated_data()
    {
        // fault picks how the prefix from makePrefix is spoiled; reason is a fragment the install
        // message must contain.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no manifest") << "no manifest"
                                     << "安装清单";
        QTest::newRow("manifest without the program") << "no program"
                                                      << "安装清单";
        QTest::newRow("manifest leaving the prefix") << "escape"
                                                     << "安装清单";
        QTest::newRow("system prefix") << "usr"
                                       << "软件包管理器";
        QTest::newRow("file of another user") << "owner"
                                              << "权限";
        QTest::newRow("no install location") << "none"
                                             << "安装位置";
    }
    void unsafePrefixesAreNotUpdated()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QString root = makePrefix();
        const QString manifest = root + "/" + WSUpdateInstaller::manifestName();
        // "owner" falls through to the last two branches: as root it hands bin/folidex to uid and
        // gid 65534, otherwise it makes bin read-only at 0555, so either way this user cannot
        // replace the file.
        if (fault == "no manifest")
            QVERIFY(QFile::remove(manifest));
        else if (fault == "no program")
            QVERIFY(writeFile(manifest, "share/applications/folidex.desktop\n"));
        else if (fault == "escape")
            QVERIFY(writeFile(manifest, "bin/folidex\n../../etc/passwd\n"));
        else if (fault == "usr")
            root = "/usr";
        else if (fault == "none")
            root.clear();
        else if (::geteuid() == 0)
            QVERIFY(::chown(QFile::encodeName(root + "/bin/folidex").constData(), 65534, 65534) == 0);
        else
            QVERIFY(::chmod(QFile::encodeName(root + "/bin").constData(), 0555) == 0);
        // /usr and the empty root are not snapshotted; only prefixes under work are compared
        // afterwards.
        const auto before = root.startsWith(work.path()) ? snapshot(root) : QMap<QString, QByteArray>();

        WSUpdateManager manager;
        manager.setInstallRoot(root);
        service.offerUpdate(106, QStringLiteral("notes"), newBundle());
        const auto offered = check(manager);
        // updateReady still fires once, so the offer is shown, but nothing is downloaded for it.
        QCOMPARE(offered.size(), 1); // the window opens …
        QVERIFY(manager.filePath().isEmpty()); // … with nothing to install
        QVERIFY(!manager.canInstall());
        QVERIFY2(manager.installMessage().contains(reason), qPrintable(manager.installMessage()));
        QCOMPARE(downloadedFiles(), QStringList());
        QVERIFY(!manager.installNow());
        // Restores bin to 0755 so the next makePrefix and the temporary folder's cleanup can
        // delete inside it.
        if (root.startsWith(work.path())) {
            QCOMPARE(snapshot(root), before);
            ::chmod(QFile::encodeName(root + "/bin").constData(), 0755);
        }
    }

    // A bundle that cannot be installed changes nothing in the prefix, says why in Chinese, and
    // is not offered again until the service offers another one.
    void failedInstallKeepsEverything_data()
    {
        QTest::addColumn<QByteArray>("bundle");
        QTest::addColumn<QString>("reason");
        // A minimal valid bundle: one regular entry, then two zero blocks (1024 bytes) closing the
        // archive. The first row cuts this stream in half, losing the gzip trailer and part of the
        // data.
        const QByteArray good = gzipped(tarEntry("bin/folidex", '0', 0755, kStub) + QByteArray(1024, '\0'));
        QTest::newRow("cut short") << good.left(good.size() / 2) << "损坏";
        QTest::newRow("not a tar.gz") << QByteArray("this is no archive") << "损坏";
        // The same entry without the closing zero blocks.
        QTest::newRow("no end marker") << gzipped(tarEntry("bin/folidex", '0', 0755, kStub)) << "损坏";
        // A valid archive without bin/folidex; the message names the missing path.
        QTest::newRow("no program") << gzipped(tarEntry("share/x", '0', 0644, "x") + QByteArray(1024, '\0'))
                                    << "bin/folidex";
        // Type '2' is a symbolic link, here to /bin/sh; the next row's type '1' is a hard link to
        // /etc/passwd.
        QTest::newRow("link out of the tree")
            << gzipped(tarEntry("bin/folidex", '2', 0777, {}, "/bin/sh") + QByteArray(1024, '\0')) << "链接";
        QTest::newRow("hard link") << gzipped(tarEntry("bin/x", '1', 0644, {}, "/etc/passwd") + QByteArray(1024, '\0'))
                                   << "链接";
        // Type '6' is a FIFO; the next row's type '3' is a character device.
        QTest::newRow("fifo") << gzipped(tarEntry("bin/folidex", '0', 0755, kStub) + tarEntry("share/f", '6', 0644)
                                         + QByteArray(1024, '\0'))
                              << "特殊文件";
        QTest::newRow("device") << gzipped(tarEntry("dev/null", '3', 0666) + QByteArray(1024, '\0')) << "特殊文件";
        // An entry name with .. here, or a leading slash in the next row, must be refused.
        QTest::newRow("parent path") << gzipped(tarEntry("../evil", '0', 0644, "x") + QByteArray(1024, '\0')) << "路径";
        QTest::newRow("absolute path") << gzipped(tarEntry("/tmp/evil", '0', 0644, "x") + QByteArray(1024, '\0'))
                                       << "路径";
        // Ten times the download unpacked is the most a bundle may take.
        QTest::newRow("gzip bomb") << gzipped(tarEntry("bin/folidex", '0', 0755, kStub)
                                              + tarEntry("share/zeros", '0', 0644, QByteArray(8 << 20, '\0'))
                                              + QByteArray(1024, '\0'))
                                   << "过大";
        // The header claims 4 GiB (1 << 32) while only the script's bytes follow and no end marker
        // comes.
        QTest::newRow("size beyond the data")
            << gzipped(tarEntry("bin/folidex", '0', 0755, kStub, {}, qint64(1) << 32)) << "过大";
        // A file that already exists in the prefix but is not in the old manifest, so it belongs
        // to another program.
        QTest::newRow("another program's file")
            << gzipped(tarEntry("bin/folidex", '0', 0755, kStub)
                       + tarEntry("share/applications/other.desktop", '0', 0644, "taken")
                       + QByteArray(1024, '\0'))
            << "不属于 Folidex";
        // New files go only where Folidex's own live: a path file Python runs at start, another
        // desktop entry.
        QTest::newRow("new file in another program's folder")
            << gzipped(tarEntry("bin/folidex", '0', 0755, kStub)
                       + tarEntry("lib/python3/dist-packages/x.pth", '0', 0644, "import os\n")
                       + QByteArray(1024, '\0'))
            << "不在 Folidex 自己的文件夹中";
        // A new file under share/applications, where the program's only entry is folidex.desktop.
        QTest::newRow("new desktop entry")
            << gzipped(tarEntry("bin/folidex", '0', 0755, kStub)
                       + tarEntry("share/applications/other-tool.desktop", '0', 0644, "[Desktop Entry]\n")
                       + QByteArray(1024, '\0'))
            << "不在 Folidex 自己的文件夹中";
    }
    void failedInstallKeepsEverything()
    {
        QFETCH(QByteArray, bundle);
        QFETCH(QString, reason);
        const QString root = makePrefix();
        // The whole prefix is snapshotted because a failed install may change nothing; the second
        // snapshot, without the program's files, is compared after a later successful install.
        const auto before = snapshot(root);
        const auto others = snapshot(root, folidexFiles());
        {
            // The manager lives only in this block, so destroying it ends the first run before the
            // next start is simulated.
            WSUpdateManager manager;
            QVERIFY(ready(manager, root, bundle));
            QSignalSpy state(&manager, &WSUpdateManager::installStateChanged);
            // ready passed, so download and checksum were fine; only installNow rejects the
            // bundle's content.
            QVERIFY(!manager.installNow());
            QVERIFY(state.count() > 0);
            QVERIFY2(manager.installMessage().startsWith(QStringLiteral("安装失败：")), qPrintable(manager.installMessage()));
            QVERIFY2(manager.installMessage().contains(reason), qPrintable(manager.installMessage()));
            QVERIFY(!manager.canInstall());
            QCOMPARE(snapshot(root), before);
            // The rejected bundle is also deleted from the download folder.
            QCOMPARE(downloadedFiles(), QStringList());
        }

        // The next start: the same bundle is not offered again …
        WSUpdateManager again;
        // The service still offers the same version and bundle; the new manager must skip it and
        // end the check with updateCheckFinished.
        again.setInstallRoot(root);
        QSignalSpy finished(&again, &WSUpdateManager::updateCheckFinished);
        QVERIFY(check(again, &finished).isEmpty());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(downloadedFiles(), QStringList());
        // … another one is, and installs.
        QVERIFY(ready(again, root, newBundle("3"), 107));
        QVERIFY(again.installNow());
        QCOMPARE(readFile(root + "/share/folidex/notes.txt"), QByteArray("3"));
        QCOMPARE(snapshot(root, folidexFiles()), others);
    }

    // Modes as the bundle gives them are not kept: no setuid, setgid or sticky bits and nothing
    // writable by group or others; folders too.
    void modesAreMasked()
    {
        const QString root = makePrefix();
        // (Also new files in every place of Folidex's own: its folders under lib/ and share/, its
        // icons.)
        const QByteArray tar = tarEntry("bin/", '5', 07777) + tarEntry("bin/folidex", '0', 06777, kStub)
            + tarEntry("share/folidex/", '5', 0777)
            + tarEntry("share/folidex/notes.txt", '0', 0666, "n") + tarEntry("lib/folidex/plugin.so", '0', 0755, "p")
            + tarEntry("share/icons/hicolor/48x48/apps/folidex.png", '0', 0644, "i")
            + tarEntry("share/pixmaps/folidex.png", '0', 0644, "i")
            + tarEntry("share/doc/folidex/LICENSE", '0', 0644, "l") + QByteArray(1024, '\0');
        WSUpdateManager manager;
        // These entry names have no ./ prefix, unlike tar-made bundles; installs succeed with both
        // forms.
        QVERIFY(ready(manager, root, gzipped(tar)));
        QVERIFY(manager.installNow());
        auto mode = [](const QString& path) {
            struct stat st;
            ::lstat(QFile::encodeName(path).constData(), &st);
            return int(st.st_mode & 07777);
        };
        // 06777 with 07022 cleared gives 0755: setuid, setgid and group and others' write go,
        // execute stays; likewise 0666 becomes 0644.
        QCOMPARE(mode(root + "/bin/folidex"), 0755);
        QCOMPARE(mode(root + "/share/folidex/notes.txt"), 0644);
        QCOMPARE(mode(root + "/lib/folidex/plugin.so"), 0755);
        QCOMPARE(mode(root + "/share/icons/hicolor/48x48/apps/folidex.png"), 0644);
        QCOMPARE(mode(root + "/share/pixmaps/folidex.png"), 0644);
        QCOMPARE(mode(root + "/share/doc/folidex/LICENSE"), 0644);
        // The folder's exact mode is not fixed, only that none of the bits in 07022 is set.
        QVERIFY((mode(root + "/share/folidex") & 07022) == 0);
        QVERIFY(leftovers(root).isEmpty());
    }

    // `cmake --install` writes the manifest of exactly what it installed, beside other files.
    void cmakeInstallWritesTheManifest()
    {
        const QString root = makePrefix();
        // Removes the program's files, its manifest and its folder, so only other programs' files
        // remain before cmake installs.
        QVERIFY(QFile::remove(root + "/" + WSUpdateInstaller::manifestName()));
        QVERIFY(QFile::remove(root + "/share/folidex/old-only.txt"));
        QVERIFY(QFile::remove(root + "/share/applications/folidex.desktop"));
        QVERIFY(QFile::remove(root + "/bin/folidex"));
        QVERIFY(QDir(root).rmdir("share/folidex"));
        const auto others = snapshot(root);
        QString log;
        // The build folder is the one holding the built binary named by FOLIDEX_APP_BINARY.
        const QString build = QFileInfo(QStringLiteral(FOLIDEX_APP_BINARY)).absolutePath();
        QVERIFY2(folidex::test::run("cmake", { "--install", build, "--prefix", root }, &log) == 0, qPrintable(log));
        bool ok = false;
        // ok tells whether the manifest could be read at all; an empty list alone would not.
        const QStringList manifest = WSUpdateInstaller::readManifest(root, &ok);
        QVERIFY(ok);
        QVERIFY(manifest.contains("bin/folidex"));
        QVERIFY(manifest.contains("share/applications/folidex.desktop"));
        // Each listed path must be a regular file under the prefix, so no folder or missing path
        // is listed.
        for (const QString& f : manifest)
            QVERIFY2(QFileInfo(root + "/" + f).isFile(), qPrintable(f));
        QVERIFY(!manifest.contains(WSUpdateInstaller::manifestName()));
        // An empty reason means a fresh cmake install can be updated.
        QCOMPARE(WSUpdateInstaller::blockedReason(root), QString());
        // Excludes the manifest's files plus the folders and files cmake creates around them;
        // every other entry must be as before.
        QStringList except = manifest;
        except << WSUpdateInstaller::manifestName() << "bin/folidex"
               << "share/folidex"
               << "share/pixmaps"
               << "share/pixmaps/folidex.png"
               << "share/doc"
               << "share/doc/folidex";
        QCOMPARE(snapshot(root, except), others);
    }

    // A rejected download leaves nothing in the download folder and offers nothing.
    void rejectedDownloads_data()
    {
        QTest::addColumn<QString>("md5");
        QTest::addColumn<qint64>("cutAfter");
        // cutAfter -1 serves the whole bundle with the row's checksum; 4000 stops the transfer
        // after 4000 of 10000 bytes; -2 serves it whole while the manager is capped at 4096 bytes.
        QTest::newRow("wrong checksum") << QStringLiteral("0123456789abcdef0123456789abcdef") << qint64(-1);
        QTest::newRow("empty checksum") << QString() << qint64(-1);
        QTest::newRow("cut halfway") << QString() << qint64(4000);
        // Larger than a bundle may be: aborted as the answer arrives, with a message.
        QTest::newRow("over the cap") << QString() << qint64(-2);
    }
    void rejectedDownloads()
    {
        QFETCH(QString, md5);
        QFETCH(qint64, cutAfter);
        QByteArray bundle(10000, 'x');
        // A fixed byte pattern, not a valid archive; only the download and checksum checks run
        // here.
        for (int i = 0; i < bundle.size(); ++i)
            bundle[i] = char(i * 7919 % 251);
        service.offerUpdate(103, QStringLiteral("notes"), bundle);
        // Only -1 rows override the checksum; the others keep the one the offer set.
        if (cutAfter == -1)
            service.setVersionInfo(103, QStringLiteral("notes"), service.updateUrl(), md5);
        // -2 becomes -1 for the service, so that row is stopped by the manager's cap, not by the
        // server.
        service.setUpdateCutAfter(qMax<qint64>(cutAfter, -1));
        // A corrupt earlier copy of the same name is not kept either.
        QVERIFY(writeFile(WSUpdateManager::downloadDir() + "/folidex-update.tar.gz", "junk"));

        WSUpdateManager manager;
        manager.setInstallRoot(makePrefix());
        if (cutAfter == -2)
            manager.setMaxBundleBytes(4096);
        QSignalSpy failed(&manager, &WSUpdateManager::downloadFailed);
        QSignalSpy finished(&manager, &WSUpdateManager::updateCheckFinished);
        QVERIFY(check(manager).isEmpty());
        // A failed download ends the check without updateCheckFinished.
        QCOMPARE(finished.count(), 0);
        if (cutAfter == -2)
            QVERIFY(failed.value(0).value(0).toString().contains(QStringLiteral("过大")));
        QVERIFY(manager.filePath().isEmpty());
        QCOMPARE(downloadedFiles(), QStringList());
        QVERIFY(!manager.canInstall());
        QVERIFY(!manager.installNow());
    }

    void checksumMatchesWhateverTheCase()
    {
        const QByteArray bundle = bundleOf(makeTree("new", "2"));
        // toHex gives the digest in lower case.
        const QString sum = QString::fromLatin1(QCryptographicHash::hash(bundle, QCryptographicHash::Md5).toHex());
        service.offerUpdate(104, QString(), bundle);
        // The service reports the sum in upper case with two leading spaces and a newline; the
        // download must still be accepted.
        service.setVersionInfo(104, QString(), service.updateUrl(), QStringLiteral("  %1\n").arg(sum.toUpper()));
        WSUpdateManager manager;
        manager.setInstallRoot(makePrefix());
        QCOMPARE(check(manager).size(), 1);

        const QString path = manager.filePath();
        QVERIFY(WSUpdateManager::verifyFileChecksum(path, sum));
        // An empty sum, a 31-character prefix of the sum and a missing file each fail.
        QVERIFY(!WSUpdateManager::verifyFileChecksum(path, QString()));
        QVERIFY(!WSUpdateManager::verifyFileChecksum(path, sum.left(31)));
        QVERIFY(!WSUpdateManager::verifyFileChecksum(path + ".missing", sum));
    }

    void hostileFileNameStaysInTheDownloadFolder()
    {
        // The offered file name would climb two folders out of the download folder.
        service.offerUpdate(105, QString(), bundleOf(makeTree("new", "2")), QStringLiteral("../../evil.sh"));
        // In the served address its slashes are encoded as %2F.
        QVERIFY(service.updateUrl().contains("..%2F..%2Fevil.sh"));
        WSUpdateManager manager;
        manager.setInstallRoot(makePrefix());
        auto ready = check(manager);
        QCOMPARE(ready.size(), 1);
        // The name is replaced by update_ plus the version plus .bin, here update_105.bin.
        QCOMPARE(manager.filePath(), WSUpdateManager::downloadDir() + "/update_105.bin");
        QCOMPARE(downloadedFiles(), QStringList { "update_105.bin" });
        // data is the download folder's parent; neither it nor its own parent may hold evil.sh.
        const QString data = QFileInfo(WSUpdateManager::downloadDir()).absolutePath();
        QVERIFY(!QFile::exists(data + "/evil.sh"));
        QVERIFY(!QFile::exists(QFileInfo(data).absolutePath() + "/evil.sh"));
    }

    void installerFileNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        // The last path segment is kept and the query dropped; every other row falls back to
        // update_7.bin: no segment, an encoded slash or backslash, encoded dots, a dot file, a
        // control character.
        QTest::newRow("plain") << "https://h/d/Folidex-1.0.1.tar.gz?x=1"
                               << "Folidex-1.0.1.tar.gz";
        QTest::newRow("trailing slash") << "https://h/d/"
                                        << "update_7.bin";
        QTest::newRow("no path") << "https://h"
                                 << "update_7.bin";
        QTest::newRow("encoded slash") << "https://h/d/a%2Fb.tar.gz"
                                       << "update_7.bin";
        QTest::newRow("encoded dots") << "https://h/d/%2e%2e"
                                      << "update_7.bin";
        QTest::newRow("hidden") << "https://h/d/.bashrc"
                                << "update_7.bin";
        QTest::newRow("backslash") << "https://h/d/a%5Cb"
                                   << "update_7.bin";
        QTest::newRow("control") << "https://h/d/a%0Ab"
                                 << "update_7.bin";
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
        // An http address and a file address are both refused right away: nothing is downloading
        // when checked and updateReady never fires.
        manager.downloadUpdate(QUrl("http://example.com/x.tar.gz"), "1", "0123456789abcdef0123456789abcdef");
        manager.downloadUpdate(QUrl("file:///etc/passwd"), "1", "0123456789abcdef0123456789abcdef");
        QVERIFY(!manager.isDownloading());
        QCOMPARE(ready.count(), 0);
    }
};

FOLIDEX_TEST_MAIN(TestUpdateManager)
#include "tst_update_manager.moc"
