// New PDF files from pictures, text and an empty page, and the merge of several files, checked
// with independent readers (qpdf, pdfimages, pdfinfo, pdftotext).
#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "WSPrompt.h"
#include "WSMupdfManager.h"
#include "ws_atomic_save.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

using folidex::test::pdfToText;
using folidex::test::qpdfCheck;
using folidex::test::run;

namespace {

// "W x H" of every page, as pdfinfo reports them (points).
QStringList pageSizes(const QString& pdf)
{
    QString out;
    run("pdfinfo", { "-f", "1", "-l", "1000", pdf }, &out);
    QStringList sizes;
    const QRegularExpression re("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts");
    for (auto it = re.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        sizes << QString("%1x%2").arg(m.captured(1).toDouble()).arg(m.captured(2).toDouble());
    }
    return sizes;
}

// The non-empty text lines of one page.
QStringList pageLines(const QString& pdf, int page)
{
    QString out;
    run("pdftotext", { "-f", QString::number(page), "-l", QString::number(page), "-layout", pdf, "-" }, &out);
    QStringList lines;
    for (const QString& line : out.split('\n')) {
        if (!line.trimmed().isEmpty() && line.trimmed() != "\f")
            lines << line.trimmed();
    }
    return lines;
}

// A PNG header claiming width × height with no usable picture data.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray ihdr;
    auto be32 = [](QByteArray& a, quint32 v) {
        a.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    };
    QByteArray body("IHDR");
    be32(body, width);
    be32(body, height);
    body.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    be32(png, 13);
    png.append(body);
    // CRC over type and data.
    quint32 crc = 0xffffffffu;
    for (unsigned char c : body) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    be32(png, crc ^ 0xffffffffu);
    // The start of a picture-data chunk ends the header; its few bytes decode to nothing.
    be32(png, 2);
    png.append("IDAT\x78\x9c", 6);
    be32(png, 0);
    return png;
}

// A disk that fills up after a few writes.
int writesLeft = 0;
int fullDisk(int)
{
    return writesLeft-- > 0 ? 0 : ENOSPC;
}

} // namespace

