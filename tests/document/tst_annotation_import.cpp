// Annotations of a file become items of the store when it is opened.
#include "TestSupport.h"
#include "WSDocumentHost.h"
#include "WSMupdfManager.h"
#include "WSSignData.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <mupdf/pdf.h>

// Each test builds a file with MuPDF in the temporary directory, opens it with WSDocument and
// checks the WSSignData records the import made from its annotations; dir lives as long as the
// test object, so files made by one test can be reused by later ones.
class TestAnnotationImport : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // The fixture written by initTestCase and opened by importsEveryKind and lookups; it stays
    // empty until initTestCase has run, which QtTest does before every other slot.
    QString path;
    // Every MuPDF call in these tests and every WSDocument they open share this one base context,
    // so objects made here can be passed to documents opened later.
    fz_context* ctx() { return WSMupdfManager::instance()->baseContext(); }

    // Gives the page's records in the order getSignDataWithPage returns them; ofKind and counts
    // build on it.
    QList<WSSignData*> items(WSDocument& doc, int page)
    {
        QList<WSSignData*> out;
        for (QObject* o : doc.getSignDataWithPage(page))
            out.append(qobject_cast<WSSignData*>(o));
        return out;
    }
    // nth counts down only on records of the asked kind: with nth 1 the first match is skipped and
    // the second returned; with fewer matches than nth + 1 the result is null.
    WSSignData* ofKind(WSDocument& doc, int page, WSSignType::Type kind, int nth = 0)
    {
        for (WSSignData* s : items(doc, page))
            if (s->getSignType() == kind && nth-- == 0)
                return s;
        return nullptr;
    }

