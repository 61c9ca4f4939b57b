// Text watermarks tiled over pages: the grid, the opacity, the optional-content group and the
// settings record; checked with pdftotext, qpdf and renderings.
#include "TestSupport.h"
#include "vesk-util/vesk_artifacts.h"
#include "vesk-util/vesk_watermark.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cmath>

// Checks the watermark grid, opacity, layer and settings record written by the vesk watermark
// functions, in one MuPDF context with files in a temporary directory.
class TestEngineWatermark : public QObject
{
    Q_OBJECT

    fz_context* ctx = nullptr;
    // All inputs and outputs live here; names are reused between rows.
    QTemporaryDir tmp;

    QString path(const QString& name) const { return tmp.filePath(name); }
    pdf_document* open(const QString& file) { return pdf_open_document(ctx, file.toUtf8().constData()); }
    bool save(pdf_document* doc, const QString& file)
    {
        // Default write options for every save.
        pdf_write_options opts {};
        bool ok = true;
        // MuPDF errors are caught and turned into false, so callers can QVERIFY the save.
        fz_try(ctx)
            pdf_save_document(ctx, doc, file.toUtf8().constData(), &opts);
        fz_catch(ctx)
            ok = false;
        return ok;
    }
    QImage render(pdf_document* doc, int page)
    {
        // Renders at 72 dpi (identity matrix) in RGB without alpha, so each pixel is three bytes,
        // as Format_RGB888 expects.
        fz_pixmap* pix = fz_new_pixmap_from_page_number(ctx, &doc->super, page, fz_identity, fz_device_rgb(ctx), 0);
        // copy() takes the pixels out before the pixmap is dropped; the stride carries MuPDF's row
        // length.
        QImage copy = QImage(pix->samples, pix->w, pix->h, int(pix->stride), QImage::Format_RGB888).copy();
        fz_drop_pixmap(ctx, pix);
        return copy;
    }
    QByteArray allContent(pdf_document* doc, int page)
    {
        QByteArray out;
        pdf_obj* c = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, page), PDF_NAME(Contents));
        // Contents may be one stream or an array of them; for a single stream the loop runs once.
        for (int i = 0; i < (pdf_is_array(ctx, c) ? pdf_array_len(ctx, c) : 1); ++i) {
            fz_buffer* b = pdf_load_stream(ctx, pdf_is_array(ctx, c) ? pdf_array_get(ctx, c, i) : c);
            unsigned char* data = nullptr;
            size_t len = fz_buffer_storage(ctx, b, &data);
            // A newline after each stream keeps tokens of neighbouring streams apart.
            out += QByteArray(reinterpret_cast<const char*>(data), int(len)) + "\n";
            fz_drop_buffer(ctx, b);
        }
        return out;
    }
    // The page's watermark form (the one with an /OC entry).
    pdf_obj* watermarkForm(pdf_document* doc, int page)
    {
        // The last XObject with /OC wins; null when the page has none.
        pdf_obj* xobjs = pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, doc, page), "Resources/XObject");
        pdf_obj* found = nullptr;
        for (int i = 0; i < pdf_dict_len(ctx, xobjs); ++i) {
            pdf_obj* x = pdf_dict_get_val(ctx, xobjs, i);
            if (pdf_dict_get(ctx, x, PDF_NAME(OC)))
                found = x;
        }
        return found;
    }
    // Loads the page by index, removes its watermark and drops the page.
    void clearPage(pdf_document* doc, int index)
    {
        pdf_page* page = pdf_load_page(ctx, doc, index);
        vesk_clear_existing_waterMark(ctx, doc, page);
        fz_drop_page(ctx, &page->super);
    }

