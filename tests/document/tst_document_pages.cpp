// Page operations of the document: rotation, crop, deletion, blank pages, inserting a file and
// the compressed copy.
#include "FakeDocumentHost.h"
#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSPrompt.h"
#include "WSSignData.h"
#include "pages/PageOperations.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

using namespace folidex::test;

// Qt Test fixture whose private slots each run as one test; every file it makes goes into dir, so
// all files vanish with the fixture, and counter numbers them so that no two share a name.
class TestDocumentPages : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Installed as the global prompt in initTestCase, so every password request, question and
    // warning raised by WSDocument is recorded here or answered from its scripted lists; init
    // clears those lists before each test.
    ScriptedPrompt prompt;
    // Shared by pdf, normalSave and imagePdf, and pre-incremented, so the first file is d1.pdf and
    // later names never repeat within one run.
    int counter = 0;

    // The base context is used by the helpers that open files on their own, apart from the
    // document under test, which has its own context.
    fz_context* ctx() { return WSMupdfManager::instance()->baseContext(); }
    // Saves run only for a signed-in user.
    void signIn(bool in) { folidex::test::documentHost().signedIn = in; }

    // A pending picture-like item, waiting for the next save.
    void addPendingItem(WSDocument& doc, int page)
    {
        // The test below shows that once this item is inserted, haveSignData reports true until a
        // save writes it out.
        WSSignData* item = doc.createSignData();
        item->setSignType(WSSignType::AnnotRectData);
        item->setPageNumber(page);
        item->setPageSize(doc.getPageSize(page));
        item->setRectInPDF(QRectF(20, 20, 80, 40));
        item->setTmpAnnotNum(doc.newTmpAnnotNum());
        doc.insertSignData(page, item);
    }

    // Writes a fresh file with the given page count; empty size or rotation lists leave writePdf's
    // defaults. The page texts the tests compare, such as "Page 1", come from this file.
    QString pdf(int pages, const QList<QSizeF>& sizes = {}, const QList<int>& rotations = {})
    {
        const QString path = dir.filePath(QStringLiteral("d%1.pdf").arg(++counter));
        writePdf(path, pages, sizes, {}, rotations);
        return path;
    }

    // What the save pipeline writes, into a separate file.
    QString normalSave(WSDocument& doc)
    {
        // Writes the in-memory document, with all unsaved changes, to a new file and leaves the
        // opened file alone; returns an empty string if mupdf throws.
        const QString out = dir.filePath(QStringLiteral("saved%1.pdf").arg(++counter));
        // Held for the whole save, as every direct access to doc.document() in this fixture does.
        QMutexLocker locker(&doc.documentLock());
        fz_context* c = doc.context();
        bool ok = true;
        // mupdf reports errors through fz_try/fz_catch rather than C++ exceptions; catching turns
        // a failed save into an empty path, so the comparing test fails instead of the run
        // aborting.
        fz_try(c)
            pdf_save_document(c, pdf_specifics(c, doc.document()), out.toUtf8().constData(), &pdf_default_write_options);
        fz_catch(c)
            ok = false;
        return ok ? out : QString();
    }

    QStringList pageTexts(const QString& path, const QString& password = QString())
    {
        // Pages arrive separated by form feeds. Only one trailing empty piece is dropped, so text
        // ending "Page 2\f\f" keeps its empty blank last page: the split gives ["Page 2", "", ""],
        // and after the removal one "" remains.
        QStringList pages = pdfToText(path, password).split('\f');
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
            pages.removeLast();
        for (QString& p : pages)
            p = p.trimmed();
        return pages;
    }

    // Reads the raw /Rotate value, inherited from a parent Pages node if the page lacks one, with
    // no normalising; two -90 turns therefore read as -180 here.
    int pageRotate(WSDocument& doc, int page)
    {
        QMutexLocker locker(&doc.documentLock());
        fz_context* c = doc.context();
        pdf_obj* obj = pdf_lookup_page_obj(c, pdf_specifics(c, doc.document()), page);
        return pdf_to_int(c, pdf_dict_get_inheritable(c, obj, PDF_NAME(Rotate)));
    }

    // Edits the file directly, outside any WSDocument, and saves it over the same path; the tests
    // call it before opening so the annotation is already part of the file.
    void addSquare(const QString& path, int page, const char* contents)
    {
        pdf_document* d = pdf_open_document(ctx(), path.toUtf8().constData());
        pdf_page* p = pdf_load_page(ctx(), d, page);
        pdf_annot* a = pdf_create_annot(ctx(), p, PDF_ANNOT_SQUARE);
        pdf_set_annot_rect(ctx(), a, fz_make_rect(10, 10, 60, 60));
        pdf_set_annot_contents(ctx(), a, contents);
        // Builds the annotation's appearance before saving, so the saved annotation carries one.
        pdf_update_annot(ctx(), a);
        pdf_drop_annot(ctx(), a);
        // A pdf_page is released through its embedded fz_page.
        fz_drop_page(ctx(), &p->super);
        pdf_save_document(ctx(), d, path.toUtf8().constData(), &pdf_default_write_options);
        pdf_drop_document(ctx(), d);
    }

    // The contents of the Square annotations of each page of a file.
    QList<QStringList> squares(const QString& path)
    {
        // Walks each page's /Annots array in file order and keeps only Square annotations, so a
        // page without any gives an empty list; the result has exactly one entry per page.
        QList<QStringList> out;
        pdf_document* d = pdf_open_document(ctx(), path.toUtf8().constData());
        for (int i = 0; i < pdf_count_pages(ctx(), d); ++i) {
            QStringList page;
            pdf_obj* annots = pdf_dict_get(ctx(), pdf_lookup_page_obj(ctx(), d, i), PDF_NAME(Annots));
            for (int k = 0; k < pdf_array_len(ctx(), annots); ++k) {
                pdf_obj* a = pdf_array_get(ctx(), annots, k);
                if (pdf_name_eq(ctx(), pdf_dict_get(ctx(), a, PDF_NAME(Subtype)), PDF_NAME(Square)))
                    page << QString::fromUtf8(pdf_dict_get_text_string(ctx(), a, PDF_NAME(Contents)));
            }
            out << page;
        }
        pdf_drop_document(ctx(), d);
        return out;
    }

    // A one-page file holding a 300 x 300 RGB image stored with Flate.
    QString imagePdf()
    {
        // The sine and cosine pattern gives smooth continuous-tone pixels. Each value stays
        // between 28 and 228, so the char cast never wraps; for example x = 0, k = 0 gives 128.
        // do_compress stores the image with Flate, which compressCopy later expects to become
        // DCTDecode.
        const QString path = dir.filePath(QStringLiteral("img%1.pdf").arg(++counter));
        fz_context* c = ctx();
        pdf_document* d = pdf_create_document(c);
        const int side = 300;
        QByteArray data;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                for (int k = 0; k < 3; ++k)
                    data.append(char(128 + 100 * std::sin((x + 20 * k) / 10.0) * std::cos(y / 13.0)));
        pdf_obj* dict = pdf_new_dict(c, d, 6);
        pdf_dict_put(c, dict, PDF_NAME(Subtype), PDF_NAME(Image));
        pdf_dict_put_int(c, dict, PDF_NAME(Width), side);
        pdf_dict_put_int(c, dict, PDF_NAME(Height), side);
        pdf_dict_put_int(c, dict, PDF_NAME(BitsPerComponent), 8);
        pdf_dict_put(c, dict, PDF_NAME(ColorSpace), PDF_NAME(DeviceRGB));
        fz_buffer* buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(data.constData()), data.size());
        pdf_obj* image = pdf_add_stream(c, d, buf, dict, 0);
        fz_drop_buffer(c, buf);
        pdf_drop_obj(c, dict);
        pdf_obj* res = pdf_new_dict(c, d, 1);
        pdf_dict_puts(c, pdf_dict_put_dict(c, res, PDF_NAME(XObject), 1), "Im0", image);
        // The matrix scales the unit image square to the 300 x 300 page; 30 is the exact length of
        // this content string.
        buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>("q 300 0 0 300 0 0 cm /Im0 Do Q"), 30);
        pdf_obj* page = pdf_add_page(c, d, fz_make_rect(0, 0, 300, 300), 0, res, buf);
        // -1 appends the page at the end of the empty document.
        pdf_insert_page(c, d, -1, page);
        // The page, resources and image are held by the document once inserted, so these local
        // references are dropped.
        pdf_drop_obj(c, page);
        pdf_drop_obj(c, res);
        pdf_drop_obj(c, image);
        fz_drop_buffer(c, buf);
        pdf_write_options opts = pdf_default_write_options;
        opts.do_compress = 1;
        pdf_save_document(c, d, path.toUtf8().constData(), &opts);
        pdf_drop_document(c, d);
        return path;
    }

    // Returns the Filter name of the first page's Im0 image, or an empty array if there is none;
    // it is used both on a file opened with pdf_open_document and on the document under test.
    QByteArray imageFilter(fz_context* c, pdf_document* d)
    {
        pdf_obj* image = pdf_dict_getp(c, pdf_lookup_page_obj(c, d, 0), "Resources/XObject/Im0");
        return pdf_to_name(c, pdf_dict_get(c, image, PDF_NAME(Filter)));
    }

