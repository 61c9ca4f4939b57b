// Annotation creators and replies, checked in the written file with qpdf's JSON view.
#include "TestSupport.h"
#include "vesk-util/vesk_annot.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// Used only by the freeText row that embeds a font. The row is skipped when the file is missing.
// The file's size is also the yardstick for how small the embedded font must be.
const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Every object of a PDF file as qpdf sees it.
struct PdfObjects
{
    // Keyed by object number, with the generation dropped. A stream object keeps only its
    // dictionary.
    QMap<int, QJsonObject> dicts;

    // qpdf's JSON writes a reference as a string such as "12 0 R", which gives 12. A value that is
    // not a reference string gives 0, because an empty string converts to 0.
    static int refNum(const QJsonValue& v) { return v.toString().section(' ', 0, 0).toInt(); }
    // A number with no object gives an empty QJsonObject, which is QMap::value's default.
    QJsonObject get(const QJsonValue& ref) const { return dicts.value(refNum(ref)); }

    // The page's annotations in /Annots order; popups are left out unless asked for.
    QList<QJsonObject> annots(int pageObj, bool withPopups = false) const
    {
        QList<QJsonObject> out;
        // A page without /Annots yields an empty array, so the list comes back empty rather than
        // failing.
        for (const QJsonValue& r : dicts.value(pageObj).value("/Annots").toArray()) {
            QJsonObject a = get(r);
            // "#num" can never collide with a PDF key, because PDF keys as qpdf writes them start
            // with "/". It lets tests match an annotation to the object number a creator reported.
            a.insert("#num", refNum(r));
            if (withPopups || a.value("/Subtype").toString() != "/Popup")
                out.append(a);
        }
        return out;
    }
};

// If qpdf exits non-zero, the result is an empty set of objects, so later count checks fail
// instead of crashing.
PdfObjects readObjects(const QString& path)
{
    PdfObjects objs;
    QString out;
    if (folidex::test::run("qpdf", { "--json=2", "--json-key=qpdf", path }, &out) != 0)
        return objs;
    // In qpdf's JSON v2 output the "qpdf" value is an array whose second entry maps keys such as
    // "obj:12 0 R" to the objects.
    const QJsonArray qpdf = QJsonDocument::fromJson(out.toUtf8()).object().value("qpdf").toArray();
    const QJsonObject all = qpdf.at(1).toObject();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QString key = it.key(); // "obj:12 0 R"
        // Skips entries such as the trailer that are not numbered objects.
        if (!key.startsWith("obj:"))
            continue;
        const QJsonObject o = it.value().toObject();
        QJsonObject v = o.contains("stream") ? o.value("stream").toObject().value("dict").toObject()
                                             : o.value("value").toObject();
        // mid(4) drops the "obj:" prefix, then the first field is the object number.
        objs.dicts.insert(key.mid(4).section(' ', 0, 0).toInt(), v);
    }
    return objs;
}

// Entries that are not numbers become 0. A value that is not an array gives an empty list.
QList<double> numbers(const QJsonValue& v)
{
    QList<double> out;
    for (const QJsonValue& x : v.toArray())
        out.append(x.toDouble());
    return out;
}

// Lists of different length never match, so an empty result never passes against a non-empty
// expectation. The tolerance applies per entry, as an absolute difference.
bool near(const QList<double>& a, const QList<double>& b, double tol = 0.01)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > tol)
            return false;
    return true;
}

// Formats a list for failure messages, e.g. {1, 0, 0} becomes "[1 0 0]".
QString show(const QList<double>& a)
{
    QStringList s;
    for (double d : a)
        s << QString::number(d);
    return "[" + s.join(' ') + "]";
}

// Border width: /BS /W, or the third entry of /Border.
double borderWidth(const QJsonObject& a)
{
    // Returns -1 when /BS has no /W or /Border has fewer than three entries. -1 is also the "not
    // checked" value in creators_data.
    if (a.value("/BS").isObject())
        return a.value("/BS").toObject().value("/W").toDouble(-1);
    const QJsonArray b = a.value("/Border").toArray();
    return b.size() >= 3 ? b.at(2).toDouble() : -1;
}

