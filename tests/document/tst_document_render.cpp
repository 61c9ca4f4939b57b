// Rendering a document's pages into its page-image cache.
#include "TestSupport.h"
#include "ContentPdf.h"
#include "DamagedPdf.h"
#include "pages/PageImageBuffers.h"
#include "pages/RenderDeadline.h"
#include "pages/PageImageCache.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"

#include <QDir>
#include <mupdf/fitz.h>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

using namespace folidex::test;

class TestDocumentRender : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    std::unique_ptr<WSDocument> open(const QString& path)
    {
        auto doc = std::make_unique<WSDocument>(WSMupdfManager::instance()->baseContext(), nullptr);
        if (doc->openDocument(QUrl::fromLocalFile(path), QString()) <= 0)
            return nullptr;
        return doc;
    }

    // Largest per-channel difference of two equally sized images.
    static int maxDiff(const QImage& a, const QImage& b)
    {
        int worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                worst = qMax(worst, qMax(qAbs(qRed(p) - qRed(q)), qMax(qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q)))));
            }
        return worst;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QByteArray art;
        // Vector art and text across the page, so tile seams would show.
        for (int i = 0; i < 12; ++i)
            art += "0." + QByteArray::number(i % 10) + " 0.2 0.6 rg " + QByteArray::number(i * 50) + " "
                + QByteArray::number(i * 60) + " 90 70 re f\n";
        art += "2 w 0 0 1 RG 10 10 m 590 780 l S\n";
        art += textLine(72, 700, "Hello tiles and seams", 24);
        art += "q 100 0 0 100 400 300 cm /Im1 Do Q\n";
        QVERIFY(writeContentPdf(dir.filePath("art.pdf"), { { QSizeF(600, 800), art }, { QSizeF(600, 800), textLine(72, 700, "two") } }));
        const QByteArray square = "<< /Type /Annot /Subtype /Square /Rect [100 100 300 300] /C [1 0 0] /IC [1 0 0] /BS << /W 4 >> >>";
        QVERIFY(writeContentPdf(dir.filePath("annot.pdf"), { { QSizeF(400, 400), QByteArray(), { square } } }));
        QVERIFY(writeContentPdf(dir.filePath("poster.pdf"), { { QSizeF(9000, 600), textLine(72, 300, "wide", 100) } }));
    }

    void cachePathAndOneWrite()
    {
        auto doc = open(dir.filePath("art.pdf"));
        QVERIFY(doc);
        const QString path = doc->getImageCachePath(0, 1.5f, false, 600, 800, 0, 0);
        QVERIFY(path.endsWith("/reader/" + QString::fromLatin1(QCryptographicHash::hash(doc->filePath.toUtf8(), QCryptographicHash::Md5).toHex())
                              + "/page_0_1.50_600x800_0_0.jpg"));
        QVERIFY(!QFile::exists(path));
        QVERIFY(doc->pageText(0) == nullptr);

        const QImage first = doc->getCachedPageImage(0, 1.5f, false, 600, 800, 0, 0, 600, 800);
        QCOMPARE(first.size(), QSize(600, 800));
        QVERIFY(QFile::exists(path));
        QCOMPARE(QImageReader(path).format(), QByteArray("jpeg"));
        QCOMPARE(QImageReader(path).size(), QSize(600, 800));
        // The page's text comes with its first rendering.
        QVERIFY(doc->pageText(0) != nullptr);
        QVERIFY(!doc->pageText(0)->isEmpty());

        // The second call reads the file.
        const QDateTime written = QFileInfo(path).lastModified();
        const QImage second = doc->getCachedPageImage(0, 1.5f, false, 600, 800, 0, 0, 600, 800);
        QCOMPARE(second.size(), QSize(600, 800));
        QCOMPARE(QFileInfo(path).lastModified(), written);
        QCOMPARE(QSignalSpy(doc.get(), &WSDocument::errorOccurred).count(), 0);
    }

    void geometry_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("1.0") << "art.pdf" << 1.0 << QSize(600, 800);
        QTest::newRow("1.05") << "art.pdf" << 1.05 << QSize(630, 840);
        QTest::newRow("2.5") << "art.pdf" << 2.5 << QSize(1500, 2000);
        QTest::newRow("10 caps at 4") << "art.pdf" << 10.0 << QSize(2400, 3200);
        QTest::newRow("poster at 2 renders at 0.8") << "poster.pdf" << 2.0 << QSize(7200, 480);
    }
    void geometry()
    {
        QFETCH(QString, file);
        QFETCH(double, ratio);
        QFETCH(QSize, pixels);
        auto doc = open(dir.filePath(file));
        QVERIFY(doc);
        const QSizeF page = doc->getPageSize(0);
        const float w = float(page.width() * ratio), h = float(page.height() * ratio);
        const QImage img = doc->renderPageToImage(0, ratio, false, w, h, 0, 0, w, h);
        QVERIFY(qAbs(img.width() - pixels.width()) <= 1);
        QVERIFY(qAbs(img.height() - pixels.height()) <= 1);
    }

    void tilesStitchToTheWholePage()
    {
        auto doc = open(dir.filePath("art.pdf"));
        QVERIFY(doc);
        const int W = 1200, H = 1600; // the page at 2x
        const QImage whole = doc->renderPageToImage(0, 2, false, W, H, 0, 0, W, H);
        QCOMPARE(whole.size(), QSize(W, H));
        QImage stitched(W, H, whole.format());
        stitched.fill(Qt::black);
        const QList<QRect> tiles { { 0, 0, 500, 700 }, { 500, 0, 700, 700 }, { 0, 700, 500, 900 }, { 500, 700, 700, 900 } };
        for (const QRect& t : tiles) {
            const QImage part = doc->renderPageToImage(0, 2, false, t.width(), t.height(), t.x(), t.y(), W, H);
            QCOMPARE(part.size(), t.size());
            for (int y = 0; y < t.height(); ++y)
                memcpy(stitched.scanLine(t.y() + y) + t.x() * 4, part.constScanLine(y), size_t(t.width()) * 4);
        }
        // A tile's transform differs from the whole page's by a float translation, which can move
        // an anti-aliased edge across one sub-sample: a few edge pixels may differ by a shade.
        int differing = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const QRgb p = whole.pixel(x, y), q = stitched.pixel(x, y);
                if (qAbs(qRed(p) - qRed(q)) > 8 || qAbs(qGreen(p) - qGreen(q)) > 8 || qAbs(qBlue(p) - qBlue(q)) > 8)
                    ++differing;
            }
        QVERIFY2(maxDiff(whole, stitched) <= 40, qPrintable(QString::number(maxDiff(whole, stitched))));
        QVERIFY2(differing < W * H / 5000, qPrintable(QString::number(differing)));
    }

    void errors()
    {
        WSDocument closed(WSMupdfManager::instance()->baseContext(), nullptr);
        closed.setFilePath(dir.filePath("art.pdf"));
        QSignalSpy closedSpy(&closed, &WSDocument::errorOccurred);
        QVERIFY(closed.getCachedPageImage(0, 1.5f, false, 100, 100, 0, 0, 100, 100).isNull());
        QCOMPARE(closedSpy.value(0).value(0).toString(), "文档未打开: " + dir.filePath("art.pdf"));

        auto doc = open(dir.filePath("art.pdf"));
        QVERIFY(doc);
        QSignalSpy spy(doc.get(), &WSDocument::errorOccurred);
        QVERIFY(doc->renderPageToImage(2).isNull());
        QVERIFY(doc->renderPageToImage(-1).isNull());
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("页面编号超出范围: 2"));
        QVERIFY(!QFile::exists(doc->getImageCachePath(2, 1.5f, false, 100, 100, 0, 0)));
    }

    // A page MuPDF cannot load (its object cannot be read) is drawn as an empty page with a note
    // in the middle; the failure names the page, and the reader is told once per document. A page
    // with an error part-way through its contents (here an inline image too large to decode)
    // shows what was drawn, with a note at its top.
    void damagedAndPartialPagesSaySo()
    {
        const QString path = dir.filePath("damaged.pdf");
        const QString partialPath = dir.filePath("partial.pdf");
        const QByteArray huge = "BT /F1 36 Tf 72 600 Td (drawn) Tj ET BI /W 1000000 /H 1000000 /CS /RGB /BPC 8 ID \x01\x02\x03 EI";
        for (const auto& [name, bytes] : { std::pair(path, deeplyNestedSecondPage()),
                                           std::pair(partialPath, threePagesWithDamagedSecond(QByteArray(), huge)) }) {
            QFile out(name);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        auto doc = open(path);
        QVERIFY(doc);
        QSignalSpy errors(doc.get(), &WSDocument::errorOccurred);
        QSignalSpy notices(doc.get(), &WSDocument::pageFailureNotice);
        const QImage fine = doc->renderPageToImage(0, 1.0, false, 500, 700, 0, 0, 500, 700);
        QCOMPARE(notePixels(fine), 0);
        QCOMPARE(errors.count(), 0);

        const QImage damaged = doc->getCachedPageImage(1, 1.0f, false, 500, 700, 0, 0, 500, 700);
        QCOMPARE(damaged.size(), QSize(500, 700));
        QVERIFY(notePixels(damaged, 300, 400) > 1000);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("第 2 页已损坏，无法显示"));
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("第 2 页已损坏，无法显示"));
        // The note is cached with the page: the next request reads it instead of failing again.
        QVERIFY(QFile::exists(doc->getImageCachePath(1, 1.0f, false, 500, 700, 0, 0)));

        // Its thumbnail carries the note too, without another notice.
        QVERIFY(notePixels(doc->renderPageToImage(1, 1.0, true, 100, 140, 0, 0, 100, 140)) > 100);
        QCOMPARE(errors.count(), 2);
        QCOMPARE(notices.count(), 1);

        // The partial page: its text and a note at the top, no failure.
        auto partialDoc = open(partialPath);
        QVERIFY(partialDoc);
        QSignalSpy partialErrors(partialDoc.get(), &WSDocument::errorOccurred);
        const QImage partial = partialDoc->renderPageToImage(1, 1.0, false, 500, 700, 0, 0, 500, 700);
        QCOMPARE(partial.size(), QSize(500, 700));
        QVERIFY(notePixels(partial, 0, 100) > 500);
        QCOMPARE(notePixels(partial, 100), 0);
        QVERIFY(darkPixels(partial) > 100);
        QCOMPARE(partialErrors.count(), 0);

        // From the render worker's side the failure comes back in the outcome, with the image,
        // and the notice reaches the document's thread.
        auto other = open(path);
        QVERIFY(other);
        QSignalSpy otherNotices(other.get(), &WSDocument::pageFailureNotice);
        WSDocument::RenderOutcome out;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            out = other->renderCached(1, 1.0f, false, 500, 700, 0, 0, 500, 700, other->contentEpoch());
        }));
        worker->start();
        QVERIFY(worker->wait(10000));
        QVERIFY(!out.failed);
        QVERIFY(notePixels(out.image) > 1000);
        QCOMPARE(out.error, QStringLiteral("第 2 页已损坏，无法显示"));
        QTRY_COMPARE(otherNotices.count(), 1);
    }

    // A page whose drawing never ends is abandoned at its deadline: what was drawn by then is
    // shown with a note, its text is what was read by then, and the document lock is free again,
    // so the other pages and the main thread go on.
    void endlessPageIsAbandonedAtItsDeadline()
    {
        const QString path = dir.filePath("endless.pdf");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(endlessSecondPage());
        out.close();
        auto doc = open(path);
        QVERIFY(doc);
        QCOMPARE(doc->getPageCount(), 3);
        const int limit = RenderDeadline::limit();
        RenderDeadline::setLimit(300);
        QImage endless;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            endless = doc->getCachedPageImage(1, 1.0f, false, 500, 700, 0, 0, 500, 700);
        }));
        worker->start();
        // The main thread reaches the document while the page is being drawn.
        QCOMPARE(doc->getPageSize(2), QSizeF(500, 700));
        const bool finished = worker->wait(60000);
        RenderDeadline::setLimit(limit);
        QVERIFY(finished);
        QCOMPARE(endless.size(), QSize(500, 700));
        QVERIFY(notePixels(endless, 0, 100) > 500);
        QVERIFY(darkPixels(endless) > 100); // the page's own text, drawn before the forms
        QVERIFY(doc->pageText(1));
        QVERIFY(!doc->renderPageToImage(2, 1.0, false, 500, 700, 0, 0, 500, 700).isNull());
    }

    void clearingDropsFolderTextAndRaisesEpoch()
    {
        auto doc = open(dir.filePath("art.pdf"));
        QVERIFY(doc);
        QVERIFY(!doc->getCachedPageImage(1, 1.5f, false, 600, 800, 0, 0, 600, 800).isNull());
        const QString folder = PageImageCache::folderPathFor(doc->filePath, false);
        QVERIFY(QDir(folder).exists());
        QVERIFY(doc->pageText(1));
        const quint64 epoch = doc->contentEpoch();

        doc->clearImgCache();
        QVERIFY(!QDir(folder).exists());
        QVERIFY(doc->contentEpoch() > epoch);
        QVERIFY(!doc->pageText(1));

        // A rendering begun before the change is neither cached nor delivered as current.
        const WSDocument::RenderOutcome stale = doc->renderCached(1, 1.5f, false, 600, 800, 0, 0, 600, 800, epoch);
        QVERIFY(stale.stale);
        QVERIFY(!QDir(folder).exists());

        // The folder returns with the next cache path.
        doc->getImageCachePath(1, 1.5f, false, 600, 800, 0, 0);
        QVERIFY(QDir(folder).exists());

        // Reopening and closing clear too.
        QVERIFY(!doc->getCachedPageImage(1, 1.5f, false, 600, 800, 0, 0, 600, 800).isNull());
        doc->reopenDocument();
        QVERIFY(!QDir(folder).exists());
        QVERIFY(!doc->getCachedPageImage(1, 1.5f, false, 600, 800, 0, 0, 600, 800).isNull());
        doc->closeDocument();
        QVERIFY(!QDir(folder).exists());
    }

    void thumbnailsShowAnnotationsPagesDoNot()
    {
        auto doc = open(dir.filePath("annot.pdf"));
        QVERIFY(doc);
        const QImage page = doc->getCachedPageImage(0, 1.5f, false, 400, 400, 0, 0, 400, 400);
        const QImage thumb = doc->getCachedPageImage(0, 1.0f, true, 400, 400, 0, 0, 400, 400);
        const QRgb inPage = page.pixel(200, 200), inThumb = thumb.pixel(200, 200);
        QCOMPARE(QColor(inPage), QColor(Qt::white));
        QVERIFY2(qRed(inThumb) > 200 && qGreen(inThumb) < 80, qPrintable(QColor(inThumb).name()));
    }

    void pageSizesFromThePageTreeMatchLoadedPages()
    {
        QVERIFY(writePdf(dir.filePath("rotated.pdf"), 4, { QSizeF(300, 500), QSizeF(300, 500), QSizeF(612, 792), QSizeF(200, 100) },
                         {}, { 0, 90, 180, 270 }));
        auto doc = open(dir.filePath("rotated.pdf"));
        QVERIFY(doc);
        QCOMPARE(doc->loadedPageSlots(), 4);
        for (int i = 0; i < 4; ++i) {
            fz_page* page = doc->getPage(i);
            QVERIFY(page);
            const fz_rect b = fz_bound_page(doc->context(), page);
            QCOMPARE(doc->getPageSize(i), QSizeF(b.x1 - b.x0, b.y1 - b.y0));
            QCOMPARE(doc->getPage(i), page); // kept once loaded
        }
        QCOMPARE(doc->getPageSize(1), QSizeF(500, 300));
        QVERIFY(!doc->getPage(4));
    }

    void deleteFileRemovesOneFile()
    {
        auto doc = open(dir.filePath("art.pdf"));
        QVERIFY(doc);
        QVERIFY(!doc->getCachedPageImage(0, 1.0f, true, 60, 80, 0, 0, 60, 80).isNull());
        const QString thumb = doc->getImageCachePath(0, 1.0f, true, 0, 0, 0, 0);
        QVERIFY(thumb.endsWith("/page_0_thum.jpg"));
        QVERIFY(QFile::exists(thumb));
        doc->deleteFile(thumb);
        QVERIFY(!QFile::exists(thumb));
        doc->deleteFile(thumb); // missing: only a debug line
    }

    // A settings window's preview: a file URL of the drawn page; drawn anew, a URL that differs,
    // so an Image that keeps pictures by URL shows the new one; nothing for a page or size that
    // cannot be drawn.
    void previewImageUrl()
    {
        auto doc = open(dir.filePath("art.pdf"));
        QVERIFY(doc);
        const QUrl kept(doc->previewImageUrl(0, 1.0f, false, 90, 120, false));
        QVERIFY2(kept.isLocalFile() && QFileInfo(kept.toLocalFile()).isFile(), qPrintable(kept.toString()));
        QCOMPARE(kept.toLocalFile(), doc->getImageCachePath(0, 1.0f, false, 90, 120, 0, 0));
        QVERIFY(!kept.hasQuery());
        QCOMPARE(doc->previewImageUrl(0, 1.0f, false, 90, 120, false), kept.toString());

        const QString first = doc->previewImageUrl(1, 0.7f, true, 60, 80, true);
        const QString second = doc->previewImageUrl(1, 0.7f, true, 60, 80, true);
        QVERIFY(!first.isEmpty() && first != second);
        QCOMPARE(QUrl(first).toLocalFile(), QUrl(second).toLocalFile());
        QVERIFY(QFileInfo(QUrl(second).toLocalFile()).isFile());

        QCOMPARE(doc->previewImageUrl(0, 1.0f, false, 0, 120, true), QString());
        QCOMPARE(doc->previewImageUrl(99, 1.0f, false, 90, 120, true), QString());
        QCOMPARE(doc->previewImageUrl(-1, 1.0f, false, 90, 120, false), QString());
    }

    // The memory of a large page image goes to the next image of its size: kept when the last
    // copy goes (on any thread), within the bounds, never for small images, all of it freed when
    // released; a page drawn into a kept buffer is drawn whole, as into fresh memory.
    void pageImageBuffers()
    {
        PageImageBuffers::release();
        const QSize large(800, 600); // 1.9 MB
        const size_t bytes = size_t(large.width()) * 4 * size_t(large.height());
        const uchar* first = nullptr;
        {
            QImage image = PageImageBuffers::take(large);
            QVERIFY(!image.isNull());
            QCOMPARE(image.format(), QImage::Format_RGB32);
            image.fill(Qt::red);
            first = image.constBits();
            QImage copy = image;
            image = QImage();
            QCOMPARE(PageImageBuffers::keptCount(), 0); // a copy still shows it
        }
        QCOMPARE(PageImageBuffers::keptCount(), 1);
        QCOMPARE(PageImageBuffers::keptBytes(), bytes);
        {
            const QImage other = PageImageBuffers::take(QSize(600, 800)); // same bytes, other shape
            QCOMPARE(other.constBits(), first);
            QCOMPARE(PageImageBuffers::keptCount(), 0);
            const QImage small = PageImageBuffers::take(QSize(100, 100));
            QVERIFY(!small.isNull());
        }
        QCOMPARE(PageImageBuffers::keptCount(), 1); // the small one went to the heap

        // Freed on another thread (the scene graph's), kept all the same.
        QImage moved = PageImageBuffers::take(QSize(1000, 1000));
        std::unique_ptr<QThread> thread(QThread::create([image = std::move(moved)]() mutable { image = QImage(); }));
        thread->start();
        QVERIFY(thread->wait(5000));
        QCOMPARE(PageImageBuffers::keptCount(), 2);

        // Bounds: the oldest go first; a buffer over the whole bound is never kept.
        {
            std::vector<QImage> many;
            for (int i = 0; i < PageImageBuffers::kKeepCount + 3; ++i)
                many.push_back(PageImageBuffers::take(QSize(700, 400 + i)));
        }
        QCOMPARE(PageImageBuffers::keptCount(), PageImageBuffers::kKeepCount);
        QVERIFY(PageImageBuffers::keptBytes() <= PageImageBuffers::kKeepBytes);
        PageImageBuffers::release();
        QCOMPARE(PageImageBuffers::keptCount(), 0);
        QCOMPARE(PageImageBuffers::keptBytes(), size_t(0));
        {
            const QImage huge = PageImageBuffers::take(QSize(4000, 3000)); // 48 MB
            QVERIFY(!huge.isNull());
        }
        QCOMPARE(PageImageBuffers::keptCount(), 0);
        QVERIFY(PageImageBuffers::take(QSize(0, 10)).isNull());
        // An image alive at a release (a closed document's page, which goes after the document)
        // is not kept when it goes: closing gives the memory back for good.
        {
            QImage closing = PageImageBuffers::take(large);
            PageImageBuffers::release();
        }
        QCOMPARE(PageImageBuffers::keptCount(), 0);
        {
            const QImage later = PageImageBuffers::take(large);
        }
        QCOMPARE(PageImageBuffers::keptCount(), 1);
        PageImageBuffers::release();

        // A page drawn into the buffer of another page's image: the same pixels as drawn afresh.
        auto doc = open(dir.filePath("art.pdf"));
        QVERIFY(doc);
        const QSize page = doc->renderPageToImage(0, 1, false, 600, 800, 0, 0, 600, 800).size();
        QVERIFY(size_t(page.width()) * 4 * size_t(page.height()) >= PageImageBuffers::kFromBytes);
        PageImageBuffers::release();
        const QImage fresh = doc->renderPageToImage(1, 1, false, 600, 800, 0, 0, 600, 800).copy();
        const uchar* used = nullptr;
        {
            const QImage art = doc->renderPageToImage(0, 1, false, 600, 800, 0, 0, 600, 800);
            used = art.constBits();
        }
        const QImage reused = doc->renderPageToImage(1, 1, false, 600, 800, 0, 0, 600, 800);
        QCOMPARE(reused.constBits(), used);
        QCOMPARE(reused.size(), fresh.size());
        QCOMPARE(maxDiff(reused, fresh), 0);
        PageImageBuffers::release();
    }
};

FOLIDEX_TEST_MAIN(TestDocumentRender)
#include "tst_document_render.moc"
