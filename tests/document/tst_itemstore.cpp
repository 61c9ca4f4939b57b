// The item store of a document: insertion, queries, replies and their keys, clearing, the
// store's share of the dirty test, and reads from another thread; and the store on its own
// (which records a save keeps, which replies a deletion drops).
#include "TestSupport.h"
#include "WSDocument.h"
#include "items/ItemStore.h"
#include "WSMupdfManager.h"
#include "WSSignData.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

class TestItemStore : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString pdfPath;

    std::unique_ptr<WSDocument> openDoc()
    {
        auto doc = std::make_unique<WSDocument>(WSMupdfManager::instance()->baseContext(), nullptr);
        const int r = doc->openDocument(QUrl::fromLocalFile(pdfPath), QString());
        if (r <= 0)
            return nullptr;
        return doc;
    }

    static WSSignData* make(WSDocument* doc, WSSignType::Type type, int page, int annotNum = 0, qlonglong tmp = 0)
    {
        WSSignData* d = doc->createSignData();
        d->setSignType(type);
        d->setPageNumber(page);
        d->setAnnotNum(annotNum);
        d->setTmpAnnotNum(tmp);
        return d;
    }

    // A record for the store alone (no document), its edit mark as given.
    static WSSignData* record(WSSignType::Type type, int page, int annotNum, bool edited = false)
    {
        auto* d = new WSSignData;
        d->setSignType(type);
        d->setPageNumber(page);
        d->setAnnotNum(annotNum);
        d->setHasEdit(edited);
        return d;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        pdfPath = dir.filePath(QStringLiteral("five.pdf"));
        QVERIFY(folidex::test::writePdf(pdfPath, 5));
    }

    void insertAndQuery()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        QSignalSpy changed(doc.get(), &WSDocument::signDataChanged);
        WSSignData* a = make(doc.get(), WSSignType::TextData, 2);
        QCOMPARE(a->parent(), doc.get());
        doc->insertSignData(2, a);
        WSSignData* b = make(doc.get(), WSSignType::AnnotRectData, 2);
        b->setHasDelete(true);
        doc->insertSignData(2, b);
        doc->insertSignData(2, nullptr);
        QCOMPARE(folidex::test::firstIntArgs(changed), (QList<int> { 2, 2 }));
        // Marked deletions are still listed; order is insertion order.
        QCOMPARE(doc->getSignDataWithPage(2), (QObjectList { a, b }));
        QVERIFY(doc->getSignDataWithPage(3).isEmpty());
        QVERIFY(doc->getSignDataWithPage(-7).isEmpty());
        QVERIFY(doc->getFormDataWithPage(2).isEmpty());

        // Handing the same record over twice would give it two owners.
        changed.clear();
        QTest::ignoreMessage(QtWarningMsg, "insertSignData: record is already in the store");
        doc->insertSignData(4, a);
        QCOMPARE(changed.count(), 0);
        QVERIFY(doc->getSignDataWithPage(4).isEmpty());
    }

    // Re-importing an annotation of the file does not duplicate it; new items (no object number)
    // of the same kind are all kept.
    void importedAnnotationsAreNotDuplicated()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        doc->insertSignData(1, make(doc.get(), WSSignType::AnnotCircleData, 1, 12));
        QSignalSpy changed(doc.get(), &WSDocument::signDataChanged);
        doc->insertSignData(1, make(doc.get(), WSSignType::AnnotCircleData, 1, 12));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(doc->getSignDataWithPage(1).size(), 1);
        // Same number, other kind; and text stamps are never annotations of the file.
        doc->insertSignData(1, make(doc.get(), WSSignType::AnnotRectData, 1, 12));
        doc->insertSignData(1, make(doc.get(), WSSignType::AnnotCircleData, 1, 0));
        doc->insertSignData(1, make(doc.get(), WSSignType::AnnotCircleData, 1, 0));
        doc->insertSignData(1, make(doc.get(), WSSignType::TextData, 1, 5));
        doc->insertSignData(1, make(doc.get(), WSSignType::TextData, 1, 5));
        QCOMPARE(doc->getSignDataWithPage(1).size(), 6);
    }

    void insertDeselectsEveryOtherItem()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        WSSignData* p0 = make(doc.get(), WSSignType::AnnotData, 0);
        WSSignData* p3 = make(doc.get(), WSSignType::ImageData, 3);
        doc->insertSignData(0, p0);
        doc->insertSignData(3, p3);
        p0->setIsSelect(true);
        p3->setIsSelect(true);
        WSSignData* fresh = make(doc.get(), WSSignType::AnnotRectData, 4);
        fresh->setIsSelect(true);
        QSignalSpy changed(doc.get(), &WSDocument::signDataChanged);
        doc->insertSignData(4, fresh);
        QVERIFY(!p0->getIsSelect());
        QVERIFY(!p3->getIsSelect());
        QVERIFY(fresh->getIsSelect());
        QCOMPARE(folidex::test::firstIntArgs(changed), QList<int> { 4 });
    }

    void replies()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        QSignalSpy changed(doc.get(), &WSDocument::signDataChanged);
        WSSignData* r1 = make(doc.get(), WSSignType::AnnotData, 2, 31);
        WSSignData* r2 = make(doc.get(), WSSignType::AnnotData, 2, 0);
        r2->setHasDelete(true);
        WSSignData* r3 = make(doc.get(), WSSignType::AnnotData, 2, 0);
        doc->insertReplySignData(7, r1);
        doc->insertReplySignData(7, r2);
        doc->insertReplySignData(7, r3);
        doc->insertReplySignData(7, make(doc.get(), WSSignType::AnnotData, 2, 31)); // imported twice
        doc->insertReplySignData(7, nullptr);
        QCOMPARE(folidex::test::firstIntArgs(changed), (QList<int> { 2, 2, 2 }));

        QCOMPARE(doc->getRepliesSignDataWithAnnotNum(7, 0), (QObjectList { r1, r2, r3 }));
        QCOMPARE(doc->getRepliesSignDataWithAnnotNum(7, 1), (QObjectList { r1, r3 }));
        QVERIFY(doc->getRepliesSignDataWithAnnotNum(7, 2).isEmpty());
        QVERIFY(doc->getRepliesSignDataWithAnnotNum(7, -1).isEmpty());
        QVERIFY(doc->getRepliesSignDataWithAnnotNum(8, 0).isEmpty());
    }

    // Replies filed under a new annotation's temporary key follow it to its object number.
    void updateReplyAnnotNum()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        const qlonglong tmp = 1700000000000LL;
        WSSignData* existing = make(doc.get(), WSSignType::AnnotData, 0, 55);
        WSSignData* m1 = make(doc.get(), WSSignType::AnnotData, 0);
        WSSignData* m2 = make(doc.get(), WSSignType::AnnotData, 0);
        doc->insertReplySignData(55, existing);
        doc->insertReplySignData(tmp, m1);
        doc->insertReplySignData(tmp, m2);

        QTest::ignoreMessage(QtDebugMsg, "[updateReplyAnnotNum] Moved replies from tmpAnnotNum 1700000000000 to realAnnotNum 55");
        doc->updateReplyAnnotNum(tmp, 55);
        QCOMPARE(doc->getRepliesSignDataWithAnnotNum(55, 0), (QObjectList { existing, m1, m2 }));
        QVERIFY(doc->getRepliesSignDataWithAnnotNum(tmp, 0).isEmpty());
        // The replies themselves are untouched.
        QCOMPARE(m1->getAnnotNum(), 0);

        // A key without replies, and a key moved onto itself, change nothing.
        QTest::failOnWarning(QRegularExpression(".*"));
        doc->updateReplyAnnotNum(123, 56);
        QVERIFY(doc->getRepliesSignDataWithAnnotNum(56, 0).isEmpty());
        doc->updateReplyAnnotNum(55, 55);
        QCOMPARE(doc->getRepliesSignDataWithAnnotNum(55, 0).size(), 3);

        // Moving to a fresh key stores the list there.
        WSSignData* m3 = make(doc.get(), WSSignType::AnnotData, 0);
        doc->insertReplySignData(tmp + 1, m3);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Moved replies"));
        doc->updateReplyAnnotNum(tmp + 1, 77);
        QCOMPARE(doc->getRepliesSignDataWithAnnotNum(77, 0), QObjectList { m3 });
    }

    void colorToQtString_data()
    {
        QTest::addColumn<QList<float>>("components");
        QTest::addColumn<QString>("expected");
        QTest::newRow("gray half") << QList<float> { 0.5f } << "#7F7F7F";
        QTest::newRow("gray white") << QList<float> { 1.0f } << "#FFFFFF";
        QTest::newRow("rgb") << QList<float> { 1.0f, 0.0f, 0.2f } << "#FF0033";
        QTest::newRow("cmyk black") << QList<float> { 0, 0, 0, 1 } << "#000000";
        QTest::newRow("cmyk red") << QList<float> { 0, 1, 1, 0 } << "#FF0000";
        QTest::newRow("cmyk grey k") << QList<float> { 0, 0, 0, 0.5f } << "#7F7F7F";
        QTest::newRow("count 2") << QList<float> { 0.1f, 0.2f } << "";
        QTest::newRow("count 0") << QList<float> {} << "";
        // Values from a damaged file: clamped, NaN as 0.
        QTest::newRow("out of range") << QList<float> { 7.5f, -3.0f, std::nanf("") } << "#FF0000";
        QTest::newRow("huge") << QList<float> { 1e30f } << "#FFFFFF";
        QTest::newRow("cmyk nan") << QList<float> { std::nanf(""), 2.0f, -1.0f, std::nanf("") } << "#FF00FF";
    }

    void colorToQtString()
    {
        QFETCH(QList<float>, components);
        QFETCH(QString, expected);
        QCOMPARE(WSDocument::colorToQtString(components.constData(), int(components.size())), expected);
    }

    void clearAllSignData()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        QPointer<WSSignData> one = make(doc.get(), WSSignType::TextData, 1);
        QPointer<WSSignData> four = make(doc.get(), WSSignType::AnnotRectData, 4, 0, 99);
        QPointer<WSSignData> reply = make(doc.get(), WSSignType::AnnotData, 4);
        doc->insertSignData(1, one);
        doc->insertSignData(4, four);
        doc->insertReplySignData(99, reply);
        doc->saver().pageChanges().deleted = true;
        doc->saver().pageChanges().blankAdded = true;

        QList<int> pages;
        bool aliveDuringSignal = true;
        connect(doc.get(), &WSDocument::signDataChanged, this, [&](int page) {
            pages << page;
            // The views are told while they can still let go of the records.
            aliveDuringSignal = aliveDuringSignal && one && four;
            QVERIFY(doc->getSignDataWithPage(page).isEmpty());
        });
        doc->clearAllSignData();
        doc->disconnect(this);
        std::sort(pages.begin(), pages.end());
        QCOMPARE(pages, (QList<int> { 1, 4 }));
        QVERIFY(aliveDuringSignal);
        QVERIFY(!one && !four && !reply);
        QVERIFY(doc->getRepliesSignDataWithAnnotNum(99, 0).isEmpty());
        QVERIFY(!doc->saver().pageChanges().deleted && !doc->saver().pageChanges().blankAdded);
        QVERIFY(!doc->haveSignData());
    }

    // A deleted page takes the replies of all its annotations along, and nothing else.
    void deletePage()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        doc->insertSignData(2, make(doc.get(), WSSignType::AnnotRectData, 2, 0, 1000));
        doc->insertSignData(2, make(doc.get(), WSSignType::AnnotData, 2, 40));
        doc->insertSignData(2, make(doc.get(), WSSignType::TextData, 2, 0, 41));
        doc->insertSignData(3, make(doc.get(), WSSignType::AnnotData, 3, 50));
        QPointer<WSSignData> rRect = make(doc.get(), WSSignType::AnnotData, 2);
        doc->insertReplySignData(1000, rRect);
        doc->insertReplySignData(40, make(doc.get(), WSSignType::AnnotData, 2));
        doc->insertReplySignData(41, make(doc.get(), WSSignType::AnnotData, 2));
        doc->insertReplySignData(50, make(doc.get(), WSSignType::AnnotData, 3));

        QSignalSpy changed(doc.get(), &WSDocument::signDataChanged);
        doc->deleteSignData(2);
        doc->deleteSignData(4);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!rRect);
        QVERIFY(doc->getSignDataWithPage(2).isEmpty());
        QVERIFY(doc->getRepliesSignDataWithAnnotNum(1000, 0).isEmpty());
        QVERIFY(doc->getRepliesSignDataWithAnnotNum(40, 0).isEmpty());
        // 41 was the key of a text stamp, which has no replies of its own.
        QCOMPARE(doc->getRepliesSignDataWithAnnotNum(41, 0).size(), 1);
        QCOMPARE(doc->getRepliesSignDataWithAnnotNum(50, 0).size(), 1);
        QCOMPARE(doc->getSignDataWithPage(3).size(), 1);
    }

    void removeCropData()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        doc->insertSignData(0, make(doc.get(), WSSignType::AnnotRectData, 0));
        QSignalSpy changed(doc.get(), &WSDocument::signDataChanged);
        doc->removeCropData();
        QCOMPARE(changed.count(), 0);

        QPointer<WSSignData> crop = make(doc.get(), WSSignType::CropData, 3);
        doc->insertSignData(3, crop);
        changed.clear();
        doc->removeCropData();
        QVERIFY(!crop);
        QCOMPARE(folidex::test::firstIntArgs(changed), QList<int> { 3 });
        QCOMPARE(doc->getSignDataWithPage(0).size(), 1);
    }

    // The store's share of the dirty test.
    void dirtyTest()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        QVERIFY(!doc->haveSignData());

        // An unchanged annotation of the file is nothing to save; editing it is.
        WSSignData* imported = make(doc.get(), WSSignType::AnnotRectData, 0, 17);
        imported->setHasEdit(false);
        doc->insertSignData(0, imported);
        QVERIFY(!doc->haveSignData());
        QTest::ignoreMessage(QtDebugMsg, "有注释数据-已编辑");
        imported->setFillColor(QStringLiteral("#123456"));
        QVERIFY(doc->haveSignData());
        imported->setHasEdit(false);

        // An imported reply is clean; a new one (no object number) is not.
        WSSignData* oldReply = make(doc.get(), WSSignType::AnnotData, 0, 18);
        oldReply->setHasEdit(false);
        doc->insertReplySignData(17, oldReply);
        QVERIFY(!doc->haveSignData());
        WSSignData* newReply = make(doc.get(), WSSignType::AnnotData, 0, 0);
        newReply->setHasEdit(false);
        doc->insertReplySignData(17, newReply);
        QTest::ignoreMessage(QtDebugMsg, "有注释数据");
        QVERIFY(doc->haveSignData());
        doc->clearAllSignData();

        // Any text stamp, picture or crop box is something to save.
        doc->insertSignData(1, make(doc.get(), WSSignType::ImageData, 1));
        QTest::ignoreMessage(QtDebugMsg, "有非表单数据");
        QVERIFY(doc->haveSignData());
    }

    void tmpAnnotNumsAreUnique()
    {
        WSDocument doc(nullptr, nullptr);
        qlonglong last = 0;
        const qlonglong start = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < 2000; ++i) {
            const qlonglong n = doc.newTmpAnnotNum();
            QVERIFY(n > last);
            last = n;
        }
        QVERIFY(last >= start);
    }

    // No signal is emitted while the (non-recursive) mutex is held: receivers query again.
    void noSignalUnderTheMutex()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        bool lockedInSignal = false;
        auto probe = [&]() {
            if (doc->itemStoreMutex().tryLock())
                doc->itemStoreMutex().unlock();
            else
                lockedInSignal = true;
        };
        connect(doc.get(), &WSDocument::signDataChanged, this, probe);
        WSSignData* a = make(doc.get(), WSSignType::AnnotRectData, 0, 0, 5);
        connect(a, &WSSignData::isSelectChanged, this, probe);
        connect(a, &QObject::destroyed, this, probe);
        a->setIsSelect(true);
        doc->insertSignData(0, a);
        WSSignData* reply = make(doc.get(), WSSignType::AnnotData, 0);
        connect(reply, &QObject::destroyed, this, probe);
        doc->insertReplySignData(5, reply);
        doc->insertSignData(0, make(doc.get(), WSSignType::AnnotRectData, 0)); // deselects a
        doc->insertSignData(2, make(doc.get(), WSSignType::CropData, 2));
        doc->removeCropData();
        doc->removeSignData(a);
        doc->clearAllSignData();
        doc->disconnect(this);
        QVERIFY(!lockedInSignal);
    }

    // The page item reads a page's items on Qt Quick's render thread while the main thread edits.
    // A snapshot on the reader can be the last owner of a removed record, which must then still
    // be destroyed on the main thread.
    void concurrentReads()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        std::atomic<bool> stop { false };
        std::atomic<long> reads { 0 };
        std::atomic<bool> badSize { false };
        WSDocument* d = doc.get();
        QThread* reader = QThread::create([&]() {
            while (!stop.load()) {
                for (int page = 0; page < 5; ++page) {
                    const QObjectList items = d->getSignDataWithPage(page);
                    if (items.size() > 50)
                        badSize = true;
                    d->getRepliesSignDataWithAnnotNum(page, 0);
                    d->signDataSnapshot(page);
                }
                ++reads;
            }
        });
        reader->start();
        QElapsedTimer timer;
        timer.start();
        int rounds = 0;
        while (timer.elapsed() < 400 || reads.load() < 10) {
            for (int page = 0; page < 5; ++page) {
                for (int i = 0; i < 4; ++i)
                    doc->insertSignData(page, make(d, WSSignType::AnnotRectData, page));
                doc->insertReplySignData(page, make(d, WSSignType::AnnotData, page));
            }
            doc->updateReplyAnnotNum(1, 100);
            doc->deleteSignData(2);
            doc->removeSignData(doc->signDataSnapshot(0).value(0).get());
            doc->clearAllSignData();
            ++rounds;
            if (timer.elapsed() > 10000)
                break;
        }
        stop = true;
        reader->wait();
        delete reader;
        QVERIFY(!badSize);
        QVERIFY(rounds > 0);
        QVERIFY(reads.load() > 0);
    }

    // After a save that wrote a few pages, the store keeps the records of the other pages that
    // an import would make again. A parent's replies stay only all together on one page: a
    // list spread over pages takes each of them into the import again.
    void storeKeepsImportedRecordsOfUnchangedPages()
    {
        ItemStore store;
        WSSignData* unchanged = record(WSSignType::AnnotRectData, 0, 10);
        QVERIFY(store.add(0, unchanged, false, 0));
        QVERIFY(store.add(1, record(WSSignType::AnnotRectData, 1, 11, true), false, 0)); // edited
        QVERIFY(store.add(2, record(WSSignType::AnnotData, 2, 12), false, 0));
        // The note on page 2 has replies on page 2 and on page 3, which the save wrote.
        QVERIFY(store.addReply(12, record(WSSignType::AnnotData, 2, 15)));
        QVERIFY(store.addReply(12, record(WSSignType::AnnotData, 3, 13)));
        // Ink is sized by the tool of the moment when imported: never kept.
        QVERIFY(store.add(4, record(WSSignType::AnnotDrawData, 4, 14), false, 0));

        QSet<int> reimport;
        QList<int> emptied;
        ItemStore::List kept, dropped;
        QVERIFY(store.keepImported(QSet<int> { 3 }, 5, &reimport, &emptied, &kept, &dropped));
        QCOMPARE(reimport, (QSet<int> { 1, 2, 3, 4 }));
        std::sort(emptied.begin(), emptied.end());
        QCOMPARE(emptied, (QList<int> { 1, 2, 4 }));
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().get(), unchanged);
        QCOMPARE(dropped.size(), 5);
        QCOMPARE(store.pageItems(0).size(), 1);
        QVERIFY(store.pageItems(2).isEmpty());
        QVERIFY(store.replies(12, 0).isEmpty());

        // A record outside the pages: nothing is sorted, the store stays as it was.
        ItemStore other;
        QVERIFY(other.add(0, record(WSSignType::AnnotRectData, 0, 20), false, 0));
        QVERIFY(other.add(7, record(WSSignType::AnnotRectData, 7, 21), false, 0));
        reimport.clear();
        QVERIFY(!other.keepImported(QSet<int>(), 5, &reimport, &emptied, &kept, &dropped));
        QCOMPARE(other.pageItems(0).size(), 1);
        QCOMPARE(other.pageItems(7).size(), 1);
        QVERIFY(reimport.isEmpty());
    }

    // What the save and the dirty test read of the store: an unchanged annotation of the file
    // writes nothing and is no edit; a new reply or any other kind is both. A new annotation
    // not marked edited is written, but the dirty test leaves that to the edit mark.
    void storeWritesNothingAndEdits_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("annotNum");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("asReply");
        QTest::addColumn<bool>("writesNothing");
        QTest::addColumn<bool>("isEdit");
        QTest::newRow("file annotation") << int(WSSignType::AnnotRectData) << 5 << false << false << true << false;
        QTest::newRow("edited annotation") << int(WSSignType::AnnotRectData) << 5 << true << false << false << true;
        QTest::newRow("new annotation") << int(WSSignType::AnnotRectData) << 0 << false << false << false << false;
        QTest::newRow("text stamp") << int(WSSignType::TextData) << 0 << false << false << false << true;
        QTest::newRow("file reply") << int(WSSignType::AnnotData) << 6 << false << true << true << false;
        QTest::newRow("new reply") << int(WSSignType::AnnotData) << 0 << false << true << false << true;
        QTest::newRow("edited reply") << int(WSSignType::AnnotData) << 6 << true << true << false << true;
    }

    void storeWritesNothingAndEdits()
    {
        QFETCH(int, kind);
        QFETCH(int, annotNum);
        QFETCH(bool, edited);
        QFETCH(bool, asReply);
        QFETCH(bool, writesNothing);
        QFETCH(bool, isEdit);
        ItemStore store;
        WSSignData* r = record(WSSignType::Type(kind), 0, annotNum, edited);
        QVERIFY(asReply ? store.addReply(1, r) : store.add(0, r, false, 1));
        QCOMPARE(store.writesNothing(), writesNothing);
        const char* reason = nullptr;
        QCOMPARE(store.haveEdits(&reason), isEdit);
        QCOMPARE(reason != nullptr, isEdit);
    }

    // Deleting an annotation drops its unsaved replies and hands back those of the file, which
    // stay listed (marked for deletion by the caller) until the save.
    void storeDropsUnsavedReplies()
    {
        ItemStore store;
        WSSignData* saved = record(WSSignType::AnnotData, 0, 31);
        QVERIFY(store.addReply(30, saved));
        QVERIFY(store.addReply(30, record(WSSignType::AnnotData, 0, 0)));
        QVERIFY(store.addReply(40, record(WSSignType::AnnotData, 0, 0)));
        // The same reply of the file under the same key once only; a stored record never twice.
        QVERIFY(!store.addReply(30, record(WSSignType::AnnotData, 0, 31)));
        QVERIFY(!store.addReply(40, saved));

        ItemStore::List dropped;
        const ItemStore::List marked = store.dropUnsavedReplies(30, &dropped);
        QCOMPARE(marked.size(), 1);
        QCOMPARE(marked.first().get(), saved);
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(store.replies(30, 0).size(), 1);
        dropped.clear();
        QVERIFY(store.dropUnsavedReplies(40, &dropped).isEmpty());
        QCOMPARE(dropped.size(), 1);
        QVERIFY(store.replyLists().constFind(40) == store.replyLists().constEnd());
    }
};

FOLIDEX_TEST_MAIN(TestItemStore)
#include "tst_itemstore.moc"
