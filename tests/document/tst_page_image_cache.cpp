// The page-image cache on its own: names, folder, atomic JPEG writes, clearing, render geometry.
#include "TestSupport.h"
#include "PageImageCache.h"
#include "PageRenderGeometry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

class TestPageImageCache : public QObject
{
    Q_OBJECT

    static QImage sample(int w, int h)
    {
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
        QTest::newRow("whole page") << 3 << 1.5f << false << 612.4f << 792.5f << 0.f << 0.f
                                    << "page_3_1.50_612x793_0_0.jpg";
        QTest::newRow("thumbnail ignores the rest") << 3 << 1.5f << true << 612.4f << 792.5f << 10.f << 4.f
                                                    << "page_3_thum.jpg";
        QTest::newRow("negative half rounds away from zero") << 0 << 2.0f << false << 100.f << 50.f << -2.5f << 2.5f
                                                             << "page_0_2.00_100x50_-3_3.jpg";
        QTest::newRow("scale with two decimals") << 12 << 1.005f << false << 1.f << 1.f << 0.f << 0.f
                                                 << "page_12_1.00_1x1_0_0.jpg";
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
        const QString docPath = QStringLiteral("/tmp/文档 #1?.pdf");
        const QString folder = PageImageCache::folderFor(docPath, false);
        const QString md5 = QString::fromLatin1(QCryptographicHash::hash(docPath.toUtf8(), QCryptographicHash::Md5).toHex());
        QCOMPARE(folder, QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/reader/" + md5);
        QVERIFY(QDir(folder).exists());
        QVERIFY(PageImageCache::folderFor(docPath, true).endsWith("/tmpFile/" + md5));
    }

    void storeWritesDecodableJpegOnceAndAtomically()
    {
        QTemporaryDir dir;
        PageImageCache cache;
        const QString path = dir.filePath("page_0_1.50_200x100_0_0.jpg");
        const QImage img = sample(200, 100);
        QCOMPARE(cache.store(path, img), PageImageCache::Stored);
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage back = reader.read();
        QCOMPARE(back.size(), QSize(200, 100));
        QVERIFY(qAbs(qRed(back.pixel(10, 10)) - 200) < 12);
        // Only the final file is in the folder: no temporary left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "page_0_1.50_200x100_0_0.jpg" });

        const QDateTime written = QFileInfo(path).lastModified();
        QCOMPARE(cache.store(path, sample(10, 10)), PageImageCache::AlreadyExists);
        QCOMPARE(QFileInfo(path).lastModified(), written);
        QCOMPARE(QImageReader(path).size(), QSize(200, 100));

        // A store whose state went out of date writes nothing.
        const QString stale = dir.filePath("page_1_1.50_200x100_0_0.jpg");
        QCOMPARE(cache.store(stale, img, [] { return false; }), PageImageCache::Stale);
        QVERIFY(!QFile::exists(stale));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

        QCOMPARE(cache.store(dir.filePath("x.jpg"), QImage()), PageImageCache::Failed);
        QCOMPARE(cache.store(dir.filePath("missing/x.jpg"), img), PageImageCache::Failed);
    }

    void loadAndClear()
    {
        const QString folder = PageImageCache::folderFor(QStringLiteral("/tmp/clear-me.pdf"), false);
        PageImageCache cache;
        const QString path = folder + "/page_0_1.50_50x50_0_0.jpg";
        QCOMPARE(cache.store(path, sample(50, 50)), PageImageCache::Stored);
        QVERIFY(!cache.cached(path).isNull()); // a stored image is kept decoded
        QCOMPARE(cache.load(path).size(), QSize(50, 50));

        bool changed = false;
        QVERIFY(cache.clear(folder, [&] { changed = true; }));
        QVERIFY(changed);
        QVERIFY(!QDir(folder).exists());
        QVERIFY(cache.cached(path).isNull());
        QVERIFY(cache.load(path).isNull());

        // A garbage file is not an image.
        QDir().mkpath(folder);
        QFile junk(folder + "/page_9_1.50_5x5_0_0.jpg");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a jpeg");
        junk.close();
        QVERIFY(cache.load(junk.fileName()).isNull());
        QVERIFY(cache.remove(junk.fileName()));
        QVERIFY(!junk.exists());
    }

    void zoom_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<float>("zoom");
        QTest::newRow("equal width") << 612.0 << 792.0 << 1.0 << 1.0f;
        QTest::newRow("smaller view") << 612.0 << 792.0 << 0.5 << 1.0f;
        QTest::newRow("105 percent") << 612.0 << 792.0 << 1.05 << 1.05f;
        QTest::newRow("110 percent") << 612.0 << 792.0 << 1.1 << 1.05f;
        QTest::newRow("250 percent") << 612.0 << 792.0 << 2.5 << 2.5f;
        QTest::newRow("400 percent") << 612.0 << 792.0 << 4.0 << 4.0f;
        QTest::newRow("1000 percent capped") << 612.0 << 792.0 << 10.0 << 4.0f;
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

    void wholePageScale_data()
    {
        QTest::addColumn<double>("renderScale");
        QTest::addColumn<float>("scale");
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
        QCOMPARE(clip, QRectF(300, 400, 300, 400));
        QCOMPARE(PageRenderGeometry::pixelSize(clip, 2.0f), QSize(600, 800));
        // No view size: the whole page.
        QCOMPARE(PageRenderGeometry::clipRect(600, 800, 0, 0, 0, 0, 0, 0), QRectF(0, 0, 600, 800));
    }
};

FOLIDEX_TEST_MAIN(TestPageImageCache)
#include "tst_page_image_cache.moc"