// Captures what the code under test writes on standard error.
class StderrCapture
{
public:
    // stderr is flushed first so that output buffered earlier does not land in the capture.
    // Descriptor 2 is saved with dup and then pointed at a temporary file.
    StderrCapture()
    {
        fflush(stderr);
        saved = dup(2);
        file = tmpfile();
        dup2(fileno(file), 2);
    }
    // finish is what restores descriptor 2; the constructor alone leaves standard error
    // redirected.
    QByteArray finish()
    {
        // Flushes stdio's buffer so that everything written reaches the file before it is read
        // back.
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        QByteArray out;
        // Writes left the position at the end of the file, so it is rewound before reading.
        rewind(file);
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, file)) > 0)
            out.append(buf, int(n));
        fclose(file);
        return out;
    }

private:
    int saved = -1;
    FILE* file = nullptr;
};

} // namespace

// Each test opens a fresh copy of the fixture, adds annotations through the vesk functions, saves
// to the temporary directory and inspects the written file through qpdf's JSON or external
// renderers.
class TestEngineAnnots : public QObject
{
    Q_OBJECT

    fz_context* ctx = nullptr;
    // Holds the fixture and every written file. It is removed with the test object, as
    // QTemporaryDir does by default.
    QTemporaryDir dir;
    // Fixture: page 1 595 x 842 unrotated, page 2 rotated by 90, page 3 by 270.
    QString fixture;
    // Creator coordinates have their origin at the top left with y pointing down, and PDF space
    // has y pointing up. Expected values therefore use H - y, e.g. y = 20 becomes 822.
    static constexpr double H = 842;

    // Returns null instead of letting a MuPDF exception escape, so a caller can test the result
    // with QVERIFY. fz_var keeps doc valid after the setjmp-based fz_catch.
    pdf_document* openFixture()
    {
        pdf_document* doc = nullptr;
        fz_var(doc);
        fz_try(ctx)
            doc = pdf_open_document(ctx, fixture.toUtf8().constData());
        fz_catch(ctx)
            doc = nullptr;
        return doc;
    }

    // The save counts as good only when MuPDF writes the file with default options and the qpdf
    // check of that file also passes.
    bool save(pdf_document* doc, const QString& path)
    {
        bool ok = true;
        pdf_write_options opts = pdf_default_write_options;
        fz_try(ctx)
            pdf_save_document(ctx, doc, path.toUtf8().constData(), &opts);
        fz_catch(ctx)
            ok = false;
        return ok && folidex::test::qpdfCheck(path);
    }

    // Object number of page i of the written fixture (catalog, pages and font come first).
    static int pageObj(int i) { return 4 + 2 * i; }

private slots:
    // Writes the three-page fixture once; every test reopens it from disk, so edits in one test
    // never reach another.
    void initTestCase()
    {
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        QVERIFY(ctx);
        QVERIFY(dir.isValid());
        fixture = dir.filePath("fixture.pdf");
        QVERIFY(folidex::test::writePdf(fixture, 3, { QSizeF(595, 842), QSizeF(595, 842), QSizeF(595, 842) }, {},
                                        { 0, 90, 270 }));
    }
    void cleanupTestCase() { fz_drop_context(ctx); }

    // The last character of an "arrow" kind is passed to the creator as its arrow code: 1 expects
    // /OpenArrow, 0 expects /ClosedArrow, and 2 expects no end style.
    void creators_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("subtype");
        QTest::addColumn<QList<double>>("rect"); // expected /Rect (PDF space), empty: not checked
        QTest::addColumn<QList<double>>("colour"); // expected /C
        QTest::addColumn<double>("border"); // expected border width, -1: not checked
        QTest::addColumn<QString>("endStyle"); // second /LE entry, empty: no /LE

