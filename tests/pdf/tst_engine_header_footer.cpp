// Headers and footers written into pages, found and removed again; checked with pdftotext,
// qpdf and renderings.
#include "TestSupport.h"
#include "vesk-util/vesk_artifacts.h"
#include "vesk-util/vesk_contents.h"
#include "vesk-util/vesk_header_footer.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cstdlib>

namespace {

// Copies the buffer's bytes into a QByteArray that owns them, so callers such as contents() and
// recordOf() can drop the fz_buffer right after the call.
QByteArray bytesOf(fz_context* ctx, fz_buffer* b)
{
    unsigned char* data = nullptr;
    size_t len = fz_buffer_storage(ctx, b, &data);
    return QByteArray(reinterpret_cast<const char*>(data), int(len));
}

// The text between two markers of the settings record, read as XML.
struct Record
{
    // One string per slot, filled with the character data found between the opening and closing
    // tag of Left, Center or Right inside the Header or Footer section; pageElement is set when a
    // Page element opens inside such a slot, and wellFormed when the reader finished without an
    // error.
    QString headerLeft, headerCenter, headerRight, footerLeft, footerCenter, footerRight;
    bool pageElement = false;
    bool wellFormed = false;
};

// Walks the XML tokens once, keeping the current section (Header or Footer) and a pointer to the
// string of the open slot; character data is appended only while a slot is open, including text
// inside nested elements of that slot.
Record readRecord(const QByteArray& xml)
{
    Record r;
    QByteArray body = xml;
    // The record starts with this literal eight-character marker ahead of the XML prolog, which
    // recordRoundTrips checks; the reader would reject it, so it is cut off before parsing.
    if (body.startsWith("<0xfeff>"))
        body = body.mid(8);
    QXmlStreamReader reader(body);
    QString section;
    QString* target = nullptr;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QString n = reader.name().toString();
            // A Header or Footer element sets the section until the next one opens; Page counts
            // only while a slot is open, so a Page element elsewhere leaves pageElement false.
            if (n == "Header" || n == "Footer")
                section = n;
            else if (n == "Page" && target)
                r.pageElement = true;
            // Elements other than Left, Center or Right keep the current target, so a nested
            // element such as Page still adds its text to the slot around it.
            if (section == "Header")
                target = n == "Left" ? &r.headerLeft : n == "Center" ? &r.headerCenter
                    : n == "Right"                                   ? &r.headerRight
                                                                     : target;
            else if (section == "Footer")
                target = n == "Left" ? &r.footerLeft : n == "Center" ? &r.footerCenter
                    : n == "Right"                                   ? &r.footerRight
                                                                     : target;
        } else if (reader.isEndElement()) {
            const QString n = reader.name().toString();
            // Closing a slot clears the target, so whitespace between slots is not added to the
            // slot just closed.
            if (n == "Left" || n == "Center" || n == "Right")
                target = nullptr;
        } else if (reader.isCharacters() && target) {
            *target += reader.text().toString();
        }
    }
    // An empty input leaves the reader without an error here, so wellFormed alone does not prove a
    // record was found; the callers also compare the slot texts.
    r.wellFormed = !reader.hasError();
    return r;
}

} // namespace

// Each test builds a PDF, either as a file in tmp through writePdf or in memory through
// docWithContent, applies the header and footer functions, and checks the result through
// pdftotext, qpdf, mupdf text extraction, renderings or the decoded content streams.
class TestEngineHeaderFooter : public QObject
{
    Q_OBJECT

    fz_context* ctx = nullptr;
    // Every input and output file lives here, so each test names its files differently to keep
    // data rows from overwriting each other.
    QTemporaryDir tmp;

    QString path(const QString& name) const { return tmp.filePath(name); }

    pdf_document* open(const QString& file)
    {
        return pdf_open_document(ctx, file.toUtf8().constData());
    }

    // Saves with default write options; a mupdf exception is caught and turned into false, so the
    // caller's QVERIFY reports it instead of the exception unwinding through the test.
    bool save(pdf_document* doc, const QString& file)
    {
        pdf_write_options opts {};
        bool ok = true;
        fz_try(ctx)
            pdf_save_document(ctx, doc, file.toUtf8().constData(), &opts);
        fz_catch(ctx)
            ok = false;
        return ok;
    }

    // Text of one page (1-based) by pdftotext.
    QString pageText(const QString& file, int page)
    {
        QString out;
        // -layout keeps the horizontal placement of the text; -f and -l with the same number limit
        // extraction to that page, and "-" sends the text to standard output, which run captures
        // into out.
        folidex::test::run("pdftotext", { "-layout", "-f", QString::number(page), "-l", QString::number(page), file, "-" },
                           &out);
        return out;
    }