private slots:
    void initTestCase()
    {
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        fz_register_document_handlers(ctx);
        QVERIFY(tmp.isValid());
    }
    void cleanupTestCase() { fz_drop_context(ctx); }

    // The copies form a grid centred on the displayed page, as many as the pitches allow, each
    // copy turned by the rotation as displayed.
    void gridIsCentred_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<int>("pageRotate");
        QTest::addColumn<int>("rotation");
        QTest::newRow("A4 upright") << QSizeF(595, 842) << 0 << 0;
        QTest::newRow("A4 at 45") << QSizeF(595, 842) << 0 << 45;
        QTest::newRow("small page turned 90, copies at -30") << QSizeF(300, 500) << 90 << -30;
        QTest::newRow("landscape turned 180") << QSizeF(842, 595) << 180 << 20;
        QTest::newRow("letter turned 270 upright") << QSizeF(612, 792) << 270 << 0;
    }
    void gridIsCentred()
    {
        QFETCH(QSizeF, size);
        QFETCH(int, pageRotate);
        QFETCH(int, rotation);
        const QString in = path(QString("grid-%1-%2.pdf").arg(pageRotate).arg(rotation));
        // One page of the row's size and /Rotate.
        QVERIFY(folidex::test::writePdf(in, 1, { size }, {}, { pageRotate }));
        pdf_document* doc = open(in);
        // Distance between copies across and down.
        const float hPitch = 200, vPitch = 150;
        // Size 24, red, the row's rotation, opacity 0.5.
        vesk_add_waterMark(ctx, doc, 0, "WM 水印", 24, 0xFF0000, rotation, 1, 0.5f, hPitch, vPitch);

        fz_page* page = fz_load_page(ctx, &doc->super, 0);
        // b is the displayed page box, so a page turned 90 or 270 has width and height swapped.
        const fz_rect b = fz_bound_page(ctx, page);
        fz_matrix ctm;
        pdf_page_transform(ctx, reinterpret_cast<pdf_page*>(page), nullptr, &ctm);
        fz_drop_page(ctx, page);
        // The form's BBox is taken to start at 0, so x1 and y1 serve as its width and height.
        const fz_rect bbox = pdf_dict_get_rect(ctx, watermarkForm(doc, 0), PDF_NAME(BBox));
        const float w = bbox.x1, h = bbox.y1;

        // Every placement's matrix takes the form's centre to a copy centre on the page.
        const QByteArray content = allContent(doc, 0);
        // Each copy is drawn by a cm, a text rise, a graphics state and the form; the six numbers
        // are that copy's matrix.
        QRegularExpression cm("([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) cm\\n[-0-9.]+ Ts\\n/GS\\d+ gs\\n/Fm\\d+ Do");
        QList<QPointF> centres;
        fz_matrix middleCopy = fz_identity;
        for (auto it = cm.globalMatch(QString::fromLatin1(content)); it.hasNext();) {
            auto m = it.next();
            fz_matrix mm = fz_make_matrix(m.captured(1).toFloat(), m.captured(2).toFloat(), m.captured(3).toFloat(),
                                          m.captured(4).toFloat(), m.captured(5).toFloat(), m.captured(6).toFloat());
            // The form's centre goes through the placement matrix and then the page's ctm into
            // displayed coordinates.
            fz_point c = fz_transform_point(fz_transform_point(fz_make_point(w / 2, h / 2), mm), ctm);
            centres << QPointF(c.x, c.y);
            // The copy centred on the displayed page is kept for the matrix comparison below.
            if (qAbs(c.x - (b.x0 + b.x1) / 2) < 0.05 && qAbs(c.y - (b.y0 + b.y1) / 2) < 0.05)
                middleCopy = mm;
            // The copy's baseline direction on the displayed page is the rotation, clockwise.
            fz_point dir = fz_transform_vector(fz_transform_vector(fz_make_point(1, 0), mm), ctm);
            const double angle = std::atan2(dir.y, dir.x) * 180 / M_PI;
            // remainder brings the angle difference into [-180, 180], so 359.9 against 0 counts as
            // 0.1 off.
            QVERIFY2(qAbs(std::remainder(angle - rotation, 360.0)) < 0.5, qPrintable(QString::number(angle)));
        }
        // A4 upright: rows = ceil(421 / 150) = 3 and cols = ceil(297.5 / 200) = 2.
        const long rows = long(std::ceil((b.y1 - b.y0) / 2 / vPitch));
        const long cols = long(std::ceil((b.x1 - b.x0) / 2 / hPitch));
        // Rows and columns lie on both sides of a middle one: A4 upright gives 7 × 5 = 35; the 300
        // × 500 page turned 90 displays 500 wide, giving ceil(150 / 150) = 1 and ceil(250 / 200) =
        // 2, so 3 × 5 = 15.
        QCOMPARE(centres.size(), int((2 * rows + 1) * (2 * cols + 1)));
        QPointF sum;
        bool middle = false;
        const QPointF pageCentre((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
        for (const QPointF& c : centres) {
            sum += c;
            middle = middle || (qAbs(c.x() - pageCentre.x()) < 0.05 && qAbs(c.y() - pageCentre.y()) < 0.05);
        }
        // One copy must sit exactly on the page centre.
        QVERIFY(middle);
        // The matrix of one copy, asked for alone, is the one the middle copy was drawn with.
        pdf_page* pdfPage = pdf_load_page(ctx, doc, 0);
        // Passes the rotation, the point half a form width left of and half a height past the page
        // centre, and the page centre as pivot.
        const fz_matrix alone = get_water_mark_matrix(ctx, 0, pdfPage, rotation, pageCentre.x() - w / 2,
                                                      pageCentre.y() + h / 2, pageCentre.x(), pageCentre.y());
        fz_drop_page(ctx, &pdfPage->super);
        const float got[6] = { alone.a, alone.b, alone.c, alone.d, alone.e, alone.f };
        const float drawn[6] = { middleCopy.a, middleCopy.b, middleCopy.c, middleCopy.d, middleCopy.e, middleCopy.f };
        for (int i = 0; i < 6; ++i)
            QVERIFY2(qAbs(got[i] - drawn[i]) < 0.001f, qPrintable(QString("%1: %2 vs %3").arg(i).arg(got[i]).arg(drawn[i])));
        // The mean of all centres is the page centre, since the grid is symmetric about it.
        QVERIFY(qAbs(sum.x() / centres.size() - pageCentre.x()) < 0.05);
        QVERIFY(qAbs(sum.y() / centres.size() - pageCentre.y()) < 0.05);
        pdf_drop_document(ctx, doc);
    }

    // One upright copy in a stream of its own, its origin at the given point of the displayed
    // page, whatever the page's own rotation.
    void singleUprightCopy_data()
    {
        QTest::addColumn<int>("pageRotate");
        QTest::newRow("upright page") << 0;
        QTest::newRow("page turned 90") << 90;
        QTest::newRow("page turned 270") << 270;
    }
    void singleUprightCopy()
    {
        QFETCH(int, pageRotate);
        const QString in = path(QString("single-%1.pdf").arg(pageRotate));
        // A 300 × 500 page with the row's /Rotate.
        QVERIFY(folidex::test::writePdf(in, 1, { QSizeF(300, 500) }, {}, { pageRotate }));
        pdf_document* doc = open(in);
        pdf_page* page = pdf_load_page(ctx, doc, 0);
        // Draws with graphics state GS1 and form Fm1 at (40, 60) of the displayed page, text rise
        // -2.5; returns the new content stream's object number.
        const int num = add_waterPagination(ctx, doc, page, 0, "GS1", "Fm1", 40, 60, -2.5f, 0, 0);
        fz_matrix ctm;
        pdf_page_transform(ctx, page, nullptr, &ctm);
        fz_drop_page(ctx, &page->super);
        pdf_obj* contents = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, 0), PDF_NAME(Contents));
        QVERIFY(pdf_is_array(ctx, contents));
        // The new stream is appended last in Contents.
        QCOMPARE(pdf_to_num(ctx, pdf_array_get(ctx, contents, pdf_array_len(ctx, contents) - 1)), num);
        const QByteArray content = allContent(doc, 0);
        // The copy is marked as a Pagination artifact exactly once.
        QCOMPARE(content.count("/Artifact <</Subtype /Watermark /Type /Pagination >>BDC"), 1);
        QRegularExpression cm("([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) cm\\n-2.500000 Ts\\n/GS1 gs\\n/Fm1 Do");
        const auto m = cm.match(QString::fromLatin1(content));
        QVERIFY2(m.hasMatch(), content.constData());
        const fz_matrix mm = fz_make_matrix(m.captured(1).toFloat(), m.captured(2).toFloat(), m.captured(3).toFloat(),
                                            m.captured(4).toFloat(), m.captured(5).toFloat(), m.captured(6).toFloat());
        // The form's origin lands on (40, 60) of the displayed page.
        const fz_point origin = fz_transform_point(fz_transform_point(fz_make_point(0, 0), mm), ctm);
        QVERIFY2(qAbs(origin.x - 40) < 0.01 && qAbs(origin.y - 60) < 0.01, qPrintable(QString("%1 %2").arg(origin.x).arg(origin.y)));
        const fz_point dir = fz_transform_vector(fz_transform_vector(fz_make_point(1, 0), mm), ctm);
        // The baseline runs left to right on screen, whatever the page's /Rotate.
        QVERIFY(dir.x > 0.99f && qAbs(dir.y) < 0.01f);
        pdf_drop_document(ctx, doc);
    }

    void a4WithKnownPitchesHas35Copies()
    {
        const QString in = path("a4.pdf");
        QVERIFY(folidex::test::writePdf(in, 1, { QSizeF(595, 842) }));
        pdf_document* doc = open(in);
        // Size 12, black, rotation 0, full opacity, pitches 200 and 150.
        vesk_add_waterMark(ctx, doc, 0, "x", 12, 0, 0, 1, 1.0f, 200, 150);
        // 7 rows × 5 columns, as worked out for A4 in gridIsCentred.
        QCOMPARE(allContent(doc, 0).count("/Watermark"), 35);
        pdf_drop_document(ctx, doc);
    }

    // Opacity through the graphics state, the group that hides it, the record that describes it;
    // another reader finds the text; writing again replaces; removing draws the page as before.
    void writtenWatermark()
    {
        const QString in = path("wm.pdf");
        QVERIFY(folidex::test::writePdf(in, 2));
        pdf_document* doc = open(in);
        // Rendered before any watermark, for comparison after removal.
        const QImage before = render(doc, 0);
        vesk_add_waterMark(ctx, doc, 0, "old", 20, 0x00FF00, 0, 1, 1.0f, 200, 100);
        // The second watermark on page 0 replaces the first; its text carries XML special
        // characters for the record check.
        vesk_add_waterMark(ctx, doc, 0, "内部资料 <&\"'>", 30, 0x336699, 45, 1, 0.3f, 260, 110);
        QCOMPARE(vesk_have_waterMark(ctx, doc), 1);
        // A watermark is not reported as a header or footer.
        QCOMPARE(vesk_have_headerFooter(ctx, doc), 0);
        const QByteArray content = allContent(doc, 0);
        QVERIFY(!content.isEmpty());
        const int copies = content.count("/Watermark");
        QVERIFY(copies > 0);
        QCOMPARE(content.count("/Artifact"), copies); // the first watermark is gone

        // Opacity: every placement's graphics state is 0.3.
        pdf_obj* extg = pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, doc, 0), "Resources/ExtGState");
        QRegularExpression gs("/(GS\\d+) gs");
        auto gm = gs.match(QString::fromLatin1(content));
        QVERIFY(gm.hasMatch());
        // Graphics state of the first placement in the content.
        pdf_obj* state = pdf_dict_gets(ctx, extg, gm.captured(1).toLatin1().constData());
        // Fill (ca) and stroke (CA) alpha are both 0.3; QCOMPARE on floats allows for rounding.
        QCOMPARE(pdf_to_real(ctx, pdf_dict_get(ctx, state, PDF_NAME(ca))), 0.3f);
        QCOMPARE(pdf_to_real(ctx, pdf_dict_get(ctx, state, PDF_NAME(CA))), 0.3f);

        // The optional-content group, listed once in the catalogue.
        pdf_obj* form = watermarkForm(doc, 0);
        QVERIFY(form);
        // The form's /OC is a membership dictionary whose OCGs entry here is the group dictionary
        // itself.
        pdf_obj* ocmd = pdf_dict_get(ctx, form, PDF_NAME(OC));
        QCOMPARE(QByteArray(pdf_to_name(ctx, pdf_dict_get(ctx, ocmd, PDF_NAME(Type)))), QByteArray("OCMD"));
        pdf_obj* group = pdf_dict_get(ctx, ocmd, PDF_NAME(OCGs));
        QCOMPARE(QString::fromUtf8(pdf_to_text_string(ctx, pdf_dict_get(ctx, group, PDF_NAME(Name)))), QString("Watermark"));
        // The catalogue lists the group once, and it is the same object.
        pdf_obj* groups = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/OCProperties/OCGs");
        QCOMPARE(pdf_array_len(ctx, groups), 1);
        QCOMPARE(pdf_to_num(ctx, pdf_array_get(ctx, groups, 0)), pdf_to_num(ctx, group));

        // The record is well-formed and gives the text back.
        fz_buffer* rb = pdf_load_stream(ctx, pdf_dict_getp(ctx, form, "PieceInfo/ADBE_CompoundType/DocSettings"));
        // The record is the XML stream under PieceInfo/ADBE_CompoundType/DocSettings of the form.
        unsigned char* data = nullptr;
        size_t len = fz_buffer_storage(ctx, rb, &data);
        QXmlStreamReader xml(QByteArray(reinterpret_cast<const char*>(data), int(len)));
        fz_drop_buffer(ctx, rb);
        QString text;
        QString opacity;
        // depth counts open elements; character data directly inside the root element (depth 1) is
        // collected as the text.
        int depth = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                ++depth;
                if (xml.name() == QLatin1String("Opacity"))
                    opacity = xml.attributes().value("value").toString();
            } else if (xml.isEndElement()) {
                --depth;
            } else if (xml.isCharacters() && depth == 1) {
                text += xml.text().toString();
            }
        }
        // The text's special characters must be escaped, or parsing fails here.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(text, QString("内部资料 <&\"'>"));
        QCOMPARE(opacity, QString("0.3"));

        const QString out = path("wm-out.pdf");
        // Saved before removal; the qpdf JSON check at the end reads this file.
        QVERIFY(save(doc, out));
        QVERIFY(folidex::test::qpdfCheck(out));

        // Removing gives back the page as it was.
        clearPage(doc, 0);
        QCOMPARE(vesk_have_waterMark(ctx, doc), 0);
        // After removal the page renders pixel for pixel as before.
        QVERIFY(render(doc, 0) == before);
        pdf_drop_document(ctx, doc);

        // Another reader sees the form's group and the group in the catalogue.
        QString json;
        // qpdf --json dumps the objects; the keys show the form's /OC, the catalogue's
        // /OCProperties and the OCMD type.
        QCOMPARE(folidex::test::run("qpdf", { "--json", out }, &json), 0);
        QVERIFY(json.contains("\"/OC\":"));
        QVERIFY(json.contains("\"/OCProperties\":"));
        QVERIFY(json.contains("\"/Type\": \"/OCMD\""));
    }

    // Another reader finds the text of a level watermark on every page written.
    void anotherReaderFindsTheText()
    {
        const QString in = path("text.pdf");
        QVERIFY(folidex::test::writePdf(in, 3));
        pdf_document* doc = open(in);
        // Level copies, size 36, grey, opacity 0.5, wide pitches 400 and 200.
        for (int p = 0; p < 3; ++p)
            vesk_add_waterMark(ctx, doc, p, "内部资料 Draft", 36, 0x999999, 0, 1, 0.5f, 400, 200);
        const QString out = path("text-out.pdf");
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);
        QVERIFY(folidex::test::qpdfCheck(out));
        const QString text = folidex::test::pdfToText(out);
        // At least once per page; a page may show more copies.
        QVERIFY(text.count("内部资料 Draft") >= 3);
    }

    // The "Watermark" layer goes with the last page's watermark, from every list of the
    // catalogue; a layer of the file's own stays, and so does /OCProperties for it.
    void layerGoesWithTheLastWatermark_data()
    {
        QTest::addColumn<bool>("ownLayer");
        QTest::newRow("only the watermark's layer") << false;
        QTest::newRow("beside a layer of the file") << true;
    }
    void layerGoesWithTheLastWatermark()
    {
        QFETCH(bool, ownLayer);
        const QString in = path("layer.pdf");
        QVERIFY(folidex::test::writePdf(in, 2));
        pdf_document* doc = open(in);
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* own = nullptr;
        // Adds a layer of the file's own, "Notes", listed in OCGs and in the default Order.
        if (ownLayer) {
            // The test holds this reference until pdf_drop_obj at the end.
            own = pdf_add_new_dict(ctx, doc, 2);
            pdf_dict_put(ctx, own, PDF_NAME(Type), PDF_NAME(OCG));
            pdf_dict_put_text_string(ctx, own, PDF_NAME(Name), "Notes");
            pdf_obj* props = pdf_dict_put_dict(ctx, root, PDF_NAME(OCProperties), 2);
            pdf_array_push(ctx, pdf_dict_put_array(ctx, props, PDF_NAME(OCGs), 2), own);
            pdf_obj* d = pdf_dict_put_dict(ctx, props, PDF_NAME(D), 2);
            pdf_array_push(ctx, pdf_dict_put_array(ctx, d, PDF_NAME(Order), 2), own);
        }
        // The same watermark on both pages.
        vesk_add_waterMark(ctx, doc, 0, "draft", 20, 0, 30, 1, 0.5f, 150, 80);
        vesk_add_waterMark(ctx, doc, 1, "draft", 20, 0, 30, 1, 0.5f, 150, 80);
        pdf_obj* props = pdf_dict_get(ctx, root, PDF_NAME(OCProperties));
        // Both pages share one watermark layer, next to "Notes" when present.
        QCOMPARE(pdf_array_len(ctx, pdf_dict_get(ctx, props, PDF_NAME(OCGs))), ownLayer ? 2 : 1);
        pdf_obj* d = pdf_dict_get(ctx, props, PDF_NAME(D));
        // The watermark's group also goes into a new D/OFF array (index 1 after "Notes"), so
        // removal must clean that list too.
        pdf_array_push(ctx, pdf_dict_put_array(ctx, d, PDF_NAME(OFF), 1), pdf_array_get(ctx, pdf_dict_get(ctx, props, PDF_NAME(OCGs)), ownLayer ? 1 : 0));

        // Page 1 still draws its watermark: the layer stays.
        clearPage(doc, 0);
        // Returns 0: page 1 still uses the layer.
        QCOMPARE(vesk_remove_unused_watermark_layer(ctx, doc), 0);
        QCOMPARE(pdf_array_len(ctx, pdf_dict_get(ctx, props, PDF_NAME(OCGs))), ownLayer ? 2 : 1);

        clearPage(doc, 1);
        // Returns 1 once the layer is removed.
        QCOMPARE(vesk_remove_unused_watermark_layer(ctx, doc), 1);
        if (ownLayer) {
            // Read again from the catalogue after the removal.
            props = pdf_dict_get(ctx, root, PDF_NAME(OCProperties));
            for (const char* list : { "OCGs", "D/Order" }) {
                pdf_obj* a = pdf_dict_getp(ctx, props, list);
                QCOMPARE(pdf_array_len(ctx, a), 1);
                QCOMPARE(pdf_to_num(ctx, pdf_array_get(ctx, a, 0)), pdf_to_num(ctx, own));
            }
            // OFF stays, as an empty array.
            QCOMPARE(pdf_array_len(ctx, pdf_dict_getp(ctx, props, "D/OFF")), 0);
        } else {
            // With no other layer, /OCProperties goes entirely.
            QVERIFY(!pdf_dict_get(ctx, root, PDF_NAME(OCProperties)));
        }
        // Nothing left to remove: 0.
        QCOMPARE(vesk_remove_unused_watermark_layer(ctx, doc), 0);
        const QString out = path("layer-out.pdf");
        QVERIFY(save(doc, out));
        // Releases the test's reference; own is null when ownLayer is false, which pdf_drop_obj
        // accepts.
        pdf_drop_obj(ctx, own);
        pdf_drop_document(ctx, doc);
        QVERIFY(folidex::test::qpdfCheck(out));
    }

    // A null text only takes the old watermark away.
    void nullTextRemoves()
    {
        const QString in = path("null.pdf");
        QVERIFY(folidex::test::writePdf(in, 1));
        pdf_document* doc = open(in);
        vesk_add_waterMark(ctx, doc, 0, "gone", 20, 0, 30, 1, 0.5f, 150, 80);
        QCOMPARE(vesk_have_waterMark(ctx, doc), 1);
        // A null text removes the watermark and adds none.
        vesk_add_waterMark(ctx, doc, 0, nullptr, 20, 0, 30, 1, 0.5f, 150, 80);
        QCOMPARE(vesk_have_waterMark(ctx, doc), 0);
        pdf_drop_document(ctx, doc);
    }
};

FOLIDEX_TEST_MAIN(TestEngineWatermark)
#include "tst_engine_watermark.moc"
