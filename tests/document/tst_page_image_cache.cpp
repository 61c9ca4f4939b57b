// The page-image cache on its own: names, folder, atomic JPEG writes, clearing, render geometry.
#include "TestSupport.h"
#include "pages/PageImageCache.h"
#include "pages/PageRenderGeometry.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

// QtTest case for PageImageCache and PageRenderGeometry with no document: file names, per-document
// folders, JPEG writes, the disk budget, memory-only mode, permissions, and the zoom and clip
// arithmetic.
class TestPageImageCache : public QObject
{
    Q_OBJECT

    static QImage sample(int w, int h)
    {
        // A white image whose top-left quarter is red (200, 30, 30), so a decoded pixel near the
        // origin can be checked for its red value.
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.fillRect(0, 0, w / 2, h / 2, QColor(200, 30, 30));
        return img;
    }

private slots:
    void fileName_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<float>("scale");
        QTest::addColumn<bool>("thumb");
        QTest::addColumn<float>("w");
        QTest::addColumn<float>("h");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<QString>("expected");
        // 612.4 and 792.5 become 612 and 793: sizes and offsets are rounded to whole numbers, half
        // away from zero, and the scale is written with two decimals.
        QTest::newRow("whole page") << 3 << 1.5f << false << 612.4f << 792.5f << 0.f << 0.f
                                    << "page_3_1.50_612x793_0_0.jpg";
        // With thumb set, the name holds only the page number; scale, size and offsets play no
        // part.
        QTest::newRow("thumbnail ignores the rest") << 3 << 1.5f << true << 612.4f << 792.5f << 10.f << 4.f
                                                    << "page_3_thum.jpg";
        // -2.5 rounds to -3 and 2.5 to 3, so the sign does not change the direction of rounding.
        QTest::newRow("negative half rounds away from zero") << 0 << 2.0f << false << 100.f << 50.f << -2.5f << 2.5f
                                                             << "page_0_2.00_100x50_-3_3.jpg";
        // The float 1.005f is stored just below 1.005, so formatting it to two decimals gives
        // 1.00.
        QTest::newRow("scale with two decimals") << 12 << 1.005f << false << 1.f << 1.f << 0.f << 0.f
                                                 << "page_12_1.00_1x1_0_0.jpg";
        // A tile: 812.9 x 600.2 at offset 1200.4, 87.6 becomes 813x600 and 1200_88.
        QTest::newRow("tile") << 1 << 2.37f << false << 812.9f << 600.2f << 1200.4f << 87.6f
                              << "page_1_2.37_813x600_1200_88.jpg";
    }
    void fileName()
    {
        QFETCH(int, page);
        QFETCH(float, scale);
        QFETCH(bool, thumb);
        QFETCH(float, w);
        QFETCH(float, h);
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(QString, expected);
        QCOMPARE(PageImageCache::fileName(page, scale, thumb, w, h, x, y), expected);
    }

    void folderIsMd5OfUtf8PathUnderReader()
    {
        // The path holds non-ASCII characters, a space, '#' and '?', so the folder name must come
        // from the MD5 of the UTF-8 bytes rather than from the path text.
        const QString docPath = QStringLiteral("/tmp/文档 #1?.pdf");
        const QString folder = PageImageCache::folderFor(docPath, false);
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(docPath.toUtf8(), QCryptographicHash::Md5).toHex());
        QCOMPARE(folder, QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/reader/" + md5);
        // folderFor creates the folder as well as naming it.
        QVERIFY(QDir(folder).exists());
        // With the second argument set to true, the same MD5 folder sits under tmpFile instead of
        // reader.
        QVERIFY(PageImageCache::folderFor(docPath, true).endsWith("/tmpFile/" + md5));
    }

    void storeWritesDecodableJpegOnceAndAtomically()
    {
        QTemporaryDir dir;
        PageImageCache cache;
        const QString path = dir.filePath("page_0_1.50_200x100_0_0.jpg");
        const QImage img = sample(200, 100);
        // The file name follows the cache's own form, but the folder is a temporary one rather
        // than a folderFor result.
        QCOMPARE(cache.store(path, img), PageImageCache::Stored);
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage back = reader.read();
        QCOMPARE(back.size(), QSize(200, 100));
        // JPEG is lossy, so the red channel near the origin only has to be within 12 of 200.
        QVERIFY(qAbs(qRed(back.pixel(10, 10)) - 200) < 12);
        // Only the final file is in the folder: no temporary left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "page_0_1.50_200x100_0_0.jpg" });

        const QDateTime written = QFileInfo(path).lastModified();
        // A second store to an existing path reports AlreadyExists and leaves the file untouched:
        // the same modification time, and still 200 x 100 rather than the 10 x 10 image offered.
        QCOMPARE(cache.store(path, sample(10, 10)), PageImageCache::AlreadyExists);
        QCOMPARE(QFileInfo(path).lastModified(), written);
        QCOMPARE(QImageReader(path).size(), QSize(200, 100));

        // A store whose state went out of date writes nothing.
        const QString stale = dir.filePath("page_1_1.50_200x100_0_0.jpg");
        // The third argument is asked whether the store is still current; when it returns false,
        // the result is Stale and no file is written, not even a temporary one.
        QCOMPARE(cache.store(stale, img, [] { return false; }), PageImageCache::Stale);
        QVERIFY(!QFile::exists(stale));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

        // A null image fails, and so does a path whose folder does not exist, because store does
        // not create that folder.
        QCOMPARE(cache.store(dir.filePath("x.jpg"), QImage()), PageImageCache::Failed);
        QCOMPARE(cache.store(dir.filePath("missing/x.jpg"), img), PageImageCache::Failed);
    }

    // Page images are encoded by libjpeg directly from the image's rows: the file is what Qt's
    // JPEG writer makes at the same quality, for the renderer's form and the others.
    void jpegOfEachImageForm_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("RGB32 (the renderer's)") << int(QImage::Format_RGB32);
        QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
        QTest::newRow("RGB888") << int(QImage::Format_RGB888);
        QTest::newRow("Grayscale8") << int(QImage::Format_Grayscale8);
        QTest::newRow("ARGB32 premultiplied (converted)") << int(QImage::Format_ARGB32_Premultiplied);
    }
    void jpegOfEachImageForm()
    {
        QFETCH(int, format);
        // 67 x 45 is not a multiple of the JPEG block size, so partial blocks at the right and
        // bottom edges are exercised; the left 33 columns are red and the rest are blue with a
        // green gradient down the rows.
        QImage img(67, 45, QImage::Format_RGB32); // odd sizes: partial blocks at the edges
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, x < 33 ? qRgb(220, 30, 40) : qRgb(20, 60 + y * 3, 230));
        img = img.convertToFormat(QImage::Format(format));
        const QByteArray jpeg = PageImageCache::encodeJpeg(img, 90);
        QByteArray qt;
        QBuffer buffer(&qt);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpg");
        writer.setQuality(90);
        QVERIFY(writer.write(img));
        // The output must equal Qt's writer at quality 90 byte for byte, so any difference in how
        // rows reach the encoder shows up here.
        QCOMPARE(jpeg, qt);
        const QImage back = QImage::fromData(jpeg, "jpg");
        QCOMPARE(back.size(), img.size());
        const QColor left = back.pixelColor(5, 20), right = back.pixelColor(60, 20);
        // Grayscale has no hue to check, so only its level is compared with the source, within 12.
        if (img.format() == QImage::Format_Grayscale8) {
            QVERIFY(qAbs(left.red() - img.pixelColor(5, 20).red()) < 12);
        } else {
            QVERIFY2(left.red() > 200 && left.blue() < 60, qPrintable(left.name()));
            QVERIFY2(right.blue() > 200 && right.red() < 40, qPrintable(right.name()));
        }
    }

    void jpegOfNothingIsEmpty()
    {
        // A null image gives an empty byte array rather than a JPEG header.
        QVERIFY(PageImageCache::encodeJpeg(QImage()).isEmpty());
    }

    void loadAndClear()
    {
        // Uses the real cache folder for a made-up document path, because clear takes a folder.
        const QString folder = PageImageCache::folderFor(QStringLiteral("/tmp/clear-me.pdf"), false);
        PageImageCache cache;
        const QString path = folder + "/page_0_1.50_50x50_0_0.jpg";
        QCOMPARE(cache.store(path, sample(50, 50)), PageImageCache::Stored);
        QVERIFY(!cache.cached(path).isNull()); // a stored image is kept decoded
        QCOMPARE(cache.load(path).size(), QSize(50, 50));

        bool changed = false;
        // clear returns true and runs the callback; afterwards the folder, the decoded copy and
        // the file are all gone.
        QVERIFY(cache.clear(folder, [&] { changed = true; }));
        QVERIFY(changed);
        QVERIFY(!QDir(folder).exists());
        QVERIFY(cache.cached(path).isNull());
        QVERIFY(cache.load(path).isNull());

        // A garbage file is not an image.
        QDir().mkpath(folder);
        // A file with a page-image name but non-JPEG bytes loads as a null image, and remove still
        // deletes it.
        QFile junk(folder + "/page_9_1.50_5x5_0_0.jpg");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a jpeg");
        junk.close();
        QVERIFY(cache.load(junk.fileName()).isNull());
        QVERIFY(cache.remove(junk.fileName()));
        QVERIFY(!junk.exists());
    }

    // The files of one document never pass the budget; the least recently used go first.
    void diskBudgetDropsLeastRecentlyUsed()
    {
        QTemporaryDir dir;
        PageImageCache cache;
        // A new cache starts at defaultDiskBudget.
        QCOMPARE(cache.diskBudget(), PageImageCache::defaultDiskBudget());
        const QString first = dir.filePath("page_0_1.00_300x300_0_0.jpg");
        QCOMPARE(cache.store(first, sample(300, 300)), PageImageCache::Stored);
        const qint64 one = cache.storedBytes();
        QVERIFY(one > 0);
        // A budget of 3.5 files holds three of these same-sized images. After page 5 is stored the
        // cache holds 3, 4 and 5; loading 4 makes it the most recent, so storing 6 drops 3 and
        // storing 7 drops 5, which leaves 4, 6 and 7.
        cache.setDiskBudget(one * 3 + one / 2);
        QStringList paths { first };
        for (int i = 1; i < 12; ++i) {
            paths << dir.filePath(QStringLiteral("page_%1_1.00_300x300_0_0.jpg").arg(i));
            QCOMPARE(cache.store(paths.last(), sample(300, 300)), PageImageCache::Stored);
            if (i == 5)
                QVERIFY(!cache.load(paths.at(4)).isNull()); // used again: kept longer
            if (i == 7) {
                QVERIFY(cache.contains(paths.at(4)));
                QVERIFY(!cache.contains(paths.at(5)));
            }
        }
        // storedBytes must equal what is actually on disk, and that total must not exceed the
        // budget.
        qint64 onDisk = 0;
        for (const QFileInfo& f : QDir(dir.path()).entryInfoList(QDir::Files))
            onDisk += f.size();
        QVERIFY2(onDisk <= cache.diskBudget(), qPrintable(QString::number(onDisk)));
        QCOMPARE(cache.storedBytes(), onDisk);
        QVERIFY(cache.contains(paths.last()));
        // The first file and page 3 were among the least recently used and have been dropped.
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(!cache.contains(paths.at(3)));

        // A smaller budget trims at once; removing and clearing keep the count right.
        cache.setDiskBudget(one);
        // Lowering the budget trims at once; the check allows up to a quarter of a file over the
        // one-file budget.
        QVERIFY(cache.storedBytes() <= one + one / 4);
        // clear with an empty folder still brings the byte count to zero.
        cache.clear(QString());
        QCOMPARE(cache.storedBytes(), qint64(0));
    }

    // Pages of a protected document stay in memory: nothing reaches the folder.
    void memoryOnlyNeverWritesToDisk()
    {
        QTemporaryDir dir;
        PageImageCache cache;
        // In memory-only mode no file is written, yet store still reports Stored and then
        // AlreadyExists, as it does on disk.
        cache.setMemoryOnly(true);
        const QString path = dir.filePath("page_2_1.00_200x100_0_0.jpg");
        QCOMPARE(cache.store(path, sample(200, 100)), PageImageCache::Stored);
        QCOMPARE(cache.store(path, sample(200, 100)), PageImageCache::AlreadyExists);
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(cache.contains(path));
        const QImage back = cache.load(path);
        QCOMPARE(back.size(), QSize(200, 100));
        // For page 2, standIn returns the kept 200 x 100 image only when asked with 2.0, its width
        // over height; pages 3 and 12 have nothing stored and give null.
        QCOMPARE(cache.standIn(2, 2.0).size(), QSize(200, 100));
        QVERIFY(cache.standIn(2, 0.5).isNull()); // other proportions: a tile, not the page
        QVERIFY(cache.standIn(3, 2.0).isNull());
        QVERIFY(cache.standIn(12, 2.0).isNull());
        QVERIFY(cache.remove(path));
        QVERIFY(!cache.contains(path));
        QVERIFY(cache.load(path).isNull());
        // Its budget is the smaller one.
        QVERIFY(cache.diskBudget() <= PageImageCache::kMemoryOnlyBudget);
    }

    void foldersArePrivateAndOrphansGo()
    {
        const QString folder = PageImageCache::folderFor(QStringLiteral("/tmp/private-check.pdf"), false);
        QVERIFY(!folder.isEmpty());
        // The folder must be readable, writable and searchable by its owner with no group or other
        // bits; its parent and a stored file are checked for no group or other bits as well.
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        const auto others = QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup
            | QFileDevice::ExeOther | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        QCOMPARE(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(folder).permissions() & ownerOnly, ownerOnly);
        QCOMPARE(QFileInfo(QFileInfo(folder).absolutePath()).permissions() & others, QFileDevice::Permissions());
        PageImageCache cache;
        const QString path = folder + "/page_0_1.00_50x50_0_0.jpg";
        QCOMPARE(cache.store(path, sample(50, 50)), PageImageCache::Stored);
        QCOMPARE(QFileInfo(path).permissions() & others, QFileDevice::Permissions());

        // What a crashed run left behind is gone after the next start.
        PageImageCache::removeOrphans();
        // removeOrphans removes the folder just made, as it would one left by a crashed run, and
        // the cache root still has no group or other bits.
        QVERIFY(!QFileInfo::exists(folder));
        const QString root = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QCOMPARE(QFileInfo(root).permissions() & others, QFileDevice::Permissions());
    }

    void zoom_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<float>("zoom");
        // The view width is the page width times ratio; on this page a narrower view still gets
        // 1.0, 1.1 gives 1.05 rather than 1.1, and anything from 4.0 up is capped at 4.0.
        QTest::newRow("equal width") << 612.0 << 792.0 << 1.0 << 1.0f;
        QTest::newRow("smaller view") << 612.0 << 792.0 << 0.5 << 1.0f;
        QTest::newRow("105 percent") << 612.0 << 792.0 << 1.05 << 1.05f;
        QTest::newRow("110 percent") << 612.0 << 792.0 << 1.1 << 1.05f;
        QTest::newRow("250 percent") << 612.0 << 792.0 << 2.5 << 2.5f;
        QTest::newRow("400 percent") << 612.0 << 792.0 << 4.0 << 4.0f;
        QTest::newRow("1000 percent capped") << 612.0 << 792.0 << 10.0 << 4.0f;
        // Pages far from these proportions do not follow the plain ratio: a 9000 x 600 poster at
        // twice its width gives 0.8, and a 600 x 9000 one at ten times gives 1.6.
        QTest::newRow("poster") << 9000.0 << 600.0 << 2.0 << 0.8f;
        QTest::newRow("tall poster capped") << 600.0 << 9000.0 << 10.0 << 1.6f;
    }
    void zoom()
    {
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(double, ratio);
        QFETCH(float, zoom);
        QCOMPARE(PageRenderGeometry::zoomFor(w, h, w * ratio), zoom);
    }

    // Thumbnails are rendered at their own size, not at 72 dpi.
    void thumbZoom()
    {
        // The zoom is the target width over the page width: 153 / 612 = 0.25 and 1224 / 612 = 2.0,
        // while 6120 / 612 = 10 is capped at 4.0.
        QCOMPARE(PageRenderGeometry::thumbZoomFor(612, 792, 153), 0.25f);
        QCOMPARE(PageRenderGeometry::thumbZoomFor(612, 792, 1224), 2.0f);
        QCOMPARE(PageRenderGeometry::thumbZoomFor(612, 792, 6120), 4.0f);
        // Even a tiny target width gives a zoom that keeps the page at least one pixel wide.
        QVERIFY(PageRenderGeometry::thumbZoomFor(612, 792, 0.001) * 612 >= 1);
    }

    void wholePageScale_data()
    {
        QTest::addColumn<double>("renderScale");
        QTest::addColumn<float>("scale");
        // wholePageScale rounds to one decimal, half away from zero (2.25 becomes 2.3), and never
        // goes below 1.5, so 1.0, 1.44 and 0.1 all give 1.5, while 10 is kept.
        QTest::newRow("1.0") << 1.0 << 1.5f;
        QTest::newRow("1.44") << 1.44 << 1.5f;
        QTest::newRow("1.56") << 1.56 << 1.6f;
        QTest::newRow("2.25 half away") << 2.25 << 2.3f;
        QTest::newRow("0.1") << 0.1 << 1.5f;
        QTest::newRow("10") << 10.0 << 10.0f;
    }
    void wholePageScale()
    {
        QFETCH(double, renderScale);
        QFETCH(float, scale);
        QCOMPARE(PageRenderGeometry::wholePageScale(renderScale), scale);
    }

    void clipAndPixelSize()
    {
        // A quarter tile of a 600 x 800 page viewed at 2x.
        const QRectF clip = PageRenderGeometry::clipRect(600, 800, 600, 800, 600, 800, 1200, 1600);
        // With these arguments the clip is the lower-right quarter: 300 x 400 starting at (300,
        // 400).
        QCOMPARE(clip, QRectF(300, 400, 300, 400));
        // pixelSize multiplies the clip by the zoom: 300 x 2 = 600 wide and 400 x 2 = 800 high.
        QCOMPARE(PageRenderGeometry::pixelSize(clip, 2.0f), QSize(600, 800));
        // No view size: the whole page.
        QCOMPARE(PageRenderGeometry::clipRect(600, 800, 0, 0, 0, 0, 0, 0), QRectF(0, 0, 600, 800));
    }
};

FOLIDEX_TEST_MAIN(TestPageImageCache)
#include "tst_page_image_cache.moc"
