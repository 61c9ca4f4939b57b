// A file another program changes while it is open: never overwritten without asking, reloaded
// when nothing is pending, the user told when something is.
#include "FakeDocumentHost.h"
#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "WSMupdfManager.h"
#include "WSPrompt.h"
#include "WSSignData.h"

#include <QSignalSpy>
#include <QDateTime>
#include <QTemporaryDir>

// How long a change on disk may take to be noticed. Qt watches files through inotify, but falls
// back to looking every second when the user's inotify instances run out (many programs at once).
constexpr int kWatchTimeout = 20000;

class TestChangedFile : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    folidex::test::ScriptedPrompt prompt;

    fz_context* ctx() { return WSMupdfManager::instance()->baseContext(); }

    void addNote(WSDocument& doc)
    {
        WSSignData* item = doc.createSignData();
        item->setSignType(WSSignType::AnnotData);
        item->setPageNumber(0);
        item->setPageSize(doc.getPageSize(0));
        item->setRectInPDF(QRectF(50, 50, 20, 20));
        item->setAuthor("测试");
        item->setContent("ours");
        item->setTmpAnnotNum(doc.newTmpAnnotNum());
        doc.insertSignData(0, item);
    }

    // Another program's version with pages pages: written over the file in place, or as a new
    // file renamed over it.
    void changeBehindOurBack(const QString& path, const QString& how, int pages)
    {
        const QString other = dir.filePath("other-program.pdf");
        QVERIFY(folidex::test::writePdf(other, pages));
        QFile src(other);
        QVERIFY(src.open(QIODevice::ReadOnly));
        const QByteArray bytes = src.readAll();
        src.close();
        if (how == "in place") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write(bytes), bytes.size());
        } else {
            QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        }
        // A file written within the same clock tick as the one it replaces has the same time;
        // Qt's fallback watcher (used when inotify instances run out) compares times, so the
        // other program's version is made to look as written a moment later.
        QFile changed(path);
        QVERIFY(changed.open(QIODevice::ReadWrite));
        QVERIFY(changed.setFileTime(QDateTime::currentDateTime().addSecs(2), QFileDevice::FileModificationTime));
    }

    QString pageText(const QString& path) { return folidex::test::pdfToText(path); }