class TestConversions : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    WSMupdfManager* m = nullptr;
    // A 64 x 64 HEIC photo (no crop box: the coded size is the picture's): red left half, blue
    // right half.
    QByteArray heic;

    QString picture(const QString& name, int w, int h, const char* format)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        const QString path = dir.filePath(name);
        QImageWriter writer(path, format);
        if (!writer.write(image))
            return QString();
        return path;
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write(bytes);
        return f.fileName();
    }
    // Only the files the test made itself remain in the folder.
    QStringList strayFiles(const QStringList& expected)
    {
        QStringList stray;
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files)) {
            if (!expected.contains(f))
                stray << f;
        }
        return stray;
    }

    // The JPEG with its frame header saying width x height, every component sampled as sampling
    // (0x11: full size); the scans are left as they are.
    static QByteArray withFrame(QByteArray jpeg, int width, int height, char sampling)
    {
        for (int at = 2; at + 4 < jpeg.size();) {
            const uchar marker = uchar(jpeg.at(at + 1));
            const int length = (uchar(jpeg.at(at + 2)) << 8) | uchar(jpeg.at(at + 3));
            if (marker >= 0xC0 && marker <= 0xC2) {
                jpeg[at + 5] = char(height >> 8);
                jpeg[at + 6] = char(height & 0xFF);
                jpeg[at + 7] = char(width >> 8);
                jpeg[at + 8] = char(width & 0xFF);
                for (int c = 0; c < uchar(jpeg.at(at + 9)); ++c)
                    jpeg[at + 11 + 3 * c] = sampling;
                return jpeg;
            }
            at += 2 + length;
        }
        return QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        m = WSMupdfManager::instance();
        QVERIFY(m->baseContext());
        QImage photo(64, 64, QImage::Format_RGB32);
        photo.fill(Qt::red);
        for (int y = 0; y < 64; ++y)
            for (int x = 32; x < 64; ++x)
                photo.setPixel(x, y, qRgb(0, 0, 255));
        QString error;
        const QString made = dir.filePath("made.heic");
        QVERIFY2(folidex::test::writeHeic(made, photo, &error), qPrintable(error));
        QFile f(made);
        QVERIFY(f.open(QIODevice::ReadOnly));
        heic = f.readAll();
        f.remove();
    }

    void picturesBecomePagesOfTheirSize()
    {
        const QString a = picture("a.png", 800, 600, "png");
        const QString b = picture("b.jpg", 600, 800, "jpeg");
        const QString c = picture("c.bmp", 30, 20, "bmp");
        const QString d = picture("d.tif", 20, 30, "tiff");
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty() && !d.isEmpty());
        const QString out = dir.filePath("pictures.pdf");
        QCOMPARE(m->imgToPDF({ a, b, c, d }, out), 0);
        QVERIFY(qpdfCheck(out));
        QCOMPARE(pageSizes(out), QStringList({ "800x600", "600x800", "30x20", "20x30" }));
        QString list;
        QCOMPARE(run("pdfimages", { "-list", out }, &list), 0);
        QVERIFY2(list.contains(QRegularExpression("\\n\\s*1\\s+0\\s+image\\s+800\\s+600")), qPrintable(list));
        QVERIFY2(list.contains(QRegularExpression("\\n\\s*2\\s+1\\s+image\\s+600\\s+800\\s+rgb\\s+3\\s+8\\s+jpeg")),
                 qPrintable(list));
        QVERIFY2(list.contains(QRegularExpression("\\n\\s*3\\s+2\\s+image\\s+30\\s+20")), qPrintable(list));
        // The JPEG file's bytes are in the PDF file as they are.
        QFile jpeg(b), pdf(out);
        QVERIFY(jpeg.open(QIODevice::ReadOnly) && pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.readAll().contains(jpeg.readAll()));
    }

    // A write that fails part of the way through (pictures already written) leaves the target as
    // it was and nothing else.
    void failedPictureWriteLeavesTargetAlone()
    {
        QTemporaryDir work;
        QStringList pictures;
        // Noise, so that each picture is larger than what the output gathers before a write.
        QRandomGenerator random(7);
        for (int i = 0; i < 4; ++i) {
            QImage image(400, 300, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    line[x] = random.generate() | 0xff000000u;
            }
            pictures << work.filePath(QString("p%1.jpg").arg(i));
            QVERIFY(image.save(pictures.last(), "JPEG", 95));
        }
        const QString out = work.filePath("target.pdf");
        QFile old(out);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old bytes");
        old.close();
        writesLeft = 2;
        ws_atomic_set_write_hook(fullDisk);
        const int result = m->imgToPDF(pictures, out);
        ws_atomic_set_write_hook(nullptr);
        QCOMPARE(result, -1);
        QCOMPARE(m->lastConversionError(), QString("无法写入文件 target.pdf：磁盘空间不足"));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old bytes"));
        QCOMPARE(QDir(work.path()).entryList({ "*.pdf*", ".*" }, QDir::Files | QDir::Hidden), QStringList({ "target.pdf" }));
    }

    // A photo stored sideways with an orientation tag (a camera held upright) becomes a page the
    // way every viewer shows it: the page takes the shown size and the picture stands upright.
    // The plain turns keep the JPEG's own data; the mirrored ones are decoded.
    void orientedPhotosStandUpright_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("keepsJpeg");
        QTest::newRow("upright") << 1 << true;
        QTest::newRow("turned 180") << 3 << true;
        QTest::newRow("turned right") << 6 << true;
        QTest::newRow("turned left") << 8 << true;
        QTest::newRow("mirrored") << 2 << false;
        QTest::newRow("mirrored and turned") << 5 << false;
    }
    void orientedPhotosStandUpright()
    {
        QFETCH(int, orientation);
        QFETCH(bool, keepsJpeg);
        // Stored 120 x 80: a colour in each quarter, so every turn and mirror looks different.
        QImage stored(120, 80, QImage::Format_RGB32);
        const QColor quarters[4] = { Qt::red, Qt::blue, Qt::green, Qt::yellow };
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 120; ++x)
                stored.setPixelColor(x, y, quarters[(y < 40 ? 0 : 2) + (x < 60 ? 0 : 1)]);
        }
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            QVERIFY(buffer.open(QIODevice::WriteOnly));
            QVERIFY(stored.save(&buffer, "JPEG", 95));
        }
        // An Exif segment holding only the orientation, right after the start of the JPEG.
        QByteArray exif("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\0\0\0\0\0\0\0", 32);
        exif[25] = char(orientation);
        QByteArray segment("\xff\xe1", 2);
        segment.append(char(0)).append(char(exif.size() + 2)).append(exif);
        jpeg.insert(2, segment);
        const QString path = write(QString("oriented-%1.jpg").arg(orientation), jpeg);
        QImageReader upright(path);
        upright.setAutoTransform(true);
        const QImage expected = upright.read();
        QVERIFY(!expected.isNull());
        const QString out = dir.filePath(QString("oriented-%1.pdf").arg(orientation));
        QCOMPARE(m->imgToPDF({ path }, out), 0);
        QVERIFY(qpdfCheck(out));
        QCOMPARE(pageSizes(out), QStringList({ QString("%1x%2").arg(expected.width()).arg(expected.height()) }));
        const QImage shown = folidex::test::pdfPageImage(out, 1);
        QCOMPARE(shown.size(), expected.size());
        for (const QPoint at : { QPoint(1, 1), QPoint(3, 1), QPoint(1, 3), QPoint(3, 3) }) {
            const QPoint p(at.x() * expected.width() / 4, at.y() * expected.height() / 4);
            const QColor want = expected.pixelColor(p), got = shown.pixelColor(p);
            QVERIFY2(qAbs(want.red() - got.red()) < 60 && qAbs(want.green() - got.green()) < 60
                         && qAbs(want.blue() - got.blue()) < 60,
                     qPrintable(QString("(%1, %2): %3 instead of %4").arg(p.x()).arg(p.y()).arg(got.name(), want.name())));
        }
        QFile pdf(out);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QCOMPARE(pdf.readAll().contains(jpeg.mid(jpeg.size() / 2, 64)), keepsJpeg);
    }

    void pictureMuPdfCannotReadIsDecodedByQt()
    {
        if (!QImageWriter::supportedImageFormats().contains("webp"))
            QSKIP("no WebP support in this Qt");
        const QString w = picture("d.webp", 64, 48, "webp");
        const QString out = dir.filePath("webp.pdf");
        QCOMPARE(m->imgToPDF({ w }, out), 0);
        QVERIFY(qpdfCheck(out));
        QCOMPARE(pageSizes(out), QStringList({ "64x48" }));
    }

    // HEIC photos are pages like any picture, found by their content whatever their name. The
    // HEIF library (and the decoders it brings, slow to start) is loaded by the first HEIC photo
    // read, not by every program start.
    void heicPhotosBecomePages()
    {
        QVERIFY2(!dlopen("libheif.so.1", RTLD_LAZY | RTLD_NOLOAD), "libheif loaded before any HEIC photo was read");
        const QString a = write("photo.heic", heic);
        const QString b = write("photo-from-phone.jpg", heic);
        const QString out = dir.filePath("heic.pdf");
        QCOMPARE(m->imgToPDF({ a, b }, out), 0);
        void* heif = dlopen("libheif.so.1", RTLD_LAZY | RTLD_NOLOAD);
        QVERIFY(heif);
        dlclose(heif);
        QVERIFY(qpdfCheck(out));
        QCOMPARE(pageSizes(out), QStringList({ "64x64", "64x64" }));
        for (int page : { 1, 2 }) {
            const QImage shown = folidex::test::pdfPageImage(out, page);
            QCOMPARE(shown.size(), QSize(64, 64));
            const QColor left = shown.pixelColor(12, 32), right = shown.pixelColor(52, 32);
            QVERIFY2(left.red() > 200 && left.blue() < 60, qPrintable(left.name()));
            QVERIFY2(right.blue() > 200 && right.red() < 60, qPrintable(right.name()));
        }
    }

    void badPicturesWriteNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("text named .png") << "fake.png" << QByteArray("this is not a picture\n") << "无法读取图片：fake.png";
        QTest::newRow("20000 x 20000") << "huge.png" << pngHeaderOnly(20000, 20000) << "图片过大（20000 × 20000 像素），无法转换：huge.png";
        const QByteArray hollowHeic = QByteArray("\0\0\0\x18"
                                                 "ftypheic"
                                                 "\0\0\0\0"
                                                 "mif1heic",
                                                 24)
            + QByteArray(64, '\0');
        QTest::newRow("heic without pictures") << "photo.heic" << hollowHeic << "无法读取图片：photo.heic";
        QTest::newRow("same, named jpg") << "photo2.jpg" << hollowHeic << "无法读取图片：photo2.jpg";
        QTest::newRow("heic cut short") << "cut.heic" << heic.left(heic.size() * 2 / 3) << "无法读取图片：cut.heic";
        QTest::newRow("jpeg cut short") << "cut.jpg" << folidex::test::photoJpeg(400, 300).left(3000) << "无法读取图片：cut.jpg";
        const QByteArray progressive = folidex::test::photoJpeg(400, 300, true);
        // Cut inside each kind of scan: the first colours, the first detail, and its refinements.
        for (const int tenths : { 1, 3, 5, 7, 9 }) {
            const QString name = QStringLiteral("cutp%1.jpg").arg(tenths);
            QTest::newRow(qPrintable(name)) << name << progressive.left(progressive.size() * tenths / 10) << "无法读取图片：" + name;
        }
        // An end marker half-way through the data (a file pieced together from two): the scans
        // end before their last blocks.
        for (const bool scans : { false, true }) {
            QByteArray ended = folidex::test::photoJpeg(400, 300, scans);
            ended.replace(ended.size() / 2, 2, "\xFF\xD9");
            const QString name = scans ? "endedp.jpg" : "ended.jpg";
            QTest::newRow(qPrintable(name)) << name << ended << "无法读取图片：" + name;
        }
        // A progressive JPEG is decoded into one buffer for the whole picture: at full colour,
        // 90 megapixels need 540 MB, more than a check may take; it is refused from its header.
        QTest::newRow("progressive jpeg too large to check")
            << "bigp.jpg" << withFrame(progressive, 10000, 9000, 0x11) << "图片过大（10000 × 9000 像素），无法转换：bigp.jpg";
        // 30 megapixels (180 MB) are checked alone, past the budget the checks share, and the
        // data found wanting.
        QTest::newRow("progressive jpeg checked alone")
            << "alonep.jpg" << withFrame(progressive, 6000, 5000, 0x11) << "无法读取图片：alonep.jpg";
        QTest::newRow("heic claiming 20000 x 10000")
            << "big.heic" << folidex::test::heicClaimingSize(heic, 20000, 10000)
            << "图片过大（20000 × 10000 像素），无法转换：big.heic";
    }
    void badPicturesWriteNothing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString good = picture("good.png", 10, 10, "png");
        const QString bad = write(name, bytes);
        const QString out = dir.filePath("bad.pdf");
        QFile::remove(out);
        QCOMPARE(m->imgToPDF({ good, bad }, out), -2);
        QCOMPARE(m->lastConversionError(), message);
        QVERIFY(!QFile::exists(out));
        QVERIFY(strayFiles({ "good.png", name }).filter(".pdf").filter("bad").isEmpty());
        QFile::remove(bad);
    }

    // A JPEG is decoded whole once and then kept as its own data: a plain, a CMYK and a turned one
    // keep their bytes in the new file; one cut short is refused for a merge input as for a page.
    void wholeJpegsKeepTheirBytes()
    {
        QImage stored(60, 40, QImage::Format_RGB32);
        stored.fill(Qt::darkCyan);
        const QByteArray photo = folidex::test::photoJpeg(400, 300);
        const QList<QPair<QString, QByteArray>> jpegs = { { "keep-plain.jpg", photo },
                                                          { "keep-cmyk.jpg", folidex::test::adobeCmykJpeg() },
                                                          { "keep-turned.jpg", folidex::test::taggedJpeg(stored, 6) },
                                                          { "keep-unended.jpg", photo.left(photo.size() - 2) },
                                                          { "keep-progressive.jpg", folidex::test::photoJpeg(400, 300, true) } };
        for (const auto& [name, bytes] : jpegs) {
            const QString out = dir.filePath(name + ".pdf");
            QCOMPARE(m->imgToPDF({ write(name, bytes) }, out), 0);
            QVERIFY(qpdfCheck(out));
            QFile f(out);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.readAll().contains(bytes), qPrintable(name));
        }

        QTemporaryDir work;
        const QString cut = write("merge-cut.jpg", photo.left(3000));
        QSignalSpy finished(m, &WSMupdfManager::conversionsFinished);
        QCOMPARE(m->startConversions({ QVariantMap { { "kind", "picture" }, { "source", cut }, { "output", work.filePath("c.pdf") } } }), 0);
        QVERIFY(finished.wait(20000));
        const QVariantMap outcome = finished.at(0).at(1).toList().value(0).toMap();
        QCOMPARE(outcome.value("result").toInt(), -2);
        QCOMPARE(outcome.value("error").toString(), QString("无法读取图片：merge-cut.jpg"));
        QVERIFY(!QFile::exists(work.filePath("c.pdf")));
    }

    void emptyListAndEmptyPage()
    {
        QCOMPARE(m->imgToPDF({}, dir.filePath("none.pdf")), -1);
        QVERIFY(!QFile::exists(dir.filePath("none.pdf")));
        const QString out = dir.filePath("empty.pdf");
        QCOMPARE(m->emptyToPDF(out), 0);
        QVERIFY(qpdfCheck(out));
        QString info;
        run("pdfinfo", { out }, &info);
        QVERIFY2(info.contains("Pages:           1"), qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression("Page size:\\s+595.27\\d* x 841.89\\d* pts")), qPrintable(info));
        QCOMPARE(m->emptyToPDF(dir.filePath("missing/empty.pdf")), -1);
    }

    void textLayout()
    {
        // Forty short paragraphs: each advances a line step and the paragraph gap.
        QStringList shortLines;
        for (int i = 1; i <= 40; ++i)
            shortLines << QString("line %1").arg(i);
        const QString paragraphs = dir.filePath("paragraphs.pdf");
        QCOMPARE(m->textToPDF(shortLines.join('\n'), paragraphs), 0);
        QVERIFY(qpdfCheck(paragraphs));
        QCOMPARE(pageSizes(paragraphs), QStringList({ "595x842", "595x842" }));
        QCOMPARE(pageLines(paragraphs, 1), shortLines.mid(0, 25));
        QCOMPARE(pageLines(paragraphs, 2), shortLines.mid(25));

        // One paragraph wrapping into forty lines (57 Courier-wide characters fit 515 points).
        const QString wrapped = dir.filePath("wrapped.pdf");
        QCOMPARE(m->textToPDF(QString(57 * 39 + 20, QChar('x')), wrapped), 0);
        const QStringList first = pageLines(wrapped, 1), second = pageLines(wrapped, 2);
        QCOMPARE(first.size(), 33);
        QCOMPARE(second.size(), 7);
        QCOMPARE(first.first(), QString(57, QChar('x')));
        QCOMPARE(second.last(), QString(20, QChar('x')));

        // Chinese text, empty lines before the first line and a CR LF ending.
        const QString chinese = dir.filePath("chinese.pdf");
        QCOMPARE(m->textToPDF("\n\n中文测试，第一段\r\nSecond 段落", chinese), 0);
        QVERIFY(qpdfCheck(chinese));
        QCOMPARE(pageLines(chinese, 1), QStringList({ "中文测试，第一段", "Second 段落" }));
    }

    void textWithoutLinesIsRefused()
    {
        QCOMPARE(m->textToPDF("", dir.filePath("t1.pdf")), -1);
        QCOMPARE(m->textToPDF("abc", ""), -1);
        QCOMPARE(m->textToPDF("\n\n\n", dir.filePath("t2.pdf")), -1);
        QVERIFY(!QFile::exists(dir.filePath("t1.pdf")));
        QVERIFY(!QFile::exists(dir.filePath("t2.pdf")));
    }

    void mergeKeepsOrderSizesAndText()
    {
        const QString one = dir.filePath("one.pdf"), two = dir.filePath("two.pdf"), plain = dir.filePath("plain.pdf");
        QVERIFY(folidex::test::writePdf(one, 2, { QSizeF(300, 400), QSizeF(500, 200) }));
        QVERIFY(folidex::test::writePdf(plain, 1, { QSizeF(612, 792) }));
        QVERIFY(folidex::test::qpdfEncrypt(plain, two, "secret", "owner", 256));
        const QString out = dir.filePath("merged.pdf");
        const QStringList inputs = { QUrl::fromLocalFile(two).toString(), QUrl::fromLocalFile(one).toString() };
        QCOMPARE(m->mergeDocuments(inputs, { "secret", "" }, QUrl::fromLocalFile(out).toString()), 0);
        QVERIFY(qpdfCheck(out));
        QCOMPARE(pageSizes(out), QStringList({ "612x792", "300x400", "500x200" }));
        const QString text = pdfToText(out);
        QVERIFY2(text.indexOf("Page 1") < text.indexOf("Page 2"), qPrintable(text));
        QCOMPARE(text.count("Page 1"), 2);

        // Local paths are accepted as well.
        const QString local = dir.filePath("merged-local.pdf");
        QCOMPARE(m->mergeDocuments({ one, one }, { "", "" }, local), 0);
        QCOMPARE(pageSizes(local).size(), 4);
    }

    void mergeFailures()
    {
        const QString one = dir.filePath("m1.pdf"), locked = dir.filePath("m-locked.pdf"), plain = dir.filePath("m2.pdf");
        QVERIFY(folidex::test::writePdf(one, 1));
        QVERIFY(folidex::test::writePdf(plain, 1));
        QVERIFY(folidex::test::qpdfEncrypt(plain, locked, "secret", "owner", 128));
        const QString damaged = write("damaged.pdf", "%PDF-1.7\nnothing here but noise\n%%EOF\n");
        const QString out = dir.filePath("failed.pdf");

        QCOMPARE(m->mergeDocuments({ one, one, one }, { "", "" }, out), -1);
        QCOMPARE(m->mergeDocuments({}, {}, out), -1);

        QCOMPARE(m->mergeDocuments({ one, locked }, { "", "wrong" }, out), -5);
        QCOMPARE(m->lastConversionError(), QString("文件密码错误：m-locked.pdf"));
        QCOMPARE(m->mergeDocuments({ one, locked }, { "", "" }, out), -5);

        QCOMPARE(m->mergeDocuments({ one, damaged }, { "", "" }, out), -1);
        QCOMPARE(m->lastConversionError(), QString("文件已损坏或无法读取：damaged.pdf"));
        // A page tree that claims a page it does not hold: the file would add nothing.
        const QString hollow = write("hollow.pdf", folidex::test::pdfFromObjects({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [ 9 0 R ] >>" }));
        QCOMPARE(m->mergeDocuments({ one, hollow }, { "", "" }, out), -1);
        QCOMPARE(m->lastConversionError(), QString("文件已损坏或无法读取：hollow.pdf"));
        QCOMPARE(m->mergeDocuments({ one, dir.filePath("gone.pdf") }, { "", "" }, out), -1);
        QCOMPARE(m->lastConversionError(), QString("文件已损坏或无法读取：gone.pdf"));
        QVERIFY(!QFile::exists(out));

        // An existing target stays as it was when the merge fails.
        const QString keep = write("keep.pdf", "old bytes");
        QCOMPARE(m->mergeDocuments({ one, damaged }, { "", "" }, keep), -1);
        QFile f(keep);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old bytes"));
        QVERIFY(QDir(dir.path()).entryList({ ".*keep*", "*keep*.tmp*" }, QDir::Files | QDir::Hidden).size() <= 1);
    }

    // A merge or pictures made into a PDF that cannot be written say why, in the words a save
    // uses; a cause the system has no text of ours for is said to be a system error.
    void unwritableTargetNamesTheCause_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing folder") << "missing"
                                        << "文件所在的文件夹不存在";
        QTest::newRow("read-only file") << "file"
                                        << "没有写入权限";
        QTest::newRow("read-only folder") << "folder"
                                          << "没有写入权限";
        QTest::newRow("disk full") << "full"
                                   << "磁盘空间不足";
        QTest::newRow("I/O error") << "eio"
                                   << "读写磁盘时出错";
        QTest::newRow("other error") << "other"
                                     << "系统错误：" + QString::fromLocal8Bit(strerror(EOVERFLOW));
    }
    void unwritableTargetNamesTheCause()
    {
        QFETCH(QString, how);
        QFETCH(QString, cause);
        if (how == "folder" && ::geteuid() == 0)
            QSKIP("permissions do not bind root");
        QTemporaryDir work;
        const QString one = dir.filePath("cause1.pdf");
        QVERIFY(folidex::test::writePdf(one, 1));
        const QString image = picture("cause.png", 40, 30, "png");
        const QString folder = how == "missing" ? work.filePath("gone") : work.path();
        const QString target = folder + "/new.pdf";
        if (how == "file") {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old bytes");
            old.close();
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0444) == 0);
        } else if (how == "folder") {
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        }
        auto restore = qScopeGuard([&] {
            ws_atomic_set_write_hook(nullptr);
            ::chmod(QFile::encodeName(work.path()).constData(), 0755);
        });
        if (how == "full")
            ws_atomic_set_write_hook([](int) { return ENOSPC; });
        else if (how == "eio")
            ws_atomic_set_write_hook([](int) { return EIO; });
        else if (how == "other")
            ws_atomic_set_write_hook([](int) { return EOVERFLOW; });

        QCOMPARE(m->mergeDocuments({ one, one }, { "", "" }, target), -1);
        QCOMPARE(m->lastConversionError(), QString("合并失败：%1，无法写入 new.pdf").arg(cause));
        QCOMPARE(m->imgToPDF({ image }, target), -1);
        QCOMPARE(m->lastConversionError(), QString("无法写入文件 new.pdf：%1").arg(cause));
        // The same in the background, where the window's merges run.
        QSignalSpy finished(m, &WSMupdfManager::mergeFinished);
        QCOMPARE(m->startMergeDocuments({ one, one }, { "", "" }, target), 0);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.first().first().toInt(), -1);
        QCOMPARE(m->lastConversionError(), QString("合并失败：%1，无法写入 new.pdf").arg(cause));

        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, how == "file" ? QStringList { "new.pdf" } : QStringList());
    }

    // An input that forbids changes is merged only for its edit password, asked with the reader's
    // own prompt: a cancel or a wrong one leaves it out with a message, in the merge run here and
    // in the one on the background thread alike. The result has only the pages allowed.
    void mergeAsksForEditPassword_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("warning");
        QTest::newRow("cancelled") << QStringList {} << "错误|未输入编辑密码,文件“restricted.pdf”未合并";
        QTest::newRow("wrong") << QStringList { "nope" } << "错误|编辑密码错误,文件“restricted.pdf”未合并";
        QTest::newRow("right") << QStringList { "owner" } << "";
    }
    void mergeAsksForEditPassword()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, warning);
        folidex::test::ScriptedPrompt prompt;
        WSPrompt::setInstance(&prompt);
        const auto restore = qScopeGuard([] { WSPrompt::setInstance(nullptr); });
        const QString plain = dir.filePath("r-plain.pdf"), restricted = dir.filePath("restricted.pdf");
        const QString picture = this->picture("r-photo.png", 300, 200, "png");
        QVERIFY(folidex::test::writePdf(plain, 2, { QSizeF(400, 500), QSizeF(400, 500) }));
        QFile::remove(restricted);
        QString output;
        const int made = run("qpdf", { "--encrypt", "", "owner", "256", "--modify=none", "--print=none", "--extract=n", "--", plain, restricted }, &output);
        QVERIFY2(made == 0 || made == 3, qPrintable(output));
        const QString converted = dir.filePath("r-photo.pdf");
        QCOMPARE(m->imgToPDF({ picture }, converted), 0);
        const bool kept = warning.isEmpty();
        const QStringList expected = kept ? QStringList { "300x200", "400x500", "400x500" } : QStringList { "300x200" };

        const QString out = dir.filePath("r-merged.pdf");
        QFile::remove(out);
        prompt.passwords = answers;
        QCOMPARE(m->mergeDocuments({ converted, restricted }, { "", "" }, out), 0);
        QCOMPARE(prompt.asked, 1);
        QCOMPARE(prompt.warnings, kept ? QStringList() : QStringList { warning });
        QVERIFY(qpdfCheck(out));
        QCOMPARE(pageSizes(out), expected);

        const QString background = dir.filePath("r-background.pdf");
        QFile::remove(background);
        prompt.passwords = answers;
        prompt.warnings.clear();
        QSignalSpy finished(m, &WSMupdfManager::mergeFinished);
        QCOMPARE(m->startMergeDocuments({ converted, restricted }, { "", "" }, background), 0);
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        QCOMPARE(prompt.asked, 2);
        QCOMPARE(prompt.warnings, kept ? QStringList() : QStringList { warning });
        QVERIFY(qpdfCheck(background));
        QCOMPARE(pageSizes(background), expected);

        // The protected input alone: nothing is left to merge unless the password is given.
        prompt.passwords = answers;
        QCOMPARE(m->mergeDocuments({ restricted }, { "" }, out), kept ? 0 : -1);
    }

    // The background merge: progress rises to 1, the result and the error come with its end, and
    // a second merge is refused while one runs.
    void backgroundMergeReportsProgress()
    {
        const QString one = dir.filePath("b1.pdf"), locked = dir.filePath("b-locked.pdf"), plain = dir.filePath("b2.pdf");
        QVERIFY(folidex::test::writePdf(one, 30));
        QVERIFY(folidex::test::writePdf(plain, 3));
        QVERIFY(folidex::test::qpdfEncrypt(plain, locked, "secret", "owner", 256));
        const QString out = dir.filePath("background.pdf");
        QSignalSpy progress(m, &WSMupdfManager::mergeProgress);
        QSignalSpy finished(m, &WSMupdfManager::mergeFinished);
        QCOMPARE(m->startMergeDocuments({ one, locked, one }, { "", "secret", "" }, QUrl::fromLocalFile(out).toString()), 0);
        QVERIFY(m->isMerging());
        QCOMPARE(m->startMergeDocuments({ one }, { "" }, dir.filePath("second.pdf")), -1);
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        QVERIFY(!m->isMerging());
        QVERIFY(progress.count() >= 3);
        qreal last = -1;
        for (const auto& args : progress) {
            const qreal f = args.at(0).toReal();
            QVERIFY2(f >= last && f <= 1.0, qPrintable(QString::number(f)));
            last = f;
        }
        QCOMPARE(last, 1.0);
        QVERIFY(qpdfCheck(out));
        QCOMPARE(pageSizes(out).size(), 63);
        QVERIFY(!QFile::exists(dir.filePath("second.pdf")));

        // Failures keep their codes and reasons.
        finished.clear();
        QCOMPARE(m->startMergeDocuments({ one, locked }, { "", "wrong" }, dir.filePath("bad.pdf")), 0);
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.at(0).at(0).toInt(), -5);
        QCOMPARE(m->lastConversionError(), QString("文件密码错误：b-locked.pdf"));
        QVERIFY(!QFile::exists(dir.filePath("bad.pdf")));
        QCOMPARE(m->startMergeDocuments({ one }, {}, dir.filePath("bad.pdf")), -1);
    }

    // Conversions on the background thread: one outcome per job in order, the failed one with its
    // reason; progress rises to 1.
    void backgroundConversions()
    {
        QTemporaryDir work;
        const QString good = picture("bg.jpg", 64, 48, "jpeg");
        const QString fake = write("bg-fake.png", "not a picture");
        const QVariantList jobs = {
            QVariantMap { { "kind", "picture" }, { "source", good }, { "output", work.filePath("p.pdf") } },
            QVariantMap { { "kind", "text" }, { "source", "中文 text" }, { "output", work.filePath("t.pdf") } },
            QVariantMap { { "kind", "picture" }, { "source", fake }, { "output", work.filePath("f.pdf") } },
        };
        QCOMPARE(m->startConversions({ QVariantMap { { "kind", "sound" }, { "source", good }, { "output", "x" } } }), -1);
        QCOMPARE(m->startConversions({}), -1);
        QSignalSpy progress(m, &WSMupdfManager::mergeProgress);
        QSignalSpy finished(m, &WSMupdfManager::conversionsFinished);
        QCOMPARE(m->startConversions(jobs), 0);
        QCOMPARE(m->startMergeDocuments({ good }, { "" }, work.filePath("m.pdf")), -1);
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.at(0).at(0).toInt(), 0);
        const QVariantList outcomes = finished.at(0).at(1).toList();
        QCOMPARE(outcomes.size(), 3);
        QCOMPARE(outcomes.at(0).toMap().value("result").toInt(), 0);
        QCOMPARE(outcomes.at(1).toMap().value("result").toInt(), 0);
        QCOMPARE(outcomes.at(2).toMap().value("result").toInt(), -2);
        QCOMPARE(outcomes.at(2).toMap().value("error").toString(), QString("无法读取图片：bg-fake.png"));
        QCOMPARE(progress.last().at(0).toReal(), 1.0);
        QCOMPARE(pageSizes(work.filePath("p.pdf")), QStringList({ "64x48" }));
        QCOMPARE(pageLines(work.filePath("t.pdf"), 1), QStringList({ "中文 text" }));
        QVERIFY(!QFile::exists(work.filePath("f.pdf")));
        QFile::remove(fake);
    }

    // Stopping conversions part of the way removes the files already made: nothing is left.
    void cancelledConversionsLeaveNothing()
    {
        QTemporaryDir work;
        QImage image(1500, 1000, QImage::Format_RGB32);
        image.fill(QColor(90, 160, 30));
        const QString source = work.filePath("source.png");
        QVERIFY(image.save(source));
        QVariantList jobs;
        for (int i = 0; i < 40; ++i)
            jobs << QVariantMap { { "kind", "picture" }, { "source", source }, { "output", work.filePath(QString("c%1.pdf").arg(i)) } };
        QSignalSpy finished(m, &WSMupdfManager::conversionsFinished);
        connect(m, &WSMupdfManager::mergeProgress, this, [this](qreal f) {
            if (f > 0.04)
                m->cancelMerge();
        });
        QCOMPARE(m->startConversions(jobs), 0);
        QVERIFY(finished.wait(60000));
        disconnect(m, &WSMupdfManager::mergeProgress, this, nullptr);
        QCOMPARE(finished.at(0).at(0).toInt(), -6);
        QVERIFY(finished.at(0).at(1).toList().isEmpty());
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList({ "source.png" }));
    }

    // Text copied as one long line (no line feed at all) is laid out a line at a time with progress
    // and can be stopped part of the way; it does not run to its end in one uninterruptible step.
    void longParagraphReportsProgressAndStops()
    {
        QTemporaryDir work;
        QString text;
        for (int i = 0; i < 40000; ++i)
            text += QStringLiteral("中文段落 words ");
        const QString output = work.filePath("long.pdf");
        QSignalSpy finished(m, &WSMupdfManager::conversionsFinished);
        qreal seen = 0;
        connect(m, &WSMupdfManager::mergeProgress, this, [this, &seen](qreal f) {
            if (f > 0 && f < 1 && seen == 0) {
                seen = f;
                m->cancelMerge();
            }
        });
        QCOMPARE(m->startConversions({ QVariantMap { { "kind", "text" }, { "source", text }, { "output", output } } }), 0);
        QVERIFY(finished.wait(60000));
        disconnect(m, &WSMupdfManager::mergeProgress, this, nullptr);
        QVERIFY(seen > 0);
        QCOMPARE(finished.at(0).at(0).toInt(), -6);
        QVERIFY(!QFile::exists(output));
    }

    // Cancelling at once and in the middle of the pages: -6, no output, no temporary file, and an
    // existing target untouched.
    void cancelledMergeLeavesNothing_data()
    {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("at once") << true;
        QTest::newRow("during the pages") << false;
    }
    void cancelledMergeLeavesNothing()
    {
        QFETCH(bool, atOnce);
        QTemporaryDir work;
        const QString big = work.filePath("big.pdf");
        QVERIFY(folidex::test::writePdf(big, 400));
        QStringList inputs, pwds;
        for (int i = 0; i < 20; ++i) {
            inputs << big;
            pwds << "";
        }
        const QString out = work.filePath("target.pdf");
        QFile old(out);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old bytes");
        old.close();

        QSignalSpy finished(m, &WSMupdfManager::mergeFinished);
        QMetaObject::Connection stop;
        if (!atOnce)
            stop = connect(m, &WSMupdfManager::mergeProgress, m, [this](qreal f) {
                if (f > 0.02)
                    m->cancelMerge();
            });
        QCOMPARE(m->startMergeDocuments(inputs, pwds, out), 0);
        if (atOnce)
            m->cancelMerge();
        QVERIFY(finished.wait(60000));
        disconnect(stop);
        QCOMPARE(finished.at(0).at(0).toInt(), -6);
        QVERIFY(m->lastConversionError().isEmpty());
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old bytes"));
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList({ "big.pdf", "target.pdf" }));
    }
};

FOLIDEX_TEST_MAIN(TestConversions)
#include "tst_conversions.moc"