private slots:
    // Page 0 of a two-page plain file gets one annotation of each supported kind plus entries the
    // import must skip, and the whole file is saved as annots.pdf; page 1 gets nothing, which
    // importsEveryKind checks.
    void initTestCase()
    {
        // Build the fixture with MuPDF: every supported kind, replies and things to skip.
        const QString plain = dir.filePath("plain.pdf");
        QVERIFY(folidex::test::writePdf(plain, 2));
        path = dir.filePath("annots.pdf");
        fz_context* c = ctx();
        // The page is kept loaded across all the annotations below, and is dropped only after
        // pdf_update_page has run.
        pdf_document* doc = pdf_open_document(c, plain.toUtf8().constData());
        pdf_page* page = pdf_load_page(c, doc, 0);
        const float red[3] = { 1, 0, 0 };
        const float green[3] = { 0, 1, 0 };

        // The colour, opacity 0.5 and modification time of 86400 seconds, one day after the epoch,
        // are read back as "#FF0000", 0.5 and that day formatted in local time.
        pdf_annot* note = pdf_create_annot(c, page, PDF_ANNOT_TEXT);
        pdf_set_annot_rect(c, note, fz_make_rect(50, 50, 70, 70));
        pdf_set_annot_contents(c, note, "便签");
        pdf_set_annot_author(c, note, "张三");
        pdf_set_annot_color(c, note, 3, red);
        pdf_set_annot_opacity(c, note, 0.5f);
        pdf_set_annot_modification_date(c, note, 86400);
        // Object number of the note's dictionary; it is only checked to be positive once the file
        // has been saved.
        const int noteNum = pdf_to_num(c, pdf_annot_obj(c, note));
        // Both replies share the note's rect, and their /IRT points to the note's object, so the
        // import lists them under the note (2 replies) and not as page records.
        for (const char* text : { "回复一", "回复二" }) {
            pdf_annot* r = pdf_create_annot(c, page, PDF_ANNOT_TEXT);
            pdf_set_annot_rect(c, r, fz_make_rect(50, 50, 70, 70));
            pdf_set_annot_contents(c, r, text);
            pdf_dict_put(c, pdf_annot_obj(c, r), PDF_NAME(IRT), pdf_annot_obj(c, note));
            pdf_drop_annot(c, r);
        }
        // The hidden flag alone must keep this note out of the page's records.
        pdf_annot* hidden = pdf_create_annot(c, page, PDF_ANNOT_TEXT);
        pdf_set_annot_rect(c, hidden, fz_make_rect(80, 80, 100, 100));
        pdf_set_annot_flags(c, hidden, PDF_ANNOT_IS_HIDDEN);
        pdf_drop_annot(c, hidden);

        // Border width 2.9 comes back as thickness 2, so the import truncates the width rather
        // than rounding it.
        pdf_annot* square = pdf_create_annot(c, page, PDF_ANNOT_SQUARE);
        pdf_set_annot_rect(c, square, fz_make_rect(100, 100, 200, 150));
        pdf_set_annot_color(c, square, 3, red);
        pdf_set_annot_interior_color(c, square, 3, green);
        pdf_set_annot_border(c, square, 2.9f);
        pdf_drop_annot(c, square);

        // The arrow's end points are stored relative to its record's rect: the start x comes back
        // as 100 minus the rect's x, the end y as 260 minus the rect's y.
        pdf_annot* arrow = pdf_create_annot(c, page, PDF_ANNOT_LINE);
        pdf_set_annot_line(c, arrow, fz_make_point(100, 200), fz_make_point(150, 260));
        pdf_set_annot_line_ending_styles(c, arrow, PDF_ANNOT_LE_NONE, PDF_ANNOT_LE_OPEN_ARROW);
        pdf_set_annot_color(c, arrow, 3, red);
        pdf_drop_annot(c, arrow);
        // The plain line sets only a stroke colour and no interior colour, so its record's fill
        // colour must come from that stroke colour.
        pdf_annot* line = pdf_create_annot(c, page, PDF_ANNOT_LINE);
        pdf_set_annot_line(c, line, fz_make_point(300, 300), fz_make_point(400, 300));
        pdf_set_annot_color(c, line, 3, green);
        pdf_drop_annot(c, line);

        // Its /DA colour (red) becomes the record's border colour and the /RC colour (green) its
        // text colour, with font Helv at 12.
        pdf_annot* free = pdf_create_annot(c, page, PDF_ANNOT_FREE_TEXT);
        pdf_set_annot_rect(c, free, fz_make_rect(300, 400, 500, 450));
        pdf_set_annot_default_appearance(c, free, "Helv", 12, 3, red);
        pdf_set_annot_contents(c, free, "自由文本"); // (setting contents drops /RC)
        pdf_dict_put_text_string(c, pdf_annot_obj(c, free), PDF_NAME(RC),
                                 "<body style=\"font-size:12pt;color:#00FF00\">x</body>");
        pdf_drop_annot(c, free);

        // The second quad spans x 10 to 60 and y 530 to 550, so it must come back as QRectF(10,
        // 530, 50, 20).
        pdf_annot* hl = pdf_create_annot(c, page, PDF_ANNOT_HIGHLIGHT);
        pdf_add_annot_quad_point(c, hl, fz_make_quad(10, 500, 110, 500, 10, 520, 110, 520));
        pdf_add_annot_quad_point(c, hl, fz_make_quad(10, 530, 60, 530, 10, 550, 60, 550));
        // Corners written from the bottom edge up, as some programs do.
        pdf_add_annot_quad_point(c, hl, fz_make_quad(10, 580, 60, 580, 10, 560, 60, 560));
        pdf_drop_annot(c, hl);

        // At y 900 to 950 this square lies off the page, so the import leaves it out.
        pdf_annot* outside = pdf_create_annot(c, page, PDF_ANNOT_SQUARE);
        pdf_set_annot_rect(c, outside, fz_make_rect(100, 900, 200, 950));
        pdf_drop_annot(c, outside);

        // One stroke of three points with border 3 must come back as a single path of three points
        // and thickness 3.
        pdf_annot* ink = pdf_create_annot(c, page, PDF_ANNOT_INK);
        fz_point pts[3] = { { 20, 600 }, { 40, 620 }, { 60, 610 } };
        int count = 3;
        pdf_set_annot_ink_list(c, ink, 1, &count, pts);
        pdf_set_annot_border(c, ink, 3);
        pdf_drop_annot(c, ink);

        // Appearances are regenerated before the page and the note are released; the note handle
        // was held until now because the replies' /IRT needed its object.
        pdf_update_page(c, page);
        pdf_drop_annot(c, note);
        fz_drop_page(c, &page->super);
        // Default options write the whole file anew to path rather than appending to the plain
        // one.
        pdf_write_options opts {};
        pdf_save_document(c, doc, path.toUtf8().constData(), &opts);
        pdf_drop_document(c, doc);
        QVERIFY(folidex::test::qpdfCheck(path));
        QVERIFY(noteNum > 0);
    }

    // No wait follows openDocument here, so page 0's records exist when it returns; a return value
    // of 1 means the file opened.
    void importsEveryKind()
    {
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        const QList<WSSignData*> page0 = items(doc, 0);
        // note, square, arrow, line, free text, highlight, ink; not the replies, the hidden note,
        // the popup or the square below the page.
        QCOMPARE(page0.size(), 7);
        QVERIFY(items(doc, 1).isEmpty());
        for (WSSignData* s : page0) {
            // Imported records start unedited and not new, and each is bound to its file object by
            // an annotation number above zero and to page 0.
            QVERIFY(!s->getHasEdit());
            QVERIFY(!s->getIsNew());
            QVERIFY(s->getAnnotNum() > 0);
            QCOMPARE(s->getPageNumber(), 0);
        }

        WSSignData* note = ofKind(doc, 0, WSSignType::AnnotData);
        QVERIFY(note);
        QCOMPARE(note->getContent(), QString("便签"));
        QCOMPARE(note->getAuthor(), QString("张三"));
        QCOMPARE(note->getFillColor(), QString("#FF0000"));
        QCOMPARE(note->getAlpha(), 0.5f);
        // The expectation is formatted in local time like the import's, so the test holds in any
        // time zone.
        QCOMPARE(note->getEditTime(), QDateTime::fromSecsSinceEpoch(86400).toString("yyyy-MM-dd hh:mm"));
        // Replies are looked up by the note's object number on page 0; the second is "回复二", so
        // they keep the order in which they were created.
        const QObjectList replies = doc.getRepliesSignDataWithAnnotNum(note->getAnnotNum(), 0);
        QCOMPARE(replies.size(), 2);
        QCOMPARE(qobject_cast<WSSignData*>(replies.at(1))->getContent(), QString("回复二"));

        WSSignData* square = ofKind(doc, 0, WSSignType::AnnotRectData);
        QCOMPARE(square->getBorderColor(), QString("#FF0000"));
        QCOMPARE(square->getFillColor(), QString("#00FF00"));
        QCOMPARE(square->getThickness(), 2);

        WSSignData* arrow = ofKind(doc, 0, WSSignType::AnnotArrowLineData);
        QVERIFY(arrow);
        const QRectF ab = arrow->getRectInPDF();
        // Tolerance 0.01 absorbs float rounding in the rect and point conversion.
        QVERIFY(qAbs(arrow->getStartP().x() - (100 - ab.x())) < 0.01);
        QVERIFY(qAbs(arrow->getEndP().y() - (260 - ab.y())) < 0.01);
        WSSignData* line = ofKind(doc, 0, WSSignType::AnnotLineData);
        QVERIFY(line);
        QCOMPARE(line->getFillColor(), QString("#00FF00")); // no /IC: the line keeps its colour

        WSSignData* free = ofKind(doc, 0, WSSignType::AnnotFreeTextData);
        QCOMPARE(free->getTextColor(), QString("#00FF00"));
        QCOMPARE(free->getBorderColor(), QString("#FF0000"));
        QCOMPARE(free->getFontName(), QString("Helv"));
        QCOMPARE(free->getFontSizeInPDF(), 12.0f);
        QVERIFY(free->getIsMultiline());

        WSSignData* hl = ofKind(doc, 0, WSSignType::AnnotHighlightData);
        QCOMPARE(hl->getHighlightRects().size(), 3);
        QCOMPARE(hl->getHighlightRects().at(1).toRectF(), QRectF(10, 530, 50, 20));
        // The third quad had its corners listed bottom edge first (y 580, then 560), yet it comes
        // back with its top at 560 and height 20, the same shape as the second.
        QCOMPARE(hl->getHighlightRects().at(2).toRectF(), QRectF(10, 560, 50, 20));

        WSSignData* ink = ofKind(doc, 0, WSSignType::AnnotDrawData);
        QVERIFY(ink);
        QCOMPARE(ink->getThickness(), 3);
        QCOMPARE(ink->getDrawPaths().size(), 1);
        QCOMPARE(ink->getDrawPaths().first().toList().size(), 3);
        // Ink becomes a record of its own; the document's freehand draw paths stay empty.
        QVERIFY(doc.getDrawPaths().isEmpty());

        // Importing again adds nothing, ink included.
        QSignalSpy changed(&doc, &WSDocument::signDataChanged);
        // A second run of get_annotations over the same file must find every record and reply
        // already present, so the counts and haveSignData stay unchanged.
        doc.get_annotations();
        QCOMPARE(items(doc, 0).size(), 7);
        QCOMPARE(doc.getRepliesSignDataWithAnnotNum(note->getAnnotNum(), 0).size(), 2);
        QVERIFY(!doc.haveSignData());
    }

    // Pages are skipped by what their /Annots hold: a square sharing a page with a link is still
    // imported, whichever comes first; links alone and hidden entries bring nothing.
    void linksDoNotHideImports()
    {
        const QString plain = dir.filePath("links-plain.pdf");
        QVERIFY(folidex::test::writePdf(plain, 3));
        const QString out = dir.filePath("links.pdf");
        fz_context* c = ctx();
        pdf_document* doc = pdf_open_document(c, plain.toUtf8().constData());
        // Writes a bare annotation dictionary with /F flags straight into the page's /Annots,
        // creating the array when the page has none; no appearance is made for it.
        auto add = [&](int pageNo, const char* subtype, fz_rect rect, int flags) {
            pdf_obj* page = pdf_lookup_page_obj(c, doc, pageNo);
            pdf_obj* annots = pdf_dict_get(c, page, PDF_NAME(Annots));
            if (!pdf_is_array(c, annots))
                annots = pdf_dict_put_array(c, page, PDF_NAME(Annots), 2);
            pdf_obj* a = pdf_add_new_dict(c, doc, 5);
            pdf_dict_put(c, a, PDF_NAME(Type), PDF_NAME(Annot));
            pdf_dict_put_name(c, a, PDF_NAME(Subtype), subtype);
            pdf_dict_put_rect(c, a, PDF_NAME(Rect), rect);
            pdf_dict_put_int(c, a, PDF_NAME(F), flags);
            pdf_array_push(c, annots, a);
            pdf_drop_obj(c, a);
        };
        const fz_rect box = fz_make_rect(100, 100, 200, 150);
        // Page 0 holds only a link, page 1 a link before a square, page 2 a hidden square before a
        // link; only page 1's square may become a record.
        add(0, "Link", box, 0);
        add(1, "Link", box, 0);
        add(1, "Square", box, 0);
        add(2, "Square", box, PDF_ANNOT_IS_HIDDEN);
        add(2, "Link", box, 0);
        pdf_write_options opts {};
        pdf_save_document(c, doc, out.toUtf8().constData(), &opts);
        pdf_drop_document(c, doc);

        WSDocument opened(ctx(), nullptr);
        QCOMPARE(opened.openDocument(QUrl::fromLocalFile(out), ""), 1);
        // QTRY_VERIFY lets the event loop run until the later pages' import has finished, or fails
        // after its timeout.
        QTRY_VERIFY(!opened.isImportPending());
        QVERIFY(items(opened, 0).isEmpty());
        QCOMPARE(items(opened, 1).size(), 1);
        QVERIFY(ofKind(opened, 1, WSSignType::AnnotRectData));
        QVERIFY(items(opened, 2).isEmpty());
    }

    // Many pages loaded in one go (the import then maps the page tree once instead of looking
    // every page up from the root): each page's annotation still becomes a record of its own page.
    void manyPagesKeepTheirRecords()
    {
        // Every page whose index modulo 3 is 2 (2, 5, 8, …) gets no square; every other page gets
        // one shifted right by its index, so a record's left edge names its page: page 7's left
        // edge equals page 0's plus 7.
        const int pages = 80;
        const QString plain = dir.filePath("many-plain.pdf");
        QVERIFY(folidex::test::writePdf(plain, pages));
        const QString out = dir.filePath("many.pdf");
        fz_context* c = ctx();
        pdf_document* doc = pdf_open_document(c, plain.toUtf8().constData());
        for (int p = 0; p < pages; ++p) {
            if (p % 3 == 2)
                continue;
            pdf_page* page = pdf_load_page(c, doc, p);
            pdf_annot* a = pdf_create_annot(c, page, PDF_ANNOT_SQUARE);
            pdf_set_annot_rect(c, a, fz_make_rect(10 + p, 20, 60 + p, 50));
            pdf_update_page(c, page);
            pdf_drop_annot(c, a);
            fz_drop_page(c, &page->super);
        }
        pdf_write_options opts {};
        pdf_save_document(c, doc, out.toUtf8().constData(), &opts);
        pdf_drop_document(c, doc);

        WSDocument opened(ctx(), nullptr);
        QCOMPARE(opened.openDocument(QUrl::fromLocalFile(out), ""), 1);
        QTRY_VERIFY(!opened.isImportPending());
        QCOMPARE(items(opened, 0).size(), 1);
        // Page 0's imported left edge is the base instead of the constant 10, so the check holds
        // however the import maps the rect.
        const qreal left0 = items(opened, 0).first()->getRectInPDF().left();
        for (int p = 1; p < pages; ++p) {
            const QList<WSSignData*> onPage = items(opened, p);
            if (p % 3 == 2) {
                QVERIFY2(onPage.isEmpty(), qPrintable(QString::number(p)));
                continue;
            }
            QCOMPARE(onPage.size(), 1);
            QCOMPARE(onPage.first()->getSignType(), WSSignType::AnnotRectData);
            QCOMPARE(onPage.first()->getRectInPDF().left(), left0 + p);
        }
        // The map is gone again: page operations change the tree, which a kept map would not see.
        pdf_document* pdf = pdf_specifics(c, opened.document());
        QVERIFY(pdf);
        QCOMPARE(pdf->page_map_nesting, 0);
        QVERIFY(!pdf->fwd_page_map);
    }

    // A book: a link on every page, a note on page 0, a square on page 2, ink on page 3, a note
    // with a reply on page 4.
    QString book()
    {
        // The book is built once per run and reused by later tests; an empty string means the
        // plain file could not be written.
        const QString out = dir.filePath("book.pdf");
        if (QFile::exists(out))
            return out;
        const QString plain = dir.filePath("book-plain.pdf");
        if (!folidex::test::writePdf(plain, 6))
            return QString();
        fz_context* c = ctx();
        pdf_document* doc = pdf_open_document(c, plain.toUtf8().constData());
        for (int p = 0; p < 6; ++p) {
            pdf_obj* page = pdf_lookup_page_obj(c, doc, p);
            // Each of the six pages gets a fresh /Annots holding one link, which must bring no
            // record.
            pdf_obj* annots = pdf_dict_put_array(c, page, PDF_NAME(Annots), 1);
            pdf_obj* link = pdf_add_new_dict(c, doc, 3);
            pdf_dict_put(c, link, PDF_NAME(Type), PDF_NAME(Annot));
            pdf_dict_put(c, link, PDF_NAME(Subtype), PDF_NAME(Link));
            pdf_dict_put_rect(c, link, PDF_NAME(Rect), fz_make_rect(10, 10, 60, 30));
            pdf_array_push(c, annots, link);
            pdf_drop_obj(c, link);
        }
        const fz_rect box = fz_make_rect(100, 100, 200, 150);
        // Loads the page, adds the annotation (a box, or one three-point ink stroke), updates and
        // drops the page, and returns the annotation, which the caller must drop.
        auto create = [&](int pageNo, enum pdf_annot_type type) {
            pdf_page* page = pdf_load_page(c, doc, pageNo);
            pdf_annot* a = pdf_create_annot(c, page, type);
            if (type != PDF_ANNOT_INK)
                pdf_set_annot_rect(c, a, box);
            else {
                fz_point pts[3] = { { 20, 600 }, { 40, 620 }, { 60, 610 } };
                int count = 3;
                pdf_set_annot_ink_list(c, a, 1, &count, pts);
            }
            pdf_update_page(c, page);
            fz_drop_page(c, &page->super);
            return a;
        };
        pdf_drop_annot(c, create(0, PDF_ANNOT_TEXT));
        pdf_drop_annot(c, create(2, PDF_ANNOT_SQUARE));
        pdf_drop_annot(c, create(3, PDF_ANNOT_INK));
        // Parent and reply both land on page 4, and the reply's /IRT hangs it under the parent, so
        // counts gives page 4 one record plus one reply, 2.
        pdf_annot* parent = create(4, PDF_ANNOT_TEXT);
        pdf_annot* reply = create(4, PDF_ANNOT_TEXT);
        pdf_dict_put(c, pdf_annot_obj(c, reply), PDF_NAME(IRT), pdf_annot_obj(c, parent));
        pdf_drop_annot(c, reply);
        pdf_drop_annot(c, parent);
        pdf_write_options opts {};
        pdf_save_document(c, doc, out.toUtf8().constData(), &opts);
        pdf_drop_document(c, doc);
        return out;
    }

    // Every annotation of the file, counted by page: [page] = items, replies on the page's notes.
    QList<int> counts(WSDocument& doc)
    {
        // For each page, its records plus the replies under each of them: in the book, page 4
        // gives 1 + 1 = 2 and page 1, with only a link, gives 0.
        QList<int> out;
        for (int p = 0; p < doc.getPageCount(); ++p) {
            int n = items(doc, p).size();
            for (WSSignData* s : items(doc, p))
                n += doc.getRepliesSignDataWithAnnotNum(s->getAnnotNum(), 0).size();
            out.append(n);
        }
        return out;
    }

    // Opening makes the first page's records at once and the other pages' on the next turns of the
    // event loop; a page about to be drawn gets its records first, and nothing is made twice.
    void laterPagesFollowTheFirst()
    {
        const QString file = book();
        QVERIFY(!file.isEmpty());
        // Page by page, the full import of the book: note, nothing, square, ink, note with reply,
        // nothing.
        const QList<int> all { 1, 0, 1, 1, 2, 0 };

        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(file), ""), 1);
        QVERIFY(doc.isImportPending());
        // Straight after opening, only page 0's note exists and the import is still pending.
        QCOMPARE(counts(doc), QList<int>({ 1, 0, 0, 0, 0, 0 }));
        // The user draws and selects while the rest arrives: both are left alone.
        const QVariantList strokes { QVariant(QVariantList { QPointF(1, 1), QPointF(5, 5) }) };
        // One stroke of two points; once the import has finished, the draw paths must still equal
        // it and the note must still be selected.
        doc.setDrawPaths(strokes);
        ofKind(doc, 0, WSSignType::AnnotData)->setIsSelect(true);
        QTRY_VERIFY(!doc.isImportPending());
        QCOMPARE(counts(doc), all);
        QCOMPARE(doc.getDrawPaths(), strokes);
        QVERIFY(ofKind(doc, 0, WSSignType::AnnotData)->getIsSelect());
        QVERIFY(ofKind(doc, 3, WSSignType::AnnotDrawData));
        QVERIFY(!doc.haveSignData());
        // A full re-import after the background import must not duplicate anything.
        doc.get_annotations();
        QCOMPARE(counts(doc), all);

        // A page drawn before the import reached it: its records exist before its image, which
        // leaves the annotation out (the page shows it as an item).
        WSDocument shown(ctx(), nullptr);
        QCOMPARE(shown.openDocument(QUrl::fromLocalFile(file), ""), 1);
        // Page 2 is drawn whole at scale 1 before the import has reached it.
        const QSizeF size = shown.getPageSize(2);
        const QImage image = shown.renderPageToImage(2, 1.0, false, float(size.width()), float(size.height()), 0, 0,
                                                     float(size.width()), float(size.height()));
        QVERIFY(!image.isNull());
        const QImage whole = doc.renderPageToImage(2, 1.0, false, float(size.width()), float(size.height()), 0, 0,
                                                   float(size.width()), float(size.height()));
        // The image equals one drawn from a document whose import already took page 2, so drawing
        // imported page 2 first and left its square out of the image in both.
        QVERIFY(image == whole);
        // Only pages 0 and 2 are imported so far: opening took page 0, drawing took page 2.
        QCOMPARE(counts(shown), QList<int>({ 1, 0, 1, 0, 0, 0 }));
        // ensurePageImported works at once: page 4's note and reply are counted right after the
        // call, with no wait.
        shown.ensurePageImported(4);
        QCOMPARE(counts(shown), QList<int>({ 1, 0, 1, 0, 2, 0 }));
        QTRY_VERIFY(!shown.isImportPending());
        QCOMPARE(counts(shown), all);

        // Closing while the import runs ends it.
        WSDocument closed(ctx(), nullptr);
        QCOMPARE(closed.openDocument(QUrl::fromLocalFile(file), ""), 1);
        // Closing must stop the pending import at once.
        closed.closeDocument();
        QVERIFY(!closed.isImportPending());
        // Twenty milliseconds of event loop give any leftover import step the chance to run; page
        // 2 must still have no records.
        QTest::qWait(20);
        QCOMPARE(items(closed, 2).size(), 0);
    }

    // A save or a page operation before the import finished first takes every page's records:
    // the file's annotations are written once and the records follow their pages.
    void saveAndPageOperationsFinishTheImport()
    {
        const QString source = book();
        QVERIFY(!source.isEmpty());
        // The document layer's own host: saving needs no sign-in.
        WSDocumentHost* appHost = WSDocumentHost::instance();
        WSDocumentHost::setInstance(nullptr);
        // The scope guard puts the application's host back when the test returns, including the
        // early return of a failed check.
        const auto restore = qScopeGuard([appHost] { WSDocumentHost::setInstance(appHost); });
        const QString saved = dir.filePath("book-save.pdf");
        // QFile::copy does not overwrite, so a copy left from an earlier run is removed first.
        QFile::remove(saved);
        QVERIFY(QFile::copy(source, saved));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(saved), ""), 1);
        // A new square on page 5, inserted while the later pages are still waiting to be imported.
        WSSignData* item = doc.createSignData();
        item->setSignType(WSSignType::AnnotRectData);
        item->setPageNumber(5);
        item->setPageSize(doc.getPageSize(5));
        item->setRectInPDF(QRectF(300, 300, 50, 50));
        item->setTmpAnnotNum(doc.newTmpAnnotNum());
        doc.insertSignData(5, item);
        QVERIFY(doc.isImportPending());
        // saveDocument returns 0 on success; it finishes the import before writing, so nothing is
        // pending afterwards.
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(!doc.isImportPending());
        // The book's counts, with page 5 now holding the new square.
        QCOMPARE(counts(doc), QList<int>({ 1, 0, 1, 1, 2, 1 }));
        QVERIFY(!doc.haveSignData());
        QString out;
        // mutool show with "grep" prints each object on one line, so subtypes can be counted: 3
        // notes (page 0 and page 4's two), 2 squares (page 2 and the new one), 1 ink, each written
        // once.
        folidex::test::run("mutool", { "show", saved, "grep" }, &out);
        QCOMPARE(out.count("/Subtype/Text"), 3);
        QCOMPARE(out.count("/Subtype/Square"), 2);
        QCOMPARE(out.count("/Subtype/Ink"), 1);

        // Deleting page 1 before the import reached the later pages: their records move up.
        const QString movedPath = dir.filePath("book-move.pdf");
        QFile::remove(movedPath);
        QVERIFY(QFile::copy(source, movedPath));
        WSDocument moved(ctx(), nullptr);
        QCOMPARE(moved.openDocument(QUrl::fromLocalFile(movedPath), ""), 1);
        // The deletion finishes the import first, so no page's records are lost.
        moved.deletePage(1, 1);
        QVERIFY(!moved.isImportPending());
        // The book's counts with index 1 removed: {1,0,1,1,2,0} becomes {1,1,1,2,0}, each record
        // moved with its page.
        QCOMPARE(counts(moved), QList<int>({ 1, 1, 1, 2, 0 }));
    }

    // A free text whose /M is missing or unreadable shows second 0 of the epoch, never the
    // "-1" MuPDF gives for a date it cannot read (the list showed that as 23:59 of the day before).
    void missingDate_data()
    {
        QTest::addColumn<QByteArray>("m");
        QTest::addColumn<qint64>("secs");
        // A null array means no /M is written at all, while the "empty /M" row writes an empty
        // string.
        QTest::newRow("no /M") << QByteArray() << qint64(0);
        QTest::newRow("unreadable /M") << QByteArray("yesterday") << qint64(0);
        QTest::newRow("empty /M") << QByteArray("") << qint64(0);
        // D:19700102000000Z is one day after the epoch, 86400 seconds.
        QTest::newRow("real /M") << QByteArray("D:19700102000000Z") << qint64(86400);
    }

    void missingDate()
    {
        QFETCH(QByteArray, m);
        QFETCH(qint64, secs);
        const QString plain = dir.filePath("date-plain.pdf");
        QVERIFY(folidex::test::writePdf(plain, 1));
        const QString out = dir.filePath("date.pdf");
        fz_context* c = ctx();
        pdf_document* doc = pdf_open_document(c, plain.toUtf8().constData());
        pdf_page* page = pdf_load_page(c, doc, 0);
        const float red[3] = { 1, 0, 0 };
        pdf_annot* free = pdf_create_annot(c, page, PDF_ANNOT_FREE_TEXT);
        pdf_set_annot_rect(c, free, fz_make_rect(100, 100, 300, 150));
        pdf_set_annot_default_appearance(c, free, "Helv", 12, 3, red);
        pdf_set_annot_contents(c, free, "no date");
        pdf_obj* obj = pdf_annot_obj(c, free);
        // MuPDF's own dates are removed so that the only date the annotation carries is the one
        // the row writes, if any.
        pdf_dict_del(c, obj, PDF_NAME(M));
        pdf_dict_del(c, obj, PDF_NAME(CreationDate));
        if (!m.isNull())
            pdf_dict_put_drop(c, obj, PDF_NAME(M), pdf_new_string(c, m.constData(), m.size()));
        pdf_drop_annot(c, free);
        fz_drop_page(c, &page->super);
        pdf_write_options opts {};
        pdf_save_document(c, doc, out.toUtf8().constData(), &opts);
        pdf_drop_document(c, doc);

        WSDocument wsdoc(ctx(), nullptr);
        QCOMPARE(wsdoc.openDocument(QUrl::fromLocalFile(out), ""), 1);
        WSSignData* item = ofKind(wsdoc, 0, WSSignType::AnnotFreeTextData);
        QVERIFY(item);
        QCOMPARE(item->getEditTime(), QDateTime::fromSecsSinceEpoch(secs).toString("yyyy-MM-dd hh:mm"));
    }

    void lookups()
    {
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        WSSignData* note = ofKind(doc, 0, WSSignType::AnnotData);
        // findAnnot matches only the object number on its own page: a wrong page, an unknown
        // number or page 7 of a two-page file all give null, and findWidget does not return a
        // note.
        QVERIFY(doc.findAnnot(note->getAnnotNum(), 0));
        QVERIFY(!doc.findAnnot(note->getAnnotNum(), 1));
        QVERIFY(!doc.findAnnot(99999, 0));
        QVERIFY(!doc.findAnnot(note->getAnnotNum(), 7));
        QVERIFY(!doc.findWidget(note->getAnnotNum(), 0));
    }

    void richTextColour_data()
    {
        QTest::addColumn<QByteArray>("rc");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("red");
        QTest::newRow("style") << QByteArray("<p style=\"color:#12AB34\">") << true << 0x12;
        // The first "color:" is followed by a name, not a hex colour, so a match must come from
        // the later "color:#FF0000".
        QTest::newRow("second try") << QByteArray("color: red; x color:#FF0000") << true << 0xFF;
        QTest::newRow("bad hex then good") << QByteArray("color:#GG0000;color:#0A0000") << true << 0x0A;
        // Three hex digits are too few for a colour here, so nothing is found.
        QTest::newRow("cut short") << QByteArray("color:#ABC") << false << 0;
        QTest::newRow("none") << QByteArray("font-size:12pt") << false << 0;
        QTest::newRow("empty") << QByteArray("") << false << 0;
    }

    void richTextColour()
    {
        QFETCH(QByteArray, rc);
        QFETCH(bool, found);
        QFETCH(int, red);
        fz_context* c = ctx();
        pdf_document* doc = pdf_create_document(c);
        pdf_obj* dict = pdf_new_dict(c, doc, 1);
        pdf_dict_put_drop(c, dict, PDF_NAME(RC), pdf_new_string(c, rc.constData(), rc.size()));
        // The outputs start at -1; only red is compared, and only when a colour is expected.
        int r = -1, g = -1, b = -1;
        // Declared at block scope so the test can call the importer's parser directly on a
        // dictionary holding only /RC.
        extern bool extract_color_from_rc(fz_context*, pdf_obj*, int*, int*, int*);
        QCOMPARE(extract_color_from_rc(c, dict, &r, &g, &b), found);
        if (found)
            QCOMPARE(r, red);
        pdf_drop_obj(c, dict);
        pdf_drop_document(c, doc);
    }

    // Free texts whose text the file turns (their own /Rotate, or their page turned after they
    // were written) are shown turned as the file draws them, and stay turned when edited and saved.
    void turnedFreeTextsStayTurned()
    {
        const QString plain = dir.filePath("turned-plain.pdf");
        QVERIFY(folidex::test::writePdf(plain, 2));
        const QString turned = dir.filePath("turned.pdf");
        fz_context* c = ctx();
        pdf_document* pdf = pdf_open_document(c, plain.toUtf8().constData());
        const float black[3] = { 0, 0, 0 };
        // Each free text gets its /Rotate before pdf_update_annot, so its appearance is already
        // drawn turned in the saved file.
        auto freeText = [&](int pageIndex, fz_rect rect, int rotate) {
            pdf_page* page = pdf_load_page(c, pdf, pageIndex);
            pdf_annot* a = pdf_create_annot(c, page, PDF_ANNOT_FREE_TEXT);
            pdf_set_annot_rect(c, a, rect);
            pdf_set_annot_contents(c, a, "Sideways text");
            pdf_set_annot_default_appearance(c, a, "Helv", 12, 3, black);
            if (rotate)
                pdf_dict_put_int(c, pdf_annot_obj(c, a), PDF_NAME(Rotate), rotate);
            pdf_update_annot(c, a); // MuPDF draws the text turned by /Rotate
            pdf_drop_annot(c, a);
            fz_drop_page(c, &page->super);
        };
        // Boxes turned 90, 180 and 270 on page 0, and one unturned box on page 1.
        freeText(0, fz_make_rect(60, 60, 90, 260), 90);
        freeText(0, fz_make_rect(150, 60, 350, 90), 180);
        freeText(0, fz_make_rect(400, 60, 430, 260), 270);
        freeText(1, fz_make_rect(60, 60, 260, 90), 0);
        // Page 2 turned after its box was written.
        pdf_dict_put_int(c, pdf_lookup_page_obj(c, pdf, 1), PDF_NAME(Rotate), 90);
        // Null options save with MuPDF's defaults.
        pdf_save_document(c, pdf, turned.toUtf8().constData(), nullptr);
        pdf_drop_document(c, pdf);

        // The document layer's own host: saving needs no sign-in.
        WSDocumentHost* appHost = WSDocumentHost::instance();
        WSDocumentHost::setInstance(nullptr);
        const auto restore = qScopeGuard([appHost] { WSDocumentHost::setInstance(appHost); });
        WSDocument doc(c, nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(turned), ""), 1);
        QTRY_VERIFY(!doc.isImportPending());
        // Clockwise, as the page shows the text.
        auto turns = [&](WSDocument& d) {
            QList<int> out;
            for (int p = 0; p < 2; ++p)
                for (WSSignData* s : items(d, p))
                    if (s->getSignType() == WSSignType::AnnotFreeTextData)
                        out.append(s->getDegree());
            return out;
        };
        // The clockwise turn is 360 minus /Rotate: 90 gives 270, 180 gives 180, 270 gives 90; page
        // 1's unturned box on a page turned 90 also gives 90.
        QCOMPARE(turns(doc), QList<int>({ 270, 180, 90, 90 }));

        // Every free text is edited so that the save must rewrite each one, and its turn must
        // survive that.
        for (int p = 0; p < 2; ++p)
            for (WSSignData* s : items(doc, p))
                if (s->getSignType() == WSSignType::AnnotFreeTextData)
                    s->setContent("Edited and turned");
        QCOMPARE(doc.saveDocument(), 0);
        QCOMPARE(turns(doc), QList<int>({ 270, 180, 90, 90 }));

        // The saved text runs the way it did: its lines' direction as mutool reads the page.
        const QList<QPointF> expected[2] = { { QPointF(0, -1), QPointF(-1, 0), QPointF(0, 1) }, { QPointF(0, 1) } };
        // Captures each line's four bbox numbers and its two direction numbers from mutool's
        // structured-text output.
        const QRegularExpression lineTag(QStringLiteral("<line bbox=\"([-\\d.]+) ([-\\d.]+) ([-\\d.]+) ([-\\d.]+)\"[^>]*"
                                                        "dir=\"([-\\d.]+) ([-\\d.]+)\""));
        for (int p = 0; p < 2; ++p) {
            QList<WSSignData*> boxes;
            for (WSSignData* s : items(doc, p))
                if (s->getSignType() == WSSignType::AnnotFreeTextData)
                    boxes.append(s);
            QCOMPARE(boxes.size(), expected[p].size());
            QString stext;
            // mutool numbers pages from 1, so page index p is asked for as p + 1.
            QCOMPARE(folidex::test::run("mutool", { "draw", "-F", "stext", "-o", "-", turned, QString::number(p + 1) }, &stext), 0);
            QList<int> linesIn(boxes.size(), 0);
            QStringList wrong;
            for (const QRegularExpressionMatch& m : lineTag.globalMatch(stext)) {
                // A line belongs to the record whose rect contains the centre of its bbox.
                const QPointF centre((m.captured(1).toDouble() + m.captured(3).toDouble()) / 2,
                                     (m.captured(2).toDouble() + m.captured(4).toDouble()) / 2);
                const QPointF way(m.captured(5).toDouble(), m.captured(6).toDouble());
                for (int i = 0; i < boxes.size(); ++i) {
                    if (!boxes[i]->getRectInPDF().contains(centre))
                        continue;
                    ++linesIn[i];
                    if (std::abs(way.x() - expected[p][i].x()) > 0.01 || std::abs(way.y() - expected[p][i].y()) > 0.01)
                        wrong << QStringLiteral("page %1 box %2: direction %3,%4").arg(p).arg(i).arg(way.x()).arg(way.y());
                }
            }
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
            // Each box must hold at least one text line, so a box whose text vanished also fails.
            QVERIFY2(!linesIn.contains(0), qPrintable(QStringLiteral("page %1: a box without text").arg(p)));
        }
        QVERIFY(folidex::test::qpdfCheck(turned));
        // The edited text must be found in the saved file's text, so the edit was written and not
        // only kept in the records.
        QVERIFY2(folidex::test::pdfToText(turned).contains("Edited and turned"), "the edited text reaches the file");
    }
};

FOLIDEX_TEST_MAIN(TestAnnotationImport)
#include "tst_annotation_import.moc"
