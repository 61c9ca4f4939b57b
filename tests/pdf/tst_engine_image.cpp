// Pictures, lines and paths drawn into page content; resources of the page kept intact.
#include "TestSupport.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtMath>
#include <functional>

#include "StampFixtures.h"
#include "vesk-util/vesk_draw.h"
#include "vesk-util/vesk_image.h"
#include "vesk-util/vesk_text.h"

using namespace stampfix;

// Every slot shares one MuPDF context, created in initTestCase and dropped in cleanupTestCase, and
// one temporary directory that holds the input pictures made there. Most slots open a PDF, call a
// vesk writer, save the file, then check it through MuPDF, qpdf, pdftotext, pdfimages or poppler.
class TestEngineImage : public QObject
{
    Q_OBJECT

    fz_context* ctx = nullptr;
    // Holds the pictures and every fixture and output PDF. Several slots write to the same output
    // names, so a later slot overwrites an earlier one's file.
    QTemporaryDir tmp;
    QString quadrants; // PNG: top-left red, top-right green, bottom half blue
    QString translucent; // PNG with a transparent half
    // The quadrants picture saved as JPEG, so its colours are lossy. The slots check it by filter
    // and by raw bytes, never by exact pixel values.
    QString jpeg;
    QString screenshot; // 800 x 500, opaque
    QString screenshotAlpha; // the same with transparent rows

    // Writes fixturePdf(rotate, inherited) under the given name in tmp and returns the path. The
    // write result is not checked here, so a failed write only shows when the file is opened.
    QString fixture(int rotate, bool inherited, const QString& name)
    {
        QString path = tmp.filePath(name);
        writeFile(path, fixturePdf(rotate, inherited));
        return path;
    }

    // The colour of the rendered page at a point of page space (72 dpi).
    QColor pixelAt(const QString& path, QPointF at)
    {
        // Stays an invalid QColor when the point falls outside the pixmap or when MuPDF throws.
        QColor c;
        fz_document* doc = nullptr;
        fz_pixmap* pix = nullptr;
        // fz_var keeps doc and pix valid across the longjmp used by fz_try, so fz_always can drop
        // whatever was created before an exception.
        fz_var(doc);
        fz_var(pix);
        fz_try(ctx) {
            doc = fz_open_document(ctx, path.toUtf8().constData());
            // Renders page 0 with the identity matrix, that is at 72 dpi, so one pixel is one
            // point. The colour space is RGB without alpha, so each pixel has three samples.
            pix = fz_new_pixmap_from_page_number(ctx, doc, 0, fz_identity, fz_device_rgb(ctx), 0);
            // The pixmap origin need not be zero, so it is subtracted. Coordinates are truncated,
            // not rounded: with origin 0, the point (100.7, 70) reads pixel (100, 70).
            int x = int(at.x()) - pix->x, y = int(at.y()) - pix->y;
            if (x >= 0 && y >= 0 && x < pix->w && y < pix->h) {
                // The byte offset is y times stride plus x times n, and the first three samples
                // are R, G and B.
                const unsigned char* s = pix->samples + y * pix->stride + x * pix->n;
                c = QColor(s[0], s[1], s[2]);
            }
        }
        // Runs whether or not an exception was thrown. MuPDF's drop functions accept null, so a
        // failed open is covered.
        fz_always(ctx) {
            fz_drop_pixmap(ctx, pix);
            fz_drop_document(ctx, doc);
        }
        fz_catch(ctx)
            c = QColor();
        return c;
    }

