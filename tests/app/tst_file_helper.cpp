// File, folder and clipboard services.
#include "TestSupport.h"
#include "WSDocument.h"
#include "WSFileHelper.h"
#include "WSFileStorageManager.h"
#include "WSPathKey.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {
// Creates any missing parent folders first, so tests can write straight into nested paths such as
// a folder named "目录 #1" or a transfer subfolder. Returns true only if the open succeeds and every
// byte is written, so a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Returns a marker instead of an empty array when the file can't be opened. A comparison against
// expected contents then fails visibly rather than matching an empty file.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
}

// Every slot works on the same WSFileHelper singleton held in helper, and so on the same cache,
// temporary and thumbnail folders on disk. Files one slot leaves in those folders are still there
// for later slots.
class TestFileHelper : public QObject
{
    Q_OBJECT
    WSFileHelper* helper = WSFileHelper::instance();

private slots:
    void localPathForms_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("local");
        QTest::newRow("encoded space") << "file:///Users/a/b%20c.pdf"
                                       << "/Users/a/b c.pdf";
        QTest::newRow("plain path") << "/Users/a/b.pdf"
                                    << "/Users/a/b.pdf";
        QTest::newRow("capital prefix unchanged") << "FILE:///Users/a/b.pdf"
                                                  << "FILE:///Users/a/b.pdf";
        QTest::newRow("encoded nasty") << "file:///tmp/%E4%B8%AD%20%23%3F%25.pdf"
                                       << "/tmp/中 #?%.pdf";
        QTest::newRow("plain with hash kept") << "/tmp/a#b?c%20.pdf"
                                              << "/tmp/a#b?c%20.pdf";
    }
    void localPathForms()
    {
        QFETCH(QString, input);
        QFETCH(QString, local);
        QCOMPARE(helper->getLocalPath(input), local);
    }

    // getAbsolutePath goes the other way. An absolute path becomes a fully encoded file URL ("#"
    // turns into %23, a space into %20), and an unencoded URL is re-encoded. A leading "//"
    // collapses into a single root, and a relative path gives an empty string.
    void absolutePathForms_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "/Users/a/b.pdf"
                               << "file:///Users/a/b.pdf";
        QTest::newRow("double slash") << "//server/x"
                                      << "file:///server/x";
        QTest::newRow("url unchanged") << "file:///Users/a/b.pdf"
                                       << "file:///Users/a/b.pdf";
        QTest::newRow("pretty url normalised") << "file:///Users/a/b c.pdf"
                                               << "file:///Users/a/b%20c.pdf";
        QTest::newRow("hash encoded") << "/Users/a/b#1.pdf"
                                      << "file:///Users/a/b%231.pdf";
        QTest::newRow("relative refused") << "a/b.pdf"
                                          << "";
    }
    void absolutePathForms()
    {
        QFETCH(QString, input);
        QFETCH(QString, url);
        QCOMPARE(helper->getAbsolutePath(input), url);
    }

    // Every form a file can take through the system names the same file and the same key.
    void nastyNamesRoundTrip_data()
    {
        // The names cover URL-special characters (#, ?, %, an encoded slash), query-like
        // punctuation, quotes, brackets, non-ASCII text and leading or trailing spaces. One
        // careless encode or decode step would alter any of them.
        QTest::addColumn<QString>("name");
        for (const char* name : { "b c.pdf", "中文 文件.pdf", "a#b.pdf", "a?b.pdf", "100%.pdf", "%20.pdf", "x%2Fy.pdf",
                                  "a;b&c=d+e.pdf", "[1] (2) {3}.pdf", "'quote\".pdf", "  lead.pdf", "trail.pdf " })
            QTest::newRow(name) << QString::fromUtf8(name);
    }
    void nastyNamesRoundTrip()
    {
        QFETCH(QString, name);
        // Each row gets a fresh temporary directory, so rows never see each other's files, and the
        // directory is removed when the slot returns.
        QTemporaryDir dir;
        // The parent folder also holds a space, a "#" and non-ASCII text, so the round trip covers
        // the folder part of the path as well as the file name.
        const QString local = dir.path() + QStringLiteral("/目录 #1/") + name;
        QVERIFY(writeFile(local, "x"));

        const QString url = helper->getAbsolutePath(local);
        QVERIFY(url.startsWith(QLatin1String("file:///")));
        // Decoding the URL must give back exactly the path written, and encoding an already
        // encoded URL must change nothing. Together these show the two conversions undo each other
        // for this name.
        QCOMPARE(helper->getLocalPath(url), local);
        QCOMPARE(helper->getAbsolutePath(url), url);
        // The QML boundary.
        QCOMPARE(QUrl(url).toLocalFile(), local);
        // processFilePath accepts a QUrl variant or a string URL variant and yields the same
        // encoded string for both. Another variant type, here an int, yields a null string.
        QCOMPARE(helper->processFilePath(QVariant::fromValue(QUrl::fromLocalFile(local))), url);
        QCOMPARE(helper->processFilePath(QVariant(url)), url);
        QVERIFY(helper->processFilePath(QVariant(42)).isNull());
        // Registry, recent-files store and thumbnails use the same key.
        QCOMPARE(WSPathKey::fromText(url), local);
        QCOMPARE(WSFileStorageManager::recordKey(url), url);
        QCOMPARE(WSFileStorageManager::recordKey(local), url);
        QCOMPARE(WSFileHelper::thumbnailKey(url), WSFileHelper::thumbnailKey(local));
        // And the file is found through either form.
        QVERIFY(helper->fileIsExists(url));
        QVERIFY(helper->pathExists(local));
        // getFileName must return the decoded name with any leading or trailing spaces intact. The
        // size of 1 matches the single byte "x" written above.
        QCOMPARE(helper->getFileName(url), name);
        QCOMPARE(helper->getFileSize(url), qint64(1));
    }

    // getBaseName drops only the last suffix. getSuffix takes only the text after the last dot of
    // the file name and ignores a dot in a folder name. getPdfFilePath swaps the extension for
    // ".pdf" and returns an encoded URL. A missing file gives size 0 and an empty modified name
    // rather than an error.
    void namesAndTimes()
    {
        QCOMPARE(helper->getBaseName(QStringLiteral("/x/a.b.pdf")), QStringLiteral("a.b"));
        QCOMPARE(helper->getSuffix(QStringLiteral("/x/a.tar.gz")), QStringLiteral("gz"));
        QCOMPARE(helper->getSuffix(QStringLiteral("/x.d/noext")), QString());
        QCOMPARE(helper->getFileName(QStringLiteral("file:///x/%E4%B8%AD.pdf")), QStringLiteral("中.pdf"));
        QCOMPARE(helper->getPdfFilePath(QStringLiteral("/x/报告 #2.docx")), QStringLiteral("file:///x/%E6%8A%A5%E5%91%8A%20%232.pdf"));
        QCOMPARE(helper->getFileSize(QStringLiteral("/definitely/missing.pdf")), qint64(0));
        QVERIFY(helper->getModifiedName(QStringLiteral("/definitely/missing.pdf")).isEmpty());

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("t.pdf"));
        QVERIFY(writeFile(file, "12345"));
        // The stamp is a local time with no zone. getModifiedName must format it back in the
        // "yyyy-MM-dd HH:mm:ss" shape shown in the expected string.
        const QDateTime stamp(QDate(2024, 2, 29), QTime(13, 4, 5));
        QFile f(file);
        // setFileTime works on an open file, so the file is opened before the modification time is
        // set and closed afterwards.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        f.close();
        QCOMPARE(helper->getModifiedName(QUrl::fromLocalFile(file).toString()), QStringLiteral("2024-02-29 13:04:05"));
    }

    // Unlike WSCreateFlow::fileKind, which its own test shows ignoring case, getFileType matches
    // suffixes case-sensitively, so "x.PDF" and "scan.HEIC" are Unsupported. Only the last suffix
    // counts, so "a.tar.gz" is Unsupported. A dot in a folder name gives no suffix, and a file URL
    // is classified by its suffix as well.
    void fileTypes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("type");
        QTest::newRow("pdf") << "/a/x.pdf" << int(WSFileHelper::Pdf);
        QTest::newRow("PDF capital") << "/a/x.PDF" << int(WSFileHelper::Unsupported);
        QTest::newRow("heic") << "/a/scan.heic" << int(WSFileHelper::Pic);
        QTest::newRow("HEIC capital") << "/a/scan.HEIC" << int(WSFileHelper::Unsupported);
        for (const char* s : { "jpg", "png", "jpeg", "bmp" })
            QTest::newRow(s) << QStringLiteral("/a/x.%1").arg(QLatin1String(s)) << int(WSFileHelper::Pic);
        for (const char* s : { "doc", "docx", "dotx", "xls", "xlsx", "xltx", "ppt", "pptx", "potx" })
            QTest::newRow(s) << QStringLiteral("/a/x.%1").arg(QLatin1String(s)) << int(WSFileHelper::Office);
        for (const char* s : { "wps", "wpt", "et", "ett", "dps", "dpt", "txt", "odp", "otp", "ods", "ots", "odt", "ott",
                               "otg", "odg", "odf" })
            QTest::newRow(s) << QStringLiteral("/a/x.%1").arg(QLatin1String(s)) << int(WSFileHelper::WsAndOdf);
        QTest::newRow("ofd") << "/a/x.ofd" << int(WSFileHelper::Ofd);
        QTest::newRow("tar.gz") << "/a/a.tar.gz" << int(WSFileHelper::Unsupported);
        QTest::newRow("no suffix") << "/a/pdf" << int(WSFileHelper::Unsupported);
        QTest::newRow("url form") << "file:///a/%E4%B8%AD%23.pdf" << int(WSFileHelper::Pdf);
        QTest::newRow("dot in folder only") << "/a.pdf/readme" << int(WSFileHelper::Unsupported);
    }
    void fileTypes()
    {
        QFETCH(QString, path);
        QFETCH(int, type);
        QCOMPARE(int(helper->getFileType(path)), type);
    }

    void temporaryPaths()
    {
        // With a umask of 022, a folder made with default permissions would be readable by group
        // and others. The owner-only check at the end therefore shows that the helper sets the
        // mode itself. The scope guard restores the old mask even when a failed check returns
        // early from the slot.
        const mode_t oldMask = ::umask(022);
        const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
        // Two calls with the same name must give distinct paths. Each file sits in its own
        // subfolder with a six-character name under tempTransferFolder, and the file keeps the
        // given name plus ".pdf".
        const QString first = helper->getLocalPath(helper->getTempTransferFilePath(QStringLiteral("文本")));
        const QString second = helper->getLocalPath(helper->getTempTransferFilePath(QStringLiteral("文本")));
        QVERIFY(first != second);
        QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("文本.pdf"));
        QCOMPARE(QFileInfo(first).dir().dirName().size(), 6);
        QVERIFY(QFileInfo(first).dir().exists());
        QCOMPARE(QFileInfo(QFileInfo(first).absolutePath()).absolutePath(), WSFileHelper::tempTransferFolder());

        // Merge files sit directly in tempMergeFolder under the given name plus ".pdf", with no
        // subfolder.
        const QString merge = helper->getLocalPath(helper->getTempMergeFilePath(QStringLiteral("合并 #1")));
        QCOMPARE(merge, WSFileHelper::tempMergeFolder() + QStringLiteral("/合并 #1.pdf"));
        QVERIFY(QFileInfo(WSFileHelper::tempMergeFolder()).isDir());

        // Names from outside never leave their folder.
        for (const QString& evil : { QStringLiteral("../../evil"), QStringLiteral(".."), QStringLiteral("a/b"), QString() }) {
            // Whatever the name, whether parent references, a slash or an empty string, the
            // resulting file's folder must be tempMergeFolder itself.
            const QString p = helper->getLocalPath(helper->getTempMergeFilePath(evil));
            QCOMPARE(QFileInfo(p).absolutePath(), WSFileHelper::tempMergeFolder());
        }
        // Sign template paths get the same containment, inside cacheFolder()/signTmpls, and a
        // ".png" suffix.
        const QString tmpl = helper->getLocalPath(helper->getSignTmplPath(QStringLiteral("../../x")));
        QCOMPARE(QFileInfo(tmpl).absolutePath(), WSFileHelper::cacheFolder() + QStringLiteral("/signTmpls"));
        QCOMPARE(helper->getLocalPath(helper->getSignTmplPath(QStringLiteral("tmpl_42"))),
                 WSFileHelper::cacheFolder() + QStringLiteral("/signTmpls/tmpl_42.png"));
        // getSignTmplTempPath takes no name. It yields a file in tempSignTmpls whose whole file
        // name is ten characters long.
        const QString signTemp = helper->getLocalPath(helper->getSignTmplTempPath());
        QCOMPARE(QFileInfo(signTemp).absolutePath(), WSFileHelper::cacheFolder() + QStringLiteral("/tempSignTmpls"));
        QCOMPARE(QFileInfo(signTemp).fileName().size(), 10);

        // Temporary documents and signature pictures are the user's own.
        for (const QString& folder : { QFileInfo(first).absolutePath(), WSFileHelper::tempTransferFolder(),
                                       WSFileHelper::tempMergeFolder(), QFileInfo(tmpl).absolutePath(),
                                       QFileInfo(signTemp).absolutePath() })
            QVERIFY2(QFileInfo(folder).permissions() == (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                     qPrintable(folder));
    }

    // The two temporary folders are filled with a plain file, a hidden file, a nested folder and a
    // symbolic link to a folder outside the cache. Files are also put in signTmpls and directly in
    // the cache. clearAllTempFiles must empty both temporary folders, hidden entries included, yet
    // keep the folders themselves and everything else.
    void temporaryFoldersEmptied()
    {
        const QString cache = WSFileHelper::cacheFolder();
        QTemporaryDir outside;
        const QString precious = outside.filePath(QStringLiteral("keep.txt"));
        QVERIFY(writeFile(precious, "keep"));

        QVERIFY(writeFile(WSFileHelper::tempMergeFolder() + QStringLiteral("/a.pdf"), "a"));
        QVERIFY(writeFile(WSFileHelper::tempMergeFolder() + QStringLiteral("/.hidden"), "h"));
        QVERIFY(writeFile(WSFileHelper::tempTransferFolder() + QStringLiteral("/abc123/deep/b.pdf"), "b"));
        // If the clearing followed this link, it would delete keep.txt in the outside folder,
        // which the readFile check below would catch.
        QVERIFY(QFile::link(outside.path(), WSFileHelper::tempTransferFolder() + QStringLiteral("/link")));
        QVERIFY(writeFile(cache + QStringLiteral("/signTmpls/t.png"), "t"));
        QVERIFY(writeFile(cache + QStringLiteral("/sentinel"), "s"));

        helper->clearAllTempFiles();
        QVERIFY(QFileInfo(WSFileHelper::tempMergeFolder()).isDir());
        QVERIFY(QFileInfo(WSFileHelper::tempTransferFolder()).isDir());
        // The filter includes Hidden and System, so ".hidden" and special entries such as links
        // are still listed and would fail the check.
        QVERIFY(QDir(WSFileHelper::tempMergeFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty());
        QVERIFY(QDir(WSFileHelper::tempTransferFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty());
        // A link is removed, never followed; other folders stay.
        QCOMPARE(readFile(precious), QByteArray("keep"));
        QVERIFY(QFile::exists(cache + QStringLiteral("/signTmpls/t.png")));

        // Folders outside the cache, or the cache itself, are never emptied.
        helper->clearTempFiles(QStringLiteral("/.."));
        helper->clearTempFiles(QStringLiteral("/"));
        helper->clearTempFiles(QStringLiteral("/../../../") + outside.path());
        QVERIFY(QFile::exists(cache + QStringLiteral("/sentinel")));
        QCOMPARE(readFile(precious), QByteArray("keep"));
        // This call has no check after it; it only has to return when the named folder doesn't
        // exist.
        helper->clearTempFiles(QStringLiteral("/doesNotExist"));
    }

    // A save target inside the transfer or merge folders is redirected to the first desktop
    // location under the same file name, whether it arrives plain, as an encoded URL, or through
    // "..". Paths elsewhere stay as given, including a folder whose name only starts with
    // tempMergeFiles.
    void adjustSavePath_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        // value(0) gives an empty string when no desktop location is reported. The expected
        // outputs would then start at "/".
        const QString desktop = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).value(0);
        const QString transfer = WSFileHelper::tempTransferFolder() + QStringLiteral("/Ab12Cd/未标题.pdf");
        const QString merge = WSFileHelper::tempMergeFolder() + QStringLiteral("/合并 #1.pdf");
        QTest::newRow("transfer") << transfer << desktop + QStringLiteral("/未标题.pdf");
        QTest::newRow("merge") << merge << desktop + QStringLiteral("/合并 #1.pdf");
        QTest::newRow("merge as url") << QUrl::fromLocalFile(merge).toString(QUrl::FullyEncoded)
                                      << desktop + QStringLiteral("/合并 #1.pdf");
        QTest::newRow("dot-dot into merge") << WSFileHelper::tempTransferFolder() + QStringLiteral("/../tempMergeFiles/x.pdf")
                                            << desktop + QStringLiteral("/x.pdf");
        QTest::newRow("elsewhere") << "/home/u/doc.pdf"
                                   << "/home/u/doc.pdf";
        QTest::newRow("similar name") << WSFileHelper::cacheFolder() + QStringLiteral("/tempMergeFilesX/a.pdf")
                                      << WSFileHelper::cacheFolder() + QStringLiteral("/tempMergeFilesX/a.pdf");
    }
    void adjustSavePath()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        // isSaveTargetAllowed must be true exactly for inputs that adjustSavePath leaves
        // unchanged, and an adjusted path must always be allowed. This keeps the two functions in
        // agreement about which folders are off limits.
        QCOMPARE(helper->adjustSavePath(input), output);
        QCOMPARE(helper->isSaveTargetAllowed(input), input == output);
        QVERIFY(helper->isSaveTargetAllowed(helper->adjustSavePath(input)));
    }

    // isFileCreatFromClipBoard is judged against the real temporary folders, not a folder name. A
    // path that merely contains "tempMergeFiles" somewhere else does not count.
    void documentKnowsItsTemporaryFiles()
    {
        WSDocument doc(nullptr, nullptr);
        doc.setFilePath(WSFileHelper::tempMergeFolder() + QStringLiteral("/x.pdf"));
        QVERIFY(doc.isFileCreatFromClipBoard());
        doc.setFilePath(WSFileHelper::tempTransferFolder() + QStringLiteral("/Ab12Cd/x.pdf"));
        QVERIFY(doc.isFileCreatFromClipBoard());
        doc.setFilePath(QStringLiteral("/home/u/Folidex/tempMergeFiles/x.pdf"));
        QVERIFY(!doc.isFileCreatFromClipBoard());
    }

    // checkFileOpenPWD returns false only for an encrypted file given an empty or wrong password.
    // It returns true for a missing file, for an unencrypted file with any password, for a damaged
    // file it can't parse, and for either the user or the owner password of the encrypted file. It
    // accepts plain paths and encoded URLs alike.
    void checkOpenPassword()
    {
        QTemporaryDir dir;
        const QString plain = dir.filePath(QStringLiteral("plain #1.pdf"));
        const QString locked = dir.filePath(QStringLiteral("加密 ?.pdf"));
        QVERIFY(folidex::test::writePdf(plain, 1));
        QVERIFY(folidex::test::qpdfEncrypt(plain, locked, QStringLiteral("user-pw"), QStringLiteral("owner-pw"), 256));

        QVERIFY(helper->checkFileOpenPWD(QStringLiteral("/definitely/missing.pdf"), QStringLiteral("x")));
        QVERIFY(helper->checkFileOpenPWD(plain, QString()));
        QVERIFY(helper->checkFileOpenPWD(plain, QStringLiteral("anything")));
        QVERIFY(!helper->checkFileOpenPWD(locked, QString()));
        QVERIFY(!helper->checkFileOpenPWD(locked, QStringLiteral("wrong")));
        QVERIFY(helper->checkFileOpenPWD(locked, QStringLiteral("user-pw")));
        QVERIFY(helper->checkFileOpenPWD(QUrl::fromLocalFile(locked).toString(QUrl::FullyEncoded), QStringLiteral("owner-pw")));
        const QString damaged = dir.filePath(QStringLiteral("damaged.pdf"));
        QVERIFY(writeFile(damaged, "%PDF-1.7 nonsense"));
        QVERIFY(helper->checkFileOpenPWD(damaged, QStringLiteral("x")));
    }

    // After moveFile, the target holds the source's bytes and the source still exists with the
    // same bytes. What is checked here is the content arriving over an existing target.
    void moveFileNeverLosesTheTarget()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("源 #.pdf"));
        const QString target = dir.filePath(QStringLiteral("目标 ?.pdf"));
        QVERIFY(writeFile(source, "new content"));
        QVERIFY(writeFile(target, "old content"));
        // The target is owner-only and the source is readable by others. A target replaced by a
        // fresh file, or given the source's mode, would therefore show ReadOther.
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));

        QVERIFY(helper->moveFile(QUrl::fromLocalFile(source).toString(), target));
        QCOMPARE(readFile(target), QByteArray("new content"));
        QCOMPARE(readFile(source), QByteArray("new content"));
        // The target keeps its own mode (a fresh file would be readable by others).
        QVERIFY(!(QFile::permissions(target) & (QFileDevice::ReadOther | QFileDevice::ReadGroup)));
        QVERIFY(QFile::permissions(source) & QFileDevice::ReadOther);

        // A missing source leaves the target as it was, and no stray file beside it.
        QVERIFY(!helper->moveFile(dir.filePath(QStringLiteral("missing.pdf")), target));
        QCOMPARE(readFile(target), QByteArray("new content"));
        QVERIFY(helper->moveFile(target, target));
        QCOMPARE(readFile(target), QByteArray("new content"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }

    // Each thumbnail name starts with thumbnailKey, the hex MD5 of the UTF-8 local path, and then
    // carries suffixes such as "_0_100x100.jpg". Removal takes every thumbnail of a file, here
    // both, and leaves other files' thumbnails alone.
    void thumbnailsRemoved()
    {
        const QString thumbs = WSFileHelper::thumbnailFolder();
        const QString file = QStringLiteral("/docs/报告 #1.pdf");
        const QString other = QStringLiteral("/docs/other.pdf");
        const QString key = QString::fromLatin1(QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Md5).toHex());
        const QString otherKey = WSFileHelper::thumbnailKey(other);
        QCOMPARE(WSFileHelper::thumbnailKey(file), key);
        for (const QString& name : { key + QStringLiteral("_0_100x100.jpg"), key + QStringLiteral("_2_50x70.jpg"),
                                     otherKey + QStringLiteral("_0_100x100.jpg") })
            QVERIFY(writeFile(thumbs + QLatin1Char('/') + name, "j"));

        // removeThumbnailsForFiles gets an encoded URL, and both of the file's thumbnails must
        // still go. The key therefore has to match the one computed from the plain path "/docs/报告
        // #1.pdf".
        helper->removeThumbnailsForFiles({ QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) });
        QCOMPARE(QDir(thumbs).entryList(QDir::Files), QStringList { otherKey + QStringLiteral("_0_100x100.jpg") });
        // deletePdfThumbnails takes a single plain path and clears the last remaining thumbnail.
        helper->deletePdfThumbnails(other);
        QVERIFY(QDir(thumbs).entryList(QDir::Files).isEmpty());
    }

    // For text, getClipboardItems trims it and drops it when only whitespace remains, while
    // getPasteContent returns it verbatim. For URLs, the PDF is listed and the docx dropped, and a
    // missing file gives no items. isPasteEnabled is true for text and an existing picture but
    // false for a PDF or a missing file. getPasteContent gives the file name for a file URL.
    void clipboard()
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("a #1.pdf"));
        const QString docx = dir.filePath(QStringLiteral("b.docx"));
        const QString png = dir.filePath(QStringLiteral("图.png"));
        QVERIFY(writeFile(pdf, "p"));
        QVERIFY(writeFile(docx, "d"));
        QVERIFY(writeFile(png, "i"));

        helper->copyToClipboard(QStringLiteral("  hello 世界 \n"));
        QVERIFY(helper->isPasteEnabled());
        QCOMPARE(helper->getPasteContent(), QStringLiteral("  hello 世界 \n"));
        QCOMPARE(helper->getClipboardItems(), QVariantList { QStringLiteral("hello 世界") });

        helper->copyToClipboard(QStringLiteral("   "));
        QVERIFY(helper->getClipboardItems().isEmpty());

        auto setUrls = [&](const QList<QUrl>& urls) {
            // QClipboard::setMimeData takes ownership of the QMimeData, which is why it is
            // allocated with new and never deleted here.
            auto* data = new QMimeData;
            data->setUrls(urls);
            clipboard->setMimeData(data);
        };
        setUrls({ QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(docx) });
        QCOMPARE(helper->getClipboardItems(), QVariantList { QVariant(QUrl::fromLocalFile(pdf)) });
        QVERIFY(!helper->isPasteEnabled());
        QVERIFY(helper->getPasteContent().isEmpty());

        setUrls({ QUrl::fromLocalFile(png) });
        QVERIFY(helper->isPasteEnabled());
        QCOMPARE(helper->getPasteContent(), QStringLiteral("图.png"));

        setUrls({ QUrl::fromLocalFile(pdf) });
        QVERIFY(!helper->isPasteEnabled());
        QCOMPARE(helper->getPasteContent(), QStringLiteral("a #1.pdf"));

        setUrls({ QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.png"))) });
        QVERIFY(!helper->isPasteEnabled());
        QVERIFY(helper->getClipboardItems().isEmpty());
    }
};

FOLIDEX_TEST_MAIN(TestFileHelper)
#include "tst_file_helper.moc"
