// The "pdfthumb" provider: sizes, placeholders, the JPEG cache and what never reaches it.
#include "TestSupport.h"
#include "WSFileHelper.h"
#include "ZIDedThumbnailProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QTemporaryDir>

// Fixture for the thumbnail provider; its PDFs live in one temporary folder shared by the slots.
class TestThumbnailProvider : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    // Writes the PDF only when it is absent, so data rows that ask for the same name reuse the
    // same file. The path is returned either way.
    QString pdf(const QString& name, int pages, const QList<QSizeF>& sizes = {})
    {
        const QString path = dir.filePath(name);
        if (!QFile::exists(path))
            folidex::test::writePdf(path, pages, sizes);
        return path;
    }
    static QString id(const QString& path, const QString& query)
    {
        // The provider's ids take the form encoded path, then '?', then the query with width,
        // height, page and other keys.
        return ZIDedThumbnailProvider::encodePath(path) + QLatin1Char('?') + query;
    }
    static QStringList cached(const QString& path)
    {
        // Lists the cache files whose names start with the file's thumbnail key followed by '_',
        // which covers every page and size cached for that file.
        return QDir(WSFileHelper::thumbnailFolder())
            .entryList({ WSFileHelper::thumbnailKey(path) + QStringLiteral("_*") }, QDir::Files);
    }

