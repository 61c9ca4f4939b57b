// The recent-files store: schema, migration, records, renames and the password columns.
#include "TestSupport.h"
#include "WSDatabaseManager.h"
#include "WSFileHelper.h"
#include "WSFileStorageManager.h"
#include "WSMupdfManager.h"
#include "WSPathKey.h"
#include "WSPrompt.h"
#include "WSUtil.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {
// Test prompt that records each warning instead of showing it, so a test can compare the exact
// warning text; initTestCase installs it as the shared prompt.
class RecordingPrompt : public WSPrompt
{
public:
    // Warnings pile up in the order they were raised, so each test that checks them clears the
    // list first.
    QStringList warnings;
    void warn(const QString& text) override { warnings.append(text); }
};

// Where the test expects the store's database to live; initTestCase checks that the database
// manager reports this same path.
QString databaseFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/file_storage.db");
}

// Builds a database the way an older version left it, on a connection of its own.
void writeLegacyDatabase(const QStringList& statements)
{
    // The folder is created first so the file can be made on a first run, and any earlier file is
    // removed so the statements below start from an empty database.
    QDir().mkpath(QFileInfo(databaseFile()).absolutePath());
    QFile::remove(databaseFile());
    {
        // A separate named connection leaves the default connection used by the database manager
        // alone. The inner scope destroys this handle and the query before removeDatabase runs, as
        // Qt requires for a connection that is still in use.
        QSqlDatabase legacy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("legacy"));
        legacy.setDatabaseName(databaseFile());
        // QVERIFY returns from this helper only; the failure is still recorded, but the calling
        // test carries on.
        QVERIFY(legacy.open());
        QSqlQuery q(legacy);
        for (const QString& sql : statements)
            QVERIFY2(q.exec(sql), qPrintable(sql));
        legacy.close();
    }
    // Frees the connection name so a later call can add a connection under the same name.
    QSqlDatabase::removeDatabase(QStringLiteral("legacy"));
}