    // A per-channel tolerance below 40 absorbs JPEG loss, edge antialiasing and colour conversion.
    // For example, (230, 20, 10) counts as red, but (200, 0, 0) does not, because 55 is not below
    // 40.
    static bool near(const QColor& c, const QColor& want)
    {
        return qAbs(c.red() - want.red()) < 40 && qAbs(c.green() - want.green()) < 40 && qAbs(c.blue() - want.blue()) < 40;
    }

private slots:
    void initTestCase()
    {
        // Uses the default allocator and locks with the default store size.
        // fz_register_document_handlers is needed so that fz_open_document in pixelAt can open
        // files by name.
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        QVERIFY(ctx);
        fz_register_document_handlers(ctx);
        QVERIFY(tmp.isValid());

        // A 40 x 20 opaque picture: a red 20 x 10 quadrant at top-left, green at top-right and a
        // blue bottom half. Three sample points are enough to read its orientation.
        QImage img(40, 20, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QPainter p(&img);
        p.fillRect(0, 0, 20, 10, Qt::red);
        p.fillRect(20, 0, 20, 10, Qt::green);
        p.end();
        quadrants = tmp.filePath("quadrants.png");
        QVERIFY(img.save(quadrants));

        QImage alpha(16, 16, QImage::Format_ARGB32);
        alpha.fill(QColor(255, 0, 0, 255));
        QPainter pa(&alpha);
        // With the Source mode the transparent fill replaces the red pixels. Under the default
        // SourceOver, a fill with alpha 0 would leave the red as it was.
        pa.setCompositionMode(QPainter::CompositionMode_Source);
        pa.fillRect(0, 0, 16, 8, QColor(0, 0, 0, 0));
        pa.end();
        translucent = tmp.filePath("alpha.png");
        QVERIFY(alpha.save(translucent));
        jpeg = tmp.filePath("photo.jpg");
        // The JPEG reuses img, so it has the same layout as quadrants but lossy colours.
        QVERIFY(img.save(jpeg, "JPG"));

        // A screenshot-like picture: flat areas, lines of "text", a gradient band; and the same
        // with a transparent margin.
        QImage shot(800, 500, QImage::Format_ARGB32);
        shot.fill(Qt::white);
        QPainter ps(&shot);
        // A 40-pixel title band across the top.
        ps.fillRect(0, 0, 800, 40, QColor(40, 90, 160));
        // Twenty dark bars, 8 high and 18 apart. Their widths are 300 + (i*37) % 400; for example,
        // i = 10 gives 670 and i = 11 gives 307.
        for (int i = 0; i < 20; ++i)
            ps.fillRect(40, 70 + i * 18, 300 + (i * 37) % 400, 8, QColor(30, 30, 30));
        // Each one-pixel column of the bottom 50 rows gets its own colour. Red rises from 0 to 254
        // while blue falls from 255 to 1; at x = 799, 799*255/800 is 254.
        for (int x = 0; x < 800; ++x)
            ps.fillRect(x, 450, 1, 50, QColor(x * 255 / 800, 120, 255 - x * 255 / 800));
        ps.end();
        screenshot = tmp.filePath("shot.png");
        // Saved as RGB32 so the PNG has no alpha channel and the opaque row needs no soft mask.
        QVERIFY(shot.convertToFormat(QImage::Format_RGB32).save(screenshot));
        // A copy-on-write copy. Painting below detaches it and leaves shot unchanged.
        QImage shotAlpha = shot;
        QPainter pt(&shotAlpha);
        pt.setCompositionMode(QPainter::CompositionMode_Source);
        // The top 20 rows become fully transparent and the next 10 half-transparent red, so the
        // soft mask holds both zero and partial values.
        pt.fillRect(0, 0, 800, 20, QColor(0, 0, 0, 0));
        pt.fillRect(0, 20, 800, 10, QColor(255, 0, 0, 128));
        pt.end();
        screenshotAlpha = tmp.filePath("shot-alpha.png");
        QVERIFY(shotAlpha.save(screenshotAlpha));
    }
    void cleanupTestCase() { fz_drop_context(ctx); }

    // A picture lands upright in its box on every displayed page, turned counter-clockwise about
    // the box centre by its rotation.
    void placement_data()
    {
        // Four page rotations times two inherited flags times two picture angles give 16 rows,
        // named for example "rotate 90 inherited, picture 30".
        QTest::addColumn<int>("rotate");
        QTest::addColumn<bool>("inherited");
        QTest::addColumn<float>("rotation");
        for (int r : { 0, 90, 180, 270 })
            for (bool inh : { false, true })
                for (float rot : { 0.0f, 30.0f })
                    QTest::addRow("rotate %d %s, picture %g", r, inh ? "inherited" : "own", rot) << r << inh << rot;
    }
    void placement()
    {
        QFETCH(int, rotate);
        QFETCH(bool, inherited);
        QFETCH(float, rotation);
        const QString out = tmp.filePath("img-out.pdf");
        pdf_document* doc = openDoc(ctx, fixture(rotate, inherited, "img.pdf"));
        QVERIFY(doc);
        // The box is in displayed page coordinates with y down, which is why the sample points can
        // be read from the rendered page directly. It is 120 wide and 60 high, with its centre at
        // (120, 110).
        const QRectF box(QPointF(60, 80), QPointF(180, 140));
        int num = vesk_insert_image(ctx, doc, 0, 0, quadrants.toUtf8().constData(), 0, 1, box.left(), box.top(),
                                    box.right(), box.bottom(), rotation);
        // The return value is the new image's object number, and it is positive on success.
        QVERIFY(num > 0);
        QVERIFY(saveDoc(ctx, doc, out));
        pdf_drop_document(ctx, doc);
        QVERIFY(folidex::test::qpdfCheck(out));

        const double t = qDegreesToRadians(double(rotation));
        // Maps an offset in the picture's own frame to a page point, turned by t about the box
        // centre. With t at 30 degrees, at(-30, -15) gives about (86.5, 112.0).
        auto at = [&](double dx, double dy) {
            // Counter-clockwise as displayed (y down).
            return box.center() + QPointF(std::cos(t) * dx + std::sin(t) * dy, -std::sin(t) * dx + std::cos(t) * dy);
        };
        // Here qw is 30 and qh is 15. The quarter offsets land inside the red and green quadrants
        // and the blue half. at(0, 60) lies a full box height below the centre, outside the
        // picture, so it must be white.
        const double qw = box.width() / 4, qh = box.height() / 4;
        QVERIFY(near(pixelAt(out, at(-qw, -qh)), Qt::red));
        QVERIFY(near(pixelAt(out, at(qw, -qh)), Qt::green));
        QVERIFY(near(pixelAt(out, at(0, qh)), Qt::blue));
        QVERIFY(near(pixelAt(out, at(0, box.height())), Qt::white));
        // The fixture's own page text still extracts after the insertion.
        QVERIFY(folidex::test::pdfToText(out).contains("Hello"));
    }

    void matrixAndReuse()
    {
        const QString path = tmp.filePath("two.pdf");
        // Two pages, each 300 x 500.
        QVERIFY(folidex::test::writePdf(path, 2, { QSizeF(300, 500), QSizeF(300, 500) }));
        pdf_document* doc = openDoc(ctx, path);
        QVERIFY(doc);
        int num = vesk_insert_image(ctx, doc, 0, 0, jpeg.toUtf8().constData(), 0, 1, 100, 100, 200, 150, 0);
        QVERIFY(num > 0);
        const QByteArray content = pageContent(ctx, pdf_lookup_page_obj(ctx, doc, 0));
        // The cm matrix scales to the 100 x 50 box and moves it to PDF y 500 - 150 = 350, measured
        // from the bottom. The q and Q around it keep the matrix from affecting later content. The
        // resource name is Img followed by the object number.
        QVERIFY2(content.contains("\nq\n100.00 0.00 0.00 50.00 100.00 350.00 cm\n/Img" + QByteArray::number(num) + " Do\nQ"),
                 content.constData());
        pdf_obj* img = pdf_load_object(ctx, doc, num);
        // The JPEG goes in as DCTDecode data, not re-encoded.
        QVERIFY(pdf_name_eq(ctx, pdf_dict_get(ctx, img, PDF_NAME(Filter)), PDF_NAME(DCTDecode)));
        pdf_drop_obj(ctx, img);

        // The same object drawn on the second page: no new image, same name.
        const int objects = pdf_xref_len(ctx, doc);
        // With no file name and an existing object number, the call reuses that image and returns
        // the same number.
        QCOMPARE(vesk_insert_image(ctx, doc, 1, 0, nullptr, num, 0, 10, 10, 50, 50, 0), num);
        pdf_obj* page2 = pdf_lookup_page_obj(ctx, doc, 1);
        // Page 2's XObject entry under the same name resolves to the same object.
        QCOMPARE(pdf_to_num(ctx, pdf_dict_getp(ctx, page2, QByteArray("Resources/XObject/Img" + QByteArray::number(num)).constData())), num);
        QCOMPARE(pdf_xref_len(ctx, doc), objects + 3); // q, Q and the fragment: no new image
        pdf_drop_document(ctx, doc);
    }

    // A CMYK JPEG as Photoshop and ImageMagick write them (an Adobe segment, inks stored
    // inverted) keeps its data and shows its own colours in MuPDF and poppler alike.
    void adobeCmykJpegKeepsItsColours()
    {
        // 16 x 16 red, CMYK, with the Adobe segment.
        const QByteArray red = QByteArray::fromBase64(
            "/9j/7gAOQWRvYmUAZAAAAAAC/9sAQwADAgIDAgIDAwMDBAMDBAUIBQUEBAUKBwcGCAwKDAwLCgsLDQ4SEA0OEQ4LCxAWEBETFBUVFQwPFxgW"
            "FBgSFBUU/9sAQwEDBAQFBAUJBQUJFA0LDRQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQU/8AAFAgA"
            "EAAQBAERAAIRAQMRAQQRAP/EABYAAQEBAAAAAAAAAAAAAAAAAAAICf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/xAAWAQEBAQAAAAAAAAAAAAAA"
            "AAAABwn/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oADgQBAAIRAxEEAAA/AKIXNlU1TAAAAf/Z");
        const QString file = tmp.filePath("adobe-cmyk.jpg");
        QVERIFY(writeFile(file, red));
        const QString path = tmp.filePath("cmyk.pdf");
        QVERIFY(folidex::test::writePdf(path, 1, { QSizeF(200, 200) }));
        pdf_document* doc = openDoc(ctx, path);
        QVERIFY(doc);
        const int num = vesk_insert_image(ctx, doc, 0, 0, file.toUtf8().constData(), 0, 1, 50, 50, 150, 150, 0);
        QVERIFY(num > 0);
        const QString out = tmp.filePath("cmyk-out.pdf");
        QVERIFY(saveDoc(ctx, doc, out));
        pdf_drop_document(ctx, doc);
        QVERIFY(folidex::test::qpdfCheck(out));
        QString list;
        folidex::test::run("pdfimages", { "-list", out }, &list);
        // pdfimages -list prints the colour space, the number of components and the bits per
        // component. The pattern requires cmyk, 4, 8 and jpeg, so the data stayed CMYK JPEG.
        QVERIFY2(list.contains(QRegularExpression("cmyk\\s+4\\s+8\\s+jpeg")), qPrintable(list));
        // The same point is checked in MuPDF and in poppler. For MuPDF, (100, 100) is the centre
        // of the 50..150 box.
        const QColor mupdf = pixelAt(out, QPointF(100, 100));
        QVERIFY2(near(mupdf, Qt::red), qPrintable(mupdf.name()));
        const QColor poppler = folidex::test::pdfPageImage(out, 1).pixelColor(100, 100);
        QVERIFY2(near(poppler, Qt::red), qPrintable(poppler.name()));
    }

    // Keep alpha: a PNG with transparency gets a soft mask and stays transparent; a JPEG is
    // embedded unchanged.
    void keepAlpha()
    {
        pdf_document* doc = openDoc(ctx, fixture(0, false, "alpha.pdf"));
        QVERIFY(doc);
        // The fourth argument is the keep-alpha flag, as the keepAlpha column of
        // picturesStoredCompressed shows.
        int withAlpha = vesk_insert_image(ctx, doc, 0, 1, translucent.toUtf8().constData(), 0, 1, 50, 50, 150, 150, 0);
        int photo = vesk_insert_image(ctx, doc, 0, 1, jpeg.toUtf8().constData(), 0, 1, 160, 50, 260, 100, 0);
        QVERIFY(withAlpha > 0 && photo > 0);
        pdf_obj* a = pdf_load_object(ctx, doc, withAlpha);
        pdf_obj* j = pdf_load_object(ctx, doc, photo);
        // The PNG's alpha is stored as a separate SMask stream.
        QVERIFY(pdf_is_stream(ctx, pdf_dict_get(ctx, a, PDF_NAME(SMask))));
        QVERIFY(!pdf_dict_get(ctx, j, PDF_NAME(SMask)));
        QVERIFY(pdf_name_eq(ctx, pdf_dict_get(ctx, j, PDF_NAME(Filter)), PDF_NAME(DCTDecode)));
        pdf_drop_obj(ctx, a);
        pdf_drop_obj(ctx, j);
        const QString out = tmp.filePath("alpha-out.pdf");
        QVERIFY(saveDoc(ctx, doc, out));
        pdf_drop_document(ctx, doc);
        QVERIFY(folidex::test::qpdfCheck(out));
        // The box spans 50..150 in both directions. y = 70 falls in the picture's transparent top
        // half, so the white page shows through. y = 130 falls in the opaque red half.
        QVERIFY(near(pixelAt(out, QPointF(100, 70)), Qt::white)); // transparent half
        QVERIFY(near(pixelAt(out, QPointF(100, 130)), Qt::red));
    }

    // A picture is stored compressed: lossless pictures (PNG, with or without transparency) as
    // Flate data, soft mask too, a JPEG file byte for byte. The samples read back are the
    // picture's own, and a screenshot-sized picture makes a small file.
    void picturesStoredCompressed_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("keepAlpha");
        QTest::newRow("opaque PNG") << screenshot << 1;
        // Even with keepAlpha 0, the check below expects a soft mask, because that expectation
        // depends only on the file.
        QTest::newRow("PNG with transparency, as MuPDF reads it") << screenshotAlpha << 0;
        QTest::newRow("PNG with transparency") << screenshotAlpha << 1;
        QTest::newRow("JPEG") << jpeg << 1;
    }
    void picturesStoredCompressed()
    {
        QFETCH(QString, file);
        QFETCH(int, keepAlpha);
        // The format is judged by extension, and only the JPEG row ends in .jpg.
        const bool isJpeg = file.endsWith(".jpg");
        const QString path = tmp.filePath("big.pdf");
        QVERIFY(folidex::test::writePdf(path, 1, { QSizeF(612, 792) }));
        pdf_document* doc = openDoc(ctx, path);
        QVERIFY(doc);
        // The box is 560 x 350, which has the same 1.6 aspect ratio as the 800 x 500 pictures.
        const int num = vesk_insert_image(ctx, doc, 0, keepAlpha, file.toUtf8().constData(), 0, 1, 20, 20, 580, 370, 0);
        QVERIFY(num > 0);
        const QString out = tmp.filePath("big-out.pdf");
        QVERIFY(saveDoc(ctx, doc, out));
        pdf_drop_document(ctx, doc);
        QString check;
        QVERIFY2(folidex::test::qpdfCheck(out, &check), qPrintable(check));

        // Reopened from the saved file, so the checks see what was written rather than the
        // in-memory objects.
        doc = openDoc(ctx, out);
        QVERIFY(doc);
        // A reference by number. pdf_dict_get resolves it, and pdf_drop_obj at the end releases
        // it.
        pdf_obj* img = pdf_new_indirect(ctx, doc, num, 0);
        pdf_obj* mask = pdf_dict_get(ctx, img, PDF_NAME(SMask));
        QCOMPARE(bool(mask), file == screenshotAlpha);
        // The raw stream is still encoded, so a JPEG can be compared byte for byte with its file.
        fz_buffer* raw = pdf_load_raw_stream(ctx, img);
        unsigned char* data = nullptr;
        const size_t len = fz_buffer_storage(ctx, raw, &data);
        // The bytes are copied before the buffer is dropped, because data points into that buffer.
        const QByteArray rawBytes(reinterpret_cast<const char*>(data), int(len));
        fz_drop_buffer(ctx, raw);
        if (isJpeg) {
            QVERIFY(pdf_name_eq(ctx, pdf_dict_get(ctx, img, PDF_NAME(Filter)), PDF_NAME(DCTDecode)));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(rawBytes, f.readAll());
        } else {
            QVERIFY(pdf_name_eq(ctx, pdf_dict_get(ctx, img, PDF_NAME(Filter)), PDF_NAME(FlateDecode)));
            if (mask)
                QVERIFY(pdf_name_eq(ctx, pdf_dict_get(ctx, mask, PDF_NAME(Filter)), PDF_NAME(FlateDecode)));
            // The samples as stored are the picture's own pixels (un-premultiplied where opaque).
            const QImage want = QImage(file).convertToFormat(QImage::Format_ARGB32);
            // MuPDF decodes the stored samples, so the comparison covers what a reader would get.
            fz_image* decoded = pdf_load_image(ctx, doc, img);
            fz_pixmap* pix = fz_get_pixmap_from_image(ctx, decoded, nullptr, nullptr, nullptr, nullptr);
            QCOMPARE(pix->w, want.width());
            QCOMPARE(pix->h, want.height());
            int wrong = 0;
            for (int y = 0; y < pix->h; ++y)
                for (int x = 0; x < pix->w; ++x) {
                    const QRgb c = want.pixel(x, y);
                    // Any pixel with transparency is skipped, so only opaque pixels must match
                    // exactly. In screenshotAlpha that means rows 30 and below.
                    if (qAlpha(c) != 255)
                        continue;
                    const unsigned char* s = pix->samples + y * pix->stride + x * pix->n;
                    if (s[0] != qRed(c) || s[1] != qGreen(c) || s[2] != qBlue(c))
                        ++wrong;
                }
            QCOMPARE(wrong, 0);
            fz_drop_pixmap(ctx, pix);
            fz_drop_image(ctx, decoded);
        }
        pdf_drop_obj(ctx, img);
        pdf_drop_document(ctx, doc);
        // 800 x 500 RGB pixels are 1.2 MB raw.
        QVERIFY2(QFileInfo(out).size() < 200 * 1024, qPrintable(QString::number(QFileInfo(out).size())));
    }

