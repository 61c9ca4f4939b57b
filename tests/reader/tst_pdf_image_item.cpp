// The page item painting offscreen into an image.
#include "TestSupport.h"
#include "../document/ContentPdf.h"
#include "ImageRenderWorker.h"
#include "PdfImageItem.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSSignData.h"

#include <QImageReader>
#include <QMutexLocker>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

using namespace folidex::test;

class TestPdfImageItem : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QQmlEngine engine;

    std::unique_ptr<WSDocument> open(const QString& name, double renderScale = 1.0)
    {
        auto doc = std::make_unique<WSDocument>(WSMupdfManager::instance()->baseContext(), nullptr);
        if (doc->openDocument(QUrl::fromLocalFile(dir.filePath(name)), QString()) <= 0)
            return nullptr;
        doc->setProperty("renderScale", renderScale);
        return doc;
    }

    static QImage paint(PdfImageItem& item)
    {
        QImage canvas(int(item.width()), int(item.height()), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(QColor(0, 255, 0)); // green: nothing painted here
        QPainter p(&canvas);
        item.paint(&p);
        return canvas;
    }

    static bool isGreen(QRgb c) { return qGreen(c) > 240 && qRed(c) < 20 && qBlue(c) < 20; }
    static bool redTinted(QRgb c) { return qRed(c) - qGreen(c) > 50 && qRed(c) - qBlue(c) > 50; }
    static bool blueTinted(QRgb c) { return qBlue(c) - qRed(c) > 50 && qBlue(c) - qGreen(c) > 50; }
    static bool isBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; }

    void settle()
    {
        QVERIFY(ImageRenderWorker::instance()->waitForIdle(20000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private slots:
    // The note marker of highlights is a picture the application ships.
    void noteMarkerExists()
    {
        const QString path = PdfImageItem::noteMarkerPath();
        QVERIFY(path.startsWith(QStringLiteral(":/icons/")));
        QImageReader reader(QStringLiteral(FOLIDEX_SOURCE_DIR "/icons/") + path.mid(8));
        reader.setScaledSize(QSize(30, 30));
        QVERIFY2(!reader.read().isNull(), qPrintable(reader.fileName() + QLatin1Char(' ') + reader.errorString()));
    }

    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // A blue square at (20, 280)-(120, 380) in item pixels at scale 1, and a word at the top.
        const QByteArray content = "0 0 1 rg 20 20 100 100 re f 0 g " + textLine(30, 360, "findme here", 20);
        QVERIFY(writeContentPdf(dir.filePath("page.pdf"), { { QSizeF(300, 400), content }, { QSizeF(300, 400), content } }));
        QVERIFY(writeContentPdf(dir.filePath("edge.pdf"), { { QSizeF(2000, 1000), content }, { QSizeF(2000.5, 1000), content } }));
        QVERIFY(writeContentPdf(dir.filePath("three.pdf"), { { QSizeF(300, 400), content }, { QSizeF(300, 400), content }, { QSizeF(300, 400), "0 0 1 rg 20 20 100 100 re f" } }));
        QVERIFY(writeContentPdf(dir.filePath("big.pdf"), { { QSizeF(3000, 3000), "0 0 1 rg 0 2700 300 300 re f" } }));
    }

    void wholePageFromCacheWithStalePlaceholder()
    {
        auto doc = open("page.pdf");
        QVERIFY(doc);
        PdfImageItem item;
        item.setDocument(doc.get());
        item.setPageNumber(0);
        item.setSize(QSizeF(300, 400));

        QImage first = paint(item); // nothing cached yet: nothing drawn, a request posted
        QVERIFY(isGreen(first.pixel(70, 330)));
        settle();
        QVERIFY(QFile::exists(doc->getImageCachePath(0, 1.5f, false, 300, 400, 0, 0)));
        QImage second = paint(item);
        QVERIFY(isBlue(second.pixel(70, 330)));
        QCOMPARE(QColor(second.pixel(250, 200)), QColor(Qt::white));

        // Zooming in: the 1.5 image stands in, scaled, until the new one exists.
        doc->setProperty("renderScale", 2.0);
        item.setSize(QSizeF(600, 800));
        QImage zoomed = paint(item);
        QVERIFY(isBlue(zoomed.pixel(140, 660)));
        const QString newPath = doc->getImageCachePath(0, 2.0f, false, 600, 800, 0, 0);
        settle();
        QVERIFY(QFile::exists(newPath));
        QVERIFY(isBlue(paint(item).pixel(140, 660)));

        // Invisible, out of range or without a document: nothing at all.
        item.setIsVisible(false);
        QVERIFY(isGreen(paint(item).pixel(140, 660)));
        item.setIsVisible(true);
        item.setPageNumber(2);
        QVERIFY(isGreen(paint(item).pixel(140, 660)));
        item.setPageNumber(-1);
        QVERIFY(isGreen(paint(item).pixel(140, 660)));
    }

    // A page reached by a far jump is never blank: its thumbnail, scaled, stands in until the
    // sharp image arrives; with nothing at all, a quick 72 dpi image is asked for first.
    void farJumpShowsAStandIn()
    {
        auto doc = open("page.pdf", 2.0);
        QVERIFY(doc);
        PdfImageItem thumb;
        thumb.setDocument(doc.get());
        thumb.setIsThumb(true);
        thumb.setPageNumber(1);
        thumb.setSize(QSizeF(75, 100));
        paint(thumb);
        settle();

        PdfImageItem item;
        item.setDocument(doc.get());
        item.setPageNumber(1);
        item.setSize(QSizeF(600, 800));
        {
            // The worker waits for the document meanwhile: what is painted can only be the
            // thumbnail, and the sharp image it was asked for cannot be there yet.
            QMutexLocker busy(&doc->documentLock());
            const QImage jumped = paint(item);
            QVERIFY(!doc->pageImageCache().contains(doc->getImageCachePath(1, 2.0f, false, 600, 800, 0, 0)));
            QVERIFY(isBlue(jumped.pixel(140, 660)));
        }
        settle();

        // With nothing at all the sharp image is asked for, and a quick 72 dpi one after it (so
        // it runs first): at once when the worker is drawing other pages (a page Page Down
        // reaches while the pages passed are drawn), else when the sharp one has not come
        // within a frame or two.
        doc->finishImport();
        ImageRenderWorker* worker = ImageRenderWorker::instance();
        RenderRequest other;
        other.document = doc.get();
        other.pageNumber = 1;
        other.width = other.height = 50;
        other.pdfWidth = other.pdfHeight = 50;
        for (const bool busyAtFirst : { true, false }) {
            doc->clearImgCache();
            other.epoch = doc->contentEpoch();
            QSignalSpy results(worker, &ImageRenderWorker::imageRendered);
            PdfImageItem fresh;
            fresh.setDocument(doc.get());
            fresh.setPageNumber(0);
            fresh.setSize(QSizeF(600, 800));
            {
                QMutexLocker busy(&doc->documentLock());
                if (busyAtFirst) {
                    QVERIFY(worker->post(other));
                    QTRY_COMPARE(worker->queuedCount(), 0); // running, waiting for the document
                    QVERIFY(isGreen(paint(fresh).pixel(140, 660)));
                    QCOMPARE(worker->queuedCount(), 2);
                } else {
                    const int repaints = fresh.repaintRequests();
                    QVERIFY(isGreen(paint(fresh).pixel(140, 660)));
                    QTRY_COMPARE(worker->queuedCount(), 0); // the sharp one runs, waiting
                    QTRY_VERIFY(fresh.repaintRequests() > repaints); // the item's own timer
                    QVERIFY(isGreen(paint(fresh).pixel(140, 660)));
                    QCOMPARE(worker->queuedCount(), 1);
                }
            }
            settle();
            QCOMPARE(results.count(), busyAtFirst ? 3 : 2);
            QCOMPARE(results.at(results.count() - 2).at(2).toInt(), busyAtFirst ? 300 : 600);
            QCOMPARE(results.at(results.count() - 1).at(2).toInt(), busyAtFirst ? 600 : 300);
            QVERIFY(doc->pageImageCache().contains(doc->getImageCachePath(0, 1.0f, false, 300, 400, 0, 0)));
            QVERIFY(isBlue(paint(fresh).pixel(140, 660)));
        }

        // When the worker is free, the sharp image comes in time and no quick one is made.
        PdfImageItem second;
        second.setDocument(doc.get());
        second.setPageNumber(1);
        second.setSize(QSizeF(600, 800));
        doc->clearImgCache();
        {
            // The first paint asks for the sharp image before it looks for a stand-in: held off
            // the document, the worker cannot deliver it in between and be taken for one.
            QMutexLocker busy(&doc->documentLock());
            QVERIFY(isGreen(paint(second).pixel(140, 660)));
        }
        settle();
        QVERIFY(isBlue(paint(second).pixel(140, 660)));
        QVERIFY(!doc->pageImageCache().contains(doc->getImageCachePath(1, 1.0f, false, 300, 400, 0, 0)));
    }

    // Repaints upload the item's texture again: results of other sizes of a page that already
    // shows its sharp image, and the start and end of a scroll, do not repaint a whole page.
    void noRepaintThatChangesNothing()
    {
        auto doc = open("page.pdf");
        QVERIFY(doc);
        PdfImageItem item;
        item.setDocument(doc.get());
        item.setPageNumber(0);
        item.setSize(QSizeF(300, 400));
        paint(item);
        settle();
        QVERIFY(isBlue(paint(item).pixel(70, 330)));
        const int before = item.repaintRequests();
        auto deliver = [&](int w, int h, float scale) {
            const QImage image(w, h, QImage::Format_RGB888);
            WSDocument* d = doc.get();
            const int page = 0, origin = 0;
            const quint64 epoch = doc->contentEpoch();
            QVERIFY(QMetaObject::invokeMethod(&item, "onImageRendered", Q_ARG(WSDocument*, d), Q_ARG(int, page),
                                              Q_ARG(int, w), Q_ARG(int, h), Q_ARG(int, origin), Q_ARG(int, origin),
                                              Q_ARG(float, scale), Q_ARG(QImage, image), Q_ARG(quint64, epoch)));
        };
        deliver(75, 100, 1.0f); // the thumbnail of the same page
        deliver(600, 800, 2.0f); // the page in another window at another zoom
        item.setIsScrolling(true);
        item.setIsScrolling(false);
        QCOMPARE(item.repaintRequests(), before);
        deliver(300, 400, 1.5f); // its own image again
        QCOMPARE(item.repaintRequests(), before + 1);
        // Zoomed: its sharp image is missing again, so any image of the page may help.
        doc->setProperty("renderScale", 2.0);
        item.setSize(QSizeF(600, 800));
        const int zoomed = item.repaintRequests();
        deliver(75, 100, 1.0f);
        QCOMPARE(item.repaintRequests(), zoomed + 1);
    }

    void tileRuleAt2000Points()
    {
        auto doc = open("edge.pdf", 0.1);
        QVERIFY(doc);
        PdfImageItem item;
        QSignalSpy tileSpy(&item, &PdfImageItem::useTileChanged);
        item.setDocument(doc.get());
        item.setSize(QSizeF(200, 100));
        item.setPageNumber(0);
        paint(item);
        QVERIFY(!item.useTile());
        item.setPageNumber(1);
        paint(item);
        QVERIFY(item.useTile());
        QCOMPARE(tileSpy.count(), 0);
        settle();
    }

    void overlays()
    {
        auto doc = open("page.pdf");
        QVERIFY(doc);
        QVERIFY(!doc->getCachedPageImage(0, 1.5f, false, 300, 400, 0, 0, 300, 400).isNull());
        QVERIFY(!doc->getCachedPageImage(0, 1.5f, true, 300, 400, 0, 0, 300, 400).isNull());
        doc->search("findme");
        doc->waitForSearch();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(doc->find().hits().size(), 2);
        const QRectF hit = doc->find().hits().first().rect;
        const QPoint inHit = hit.center().toPoint();

        PdfImageItem item;
        item.setDocument(doc.get());
        item.setPageNumber(0);
        item.setSize(QSizeF(300, 400));
        QImage withHit = paint(item);
        QVERIFY(redTinted(withHit.pixel(inHit)));

        PdfImageItem thumb;
        thumb.setDocument(doc.get());
        thumb.setIsThumb(true);
        thumb.setPageNumber(0);
        thumb.setSize(QSizeF(300, 400));
        QImage thumbImage = paint(thumb);
        QVERIFY(!redTinted(thumbImage.pixel(inHit)));

        // Selection in blue.
        SelectedChar sel;
        sel.rect = QRectF(200, 150, 40, 20);
        doc->setTextSelection(0, { sel });
        QImage withSelection = paint(item);
        QVERIFY(blueTinted(withSelection.pixel(220, 160)));
        doc->clearTextSelection(0);

        // The hit on page 1 is not drawn before page 1 has text.
        doc->nextSearchResult();
        QCOMPARE(doc->find().hits().at(doc->find().currentIndex()).page, 1);
        item.setPageNumber(1);
        QImage noText;
        {
            // The request this paint posts must not extract page 1's text before the overlays run.
            QMutexLocker hold(&doc->documentLock());
            QVERIFY(!doc->pageText(1));
            noText = paint(item);
        }
        QVERIFY(!redTinted(noText.pixel(inHit)));
        settle();
    }

    // A search hit shown repaints the page that shows it and the page that showed it before;
    // every other page keeps its picture (a repaint uploads the whole page again).
    void searchRepaintsOnlyTheHitsPages()
    {
        auto doc = open("three.pdf");
        QVERIFY(doc);
        PdfImageItem items[3];
        for (int page = 0; page < 3; ++page) {
            QVERIFY(!doc->getCachedPageImage(page, 1.5f, false, 300, 400, 0, 0, 300, 400).isNull());
            items[page].setDocument(doc.get());
            items[page].setPageNumber(page);
            items[page].setSize(QSizeF(300, 400));
            paint(items[page]);
        }
        auto counts = [&]() {
            return QList<int> { items[0].repaintRequests(), items[1].repaintRequests(), items[2].repaintRequests() };
        };
        auto paintAll = [&]() {
            for (PdfImageItem& item : items)
                paint(item);
        };
        QList<int> before = counts();
        doc->search("findme");
        doc->waitForSearch();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(doc->find().hits().size(), 2);
        QCOMPARE(doc->find().hits().at(doc->find().currentIndex()).page, 0);
        QCOMPARE(counts(), (QList<int> { before[0] + 1, before[1], before[2] }));
        paintAll();

        before = counts();
        doc->nextSearchResult(); // page 0 -> page 1
        QCOMPARE(counts(), (QList<int> { before[0] + 1, before[1] + 1, before[2] }));
        paintAll();

        before = counts();
        doc->clearSearch();
        QCOMPARE(counts(), (QList<int> { before[0], before[1] + 1, before[2] }));
        settle();
    }

    // In a window the page's picture is a texture made once: a search hit, a selection and a
    // move add or drop rectangles above it and never make a new texture. A text highlight makes
    // one picture of page and highlights, once; a hit over it still adds none.
    void windowKeepsThePageTexture()
    {
        auto doc = open("page.pdf");
        QVERIFY(doc);
        QVERIFY(!doc->getCachedPageImage(0, 1.5f, false, 300, 400, 0, 0, 300, 400).isNull());
        QQuickWindow window;
        window.resize(320, 420);
        auto* item = new PdfImageItem(window.contentItem());
        item->setFillColor(Qt::white);
        item->setDocument(doc.get());
        item->setPageNumber(0);
        item->setSize(QSizeF(300, 400));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QImage shot = window.grabWindow();
        QVERIFY(isBlue(shot.pixel(70, 330)));
        QCOMPARE(item->texturesMade(), 1);
        QCOMPARE(item->pictureNodes(), 1);
        QCOMPARE(item->rectangleNodes(), 0);

        doc->search("findme");
        doc->waitForSearch();
        QCoreApplication::sendPostedEvents();
        const QPoint inHit = doc->find().hits().first().rect.center().toPoint();
        // Three characters of one line and one of the next: two rectangles.
        QList<SelectedChar> chars;
        for (const QRectF& r : { QRectF(200, 150, 10, 20), QRectF(210, 150, 15, 20), QRectF(224.5, 150, 16, 20),
                                 QRectF(200, 172, 10, 20) }) {
            SelectedChar c;
            c.rect = r;
            chars.append(c);
        }
        doc->setTextSelection(0, chars);
        item->mupdate();
        shot = window.grabWindow();
        QVERIFY(redTinted(shot.pixel(inHit)));
        QVERIFY(blueTinted(shot.pixel(220, 160)));
        QCOMPARE(shot.pixel(224, 160), shot.pixel(226, 160)); // one tint where two boxes overlap
        QVERIFY(blueTinted(shot.pixel(205, 180)));
        QVERIFY(isBlue(shot.pixel(70, 330)));
        QCOMPARE(item->rectangleNodes(), 3);

        item->setX(10);
        doc->clearTextSelection(0);
        doc->clearSearch();
        shot = window.grabWindow();
        QVERIFY(isBlue(shot.pixel(80, 330)));
        QCOMPARE(QColor(shot.pixel(230, 160)), QColor(Qt::white));
        QCOMPARE(item->rectangleNodes(), 0);
        QCOMPARE(item->texturesMade(), 1);
        QCOMPARE(item->pictureNodes(), 1);

        WSSignData* highlight = doc->createSignData();
        highlight->setSignType(WSSignType::AnnotHighlightData);
        highlight->setPageNumber(0);
        highlight->setFillColor("#FFFF00");
        highlight->setAlpha(1.0f);
        highlight->setHighlightRects({ QVariant(QRectF(150, 150, 60, 40)) });
        doc->insertSignData(0, highlight);
        item->mupdate();
        shot = window.grabWindow();
        QCOMPARE(QColor(shot.pixel(170, 160)), QColor(255, 255, 0));
        QCOMPARE(item->texturesMade(), 2);
        QCOMPARE(item->pictureNodes(), 1);
        doc->search("findme");
        doc->waitForSearch();
        QCoreApplication::sendPostedEvents();
        item->mupdate();
        shot = window.grabWindow();
        QVERIFY(redTinted(shot.pixel(inHit + QPoint(10, 0))));
        QCOMPARE(QColor(shot.pixel(170, 160)), QColor(255, 255, 0));
        QCOMPARE(item->texturesMade(), 2);
        settle();
    }

    // With a text highlight the page and its highlights become one picture. Page images are
    // drawn larger than the item (at least the page's size in points) and scaled down: the
    // picture with highlights must keep that resolution and be scaled once, smoothly, as the
    // page's own picture is, so text away from the highlight looks the same with it as without
    // (not with columns of pixels dropped and doubled).
    void highlightedPageLooksAsWithout()
    {
        auto doc = open("page.pdf");
        QVERIFY(doc);
        QQuickWindow window;
        window.resize(240, 300);
        auto* item = new PdfImageItem(window.contentItem());
        item->setFillColor(Qt::white);
        item->setDocument(doc.get());
        item->setPageNumber(0);
        item->setSize(QSizeF(200.4, 267.2));
        QVERIFY(!doc->getCachedPageImage(0, 1.5f, false, 200, 267, 0, 0, 200, 267).isNull());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage plain = window.grabWindow();

        WSSignData* highlight = doc->createSignData();
        highlight->setSignType(WSSignType::AnnotHighlightData);
        highlight->setPageNumber(0);
        highlight->setFillColor("#FFFF00");
        highlight->setAlpha(1.0f);
        highlight->setHighlightRects({ QVariant(QRectF(150, 150, 60, 40)) });
        doc->insertSignData(0, highlight);
        item->mupdate();
        const QImage highlighted = window.grabWindow();
        QCOMPARE(QColor(highlighted.pixel(160, 160)), QColor(255, 255, 0));

        // The words "findme here".
        qint64 total = 0;
        int count = 0;
        for (int y = 5; y < 35; ++y) {
            for (int x = 15; x < 100; ++x) {
                const QRgb a = plain.pixel(x, y);
                const QRgb b = highlighted.pixel(x, y);
                total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
                count += 3;
            }
        }
        QVERIFY2(total < qint64(count), qPrintable(QStringLiteral("mean difference %1").arg(double(total) / count)));
        settle();
    }

    // A large new picture is uploaded a few strips a frame until whole; a page that showed
    // nothing before (one a jump brings into view) shows a reduced copy of it whole from the
    // first frame, under the strips, never the white fill below the strips uploaded so far.
    void largePictureUploadsInStrips()
    {
        auto doc = open("page.pdf", 4.0);
        QVERIFY(doc);
        QQuickWindow window;
        window.resize(1200, 1600);
        auto* first = new PdfImageItem(window.contentItem());
        first->setDocument(doc.get());
        first->setPageNumber(0);
        first->setSize(QSizeF(1200, 1600));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.grabWindow(); // asks for the picture
        settle();
        delete first;

        auto* item = new PdfImageItem(window.contentItem());
        item->setFillColor(Qt::white);
        item->setDocument(doc.get());
        item->setPageNumber(0);
        item->setSize(QSizeF(1200, 1600));
        // 1200 x 1600 pixels of 4 bytes: strips of 109 rows, one a frame, fifteen in all.
        QImage shot = window.grabWindow();
        QCOMPARE(item->texturesMade(), 1);
        QCOMPARE(item->previewsMade(), 1);
        QCOMPARE(item->pictureNodes(), 1);
        // The blue square's strip is not there yet; the reduced copy shows it.
        QVERIFY(isBlue(shot.pixel(200, 1300)));
        QVERIFY(!isBlue(shot.pixel(200, 1000)));
        for (int frames = 1; item->texturesMade() < 15 && frames < 20; ++frames) {
            QCoreApplication::processEvents(); // the item's request for the next frame
            shot = window.grabWindow();
            QVERIFY(isBlue(shot.pixel(200, 1300)));
        }
        QCOMPARE(item->texturesMade(), 15);
        QVERIFY(isBlue(shot.pixel(200, 1300)));
        QCOMPARE(item->pictureNodes(), 1);
        // Whole, the picture replaced its copy; a picture replacing one shown needs none.
        QCOMPARE(item->previewsMade(), 1);
        doc->setProperty("renderScale", 3.9);
        item->setSize(QSizeF(1170, 1560));
        window.grabWindow();
        settle();
        window.grabWindow();
        QCOMPARE(item->previewsMade(), 1);
        settle();
    }

    // Two pages that appear together in one window share its allowance: the first frame uploads
    // one strip between them, not one each; both pages are whole, each in its place, a few
    // frames later.
    void pagesOfOneWindowShareTheUploadAllowance()
    {
        auto doc = open("page.pdf", 2.0);
        QVERIFY(doc);
        QQuickWindow window;
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // 600 x 800 pixels a page: strips of 218 rows, four a page.
        for (int page : { 0, 1 })
            QVERIFY(isBlue(doc->getCachedPageImage(page, 2.0f, false, 600, 800, 0, 0, 600, 800).pixel(100, 700)));
        QList<PdfImageItem*> items;
        for (int page : { 0, 1 }) {
            auto* item = new PdfImageItem(window.contentItem());
            item->setFillColor(Qt::white);
            item->setDocument(doc.get());
            item->setPageNumber(page);
            item->setX(600 * page);
            item->setSize(QSizeF(600, 800));
            items.append(item);
        }
        window.grabWindow();
        QCOMPARE(items[0]->texturesMade() + items[1]->texturesMade(), 1);
        for (int frames = 1; items[0]->texturesMade() + items[1]->texturesMade() < 8 && frames < 12; ++frames) {
            QCoreApplication::processEvents();
            const int before = items[0]->texturesMade() + items[1]->texturesMade();
            window.grabWindow();
            QVERIFY(items[0]->texturesMade() + items[1]->texturesMade() - before <= 1);
        }
        QCOMPARE(items[0]->texturesMade(), 4);
        QCOMPARE(items[1]->texturesMade(), 4);
        const QImage shot = window.grabWindow();
        QVERIFY(isBlue(shot.pixel(100, 700)));
        QVERIFY(isBlue(shot.pixel(700, 700)));
        settle();
    }

    // A page shown without its text (kept image, text dropped since) can still be selected: the
    // text is extracted when the pointer asks for it.
    void selectionWithoutStoredText()
    {
        auto doc = open("page.pdf");
        QVERIFY(doc);
        PdfImageItem item;
        item.setDocument(doc.get());
        item.setPageNumber(0);
        item.setSize(QSizeF(300, 400));
        doc->pageTextStore().clear();
        QVERIFY(!doc->pageText(0));
        // "findme here" at (30, 360) in page points, 20 pt: its first letters at scale 1.
        QVERIFY(item.isMouseOverSelectableText(45, 34, false));
        doc->pageTextStore().clear();
        item.doubleClickText(45, 34);
        QCOMPARE(doc->selectedText(), QString("findme"));
        settle();
    }

    void highlightsMultiply()
    {
        auto doc = open("page.pdf");
        QVERIFY(doc);
        QVERIFY(!doc->getCachedPageImage(0, 1.5f, false, 300, 400, 0, 0, 300, 400).isNull());
        QVERIFY(!doc->getCachedPageImage(0, 1.0f, true, 300, 400, 0, 0, 300, 400).isNull());
        auto add = [&](const QString& color, const QRectF& r, bool deleted) {
            WSSignData* item = doc->createSignData();
            item->setSignType(WSSignType::AnnotHighlightData);
            item->setPageNumber(0);
            item->setFillColor(color);
            item->setAlpha(1.0f);
            item->setHighlightRects({ QVariant(r) });
            item->setHasDelete(deleted);
            doc->insertSignData(0, item);
        };
        add("#FFFF00", QRectF(150, 150, 60, 40), false);
        add("#00FFFF", QRectF(180, 150, 60, 40), false);
        add("#FF0000", QRectF(150, 250, 60, 40), true);

        PdfImageItem item;
        item.setDocument(doc.get());
        item.setPageNumber(0);
        item.setSize(QSizeF(300, 400));
        const QImage img = paint(item);
        QCOMPARE(QColor(img.pixel(160, 160)), QColor(255, 255, 0)); // yellow over white
        QCOMPARE(QColor(img.pixel(230, 160)), QColor(0, 255, 255)); // cyan over white
        QCOMPARE(QColor(img.pixel(195, 160)), QColor(0, 255, 0)); // both: multiplied
        QCOMPARE(QColor(img.pixel(160, 260)), QColor(Qt::white)); // marked deleted

        PdfImageItem thumb;
        thumb.setDocument(doc.get());
        thumb.setIsThumb(true);
        thumb.setPageNumber(0);
        thumb.setSize(QSizeF(300, 400));
        QCOMPARE(QColor(paint(thumb).pixel(160, 160)), QColor(Qt::white));
        settle();
    }

    void keepsOnlyItsOwnCurrentResults()
    {
        auto doc = open("page.pdf");
        auto other = open("page.pdf");
        QVERIFY(doc && other);
        PdfImageItem item;
        item.setDocument(doc.get());
        item.setPageNumber(0);
        QImage img(10, 10, QImage::Format_RGB32);
        auto deliver = [&](WSDocument* d, int page, quint64 epoch) {
            QMetaObject::invokeMethod(&item, "onImageRendered", Q_ARG(WSDocument*, d), Q_ARG(int, page), Q_ARG(int, 10),
                                      Q_ARG(int, 10), Q_ARG(int, 1), Q_ARG(int, 2), Q_ARG(float, 1.0f), Q_ARG(QImage, img),
                                      Q_ARG(quint64, epoch));
        };
        deliver(other.get(), 0, other->contentEpoch());
        QVERIFY(item.renderedImage().isNull());
        deliver(doc.get(), 1, doc->contentEpoch());
        QVERIFY(item.renderedImage().isNull());
        deliver(doc.get(), 0, doc->contentEpoch() - 1);
        QVERIFY(item.renderedImage().isNull());
        deliver(doc.get(), 0, doc->contentEpoch());
        QCOMPARE(item.renderedImage().size(), QSize(10, 10));
        QCOMPARE(item.renderedRect(), QRectF(1, 2, 10, 10));
        deliver(doc.get(), 0, doc->contentEpoch()); // a null result replaces it too
        QMetaObject::invokeMethod(&item, "onImageRendered", Q_ARG(WSDocument*, doc.get()), Q_ARG(int, 0), Q_ARG(int, 10),
                                  Q_ARG(int, 10), Q_ARG(int, 0), Q_ARG(int, 0), Q_ARG(float, 1.0f), Q_ARG(QImage, QImage()),
                                  Q_ARG(quint64, doc->contentEpoch()));
        QVERIFY(item.renderedImage().isNull());
    }

    void tilesInsideAFlickable()
    {
        auto doc = open("big.pdf");
        QVERIFY(doc);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nFlickable { width: 400; height: 300; contentWidth: 3000; contentHeight: 3000 }", QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto* flick = qobject_cast<QQuickItem*>(root.get());
        auto* content = flick->property("contentItem").value<QQuickItem*>();
        QVERIFY(content);

        PdfImageItem item;
        item.setParentItem(content);
        item.setDocument(doc.get());
        item.setPageNumber(0);
        item.setSize(QSizeF(3000, 3000));

        QImage first = paint(item); // no tile yet: the 1:1 placeholder is requested too
        settle();
        QCOMPARE(item.renderedRect(), QRectF(0, 0, 500, 400)); // visible part + 100 px, inside the page
        QCOMPARE(item.renderedImage().size(), QSize(500, 400));
        QVERIFY(isBlue(paint(item).pixel(150, 150)));

        // A move of 8 px keeps the tile; 15 px leaves it (drawn once more, then dropped).
        flick->setProperty("contentX", 8);
        paint(item);
        QVERIFY(!item.renderedImage().isNull());
        flick->setProperty("contentX", 15);
        QImage moved = paint(item);
        QVERIFY(item.renderedImage().isNull());
        QVERIFY(isBlue(moved.pixel(150, 150)));
        settle();
        QCOMPARE(item.renderedRect(), QRectF(0, 0, 515, 400));

        // Scrolled away: no page content.
        flick->setProperty("contentY", 2000);
        flick->setProperty("contentX", 0);
        item.setY(2500);
        flick->setProperty("contentY", 0);
        QImage away = paint(item);
        QVERIFY(isGreen(away.pixel(150, 150)));
        item.setParentItem(nullptr);
        settle();
    }
};

FOLIDEX_TEST_MAIN(TestPdfImageItem)
#include "tst_pdf_image_item.moc"
