// Page-tree operations of the engine, checked on the written files with mutool, qpdf and pdftotext.
#include "TestSupport.h"
#include "vesk-util/vesk_compress.h"
#include "vesk-util/vesk_pages.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace folidex::test;

// Qt test object sharing one MuPDF context, created in initTestCase and dropped in
// cleanupTestCase, across all test slots. Each test writes its inputs into the temporary folder
// with writePdf, runs an engine call on an open pdf_document, then checks the file saved
// afterwards with mutool, qpdf or pdftotext. Fixed file names such as rot_in.pdf are overwritten
// by every data row.
class TestEnginePages : public QObject
{
    Q_OBJECT

    fz_context* ctx = nullptr;
    // Holds every fixture and output for the whole run. annotatedFixture stores its result here
    // and later tests reuse it.
    QTemporaryDir dir;

    // The caller owns the returned document and must release it with pdf_drop_document. Unlike
    // save, this has no fz_try.
    pdf_document* open(const QString& path) { return pdf_open_document(ctx, path.toUtf8().constData()); }

    // Wraps the MuPDF save in fz_try/fz_catch, so a write error becomes false for QVERIFY instead
    // of unwinding through the test.
    bool save(pdf_document* doc, const QString& path)
    {
        bool ok = true;
        fz_try(ctx)
            pdf_save_document(ctx, doc, path.toUtf8().constData(), &pdf_default_write_options);
        fz_catch(ctx)
            ok = false;
        return ok;
    }

    // One entry per page: the attributes mutool prints for it.
    QStringList mutoolPages(const QString& path)
    {
        QString out;
        // A non-zero exit status gives an empty list, so a page-count comparison fails instead of
        // parsing partial output.
        if (run("mutool", { "pages", path }, &out) != 0)
            return {};
        QStringList pages;
        // Text before the first page element also becomes a part; only parts starting with
        // "pagenum" are kept. simplified() folds each page, nested elements included, onto one
        // line for the later regex searches.
        const QStringList parts = out.split("<page ", Qt::SkipEmptyParts);
        for (const QString& p : parts)
            if (p.startsWith("pagenum"))
                pages << p.simplified();
        return pages;
    }

    QString rotateOf(const QString& mutoolPage)
    {
        // The sign is allowed because angles such as -180 are written unreduced. A page with no
        // Rotate element is reported as "0", so unrotated pages match "0" in the data rows.
        QRegularExpression re("<Rotate v=\"(-?\\d+)\"");
        auto m = re.match(mutoolPage);
        return m.hasMatch() ? m.captured(1) : QString("0");
    }

    // Page texts in order, from pdftotext's form-feed separated output.
    QStringList pageTexts(const QString& path, const QString& password = QString())
    {
        // pdftotext ends every page with a form feed, so the split leaves one trailing blank part,
        // which is dropped. Example: two textless pages give "\f\f", split to three empty parts,
        // and the result is two empty strings.
        QStringList pages = pdfToText(path, password).split('\f');
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        for (QString& p : pages)
            p = p.trimmed();
        return pages;
    }