// Collects the raw bytes of the database file and its rollback journal and WAL files, if they
// exist. A search for a secret then covers freed pages and data not yet written back to the main
// file. A file that cannot be opened adds nothing.
QByteArray databaseBytes()
{
    QByteArray all;
    for (const QString& suffix : { QString(), QStringLiteral("-journal"), QStringLiteral("-wal") }) {
        QFile f(databaseFile() + suffix);
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

QStringList columnsOfFiles()
{
    QStringList names;
    QSqlQuery q = WSDatabaseManager::instance()->selectQuery(QStringLiteral("PRAGMA table_info(files)"));
    while (q.next())
        names.append(q.value(1).toString());
    return names;
}

// Makes parent folders as needed and returns true only if the file opened and every byte was
// written; the file closes when it goes out of scope.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Finds the listed entry whose local-path field matches, comparing the plain path rather than the
// URL key; an empty map means the file is not listed, which tests check with isEmpty.
QVariantMap entryFor(const QString& local)
{
    const QVariantList all = WSFileStorageManager::instance()->getAllFiles();
    for (const QVariant& v : all) {
        if (v.toMap().value(QStringLiteral("pdfFilePath")).toString() == local)
            return v.toMap();
    }
    return {};
}
}

// Slots run in declaration order against one shared store and database, so records from earlier
// slots are still present in later ones.
class TestFileStorage : public QObject
{
    Q_OBJECT
    RecordingPrompt prompt;
    // Set only in initTestCase, after the prepared database file has been written.
    WSFileStorageManager* store = nullptr;
    // Folder for files made by makeFile; it is removed with the test object.
    QTemporaryDir dir;
    // The time the injected clock returns, so the stored open times can be predicted exactly.
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(8, 0, 0));

    // Ignores whether the write succeeded; the path is returned either way.
    QString makeFile(const QString& name, const QByteArray& bytes = "x")
    {
        const QString path = dir.path() + QLatin1Char('/') + name;
        writeFile(path, bytes);
        return path;
    }
    // Moves the fake clock forward one minute. Open times are stored to the second, so each open
    // gets a distinct time and a strict newest-first order: three opens in a row come back listed
    // third, second, first.
    void tick() { now = now.addSecs(60); }
    // Records a plain open: no passwords, not open in another tab, no new name, and the default
    // record type.
    bool open(const QString& path, bool starred = false)
    {
        tick();
        return store->saveFileRecord(path, QString(), QString(), false, starred, QString());
    }

private slots:
    void initTestCase()
    {
        // The clock lambda captures this, so it has to be cleared in cleanupTestCase before the
        // object goes away.
        WSPrompt::setInstance(&prompt);
        WSFileStorageManager::setClock([this]() { return now; });
        // A database from a version that stored open passwords, with one such row deleted
        // again (its bytes stay in free space).
        writeLegacyDatabase({
            QStringLiteral("PRAGMA secure_delete=OFF"),
            QStringLiteral("CREATE TABLE files (id INTEGER PRIMARY KEY AUTOINCREMENT, filePath TEXT UNIQUE, starred BOOLEAN "
                           "DEFAULT false, openTime DATETIME DEFAULT CURRENT_TIMESTAMP, openPwd TEXT)"),
            QStringLiteral("INSERT INTO files (filePath, starred, openTime, openPwd) VALUES ('file:///old/one.pdf', 1, "
                           "'2020-01-01 10:00:00', 'LegacySecretOpen#1')"),
            QStringLiteral("INSERT INTO files (filePath, starred, openTime, openPwd) VALUES ('file:///old/two.pdf', 0, "
                           "'2021-01-01 10:00:00', NULL)"),
            QStringLiteral("INSERT INTO files (filePath, starred, openTime, openPwd) VALUES ('file:///old/three.pdf', 0, "
                           "'2021-01-01 10:00:00', 'LegacyDeletedSecret')"),
            QStringLiteral("DELETE FROM files WHERE filePath = 'file:///old/three.pdf'"),
        });
        // Proves the deleted row's secret is still in free space before the store opens, so the
        // absence check in the next slot shows real wiping; secure_delete=OFF above keeps the
        // freed bytes.
        QVERIFY(databaseBytes().contains("LegacyDeletedSecret"));
        // The first instance() call opens the database, so it must come after the prepared file is
        // written.
        store = WSFileStorageManager::instance();
        QVERIFY(WSDatabaseManager::instance()->isOpen());
        QCOMPARE(WSDatabaseManager::instance()->databasePath(), databaseFile());
    }

    void legacyPasswordsAreWipedAtStart()
    {
        // After start-up the table has an editPwd column added at the end; openPwd is kept as a
        // column but emptied.
        QCOMPARE(columnsOfFiles(), (QStringList { "id", "filePath", "starred", "openTime", "openPwd", "editPwd" }));
        const QByteArray bytes = databaseBytes();
        // Both the live row's password and the one left in freed space must be gone from every
        // file.
        QVERIFY(!bytes.contains("LegacySecretOpen#1"));
        QVERIFY(!bytes.contains("LegacyDeletedSecret"));
        // The rows themselves survive.
        QCOMPARE(store->getFileOpenPwd(QStringLiteral("file:///old/one.pdf")), QString());
        QVERIFY(store->fileIsStarred(QStringLiteral("file:///old/one.pdf")));
        // The stored key is a file URL, but entryFor matches on the plain local path.
        const QVariantMap one = entryFor(QStringLiteral("/old/one.pdf"));
        QCOMPARE(one.value(QStringLiteral("openTime")).toString(), QStringLiteral("2020-01-01 10:00:00"));
        // The file does not exist on disk, so it reports 0 bytes and is still listed.
        QCOMPARE(one.value(QStringLiteral("size")).toLongLong(), 0LL); // missing on disk, still listed
        QCOMPARE(one.value(QStringLiteral("sizeText")).toString(), QStringLiteral("0 B"));
        // A row that never had a password also survives start-up.
        QVERIFY(!entryFor(QStringLiteral("/old/two.pdf")).isEmpty());
    }

    void oldestSchemaMigratesWithItsRows()
    {
        // Closes the database so the file below can replace it; openStore then reopens and
        // migrates it.
        WSDatabaseManager::instance()->closeDatabase();
        writeLegacyDatabase({
            QStringLiteral("CREATE TABLE IF NOT EXISTS files (id INTEGER PRIMARY KEY AUTOINCREMENT, filePath TEXT UNIQUE, "
                           "starred BOOLEAN DEFAULT false, openTime DATETIME DEFAULT CURRENT_TIMESTAMP)"),
            QStringLiteral("INSERT INTO files (filePath, starred, openTime) VALUES ('file:///old/a.pdf', 1, '2019-05-05 05:05:05')"),
        });
        QVERIFY(store->openStore());
        QCOMPARE(columnsOfFiles(), (QStringList { "id", "filePath", "starred", "openTime", "openPwd", "editPwd" }));
        // A plain path finds a row stored under its file URL.
        QVERIFY(store->fileIsStarred(QStringLiteral("/old/a.pdf")));
        QCOMPARE(entryFor(QStringLiteral("/old/a.pdf")).value(QStringLiteral("openTime")).toString(),
                 QStringLiteral("2019-05-05 05:05:05"));
        // Opening twice is refused; the schema step is idempotent.
        QVERIFY(!WSDatabaseManager::instance()->openDatabase(QStringLiteral("file_storage.db")));
        // One name is a column that already exists and the other is SQL-looking text. After the
        // call there are still six columns, so the text was neither run as SQL nor added as a
        // column, and the table was not dropped.
        QStringList columns { QStringLiteral("openPwd"), QStringLiteral("x TEXT); DROP TABLE files; --") };
        store->alertColumnsIfNeeded(columns);
        QCOMPARE(columnsOfFiles().size(), 6);
    }

    void passwordsNeverReachTheDatabase()
    {
        // The same record is saved twice, once through the insert path and once through the update
        // path, and both times passwords are given.
        const QString file = makeFile(QStringLiteral("locked.pdf"));
        tick();
        QVERIFY(store->saveFileRecord(file, QStringLiteral("OpenSecret-在这里-123"), QStringLiteral("EditSecret-456"),
                                      false, false, QString()));
        tick();
        QVERIFY(store->saveFileRecord(file, QStringLiteral("OpenSecret-在这里-123"), QStringLiteral("EditSecret-456"),
                                      false, false, QString()));
        // Both getters return empty even right after a save that supplied passwords.
        QCOMPARE(store->getFileOpenPwd(file), QString());
        QCOMPARE(store->getFileEditPwd(file), QString());
        const QByteArray bytes = databaseBytes();
        QVERIFY(!bytes.contains("OpenSecret"));
        QVERIFY(!bytes.contains("EditSecret"));
        // The CJK part is searched for as UTF-8, the encoding the text would take in the database
        // bytes.
        QVERIFY(!bytes.contains(QStringLiteral("在这里").toUtf8()));
    }

    void newAndReopened()
    {
        // Space, '#', '?', '%' and CJK characters all need percent-encoding in a URL, so the
        // stored key and the local path clearly differ.
        const QString file = makeFile(QStringLiteral("新 文件 #1?%.pdf"), "12345");
        // The URL text form that the store uses as the record's key.
        const QString key = WSPathKey::toUrlText(file);
        QVERIFY(open(file));
        // The time string expected in openTime, using the same second-precision format as the
        // stored value.
        const QString firstTime = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVariantMap entry = entryFor(file);
        QCOMPARE(entry.value(QStringLiteral("filePath")).toString(), key);
        QCOMPARE(entry.value(QStringLiteral("fileName")).toString(), QStringLiteral("新 文件 #1?%.pdf"));
        QCOMPARE(entry.value(QStringLiteral("baseName")).toString(), QStringLiteral("新 文件 #1?%"));
        // The folder is given as a plain local path, not a URL.
        QCOMPARE(entry.value(QStringLiteral("folderPath")).toString(), dir.path());
        QCOMPARE(entry.value(QStringLiteral("size")).toLongLong(), 5LL);
        QCOMPARE(entry.value(QStringLiteral("openTime")).toString(), firstTime);
        QCOMPARE(entry.value(QStringLiteral("selected")).toBool(), false);

        // Reopened through the other path form: the same record, a new time.
        tick();
        // The URL string form of the same path must update the existing record rather than add a
        // second one.
        QVERIFY(store->saveFileRecord(QUrl::fromLocalFile(file).toString(), QString(), QString(), false, false, QString()));
        QVERIFY(entryFor(file).value(QStringLiteral("openTime")).toString() != firstTime);
        // Already open in another tab: nothing written.
        tick();
        // The fourth argument marks the file as already open; the call returns false.
        QVERIFY(!store->saveFileRecord(key, QString(), QString(), true, false, QString()));
        // Counts records under this key. With the plain path, the URL string and the key all used
        // above, exactly one record must exist.
        int count = 0;
        for (const QVariant& v : store->getAllFiles())
            count += v.toMap().value(QStringLiteral("filePath")).toString() == key;
        QCOMPARE(count, 1);
    }

    void refusedInputs()
    {
        prompt.warnings.clear();
        // A blank path is refused without any warning.
        QVERIFY(!store->saveFileRecord(QStringLiteral("   "), QString(), QString(), false, false, QString()));
        QVERIFY(prompt.warnings.isEmpty());
        // A path to a file that does not exist is refused with exactly this one warning.
        QVERIFY(!store->saveFileRecord(dir.filePath(QStringLiteral("missing.pdf")), QString(), QString(), false, false, QString()));
        QCOMPARE(prompt.warnings, QStringList { QStringLiteral("文件不存在") });
        // Empty inputs give false, an empty string, or a refused delete rather than touching any
        // record.
        QVERIFY(!store->fileIsStarred(QString()));
        QVERIFY(store->getFileOpenPwd(QString()).isEmpty());
        QVERIFY(!store->deleteFileRecord({}));
    }

    void starring()
    {
        const QString file = makeFile(QStringLiteral("star.pdf"));
        // Counts star-change signals for both calls below.
        QSignalSpy spy(store, &WSFileStorageManager::starStatusChanged);
        // No record yet: inserted with the star set.
        QVERIFY(store->saveFileRecord(file, QString(), QString(), false, true, QString(),
                                      WSFileStorageManager::FileRecordTypeUpdateStarredStatus));
        QVERIFY(store->fileIsStarred(file));
        // A record inserted through a star update still gets an open time.
        QVERIFY(!entryFor(file).value(QStringLiteral("openTime")).toString().isEmpty());
        // The URL form of the path reaches the same record to clear the star.
        QVERIFY(store->saveFileRecord(QUrl::fromLocalFile(file).toString(), QString(), QString(), false, false, QString(),
                                      WSFileStorageManager::FileRecordTypeUpdateStarredStatus));
        QVERIFY(!store->fileIsStarred(file));
        // The two calls together raise exactly one signal, and it carries the URL key rather than
        // the form passed in.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), WSPathKey::toUrlText(file));
    }

    // The result column holds either the expected file name or the expected warning. renames()
    // tells them apart by a dot: every expected name here contains one, including "x.", and no
    // warning does.
    void renames_data()
    {
        QTest::addColumn<QString>("oldName");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("result"); // the new file name, or the warning shown
        QTest::newRow("ok") << "old.pdf"
                            << "report"
                            << "report.pdf";
        QTest::newRow("nasty new name") << "old2.pdf"
                                        << "报告 #1?%"
                                        << "报告 #1?%.pdf";
        // With no old suffix the new name gets an empty suffix after a dot, so "x" becomes "x.".
        QTest::newRow("no suffix gets a dot") << "nosuffix"
                                              << "x"
                                              << "x.";
        // Collides with taken.pdf, which renames() creates in each row's folder.
        QTest::newRow("existing name") << "old3.pdf"
                                       << "taken"
                                       << "文件所在文件夹存在同名文件";
        QTest::newRow("parent folder") << "old4.pdf"
                                       << "../x"
                                       << "文件名无效";
        QTest::newRow("slash") << "old5.pdf"
                               << "a/b"
                               << "文件名无效";
        QTest::newRow("dot") << "old6.pdf"
                             << "."
                             << "文件名无效";
        QTest::newRow("dot dot") << "old7.pdf"
                                 << ".."
                                 << "文件名无效";
        // A name with an embedded NUL character in the middle.
        QTest::newRow("nul") << "old8.pdf" << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "文件名无效";
        QTest::newRow("blank") << "old9.pdf"
                               << "  "
                               << "文件名不能为空";
    }
    void renames()
    {
        QFETCH(QString, oldName);
        QFETCH(QString, newName);
        QFETCH(QString, result);
        // Each row gets a fresh folder, so names from one row never clash with another; the folder
        // is removed at the end of the row.
        QTemporaryDir folder;
        const QString oldPath = folder.filePath(oldName);
        QVERIFY(writeFile(oldPath, "original"));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("taken.pdf")), "other"));
        // The file is opened with the star set, so the test can check that the star moves with the
        // record.
        QVERIFY(open(oldPath, true));
        const QString oldKey = WSPathKey::toUrlText(oldPath);

        prompt.warnings.clear();
        // The rename signal carries the old key and the new key.
        QSignalSpy spy(store, &WSFileStorageManager::renameFile);
        const bool ok = store->saveFileRecord(oldKey, QString(), QString(), false, false, newName,
                                              WSFileStorageManager::FileRecordTypeRename);
        if (result.contains(QLatin1Char('.'))) {
            const QString newPath = folder.filePath(result);
            const QString newKey = WSPathKey::toUrlText(newPath);
            QVERIFY(ok);
            QVERIFY(prompt.warnings.isEmpty());
            QVERIFY(!QFile::exists(oldPath));
            QVERIFY(QFile::exists(newPath));
            QCOMPARE(spy.size(), 1);
            QCOMPARE(spy.at(0).at(0).toString(), oldKey);
            QCOMPARE(spy.at(0).at(1).toString(), newKey);
            // The new key turns back into exactly the new local path.
            QCOMPARE(QUrl(newKey).toLocalFile(), newPath);
            QVERIFY(entryFor(oldPath).isEmpty());
            // Both the old path and the new path are checked, so the record was moved, not copied.
            QVERIFY(store->fileIsStarred(newPath)); // the record moved, star and all
        } else {
            QVERIFY(!ok);
            QCOMPARE(prompt.warnings, QStringList { result });
            QCOMPARE(spy.size(), 0);
            QVERIFY(QFile::exists(oldPath));
            QVERIFY(store->fileIsStarred(oldPath));
            QFile taken(folder.filePath(QStringLiteral("taken.pdf")));
            QVERIFY(taken.open(QIODevice::ReadOnly));
            QCOMPARE(taken.readAll(), QByteArray("other"));
            // Only the original file and taken.pdf remain in the folder, so a refused rename
            // leaves no extra file and does not overwrite taken.pdf.
            QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
        }
    }

    void renameReplacesAStaleRecordAndMovesTheOpenDocument()
    {
        QTemporaryDir folder;
        const QString oldPath = folder.filePath(QStringLiteral("draft.pdf"));
        const QString newPath = folder.filePath(QStringLiteral("final.pdf"));
        // A real one-page PDF, so the document manager can open it below.
        QVERIFY(folidex::test::writePdf(oldPath, 1));
        QVERIFY(writeFile(newPath, "gone soon"));
        QVERIFY(open(newPath));
        // The file is gone, but its record for final.pdf stays in the store.
        QVERIFY(QFile::remove(newPath)); // its record stays behind
        QVERIFY(open(oldPath));

        // The document is open under the old path; the rename must move it too.
        WSDocument* doc = WSMupdfManager::instance()->addDocument(QUrl::fromLocalFile(oldPath));
        QVERIFY(doc);
        // final.pdf has a stale record but no file on disk, so the rename goes ahead and the stale
        // record is replaced.
        QVERIFY(store->saveFileRecord(oldPath, QString(), QString(), false, false, QStringLiteral("final"),
                                      WSFileStorageManager::FileRecordTypeRename));
        QVERIFY(QFile::exists(newPath));
        // The same document object is now found under the new URL and no longer under the old one.
        QCOMPARE(WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(newPath)), doc);
        QVERIFY(!WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(oldPath)));
        QCOMPARE(doc->getFilePath(), newPath);
        QVERIFY(entryFor(oldPath).isEmpty());
        // The size matches the renamed PDF, so the listed entry is the moved record, not the stale
        // one.
        QCOMPARE(entryFor(newPath).value(QStringLiteral("size")).toLongLong(), QFileInfo(newPath).size());
        // Closes the documents so later slots start with none open.
        WSMupdfManager::instance()->closeAllDocuments();
    }

    void renameWhoseRecordCannotFollowIsUndone()
    {
        // The database refuses the record's update: the file goes back to its name, so the
        // record (and its star) still points at it.
        QTemporaryDir folder;
        const QString oldPath = folder.filePath(QStringLiteral("keep.pdf"));
        QVERIFY(writeFile(oldPath, "original"));
        QVERIFY(open(oldPath, true));
        // A temporary trigger aborts any update of filePath. It exists only on this connection and
        // only until it is dropped.
        QVERIFY(WSDatabaseManager::instance()->executeQuery(QStringLiteral(
            "CREATE TEMP TRIGGER refuse_rename BEFORE UPDATE OF filePath ON files BEGIN SELECT RAISE(ABORT, 'no'); END")));
        prompt.warnings.clear();
        const bool ok = store->saveFileRecord(oldPath, QString(), QString(), false, false, QStringLiteral("moved"),
                                              WSFileStorageManager::FileRecordTypeRename);
        // The trigger is dropped before any check, so a failing QVERIFY cannot leave it behind for
        // later slots.
        QVERIFY(WSDatabaseManager::instance()->executeQuery(QStringLiteral("DROP TRIGGER refuse_rename")));
        QVERIFY(!ok);
        // Exactly one warning is shown; its text is not pinned here.
        QCOMPARE(prompt.warnings.size(), 1);
        QVERIFY(QFile::exists(oldPath));
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("moved.pdf"))));
        QVERIFY(store->fileIsStarred(oldPath));
        // No rename note is left behind after the rename is undone.
        QSqlQuery pending = WSDatabaseManager::instance()->selectQuery(QStringLiteral("SELECT COUNT(*) FROM pending_renames"));
        QVERIFY(pending.next());
        QCOMPARE(pending.value(0).toInt(), 0);
    }

    void renameCutShortIsFinishedAtStart()
    {
        // The process ended after the file was renamed and before its record followed (the note
        // written first is all that is left); another note's file was never renamed.
        QTemporaryDir folder;
        const QString oldPath = folder.filePath(QStringLiteral("before.pdf"));
        const QString newPath = folder.filePath(QStringLiteral("after.pdf"));
        const QString untouched = folder.filePath(QStringLiteral("untouched.pdf"));
        QVERIFY(writeFile(oldPath, "x"));
        QVERIFY(writeFile(untouched, "y"));
        QVERIFY(open(oldPath, true));
        QVERIFY(open(untouched, true));
        auto* db = WSDatabaseManager::instance();
        // Writes rename notes directly. The first note's file is then renamed by hand; the second
        // note's file is never renamed.
        QVERIFY(db->executeQuery(QStringLiteral("INSERT INTO pending_renames (oldPath, newPath) VALUES (?, ?)"),
                                 { WSPathKey::toUrlText(oldPath), WSPathKey::toUrlText(newPath) }));
        QVERIFY(db->executeQuery(QStringLiteral("INSERT INTO pending_renames (oldPath, newPath) VALUES (?, ?)"),
                                 { WSPathKey::toUrlText(untouched), WSPathKey::toUrlText(folder.filePath("never.pdf")) }));
        // The file moves behind the store's back, so no record points at the new path yet.
        QVERIFY(QFile::rename(oldPath, newPath));
        QVERIFY(entryFor(newPath).isEmpty());

        // Closing and reopening makes the store process the pending notes as it starts.
        db->closeDatabase();
        QVERIFY(store->openStore());
        // The record now sits at the new path with its star.
        QVERIFY(store->fileIsStarred(newPath));
        QVERIFY(entryFor(oldPath).isEmpty());
        // The note whose file was never renamed leaves that file's record as it was.
        QVERIFY(store->fileIsStarred(untouched));
        QSqlQuery pending = db->selectQuery(QStringLiteral("SELECT COUNT(*) FROM pending_renames"));
        QVERIFY(pending.next());
        // After start-up no notes remain.
        QCOMPARE(pending.value(0).toInt(), 0);
    }

    void injectionLookingNamesStoredVerbatim()
    {
        // Names built from quotes, semicolons and comment markers; they must be stored and matched
        // as plain text.
        const QString nasty = makeFile(QStringLiteral("');DROP TABLE files;--.pdf"));
        const QString quotes = makeFile(QStringLiteral("a'b\" OR 1=1 --.pdf"));
        const QString keep = makeFile(QStringLiteral("keep.pdf"));
        QVERIFY(open(keep));
        QVERIFY(open(nasty, true));
        QVERIFY(open(quotes));
        // The key is exactly the URL form of the path and turns back into the same path.
        QCOMPARE(entryFor(nasty).value(QStringLiteral("filePath")).toString(), WSPathKey::toUrlText(nasty));
        QCOMPARE(QUrl(entryFor(nasty).value(QStringLiteral("filePath")).toString()).toLocalFile(), nasty);
        QVERIFY(store->fileIsStarred(nasty));
        QVERIFY(!store->fileIsStarred(quotes));
        // Deleting one odd name must remove only that record; the other two stay listed.
        QVERIFY(store->deleteFileRecord({ quotes }));
        QVERIFY(entryFor(quotes).isEmpty());
        QVERIFY(!entryFor(nasty).isEmpty());
        QVERIFY(!entryFor(keep).isEmpty());
        // Still six columns, so the table survived the odd names.
        QCOMPARE(columnsOfFiles().size(), 6);
    }

    void recentOrderAndDeletion()
    {
        const QString a = makeFile(QStringLiteral("order-a.pdf"));
        const QString b = makeFile(QStringLiteral("order-b.pdf"));
        const QString c = makeFile(QStringLiteral("order-c.pdf"));
        QVERIFY(open(a));
        QVERIFY(open(b));
        QVERIFY(open(c));
        // Keeps only this slot's files, since the shared database also holds records from earlier
        // slots.
        auto order = [&]() {
            QStringList names;
            for (const QVariant& v : store->getAllFiles()) {
                const QString name = v.toMap().value(QStringLiteral("fileName")).toString();
                if (name.startsWith(QLatin1String("order-")))
                    names.append(name);
            }
            return names;
        };
        // The latest open is listed first.
        QCOMPARE(order(), (QStringList { "order-c.pdf", "order-b.pdf", "order-a.pdf" }));
        // Reopening a moves it back to the top with a new time.
        QVERIFY(open(a));
        QCOMPARE(order(), (QStringList { "order-a.pdf", "order-c.pdf", "order-b.pdf" }));
        // A deleted file stays listed with size 0.
        QVERIFY(QFile::remove(b));
        QCOMPARE(entryFor(b).value(QStringLiteral("size")).toLongLong(), 0LL);
        // Three records in one statement, given in mixed forms.
        QVERIFY(store->deleteFileRecord({ a, QUrl::fromLocalFile(b).toString(), WSPathKey::toUrlText(c) }));
        QVERIFY(order().isEmpty());
    }

    void recordsSurviveARestart()
    {
        const QString file = makeFile(QStringLiteral("persist.pdf"));
        QVERIFY(open(file, true));
        WSDatabaseManager::instance()->closeDatabase();
        // With the database closed, the call returns false without failing the test.
        QVERIFY(!store->fileIsStarred(file)); // closed: every operation fails quietly
        QVERIFY(store->openStore());
        // The star comes back after reopening, so it was written to the file and not only held in
        // memory.
        QVERIFY(store->fileIsStarred(file));
    }

    // The services as the views reach them: singletons, enums as arguments, URL values.
    void qmlBoundary()
    {
        // A name with '#' and CJK characters, which must survive the trip through a QML url value.
        const QString file = makeFile(QStringLiteral("qml #1 文件.pdf"));
        tick();
        // Registers the existing singleton instances under the module name that the QML below
        // imports.
        qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSFileStorageManager", WSFileStorageManager::instance());
        qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSFileHelper", WSFileHelper::instance());
        qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSUtil", WSUtil::instance());
        // A local engine that is destroyed at the end of this slot.
        QQmlEngine engine;
        // Passed as a QUrl, the form in which views hand over file locations.
        engine.rootContext()->setContextProperty(QStringLiteral("fileUrl"), QUrl::fromLocalFile(file));
        QQmlComponent component(&engine);
        // Bindings run in order at creation: the url becomes a key, a QML enum value is passed as
        // the record type, and the later properties read only after the store call succeeded.
        // tick() above makes this record the newest, so getAllFiles()[0] is this file.
        component.setData(R"(
            import QtQml
            import ZIDed
            QtObject {
                property string key: WSFileHelper.processFilePath(fileUrl)
                property bool isPdf: WSFileHelper.getFileType(key) === WSFileHelper.Pdf
                property bool stored: WSFileStorageManager.saveFileRecord(key, "", "", false, true, "",
                                          WSFileStorageManager.FileRecordTypeUpdateStarredStatus)
                property bool starred: stored && WSFileStorageManager.fileIsStarred(key)
                property var first: stored ? WSFileStorageManager.getAllFiles()[0] : null
                property string size: WSUtil.formatBytes(1536)
            }
        )",
                          QUrl());
        QScopedPointer<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("key").toString(), WSPathKey::toUrlText(file));
        QVERIFY(object->property("isPdf").toBool());
        QVERIFY(object->property("starred").toBool());
        // 1536 bytes is 1.5 times 1024 and is expected to format as "1 KB", so the fraction is
        // dropped.
        QCOMPARE(object->property("size").toString(), QStringLiteral("1 KB"));
        // A var property that holds a JavaScript object comes back as a QJSValue and is converted
        // to a map.
        const QVariantMap first = object->property("first").value<QJSValue>().toVariant().toMap();
        QCOMPARE(first.value(QStringLiteral("pdfFilePath")).toString(), file);
        // The URL key from QML turns back into the same local path.
        QCOMPARE(QUrl(first.value(QStringLiteral("filePath")).toString()).toLocalFile(), file);
    }

    void cleanupTestCase()
    {
        // Clears the clock lambda that captures this, and the prompt that points at a member,
        // before the test object is destroyed.
        WSFileStorageManager::setClock({});
        WSPrompt::setInstance(nullptr);
    }
};

FOLIDEX_TEST_MAIN(TestFileStorage)
#include "tst_file_storage.moc"
