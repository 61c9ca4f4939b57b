// The render worker: ordering, de-duplication, withdrawal, stale epochs, failures, delivery
// before the cache write and document lifetime.
#include "TestSupport.h"
#include "../document/ContentPdf.h"
#include "ImageRenderWorker.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"

#include <QMutexLocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

using namespace folidex::test;

class TestRenderWorker : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    std::unique_ptr<WSDocument> open(const QString& name)
    {
        auto doc = std::make_unique<WSDocument>(WSMupdfManager::instance()->baseContext(), nullptr);
        if (doc->openDocument(QUrl::fromLocalFile(dir.filePath(name)), QString()) <= 0)
            return nullptr;
        return doc;
    }

    static RenderRequest wholePage(WSDocument* doc, int page, int w = 300, int h = 400)
    {
        RenderRequest r;
        r.document = doc;
        r.pageNumber = page;
        r.scale = 1.5f;
        r.width = w;
        r.height = h;
        r.pdfWidth = float(w);
        r.pdfHeight = float(h);
        r.epoch = doc->contentEpoch();
        return r;
    }

    ImageRenderWorker* worker() { return ImageRenderWorker::instance(); }

    // Lets the queued results reach this thread.
    void settle()
    {
        QVERIFY(worker()->waitForIdle(20000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QList<ContentPage> pages;
        for (int i = 0; i < 6; ++i)
            pages.append({ QSizeF(300, 400), textLine(30, 300, "worker page " + QByteArray::number(i)) + "0 0 1 rg 20 20 100 100 re f" });
        QVERIFY(writeContentPdf(dir.filePath("a.pdf"), pages));
        QVERIFY(writeContentPdf(dir.filePath("b.pdf"), pages));
    }

    void cleanupTestCase()
    {
        // Stopped and joined before the documents of the registry close at exit.
        ImageRenderWorker::shutdown();
        QVERIFY(!worker()->post(RenderRequest { nullptr }));
    }

    // The newest request runs first: while the view scrolls, the pages just come into view.
    void duplicatesRunOnceAndTheNewestRunsFirst()
    {
        auto doc = open("a.pdf");
        QVERIFY(doc);
        QSignalSpy spy(worker(), &ImageRenderWorker::imageRendered);
        QList<int> order;
        {
            // Hold the document so nothing runs while the queue fills.
            QMutexLocker hold(&doc->documentLock());
            QVERIFY(worker()->post(wholePage(doc.get(), 2)));
            QThread::msleep(20); // the first request is now waiting for the lock
            QVERIFY(worker()->post(wholePage(doc.get(), 0)));
            QVERIFY(!worker()->post(wholePage(doc.get(), 0))); // already queued
            QVERIFY(worker()->post(wholePage(doc.get(), 1)));
        }
        settle();
        QCOMPARE(spy.count(), 3);
        for (const auto& args : spy)
            order << args.at(1).toInt();
        QCOMPARE(order, (QList<int> { 2, 1, 0 }));
        const QList<QVariant> first = spy.first();
        QCOMPARE(first.at(0).value<WSDocument*>(), doc.get());
        QCOMPARE(first.at(2).toInt(), 300);
        QCOMPARE(first.at(3).toInt(), 400);
        QCOMPARE(first.at(7).value<QImage>().size(), QSize(300, 400));
        QCOMPARE(first.at(8).toULongLong(), doc->contentEpoch());
        QVERIFY(QFile::exists(doc->getImageCachePath(2, 1.5f, false, 300, 400, 0, 0)));
        // The text of a rendered page follows its image.
        QVERIFY(doc->pageText(2));

        // Once done, the same request may run again; it reads the file.
        QVERIFY(worker()->post(wholePage(doc.get(), 2)));
        settle();
        QCOMPARE(spy.count(), 4);
        QCOMPARE(spy.last().at(7).value<QImage>().size(), QSize(300, 400));
    }

    // Pages asked for ahead of the view (where a dragged scroll bar lands next) wait while any
    // page in view waits; asked for again from the view, a page ahead takes the view's turn.
    void pagesAheadWaitForThoseInView()
    {
        auto doc = open("a.pdf");
        QVERIFY(doc);
        QSignalSpy spy(worker(), &ImageRenderWorker::imageRendered);
        auto ahead = [&](int page) {
            RenderRequest r = wholePage(doc.get(), page, 320, 420);
            r.ahead = true;
            return r;
        };
        {
            QMutexLocker hold(&doc->documentLock());
            QVERIFY(worker()->post(wholePage(doc.get(), 0, 320, 420)));
            QThread::msleep(20); // running: waits for the lock
            QVERIFY(worker()->post(ahead(1)));
            QVERIFY(worker()->post(ahead(2)));
            QVERIFY(worker()->post(wholePage(doc.get(), 3, 320, 420)));
            QVERIFY(worker()->post(ahead(4)));
            QVERIFY(!worker()->post(wholePage(doc.get(), 1, 320, 420))); // came into view
            QVERIFY(!worker()->post(ahead(3))); // asked again as ahead: stays in the view's turn
        }
        settle();
        QList<int> order;
        for (const auto& args : spy)
            order << args.at(1).toInt();
        QCOMPARE(order, (QList<int> { 0, 3, 1, 4, 2 }));
    }

    // A page item that leaves the view withdraws what only it asked for; asking again for a
    // queued page makes it the newest.
    void withdrawnAndRepostedRequests()
    {
        auto doc = open("a.pdf");
        QVERIFY(doc);
        QSignalSpy spy(worker(), &ImageRenderWorker::imageRendered);
        int itemA = 0, itemB = 0;
        {
            QMutexLocker hold(&doc->documentLock());
            QVERIFY(worker()->post(wholePage(doc.get(), 0), &itemA));
            QThread::msleep(20); // running: waits for the lock
            QVERIFY(worker()->post(wholePage(doc.get(), 1), &itemA));
            QVERIFY(worker()->post(wholePage(doc.get(), 2), &itemA));
            QVERIFY(worker()->post(wholePage(doc.get(), 3), &itemB));
            QVERIFY(!worker()->post(wholePage(doc.get(), 2), &itemB)); // also B's, and now the newest
            QVERIFY(worker()->post(wholePage(doc.get(), 4), &itemA));
            QVERIFY(worker()->post(wholePage(doc.get(), 5))); // nobody's: stays
            QVERIFY(!worker()->post(wholePage(doc.get(), 5), &itemA));
            QCOMPARE(worker()->queuedCount(), 5);
            // 1 and 4 go, and 0, running, is stopped; 2 is B's too, 5 is nobody's.
            worker()->withdraw(&itemA);
            QCOMPARE(worker()->queuedCount(), 3);
        }
        settle();
        QList<int> order;
        for (const auto& args : spy)
            order << args.at(1).toInt();
        QCOMPARE(order, (QList<int> { 5, 2, 3 }));
        QVERIFY(!QFile::exists(doc->getImageCachePath(0, 1.5f, false, 300, 400, 0, 0)));
        // A withdrawn page may be asked for again, the stopped one too.
        QVERIFY(worker()->post(wholePage(doc.get(), 1), &itemA));
        QVERIFY(worker()->post(wholePage(doc.get(), 0), &itemA));
        settle();
        QCOMPARE(spy.count(), 5);
        QVERIFY(QFile::exists(doc->getImageCachePath(0, 1.5f, false, 300, 400, 0, 0)));

        // A running page someone else asked for meanwhile, or nobody in particular, is drawn
        // whoever withdraws; stopped, it may be asked for again while it still runs.
        struct Case
        {
            int page;
            const void* second; // who else asks while it runs (null: nobody in particular)
            bool secondAsks;
            bool delivered;
        };
        const QList<Case> cases { { 2, &itemB, true, true }, { 3, nullptr, true, true }, { 4, &itemB, false, false } };
        for (const Case& c : cases) {
            spy.clear();
            {
                QMutexLocker hold(&doc->documentLock());
                QVERIFY(worker()->post(wholePage(doc.get(), c.page, 310, 410), &itemA));
                QThread::msleep(20); // running: waits for the lock
                if (c.secondAsks)
                    QVERIFY(!worker()->post(wholePage(doc.get(), c.page, 310, 410), c.second));
                worker()->withdraw(&itemA);
                QVERIFY(worker()->isBusy());
            }
            settle();
            QCOMPARE(spy.count(), c.delivered ? 1 : 0);
        }
        {
            QMutexLocker hold(&doc->documentLock());
            QVERIFY(worker()->post(wholePage(doc.get(), 5, 310, 410), &itemA));
            QThread::msleep(20);
            worker()->withdraw(&itemA);
            QVERIFY(worker()->post(wholePage(doc.get(), 5, 310, 410), &itemB)); // queued afresh
        }
        settle();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.last().at(1).toInt(), 5);
    }

    // A fresh image is delivered (and found by the cache) before its JPEG is written; the
    // JPEGs follow from the writer thread.
    void deliveredBeforeTheCacheWrite()
    {
        auto doc = open("a.pdf");
        QVERIFY(doc);
        QStringList writtenAtDelivery;
        QStringList foundAtDelivery;
        WSDocument* d = doc.get();
        auto conn = connect(
            worker(), &ImageRenderWorker::imageRendered, this,
            [&, d](WSDocument*, int page, int w, int h, int, int, float, const QImage&, quint64) {
                // On the worker's thread, as the result is emitted.
                const QString path = d->getImageCachePath(page, 1.5f, false, w, h, 0, 0);
                if (QFile::exists(path))
                    writtenAtDelivery << path;
                if (d->pageImageCache().contains(path) && !d->pageImageCache().load(path).isNull())
                    foundAtDelivery << path;
            },
            Qt::DirectConnection);
        {
            QMutexLocker hold(&doc->documentLock());
            for (int p = 0; p < 4; ++p)
                QVERIFY(worker()->post(wholePage(doc.get(), p)));
        }
        settle();
        disconnect(conn);
        QCOMPARE(foundAtDelivery.size(), 4);
        // No page's JPEG was written before the page was delivered.
        QVERIFY2(writtenAtDelivery.isEmpty(), qPrintable(writtenAtDelivery.join(' ')));
        for (int p = 0; p < 4; ++p)
            QVERIFY(QFile::exists(doc->getImageCachePath(p, 1.5f, false, 300, 400, 0, 0)));
        QCOMPARE(doc->pageImageCache().heldCount(), 0);

        // A change of the document before the write: the held image is neither shown nor
        // written.
        const QString five = doc->getImageCachePath(5, 1.5f, false, 300, 400, 0, 0);
        const auto held = doc->renderer().renderCached(5, 1.5f, false, 300, 400, 0, 0, 300, 400, doc->contentEpoch(), true);
        QCOMPARE(held.heldPath, five);
        QVERIFY(doc->pageImageCache().contains(five));
        const quint64 before = doc->contentEpoch();
        doc->clearImgCache();
        QVERIFY(!doc->pageImageCache().contains(five));
        QVERIFY(doc->renderer().storeHeldImage(five, before).isEmpty());
        QVERIFY(!QFile::exists(five));
        QVERIFY(!doc->pageImageCache().contains(five));
    }

    void staleEpochIsDropped()
    {
        auto doc = open("a.pdf");
        QVERIFY(doc);
        QSignalSpy spy(worker(), &ImageRenderWorker::imageRendered);
        const RenderRequest old = wholePage(doc.get(), 3);
        const QString path = doc->getImageCachePath(3, 1.5f, false, 300, 400, 0, 0);
        {
            QMutexLocker hold(&doc->documentLock());
            QVERIFY(worker()->post(old));
            QThread::msleep(20); // the worker now waits inside the rendering
            doc->clearImgCache(); // the document changes meanwhile
        }
        settle();
        QCOMPARE(spy.count(), 0);
        QVERIFY(!QFile::exists(path));

        // A request posted with an epoch that is already old never runs.
        QVERIFY(worker()->post(old));
        settle();
        QCOMPARE(spy.count(), 0);
        QVERIFY(!QFile::exists(path));

        // The current epoch renders.
        QVERIFY(worker()->post(wholePage(doc.get(), 3)));
        settle();
        QCOMPARE(spy.count(), 1);
        QVERIFY(QFile::exists(path));
    }

    void failingPageIsBounded()
    {
        auto doc = open("a.pdf");
        QVERIFY(doc);
        QSignalSpy spy(worker(), &ImageRenderWorker::imageRendered);
        QSignalSpy failed(worker(), &ImageRenderWorker::renderFailed);
        // The document tells its user on its own thread, never from the worker's.
        QList<QThread*> errorThreads;
        QStringList errors;
        connect(
            doc.get(), &WSDocument::errorOccurred, this, [&](const QString& message) {
                errorThreads << QThread::currentThread();
                errors << message;
            },
            Qt::DirectConnection);
        QVERIFY(worker()->post(wholePage(doc.get(), 99)));
        settle();
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.first().at(7).value<QImage>().isNull());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(errors, QStringList { QStringLiteral("页面编号超出范围: 99") });
        QCOMPARE(errorThreads, QList<QThread*> { QThread::currentThread() });
        // Reposting it on every repaint does nothing more.
        for (int i = 0; i < 5; ++i)
            QVERIFY(!worker()->post(wholePage(doc.get(), 99)));
        settle();
        QCOMPARE(spy.count(), 1);
        // A new document state may try again.
        doc->clearImgCache();
        QVERIFY(worker()->post(wholePage(doc.get(), 99)));
        settle();
        QCOMPARE(spy.count(), 2);
        QVERIFY(!worker()->post(RenderRequest {}));
    }

    void destroyedDocumentDropsItsRequests()
    {
        auto a = open("a.pdf");
        auto b = open("b.pdf");
        QVERIFY(a && b);
        QSignalSpy spy(worker(), &ImageRenderWorker::imageRendered);
        {
            QMutexLocker hold(&b->documentLock());
            QVERIFY(worker()->post(wholePage(b.get(), 0)));
            QThread::msleep(20);
            for (int p = 0; p < 6; ++p)
                QVERIFY(worker()->post(wholePage(a.get(), p, 200, 260)));
            QVERIFY(worker()->post(wholePage(b.get(), 1)));
            a.reset(); // drops a's queued requests (none of them runs yet)
        }
        settle();
        for (const auto& args : spy)
            QVERIFY(args.at(0).value<WSDocument*>() == b.get());
        QVERIFY(spy.count() >= 1);
    }

    // The worker renders while the main thread searches, reopens and closes documents.
    void stress()
    {
        QSignalSpy spy(worker(), &ImageRenderWorker::imageRendered);
        for (int round = 0; round < 6; ++round) {
            auto a = open("a.pdf");
            auto b = open("b.pdf");
            QVERIFY(a && b);
            for (int p = 0; p < 6; ++p) {
                worker()->post(wholePage(a.get(), p, 150 + round, 200));
                worker()->post(wholePage(b.get(), p, 150 + round, 200));
                RenderRequest thumb = wholePage(a.get(), p, 60, 80);
                thumb.isThumb = true;
                worker()->post(thumb);
            }
            a->search("worker");
            a->waitForSearch();
            QCoreApplication::sendPostedEvents();
            QVERIFY(!a->find().hits().isEmpty());
            b->reopenDocument();
            b->search("page");
            if (round % 2)
                a->closeDocument();
            a->clearImgCache();
            QCoreApplication::processEvents();
        }
        settle();
        QVERIFY(spy.count() > 0);
    }
};

FOLIDEX_TEST_MAIN(TestRenderWorker)
#include "tst_render_worker.moc"