    // A two-page fixture whose MediaBox and /Rotate are inherited from the page tree, and whose
    // first page carries a Square with its Popup, a reply to the Square and a Link.
    QString annotatedFixture()
    {
        // The file is built once and then returned from the cache. Later tests only open it and
        // never save onto it, so every caller gets the same two pages.
        const QString base = dir.filePath("annot_base.pdf");
        const QString out = dir.filePath("annotated.pdf");
        if (QFile::exists(out))
            return out;
        writePdf(base, 2, { QSizeF(400, 500), QSizeF(400, 500) });
        pdf_document* doc = open(base);
        // MediaBox and Rotate 90 go on the Pages root and MediaBox is deleted from each page, so
        // both pages get these values only by inheritance.
        pdf_obj* pages = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
        pdf_dict_put_rect(ctx, pages, PDF_NAME(MediaBox), fz_make_rect(0, 0, 400, 500));
        pdf_dict_put_int(ctx, pages, PDF_NAME(Rotate), 90);
        pdf_obj* page0 = pdf_lookup_page_obj(ctx, doc, 0);
        for (int i = 0; i < 2; ++i)
            pdf_dict_del(ctx, pdf_lookup_page_obj(ctx, doc, i), PDF_NAME(MediaBox));

        // Makes an indirect annotation dict with P pointing at the first page. The reference from
        // pdf_add_object_drop is owned by the caller and released after it is pushed into Annots.
        auto addAnnot = [&](const char* subtype) {
            pdf_obj* a = pdf_new_dict(ctx, doc, 6);
            pdf_dict_put(ctx, a, PDF_NAME(Type), PDF_NAME(Annot));
            pdf_dict_put_drop(ctx, a, PDF_NAME(Subtype), pdf_new_name(ctx, subtype));
            pdf_dict_put_rect(ctx, a, PDF_NAME(Rect), fz_make_rect(50, 50, 150, 150));
            pdf_dict_put(ctx, a, PDF_NAME(P), page0);
            pdf_obj* ref = pdf_add_object_drop(ctx, doc, a);
            return ref;
        };
        pdf_obj* square = addAnnot("Square");
        pdf_dict_put_text_string(ctx, square, PDF_NAME(Contents), "square note");
        pdf_obj* popup = addAnnot("Popup");
        // Popup and Square point at each other, and the reply points at the Square through IRT.
        // These are the links the merge test expects to be gone after copying.
        pdf_dict_put(ctx, popup, PDF_NAME(Parent), square);
        pdf_dict_put(ctx, square, PDF_NAME(Popup), popup);
        pdf_obj* reply = addAnnot("Text");
        pdf_dict_put(ctx, reply, PDF_NAME(IRT), square);
        pdf_obj* link = addAnnot("Link");
        // The Annots order is Square, Popup, Text, Link. The merge test expects only the Square to
        // survive.
        pdf_obj* annots = pdf_dict_put_array(ctx, page0, PDF_NAME(Annots), 4);
        for (pdf_obj* a : { square, popup, reply, link }) {
            pdf_array_push(ctx, annots, a);
            pdf_drop_obj(ctx, a);
        }
        save(doc, out);
        pdf_drop_document(ctx, doc);
        return out;
    }

    QStringList annotSubtypes(pdf_document* doc, int page)
    {
        QStringList out;
        // Reads the page's own Annots entry and returns the subtype names in array order.
        pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, page), PDF_NAME(Annots));
        for (int i = 0; i < pdf_array_len(ctx, annots); ++i)
            out << pdf_to_name(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, annots, i), PDF_NAME(Subtype)));
        return out;
    }