private slots:
    void initTestCase()
    {
        WSPrompt::setInstance(&prompt);
        folidex::test::documentHost().signedIn = true;
    }
    void init()
    {
        prompt.warnings.clear();
        prompt.changedAsked.clear();
        prompt.changedAnswer = WSPrompt::CancelChangedFileSave;
    }

    void saveAsksBeforeOverwriting_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        for (const char* how : { "in place", "renamed over" }) {
            QTest::addRow("%s, cancel", how) << how << int(WSPrompt::CancelChangedFileSave);
            QTest::addRow("%s, save as", how) << how << int(WSPrompt::SaveChangedFileAs);
            QTest::addRow("%s, overwrite", how) << how << int(WSPrompt::OverwriteChangedFile);
        }
    }
    void saveAsksBeforeOverwriting()
    {
        QFETCH(QString, how);
        QFETCH(int, answer);
        const QString path = dir.filePath(QString("ask %1 %2.pdf").arg(how).arg(answer));
        QVERIFY(folidex::test::writePdf(path, 1));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        addNote(doc);
        changeBehindOurBack(path, how, 3);
        QVERIFY(doc.fileChangedOnDisk());

        prompt.changedAnswer = WSPrompt::ChangedFileChoice(answer);
        QStringList& saveAs = folidex::test::documentHost().saveAsRequests;
        saveAs.clear();
        const int result = doc.saveDocument();
        QCOMPARE(prompt.changedAsked, QStringList({ QFileInfo(path).fileName() }));
        if (answer == WSPrompt::OverwriteChangedFile) {
            QCOMPARE(result, 0);
            QVERIFY(folidex::test::qpdfCheck(path));
            QCOMPARE(pageText(path).count("Page "), 1);
            QVERIFY(!doc.haveSignData());
            // What we wrote is what we know now: the next save asks nothing.
            QVERIFY(!doc.fileChangedOnDisk());
            addNote(doc);
            QCOMPARE(doc.saveDocument(), 0);
            QCOMPARE(prompt.changedAsked.size(), 1);
        } else {
            // The other program's version stays whole and the edits stay pending; the user chose
            // not to overwrite it, which is no failure.
            QCOMPARE(result, int(WSDocument::SaveCancelled));
            QCOMPARE(pageText(path).count("Page "), 3);
            QVERIFY(doc.haveSignData());
            QCOMPARE(saveAs, answer == WSPrompt::SaveChangedFileAs ? QStringList({ path }) : QStringList());
        }
    }

    void compressingOverAChangedFileAsks()
    {
        const QString path = dir.filePath("compress.pdf");
        QVERIFY(folidex::test::writePdf(path, 1));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        changeBehindOurBack(path, "renamed over", 3);
        QCOMPARE(doc.compressDoc(QUrl(), 0.5f), 1); // the user declined: nothing done
        QCOMPARE(prompt.changedAsked.size(), 1);
        QCOMPARE(pageText(path).count("Page "), 3);
    }

    void unchangedFileSavesWithoutAsking()
    {
        const QString path = dir.filePath("plain.pdf");
        QVERIFY(folidex::test::writePdf(path, 1));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        addNote(doc);
        QCOMPARE(doc.saveDocument(), 0);
        addNote(doc);
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(prompt.changedAsked.isEmpty());
        QVERIFY(prompt.warnings.isEmpty());
    }

    void changedFileIsReloadedWhenNothingIsPending()
    {
        const QString path = dir.filePath("watched.pdf");
        QVERIFY(folidex::test::writePdf(path, 1));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QSignalSpy noticed(&doc, &WSDocument::fileChangedOnDiskNoticed);
        // The views hear that it is a reload before the page count changes.
        QStringList order;
        connect(&doc, &WSDocument::reloadedFromDisk, this, [&order] { order << "reloaded"; });
        connect(&doc, &WSDocument::pageCountChanged, this, [&order] { order << "count"; });
        changeBehindOurBack(path, "renamed over", 3);
        QTRY_COMPARE_WITH_TIMEOUT(doc.getPageCount(), 3, kWatchTimeout);
        QCOMPARE(order, QStringList({ "reloaded", "count" }));
        QCOMPARE(noticed.count(), 1);
        QCOMPARE(noticed.first().first().toBool(), true);
        QVERIFY(!doc.fileChangedOnDisk());
        QVERIFY(prompt.warnings.isEmpty());

        // The watch follows the new file: a second change in place is seen too.
        changeBehindOurBack(path, "in place", 2);
        QTRY_COMPARE_WITH_TIMEOUT(doc.getPageCount(), 2, kWatchTimeout);
    }

    void pendingEditsAreKeptAndTheUserTold()
    {
        const QString path = dir.filePath("watched-dirty.pdf");
        QVERIFY(folidex::test::writePdf(path, 1));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        addNote(doc);
        QSignalSpy noticed(&doc, &WSDocument::fileChangedOnDiskNoticed);
        changeBehindOurBack(path, "in place", 3);
        QTRY_COMPARE_WITH_TIMEOUT(noticed.count(), 1, kWatchTimeout);
        QCOMPARE(noticed.first().first().toBool(), false);
        QCOMPARE(prompt.warnings.size(), 1);
        QVERIFY(prompt.warnings.first().contains("已被其他程序修改"));
        QCOMPARE(doc.getPageCount(), 1);
        QVERIFY(doc.haveSignData());
    }
};

FOLIDEX_TEST_MAIN(TestChangedFile)
#include "tst_changed_file.moc"
