// Page images show the file's annotations and form fields that the view does not show as items
// of its own, as another reader draws them.
#include "TestSupport.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSSignData.h"
#include "pages/PageRenderer.h"

#include <QTemporaryDir>
#include <mupdf/pdf.h>

// Builds three variants of one single-page file, draws each with the external mutool and compares
// them with the document's own page images by the share of differing pixels; initTestCase must run
// first because every other test reads the paths it fills in.
class TestRenderAnnotations : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString fixture; // every kind below
    QString reference; // the same without the annotations that become items
    QString bare; // the same without any annotation

    // Fixture editing and the documents under test all use the manager's base context; nothing
    // here clones or drops it.
    fz_context* ctx() { return WSMupdfManager::instance()->baseContext(); }

    // The markups and the polygon below call pdf_create_annot directly instead, because their
    // geometry comes from quad points or vertices, not from a rect.
    static pdf_annot* create(fz_context* c, pdf_page* page, enum pdf_annot_type type, fz_rect rect)
    {
        pdf_annot* a = pdf_create_annot(c, page, type);
        pdf_set_annot_rect(c, a, rect);
        return a;
    }

    // pdf_update_annot runs before the handle is dropped so the annotation's appearance is there
    // when the file is saved; the annotation stays on the page, only this reference is released.
    static void finish(fz_context* c, pdf_annot* a)
    {
        pdf_update_annot(c, a);
        pdf_drop_annot(c, a);
    }

    // A filled text field whose appearance stream shows its value, as form fillers write it.
    static void addFilledField(fz_context* c, pdf_document* doc, pdf_page* page)
    {
        // A hand-written content stream that fills the 200 by 24 box and writes the value with the
        // font that res names /Helv.
        const char* ap = "/Tx BMC q 0.9 0.9 1 rg 0 0 200 24 re f BT /Helv 14 Tf 0 0 0.6 rg 4 7 Td (Filled value) Tj ET Q EMC";
        pdf_obj* font = pdf_add_new_dict(c, doc, 3);
        pdf_dict_put(c, font, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(c, font, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(c, font, PDF_NAME(BaseFont), "Helvetica");
        pdf_obj* res = pdf_new_dict(c, doc, 1);
        pdf_dict_putp(c, res, "Font/Helv", font);
        fz_buffer* buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(ap), strlen(ap));
        // The form's bbox is 200 by 24, the same size as the widget's Rect (x 300 to 500, y 100 to
        // 124), so the appearance fills the field without scaling.
        pdf_obj* form = pdf_new_xobject(c, doc, fz_make_rect(0, 0, 200, 24), fz_identity, res, buf);
        // Built as a plain dictionary and never passed to pdf_update_annot, so the appearance
        // above is the one the readers draw.
        pdf_obj* field = pdf_add_new_dict(c, doc, 10);
        pdf_dict_put(c, field, PDF_NAME(Type), PDF_NAME(Annot));
        pdf_dict_put(c, field, PDF_NAME(Subtype), PDF_NAME(Widget));
        pdf_dict_put(c, field, PDF_NAME(FT), PDF_NAME(Tx));
        pdf_dict_put_text_string(c, field, PDF_NAME(T), "name");
        pdf_dict_put_text_string(c, field, PDF_NAME(V), "Filled value");
        // F 4 is the PDF Print flag.
        pdf_dict_put_int(c, field, PDF_NAME(F), 4);
        pdf_dict_put_rect(c, field, PDF_NAME(Rect), fz_make_rect(300, 100, 500, 124));
        pdf_dict_put(c, field, PDF_NAME(P), page->obj);
        pdf_dict_putp(c, field, "AP/N", form);
        pdf_array_push(c, pdf_dict_get(c, page->obj, PDF_NAME(Annots)), field);
        pdf_obj* fields = pdf_new_array(c, doc, 1);
        pdf_array_push(c, fields, field);
        // Listing the widget under AcroForm/Fields makes it a form field as well as an annotation;
        // the _drop variant takes this function's reference to the array.
        pdf_dict_putp_drop(c, pdf_trailer(c, doc), "Root/AcroForm/Fields", fields);
        // These drops release only this function's references; the page's Annots array and the
        // Fields array keep the objects alive.
        pdf_drop_obj(c, field);
        pdf_drop_obj(c, form);
        pdf_drop_obj(c, res);
        pdf_drop_obj(c, font);
        fz_drop_buffer(c, buf);
    }

    // Writes the fixture; items = whether the annotations that become items are in it, others =
    // whether the rest are.
    bool write(const QString& path, bool items, bool others)
    {
        // Every call rewrites plain.pdf as a fresh one-page base and saves the edited result to
        // path, so the three variants never build on one another.
        const QString plain = dir.filePath("plain.pdf");
        if (!folidex::test::writePdf(plain, 1))
            return false;
        fz_context* c = ctx();
        pdf_document* doc = pdf_open_document(c, plain.toUtf8().constData());
        pdf_page* page = pdf_load_page(c, doc, 0);
        const float red[3] = { 1, 0, 0 };
        const float blue[3] = { 0, 0, 1 };
        // For example, items false and others true gives the reference: only the stamps, markups,
        // attachment, polygon, caret, free text and field.
        if (items) {
            pdf_annot* square = create(c, page, PDF_ANNOT_SQUARE, fz_make_rect(60, 400, 200, 480));
            pdf_set_annot_color(c, square, 3, blue);
            pdf_set_annot_border(c, square, 4);
            finish(c, square);
            pdf_annot* note = create(c, page, PDF_ANNOT_TEXT, fz_make_rect(520, 40, 540, 60));
            // The object number is read before finish drops the handle, so the reply can point at
            // the note through /IRT.
            const int noteNum = pdf_to_num(c, pdf_annot_obj(c, note));
            finish(c, note);
            pdf_annot* reply = create(c, page, PDF_ANNOT_TEXT, fz_make_rect(0, 0, 20, 20));
            pdf_dict_put_drop(c, pdf_annot_obj(c, reply), PDF_NAME(IRT), pdf_new_indirect(c, doc, noteNum, 0));
            finish(c, reply);
        }
        if (others) {
            pdf_annot* stamp = create(c, page, PDF_ANNOT_STAMP, fz_make_rect(300, 200, 500, 260));
            pdf_set_annot_icon_name(c, stamp, "Approved");
            finish(c, stamp);
            // A hidden stamp is drawn by nobody.
            pdf_annot* hidden = create(c, page, PDF_ANNOT_STAMP, fz_make_rect(60, 600, 260, 660));
            pdf_set_annot_flags(c, hidden, PDF_ANNOT_IS_HIDDEN);
            finish(c, hidden);
            // Under and through the page's own text line.
            for (enum pdf_annot_type markup : { PDF_ANNOT_UNDERLINE, PDF_ANNOT_STRIKE_OUT }) {
                pdf_annot* a = pdf_create_annot(c, page, markup);
                pdf_set_annot_color(c, a, 3, red);
                // One quad spanning x 72 to 150 and y 75 to 102; both markups use it, so they
                // cover the same span.
                pdf_add_annot_quad_point(c, a, fz_make_quad(72, 75, 150, 75, 72, 102, 150, 102));
                finish(c, a);
            }
            finish(c, create(c, page, PDF_ANNOT_FILE_ATTACHMENT, fz_make_rect(540, 300, 560, 320)));
            pdf_annot* polygon = pdf_create_annot(c, page, PDF_ANNOT_POLYGON);
            pdf_set_annot_color(c, polygon, 3, red);
            pdf_set_annot_border(c, polygon, 3);
            for (fz_point p : { fz_make_point(300, 500), fz_make_point(450, 520), fz_make_point(380, 620) })
                pdf_add_annot_vertex(c, polygon, p);
            finish(c, polygon);
            finish(c, create(c, page, PDF_ANNOT_CARET, fz_make_rect(160, 90, 175, 105)));
            pdf_annot* free = create(c, page, PDF_ANNOT_FREE_TEXT, fz_make_rect(60, 700, 300, 740));
            pdf_set_annot_contents(c, free, "Free text box");
            finish(c, free);
            addFilledField(c, doc, page);
        }
        // The page is dropped before the save; the save goes to path, never back to plain.pdf.
        fz_drop_page(c, &page->super);
        pdf_save_document(c, doc, path.toUtf8().constData(), nullptr);
        pdf_drop_document(c, doc);
        // Success is judged only by the output file being there.
        return QFile::exists(path);
    }

    // At 72 dpi one PDF point is one pixel, the same scale render asks of the document; a failing
    // tool gives a null image.
    QImage mutoolDraw(const QString& pdf)
    {
        const QString png = pdf + ".png";
        // Removing the old image keeps a failed run from comparing a picture left over from an
        // earlier call.
        QFile::remove(png);
        if (folidex::test::run("mutool", { "draw", "-r", "72", "-o", png, pdf, "1" }) != 0)
            return QImage();
        return QImage(png).convertToFormat(QImage::Format_RGB32);
    }

    // The share of pixels whose colour differs noticeably.
    static double differing(const QImage& a, const QImage& b)
    {
        // Images of different sizes count as wholly different, so a scale mismatch fails every
        // threshold used here.
        if (a.size() != b.size())
            return 1;
        int count = 0;
        for (int y = 0; y < a.height(); ++y) {
            const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                // A pixel counts when any channel differs by more than 40 of 255: red 255 against
                // 210 differs by 45 and counts, while small antialiasing shifts do not.
                if (qAbs(qRed(pa[x]) - qRed(pb[x])) > 40 || qAbs(qGreen(pa[x]) - qGreen(pb[x])) > 40
                    || qAbs(qBlue(pa[x]) - qBlue(pb[x])) > 40)
                    ++count;
            }
        }
        // On a 612 by 792 image, 484,704 pixels, a limit of 0.002 allows about 969 differing
        // pixels.
        return double(count) / (a.width() * a.height());
    }

    // thumb selects the thumbnail path, which thumbnailsShowEverything expects to draw every
    // annotation regardless of item kinds.
    QImage render(WSDocument& doc, bool thumb)
    {
        return doc.renderPageToImage(0, 1, thumb, 612, 792, 0, 0, 612, 792).convertToFormat(QImage::Format_RGB32);
    }