private slots:
    void initTestCase()
    {
        // Uses the default allocator and store. The registered handlers let clipPage reopen saved
        // files with fz_open_document.
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        fz_register_document_handlers(ctx);
        QVERIFY(dir.isValid());
    }
    void cleanupTestCase() { fz_drop_context(ctx); }

    void rotatePages_data()
    {
        // initial gives each page's starting Rotate. indices and deltas are parallel arrays of the
        // same length. expected is the Rotate text mutool reports for each page.
        QTest::addColumn<QList<int>>("initial");
        QTest::addColumn<QList<int>>("indices");
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("270 + 90 is written as 360") << QList<int> { 270, 0 } << QList<int> { 0 } << QList<int> { 90 }
                                                    << QStringList { "360", "0" };
        QTest::newRow("counter-clockwise twice") << QList<int> { 0, 0 } << QList<int> { 1, 1 } << QList<int> { -90, -90 }
                                                 << QStringList { "0", "-180" };
        // Page 0 becomes 90+90=180, page 1 keeps 180, and page 2 becomes 0-270=-270. Sums are not
        // reduced into 0..359, as the 360 row also shows.
        QTest::newRow("mixed set") << QList<int> { 90, 180, 0 } << QList<int> { 0, 2 } << QList<int> { 90, -270 }
                                   << QStringList { "180", "180", "-270" };
        // Claimed turns beyond a full one keep their angle; the sum does not overflow.
        QTest::newRow("largest integer") << QList<int> { 2147483647, -2147483647 - 1 } << QList<int> { 0, 1 }
                                         << QList<int> { 90, -90 } << QStringList { "217", "-218" };
    }

    void rotatePages()
    {
        QFETCH(QList<int>, initial);
        QFETCH(QList<int>, indices);
        QFETCH(QList<int>, deltas);
        QFETCH(QStringList, expected);
        const QString in = dir.filePath("rot_in.pdf");
        const QString out = dir.filePath("rot_out.pdf");
        QVERIFY(writePdf(in, initial.size(), {}, {}, initial));
        pdf_document* doc = open(in);
        // The count passed is indices.size(). The second row lists index 1 twice, so its two -90
        // turns add up to -180.
        QCOMPARE(vesk_rotate_pages(ctx, doc, indices.constData(), deltas.constData(), indices.size()), 0);
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);
        const QStringList pages = mutoolPages(out);
        QCOMPARE(pages.size(), expected.size());
        for (int i = 0; i < pages.size(); ++i)
            QCOMPARE(rotateOf(pages.at(i)), expected.at(i));
    }

    void rotateAddsToInheritedRotation()
    {
        pdf_document* doc = open(annotatedFixture());
        const int idx[] = { 1 };
        const int delta[] = { 90 };
        QCOMPARE(vesk_rotate_pages(ctx, doc, idx, delta, 1), 0);
        // Page 1 has no Rotate of its own. The inherited 90 plus the delta 90 is written onto the
        // page dict itself; pdf_dict_get would not find an inherited value. The document is never
        // saved, so the cached fixture keeps its state.
        QCOMPARE(pdf_to_int(ctx, pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, 1), PDF_NAME(Rotate))), 180);
        QCOMPARE(vesk_rotate_pages(ctx, doc, nullptr, delta, 1), -1);
        pdf_drop_document(ctx, doc);
    }

    void clipPage_data()
    {
        QTest::addColumn<int>("rotate");
        // rect is left, top, right, bottom in displayed page space with y pointing down. result is
        // 0 when the box is taken and 1 when it is refused. boundAfter is the page size MuPDF
        // reports after saving.
        QTest::addColumn<QList<float>>("rect");
        QTest::addColumn<int>("result");
        QTest::addColumn<QSizeF>("boundAfter");
        // The /CropBox written (l, b, r, t in PDF space), for the boxes that are taken.
        QTest::addColumn<QList<double>>("cropBox");
        // Example on the 612 × 792 page: l=100, b=792-400=392, r=300, t=792-100=692.
        QTest::newRow("inside") << 0 << QList<float> { 100, 100, 300, 400 } << 0 << QSizeF(200, 300)
                                << QList<double> { 100, 392, 300, 692 };
        QTest::newRow("exactly the page") << 0 << QList<float> { 0, 0, 612, 792 } << 0 << QSizeF(612, 792)
                                          << QList<double> { 0, 0, 612, 792 };
        // Turned a quarter clockwise the page shows 792 × 612: its displayed top-left corner is
        // the PDF origin, displayed x runs up PDF y and displayed y runs along PDF x.
        QTest::newRow("rotated page") << 90 << QList<float> { 0, 0, 100, 50 } << 0 << QSizeF(100, 50)
                                      << QList<double> { 0, 0, 50, 100 };
        // Displayed x 200..500 becomes PDF y 200..500, and displayed y 100..300 becomes PDF x
        // 100..300. The bound therefore shows 300 × 200.
        QTest::newRow("rotated page, off the corner") << 90 << QList<float> { 200, 100, 500, 300 } << 0
                                                      << QSizeF(300, 200) << QList<double> { 100, 200, 300, 500 };
        // Upside down, displayed x is mirrored about 612, so 100..300 becomes PDF x 312..512,
        // while displayed y 100..400 maps straight onto PDF y.
        QTest::newRow("upside down") << 180 << QList<float> { 100, 100, 300, 400 } << 0 << QSizeF(200, 300)
                                     << QList<double> { 312, 100, 512, 400 };
        // A negative left edge, left greater than right, and zero width are all refused. The page
        // keeps its full size and no CropBox is checked.
        QTest::newRow("outside") << 0 << QList<float> { -10, 0, 300, 400 } << 1 << QSizeF(612, 792) << QList<double> {};
        QTest::newRow("inverted") << 0 << QList<float> { 300, 100, 100, 400 } << 1 << QSizeF(612, 792) << QList<double> {};
        QTest::newRow("empty") << 0 << QList<float> { 100, 100, 100, 400 } << 1 << QSizeF(612, 792) << QList<double> {};
    }

    void clipPage()
    {
        QFETCH(int, rotate);
        QFETCH(QList<float>, rect);
        QFETCH(int, result);
        QFETCH(QSizeF, boundAfter);
        QFETCH(QList<double>, cropBox);
        const QString in = dir.filePath("clip_in.pdf");
        const QString out = dir.filePath("clip_out.pdf");
        QVERIFY(writePdf(in, 1, {}, {}, { rotate }));
        pdf_document* doc = open(in);
        QCOMPARE(vesk_clip_page(ctx, doc, 0, PageRect { rect[0], rect[1], rect[2], rect[3] }), result);
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);

        // The saved file is reopened through the generic document layer so fz_bound_page applies
        // both CropBox and Rotate. Rounding absorbs float error.
        fz_document* check = fz_open_document(ctx, out.toUtf8().constData());
        fz_page* page = fz_load_page(ctx, check, 0);
        const fz_rect b = fz_bound_page(ctx, page);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, check);
        QCOMPARE(QSizeF(qRound(b.x1 - b.x0), qRound(b.y1 - b.y0)), boundAfter);
        const QStringList pages = mutoolPages(out);
        QCOMPARE(pages.size(), 1);
        // Exact check of left and top for unrotated pages that were taken. The check at 229 covers
        // every taken row with a tolerance of 0.01.
        if (result == 0 && rotate == 0) {
            // Page space (y down) maps to PDF space (y up): top 100 becomes 792 - 100.
            QRegularExpression re("<CropBox l=\"(\\S+)\" b=\"(\\S+)\" r=\"(\\S+)\" t=\"(\\S+)\"");
            auto m = re.match(pages.first());
            QVERIFY2(m.hasMatch(), qPrintable(pages.first()));
            QCOMPARE(m.captured(1).toDouble(), double(rect[0]));
            QCOMPARE(m.captured(4).toDouble(), 792.0 - rect[1]);
        }
        if (!cropBox.isEmpty()) {
            QRegularExpression re("<CropBox l=\"(\\S+)\" b=\"(\\S+)\" r=\"(\\S+)\" t=\"(\\S+)\"");
            auto m = re.match(pages.first());
            QVERIFY2(m.hasMatch(), qPrintable(pages.first()));
            for (int i = 0; i < 4; ++i)
                QVERIFY2(qAbs(m.captured(i + 1).toDouble() - cropBox[i]) < 0.01, qPrintable(pages.first()));
        }
    }

    void createBlankPages()
    {
        const QString in = dir.filePath("blank_in.pdf");
        const QString out = dir.filePath("blank_out.pdf");
        QVERIFY(writePdf(in, 2));
        pdf_document* doc = open(in);
        // On the two-page file this puts three blank pages between the existing pages, the first
        // of them at index 2 with a box of 300 × 400. A null document is refused with -1.
        QCOMPARE(vesk_create_page(ctx, doc, 0, 1, 3, 0, 0, 300, 400), 0);
        QCOMPARE(vesk_create_page(ctx, nullptr, 0, 1, 3, 0, 0, 300, 400), -1);
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);
        QVERIFY(qpdfCheck(out));
        // The blank pages carry no text, so they show up as empty strings between the two original
        // texts.
        QCOMPARE(pageTexts(out), (QStringList { "Page 1", "", "", "", "Page 2" }));
        const QStringList pages = mutoolPages(out);
        QCOMPARE(pages.size(), 5);
        QVERIFY2(pages.at(2).contains("r=\"300\" t=\"400\""), qPrintable(pages.at(2)));
    }

    void mergeCopiesPagesWithoutRepliesPopupsLinks()
    {
        const QString dest = dir.filePath("merge_dest.pdf");
        const QString out = dir.filePath("merge_out.pdf");
        QVERIFY(writePdf(dest, 2));
        pdf_document* dst = open(dest);
        pdf_document* src = open(annotatedFixture());
        // Both source pages before the destination's second page.
        QCOMPARE(vesk_merge_api2(ctx, dst, src, 0, 1, 1), 0);
        QCOMPARE(vesk_merge_api2(ctx, dst, src, 1, 0, 0), -1);
        // Of the four annotations on the copied first source page, only the Square is kept. Its
        // Popup and P entries are removed as well.
        QCOMPARE(annotSubtypes(dst, 1), QStringList { "Square" });
        pdf_obj* copied = pdf_lookup_page_obj(ctx, dst, 1);
        // Inherited entries travel with the page.
        QVERIFY(pdf_dict_get(ctx, copied, PDF_NAME(MediaBox)));
        QCOMPARE(pdf_to_int(ctx, pdf_dict_get(ctx, copied, PDF_NAME(Rotate))), 90);
        pdf_obj* square = pdf_array_get(ctx, pdf_dict_get(ctx, copied, PDF_NAME(Annots)), 0);
        QVERIFY(!pdf_dict_get(ctx, square, PDF_NAME(Popup)));
        QVERIFY(!pdf_dict_get(ctx, square, PDF_NAME(P)));
        QVERIFY(save(dst, out));
        pdf_drop_document(ctx, src);
        pdf_drop_document(ctx, dst);
        QVERIFY(qpdfCheck(out));
        QCOMPARE(pageTexts(out), (QStringList { "Page 1", "Page 1", "Page 2", "Page 2" }));
        QCOMPARE(mutoolPages(out).size(), 4);
    }

    void mergeMulti()
    {
        const QString a = dir.filePath("mm_a.pdf");
        const QString plainB = dir.filePath("mm_b_plain.pdf");
        const QString b = dir.filePath("mm_b.pdf");
        QVERIFY(writePdf(a, 2));
        QVERIFY(writePdf(plainB, 1, { QSizeF(300, 300) }));
        // The single 300 × 300 page is encrypted with the user password "open1" and owner password
        // "owner1", using 256-bit encryption.
        QVERIFY(qpdfEncrypt(plainB, b, "open1", "owner1", 256));
        // The byte arrays stay alive for the whole test, so the raw pointers in paths remain
        // valid.
        const QByteArray pa = a.toUtf8(), pb = b.toUtf8();
        const char* paths[] = { pa.constData(), pb.constData() };

        const QString out = dir.filePath("mm_out.pdf");
        // Passwords run parallel to paths, with nullptr for the unencrypted first file.
        const char* good[] = { nullptr, "open1" };
        QCOMPARE(vesk_merge_multi(ctx, paths, 2, out.toUtf8().constData(), good), 0);
        QVERIFY(qpdfCheck(out));
        QCOMPARE(pageTexts(out), (QStringList { "Page 1", "Page 2", "Page 1" }));

        const QString bad = dir.filePath("mm_bad.pdf");
        const char* wrong[] = { nullptr, "nope" };
        // A wrong password, or no password array at all, for the encrypted input gives -5, and no
        // output file is created.
        QCOMPARE(vesk_merge_multi(ctx, paths, 2, bad.toUtf8().constData(), wrong), -5);
        QCOMPARE(vesk_merge_multi(ctx, paths, 2, bad.toUtf8().constData(), nullptr), -5);
        QVERIFY(!QFile::exists(bad));

        // A count of zero or a null output path is refused with -1.
        QCOMPARE(vesk_merge_multi(ctx, paths, 0, bad.toUtf8().constData(), good), -1);
        QCOMPARE(vesk_merge_multi(ctx, paths, 2, nullptr, good), -1);
        // An output folder that does not exist: the save fails, nothing is left behind.
        QCOMPARE(vesk_merge_multi(ctx, paths, 2, dir.filePath("missing/out.pdf").toUtf8().constData(), good), -1);
        // Looks in the temporary folder for hidden files with the .folidex-save- prefix, to
        // confirm none were left by the failed saves.
        QCOMPARE(QDir(dir.path()).entryList({ ".folidex-save-*" }, QDir::Hidden | QDir::Files), QStringList());
    }

    void mergeMultiReplacesTargetAtomically()
    {
        // Merging into an existing, read-only-mode file keeps its mode and replaces it whole.
        const QString a = dir.filePath("at_a.pdf");
        const QString out = dir.filePath("at_out.pdf");
        QVERIFY(writePdf(a, 3));
        QVERIFY(writePdf(out, 1));
        // The target already exists with one page and owner-only read/write permission.
        QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray pa = a.toUtf8();
        const char* paths[] = { pa.constData() };
        QCOMPARE(vesk_merge_multi(ctx, paths, 1, out.toUtf8().constData(), nullptr), 0);
        QCOMPARE(pageTexts(out).size(), 3);
        // After the merge the target has three pages and still has no group or other read bits, so
        // the old file's permissions carried over.
        QCOMPARE(QFileInfo(out).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }

    void splitAndSort()
    {
        const QString in = dir.filePath("split_in.pdf");
        QVERIFY(writePdf(in, 5));
        pdf_document* doc = open(in);
        const QString range = dir.filePath("range.pdf");
        // Indices are zero-based and inclusive: 1..2 gives the second and third pages. The end 5
        // lies past the last index 4, and 2..1 is inverted; both give -1.
        QCOMPARE(vesk_split_with_range(ctx, doc, range.toUtf8().constData(), 1, 2), 0);
        QCOMPARE(pageTexts(range), (QStringList { "Page 2", "Page 3" }));
        QCOMPARE(vesk_split_with_range(ctx, doc, range.toUtf8().constData(), 3, 5), -1);
        QCOMPARE(vesk_split_with_range(ctx, doc, range.toUtf8().constData(), 2, 1), -1);

        const QByteArray stem = dir.filePath("part").toUtf8();
        // Five pages in chunks of two make three files, numbered part-1 to part-3, and the call
        // returns that count. The last file holds only page 5. A chunk size of 0 gives -1.
        QCOMPARE(vesk_split_pdf(ctx, doc, stem.constData(), 2), 3);
        QCOMPARE(vesk_split_pdf(ctx, doc, stem.constData(), 0), -1);
        QCOMPARE(pageTexts(dir.filePath("part-1.pdf")), (QStringList { "Page 1", "Page 2" }));
        QCOMPARE(pageTexts(dir.filePath("part-3.pdf")), QStringList { "Page 5" });

        const int order[] = { 4, 3, 2, 1, 0 };
        // order gives the new sequence of old indices, so 4..0 reverses the pages. A count of 4
        // does not match the five pages and gives -1; the final text shows that refused call did
        // not change the order.
        QCOMPARE(vesk_sort_page(ctx, doc, order, 5), 0);
        QCOMPARE(vesk_sort_page(ctx, doc, order, 4), -1);
        const QString sorted = dir.filePath("sorted.pdf");
        QVERIFY(save(doc, sorted));
        pdf_drop_document(ctx, doc);
        QVERIFY(qpdfCheck(sorted));
        QCOMPARE(pageTexts(sorted), (QStringList { "Page 5", "Page 4", "Page 3", "Page 2", "Page 1" }));
    }

    void metadataAndInspection()
    {
        const QString in = dir.filePath("meta_in.pdf");
        QVERIFY(writePdf(in, 1));
        pdf_document* doc = open(in);
        // The result is a null-terminated array of key and value strings. On a fresh file the
        // first slot is already null, so only the array itself is freed.
        char** none = vesk_getMetadata(ctx, doc);
        QVERIFY(!none[0] && !none[1]);
        fz_free(ctx, none);
        // A non-ASCII value is accepted. Writing Title a second time replaces the first value
        // instead of adding a second pair.
        QCOMPARE(vesk_editMetaData(ctx, doc, "Title", "标题"), 0);
        QCOMPARE(vesk_editMetaData(ctx, doc, "Title", "Second"), 0);
        QCOMPARE(vesk_editMetaData(ctx, doc, nullptr, "x"), -1);
        char** meta = vesk_getMetadata(ctx, doc);
        QCOMPARE(QByteArray(meta[0]), QByteArray("Title"));
        QCOMPARE(QByteArray(meta[1]), QByteArray("Second"));
        QVERIFY(!meta[2] && !meta[3]);
        for (int i = 0; meta[i]; ++i)
            fz_free(ctx, meta[i]);
        fz_free(ctx, meta);

        // On the written page the text box starts at x ≥ 72. The blank page added at index 1 gives
        // an all-zero rect.
        const fz_rect text = vesk_getTextBbox(ctx, doc, 0);
        QVERIFY(!fz_is_empty_rect(text));
        QVERIFY(text.x0 >= 72 && text.y0 < 792);
        QCOMPARE(vesk_create_page(ctx, doc, 0, 1, 1, 0, 0, 100, 100), 0);
        const fz_rect blank = vesk_getTextBbox(ctx, doc, 1);
        QVERIFY(blank.x0 == 0 && blank.y0 == 0 && blank.x1 == 0 && blank.y1 == 0);

        // For this document the result is 1 at threshold 700 and 0 at 1000.
        QCOMPARE(vesk_juge_doc_is_HD(ctx, doc, 700), 1);
        QCOMPARE(vesk_juge_doc_is_HD(ctx, doc, 1000), 0);
        pdf_drop_document(ctx, doc);
    }

    void rasterCopy()
    {
        const QString in = dir.filePath("raster_in.pdf");
        QVERIFY(writePdf(in, 2, { QSizeF(400, 600), QSizeF(600, 400) }));
        pdf_document* doc = open(in);
        const QString shrunk = dir.filePath("raster1.pdf");
        const QString kept = dir.filePath("raster2.pdf");
        // With 50, mode 1 turned the 400 × 600 first page into 200 × 300. Mode 2 kept the 600 ×
        // 400 second page at its size. Mode 3 wrote no file.
        vesk_compressDoc(ctx, doc, 1, shrunk.toUtf8().constData(), 50);
        vesk_compressDoc(ctx, doc, 2, kept.toUtf8().constData(), 50);
        vesk_compressDoc(ctx, doc, 3, dir.filePath("raster3.pdf").toUtf8().constData(), 50);
        pdf_drop_document(ctx, doc);
        QVERIFY(!QFile::exists(dir.filePath("raster3.pdf")));
        QVERIFY(qpdfCheck(shrunk));
        QVERIFY(qpdfCheck(kept));
        const QStringList small = mutoolPages(shrunk);
        QCOMPARE(small.size(), 2);
        QVERIFY2(small.at(0).contains("r=\"200\" t=\"300\""), qPrintable(small.at(0)));
        QVERIFY2(mutoolPages(kept).at(1).contains("r=\"600\" t=\"400\""), qPrintable(mutoolPages(kept).at(1)));
        // Pictures only: no text left.
        QCOMPARE(pageTexts(kept), (QStringList { "", "" }));
        // Image files starting with tempPic must not be left in the folder after compression.
        QCOMPARE(QDir(dir.path()).entryList({ "tempPic*" }), QStringList());
    }
};

FOLIDEX_TEST_MAIN(TestEnginePages)
#include "tst_engine_pages.moc"
