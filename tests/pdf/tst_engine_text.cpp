// Text stamps and font subsetting: placement on rotated pages, fonts, limits, resources.
#include "TestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtMath>

#include "StampFixtures.h"
#include "vesk-util/vesk_doc_stamps.h"
#include "vesk-util/vesk_font_util.h"
#include "vesk-util/vesk_text.h"

using namespace stampfix;

namespace {

// Result of findLine; found stays false when no line starts with the prefix or when MuPDF raises
// an error, and origin and dir mean nothing then.
struct LineHit
{
    bool found = false;
    // Origin of the line's first character as MuPDF reports it, in displayed page space.
    QPointF origin;
    // MuPDF's direction of the line: (1, 0) for a level line, (cos t, sin t) for a line turned by
    // a stamp rotation t.
    QPointF dir;
};

} // namespace

// Runs the text-stamp functions on fixture PDFs in one shared MuPDF context, then checks the
// written files with MuPDF and with the external tools pdffonts, pdftotext, qpdf and mutool.
class TestEngineText : public QObject
{
    Q_OBJECT

    fz_context* ctx = nullptr;
    // Every fixture and output file lives in this directory; names are reused between data rows,
    // so each row overwrites the files the previous row wrote.
    QTemporaryDir tmp;

    // Writes the fixture for the given page rotation and resource inheritance under name, and
    // returns the path for openDoc or findLine.
    QString fixture(int rotate, bool inherited, const QString& name)
    {
        QString path = tmp.filePath(name);
        writeFile(path, fixturePdf(rotate, inherited));
        return path;
    }

    // The first line of MuPDF's structured text that starts with prefix: its first character's
    // origin and the line's direction, in displayed page space.
    LineHit findLine(const QString& path, const QString& prefix)
    {
        LineHit hit;
        fz_document* doc = nullptr;
        fz_page* page = nullptr;
        fz_stext_page* text = nullptr;
        // fz_var keeps these pointers valid when an error unwinds out of fz_try, so fz_always can
        // still drop whatever was created before the failure.
        fz_var(doc);
        fz_var(page);
        fz_var(text);
        fz_try(ctx) {
            doc = fz_open_document(ctx, path.toUtf8().constData());
            page = fz_load_page(ctx, doc, 0);
            text = fz_new_stext_page_from_page(ctx, page, nullptr);
            // Both loops stop at the first match, so a later line with the same prefix never
            // replaces the hit.
            for (fz_stext_block* b = text->first_block; b && !hit.found; b = b->next) {
                if (b->type != FZ_STEXT_BLOCK_TEXT)
                    continue;
                for (fz_stext_line* l = b->u.t.first_line; l && !hit.found; l = l->next) {
                    QString s;
                    // Each fz_stext_char holds one Unicode code point in c; fromUcs4 with length 1
                    // turns it into one or two UTF-16 units.
                    for (fz_stext_char* c = l->first_char; c; c = c->next)
                        s += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c->c), 1);
                    // The first_char check guards against a line with no characters, whose origin
                    // could not be read.
                    if (s.startsWith(prefix) && l->first_char) {
                        hit.found = true;
                        hit.origin = QPointF(l->first_char->origin.x, l->first_char->origin.y);
                        hit.dir = QPointF(l->dir.x, l->dir.y);
                    }
                }
            }
        }
        // Runs on success and on error alike; MuPDF's drop functions accept null, so objects that
        // were never created are skipped.
        fz_always(ctx) {
            fz_drop_stext_page(ctx, text);
            fz_drop_page(ctx, page);
            fz_drop_document(ctx, doc);
        }
        // Any MuPDF error, such as a file that cannot be opened, discards a partly filled hit and
        // reports the line as not found.
        fz_catch(ctx)
            hit.found = false;
        return hit;
    }

    // Data rows of pdffonts for the file; if the tool writes nothing, the list is empty.
    QList<QByteArray> pdfFontsRows(const QString& path)
    {
        QString out;
        folidex::test::run("pdffonts", { path }, &out);
        QList<QByteArray> rows;
        // mid(2) skips pdffonts' column heading and its dashed rule; blank lines such as the
        // trailing one are dropped.
        for (const QString& l : out.split('\n').mid(2))
            if (!l.trimmed().isEmpty())
                rows << l.toUtf8();
        return rows;
    }

    // Object numbers of the inherited-fixture resources that must survive every writer.
    QMap<QByteArray, int> resourceNums(pdf_document* doc)
    {
        // pdf_to_num gives 0 for a missing entry, so a resource that disappears also changes the
        // map and fails the comparison.
        QMap<QByteArray, int> m;
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, 0);
        // The inherited fixture keeps Resources on a parent node, so the lookup has to climb the
        // page tree.
        pdf_obj* res = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
        m["Song"] = pdf_to_num(ctx, pdf_dict_getp(ctx, res, "Font/Song"));
        m["GS1"] = pdf_to_num(ctx, pdf_dict_getp(ctx, res, "ExtGState/GS1"));
        m["GS2"] = pdf_to_num(ctx, pdf_dict_getp(ctx, res, "ExtGState/GS2"));
        m["Fm1"] = pdf_to_num(ctx, pdf_dict_getp(ctx, res, "XObject/Fm1"));
        return m;
    }