private slots:
    // fixture holds everything, reference leaves out the kinds that become items, bare holds no
    // annotation at all.
    void initTestCase()
    {
        fixture = dir.filePath("annotated.pdf");
        reference = dir.filePath("reference.pdf");
        bare = dir.filePath("bare.pdf");
        QVERIFY(write(fixture, true, true));
        QVERIFY(write(reference, false, true));
        QVERIFY(write(bare, false, false));
        // The fixture is worth something only when the annotations show.
        QVERIFY(differing(mutoolDraw(reference), mutoolDraw(bare)) > 0.01);
    }

    void pageViewDrawsWhatIsNoItem()
    {
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(fixture), ""), 1);
        // The kinds the view has item views for (free text has none: the image shows it).
        doc.setPageItemKinds({ WSSignType::AnnotData, WSSignType::AnnotRectData, WSSignType::AnnotCircleData,
                               WSSignType::AnnotLineData, WSSignType::AnnotArrowLineData, WSSignType::AnnotDrawData,
                               WSSignType::AnnotHighlightData });
        QCOMPARE(doc.getSignDataWithPage(0).size(), 3); // square, note, free text
        // The page image must match the reference: the square and note are left to their item
        // views, while everything else, free text included, is drawn into the image.
        const QImage page = render(doc, false);
        const QImage expected = mutoolDraw(reference);
        QVERIFY(!page.isNull() && !expected.isNull());
        const double diff = differing(page, expected);
        // Both images are kept for inspection only when the comparison fails.
        if (diff > 0.002) {
            page.save(dir.filePath("page.png"));
            expected.save(dir.filePath("expected.png"));
        }
        QVERIFY2(diff <= 0.002, qPrintable(QString::number(diff)));
    }

    void itemKindsDecideWhatIsLeftOut()
    {
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(fixture), ""), 1);
        doc.setPageItemKinds({ WSSignType::AnnotData, WSSignType::AnnotRectData });
        const QImage freeDrawn = render(doc, false);
        // Free text with an item view of its own is left out of the image like the others.
        doc.setPageItemKinds({ WSSignType::AnnotData, WSSignType::AnnotRectData, WSSignType::AnnotFreeTextData });
        const QImage freeLeftOut = render(doc, false);
        // Adding the free text kind removes the 240 by 40 box from the image, so more than 0.0005
        // of the page, about 242 pixels, must change.
        QVERIFY(differing(freeDrawn, freeLeftOut) > 0.0005);
        // A deleted item is still an item until saved: its annotation stays out of the image.
        for (QObject* o : doc.getSignDataWithPage(0))
            qobject_cast<WSSignData*>(o)->setHasDelete(true);
        // An exact zero: marking every item deleted must not bring any annotation back into the
        // image.
        QCOMPARE(differing(render(doc, false), freeLeftOut), 0.0);
    }

    // A free text whose /DA size is 0 (fit to the box) is drawn from its appearance stream, as
    // MuPDF and poppler draw it, not as an item of size 0.
    void autoSizedFreeTextKeepsItsAppearance()
    {
        const QByteArray ap = "BT /f1 24 Tf 0 g 4 12 Td (Database Experience) Tj ET";
        // /Length is computed from ap, so the stream length is exact; the /DA font size is 0 while
        // the appearance stream itself writes 24 point text.
        const QByteArray pdf = "%PDF-1.7\n"
                               "1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n"
                               "2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
                               "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots[4 0 R]>> endobj\n"
                               "4 0 obj <</Type/Annot/Subtype/FreeText/Rect[50 600 400 640]/F 4/DA(/f1 0 Tf 0 g)"
                               "/Contents(Database Experience)/AP<</N 5 0 R>>>> endobj\n"
                               "5 0 obj <</Type/XObject/Subtype/Form/BBox[0 0 350 40]/Resources<</Font<</f1 6 0 R>>>>/Length "
            + QByteArray::number(ap.size()) + ">>stream\n" + ap + "\nendstream endobj\n"
                                                                  "6 0 obj <</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>> endobj\n"
                                                                  "trailer <</Root 1 0 R/Size 7>>\n";
        const QString path = dir.filePath("autosize.pdf");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pdf);
        f.close();

        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        doc.setPageItemKinds({ WSSignType::AnnotData, WSSignType::AnnotFreeTextData });
        // No item is made for this free text, so the page image alone has to show it.
        QCOMPARE(doc.getSignDataWithPage(0).size(), 0);
        const QImage expected = mutoolDraw(path);
        QImage blank(expected.size(), QImage::Format_RGB32);
        blank.fill(Qt::white);
        // Guards the comparison below: matching a blank expected image would prove nothing.
        QVERIFY(differing(expected, blank) > 0.002); // the text shows
        const double diff = differing(render(doc, false), expected);
        QVERIFY2(diff <= 0.002, qPrintable(QString::number(diff)));
    }

    // The kinds the views announce, as the renderer keeps them: a kind outside the mask's width
    // is ignored rather than shifted out of range.
    void kindMask()
    {
        // An empty kind list gives an empty mask.
        QCOMPARE(PageRenderer::kindMask({}), 0u);
        // Kinds 1, 3 and 31 set bits 2, 8 and 0x80000000, so the mask is 0x8000000A; 31 is the
        // highest kind that fits.
        QCOMPARE(PageRenderer::kindMask({ 1, 3, 31 }), (1u << 1) | (1u << 3) | (1u << 31));
        // 0, -1, 32 and 99 all leave no bit, and the repeated 3 sets the same bit twice, so only
        // bit 3 remains.
        QCOMPARE(PageRenderer::kindMask({ 0, -1, 32, 99, 3, 3 }), 1u << 3);
    }

    // No item kinds are set here, and the thumbnail must match mutool's drawing of the full
    // fixture, annotations that become items included.
    void thumbnailsShowEverything()
    {
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(fixture), ""), 1);
        const double diff = differing(render(doc, true), mutoolDraw(fixture));
        QVERIFY2(diff <= 0.002, qPrintable(QString::number(diff)));
    }
};

FOLIDEX_TEST_MAIN(TestRenderAnnotations)
#include "tst_render_annotations.moc"