private slots:
    // Runs before each test slot and empties the cache folder, so each slot starts with no
    // thumbnails.
    void init() { QDir(WSFileHelper::thumbnailFolder()).removeRecursively(); }

    // The picture keeps the page's proportions inside the requested box; the cache file carries
    // the requested values, not the rendered size.
    void renderedSizes_data()
    {
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<QString>("cacheSuffix");
        // The page is scaled to fit the box and rounded down: 595 × 120 / 842 = 84.8 gives 84 wide
        // by 120 high. The key v=17 does not appear in the cache name.
        QTest::newRow("A4 portrait") << QSizeF(595, 842) << "width=120&height=120&v=17" << QSize(84, 120) << "_0_120x120.jpg";
        QTest::newRow("A4 landscape") << QSizeF(842, 595) << "width=120&height=120" << QSize(120, 84) << "_0_120x120.jpg";
        // With only a width, the height follows the page: 792 × 52 / 612 = 67.3 gives 67. The
        // missing height appears as 0 in the cache name.
        QTest::newRow("width only") << QSizeF(612, 792) << "width=52" << QSize(52, 67) << "_0_52x0.jpg";
        // Unknown keys are ignored, and a height that is not a number is treated as absent.
        QTest::newRow("unknown keys and bad numbers") << QSizeF(612, 792) << "foo=1&width=52&height=x1" << QSize(52, 67)
                                                      << "_0_52x0.jpg";
        // A sliver of a page cannot make a small request allocate a huge picture.
        QTest::newRow("sliver capped") << QSizeF(1, 14000) << "width=52" << QSize(52, 2048) << "_0_52x0.jpg";
    }
    void renderedSizes()
    {
        QFETCH(QSizeF, page);
        QFETCH(QString, query);
        QFETCH(QSize, expected);
        QFETCH(QString, cacheSuffix);
        const QString path = pdf(QStringLiteral("size-%1x%2.pdf").arg(page.width()).arg(page.height()), 1, { page });
        QSize size;
        const QImage image = ZIDedThumbnailProvider::imageFor(id(path, query), &size);
        QCOMPARE(image.size(), expected);
        // The out-parameter receives the rendered size.
        QCOMPARE(size, expected);
        // The centre must not be transparent, which tells a real rendering apart from the
        // placeholder.
        QVERIFY(image.pixelColor(image.width() / 2, image.height() / 2) != QColor(Qt::transparent));
        // Exactly one file is expected, named after page 0 and the requested width and height.
        QCOMPARE(cached(path), QStringList { WSFileHelper::thumbnailKey(path) + cacheSuffix });
    }

    // A page turned by /Rotate is shown as a reader shows it.
    void rotatedPage()
    {
        const QString path = dir.filePath(QStringLiteral("rotated.pdf"));
        // The last argument gives page 0 a rotation of 90, so the A4 portrait page fits the box as
        // landscape: 120 by 84.
        QVERIFY(folidex::test::writePdf(path, 1, { QSizeF(595, 842) }, {}, { 90 }));
        const QImage image = ZIDedThumbnailProvider::imageFor(id(path, "width=120&height=120"), nullptr);
        QCOMPARE(image.size(), QSize(120, 84));
    }

    void pageParameter()
    {
        const QString path = pdf(QStringLiteral("three.pdf"), 3, { QSizeF(612, 792), QSizeF(612, 792), QSizeF(842, 595) });
        // page is zero-based: page=2 is the third page, which is landscape.
        QCOMPARE(ZIDedThumbnailProvider::imageFor(id(path, "width=120&height=120&page=2"), nullptr).size(),
                 QSize(120, 84));
        // Past the last page: the placeholder, nothing cached for it.
        QSize size(-1, -1);
        // Past the last page the result is the placeholder sized to the box. size is left
        // untouched, and only the page 2 thumbnail stays in the cache.
        const QImage past = ZIDedThumbnailProvider::imageFor(id(path, "width=120&height=120&page=3"), &size);
        QCOMPARE(past.size(), QSize(120, 120));
        QCOMPARE(size, QSize(-1, -1));
        QCOMPARE(cached(path).size(), 1);
        // A negative page, a missing width and a zero width each give a null image rather than a
        // placeholder.
        QVERIFY(ZIDedThumbnailProvider::imageFor(id(path, "width=120&page=-1"), nullptr).isNull());
        QVERIFY(ZIDedThumbnailProvider::imageFor(id(path, "height=120"), nullptr).isNull());
        QVERIFY(ZIDedThumbnailProvider::imageFor(id(path, "width=0&height=120"), nullptr).isNull());
    }

    void placeholderSizes_data()
    {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("expected");
        // The rows fit a rule that lifts the height to at least 104 while keeping the proportions:
        // 40 → 104 is a factor of 2.6, and 164 × 2.6 = 426.4 gives 426. An empty request falls
        // back to 164 by 232, and large requests are kept as asked.
        QTest::newRow("small box") << QSize(52, 52) << QSize(104, 104);
        QTest::newRow("wide and low") << QSize(164, 40) << QSize(426, 104);
        QTest::newRow("nothing") << QSize(0, 0) << QSize(164, 232);
        QTest::newRow("large") << QSize(248, 248) << QSize(248, 248);
    }
    void placeholderSizes()
    {
        QFETCH(QSize, asked);
        QFETCH(QSize, expected);
        const QImage image = ZIDedThumbnailProvider::getDefaultPlaceholder(asked.width(), asked.height());
        QCOMPARE(image.size(), expected);
        // The placeholder has an alpha channel, so its transparent corners can be checked.
        QVERIFY(image.hasAlphaChannel());
    }

    // Files that cannot be shown get the placeholder, and nothing of them is written; a file that
    // came to need a password loses the picture of its open past.
    void unrenderableFiles()
    {
        const QString plain = pdf(QStringLiteral("secret-plain.pdf"), 2);
        const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
        // The copy is encrypted with a user password and 256-bit keys, so it cannot be opened
        // without that password.
        QVERIFY(folidex::test::qpdfEncrypt(plain, locked, QStringLiteral("user"), QStringLiteral("owner"), 256));
        const QString damaged = dir.filePath(QStringLiteral("damaged.pdf"));
        {
            QFile f(damaged);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The catalog points to an object that the file never defines.
            f.write("%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 9 0 R >>\nthis is not a pdf\n%%EOF\n");
        }
        const QString missing = dir.filePath(QStringLiteral("gone.pdf"));

        // An earlier, unprotected version of "locked.pdf" left a picture.
        QDir().mkpath(WSFileHelper::thumbnailFolder());
        // A picture for page 0 at 120 by 120 is planted under the locked file's cache name.
        const QString stale = ZIDedThumbnailProvider::cacheFilePath(locked, 0, 120, 120);
        QImage(84, 120, QImage::Format_RGB32).save(stale, "JPG");

        for (const QString& path : { locked, damaged, missing }) {
            const QImage image = ZIDedThumbnailProvider::imageFor(id(path, "width=120&height=120"), nullptr);
            QCOMPARE(image.size(), QSize(120, 120));
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
            // Nothing may be cached for any of the three files.
            QVERIFY2(cached(path).isEmpty(), qPrintable(path));
        }
        // The request for the locked file must delete the planted picture.
        QVERIFY(!QFile::exists(stale));
    }

    // The second request reads the cache: what is in the file comes back, nothing is rendered.
    void cacheHit()
    {
        const QString path = pdf(QStringLiteral("cached.pdf"), 1);
        const QImage first = ZIDedThumbnailProvider::imageFor(id(path, "width=120&height=120&v=1"), nullptr);
        // The default page scales to 92 by 120 here.
        QCOMPARE(first.size(), QSize(92, 120));
        const QString file = ZIDedThumbnailProvider::cacheFilePath(path, 0, 120, 120);
        QVERIFY(QFile::exists(file));
        // The cache file is overwritten with a red picture of the same size, so a second result
        // that is red can only have come from the cache.
        QImage marked(92, 120, QImage::Format_RGB32);
        marked.fill(Qt::red);
        QVERIFY(marked.save(file, "JPG"));
        QSize size(-1, -1);
        // Only v changes, and v is not part of the cache name, so this request maps to the same
        // file.
        const QImage second = ZIDedThumbnailProvider::imageFor(id(path, "width=120&height=120&v=2"), &size);
        QCOMPARE(second.size(), QSize(92, 120));
        // The thresholds are loose because JPEG storage shifts the colours slightly.
        QVERIFY(second.pixelColor(46, 60).red() > 200 && second.pixelColor(46, 60).green() < 60);
        // size stays untouched on a cache hit; it is filled in only when a page is actually
        // rendered.
        QCOMPARE(size, QSize(-1, -1));
    }

    // Through the engine's path: served on a worker thread, names that are awkward in URLs
    // survive, and the cache is private.
    void asynchronousRequest()
    {
        // The space, '#', '%' and '?' test that encodePath keeps the name whole, so that its '?'
        // is not read as the start of the query.
        const QString path = pdf(QStringLiteral("中 文#1 100%?.pdf"), 1, { QSizeF(842, 595) });
        ZIDedThumbnailProvider provider;
        QCOMPARE(provider.imageType(), QQmlImageProviderBase::ImageResponse);
        QQuickImageResponse* response = provider.requestImageResponse(id(path, "width=248&height=248"), QSize());
        // Told on the worker thread; counted here.
        int finished = 0;
        // The signal is emitted on a worker thread. The queued connection delivers it to this
        // thread, where QTRY_COMPARE runs the event loop while it waits.
        connect(
            response, &QQuickImageResponse::finished, this, [&finished] { ++finished; }, Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 20000);
        QQuickTextureFactory* factory = response->textureFactory();
        QVERIFY(factory);
        // 595 × 248 / 842 = 175.3 gives 175.
        QCOMPARE(factory->image().size(), QSize(248, 175));
        // The caller deletes the texture factory and the response once it has read them.
        delete factory;
        delete response;

        const QString file = ZIDedThumbnailProvider::cacheFilePath(path, 0, 248, 248);
        QVERIFY(QFile::exists(file));
        // The cache file must grant no read or write to group or others, and the folder no read or
        // entry to them.
        QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        QCOMPARE(QFileInfo(WSFileHelper::thumbnailFolder()).permissions()
                     & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
        // Counting hidden files too, exactly one entry is expected, so no temporary files may be
        // left behind.
        QCOMPARE(QDir(WSFileHelper::thumbnailFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // A request the engine no longer needs still finishes, so the engine can let it go.
    void cancelledRequestFinishes()
    {
        const QString path = pdf(QStringLiteral("cancel.pdf"), 1);
        ZIDedThumbnailProvider provider;
        QList<QQuickImageResponse*> responses;
        int finished = 0;
        for (int i = 0; i < 8; ++i) {
            // Each request uses a different width (40 to 47), so the requests never share a cache
            // name.
            responses << provider.requestImageResponse(id(path, QStringLiteral("width=%1").arg(40 + i)), QSize());
            connect(
                responses.last(), &QQuickImageResponse::finished, this, [&finished] { ++finished; },
                Qt::QueuedConnection);
        }
        for (QQuickImageResponse* r : responses)
            r->cancel();
        // All eight must emit finished even though each was cancelled.
        QTRY_COMPARE_WITH_TIMEOUT(finished, 8, 20000);
        qDeleteAll(responses);
    }
};

FOLIDEX_TEST_MAIN(TestThumbnailProvider)
#include "tst_thumbnail_provider.moc"