    QImage render(pdf_document* doc, int page)
    {
        // Page index is zero-based, scale is 1:1, and there is no alpha, so each pixel is three
        // bytes and matches Format_RGB888; the stride is passed because rows may be padded.
        fz_pixmap* pix = fz_new_pixmap_from_page_number(ctx, &doc->super, page, fz_scale(1, 1), fz_device_rgb(ctx), 0);
        QImage img(pix->samples, pix->w, pix->h, int(pix->stride), QImage::Format_RGB888);
        // The QImage only wraps pix->samples, which fz_drop_pixmap frees, so a deep copy is taken
        // first.
        QImage copy = img.copy();
        fz_drop_pixmap(ctx, pix);
        return copy;
    }

    QList<QByteArray> contents(pdf_document* doc, int page)
    {
        QList<QByteArray> out;
        // Contents may be a single stream or an array of streams; a page without Contents yields
        // an empty list.
        pdf_obj* c = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, page), PDF_NAME(Contents));
        auto load = [&](pdf_obj* s) {
            // pdf_load_stream returns the decoded bytes, so a deflated stream comes back as plain
            // operators; removalKeepsOtherOperators relies on this to compare compressed rows as
            // text.
            fz_buffer* b = pdf_load_stream(ctx, s);
            out << bytesOf(ctx, b);
            fz_drop_buffer(ctx, b);
        };
        if (pdf_is_array(ctx, c)) {
            for (int i = 0; i < pdf_array_len(ctx, c); ++i)
                load(pdf_array_get(ctx, c, i));
        } else if (c) {
            load(c);
        }
        return out;
    }

    // A one-page document whose single content stream holds content (and resources naming a
    // Helvetica F1 and a form Fx).
    pdf_document* docWithContent(const QByteArray& content, bool compress = false)
    {
        pdf_document* doc = pdf_create_document(ctx);
        // The content is copied into the buffer, so the caller's QByteArray need not outlive the
        // document.
        fz_buffer* b = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content.constData()),
                                                      size_t(content.size()));
        // Only the font F1 is put into the resources; the BT rows of removalKeepsOtherOperators
        // select it with /F1.
        pdf_obj* res = pdf_new_dict(ctx, doc, 2);
        fz_font* helv = fz_new_base14_font(ctx, "Helvetica");
        pdf_obj* f = pdf_add_simple_font(ctx, doc, helv, PDF_SIMPLE_ENCODING_LATIN);
        pdf_dict_putp(ctx, res, "Font/F1", f);
        // A 300 by 300 page with no rotation; pdf_add_page makes the page object and
        // pdf_insert_page with -1 appends it as the last and only page.
        pdf_obj* page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, 300, 300), 0, res, b);
        pdf_insert_page(ctx, doc, -1, page);
        if (compress) {
            // Replace the content by a deflated copy with /Filter.
            pdf_obj* pg = pdf_lookup_page_obj(ctx, doc, 0);
            pdf_obj* s = pdf_dict_get(ctx, pg, PDF_NAME(Contents));
            size_t clen = 0;
            // The same plain content is deflated and stored with the compressed flag set, so mupdf
            // keeps the bytes as already encoded; the /Filter entry then tells every reader to
            // inflate them.
            unsigned char* z = fz_new_deflated_data_from_buffer(ctx, &clen, b, FZ_DEFLATE_DEFAULT);
            fz_buffer* zb = fz_new_buffer_from_data(ctx, z, clen);
            pdf_update_stream(ctx, doc, s, zb, 1);
            pdf_dict_put(ctx, s, PDF_NAME(Filter), PDF_NAME(FlateDecode));
            fz_drop_buffer(ctx, zb);
        }
        // The page, font and resources are held by the document by now, so only this function's
        // own references are dropped.
        pdf_drop_obj(ctx, page);
        pdf_drop_obj(ctx, f);
        fz_drop_font(ctx, helv);
        pdf_drop_obj(ctx, res);
        fz_drop_buffer(ctx, b);
        return doc;
    }

    void addHeader(pdf_document* doc, int page, const char* hl, const char* hc, const char* hr, const char* fl,
                   const char* fc, const char* fr, int size = 12)
    {
        // The page is a zero-based index and a null text leaves that slot out
        // (onlyGivenTextsMakeForms); the values 70, 70, 40, 40 give the 70-point horizontal inset
        // and the band within 45 points of the top or bottom edge that positions() measures, and
        // 0x336699 is the text colour.
        vesk_add_header_footer(ctx, doc, page, hl, hc, hr, fl, fc, 70, 70, 40, 40, fr, size, 0x336699);
    }

    void clearPage(pdf_document* doc, int pageIndex)
    {
        // clear_existing_header_footer takes a loaded pdf_page, so the page is loaded for the call
        // and dropped through its fz_page base.
        pdf_page* page = pdf_load_page(ctx, doc, pageIndex);
        clear_existing_header_footer(ctx, doc, page);
        fz_drop_page(ctx, &page->super);
    }

    // The settings record of the first header XObject of the page.
    QByteArray recordOf(pdf_document* doc, int page)
    {
        // Scans the page's XObjects in dictionary order and returns the decoded DocSettings stream
        // of the first one that has it; an empty array means none was found.
        pdf_obj* xobjs = pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, doc, page), "Resources/XObject");
        for (int i = 0; i < pdf_dict_len(ctx, xobjs); ++i) {
            pdf_obj* s = pdf_dict_getp(ctx, pdf_dict_get_val(ctx, xobjs, i), "PieceInfo/ADBE_CompoundType/DocSettings");
            if (s) {
                fz_buffer* b = pdf_load_stream(ctx, s);
                QByteArray out = bytesOf(ctx, b);
                fz_drop_buffer(ctx, b);
                return out;
            }
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        // One context is shared by every test and dropped in cleanupTestCase; the document
        // handlers are registered before any test opens or renders a file.
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        QVERIFY(ctx);
        fz_register_document_handlers(ctx);
        QVERIFY(tmp.isValid());
    }
    void cleanupTestCase() { fz_drop_context(ctx); }

    void pageTextTokens_data()
    {
        // Each row gives a template and the text expected for page 3 of 10, as pageTextTokens
        // passes it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("page of count") << "<<第 1 页，共 页数 页>>"
                                       << "第 3 页，共 10 页";
        QTest::newRow("slash form") << "x<<第 1/页数页>>y"
                                    << "x第 3/10页y";
        QTest::newRow("page") << "<<第 1 页>>"
                              << "第 3 页";
        QTest::newRow("n of m") << "<<1/页数>>"
                                << "3/10";
        QTest::newRow("number") << "Page <<1>> end"
                                << "Page 3 end";
        QTest::newRow("unknown token kept") << "a<<x>>b"
                                            << "a<<x>>b";
        QTest::newRow("no token") << "plain"
                                  << "plain";
        // Only the first token is replaced, so the second "<<1>>" stays literal: "<<1>><<1>>"
        // becomes "3<<1>>".
        QTest::newRow("only first token") << "<<1>><<1>>"
                                          << "3<<1>>";
    }
    void pageTextTokens()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The second argument is the page total (10) and the third the page number (3), as the row
        // "<<1/页数>>" shows by becoming "3/10"; the result is allocated and released with free.
        char* out = generate_real_headerFooter(text.toUtf8().constData(), 10, 3);
        QCOMPARE(QString::fromUtf8(out), expected);
        free(out);
    }

    void pageTextIsCutAtACharacter()
    {
        // Each U+4E2D takes three bytes in UTF-8, so 200 of them are 600 bytes; a result of at
        // most 255 bytes whose length is a multiple of three and holds only that character shows
        // the cut fell between characters, at most 85 of them.
        QByteArray longText = QString(200, QChar(0x4E2D)).toUtf8(); // 600 bytes
        char* out = generate_real_headerFooter(longText.constData(), 1, 1);
        QVERIFY(strlen(out) <= 255);
        QCOMPARE(int(strlen(out)) % 3, 0);
        QVERIFY(QString::fromUtf8(out) == QString(int(strlen(out) / 3), QChar(0x4E2D)));
        free(out);
        // A null text yields an empty result that is still released with free.
        char* empty = generate_real_headerFooter(nullptr, 1, 1);
        QCOMPARE(QByteArray(empty), QByteArray());
        free(empty);
    }

    // Every position on a plain and on a turned page: the text is where the margins put it,
    // upright as displayed, and extracted on that page only.
    void positions_data()
    {
        // Slot numbers follow addHeader's text order: 0 to 2 are header left, center and right,
        // and 3 to 5 the footer's.
        QTest::addColumn<int>("rotate");
        QTest::addColumn<int>("slot");
        for (int rotate : { 0, 90 }) {
            for (int slot = 0; slot < 6; ++slot)
                QTest::newRow(qPrintable(QString("rot%1 slot%2").arg(rotate).arg(slot))) << rotate << slot;
        }
    }
    void positions()
    {
        QFETCH(int, rotate);
        QFETCH(int, slot);
        const QString in = path(QString("pos-%1-%2.pdf").arg(rotate).arg(slot));
        // Three 400 by 600 pages, all turned by the same rotation; the header goes onto the middle
        // page only, so the checks on pages 1 and 3 show it does not spill onto others.
        QVERIFY(folidex::test::writePdf(in, 3, { QSizeF(400, 600), QSizeF(400, 600), QSizeF(400, 600) }, {},
                                        { rotate, rotate, rotate }));
        pdf_document* doc = open(in);
        // Only the tested slot gets text; the other five stay null.
        const char* t[6] = {};
        t[slot] = "MARK";
        addHeader(doc, 1, t[0], t[1], t[2], t[3], t[4], t[5], 20);
        const QString out = path(QString("pos-out-%1-%2.pdf").arg(rotate).arg(slot));
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);
        QVERIFY(folidex::test::qpdfCheck(out));
        QVERIFY(!pageText(out, 1).contains("MARK"));
        QVERIFY(pageText(out, 2).contains("MARK"));
        QVERIFY(!pageText(out, 3).contains("MARK"));

        // Where the word lies on the displayed page, and its direction.
        doc = open(out);
        // Page number 1 is the second page; the text page and fz_bound_page both use the
        // displayed, rotated coordinates with y growing downward.
        fz_stext_page* text = fz_new_stext_page_from_page_number(ctx, &doc->super, 1, nullptr);
        fz_rect box = fz_empty_rect;
        fz_point dir = { 0, 0 };
        for (fz_stext_block* b = text->first_block; b; b = b->next) {
            if (b->type != FZ_STEXT_BLOCK_TEXT)
                continue;
            for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
                QString s;
                for (fz_stext_char* c = l->first_char; c; c = c->next)
                    s += QChar(c->c);
                if (s.contains("MARK")) {
                    box = l->bbox;
                    dir = l->dir;
                }
            }
        }
        fz_page* loaded = fz_load_page(ctx, &doc->super, 1);
        fz_rect bounds = fz_bound_page(ctx, loaded);
        fz_drop_page(ctx, loaded);
        fz_drop_stext_page(ctx, text);
        pdf_drop_document(ctx, doc);
        QVERIFY(!fz_is_empty_rect(box));
        // A direction of (1, 0) means the word runs left to right on the displayed page, that is,
        // upright even on the turned page.
        QCOMPARE(qRound(dir.x), 1);
        QCOMPARE(qRound(dir.y), 0);
        const float w = bounds.x1 - bounds.x0;
        const float h = bounds.y1 - bounds.y0;
        // The bounds width is 400 upright and 600 when turned by 90, so on a turned page the right
        // slot must end near x = 600 - 70 = 530 and the centre slot centre near 300.
        const int column = slot % 3;
        if (column == 0)
            QVERIFY2(qAbs(box.x0 - 70) < 2, qPrintable(QString::number(box.x0)));
        else if (column == 1)
            QVERIFY2(qAbs((box.x0 + box.x1) / 2 - w / 2) < 2, qPrintable(QString::number(box.x0)));
        else
            QVERIFY2(qAbs(box.x1 - (w - 70)) < 2, qPrintable(QString::number(box.x1)));
        // Header slots must lie between y 10 and 45 from the top; footer slots within 45 points of
        // the bottom edge h.
        if (slot < 3)
            QVERIFY2(box.y1 <= 45 && box.y0 >= 10, qPrintable(QString("%1 %2").arg(box.y0).arg(box.y1)));
        else
            QVERIFY2(box.y0 >= h - 45 && box.y1 <= h, qPrintable(QString("%1 %2").arg(box.y0).arg(box.y1)));
    }

    // Footers "第 n 页，共 N 页" and a header on the odd pages 3 to 9 only, found there by pdftotext.
    void oddPagesOfARange()
    {
        const QString in = path("range.pdf");
        QVERIFY(folidex::test::writePdf(in, 10));
        pdf_document* doc = open(in);
        // Zero-based indexes 2, 4, 6 and 8 are pages 3, 5, 7 and 9; the footer token becomes "第 p
        // 页，共 10 页" with each page's own number.
        for (int index = 2; index <= 8; index += 2)
            addHeader(doc, index, nullptr, "Report 2026", nullptr, nullptr, "<<第 1 页，共 页数 页>>", nullptr);
        const QString out = path("range-out.pdf");
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);
        QVERIFY(folidex::test::qpdfCheck(out));
        for (int p = 1; p <= 10; ++p) {
            const QString text = pageText(out, p);
            const bool marked = p >= 3 && p <= 9 && p % 2 == 1;
            QCOMPARE(text.contains("Report 2026"), marked);
            QVERIFY2(text.contains(QString("第 %1 页，共 10 页").arg(p)) == marked, qPrintable(text));
            // Every page, marked or not, must still show its own "Page p" text, so stamping keeps
            // the existing content.
            QVERIFY(text.contains(QString("Page %1").arg(p)));
        }
    }

    void applyingTwiceLeavesOne()
    {
        const QString in = path("twice.pdf");
        QVERIFY(folidex::test::writePdf(in, 2));
        pdf_document* doc = open(in);
        addHeader(doc, 0, "FIRST", nullptr, nullptr, nullptr, nullptr, nullptr);
        // The second call on the same page replaces the first stamp; its footer right "<<1>>"
        // becomes the number 1, which the regex expects as the last word of the page text.
        addHeader(doc, 0, "SECOND", nullptr, nullptr, nullptr, nullptr, "<<1>>");
        const QString out = path("twice-out.pdf");
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);
        const QString text = pageText(out, 1);
        QVERIFY(!text.contains("FIRST"));
        QCOMPARE(text.count("SECOND"), 1);
        QVERIFY(QRegularExpression("\\b1\\s*$").match(text.trimmed()).hasMatch());
    }

    // The writer looks for its earlier stamps only on pages whose resources carry their marks (a
    // form with /PieceInfo of the kind); other pages' content is not read for them, so a block
    // of another producer there stays (the file's own headers are removed on the user's word,
    // after the probe found them).
    void replacesOnlyWhereTheMarksSay()
    {
        // A block of another producer that looks like a header artifact but carries none of this
        // writer's marks in the page resources.
        const QByteArray block = "/Artifact <</Subtype /Header /Type /Pagination >>BDC q 0 0 1 rg 20 20 10 10 re f Q EMC";
        pdf_document* doc = docWithContent(block);
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, 0);
        QCOMPARE(vesk_page_has_stamp_marks(ctx, page, VESK_ARTIFACT_HEADER_FOOTER), 0);
        // The probe reads a page without marks only in a tagged file, whose producer marks
        // artifacts in the content itself.
        QCOMPARE(vesk_have_headerFooter(ctx, doc), 0);
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        // Setting MarkInfo/Marked in the catalog makes the file tagged, which makes the probe read
        // pages without marks; it is removed again so the following addHeader works on an untagged
        // file.
        pdf_obj* markInfo = pdf_dict_puts_dict(ctx, root, "MarkInfo", 1);
        pdf_dict_puts(ctx, markInfo, "Marked", PDF_TRUE);
        QCOMPARE(vesk_have_headerFooter(ctx, doc), 1);
        pdf_dict_dels(ctx, root, "MarkInfo");
        addHeader(doc, 0, "MINE", nullptr, nullptr, nullptr, nullptr, nullptr);
        // The first stamp on an unmarked page does not read its content, so the foreign rectangle
        // stays.
        QVERIFY(contents(doc, 0).join('\n').contains("0 0 1 rg 20 20 10 10 re f"));
        QCOMPARE(vesk_page_has_stamp_marks(ctx, page, VESK_ARTIFACT_HEADER_FOOTER), 1);
        QCOMPARE(vesk_page_has_stamp_marks(ctx, page, VESK_ARTIFACT_WATERMARK), 0);
        // Marked now: the page is read for earlier headers, as every page was before, and the
        // next header is the only one left.
        addHeader(doc, 0, "AGAIN", nullptr, nullptr, nullptr, nullptr, nullptr);
        const QByteArray all = contents(doc, 0).join('\n');
        QVERIFY(!all.contains("0 0 1 rg 20 20 10 10 re f"));
        // After the second stamp only one Pagination header block remains, the new one; the
        // foreign block went with the earlier stamp.
        QCOMPARE(all.count("/Subtype /Header /Type /Pagination"), 1);
        pdf_drop_document(ctx, doc);
    }

    // The settings record is well-formed XML whatever the texts hold, and gives them back.
    void recordRoundTrips()
    {
        const QString in = path("record.pdf");
        QVERIFY(folidex::test::writePdf(in, 1));
        pdf_document* doc = open(in);
        // Texts with XML special characters, a tab, CJK text, a known token, a null slot and an
        // unknown token test the escaping and the token handling of the record.
        addHeader(doc, 0, "<&\"'>", "a<<1>>b", "中文 & more", "tab\there", nullptr, "x<<zz>>y");
        const QByteArray xml = recordOf(doc, 0);
        pdf_drop_document(ctx, doc);
        QVERIFY(xml.startsWith("<0xfeff><?xml"));
        Record r = readRecord(xml);
        QVERIFY(r.wellFormed);
        QCOMPARE(r.headerLeft, QString("<&\"'>"));
        // The known token is stored as a Page element inside the slot, so the slot's own text
        // reads "ab" and pageElement is set.
        QCOMPARE(r.headerCenter, QString("ab"));
        QVERIFY(r.pageElement);
        QCOMPARE(r.headerRight, QString("中文 & more"));
        QCOMPARE(r.footerLeft, QString("tab\there"));
        QCOMPARE(r.footerCenter, QString());
        // The unknown token "<<zz>>" is kept as literal text, escaped in the XML and read back
        // unchanged.
        QCOMPARE(r.footerRight, QString("x<<zz>>y"));

        // Converts one pagination template into the Page element form stored in the record; the
        // result is allocated and released with free.
        char* x = generate_page_format_xml("<<第 1 页，共 页数 页>>");
        QCOMPARE(QByteArray(x), QByteArray("<Page offset = \"0\">Page<PageIndex format=\"1\"/>of<PageTotalNum format=\"n\"/></Page>"));
        free(x);
    }

    // Only the texts given make forms; an empty text still makes one that draws nothing.
    void onlyGivenTextsMakeForms()
    {
        const QString in = path("forms.pdf");
        QVERIFY(folidex::test::writePdf(in, 1));
        pdf_document* doc = open(in);
        pdf_obj* pageObj = pdf_lookup_page_obj(ctx, doc, 0);
        // Counted before stamping, so forms the page already had do not affect the difference.
        const int before = pdf_dict_len(ctx, pdf_dict_getp(ctx, pageObj, "Resources/XObject"));
        addHeader(doc, 0, nullptr, nullptr, "R", nullptr, nullptr, "");
        pdf_obj* xobjs = pdf_dict_getp(ctx, pageObj, "Resources/XObject");
        // Right header "R" and an empty footer right are given, so two forms and two artifact
        // blocks are added; the four null slots add none.
        QCOMPARE(pdf_dict_len(ctx, xobjs) - before, 2);
        int blocks = 0;
        for (const QByteArray& c : contents(doc, 0))
            blocks += c.count("/Artifact");
        QCOMPARE(blocks, 2);
        pdf_drop_document(ctx, doc);
    }

    // A foreign form named like the next free "Fm" name stays.
    void foreignResourceNamesStay()
    {
        pdf_document* doc = docWithContent("q /Fm1 Do Q");
        pdf_obj* pageObj = pdf_lookup_page_obj(ctx, doc, 0);
        // The page gets a fresh XObject dictionary holding the one indirect object under both Fm0
        // and Fm1.
        pdf_obj* dict = pdf_new_dict(ctx, doc, 2);
        pdf_dict_putp_drop(ctx, pageObj, "Resources/XObject", dict);
        pdf_obj* marker = pdf_add_new_dict(ctx, doc, 1);
        pdf_dict_puts(ctx, dict, "Fm1", marker);
        pdf_dict_puts(ctx, dict, "Fm0", marker);
        addHeader(doc, 0, "L", nullptr, nullptr, nullptr, nullptr, nullptr);
        // Object numbers are compared so the test fails if either name was overwritten by the new
        // form, which must then take the next free name Fm2.
        QCOMPARE(pdf_to_num(ctx, pdf_dict_gets(ctx, dict, "Fm1")), pdf_to_num(ctx, marker));
        QCOMPARE(pdf_to_num(ctx, pdf_dict_gets(ctx, dict, "Fm0")), pdf_to_num(ctx, marker));
        QVERIFY(pdf_dict_gets(ctx, dict, "Fm2"));
        // Releases the reference returned by pdf_add_new_dict; the dictionary entries keep their
        // own.
        pdf_drop_obj(ctx, marker);
        pdf_drop_document(ctx, doc);
    }

    // Every document's page content is enclosed in q/Q; long documents by a pair of streams added
    // without reading the content. A second header replaces the first with its pair: the page
    // holds as many streams as after the first.
    void enclosingOnce_data()
    {
        QTest::addColumn<int>("pages");
        QTest::newRow("100") << 100;
        QTest::newRow("101") << 101;
    }
    void enclosingOnce()
    {
        QFETCH(int, pages);
        const QString in = path(QString("long%1.pdf").arg(pages));
        QVERIFY(folidex::test::writePdf(in, pages));
        pdf_document* doc = open(in);
        // Counted first, so the check is on the streams added and not on how writePdf laid out the
        // page.
        const int before = contents(doc, 0).size();
        addHeader(doc, 0, "H", nullptr, nullptr, nullptr, nullptr, nullptr);
        QList<QByteArray> after = contents(doc, 0);
        // Three streams are added: a leading "q", a "Q" second to last, and the stamp after it, so
        // the old content is enclosed before the header is drawn.
        QCOMPARE(after.size() - before, 3);
        QCOMPARE(after.first().trimmed(), QByteArray("q"));
        QCOMPARE(after[after.size() - 2].trimmed(), QByteArray("Q"));
        if (pages > 100) {
            addHeader(doc, 0, "H2", nullptr, nullptr, nullptr, nullptr, nullptr);
            // On the longer document a second stamp replaces the first one's streams instead of
            // adding more, so the count stays the same.
            QCOMPARE(contents(doc, 0).size(), after.size());
        }
        pdf_drop_document(ctx, doc);
    }

    // A page of a long document whose content leaves a transform in effect (as files with links
    // often do) still shows its header at the top of the page.
    void headerAfterAnOpenTransformOfALongDocument()
    {
        const QString in = path("open-transform.pdf");
        QVERIFY(folidex::test::writePdf(in, 101));
        pdf_document* doc = open(in);
        // A 400-point translation with no q/Q around it; without the enclosure the header drawn
        // after it would be shifted by 400 points.
        const QByteArray shift = "1 0 0 1 400 400 cm\n";
        fz_buffer* b = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(shift.constData()),
                                                      size_t(shift.size()));
        insert_contents(ctx, doc, pdf_lookup_page_obj(ctx, doc, 0), b, 1, 0);
        fz_drop_buffer(ctx, b);
        addHeader(doc, 0, nullptr, "Running head", nullptr, nullptr, nullptr, nullptr);
        const QString out = path("open-transform-out.pdf");
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);
        // The page text is the failure message, so a misplaced header shows in the test log.
        QVERIFY2(pageText(out, 1).contains("Running head"), qPrintable(pageText(out, 1)));
    }

    // Writing and removing leaves the page drawing as before, and the probe no longer finds it.
    void addThenRemoveDrawsAsBefore_data()
    {
        QTest::addColumn<int>("rotate");
        QTest::newRow("upright") << 0;
        QTest::newRow("turned") << 270;
    }
    void addThenRemoveDrawsAsBefore()
    {
        QFETCH(int, rotate);
        const QString in = path(QString("addrm%1.pdf").arg(rotate));
        // Two pages turned by the row's rotation; only the first is stamped and cleared.
        QVERIFY(folidex::test::writePdf(in, 2, {}, {}, { rotate, rotate }));
        pdf_document* doc = open(in);
        const QImage before = render(doc, 0);
        QCOMPARE(vesk_have_headerFooter(ctx, doc), 0);
        addHeader(doc, 0, "Left", "<<第 1 页>>", "右", "f1", "f2", "f3");
        // The stamp must change the rendering, so the later equality shows removal, not a stamp
        // that drew nothing.
        QVERIFY(render(doc, 0) != before);
        QCOMPARE(vesk_have_headerFooter(ctx, doc), 1);
        // The header probe finds the stamp while the watermark probe does not, so the two kinds
        // are told apart.
        QCOMPARE(vesk_have_waterMark(ctx, doc), 0);
        clearPage(doc, 0);
        QCOMPARE(vesk_have_headerFooter(ctx, doc), 0);
        QVERIFY(render(doc, 0) == before);
        const QString out = path(QString("addrm-out%1.pdf").arg(rotate));
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);
        QVERIFY(folidex::test::qpdfCheck(out));
        QVERIFY(!pageText(out, 1).contains("Left"));

        // Found again after a save and reopen.
        doc = open(in);
        addHeader(doc, 1, "Again", nullptr, nullptr, nullptr, nullptr, nullptr);
        const QString again = path(QString("addrm-again%1.pdf").arg(rotate));
        QVERIFY(save(doc, again));
        pdf_drop_document(ctx, doc);
        doc = open(again);
        QCOMPARE(vesk_have_headerFooter(ctx, doc), 1);
        pdf_drop_document(ctx, doc);
    }

    // Removal keeps every operator outside the marked blocks byte for byte, whatever the page's
    // text says and however the stream is laid out.
    void removalKeepsOtherOperators_data()
    {
        // Each row gives the page content, the exact decoded bytes expected after removal, and
        // whether the stream is stored deflated.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("compressed");
        const QByteArray block = "/Artifact <</Subtype /Header /Type /Pagination >>BDC q 0 0 1 rg 20 20 10 10 re f Q EMC";
        QTest::newRow("one line")
            << "q 1 0 0 rg 0 0 10 10 re f Q " + block + " q 0 1 0 rg 40 40 5 5 re f Q"
            << QByteArray("q 1 0 0 rg 0 0 10 10 re f Q  q 0 1 0 rg 40 40 5 5 re f Q") << false;
        QTest::newRow("compressed one line") << block + "\nBT /F1 9 Tf 5 5 Td (kept) Tj ET"
                                             << QByteArray("\nBT /F1 9 Tf 5 5 Td (kept) Tj ET") << true;
        QTest::newRow("no spaces") << "0 g" + block + "(x)Tj" << QByteArray("0 g(x)Tj") << false;
        const QByteArray foreign
            = "BT /F1 12 Tf 10 200 Td (/Artifact <</Subtype /Header /Type /Pagination>> BDC Header EMC) Tj ET\n"
              "% /Artifact <</Subtype /Header /Type /Pagination >>BDC\n"
              "BT /F1 12 Tf 10 100 Td (Header and Footer) Tj ET\nEMC\n";
        // The artifact words appear inside a text string and a comment, and the EMC has no real
        // BDC before it, so nothing is removed.
        QTest::newRow("text mentions header") << foreign << foreign << false;
        const QByteArray attached
            = "/Artifact <</Attached [/Top] /Subtype /Header /Type /Pagination >>BDC q 1 0 0 rg 0 0 5 5 re f Q EMC";
        QTest::newRow("attached to the edge") << attached << attached << false;
        const QByteArray unbalanced = "/Artifact <</Subtype /Header /Type /Pagination >>BDC q 0 0 5 5 re f Q";
        QTest::newRow("no EMC") << unbalanced << unbalanced << false;
        // What a block sets for the rest of the page stays; only its drawing goes.
        const QByteArray leaky = "/Artifact <</Subtype /Header /Type /Pagination >>BDC 1 0 0 rg EMC 0 0 5 5 re f";
        // The fill colour set inside the block is kept because the rectangle after EMC is painted
        // with it; the rendering changes, so no image comparison is made.
        QTest::newRow("sets the colour for what follows") << leaky << QByteArray("1 0 0 rg 0 0 5 5 re f") << false;
        const QByteArray fontSetter = "/Artifact <</Type /Pagination /Subtype /Footer >>BDC BT /F1 9 Tf 20 20 Td (Page 1) "
                                      "Tj ET EMC BT 40 40 Td (after) Tj ET";
        QTest::newRow("footer sets the font in the block")
            << fontSetter << QByteArray("/F1 9 Tf BT 40 40 Td (after) Tj ET") << false;
        const QByteArray spacingShow = "/Artifact <</Type /Pagination /Subtype /Footer >>BDC BT 1 2 (x) \" ET EMC";
        // The " operator sets the spacing and shows text, so the block cannot be dropped and stays
        // whole.
        QTest::newRow("shows text while setting the spacing") << spacingShow << spacingShow << false;
        const QByteArray water
            = "/Artifact <</Subtype /Watermark /Type /Pagination >>BDC q 0 0 5 5 re f Q EMC";
        QTest::newRow("watermark is another kind") << water << water << false;
        const QByteArray nested = "/P <</MCID 0>> BDC " + block + " EMC";
        QTest::newRow("inside other marked content")
            << nested << QByteArray("/P <</MCID 0>> BDC  EMC") << false;
        QByteArray image = "q 10 0 0 10 0 0 cm BI /W 4 /H 1 /BPC 8 /CS /G ID ";
        image += QByteArray("EMC\0", 4);
        image += " EI Q " + block;
        // The inline image data contains the bytes "EMC" and a zero byte, which must not end the
        // block; only the trailing block is cut, leaving " EI Q " with its trailing space.
        QTest::newRow("inline image data") << image << image.left(image.size() - block.size()) << false;
    }
    void removalKeepsOtherOperators()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        QFETCH(bool, compressed);
        pdf_document* doc = docWithContent(content, compressed);
        const QImage before = render(doc, 0);
        clearPage(doc, 0);
        const QList<QByteArray> after = contents(doc, 0);
        // Removal rewrites the existing stream and does not split it or add new ones.
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.first(), expected);
        pdf_obj* s = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, 0), PDF_NAME(Contents));
        // A compressed stream must keep its /Filter, and a plain one must not gain one.
        QCOMPARE(pdf_dict_get(ctx, s, PDF_NAME(Filter)) != nullptr, compressed);
        QCOMPARE(vesk_have_headerFooter(ctx, doc), 0);
        // Renderings are compared only where nothing was removed, since kept state such as a
        // colour may change how the page draws.
        if (expected == content)
            QVERIFY(render(doc, 0) == before);
        pdf_drop_document(ctx, doc);
    }

    void probeFindsOnlyTheWritersKind()
    {
        const QByteArray foreign = "BT /F1 12 Tf 10 10 Td (/Artifact /Header /Watermark) Tj ET";
        // The artifact words inside a text string are not a marked block, so the probe reports
        // none.
        QCOMPARE(vesk_content_has_artifact(ctx, reinterpret_cast<const unsigned char*>(foreign.constData()),
                                           size_t(foreign.size()), VESK_ARTIFACT_HEADER_FOOTER),
                 0);
        const QByteArray footer = "/Artifact<</Type/Pagination/Subtype/Footer>>BDC q Q EMC";
        // A footer block written with no spaces is found for the header and footer kind and,
        // below, not for the watermark kind.
        QCOMPARE(vesk_content_has_artifact(ctx, reinterpret_cast<const unsigned char*>(footer.constData()),
                                           size_t(footer.size()), VESK_ARTIFACT_HEADER_FOOTER),
                 1);
        QCOMPARE(vesk_content_has_artifact(ctx, reinterpret_cast<const unsigned char*>(footer.constData()),
                                           size_t(footer.size()), VESK_ARTIFACT_WATERMARK),
                 0);
    }
};

FOLIDEX_TEST_MAIN(TestEngineHeaderFooter)
#include "tst_engine_header_footer.moc"