    // Every writer keeps the page's inherited resources (foreign "Song", GS1, GS2, Fm1) as they
    // were, never overwrites a name, and the page's own text still reads.
    void resourcesKept_data()
    {
        // Each row's index picks the writer in the same position in resourcesKept's switch,
        // matching the order of the names.
        QTest::addColumn<int>("writer");
        const char* names[] = { "text with font", "text built-in", "image", "line", "rectangle", "oval", "path",
                                "mark path" };
        for (int i = 0; i < 8; ++i)
            QTest::newRow(names[i]) << i;
    }
    void resourcesKept()
    {
        QFETCH(int, writer);
        // A rotation of 90 with inherited set, where the page takes its resources from its parent,
        // which other pages share.
        pdf_document* doc = openDoc(ctx, fixture(90, true, "res.pdf"));
        QVERIFY(doc);
        // Gets the object numbers of the four named resources, found through inheritance.
        // pdf_to_num gives 0 for a missing or direct entry, so equal lists mean each name still
        // points at the same object.
        auto nums = [&]() {
            pdf_obj* page = pdf_lookup_page_obj(ctx, doc, 0);
            pdf_obj* res = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
            QList<int> out;
            for (const char* p : { "Font/Song", "ExtGState/GS1", "ExtGState/GS2", "XObject/Fm1" })
                out << pdf_to_num(ctx, pdf_dict_getp(ctx, res, p));
            return out;
        };
        const QList<int> before = nums();
        // A closed path with one curve, used by the path and mark-path writers.
        fz_path* path = fz_new_path(ctx);
        fz_moveto(ctx, path, 30, 30);
        fz_lineto(ctx, path, 80, 30);
        fz_curveto(ctx, path, 90, 40, 90, 60, 80, 70);
        fz_closepath(ctx, path);
        float p[2] = { 40, 60 };
        float* points[] = { p };
        // The points and strings arrays hold one entry each. The label ends in non-ASCII bytes
        // written as escapes.
        char l[] = "Stamp \xE4\xB8\xAD";
        char* strings[] = { l };
        int rc = -1;
        // Each writer runs twice, so the second call has to find the names the first one added and
        // choose new ones rather than overwrite them.
        for (int round = 0; round < 2; ++round) {
            switch (writer) {
            case 0:
                rc = vesk_add_text(ctx, doc, points, 0, strings, 1, 0, kDroid, 0, 0, 12, 0, 1, 1, 0, 1);
                break;
            case 1:
                rc = vesk_add_text(ctx, doc, points, 0, strings, 1, 0, nullptr, 0, 0, 12, 0, 1, 1, 0, 0);
                break;
            case 2:
                rc = vesk_insert_image(ctx, doc, 0, 1, translucent.toUtf8().constData(), 0, 1, 20, 20, 60, 60, 0);
                break;
            case 3:
                rc = vesk_addLine(ctx, doc, 0, 0xff0000, 10, 10, 100, 100, 2, 0.5f);
                break;
            case 4:
                rc = vesk_addRectangle(ctx, doc, 0, 0xff0000, 10, 10, 100, 100, 2, 0.5f);
                break;
            case 5:
                rc = vesk_addOval(ctx, doc, 0, 0xff0000, 10, 10, 100, 100, 2, 0.5f);
                break;
            case 6:
                rc = vesk_add_path(ctx, doc, path, 0, 0x00ff00);
                break;
            case 7:
                rc = vesk_add_markPath(ctx, doc, path, 0, 0x0000ff, 0.5f, 3);
                break;
            }
            QVERIFY(rc >= 0);
        }
        fz_drop_path(ctx, path);
        // All four inherited names still point at their original objects.
        QCOMPARE(nums(), before);
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, 0);
        pdf_obj* song = pdf_dict_getp(ctx, page, "Resources/Font/Song");
        // Song still has BaseFont Helvetica, so no writer reused that name for its own font.
        QCOMPARE(pdf_to_name(ctx, pdf_dict_get(ctx, song, PDF_NAME(BaseFont))), "Helvetica");
        // Writers 3, 4, 5 and 7 take an alpha of 0.5 and add a graphics state each round. Two
        // rounds give GS3 and GS4, after the fixture's GS1 and GS2.
        if (writer >= 3 && writer != 6) {
            // Two graphics states added after GS1 and GS2, under the first free names.
            pdf_obj* gs = pdf_dict_getp(ctx, page, "Resources/ExtGState");
            QCOMPARE(pdf_dict_len(ctx, gs), 4);
            QVERIFY(pdf_dict_gets(ctx, gs, "GS3") && pdf_dict_gets(ctx, gs, "GS4"));
            // GS3 holds the stroke alpha CA of 0.5 from the first round.
            QCOMPARE(pdf_to_real(ctx, pdf_dict_getp(ctx, gs, "GS3/CA")), 0.5f);
        }
        // The other pages of the same parent keep the shared dictionary untouched.
        pdf_obj* shared = pdf_dict_get(ctx, pdf_dict_get(ctx, page, PDF_NAME(Parent)), PDF_NAME(Resources));
        // The parent still has 2 graphics states and 1 font, while the page shows 4. The page
        // therefore got its own Resources dictionary instead of editing the shared one.
        QCOMPARE(pdf_dict_len(ctx, pdf_dict_get(ctx, shared, PDF_NAME(ExtGState))), 2);
        QCOMPARE(pdf_dict_len(ctx, pdf_dict_get(ctx, shared, PDF_NAME(Font))), 1);