private slots:
    // Fails early if mupdf has no base context, since every test depends on it.
    void initTestCase()
    {
        QVERIFY(ctx());
        WSPrompt::setInstance(&prompt);
    }
    // Uninstalls the prompt so no global pointer outlives the fixture.
    void cleanupTestCase() { WSPrompt::setInstance(nullptr); }
    // Runs before each test: saving needs a signed-in user, so tests start signed in, and the
    // prompt starts with no answers, no questions and no warnings.
    void init()
    {
        signIn(true);
        prompt.passwords.clear();
        prompt.asked = 0;
        prompt.warnings.clear();
    }

    // Columns are the index range, the selection type and the page indices expected to turn. Type
    // 0 picks even indices, 1 odd and 2 all; an unknown type turns nothing. The first row still
    // expects index 1 to turn, though type 0 otherwise picks only even indices.
    void rotationSets_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("rotated");
        QTest::newRow("one odd page, type 0") << 1 << 1 << 0 << QList<int> { 1 };
        QTest::newRow("0..9 of 5, every page") << 0 << 9 << 2 << QList<int> { 0, 1, 2, 3, 4 };
        QTest::newRow("even indices") << 0 << 4 << 0 << QList<int> { 0, 2, 4 };
        QTest::newRow("odd indices") << 0 << 4 << 1 << QList<int> { 1, 3 };
        QTest::newRow("unknown type") << 0 << 4 << 7 << QList<int> {};
    }

    void rotationSets()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, type);
        QFETCH(QList<int>, rotated);
        // Index 1 starts at 90, so the test checks that a turn adds to the existing value: 90 - 90
        // = 0.
        const QString path = pdf(5, {}, { 0, 90, 0, 0, 0 });
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        // Expected to fire once per call, however many pages turn, and not at all when none do.
        QSignalSpy geometry(&doc, &WSDocument::pageRotateChanged);
        const quint64 epoch = doc.contentEpoch();
        doc.updatePageRotate(start, end, type, -90);
        // Saved at once: the file holds the rotation and nothing is left pending.
        QVERIFY(!doc.haveSignData());
        QString out;
        // mutool lists pages in the file on disk; splitting on "<page " and keeping pieces with
        // "pagenum" leaves one entry per page without the header.
        run("mutool", { "pages", path }, &out);
        const QStringList pages = out.split("<page ", Qt::SkipEmptyParts).filter("pagenum");
        QCOMPARE(pages.size(), 5);
        for (int i = 0; i < 5; ++i) {
            // Worked case for the "even indices" row: index 0 goes 0 → -90, index 1 is not
            // selected and keeps 90, index 2 goes 0 → -90.
            const int base = i == 1 ? 90 : 0;
            const int expected = rotated.contains(i) ? base - 90 : base;
            QCOMPARE(pageRotate(doc, i), expected);
            // A page whose rotation ends at 0 may either drop /Rotate or keep it as 0; both are
            // accepted.
            QVERIFY2(expected == 0 ? !pages.at(i).contains("<Rotate") || pages.at(i).contains("v=\"0\"")
                                   : pages.at(i).contains(QStringLiteral("<Rotate v=\"%1\"").arg(expected)),
                     qPrintable(pages.at(i)));
        }
        QCOMPARE(geometry.count(), rotated.isEmpty() ? 0 : 1);
        if (!rotated.isEmpty()) {
            QVERIFY(doc.contentEpoch() > epoch);
            // Page 0 turned a quarter: its displayed size swaps.
            if (rotated.contains(0))
                QCOMPARE(doc.getPageSize(0), QSizeF(792, 612));
        }
    }

    // The page sets alone, without a document: the range is cut to the pages there are.
    void pageSets_data()
    {
        // pageSet clamps the range to 0..count-1 and then selects by index parity. In the first
        // row, 1..99 over 4 pages gives 1, 2, 3; with a negative start, even indices of 0..5 give
        // 0, 2, 4; a reversed range, zero pages or an unknown type give nothing.
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("all, end past the last page") << 1 << 99 << int(WSDocument::AllIndices) << 4 << QList<int> { 1, 2, 3 };
        QTest::newRow("even, negative start") << -3 << 5 << int(WSDocument::EvenIndices) << 6 << QList<int> { 0, 2, 4 };
        QTest::newRow("odd") << 0 << 5 << int(WSDocument::OddIndices) << 6 << QList<int> { 1, 3, 5 };
        QTest::newRow("start after end") << 3 << 1 << int(WSDocument::AllIndices) << 6 << QList<int> {};
        QTest::newRow("no pages") << 0 << 0 << int(WSDocument::AllIndices) << 0 << QList<int> {};
        QTest::newRow("unknown type") << 0 << 3 << 5 << 6 << QList<int> {};
    }
    void pageSets()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, type);
        QFETCH(int, count);
        QFETCH(QList<int>, pages);
        QCOMPARE(PageOperations::pageSet(start, end, type, count), pages);
    }

    void rotationWithoutSaving()
    {
        // Signed out, nothing can be saved: rotations stay in the document and add up.
        signIn(false);
        const QString path = pdf(2);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        // Without a save, the two turns stay pending in memory and add up in /Rotate.
        doc.updatePageRotate(0, 0, 0, -90);
        doc.updatePageRotate(0, 0, 0, -90);
        QVERIFY(doc.haveSignData());
        QCOMPARE(pageRotate(doc, 0), -180);
        QCOMPARE(doc.getPageRotate(0), -90);
        QString out;
        // mutool numbers pages from 1; this reads the copy written by normalSave, since the opened
        // file itself is not saved.
        run("mutool", { "pages", normalSave(doc), "1" }, &out);
        QVERIFY2(out.contains("<Rotate v=\"-180\""), qPrintable(out));

        // With an item waiting to be written and no save possible, page operations do not go on.
        addPendingItem(doc, 1);
        // Each operation from here on is refused while the item is pending: the rotation leaves
        // /Rotate at 0, the delete and the blank page leave two pages, the insert and the compress
        // return -1, and no target file appears.
        doc.updatePageRotate(1, 1, 0, 90);
        QCOMPARE(pageRotate(doc, 1), 0);
        doc.deletePage(0, 0);
        doc.addBlankPage(0, 0, QSize(0, 0));
        QCOMPARE(doc.insertDocToCurrentDoc(QUrl::fromLocalFile(pdf(1)), 0), -1);
        QCOMPARE(doc.compressDoc(QUrl::fromLocalFile(dir.filePath("never.pdf")), 0.5f), -1);
        QCOMPARE(doc.getPageCount(), 2);
        QVERIFY(!QFile::exists(dir.filePath("never.pdf")));

        // Signed in again, the same rotation saves the item first and then turns the page.
        signIn(true);
        // Now signed in, the same call first writes the pending item, then applies the turn.
        doc.updatePageRotate(1, 1, 0, 90);
        QCOMPARE(pageRotate(doc, 1), 90);
        QVERIFY(!doc.haveSignData());
        QString page2;
        // Reads the file on disk, proving the turn was saved there and not only held in memory.
        run("mutool", { "pages", path, "2" }, &page2);
        QVERIFY2(page2.contains("<Rotate v=\"90\""), qPrintable(page2));
    }

    void crop()
    {
        WSDocument doc(ctx(), nullptr);
        // Four 400 x 600 pages, so the crop fractions turn into whole points.
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(pdf(4, { QSizeF(400, 600), QSizeF(400, 600), QSizeF(400, 600), QSizeF(400, 600) })), ""), 1);
        QSignalSpy finished(&doc, &WSDocument::cropPageFinished);

        // One odd index with type 0 crops nothing.
        doc.cropPage(1, 1, 0, 0.1f, 0.1f, 0.5f, 0.5f);
        QCOMPARE(doc.getPageSize(1), QSizeF(400, 600));
        QVERIFY(!doc.haveSignData());
        // An inverted or empty box is refused.
        doc.cropPage(0, 3, 2, 0.5f, 0.5f, -0.2f, 0.3f);
        doc.cropPage(0, 3, 2, 0.5f, 0.5f, 0.0f, 0.3f);
        QCOMPARE(doc.getPageSize(0), QSizeF(400, 600));
        QVERIFY(!doc.haveSignData());

        // Type 1 selects odd indices 1 and 3. The fractions are of page width and height: x 0.25 ×
        // 400 = 100, y 0.1 × 600 = 60, size 0.5 × 400 = 200 by 0.5 × 600 = 300, so those pages
        // read 200 x 300.
        doc.cropPage(0, 3, 1, 0.25f, 0.1f, 0.5f, 0.5f);
        QCOMPARE(doc.getPageSize(0), QSizeF(400, 600));
        QCOMPARE(doc.getPageSize(1), QSizeF(200, 300));
        QCOMPARE(doc.getPageSize(3), QSizeF(200, 300));
        // The crop is recorded as a page change in the saver, and normalSave shows it reaches a
        // written file.
        QVERIFY(doc.saver().pageChanges().cropped);
        // Four crop calls were made, the refused ones included, and the signal is counted once for
        // each.
        QCOMPARE(finished.count(), 4);

        const QString saved = normalSave(doc);
        QString out;
        run("mutool", { "pages", saved, "2" }, &out);
        // x 100..300, y (from the top) 60..360 → PDF y 240..540.
        QVERIFY2(out.contains("<CropBox l=\"100\" b=\"240\" r=\"300\" t=\"540\""), qPrintable(out));
        // Cropping keeps all four pages, each still with its text.
        QCOMPARE(pageTexts(saved).size(), 4);
    }

    void deletePages()
    {
        const QString path = pdf(6);
        // Squares go on indices 4 and 0 so the test can check that annotations stay with their
        // pages across the delete.
        addSquare(path, 4, "on page 5");
        addSquare(path, 0, "on page 1");
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QSignalSpy counted(&doc, &WSDocument::pageCountChanged);

        // Refusals: out of range, reversed, every page.
        doc.deletePage(-1, 2);
        doc.deletePage(0, 6);
        doc.deletePage(3, 2);
        doc.deletePage(0, 5);
        QCOMPARE(doc.getPageCount(), 6);
        QCOMPARE(counted.count(), 0);

        // The current page lies inside the deleted range 2..3; the test expects it reset to 0.
        doc.setCurrentPage(3);
        doc.deletePage(2, 3);
        QCOMPARE(doc.getPageCount(), 4);
        QCOMPARE(doc.getCurrentPage(), 0);
        QCOMPARE(counted.count(), 1);
        // Written at once.
        QVERIFY(!doc.haveSignData());
        QVERIFY(qpdfCheck(path));
        // Indices 2 and 3 are gone, so the old index 4 becomes index 2 and its annotation moves
        // with it.
        QCOMPARE(pageTexts(path), (QStringList { "Page 1", "Page 2", "Page 5", "Page 6" }));
        QCOMPARE(squares(path), (QList<QStringList> { { "on page 1" }, {}, { "on page 5" }, {} }));
    }

    void blankPages()
    {
        WSDocument doc(ctx(), nullptr);
        // Two pages of different sizes show which size a blank page takes.
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(pdf(2, { QSizeF(500, 700), QSizeF(612, 792) })), ""), 1);
        QSignalSpy counted(&doc, &WSDocument::pageCountChanged);
        // A zero size makes the blank page take the 500 x 700 of the page at the target index; the
        // text check below shows it goes before that page.
        doc.addBlankPage(0, 0, QSize(0, 0));
        QCOMPARE(doc.getPageCount(), 3);
        QCOMPARE(doc.getPageSize(0), QSizeF(500, 700));
        QCOMPARE(counted.count(), 1);
        // With 1 in the second argument and an explicit size, the blank page lands after index 2,
        // at index 3.
        doc.addBlankPage(2, 1, QSize(300, 400));
        QCOMPARE(doc.getPageCount(), 4);
        QCOMPARE(doc.getPageSize(3), QSizeF(300, 400));
        // Read from the opened file on disk, so a blank page is written as soon as it is added.
        QCOMPARE(pageTexts(doc.getFilePath()), (QStringList { "", "Page 1", "Page 2", "" }));
        // Out of range: nothing happens.
        doc.addBlankPage(9, 0, QSize(0, 0));
        QCOMPARE(doc.getPageCount(), 4);
    }

    void insertFile()
    {
        const QString path = pdf(2);
        addSquare(path, 1, "kept");
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        const QString source = pdf(3, { QSizeF(300, 300), QSizeF(300, 300), QSizeF(300, 300) });

        // A URL that is not a local file is refused with -1.
        QCOMPARE(doc.insertDocToCurrentDoc(QUrl("https://example.invalid/a.pdf"), 0), -1);
        // A file that is gone or damaged is refused with the reason, never silently.
        QCOMPARE(doc.insertDocToCurrentDoc(QUrl::fromLocalFile(dir.filePath("missing.pdf")), 0), -1);
        const QString damaged = dir.filePath("damaged.pdf");
        {
            QFile f(damaged);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.7\n1 0 obj\n<< /Type /Catalog");
        }
        QCOMPARE(doc.insertDocToCurrentDoc(QUrl::fromLocalFile(damaged), 0), -1);
        // A missing file and a damaged one give the same message, each naming its file.
        QCOMPARE(prompt.warnings, (QStringList { "错误|无法插入文件“missing.pdf”：文件已损坏或无法读取", "错误|无法插入文件“damaged.pdf”：文件已损坏或无法读取" }));
        QCOMPARE(doc.getPageCount(), 2);

        // Before page 1: the inserted pages take indices 0 to 2.
        QCOMPARE(doc.insertDocToCurrentDoc(QUrl::fromLocalFile(source), 0), 1);
        QCOMPARE(doc.getPageCount(), 5);
        QCOMPARE(doc.getPageSize(0), QSizeF(300, 300));
        QCOMPARE(pageTexts(path), (QStringList { "Page 1", "Page 2", "Page 3", "Page 1", "Page 2" }));
        // The annotation that was on the old index 1 now sits on the last page.
        QCOMPARE(squares(path).last(), QStringList { "kept" });
    }

    void insertProtectedFile()
    {
        const QString plainSource = pdf(1, { QSizeF(200, 200) });
        const QString source = dir.filePath("protected_source.pdf");
        // The source needs the user password srcpass to open; 256 selects qpdf's AES-256
        // encryption.
        QVERIFY(qpdfEncrypt(plainSource, source, "srcpass", "srcowner", 256));

        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(pdf(2)), ""), 1);
        // No scripted answer counts as a cancel: -1 and no warning, since the one warning checked
        // below comes from the wrong password.
        QCOMPARE(doc.insertDocToCurrentDoc(QUrl::fromLocalFile(source), 2), -1); // cancelled
        prompt.passwords = QStringList { "nope" };
        QCOMPARE(doc.insertDocToCurrentDoc(QUrl::fromLocalFile(source), 2), -1);
        QCOMPARE(prompt.warnings, QStringList { "错误|密码错误,无法插入文件" });
        QCOMPARE(doc.getPageCount(), 2);
        prompt.passwords = QStringList { "srcpass" };
        QCOMPARE(doc.insertDocToCurrentDoc(QUrl::fromLocalFile(source), 2), 1);
        QCOMPARE(doc.getPageCount(), 3);
        QCOMPARE(doc.getPageSize(2), QSizeF(200, 200));
        // The inserted page keeps its own text "Page 1" after the two originals.
        QCOMPARE(pageTexts(normalSave(doc)), (QStringList { "Page 1", "Page 2", "Page 1" }));
    }

    // A source whose permissions forbid changes or printing gives its pages up only for its edit
    // password, asked as the reader asks before a change; a cancel or a wrong one inserts nothing
    // and says why. An open password that is the edit password is enough.
    void insertRestrictedFile_data()
    {
        // open is the qpdf user password (empty means none), restrictions are qpdf permission
        // flags, answers are the scripted replies in order, asked is the expected number of
        // prompts, and an empty warning marks a row where the insert succeeds.
        QTest::addColumn<QString>("open");
        QTest::addColumn<QStringList>("restrictions");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("warning");
        const QStringList noEditing { "--modify=none", "--print=none", "--extract=n" };
        QTest::newRow("edit password only, cancelled") << "" << noEditing << QStringList {} << 1
                                                       << "错误|未输入编辑密码,无法插入文件“restricted.pdf”";
        QTest::newRow("edit password only, wrong") << "" << noEditing << QStringList { "nope" } << 1
                                                   << "错误|编辑密码错误,无法插入文件“restricted.pdf”";
        QTest::newRow("edit password only, right") << "" << noEditing << QStringList { "owner" } << 1 << "";
        // The open password is answered first and nothing is left for the edit prompt, so two
        // prompts are made and the insert is refused.
        QTest::newRow("no printing, open password, cancelled") << "open" << QStringList { "--print=none" }
                                                               << QStringList { "open" } << 2
                                                               << "错误|未输入编辑密码,无法插入文件“restricted.pdf”";
        QTest::newRow("no printing, both passwords") << "open" << QStringList { "--print=none" }
                                                     << QStringList { "open", "owner" } << 2 << "";
        // The owner password given at the open prompt also counts as the edit password, so only
        // one prompt is made.
        QTest::newRow("no printing, edit password opens it") << "open" << QStringList { "--print=none" }
                                                             << QStringList { "owner" } << 1 << "";
    }
    void insertRestrictedFile()
    {
        QFETCH(QString, open);
        QFETCH(QStringList, restrictions);
        QFETCH(QStringList, answers);
        QFETCH(int, asked);
        QFETCH(QString, warning);
        const QString source = dir.filePath("restricted.pdf");
        // Every row writes the same name, so the old file is removed first.
        QFile::remove(source);
        QString output;
        // qpdf exits with 3 when it succeeds with warnings, which some of these permission
        // combinations can give, so 3 is accepted as well as 0.
        const int made = run("qpdf", QStringList { "--encrypt", open, "owner", "256" } + restrictions + QStringList { "--", pdf(1, { QSizeF(200, 200) }), source }, &output);
        QVERIFY2(made == 0 || made == 3, qPrintable(output));
        const QString path = pdf(2);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        prompt.passwords = answers;
        const bool inserted = warning.isEmpty();
        QCOMPARE(doc.insertDocToCurrentDoc(QUrl::fromLocalFile(source), 2), inserted ? 1 : -1);
        QCOMPARE(prompt.asked, asked);
        QCOMPARE(prompt.warnings, inserted ? QStringList() : QStringList { warning });
        QCOMPARE(doc.getPageCount(), inserted ? 3 : 2);
        // Checked on both outcomes, so a refused insert must also leave the target file valid and
        // unchanged in its pages.
        QVERIFY(qpdfCheck(path));
        QCOMPARE(pageTexts(path), inserted ? (QStringList { "Page 1", "Page 2", "Page 1" }) : (QStringList { "Page 1", "Page 2" }));
    }

    void compressCopy()
    {
        // An encrypted source: the copy is made with the password known in memory.
        const QString plainImage = imagePdf();
        const QString path = dir.filePath("protected_image.pdf");
        QVERIFY(qpdfEncrypt(plainImage, path, "imgpass", "imgowner", 256));
        WSDocument doc(ctx(), nullptr);
        // The test expects 2 for a file opened with a password, where plain files give 1.
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), "imgpass"), 2);
        // A snapshot of the bytes, compared at the end to prove the compress never writes the
        // opened file.
        const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();

        const QString target = dir.filePath("smaller.pdf");
        // 0 means a copy was written elsewhere; it must be smaller, still open with the same
        // password, and hold its image re-encoded as DCTDecode.
        QCOMPARE(doc.compressDoc(QUrl::fromLocalFile(target), 0.5f), 0);
        QVERIFY(QFileInfo(target).size() < QFileInfo(path).size());
        QString check;
        QVERIFY2(run("qpdf", { "--check", "--password=imgpass", target }, &check) == 0, qPrintable(check));
        pdf_document* written = pdf_open_document(ctx(), target.toUtf8().constData());
        // The copy is encrypted, so its objects cannot be read until the password is
        // authenticated.
        QVERIFY(pdf_authenticate_password(ctx(), written, "imgpass"));
        QCOMPARE(imageFilter(ctx(), written), QByteArray("DCTDecode"));
        pdf_drop_document(ctx(), written);

        // The document in use and the file keep their images.
        {
            QMutexLocker locker(&doc.documentLock());
            // The document in memory still has the Flate image, so the recompression works on a
            // copy.
            QCOMPARE(imageFilter(doc.context(), pdf_specifics(doc.context(), doc.document())), QByteArray("FlateDecode"));
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);

        QCOMPARE(doc.compressDoc(QUrl("https://example.invalid/x.pdf"), 0.5f), -1);
        // A target that cannot be written fails with its cause, not only "压缩失败".
        prompt.warnings.clear();
        QCOMPARE(doc.compressDoc(QUrl::fromLocalFile(dir.filePath("no/such/folder/x.pdf")), 0.5f), -1);
        QCOMPARE(prompt.warnings, QStringList { "压缩失败，因为文件所在的文件夹不存在，文件“x.pdf”保持不变" });
        const QString locked = dir.filePath("locked-target.pdf");
        QVERIFY(QFile::copy(path, locked));
        // Owner-read only makes the target unwritable; last() is compared because earlier warnings
        // remain in the list.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner));
        QCOMPARE(doc.compressDoc(QUrl::fromLocalFile(locked), 0.5f), -1);
        QCOMPARE(prompt.warnings.last(), QString("压缩失败，因为没有写入权限，文件“locked-target.pdf”保持不变"));
    }

    // Compressing a signed file onto itself rewrites it and so breaks its signature: asked
    // first; cancelled, the file is untouched. A copy elsewhere is not asked about.
    void compressSignedFileOntoItselfAsks()
    {
        const QString path = dir.filePath("signed-compress.pdf");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // A minimal file whose AcroForm holds a /Sig field with a signature value, enough for
            // the document to count as signed.
            f.write(pdfFromObjects({
                "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
                "<< /Type /Annot /Subtype /Widget /FT /Sig /T (S) /Rect [0 0 0 0] /P 3 0 R /F 132 /V 5 0 R >>",
                "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 0 0 0] /Contents <00> >>",
            }));
        }
        const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        prompt.questions.clear();
        // A copy to another path rewrites nothing, so no question is asked.
        QCOMPARE(doc.compressDoc(QUrl::fromLocalFile(dir.filePath("signed-copy.pdf")), 0.5f), 0);
        QCOMPARE(prompt.questions, QStringList());

        // Answer 1 declines: the call returns 1, the file bytes stay as they were, and no warning
        // is added.
        prompt.messageAnswer = 1;
        QCOMPARE(doc.compressDoc(QUrl::fromLocalFile(path), 0.5f), 1);
        QCOMPARE(prompt.questions, QStringList { "提示|压缩会重写文件，文件中的数字签名将失效，是否继续？" });
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        f.close();
        QVERIFY(prompt.warnings.isEmpty());

        prompt.messageAnswer = 0;
        // Answer 0 goes on and rewrites the file, so the question has now been asked twice; the
        // answer is then set back to -1 and the result must still pass qpdf's check.
        QCOMPARE(doc.compressDoc(QUrl::fromLocalFile(path), 0.5f), 0);
        prompt.messageAnswer = -1;
        QCOMPARE(prompt.questions.size(), 2);
        QVERIFY(qpdfCheck(path));
    }
};

// Q_OBJECT is declared in a .cpp file, so the moc output included on the next line must be
// compiled with it.
FOLIDEX_TEST_MAIN(TestDocumentPages)
#include "tst_document_pages.moc"