private slots:
    void initTestCase()
    {
        // One context serves every test; findLine relies on the handlers registered here to open
        // saved files by path.
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        QVERIFY(ctx);
        fz_register_document_handlers(ctx);
        QVERIFY(tmp.isValid());
        // The fonts are files on the system; failing here names the missing one instead of failing
        // later inside a stamp call.
        for (const char* f : { kDejaVu, kDejaVuBold, kDroid })
            QVERIFY2(QFile::exists(f), f);
    }
    void cleanupTestCase() { fz_drop_context(ctx); }

    // Page /Rotate own or inherited x stamp rotation, with and without a font file: the first
    // line starts where the turned point lies and runs in the turned direction, as displayed.
    void placement_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<bool>("inherited");
        QTest::addColumn<float>("rotation");
        QTest::addColumn<bool>("withFont");
        // 4 page rotations × own or inherited × 2 stamp angles × font file or built-in give 32
        // rows.
        for (int r : { 0, 90, 180, 270 })
            for (bool inh : { false, true })
                for (float rot : { 0.0f, 30.0f })
                    for (bool font : { true, false })
                        QTest::addRow("rotate %d %s, stamp %g, %s", r, inh ? "inherited" : "own", rot,
                                      font ? "font file" : "built-in")
                            << r << inh << rot << font;
    }
    void placement()
    {
        QFETCH(int, rotate);
        QFETCH(bool, inherited);
        QFETCH(float, rotation);
        QFETCH(bool, withFont);
        // Every row writes to the same two file names in tmp.
        const QString in = fixture(rotate, inherited, "place.pdf");
        const QString out = tmp.filePath("place-out.pdf");
        pdf_document* doc = openDoc(ctx, in);
        QVERIFY(doc);
        // Lines given bottom to top: the top one is written first and carries the Tm.
        float p0[2] = { 60, 160 }, p1[2] = { 60, 140 };
        float* points[] = { p0, p1 };
        char l0[] = "Second line", l1[] = "XYZW first";
        char* strings[] = { l0, l1 };
        const QPointF pivot(120, 180);
        // The two calls differ only in the font path; page 0, colour 0x102030, pivot (120, 180),
        // size 14 and the row's rotation are shared.
        int rc = withFont ? vesk_add_text(ctx, doc, points, 0, strings, 2, 0x102030, kDejaVu, pivot.x(), pivot.y(), 14,
                                          rotation, 1, 1, 0, 0)
                          : vesk_add_text(ctx, doc, points, 0, strings, 2, 0x102030, nullptr, pivot.x(), pivot.y(), 14,
                                          rotation, 1, 1, 0, 0);
        // 0 is success; the failure tests expect -1.
        QCOMPARE(rc, 0);
        // The call reorders the caller's array: "XYZW first", given second, now comes first.
        // QCOMPARE on char* compares the text.
        QCOMPARE(strings[0], l1);
        if (withFont) {
            // The underline of the top line runs below its baseline, along the turned line.
            float u0[2] = { 60, 250 };
            // A third line at (60, 250), size 19, same pivot and rotation; the trailing 1 is the
            // argument this test pairs with an underline.
            float* up[] = { u0 };
            char ul[] = "Under";
            char* us[] = { ul };
            QCOMPARE(vesk_add_text(ctx, doc, up, 0, us, 1, 0, kDejaVu, pivot.x(), pivot.y(), 19, rotation, 1, 1, 0, 1), 0);
            pdf_page* page = pdf_load_page(ctx, doc, 0);
            fz_matrix ctm;
            // ctm maps the page's user space to displayed space, including its /Rotate, so the
            // underline's ends can be compared with displayed coordinates.
            pdf_page_transform(ctx, page, nullptr, &ctm);
            const QByteArray content = pageContent(ctx, page->obj);
            fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
            // Width 0.950 is 19 / 19 × 0.95 for size 19; the four captures are the moveto and
            // lineto points of the stroke.
            QRegularExpression re(R"re(0\.950 w\n(\S+) (\S+) m\n(\S+) (\S+) l\nS)re");
            auto m = re.match(QString::fromLatin1(content));
            QVERIFY2(m.hasMatch(), content.constData());
            fz_point a = fz_transform_point(fz_make_point(m.captured(1).toFloat(), m.captured(2).toFloat()), ctm);
            fz_point b = fz_transform_point(fz_make_point(m.captured(3).toFloat(), m.captured(4).toFloat()), ctm);
            const double t = qDegreesToRadians(double(rotation));
            // DejaVu's descender is -0.236 em; the line starts below the turned line start.
            const double ux = 60 - pivot.x(), uy = 250 + 0.236 * 19 - pivot.y();
            // The underline start turned about the pivot. At rotation 30, ux = -60 and uy = 250 +
            // 4.484 - 180 = 74.484 give about (30.8, 214.5); at rotation 0 the start is (60,
            // 254.484).
            const QPointF start(pivot.x() + std::cos(t) * ux - std::sin(t) * uy, pivot.y() + std::sin(t) * ux + std::cos(t) * uy);
            QVERIFY2(QLineF(QPointF(a.x, a.y), start).length() < 0.5, qPrintable(QString("%1,%2").arg(a.x).arg(a.y)));
            const QLineF dir(QPointF(a.x, a.y), QPointF(b.x, b.y));
            // The length bounds only check that the stroke spans about the word "Under" at 19
            // points, not an exact width.
            QVERIFY(dir.length() > 40 && dir.length() < 70);
            // The stroke's unit direction must equal (cos t, sin t) within 0.01 on each axis.
            QVERIFY(qAbs(dir.dx() / dir.length() - std::cos(t)) < 0.01 && qAbs(dir.dy() / dir.length() - std::sin(t)) < 0.01);
        }
        // The remaining checks read the stamped document back from disk.
        QVERIFY(saveDoc(ctx, doc, out));
        pdf_drop_document(ctx, doc);

        QString check;
        // qpdf must accept the file's structure before any text is read from it.
        QVERIFY2(folidex::test::qpdfCheck(out, &check), qPrintable(check));
        LineHit hit = findLine(out, "XYZW");
        QVERIFY(hit.found);
        const double t = qDegreesToRadians(double(rotation));
        // Offset of the top line's point (60, 140) from the pivot is (-60, -40). At rotation 30
        // the turned point is 120 + 0.866 × -60 - 0.5 × -40 ≈ 88.0 and 180 + 0.5 × -60 + 0.866 ×
        // -40 ≈ 115.4; at rotation 0 it is (60, 140) itself.
        const double dx = 60 - pivot.x(), dy = 140 - pivot.y();
        const QPointF expected(pivot.x() + std::cos(t) * dx - std::sin(t) * dy,
                               pivot.y() + std::sin(t) * dx + std::cos(t) * dy);
        QVERIFY2(QLineF(hit.origin, expected).length() < 1.0,
                 qPrintable(QString("origin %1,%2 expected %3,%4").arg(hit.origin.x()).arg(hit.origin.y()).arg(expected.x()).arg(expected.y())));
        // MuPDF's line direction must follow the stamp rotation, whatever the page's /Rotate or
        // its inheritance.
        QVERIFY(qAbs(hit.dir.x() - std::cos(t)) < 0.01 && qAbs(hit.dir.y() - std::sin(t)) < 0.01);
        // The second line keeps its place relative to the first, turned with it.
        LineHit second = findLine(out, "Second");
        QVERIFY(second.found);
        // The second line differs from the first only in y: 160 - 180 = -20 instead of -40.
        const double sy = 160 - pivot.y();
        const QPointF expectedSecond(pivot.x() + std::cos(t) * dx - std::sin(t) * sy,
                                     pivot.y() + std::sin(t) * dx + std::cos(t) * sy);
        QVERIFY(QLineF(second.origin, expectedSecond).length() < 1.0);

        // The page's own text still uses the inherited resources and is still there.
        const QString text = folidex::test::pdfToText(out);
        // "Hello" is the fixture page's own text.
        QVERIFY(text.contains("Hello"));

        if (rotation == 0) {
            // (pdftotext breaks lines at an angle into pieces, so only level lines are compared.)
            QVERIFY(text.contains("XYZW first\nSecond line"));
            // An independent reader places the word at the same spot.
            QString html;
            // pdftotext -bbox writes each word with its box in displayed coordinates; "-" sends it
            // to stdout.
            QCOMPARE(folidex::test::run("pdftotext", { "-bbox", out, "-" }, &html), 0);
            QRegularExpression re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">XYZW</word>)re");
            auto m = re.match(html);
            QVERIFY2(m.hasMatch(), qPrintable(html));
            // The word's left edge must be the given x of 60 within 1.5.
            QVERIFY(qAbs(m.captured(1).toDouble() - 60) < 1.5);
            // The box must reach above the baseline at y 140 and end below 138, so the word sits
            // on that baseline.
            QVERIFY(m.captured(2).toDouble() < 140 && m.captured(4).toDouble() > 138);
        }
    }

    // Fonts: plain TrueType, a face of a collection by style or index, CJK, long text.
    void fonts_data()
    {
        QTest::addColumn<QString>("font");
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("faceIndex");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("expectFontName");
        // A two-face collection built from the regular and bold DejaVu files: face 0 regular, face
        // 1 bold.
        const QString ttc = tmp.filePath("DejaVuPair.ttc");
        QFile a(kDejaVu), b(kDejaVuBold);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QVERIFY(writeFile(ttc, makeTtc({ a.readAll(), b.readAll() })));

        // faceIndex -1 sends a row to vesk_add_text_withFontStyle in fonts(); a face index of 0 or
        // more sends it to vesk_add_text_withFontIndex.
        QTest::newRow("ttf ascii") << QString(kDejaVu) << QString() << -1 << QStringList { "Stamp {World} 123 (x)" }
                                   << "DejaVuSans";
        // The CJK fallback font has no Latin letters, so its texts are CJK only.
        QTest::newRow("ttf cjk") << QString(kDroid) << QString() << -1
                                 << QStringList { "中文字体测试混排", "第二行：标点，符号。" } << "DroidSansFallback";
        QTest::newRow("ttc style Bold") << ttc << "Bold" << -1 << QStringList { "Bold face" } << "DejaVuSans-Bold";
        // Style names are matched case-sensitively (find_ttc_index_by_style gives -1 for "bold"),
        // and the expected name shows the stamp then uses the first face.
        QTest::newRow("ttc style bold (no match)") << ttc << "bold" << -1 << QStringList { "First face" }
                                                   << "DejaVuSans";
        QTest::newRow("ttc index 1") << ttc << QString() << 1 << QStringList { "By index" } << "DejaVuSans-Bold";
        QStringList many;
        for (int i = 0; i < 64; ++i)
            many << QString("Line %1: the quick brown fox jumps over the lazy dog").arg(i, 2, 10, QChar('0'));
        QTest::newRow("over 2 KiB, 64 lines") << QString(kDejaVu) << QString() << -1 << many << "DejaVuSans";
        QStringList manyCjk;
        // 40 lines of 24 ideographs, 3 UTF-8 bytes each: 2880 bytes, with 960 different characters
        // spaced 11 code points apart from U+4E00.
        for (int i = 0; i < 40; ++i) {
            QString l;
            for (int k = 0; k < 24; ++k)
                l += QChar(0x4E00 + (i * 24 + k) * 11);
            manyCjk << l;
        }
        QTest::newRow("CJK 2.8 KiB, 40 lines") << QString(kDroid) << QString() << -1 << manyCjk << "DroidSansFallback";
        QString longLine;
        // 300 different ideographs, 7 code points apart, in one line.
        for (int i = 0; i < 300; ++i)
            longLine += QChar(0x4E00 + i * 7);
        QTest::newRow("one line of 300 CJK") << QString(kDroid) << QString() << -1 << QStringList { longLine }
                                             << "DroidSansFallback";
    }
    void fonts()
    {
        QFETCH(QString, font);
        QFETCH(QString, style);
        QFETCH(int, faceIndex);
        QFETCH(QStringList, lines);
        QFETCH(QString, expectFontName);
        const QString in = fixture(0, false, "fonts.pdf");
        const QString out = tmp.filePath("fonts-out.pdf");
        pdf_document* doc = openDoc(ctx, in);
        QVERIFY(doc);

        QList<QByteArray> bytes;
        QList<QList<float>> pts;
        // Each line gets its own point, 7 units further down in y from (20, 20).
        for (int i = 0; i < lines.size(); ++i) {
            bytes << lines[i].toUtf8();
            pts << QList<float> { 20.0f, 20.0f + 7.0f * i };
        }
        // strings and points point into bytes and pts, which must stay unchanged and alive until
        // the stamp call returns.
        QVector<char*> strings;
        QVector<float*> points;
        for (int i = 0; i < lines.size(); ++i) {
            strings << bytes[i].data();
            points << pts[i].data();
        }
        // Size keeps the text apart and on the page: more than 4 lines use 6, under the 7-unit
        // line spacing; a line over 100 characters uses 0.9, so 300 characters stay short;
        // otherwise 14.
        const float size = lines.size() > 4 ? 6 : (lines[0].size() > 100 ? 0.9f : 14);
        // Captures stderr during the stamp and the save, so the test can require that neither
        // writes anything.
        StderrCapture err;
        // Both variants draw from pivot (150, 250) in colour 0 without rotation; one passes the
        // face index, the other the style or null when the row has none.
        int rc = faceIndex >= 0
            ? vesk_add_text_withFontIndex(ctx, doc, points.data(), 0, strings.data(), int(strings.size()), 0,
                                          font.toUtf8().constData(), 150, 250, size, 0, 1, 0, 0, faceIndex)
            : vesk_add_text_withFontStyle(ctx, doc, points.data(), 0, strings.data(), int(strings.size()), 0,
                                          font.toUtf8().constData(), 150, 250, size, 0, 1, 1, 0, 0,
                                          style.isEmpty() ? nullptr : style.toUtf8().constData());
        QCOMPARE(rc, 0);
        QVERIFY(saveDoc(ctx, doc, out));
        pdf_drop_document(ctx, doc);
        // Must be empty, even for the "bold" row where the style lookup finds no face.
        QCOMPARE(err.finish(), QByteArray());

        QString check;
        QVERIFY2(folidex::test::qpdfCheck(out, &check), qPrintable(check));
        QString text = folidex::test::pdfToText(out);
        // Whitespace is stripped from both sides, as pdftotext's spacing and line breaks need not
        // match the given lines.
        text.remove(QRegularExpression("\\s"));
        QString want = lines.join("");
        want.remove(QRegularExpression("\\s"));
        // With the fixture's "Hello" removed, only the stamped text must remain, in order.
        QCOMPARE(text.remove("Hello"), want);

        // One embedded subset font with the expected face; small.
        QList<QByteArray> rows = pdfFontsRows(out);
        QByteArray row;
        // A subset font name carries a tag before "+", so "+DejaVuSans " matches the regular face
        // but not "+DejaVuSans-Bold "; the last matching row is kept.
        for (const QByteArray& r : rows)
            if (r.contains("+" + expectFontName.toUtf8() + " "))
                row = r;
        QVERIFY2(!row.isEmpty(), rows.join("\n").constData());
        // Type, encoding, then the emb, sub and uni columns: an embedded, subset CID TrueType font
        // with a Unicode map.
        QVERIFY2(QRegularExpression(R"(CID TrueType\s+Identity-H\s+yes\s+yes\s+yes)").match(QString::fromUtf8(row)).hasMatch(),
                 row.constData());
        // The whole output must be under an eighth of the font file, which only a reduced font
        // allows.
        QVERIFY(QFileInfo(out).size() < QFileInfo(font).size() / 8);

        // Rendering finds every glyph.
        QString draw;
        // Renders at 20 dpi; mutool's messages land in draw and must contain no glyph or other
        // error.
        QCOMPARE(folidex::test::run("mutool", { "draw", "-r", "20", "-o", tmp.filePath("fonts.png"), out }, &draw), 0);
        QVERIFY2(!draw.contains("cannot render glyph") && !draw.contains("error"), qPrintable(draw));
    }

    // A CFF-keyed collection cannot be subset into CID = glyph id; the stamp fails cleanly.
    void cffCollectionRefused()
    {
        // Depends on kNotoCff being installed and skips without it.
        if (!QFile::exists(kNotoCff))
            QSKIP("Noto CJK collection not installed");
        pdf_document* doc = openDoc(ctx, fixture(0, false, "cff.pdf"));
        QVERIFY(doc);
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, 0);
        // Content taken before the call, to prove the refused stamp leaves it as it was.
        const QByteArray before = pageContent(ctx, page);
        float p[2] = { 20, 20 };
        float* points[] = { p };
        char l[] = "中文";
        char* strings[] = { l };
        StderrCapture err;
        // Asks for face 2 of the collection; the call must return -1.
        QCOMPARE(vesk_add_text_withFontIndex(ctx, doc, points, 0, strings, 1, 0, kNotoCff, 0, 0, 12, 0, 1, 0, 0, 2), -1);
        const QByteArray msg = err.finish();
        // The message must mention TrueType and carry the fixed report prefix with
        // vesk_add_external_font and a line number.
        QVERIFY2(msg.contains("TrueType"), msg.constData());
        QVERIFY(msg.contains("固化报错-文档结构已损坏:方法:vesk_add_external_font---行号:"));
        // Neither the content nor the font resources gained anything: no Ft entry was added.
        QCOMPARE(pageContent(ctx, page), before);
        QVERIFY(!pdf_dict_getp(ctx, page, "Resources/Font/Ft"));
        pdf_drop_document(ctx, doc);
    }

    // Bad input gives -1 and the report line, and leaves the page content as it was.
    void badInput_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("font");
        QTest::addColumn<QByteArray>("reportedBy");
        // Page 7 is past the one-page fixture; with a font file the report still names
        // vesk_add_external_font.
        QTest::newRow("page out of range, font") << 7 << QString(kDejaVu) << QByteArray("vesk_add_external_font");
        // Without a font file the bad page -1 is reported by vesk_add_text itself.
        QTest::newRow("page out of range, built-in") << -1 << QString() << QByteArray("vesk_add_text");
        QTest::newRow("missing font file") << 0 << tmp.filePath("nope.ttf") << QByteArray("vesk_add_external_font");
        // A text file given as the font is refused like a missing one.
        QTest::newRow("not a font") << 0 << QString(FOLIDEX_SOURCE_DIR "/CMakeLists.txt")
                                    << QByteArray("vesk_add_external_font");
    }
    void badInput()
    {
        QFETCH(int, page);
        QFETCH(QString, font);
        QFETCH(QByteArray, reportedBy);
        // The fixture has /Rotate 90 and inherited resources.
        pdf_document* doc = openDoc(ctx, fixture(90, true, "bad.pdf"));
        QVERIFY(doc);
        pdf_obj* pageObj = pdf_lookup_page_obj(ctx, doc, 0);
        const QByteArray before = pageContent(ctx, pageObj);
        float p[2] = { 20, 20 };
        float* points[] = { p };
        char l[] = "text";
        char* strings[] = { l };
        const QByteArray fontPath = font.toUtf8();
        StderrCapture err;
        // The page index comes from the row; the built-in row passes a null font.
        int rc = vesk_add_text(ctx, doc, points, page, strings, 1, 0, font.isEmpty() ? nullptr : fontPath.constData(),
                               0, 0, 12, 0, 1, 1, 0, 1);
        QCOMPARE(rc, -1);
        QVERIFY(err.finish().contains("固化报错-文档结构已损坏:方法:" + reportedBy + "---行号:"));
        // Page 0 stays unchanged, including when the bad index was 7 or -1.
        QCOMPARE(pageContent(ctx, pageObj), before);
        pdf_drop_document(ctx, doc);

        // Null arguments are refused without touching anything.
        QCOMPARE(vesk_add_text(ctx, nullptr, points, 0, nullptr, 1, 0, nullptr, 0, 0, 12, 0, 1, 1, 0, 0), -1);
        // Both entry points return -1 for a null document; the first call also passes null
        // strings.
        QCOMPARE(vesk_add_text_withFontStyle(ctx, nullptr, points, 0, strings, 1, 0, nullptr, 0, 0, 12, 0, 1, 1, 0, 0,
                                             nullptr),
                 -1);
    }

    // The built-in block: Courier for ASCII runs, Song for the rest; the engine's own fonts are
    // reused, a foreign "Song" is neither replaced nor used.
    void builtInFonts()
    {
        pdf_document* doc = openDoc(ctx, fixture(0, true, "builtin.pdf"));
        QVERIFY(doc);
        // Object numbers of the fixture's Song font, two graphics states and form, before any
        // stamp.
        const QMap<QByteArray, int> before = resourceNums(doc);
        float p[2] = { 20, 60 };
        float* points[] = { p };
        // ASCII, two CJK characters as UTF-8, then ASCII with parentheses; the literal is split so
        // "c" is not read as a further digit of the last hex escape.
        char l[] = "ab\xE4\xB8\xAD\xE6\x96\x87"
                   "c(d)";
        char* strings[] = { l };
        // Built-in fonts (null font path), red 0xff0000, size 12.
        QCOMPARE(vesk_add_text(ctx, doc, points, 0, strings, 1, 0xff0000, nullptr, 0, 0, 12, 0, 1, 1, 0, 0), 0);
        // The same stamp again: the second call must reuse the fonts the first one added.
        QCOMPARE(vesk_add_text(ctx, doc, points, 0, strings, 1, 0xff0000, nullptr, 0, 0, 12, 0, 1, 1, 0, 0), 0);
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, 0);
        const QByteArray content = pageContent(ctx, page);
        // The text splits into runs by script: ASCII under /Courier as a literal string with its
        // parentheses escaped, the CJK part under /Song_1 as a hex string.
        QVERIFY2(content.contains("/Courier 12.00 Tf\n(ab) Tj\n/Song_1 12.00 Tf\n<4e2d6587> Tj\n/Courier 12.00 Tf\n(c\\(d\\)) Tj\n"),
                 content.constData());
        // 0xff0000 becomes the fill colour 1 0 0.
        QVERIFY(content.contains("1.00 0.00 0.00 rg"));
        // None of the fixture's resource objects was replaced.
        QCOMPARE(resourceNums(doc), before);
        pdf_obj* fonts = pdf_dict_getp(ctx, page, "Resources/Font");
        QCOMPARE(pdf_dict_len(ctx, fonts), 3); // Song (foreign), Courier, Song_1: added once
        const QString out = tmp.filePath("builtin-out.pdf");
        QVERIFY(saveDoc(ctx, doc, out));
        pdf_drop_document(ctx, doc);
        // qpdf accepts the saved file.
        QVERIFY(folidex::test::qpdfCheck(out));
        // MuPDF reads the built-in CJK font without a language pack.
        QString text;
        // -F txt extracts text instead of drawing an image; "-" writes to stdout.
        QCOMPARE(folidex::test::run("mutool", { "draw", "-F", "txt", "-o", "-", out }, &text), 0);
        QVERIFY2(text.contains("ab中文c(d)"), qPrintable(text));
        QVERIFY(text.contains("Hello"));

        // Runs far longer than any fixed buffer: 3000 ASCII bytes and 1500 CJK characters.
        doc = openDoc(ctx, fixture(0, false, "builtin-long.pdf"));
        QVERIFY(doc);
        // 3000 ASCII bytes and 1500 ideographs, 4500 bytes in UTF-8.
        QByteArray ascii(3000, 'x');
        QByteArray cjk = QString(1500, QChar(0x4E2D)).toUtf8();
        QByteArray lines[] = { ascii, cjk };
        float q0[2] = { 5, 60 }, q1[2] = { 5, 80 };
        float* longPoints[] = { q0, q1 };
        char* longStrings[] = { lines[0].data(), lines[1].data() };
        // Size 0.5 keeps the long runs small; both lines must come out whole.
        QCOMPARE(vesk_add_text(ctx, doc, longPoints, 0, longStrings, 2, 0, nullptr, 0, 0, 0.5f, 0, 1, 1, 0, 0), 0);
        const QByteArray longContent = pageContent(ctx, pdf_lookup_page_obj(ctx, doc, 0));
        // The 3000 'x' bytes appear as one literal-string run, not cut into pieces.
        QVERIFY(longContent.contains("(" + ascii + ") Tj"));
        // The 1500 ideographs appear as one hex run of 6000 digits.
        QVERIFY(longContent.contains("<" + QByteArray("4e2d").repeated(1500) + "> Tj"));
        pdf_drop_document(ctx, doc);
    }

    // Each stamp embeds a font reduced to its own text under "Ft" + object number (identical
    // reductions are one object, which MuPDF shares); an underline comes before the text block as
    // its own stroke of size / 19 * 0.95 in the stamp's colour.
    void fontNamesAndUnderline()
    {
        pdf_document* doc = openDoc(ctx, fixture(0, false, "two.pdf"));
        QVERIFY(doc);
        float p[2] = { 20, 60 };
        float* points[] = { p };
        char l1[] = "Same", l2[] = "Other";
        char* s1[] = { l1 };
        char* s2[] = { l2 };
        // Size 19 in blue with the underline argument set: stroke width 19 / 19 × 0.95 = 0.950.
        QCOMPARE(vesk_add_text(ctx, doc, points, 0, s1, 1, 0x0000ff, kDejaVu, 0, 0, 19, 0, 1, 1, 0, 1), 0);
        // "Other" twice at size 12 without underline; the same text gives the same reduced font.
        QCOMPARE(vesk_add_text(ctx, doc, points, 0, s2, 1, 0, kDejaVu, 0, 0, 12, 0, 1, 1, 0, 0), 0);
        QCOMPARE(vesk_add_text(ctx, doc, points, 0, s2, 1, 0, kDejaVu, 0, 0, 12, 0, 1, 1, 0, 0), 0);
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, 0);
        pdf_obj* fonts = pdf_dict_getp(ctx, page, "Resources/Font");
        QStringList ft;
        for (int i = 0; i < pdf_dict_len(ctx, fonts); ++i) {
            QString k = pdf_to_name(ctx, pdf_dict_get_key(ctx, fonts, i));
            if (k.startsWith("Ft")) {
                // Each Ft key must end in the object number of the font it names.
                QCOMPARE(k, QString("Ft%1").arg(pdf_to_num(ctx, pdf_dict_get_val(ctx, fonts, i))));
                ft << k;
            }
        }
        // "Same" and "Other" give two fonts; the repeated "Other" shares one.
        QCOMPARE(ft.size(), 2);
        const QByteArray content = pageContent(ctx, page);
        // Position of the only underline stroke in the content.
        const int underline = content.indexOf("0.950 w\n");
        QVERIFY(underline > 0);
        // The stroke must come before the 19-point text set in ft[0].
        QVERIFY(underline < content.indexOf("/" + ft[0].toUtf8() + " 19.00 Tf"));
        // The stroke colour comes from 0x0000ff.
        QVERIFY(content.contains("0.000 0.000 1.000 RG"));
        // Only the first stamp asked for an underline.
        QCOMPARE(content.count("0.950 w\n"), 1);
        pdf_drop_document(ctx, doc);
    }

    // Whole-document stamps: rows of text on every page, underneath pages that hold text.
    void documentStamps()
    {
        const QString in = tmp.filePath("doc.pdf");
        // Two pages, rotated 0 and 90.
        QVERIFY(folidex::test::writePdf(in, 2, {}, {}, { 0, 90 }));
        pdf_document* doc = openDoc(ctx, in);
        QVERIFY(doc);
        // Mixed CJK and Latin text in grey 0x808080.
        QCOMPARE(vesk_insert_doc_waterMark_text(ctx, doc, "水印 Mark", 0x808080, 3, 2, 0, 20, 30), 0);
        for (int i = 0; i < 2; ++i) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
            pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
            QVERIFY(pdf_is_array(ctx, contents));
            QCOMPARE(pdf_array_len(ctx, contents), 4); // three rows underneath, then the page's own
            fz_buffer* first = pdf_load_stream(ctx, pdf_array_get(ctx, contents, 0));
            // The first, underneath stream shows the CJK part of the text as a hex string.
            QVERIFY(bufferBytes(ctx, first).contains("<6c345370> Tj"));
            fz_drop_buffer(ctx, first);
        }
        // vesk_save_watermark gets a Latin and a CJK font, the resource name "CJK" and the same
        // ordering as the CJK font.
        fz_font* latin = fz_new_base14_font(ctx, "Helvetica");
        fz_font* cjk = fz_new_cjk_font(ctx, FZ_ADOBE_GB);
        QCOMPARE(vesk_save_watermark(ctx, doc, latin, cjk, "CJK", FZ_ADOBE_GB), 1);
        fz_drop_font(ctx, latin);
        fz_drop_font(ctx, cjk);
        pdf_obj* f0 = pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, doc, 0), "Resources/Font");
        pdf_obj* f1 = pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, doc, 1), "Resources/Font");
        // Both pages' "Eng" fonts are one object.
        QCOMPARE(pdf_to_num(ctx, pdf_dict_gets(ctx, f0, "Eng")), pdf_to_num(ctx, pdf_dict_gets(ctx, f1, "Eng")));
        // The CJK font is an indirect object on page 0.
        QVERIFY(pdf_to_num(ctx, pdf_dict_gets(ctx, f0, "CJK")) > 0);
        const QString out = tmp.filePath("doc-out.pdf");
        QVERIFY(saveDoc(ctx, doc, out));
        pdf_drop_document(ctx, doc);
        QVERIFY(folidex::test::qpdfCheck(out));
        QString text;
        QCOMPARE(folidex::test::run("mutool", { "draw", "-F", "txt", "-o", "-", out }, &text), 0);
        // "Page " occurs once in each page's own text, which the stamps must not hide.
        QCOMPARE(text.count("Page "), 2);
        // Three rows on each of the two pages give at least 6 occurrences.
        QVERIFY2(text.count("水印") >= 6, qPrintable(text));
    }

    void subsetter()
    {
        // The empty text still gives a font with U+554A; an invalid byte changes nothing.
        size_t len = 0;
        // Face 0 of the CJK font with empty text; len receives the subset size, which must stay
        // below 20000 bytes.
        unsigned char* empty = vesk_subSetFont(ctx, kDroid, "", 0, 0, &len);
        QVERIFY(empty && len > 0 && len < 20000);
        // The subset is loaded back into MuPDF to ask which characters it maps.
        fz_buffer* fb = fz_new_buffer_from_copied_data(ctx, empty, len);
        fz_font* f = fz_new_font_from_buffer(ctx, nullptr, fb, 0, 0);
        fz_drop_buffer(ctx, fb);
        // fz_encode_character gives 0 for an unmapped character: U+554A is there, U+4E2D is not.
        QVERIFY(fz_encode_character(ctx, f, 0x554A) > 0);
        QCOMPARE(fz_encode_character(ctx, f, 0x4E2D), 0);
        fz_drop_font(ctx, f);
        free(empty);

        size_t a = 0, b = 0;
        // The same text with a 0xFF byte between the letters must give byte for byte the same
        // font.
        unsigned char* plain = vesk_subSetFont(ctx, kDejaVu, "AB", 2, 0, &a);
        unsigned char* withFF = vesk_subSetFont(ctx, kDejaVu, "A\xFF"
                                                              "B",
                                                3, 0, &b);
        QVERIFY(plain && withFF);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(plain), int(a)), QByteArray(reinterpret_cast<char*>(withFF), int(b)));
        free(plain);
        free(withFF);

        // DejaVu has no face 5; the call returns null and resets len to 0.
        QVERIFY(!vesk_subSetFont(ctx, kDejaVu, "A", 1, 5, &len)); // no such face
        QCOMPARE(len, size_t(0));
        // A missing file also gives null.
        QVERIFY(!vesk_subSetFont(ctx, "/nonexistent.ttf", "A", 1, 0, &len));

        const QString outPath = tmp.filePath("subset.ttf");
        // vesk_do_subset writes the subset to outPath and returns 1 here.
        QCOMPARE(vesk::vesk_do_subset(ctx, kDejaVu, "Hi", 0, outPath.toUtf8().constData(), 0), 1);
        QVERIFY(QFileInfo(outPath).size() > 0 && QFileInfo(outPath).size() < 20000);
    }

    void styleLookupAndMeasure()
    {
        const QString ttc = tmp.filePath("pair2.ttc");
        QFile a(kDejaVu), b(kDejaVuBold);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QVERIFY(writeFile(ttc, makeTtc({ a.readAll(), b.readAll() })));
        // Face index by style name: "Bold" gives 1, "Book" gives 0.
        QCOMPARE(find_ttc_index_by_style(ttc.toUtf8().constData(), "Bold"), 1L);
        QCOMPARE(find_ttc_index_by_style(ttc.toUtf8().constData(), "Book"), 0L);
        // Case matters: "bold" matches nothing, and a missing file also gives -1.
        QCOMPARE(find_ttc_index_by_style(ttc.toUtf8().constData(), "bold"), -1L);
        QCOMPARE(find_ttc_index_by_style("/nonexistent.ttc", "Bold"), -1L);

        // Courier advances are 0.6 em; a space counts 1.2 times.
        QVERIFY(qAbs(get_text_width(ctx, 10, "a b") - (0.6f + 0.72f + 0.6f) * 10) < 0.01f);
        // For the width check above, 10 × (0.6 + 0.6 × 1.2 + 0.6) = 19.2. The height must exceed
        // the size of 10, and the descent comes back positive.
        float descent = 0;
        QVERIFY(getFontHeight(ctx, 10, &descent) > 10 && descent > 0);
    }
};

// Builds the test program's main around TestEngineText.
FOLIDEX_TEST_MAIN(TestEngineText)
#include "tst_engine_text.moc"