        const QString out = tmp.filePath("res-out.pdf");
        QVERIFY(saveDoc(ctx, doc, out));
        pdf_drop_document(ctx, doc);
        QString check;
        QVERIFY2(folidex::test::qpdfCheck(out, &check), qPrintable(check));
        QVERIFY(folidex::test::pdfToText(out).contains("Hello"));
    }

    // An alpha outside 0..1 adds no graphics state.
    void alphaRange()
    {
        pdf_document* doc = openDoc(ctx, fixture(0, false, "alpharange.pdf"));
        QVERIFY(doc);
        // Both 1.5 and NaN are out of range. Each call still draws the line and returns 0.
        QCOMPARE(vesk_addLine(ctx, doc, 0, 0, 0, 0, 10, 10, 1, 1.5f), 0);
        QCOMPARE(vesk_addLine(ctx, doc, 0, 0, 0, 0, 10, 10, 1, qQNaN()), 0);
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, 0);
        // Only the fixture's two graphics states remain.
        QCOMPARE(pdf_dict_len(ctx, pdf_dict_getp(ctx, page, "Resources/ExtGState")), 2);
        const QByteArray content = pageContent(ctx, page);
        QCOMPARE(content.count(" gs\n"), 0);
        // The exact operator run appears twice, once per call, with no gs in either. It sets
        // colour, rendering intent, flatness 0 and width 1, then strokes from (0, 0) to (10, 10).
        QCOMPARE(content.count("0.0 G\n0.000 0.000 0.000 RG\n/RelativeColorimetric ri\n0 i\n1.000 w\n0.000 0.000 m\n10.000 10.000 l\nS\n"), 2);
        pdf_drop_document(ctx, doc);
    }

    // A filled path built from bottom-left coordinates lands where they say on a rotated page.
    void pathBuilders()
    {
        const QString out = tmp.filePath("path-out.pdf");
        // The page is rotated by 90, so bottom-left coordinates differ from the unrotated PDF
        // space.
        pdf_document* doc = openDoc(ctx, fixture(90, false, "path.pdf"));
        QVERIFY(doc);
        pdf_page* page = pdf_load_page(ctx, doc, 0);
        // The bounds are those of the displayed page, so h below is the displayed height used to
        // flip y.
        const fz_rect bounds = pdf_bound_page(ctx, page);
        fz_path* path = fz_new_path(ctx);
        // A square from (100, 100) to (160, 160) measured from the displayed bottom-left corner.
        vesk_moveto(ctx, page, path, 100, 100);
        // Each vesk builder converts its bottom-left coordinates through the page's rotation
        // before adding them to the path. The curve's controls and the quad's control lie on the
        // square's edges, so every side stays straight.
        vesk_lineTo(ctx, page, path, 160, 100);
        vesk_curveto(ctx, page, path, 160, 120, 160, 140, 160, 160);
        vesk_quadto(ctx, page, path, 130, 160, 100, 160);
        fz_closepath(ctx, path);
        // The page can be dropped once the path is built, since the path holds only coordinates.
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
        QCOMPARE(vesk_add_path(ctx, doc, path, 0, 0xff0000), 0);
        fz_drop_path(ctx, path);
        QVERIFY(saveDoc(ctx, doc, out));
        pdf_drop_document(ctx, doc);
        QVERIFY(folidex::test::qpdfCheck(out));
        const double h = bounds.y1 - bounds.y0;
        // (130, 130) is the square's centre, turned into a top-down y as h - 130. Height 180 lies
        // above the top edge at 160 and x = 90 lies left of the edge at 100, so both stay white.
        QVERIFY(near(pixelAt(out, QPointF(130, h - 130)), Qt::red));
        QVERIFY(near(pixelAt(out, QPointF(130, h - 180)), Qt::white));
        QVERIFY(near(pixelAt(out, QPointF(90, h - 130)), Qt::white));
    }

    // Bad input: -1, the report line, and nothing linked into the page.
    void badInput_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("file");
        QTest::newRow("page out of range") << 3 << quadrants;
        QTest::newRow("missing image file") << 0 << tmp.filePath("missing.png");
        QTest::newRow("not an image") << 0 << QString(FOLIDEX_SOURCE_DIR "/CMakeLists.txt");
    }
    void badInput()
    {
        QFETCH(int, page);
        QFETCH(QString, file);
        pdf_document* doc = openDoc(ctx, fixture(0, false, "badimg.pdf"));
        QVERIFY(doc);
        pdf_obj* pageObj = pdf_lookup_page_obj(ctx, doc, 0);
        pdf_obj* contentsBefore = pdf_dict_get(ctx, pageObj, PDF_NAME(Contents));
        // The single content stream, the XObject count and the ExtGState count are recorded, so
        // the page can be shown unchanged after the failure.
        const int numBefore = pdf_to_num(ctx, contentsBefore);
        const int xobjects = pdf_dict_len(ctx, pdf_dict_getp(ctx, pageObj, "Resources/XObject"));
        // Captures stderr, where the failure report is written.
        StderrCapture err;
        int rc = vesk_insert_image(ctx, doc, page, 0, file.toUtf8().constData(), 0, 1, 10, 10, 50, 50, 0);
        const QByteArray msg = err.finish();
        QCOMPARE(rc, -1);
        // The report has to contain this fixed prefix, which names vesk_add_image.
        QVERIFY2(msg.contains("固化报错-文档结构已损坏:方法:vesk_add_image---行号:"), msg.constData());
        pdf_obj* contents = pdf_dict_get(ctx, pageObj, PDF_NAME(Contents));
        // Contents is still the original single stream, not turned into an array, and neither an
        // XObject nor a graphics state was added.
        QVERIFY(!pdf_is_array(ctx, contents));
        QCOMPARE(pdf_to_num(ctx, contents), numBefore);
        QCOMPARE(pdf_dict_len(ctx, pdf_dict_getp(ctx, pageObj, "Resources/XObject")), xobjects);
        QCOMPARE(pdf_dict_len(ctx, pdf_dict_getp(ctx, pageObj, "Resources/ExtGState")), 2);
        pdf_drop_document(ctx, doc);

        // Nothing to draw at all.
        QCOMPARE(vesk_insert_image(ctx, nullptr, 0, 0, nullptr, 0, 1, 0, 0, 1, 1, 0), -1);
    }

    // A content stream MuPDF cannot decode is read as far as it goes: the writers still work and
    // the file stays valid.
    void damagedContent()
    {
        const QString path = tmp.filePath("damaged.pdf");
        // The content stream claims FlateDecode but holds plain text, so MuPDF cannot inflate it.
        writeFile(path, fixturePdf(0, false, " /Filter /FlateDecode", "not deflate data"));
        pdf_document* doc = openDoc(ctx, path);
        QVERIFY(doc);
        float p[2] = { 20, 20 };
        float* points[] = { p };
        char l[] = "After damage";
        char* strings[] = { l };
        // Captures MuPDF's warnings about the damaged stream so they stay out of the test output.
        StderrCapture err;
        // The image, text and line writers all succeed on the damaged page.
        QVERIFY(vesk_insert_image(ctx, doc, 0, 0, quadrants.toUtf8().constData(), 0, 1, 10, 10, 50, 50, 0) > 0);
        QCOMPARE(vesk_add_text(ctx, doc, points, 0, strings, 1, 0, kDejaVu, 0, 0, 12, 0, 1, 0, 0, 0), 0);
        QCOMPARE(vesk_addLine(ctx, doc, 0, 0, 0, 0, 10, 10, 1, 0.5f), 0);
        const QString out = tmp.filePath("damaged-out.pdf");
        QVERIFY(saveDoc(ctx, doc, out));
        err.finish();
        pdf_drop_document(ctx, doc);
        // The newly added text extracts from the saved file.
        QVERIFY(folidex::test::pdfToText(out).contains("After damage"));
    }

    void pointConversion()
    {
        pdf_document* doc = openDoc(ctx, fixture(0, false, "conv.pdf"));
        QVERIFY(doc);
        // The asserted values fit x + 10 and 520 - y. Device (100, 100) gives (110, 420), and a
        // rectangle from y 0 to 20 gives page y from 500 to 520.
        fz_point p = vesk_DevicePointToPagePoint(ctx, doc, 0, 100, 100);
        QCOMPARE(p.x, 110.0f);
        QCOMPARE(p.y, 420.0f);
        fz_rect r = vesk_DeviceRectToPageRect(ctx, doc, 0, 0, 0, 10, 20);
        QCOMPARE(r.x0, 10.0f);
        QCOMPARE(r.y0, 500.0f);
        QCOMPARE(r.y1, 520.0f);
        StderrCapture err;
        // Page 9 does not exist, so the point comes back unchanged. The captured stderr is
        // discarded.
        fz_point same = vesk_DevicePointToPagePoint(ctx, doc, 9, 1, 2);
        err.finish();
        QCOMPARE(same.x, 1.0f);
        QCOMPARE(same.y, 2.0f);
        pdf_drop_document(ctx, doc);
    }
};

FOLIDEX_TEST_MAIN(TestEngineImage)
#include "tst_engine_image.moc"