        const QList<double> red { 1, 0, 0 };
        // Input box (10, 20)-(110, 70) flips to /Rect [10 772 110 822].
        QTest::newRow("rect") << "rect"
                              << "/Square" << QList<double> { 10, H - 70, 110, H - 20 } << red << 2.0 << "";
        // The circle passes 0x12ff0000 yet still expects red /C, so the byte above the RGB bytes
        // does not change the stroke colour.
        QTest::newRow("circle") << "circle"
                                << "/Circle" << QList<double> { 10, H - 70, 110, H - 20 } << red << 1.0 << "";
        QTest::newRow("line") << "line"
                              << "/Line" << QList<double> {} << red << 3.0 << "";
        QTest::newRow("arrow open") << "arrow1"
                                    << "/Line" << QList<double> {} << red << 3.0 << "/OpenArrow";
        QTest::newRow("arrow closed") << "arrow0"
                                      << "/Line" << QList<double> {} << red << 3.0 << "/ClosedArrow";
        QTest::newRow("arrow code 2") << "arrow2"
                                      << "/Line" << QList<double> {} << red << 3.0 << "";
        // 0x0000ff is written as /C [0 0 1], so colours are 0xRRGGBB.
        QTest::newRow("ink") << "ink"
                             << "/Ink" << QList<double> {} << QList<double> { 0, 0, 1 } << 2.0 << "";
        QTest::newRow("polygon") << "polygon"
                                 << "/Polygon" << QList<double> {} << red << 1.5 << "";
        // The note is placed at (50, 80) and expected as a 20-point box whose top-left corner is
        // that point. Colour and border are not checked.
        QTest::newRow("note") << "note"
                              << "/Text" << QList<double> { 50, H - 80 - 20, 70, H - 80 } << QList<double> {}
                              << -1.0 << "";
    }

    void creators()
    {
        QFETCH(QString, kind);
        QFETCH(QString, subtype);
        QFETCH(QList<double>, rect);
        QFETCH(QList<double>, colour);
        QFETCH(double, border);
        QFETCH(QString, endStyle);

        pdf_document* doc = openFixture();
        QVERIFY(doc);
        // -7 is never a valid object number, so a creator that does not write num fails the
        // comparison after creation.
        int num = -7;
        pdf_annot* annot = nullptr;
        // counts splits the five ink points into two strokes of 3 and 2 points. The 2 passed with
        // the ink creator is the number of strokes.
        const fz_point ink[] = { { 10, 10 }, { 20, 20 }, { 30, 10 }, { 100, 100 }, { 120, 110 } };
        const int counts[] = { 3, 2 };
        const fz_point poly[] = { { 200, 200 }, { 260, 200 }, { 230, 250 } };
        // Non-ASCII contents and author check that both are written as Unicode text strings.
        const char* contents = "批注 contents";
        const char* author = "张三";
        if (kind == "rect")
            annot = vesk_add_rect_annot(ctx, doc, 0, contents, 0xff0000, author, &num, 10, 20, 110, 70, 1);
        else if (kind == "circle")
            annot = vesk_add_circle_annot(ctx, doc, 0, contents, 0x12ff0000, author, &num, 10, 20, 110, 70, 1);
        else if (kind == "line")
            annot = vesk_add_Line_annot(ctx, doc, 0, contents, 0xff0000, author, &num, 10, 20, 200, 120, 3);
        else if (kind.startsWith("arrow"))
            annot = vesk_add_arrowLine_annot(ctx, doc, 0, contents, 0xff0000, author, &num, kind.right(1).toInt(), 10,
                                             20, 200, 120, 3);
        else if (kind == "ink")
            annot = vesk_add_ink_annot(ctx, doc, 0, contents, ink, counts, 2, 0x0000ff, 2, author, &num);
        else if (kind == "polygon")
            annot = vesk_add_polygon_annot(ctx, doc, 0, contents, poly, 3, 0xff0000, author, 1.5, &num);
        else if (kind == "note") {
            // This creator reports no object number, so it is read from the annotation object.
            annot = vesk_add_text_annot(ctx, doc, 0, contents, author, 50, 80);
            if (annot)
                num = pdf_to_num(ctx, pdf_annot_obj(ctx, annot));
        }
        QVERIFY(annot);
        // Checks that the number a creator reports is the object number of the annotation it
        // returns.
        QCOMPARE(num, pdf_to_num(ctx, pdf_annot_obj(ctx, annot)));
        vesk_release_annot(ctx, annot);

        // Each kind gets its own output file, so a failed row leaves its file for inspection.
        const QString out = dir.filePath(kind + ".pdf");
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);

        const PdfObjects objs = readObjects(out);
        const QList<QJsonObject> annots = objs.annots(pageObj(0));
        // Popups are filtered out, so exactly one annotation means no stray extra objects.
        QCOMPARE(annots.size(), 1);
        const QJsonObject a = annots.first();
        QCOMPARE(a.value("#num").toInt(), num);
        QCOMPARE(a.value("/Subtype").toString(), subtype);
        // qpdf's JSON v2 prefixes strings it decodes as Unicode text with "u:".
        QCOMPARE(a.value("/Contents").toString(), QString("u:批注 contents"));
        QCOMPARE(a.value("/T").toString(), QString("u:张三"));
        QVERIFY2(a.contains("/AP"), "appearance stream written");
        // MuPDF fits a note's rectangle to its icon, a point inside the box it was given.
        if (!rect.isEmpty())
            QVERIFY2(near(numbers(a.value("/Rect")), rect, subtype == "/Text" ? 1.01 : 0.01),
                     qPrintable(show(numbers(a.value("/Rect")))));
        if (!colour.isEmpty())
            QVERIFY2(near(numbers(a.value("/C")), colour), qPrintable(show(numbers(a.value("/C")))));
        if (border >= 0)
            QCOMPARE(borderWidth(a), border);
        if (subtype == "/Line") {
            // Endpoints (10, 20) and (200, 120) flip to /L [10 822 200 722].
            QVERIFY(near(numbers(a.value("/L")), { 10, H - 20, 200, H - 120 }));
            // Lines and polygons carry the stroke colour as their interior colour /IC as well.
            QVERIFY(near(numbers(a.value("/IC")), colour));
            const QJsonArray le = a.value("/LE").toArray();
            // Without an expected end style, either no /LE or /None at the end point is accepted.
            if (endStyle.isEmpty())
                QVERIFY(le.isEmpty() || le.at(1).toString() == "/None");
            else
                QCOMPARE(le.at(1).toString(), endStyle);
        }
        if (subtype == "/Ink") {
            const QJsonArray list = a.value("/InkList").toArray();
            QCOMPARE(list.size(), 2);
            // Each point flips on its own, e.g. (20, 20) becomes (20, 822); stroke order is kept.
            QVERIFY(near(numbers(list.at(0)), { 10, H - 10, 20, H - 20, 30, H - 10 }));
            QVERIFY(near(numbers(list.at(1)), { 100, H - 100, 120, H - 110 }));
        }
        if (subtype == "/Polygon") {
            QVERIFY(near(numbers(a.value("/Vertices")), { 200, H - 200, 260, H - 200, 230, H - 250 }));
            QVERIFY(near(numbers(a.value("/IC")), colour));
        }
        // Counting with popups included, the note and its popup make two entries.
        if (subtype == "/Text")
            QVERIFY2(objs.annots(pageObj(0), true).size() == 2, "a note also carries its popup");
        // Object 1 is the catalog. Creating these annotations adds no /AcroForm to it.
        QVERIFY(!objs.dicts.value(1).contains("/AcroForm"));
    }

    void highlight_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<double>("opacity");
        // Page 0 is opaque, so no /CA is expected. Page 1 is rotated 90 and half opaque, yet the
        // same unrotated quad points are expected.
        QTest::newRow("unrotated, opaque") << 0 << 1.0;
        QTest::newRow("rotated 90, half") << 1 << 0.5;
    }

    // Quads are taken in the unrotated page's space, the page keeps its rotation, opacity 1 writes no
    // /CA, and a highlight never appears among the form fields.
    void highlight()
    {
        QFETCH(int, page);
        QFETCH(double, opacity);
        pdf_document* doc = openFixture();
        QVERIFY(doc);
        // fz_quad_from_rect gives corners in upper-left, upper-right, lower-left, lower-right
        // order. That is the order expected in /QuadPoints, e.g. 72,100 → 72,742 first.
        const fz_quad quads[] = { fz_quad_from_rect(fz_make_rect(72, 100, 172, 112)),
                                  fz_quad_from_rect(fz_make_rect(72, 120, 130, 132)) };
        // The highlight creator returns the object number, or -1 on failure. A null contents
        // argument leads to the /Contents check below.
        const int num = vesk_add_highlight(ctx, doc, page, quads, 2, "李四", nullptr, 0xffff00, float(opacity));
        QVERIFY(num > 0);
        const QString out = dir.filePath(QString("highlight%1.pdf").arg(page));
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);

        const PdfObjects objs = readObjects(out);
        QCOMPARE(objs.dicts.value(pageObj(page)).value("/Rotate").toInt(), page == 1 ? 90 : 0);
        const QList<QJsonObject> annots = objs.annots(pageObj(page));
        QCOMPARE(annots.size(), 1);
        const QJsonObject a = annots.first();
        QCOMPARE(a.value("#num").toInt(), num);
        QCOMPARE(a.value("/Subtype").toString(), QString("/Highlight"));
        QVERIFY(near(numbers(a.value("/C")), { 1, 1, 0 }));
        QVERIFY(!a.contains("/Contents"));
        // /M is accepted either as a Unicode string or a plain string, as long as it is a PDF date
        // starting with "D:".
        QVERIFY(a.value("/M").toString().startsWith("u:D:") || a.value("/M").toString().startsWith("D:"));
        QVERIFY2(near(numbers(a.value("/QuadPoints")),
                      { 72, H - 100, 172, H - 100, 72, H - 112, 172, H - 112, 72, H - 120, 130, H - 120, 72, H - 132, 130,
                        H - 132 }),
                 qPrintable(show(numbers(a.value("/QuadPoints")))));
        if (opacity < 1)
            QCOMPARE(a.value("/CA").toDouble(), opacity);
        else
            QVERIFY(!a.contains("/CA"));
        // /AcroForm may be a reference or an inline dictionary. For an inline one, get() looks up
        // object 0 and comes back empty, so the inline value is used. With no /AcroForm at all,
        // the loop below runs zero times.
        const QJsonObject acro = objs.get(objs.dicts.value(1).value("/AcroForm")).isEmpty()
            ? objs.dicts.value(1).value("/AcroForm").toObject()
            : objs.get(objs.dicts.value(1).value("/AcroForm"));
        for (const QJsonValue& f : acro.value("/Fields").toArray())
            QVERIFY(PdfObjects::refNum(f) != num);
    }

    void highlight_badPage()
    {
        pdf_document* doc = openFixture();
        QVERIFY(doc);
        const fz_quad q = fz_quad_from_rect(fz_make_rect(0, 0, 10, 10));
        // Page 9 does not exist in the three-page fixture. The highlight creator reports this with
        // -1 and the rect creator with a null annotation. Null text arguments are accepted here.
        QCOMPARE(vesk_add_highlight(ctx, doc, 9, &q, 1, nullptr, nullptr, 0xffff00, 1), -1);
        QCOMPARE(vesk_add_rect_annot(ctx, doc, 9, nullptr, 0, nullptr, nullptr, 0, 0, 1, 1, 1), nullptr);
        pdf_drop_document(ctx, doc);
    }

    void freeText_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("withFont");
        QTest::newRow("rotated 270, Helv") << 2 << false;
        QTest::newRow("unrotated, font file") << 0 << true;
    }

    void freeText()
    {
        QFETCH(int, page);
        QFETCH(bool, withFont);
        if (withFont && !QFile::exists(kFontPath))
            QSKIP("no DejaVu font installed");
        pdf_document* doc = openFixture();
        QVERIFY(doc);
        // 0x00ff00 shows up in /DA as "0 1 0 rg", 0x0000ff as /C [0 0 1], and 14 as "14 Tf".
        pdf_annot* annot = vesk_add_freeText_annot(ctx, doc, page, "Hello 你好", 0x00ff00, "王五", 0, 0x0000ff, 40, 50,
                                                   240, 110, 14, 1, 1, withFont ? kFontPath : nullptr);
        QVERIFY(annot);
        // The number is read before the annotation is released.
        const int num = pdf_to_num(ctx, pdf_annot_obj(ctx, annot));
        vesk_release_annot(ctx, annot);
        const QString out = dir.filePath(QString("freetext%1.pdf").arg(page));
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);

        const PdfObjects objs = readObjects(out);
        const QList<QJsonObject> annots = objs.annots(pageObj(page));
        QCOMPARE(annots.size(), 1);
        const QJsonObject a = annots.first();
        QCOMPARE(a.value("#num").toInt(), num);
        QCOMPARE(a.value("/Subtype").toString(), QString("/FreeText"));
        QCOMPARE(a.value("/Contents").toString(), QString("u:Hello 你好"));
        QCOMPARE(a.value("/T").toString(), QString("u:王五"));
        QCOMPARE(a.value("/Q").toInt(), 1);
        // /F 4 is the PDF Print flag alone.
        QCOMPARE(a.value("/F").toInt(), 4);
        QCOMPARE(PdfObjects::refNum(a.value("/P")), pageObj(page));
        QVERIFY(near(numbers(a.value("/C")), { 0, 0, 1 }));
        // Only the annotation on the 270-degree page carries the page's rotation in its own
        // /Rotate.
        if (page == 2)
            QCOMPARE(a.value("/Rotate").toInt(), 270);
        else
            QVERIFY(!a.contains("/Rotate"));
        const QString da = a.value("/DA").toString();
        QVERIFY2(da.contains("14 Tf") && da.contains("0 1 0 rg"), qPrintable(da));
        // The embedded font is registered under a name starting with "/Ft" whose suffix is its
        // object number, e.g. "/Ft23" refers to object 23.
        if (withFont) {
            const QJsonObject fonts = objs.dicts.value(pageObj(page)).value("/Resources").toObject().value("/Font").toObject();
            QString name;
            for (auto it = fonts.begin(); it != fonts.end(); ++it)
                if (it.key().startsWith("/Ft"))
                    name = it.key();
            QVERIFY2(!name.isEmpty(), "font registered in the page's resources");
            QCOMPARE(name.mid(3).toInt(), PdfObjects::refNum(fonts.value(name)));
            const QJsonObject type0 = objs.get(fonts.value(name));
            QCOMPARE(type0.value("/Subtype").toString(), QString("/Type0"));
            // Reduced to the box's text: far smaller than the font file.
            const QJsonObject cid = objs.get(type0.value("/DescendantFonts").toArray().at(0));
            const QJsonObject descriptor = objs.get(cid.value("/FontDescriptor"));
            const int fileNum = PdfObjects::refNum(descriptor.value("/FontFile2"));
            QVERIFY(fileNum > 0);
            QString raw;
            // --raw-stream-data prints the stream without decoding it, so the size compared is the
            // stored size.
            QCOMPARE(folidex::test::run("qpdf", { "--show-object=" + QString::number(fileNum), "--raw-stream-data", out },
                                        &raw),
                     0);
            QVERIFY2(raw.size() > 0 && raw.size() < QFileInfo(kFontPath).size() / 4, qPrintable(QString::number(raw.size())));
            QVERIFY2(da.contains(name + " 14 Tf"), qPrintable(da));
        } else {
            // With no font file, /DA names /Helv.
            QVERIFY2(da.contains("/Helv 14 Tf"), qPrintable(da));
        }
    }

    // A reply carries /IRT to its parent; a parent that is no annotation of the page gives -1, the
    // message on standard error and no new note.
    void replies()
    {
        pdf_document* doc = openFixture();
        QVERIFY(doc);
        int parent = 0;
        // The parent rectangle sits on page 0 and a circle on page 1. Their object numbers are the
        // targets used below.
        pdf_annot* annot = vesk_add_rect_annot(ctx, doc, 0, "parent", 0xff0000, "a", &parent, 10, 20, 110, 70, 1);
        QVERIFY(annot);
        vesk_release_annot(ctx, annot);
        int other = 0;
        annot = vesk_add_circle_annot(ctx, doc, 1, "other page", 0xff0000, "a", &other, 10, 20, 110, 70, 1);
        QVERIFY(annot);
        vesk_release_annot(ctx, annot);

        QCOMPARE(vesk_replyAnnot(ctx, doc, 0, parent, "回复一", "赵六"), 0);
        // A null author is accepted for a reply.
        QCOMPARE(vesk_replyAnnot(ctx, doc, 0, parent, "回复二", nullptr), 0);

        struct Bad
        {
            const char* name;
            int num;
        } bad[] = { { "page dictionary", pageObj(0) }, { "annotation of another page", other }, { "zero", 0 }, { "beyond the file", 100000 } };
        for (const Bad& b : bad) {
            // finish runs before the asserts, so a failing QVERIFY leaves standard error restored.
            StderrCapture cap;
            const int rc = vesk_replyAnnot(ctx, doc, 0, b.num, "stray", "x");
            const QByteArray err = cap.finish();
            QVERIFY2(rc == -1, b.name);
            QVERIFY2(err.contains("vesk_set_annot_irt_xref:MSG_IS_NO_ANNOT"), b.name);
        }

        const QString out = dir.filePath("replies.pdf");
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);

        const PdfObjects objs = readObjects(out);
        const QList<QJsonObject> annots = objs.annots(pageObj(0));
        // The four refused replies added nothing, so page 0 has the parent plus the two accepted
        // replies.
        QCOMPARE(annots.size(), 3); // parent and two replies, no stray notes
        QStringList texts;
        QList<double> parentRect;
        // The parent's /Rect is found first, because the replies are compared against it.
        for (const QJsonObject& a : annots)
            if (a.value("#num").toInt() == parent)
                parentRect = numbers(a.value("/Rect"));
        for (const QJsonObject& a : annots) {
            if (a.value("#num").toInt() == parent)
                continue;
            QCOMPARE(a.value("/Subtype").toString(), QString("/Text"));
            QCOMPARE(PdfObjects::refNum(a.value("/IRT")), parent);
            // In the parent's place and hidden from the page: no stray note icon in other readers.
            QVERIFY2(near(numbers(a.value("/Rect")), parentRect, 0.01), qPrintable(show(numbers(a.value("/Rect")))));
            const int flags = a.value("/F").toInt();
            QVERIFY(flags & PDF_ANNOT_IS_HIDDEN);
            QVERIFY(!(flags & PDF_ANNOT_IS_PRINT));
            // Dated like every other written annotation, so it does not read back as 1970.
            const QString m = a.value("/M").toString();
            QVERIFY2(m.startsWith("u:D:20") || m.startsWith("D:20"), qPrintable(m));
            texts << a.value("/Contents").toString();
        }
        // Replies appear in /Annots in the order they were made.
        QCOMPARE(texts, QStringList({ "u:回复一", "u:回复二" }));
        // Page 1 still holds only the circle.
        QCOMPARE(objs.annots(pageObj(1)).size(), 1);
        // Both other renderers draw the parent only: the page's top-left corner, where replies
        // used to be drawn as note icons, stays white.
        const QString png = dir.filePath("replies-mutool.png");
        // Both renderers draw page 1 at 72 dpi, so one pixel is one point. pdftoppm with
        // -singlefile appends ".png" to the given name.
        QCOMPARE(folidex::test::run("mutool", { "draw", "-r", "72", "-o", png, out, "1" }), 0);
        QCOMPARE(folidex::test::run("pdftoppm", { "-r", "72", "-f", "1", "-l", "1", "-png", "-singlefile", out, dir.filePath("replies-poppler") }), 0);
        for (const QString& file : { png, dir.filePath("replies-poppler.png") }) {
            const QImage image(file);
            QVERIFY2(!image.isNull(), qPrintable(file));
            // (the parent's border starts at (10, 20))
            for (int y = 0; y < 18; ++y)
                for (int x = 0; x < 8; ++x)
                    QVERIFY2(image.pixelColor(x, y) == Qt::white, qPrintable(file));
        }
    }

    // An annotation that is not an annotation's reply target: setting /IRT refuses with the message.
    void irtToNonAnnotation()
    {
        pdf_document* doc = openFixture();
        QVERIFY(doc);
        // A note with null author at (0, 0) serves only as the annotation whose /IRT is set.
        pdf_annot* note = vesk_add_text_annot(ctx, doc, 0, "n", nullptr, 0, 0);
        QVERIFY(note);
        StderrCapture cap;
        QCOMPARE(vesk_set_annot_irt_xref(ctx, note, pageObj(0)), -1);
        // The whole captured output must equal the message, with no trailing newline.
        QCOMPARE(cap.finish(), QByteArray("vesk_set_annot_irt_xref:MSG_IS_NO_ANNOT"));
        // A refused target leaves no /IRT on the note.
        QVERIFY(!pdf_dict_get(ctx, pdf_annot_obj(ctx, note), PDF_NAME(IRT)));
        vesk_release_annot(ctx, note);
        pdf_drop_document(ctx, doc);
    }

    // A creator that fails half-way leaves no half-made annotation on the page.
    void failedCreatorLeavesNothing()
    {
        pdf_document* doc = openFixture();
        QVERIFY(doc);
        // The font file does not exist, so the creator returns null.
        QCOMPARE(vesk_add_freeText_annot(ctx, doc, 0, "x", 0, nullptr, 0, 0, 10, 10, 100, 50, 12, 1, 0,
                                         "/nonexistent/font.ttf"),
                 nullptr);
        const QString out = dir.filePath("failed.pdf");
        // The document still saves and passes the qpdf check after the failed creation.
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);
        // Popups are counted too, so even a lone popup would fail this check.
        QCOMPARE(readObjects(out).annots(pageObj(0), true).size(), 0);
    }

    void redactionRemovesText()
    {
        pdf_document* doc = openFixture();
        QVERIFY(doc);
        // "Page 1" is drawn at 72, 842 - 100 (baseline) in 24 pt.
        pdf_annot* annot = vesk_add_redact_annot(ctx, doc, 0, 60, 70, 300, 110);
        QVERIFY(annot);
        vesk_release_annot(ctx, annot);
        const QString out = dir.filePath("redact.pdf");
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);
        const QString text = folidex::test::pdfToText(out);
        // Page 2's text must survive, which shows that only the redacted area lost its text.
        QVERIFY2(!text.contains("Page 1") && text.contains("Page 2"), qPrintable(text));
        // The redaction annotation itself is gone from the written page.
        QCOMPARE(readObjects(out).annots(pageObj(0)).size(), 0);
    }

    void soundAsRichMedia()
    {
        // The 64 bytes are not real audio; the tests look only at the file's name.
        const QString sound = dir.filePath("beep.mp3");
        QFile f(sound);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64, 'x'));
        f.close();
        pdf_document* doc = openFixture();
        QVERIFY(doc);
        pdf_annot* annot = vesk_add_sound_annot(ctx, doc, 0, sound.toUtf8().constData(), 30, 40);
        QVERIFY(annot);
        vesk_release_annot(ctx, annot);
        const QString out = dir.filePath("sound.pdf");
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);

        const PdfObjects objs = readObjects(out);
        const QList<QJsonObject> annots = objs.annots(pageObj(0));
        QCOMPARE(annots.size(), 1);
        const QJsonObject a = annots.first();
        QCOMPARE(a.value("/Subtype").toString(), QString("/RichMedia"));
        // 68 is Print (4) plus ReadOnly (64).
        QCOMPARE(a.value("/F").toInt(), 68);
        QCOMPARE(a.value("/NM").toString(), QString("u:Annot-RM0"));
        const QJsonObject content = a.value("/RichMediaContent").toObject();
        const QJsonArray names = content.value("/Assets").toObject().value("/Names").toArray();
        // The asset is named by the file's base name, not its full path.
        QCOMPARE(names.at(0).toString(), QString("u:beep.mp3"));
        const QJsonObject params = content.value("/Configurations").toObject().value("/Instances").toObject().value("/Params").toObject();
        // The base name also appears in FlashVars, together with autoplay and a volume written
        // with two decimals.
        QCOMPARE(params.value("/FlashVars").toString(), QString("u:source=beep.mp3&autoPlay=true&volume=1.00"));
        const QJsonObject activation = a.value("/RichMediaSettings").toObject().value("/Activation").toObject();
        QCOMPARE(activation.value("/Condition").toString(), QString("/XA"));
    }
};

FOLIDEX_TEST_MAIN(TestEngineAnnots)
#include "tst_engine_annots.moc"
