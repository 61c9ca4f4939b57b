// Files from strangers: damaged, lying or hostile files open, show and save without harm, or are
// refused cleanly; whatever is written opens again.
#include "FakeDocumentHost.h"
#include "DamagedPdf.h"
#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "save/WSSaveWriter.h"
#include "WSSignData.h"
#include "stamps/WSHeaderFooterSetModel.h"
#include "stamps/WSWaterMarkModel.h"
#include "ws_written_check.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

class TestForeignFiles : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    fz_context* ctx() { return WSMupdfManager::instance()->baseContext(); }

    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool write(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
    }
    static QByteArray sha(const QByteArray& data)
    {
        return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    }

    // The objects of a one-page file showing a line of text, with annots as the page's /Annots.
    static QList<QByteArray> pageObjects(const QByteArray& annots)
    {
        const QByteArray content = "BT /F1 24 Tf 72 700 Td (the page) Tj ET";
        return {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >>"
                + (annots.isEmpty() ? QByteArray() : " /Annots " + annots) + " >>",
            "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        };
    }

    // That file with extra objects after the first five.
    static QByteArray onePage(const QByteArray& annots, const QList<QByteArray>& extra = {})
    {
        return folidex::test::pdfFromObjects(pageObjects(annots) + extra);
    }

    // A MuPDF document over bytes (kept alive by the caller), or null.
    static pdf_document* openBytes(fz_context* ctx, const QByteArray& bytes, fz_stream** stream)
    {
        const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.constData());
        const size_t len = size_t(bytes.size());
        pdf_document* doc = nullptr;
        fz_var(doc);
        *stream = nullptr;
        fz_try(ctx) {
            *stream = fz_open_memory(ctx, data, len);
            doc = pdf_open_document_with_stream(ctx, *stream);
        }
        fz_catch(ctx)
            doc = nullptr;
        return doc;
    }

    static void addRectangle(WSDocument& doc, int page)
    {
        WSSignData* item = doc.createSignData();
        item->setSignType(WSSignType::AnnotRectData);
        item->setPageNumber(page);
        item->setPageSize(doc.getPageSize(page));
        item->setRectInPDF(QRectF(50, 50, 80, 40));
        item->setFillColor(QStringLiteral("#FF0000"));
        item->setTmpAnnotNum(doc.newTmpAnnotNum());
        doc.insertSignData(page, item);
    }

    // Saves the document into its file, checks the file with qpdf and that a fresh open of it
    // holds `items` items on page 1. The last step of a test: it returns early on a failure.
    void saveAndCountReopened(WSDocument& doc, const QString& path, int items)
    {
        QCOMPARE(doc.saveDocument(), int(WSDocument::SaveOk));
        QVERIFY(!doc.haveSignData());
        QString report;
        QVERIFY2(folidex::test::qpdfCheck(path, &report), qPrintable(report));
        WSDocument again(ctx(), nullptr);
        QCOMPARE(again.openDocument(QUrl::fromLocalFile(path), QString()), int(WSDocument::OpenNoPassword));
        again.finishImport();
        QCOMPARE(again.getSignDataWithPage(0).size(), items);
    }

    enum PackedCopy {
        InBodyToo, // the inner object stream also stands whole in the body of the file
        OnlyPacked, // it stands only inside the other object stream
        WithoutData, // the other object stream holds its dictionary alone
    };

private slots:
    void unreadableObjectsDoNotStopTheSave_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::newRow("dictionary with a key that is no name")
            << QByteArray("<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] (key) 1 >>");
        QTest::newRow("nesting deeper than the parser takes")
            << "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /X " + QByteArray(100000, '[')
                + QByteArray(100000, ']') + " >>";
    }

    // An object of the file that cannot be read (the page shows without it) must not make every
    // save of the file fail: it is written as null, as other readers take it.
    void unreadableObjectsDoNotStopTheSave()
    {
        QFETCH(QByteArray, object);
        const QString path = dir.filePath(QStringLiteral("unreadable-%1.pdf").arg(QTest::currentDataTag()));
        QVERIFY(write(path, onePage("[6 0 R]", { object })));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), QString()), int(WSDocument::OpenNoPassword));
        QVERIFY(!doc.renderPageToImage(0, 0.5).isNull());
        addRectangle(doc, 0);
        saveAndCountReopened(doc, path, 1);
    }

    void initTestCase() { folidex::test::documentHost().signedIn = true; }

    void everyPageTakesRoom_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QSizeF>("size");
        const QByteArray common = "/Type /Page /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >>";
        // MuPDF cannot load it (a cycle of parents): it is shown as a damaged page.
        QTest::newRow("its own parent") << "<< " + common + " /Parent 3 0 R /MediaBox [0 0 300 400] >>" << QSizeF(612, 792);
        QTest::newRow("zero user unit") << "<< " + common + " /Parent 2 0 R /MediaBox [0 0 300 400] /UserUnit 0 >>"
                                        << QSizeF(612, 792);
    }

    // A page whose size cannot be worked out, or comes out without area, is still a page of the
    // view: it is never left out with a size of zero or less.
    void everyPageTakesRoom()
    {
        QFETCH(QByteArray, page);
        QFETCH(QSizeF, size);
        QList<QByteArray> objects = pageObjects(QByteArray());
        objects[2] = page;
        const QString path = dir.filePath(QStringLiteral("room-%1.pdf").arg(QTest::currentDataTag()));
        QVERIFY(write(path, folidex::test::pdfFromObjects(objects)));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), QString()), int(WSDocument::OpenNoPassword));
        QCOMPARE(doc.getPageCount(), 1);
        QCOMPARE(doc.getPageSize(0), size);
        QCOMPARE(doc.getMaxWidth(), float(size.width()));
    }

    // The same in a long document, whose page tree is walked a few pages at a time.
    void everyPageOfLongDocumentTakesRoom()
    {
        const int pages = 80;
        QList<QByteArray> objects = pageObjects(QByteArray());
        QByteArray kids;
        for (int i = 0; i < pages; ++i) {
            const int num = int(objects.size()) + 1;
            kids += QByteArray::number(num) + " 0 R ";
            QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R >>";
            if (i == 0 || i == 3)
                page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /UserUnit 0 /Contents 4 0 R >>";
            objects.append(page);
        }
        objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
        const QString path = dir.filePath("room-long.pdf");
        QVERIFY(write(path, folidex::test::pdfFromObjects(objects)));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), QString()), int(WSDocument::OpenNoPassword));
        QCOMPARE(doc.getPageCount(), pages);
        QCOMPARE(doc.getPageSize(0), QSizeF(612, 792));
        QCOMPARE(doc.getPageSize(1), QSizeF(300, 400));
        QCOMPARE(doc.getPageSize(3), QSizeF(612, 792));
    }

    void damagedPageCostsOnlyItself_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("array nested 100,000 deep") << folidex::test::deeplyNestedSecondPage();
        QTest::newRow("key that is no name") << folidex::test::brokenKeySecondPage();
    }

    // A page whose object cannot be read costs that page alone: the document opens with all its
    // pages, the damaged one at the document's size and drawn empty with a note saying so (in the
    // page view and its thumbnail); search and saving go on around it, and the saved file keeps
    // the page's place.
    void damagedPageCostsOnlyItself()
    {
        QFETCH(QByteArray, file);
        const QString path = dir.filePath(QStringLiteral("damaged-%1.pdf").arg(file.size()));
        QVERIFY(write(path, file));
        QString mutool;
        folidex::test::run("mutool", { "info", path }, &mutool);
        QVERIFY2(mutool.contains("Pages: 3"), qPrintable(mutool.right(300)));

        WSDocument doc(ctx(), nullptr);
        QSignalSpy notices(&doc, &WSDocument::pageFailureNotice);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), QString()), int(WSDocument::OpenNoPassword));
        QCOMPARE(doc.getPageCount(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(doc.getPageSize(i), QSizeF(500, 700));

        for (int i : { 0, 2 }) {
            const QImage page = doc.renderPageToImage(i, 1, false, 500, 700, 0, 0, 500, 700);
            QCOMPARE(page.size(), QSize(500, 700));
            QVERIFY(folidex::test::darkPixels(page) > 100);
            QCOMPARE(folidex::test::notePixels(page), 0);
        }
        const QImage damaged = doc.renderPageToImage(1, 1, false, 500, 700, 0, 0, 500, 700);
        QCOMPARE(damaged.size(), QSize(500, 700));
        QVERIFY(folidex::test::notePixels(damaged, 300, 400) > 1000);
        QCOMPARE(folidex::test::notePixels(damaged, 0, 300) + folidex::test::notePixels(damaged, 400), 0);
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("第 2 页已损坏，无法显示"));
        const QImage thumb = doc.getCachedPageImage(1, 1.0f, true, 100, 140, 0, 0, 100, 140);
        QCOMPARE(thumb.size(), QSize(100, 140));
        QVERIFY(folidex::test::notePixels(thumb) > 100);

        doc.search(QStringLiteral("page"));
        doc.waitForSearch();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(doc.find().hits().size(), 2);
        QCOMPARE(doc.find().hits().at(0).page, 0);
        QCOMPARE(doc.find().hits().at(1).page, 2);

        addRectangle(doc, 0);
        QCOMPARE(doc.saveDocument(), int(WSDocument::SaveOk));
        QString report;
        QVERIFY2(folidex::test::qpdfCheck(path, &report), qPrintable(report));
        folidex::test::run("mutool", { "info", path }, &mutool);
        QVERIFY2(mutool.contains("Pages: 3"), qPrintable(mutool.right(300)));
        WSDocument again(ctx(), nullptr);
        QCOMPARE(again.openDocument(QUrl::fromLocalFile(path), QString()), int(WSDocument::OpenNoPassword));
        QCOMPARE(again.getPageCount(), 3);
        QCOMPARE(again.getPageSize(1), QSizeF(500, 700));
        QVERIFY(folidex::test::darkPixels(again.renderPageToImage(2, 1, false, 500, 700, 0, 0, 500, 700)) > 100);
        again.finishImport();
        QCOMPARE(again.getSignDataWithPage(0).size(), 1);
    }

    // A rectangle filled in opaque red on the page, at (50, 50) from its top left, 80 x 40.
    static void addRedRectangle(WSDocument& doc, int page)
    {
        WSSignData* item = doc.createSignData();
        item->setSignType(WSSignType::AnnotRectData);
        item->setPageNumber(page);
        item->setPageSize(doc.getPageSize(page));
        item->setRectInPDF(QRectF(50, 50, 80, 40));
        item->setFillColor(QStringLiteral("#FF0000"));
        item->setBorderColor(QStringLiteral("#FF0000"));
        item->setAlpha(1.0f);
        item->setTmpAnnotNum(doc.newTmpAnnotNum());
        doc.insertSignData(page, item);
    }

    // Pixels of the red rectangle addRedRectangle draws.
    static int redPixels(const QImage& image)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                count += qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
            }
        }
        return count;
    }

    // Page page (1-based) of a file as mutool draws it at 72 dpi; a null image on failure.
    QImage mutoolPage(const QString& path, int page, const QString& password)
    {
        const QString png = path + QStringLiteral(".mutool.png");
        QStringList args { "draw", "-q", "-r", "72", "-o", png };
        if (!password.isEmpty())
            args << "-p" << password;
        args << path << QString::number(page);
        if (folidex::test::run("mutool", args) != 0)
            return QImage();
        QImage image(png);
        QFile::remove(png);
        return image;
    }

    void damagedPageSurvivesEverySave_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("operation");
        // Where the damaged page is after the operation (1-based), and how many pages there are.
        QTest::addColumn<int>("damagedAt");
        QTest::addColumn<int>("pages");
        const QByteArray deep300 = folidex::test::threePagesWithDamagedSecond("/X " + QByteArray(300, '[') + QByteArray(300, ']'));
        const QByteArray deep100k = folidex::test::deeplyNestedSecondPage();
        QTest::newRow("300 deep, save") << deep300 << "save" << 2 << 3;
        QTest::newRow("300 deep, save as") << deep300 << "save as" << 2 << 3;
        QTest::newRow("300 deep, rotate page 1") << deep300 << "rotate" << 2 << 3;
        QTest::newRow("300 deep, delete page 3") << deep300 << "delete" << 2 << 2;
        QTest::newRow("300 deep, blank page after page 1") << deep300 << "insert" << 3 << 4;
        QTest::newRow("300 deep, open password") << deep300 << "password" << 2 << 3;
        QTest::newRow("100,000 deep, save") << deep100k << "save" << 2 << 3;
        QTest::newRow("100,000 deep, save as") << deep100k << "save as" << 2 << 3;
        QTest::newRow("100,000 deep, open password") << deep100k << "password" << 2 << 3;
        QTest::newRow("key that is no name, save as") << folidex::test::brokenKeySecondPage() << "save as" << 2 << 3;
        QTest::newRow("100,000 deep, compress to a new name") << deep100k << "compress as" << 2 << 3;
        QTest::newRow("100,000 deep, compress onto itself") << deep100k << "compress" << 2 << 3;
        QTest::newRow("300 deep, compress onto itself") << deep300 << "compress" << 2 << 3;
        QTest::newRow("100,000 deep, header and footer") << deep100k << "header" << 2 << 3;
        QTest::newRow("300 deep, header and footer") << deep300 << "header" << 2 << 3;
        QTest::newRow("100,000 deep, watermark") << deep100k << "watermark" << 2 << 3;

        // The carried text of each damaged object ends at its own end: not at an "endobj" in a
        // string or an "endstream" in a comment of its data, and not (its data running straight
        // into "endstream", as qpdf writes encrypted streams) at a later object's "endstream".
        const QByteArray deep = "/X " + QByteArray(300, '[') + QByteArray(300, ']');
        QTest::newRow("endobj in a string, save") << folidex::test::threePagesWithDamagedSecond("/Note (endobj) " + deep) << "save" << 2 << 3;
        const QByteArray content = "BT /F1 36 Tf 72 600 Td (page 2) Tj ET";
        const QByteArray commented = content + " % endstream endobj\n";
        const struct
        {
            const char* tag;
            QByteArray stream;
            bool last; // the last stream of the file: no "endstream" after it
        } streams[] = {
            { "data into endstream, its length, save",
              "<< /Length " + QByteArray::number(content.size()) + " " + deep + " >>\nstream\n" + content + "endstream", true },
            { "data into endstream, wrong length, save", "<< /Length 100 " + deep + " >>\nstream\n" + content + "endstream", false },
            { "endstream in its data, save",
              "<< /Length " + QByteArray::number(commented.size()) + " " + deep + " >>\nstream\n" + commented + "\nendstream", false },
        };
        for (const auto& row : streams) {
            // Page 2 and its content stream both damaged; the stream is object 7, or 10 at the end.
            QList<QByteArray> objects = folidex::test::threePageObjects(deep);
            if (row.last) {
                objects[3].replace("/Contents 7 0 R", "/Contents 10 0 R");
                objects.append(row.stream);
            } else {
                objects[6] = row.stream;
            }
            QTest::newRow(row.tag) << folidex::test::pdfFromObjects(objects) << "save" << 2 << 3;
        }
    }

    // A page MuPDF cannot read but other readers show (poppler draws its text) is written as the
    // file had it by every save, whatever else the save rewrites: it stays damaged in the window
    // and whole everywhere else, and the rest of the save (a rectangle on page 1) is there.
    void damagedPageSurvivesEverySave()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, operation);
        QFETCH(int, damagedAt);
        QFETCH(int, pages);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]+"), "-");
        const QString path = dir.filePath(QStringLiteral("survives-%1.pdf").arg(tag));
        QVERIFY(write(path, file));
        QVERIFY(write(path + ".orig", file));
        QVERIFY(folidex::test::pdfToText(path).contains("page 2"));

        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), QString()), int(WSDocument::OpenNoPassword));
        QCOMPARE(doc.getPageCount(), 3);
        addRedRectangle(doc, 0);
        QString saved = path;
        QString password;
        if (operation == "save") {
            QCOMPARE(doc.saveDocument(), int(WSDocument::SaveOk));
        } else if (operation == "save as") {
            saved = dir.filePath(QStringLiteral("survives-%1-as.pdf").arg(tag));
            QCOMPARE(doc.saveDocumentAs(QUrl::fromLocalFile(saved).toString()), int(WSDocument::SaveOk));
        } else if (operation == "rotate") {
            doc.updatePageRotate(0, 0, 0, 90);
        } else if (operation == "delete") {
            doc.deletePage(2, 2);
        } else if (operation == "insert") {
            doc.addBlankPage(0, 1, QSize(300, 400));
        } else if (operation == "password") {
            password = QStringLiteral("open-sesame");
            QVERIFY(doc.resetPWD(password, QString()));
        } else if (operation == "compress as") {
            saved = dir.filePath(QStringLiteral("survives-%1-small.pdf").arg(tag));
            QCOMPARE(doc.compressDoc(QUrl::fromLocalFile(saved), 0.5f), 0);
        } else if (operation == "compress") {
            QCOMPARE(doc.compressDoc(QUrl(), 0.5f), 0);
        } else if (operation == "header") {
            doc.headerFooterSetModel()->setCenterFooterText(QStringLiteral("FOOTER <<1>>"));
            doc.updateHeaderFooterToDocument();
            QCOMPARE(doc.saveDocument(), int(WSDocument::SaveOk));
        } else if (operation == "watermark") {
            doc.waterMarkModel()->setTextContent(QStringLiteral("DRAFT"));
            doc.updateWaterMarkToDocument(-1);
            doc.confirmAfterAddWater();
            QCOMPARE(doc.saveDocument(), int(WSDocument::SaveOk));
        }
        QVERIFY(!doc.haveSignData() || operation == "password");
        QCOMPARE(doc.getPageCount(), pages);

        // Other readers show the damaged page's text where it now is.
        QStringList args;
        if (!password.isEmpty())
            args << "-upw" << password;
        args << "-f" << QString::number(damagedAt) << "-l" << QString::number(damagedAt) << saved << "-";
        QString text;
        QCOMPARE(folidex::test::run("pdftotext", args, &text), 0);
        QVERIFY2(text.contains("page 2"), qPrintable(text.left(300)));
        // Ghostscript too, where it showed the page in the original.
        const QStringList gs { "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=txtwrite", "-sOutputFile=-" };
        QString original;
        folidex::test::run("gs", gs + QStringList { "-dFirstPage=2", "-dLastPage=2", path + ".orig" }, &original);
        if (original.contains("page 2")) {
            QStringList gsArgs = gs;
            if (!password.isEmpty())
                gsArgs << "-sPDFPassword=" + password;
            gsArgs << "-dFirstPage=" + QString::number(damagedAt) << "-dLastPage=" + QString::number(damagedAt) << saved;
            folidex::test::run("gs", gsArgs, &text);
            QVERIFY2(text.contains("page 2"), qPrintable(text.left(300)));
        }
        QString report;
        QStringList check { "--check" };
        if (!password.isEmpty())
            check << "--password=" + password;
        // qpdf finds nothing wrong, or (an array nested past its own limit, a key that is no
        // name) warns about the page as it warned about the original.
        const int before = folidex::test::run("qpdf", { "--check", path + ".orig" });
        const int rc = folidex::test::run("qpdf", check << saved, &report);
        QVERIFY2(rc == 0 || rc == before, qPrintable(report.right(600)));
        QString info;
        QStringList infoArgs { "info" };
        if (!password.isEmpty())
            infoArgs << "-p" << password;
        folidex::test::run("mutool", infoArgs << saved, &info);
        QVERIFY2(info.contains(QStringLiteral("Pages: %1").arg(pages)), qPrintable(info.right(300)));

        // The rectangle is on page 1 as poppler and mutool draw it.
        const QString prefix = saved + ".poppler";
        QStringList ppm { "-r", "72", "-f", "1", "-l", "1", "-png", "-singlefile" };
        if (!password.isEmpty())
            ppm << "-upw" << password;
        QCOMPARE(folidex::test::run("pdftoppm", ppm << saved << prefix), 0);
        const QImage poppler(prefix + ".png");
        QVERIFY(redPixels(poppler) > 1000);
        QVERIFY(redPixels(mutoolPage(saved, 1, password)) > 1000);

        // In the window the page is still the damaged page, in its place.
        WSDocument again(ctx(), nullptr);
        QVERIFY(again.openDocument(QUrl::fromLocalFile(saved), password) > 0);
        QCOMPARE(again.getPageCount(), pages);
        const QImage damaged = again.renderPageToImage(damagedAt - 1, 1, false, 500, 700, 0, 0, 500, 700);
        QVERIFY(folidex::test::notePixels(damaged) > 1000);
    }

    void damagedPageIsNeverCopiedEmpty_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("page nested past the parser's limit") << folidex::test::deeplyNestedSecondPage();
        QTest::newRow("page with a key that is no name") << folidex::test::brokenKeySecondPage();
        // The page reads, an annotation of it does not.
        QTest::newRow("annotation of page 2 nested past the limit")
            << folidex::test::threePagesWithDamagedSecond(
                   "/Annots [11 0 R]", {},
                   { "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream",
                     "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /X " + QByteArray(100000, '[')
                         + QByteArray(100000, ']') + " >>" });
    }

    // Merging or inserting a file whose page 2 MuPDF cannot copy whole (the page itself, or an
    // object it needs) would put an empty page without a size in its place: both refuse before
    // anything is written or changed, naming the file and the page.
    void damagedPageIsNeverCopiedEmpty()
    {
        QFETCH(QByteArray, file);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]+"), "-");
        const QString damaged = dir.filePath(QStringLiteral("copy-%1.pdf").arg(tag));
        const QString host = dir.filePath(QStringLiteral("copy-%1-host.pdf").arg(tag));
        QVERIFY(write(damaged, file));
        QVERIFY(folidex::test::pdfToText(damaged).contains("page 2"));
        QVERIFY(write(host, folidex::test::threePagesWithDamagedSecond(QByteArray())));
        const QByteArray hostBytes = read(host);

        const QString merged = dir.filePath(QStringLiteral("copy-%1-merged.pdf").arg(tag));
        WSMupdfManager* m = WSMupdfManager::instance();
        QCOMPARE(m->mergeDocuments({ host, damaged }, { "", "" }, merged), -1);
        QCOMPARE(m->lastConversionError(), QStringLiteral("合并失败：文件“%1”的第 2 页已损坏，无法完整复制，未生成合并文件").arg(QFileInfo(damaged).fileName()));
        QVERIFY(!QFile::exists(merged));

        folidex::test::ScriptedPrompt prompt;
        WSPrompt::setInstance(&prompt);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(host), QString()), int(WSDocument::OpenNoPassword));
        QCOMPARE(doc.insertDocToCurrentDoc(QUrl::fromLocalFile(damaged), 1), -1);
        WSPrompt::setInstance(nullptr);
        QCOMPARE(prompt.warnings, QStringList { QStringLiteral("错误|无法插入文件“%1”：第 2 页已损坏，无法完整复制，文档未作改动").arg(QFileInfo(damaged).fileName()) });
        QCOMPARE(doc.getPageCount(), 3);
        QVERIFY(!doc.haveSignData());
        QCOMPARE(read(host), hostBytes);
    }

    // A 30-page file whose page tree lists page 5 twice (29 page objects): the page itself, or
    // (node) a node holding it. Its cross-reference stream names a wrong place for the page tree,
    // so that MuPDF rebuilds the cross-reference table.
    static QByteArray pageListedTwiceNeedingRepair(bool node)
    {
        QMap<int, QByteArray> objects;
        objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        QList<int> kids;
        int num = 4;
        for (int i = 0; i < 29; ++i) {
            const QByteArray content = "BT /F1 36 Tf 72 600 Td (page " + QByteArray::number(i + 1) + ") Tj ET";
            objects[num] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 700] /Contents " + QByteArray::number(num + 1)
                + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
            objects[num + 1] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
            kids.append(num);
            num += 2;
        }
        if (node) {
            // Page 5 moves under a node of its own, which the root lists twice.
            objects[num] = "<< /Type /Pages /Parent 2 0 R /Kids [" + QByteArray::number(kids.at(4)) + " 0 R] /Count 1 >>";
            objects[kids.at(4)].replace("/Parent 2 0 R", "/Parent " + QByteArray::number(num) + " 0 R");
            kids[4] = num++;
        }
        kids.insert(5, kids.at(4));
        QByteArray list;
        for (int kid : kids)
            list += QByteArray::number(kid) + " 0 R ";
        objects[2] = "<< /Type /Pages /Kids [" + list + "] /Count " + QByteArray::number(kids.size()) + " >>";
        QByteArray out = "%PDF-1.7\n";
        QMap<int, qsizetype> offsets;
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            offsets[it.key()] = out.size();
            out += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
        }
        const qsizetype xref = out.size();
        offsets[num] = xref;
        QByteArray rows;
        for (int k = 0; k <= num; ++k) {
            // The page tree's entry points three bytes into its object.
            const quint32 at = offsets.contains(k) ? quint32(offsets[k] + (k == 2 ? 3 : 0)) : 0;
            rows += char(offsets.contains(k) ? 1 : 0);
            for (int shift : { 24, 16, 8, 0 })
                rows += char((at >> shift) & 0xFF);
            rows += char(offsets.contains(k) ? 0 : 255);
        }
        const QByteArray data = qCompress(rows).mid(4);
        out += QByteArray::number(num) + " 0 obj\n<< /Type /XRef /Size " + QByteArray::number(num + 1)
            + " /W [1 4 1] /Root 1 0 R /Filter /FlateDecode /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
            + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return out;
    }

    // The page count qpdf gives for a file (its warnings left out), or -1.
    static int qpdfPageCount(const QString& path)
    {
        QString output;
        folidex::test::run("qpdf", { "--show-npages", path }, &output);
        for (const QString& line : output.split('\n')) {
            bool ok = false;
            const int n = line.trimmed().toInt(&ok);
            if (ok)
                return n;
        }
        return -1;
    }

    void pageListedTwiceIsTwoPages_data()
    {
        QTest::addColumn<bool>("node");
        QTest::newRow("page listed twice") << false;
        QTest::newRow("node listed twice") << true;
    }

    // A page tree that lists one page twice shows it twice, as other readers count it, and the
    // file saves with every page, each place with a page object of its own.
    void pageListedTwiceIsTwoPages()
    {
        QFETCH(bool, node);
        const QString path = dir.filePath(QStringLiteral("listed-twice-%1.pdf").arg(node));
        QVERIFY(write(path, pageListedTwiceNeedingRepair(node)));
        QCOMPARE(qpdfPageCount(path), 30);

        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), QString()), int(WSDocument::OpenNoPassword));
        QCOMPARE(doc.getPageCount(), 30);
        QVERIFY(folidex::test::darkPixels(doc.renderPageToImage(5, 1, false, 500, 700, 0, 0, 500, 700)) > 100);
        addRedRectangle(doc, 0);
        QCOMPARE(doc.saveDocument(), int(WSDocument::SaveOk));
        QCOMPARE(doc.getPageCount(), 30);

        QString report;
        QVERIFY2(folidex::test::run("qpdf", { "--check", path }, &report) == 0, qPrintable(report.right(600)));
        QCOMPARE(qpdfPageCount(path), 30);
        QString text;
        folidex::test::run("pdftotext", { "-f", "6", "-l", "7", path, "-" }, &text);
        QVERIFY2(text.contains("page 5") && text.contains("page 6"), qPrintable(text));
        QVERIFY(redPixels(folidex::test::pdfPageImage(path, 1)) > 1000);
        WSDocument again(ctx(), nullptr);
        QCOMPARE(again.openDocument(QUrl::fromLocalFile(path), QString()), int(WSDocument::OpenNoPassword));
        QCOMPARE(again.getPageCount(), 30);
    }

    // A 30-page file whose page 30 is packed into object stream 65, which is itself packed,
    // with its data, into object stream 64; a cross-reference stream lists both as packed.
    static QByteArray objectStreamInsideAnother(PackedCopy copy)
    {
        const int pages = 30;
        QMap<int, QByteArray> objects;
        objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        QByteArray kids;
        for (int i = 0; i < pages; ++i) {
            const QByteArray content = "BT /F1 36 Tf 72 600 Td (page " + QByteArray::number(i + 1) + ") Tj ET";
            objects[4 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 700] /Contents " + QByteArray::number(4 + pages + i)
                + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
            objects[4 + pages + i] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
            kids += QByteArray::number(4 + i) + " 0 R ";
        }
        objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
        const int page = 3 + pages, outer = 4 + 2 * pages, inner = outer + 1, xrefNum = inner + 1;
        const QByteArray innerHead = QByteArray::number(page) + " 0 ";
        const QByteArray innerData = qCompress(innerHead + objects.take(page) + "\n").mid(4);
        const QByteArray innerDict = "<< /Type /ObjStm /N 1 /First " + QByteArray::number(innerHead.size())
            + " /Filter /FlateDecode /Length " + QByteArray::number(innerData.size()) + " >>";
        const QByteArray innerText = copy == WithoutData ? innerDict : innerDict + "\nstream\n" + innerData + "\nendstream";
        if (copy == InBodyToo)
            objects[inner] = innerText;
        const QByteArray outerHead = QByteArray::number(inner) + " 0 ";
        const QByteArray outerData = outerHead + innerText + "\n";
        objects[outer] = "<< /Type /ObjStm /N 1 /First " + QByteArray::number(outerHead.size()) + " /Length "
            + QByteArray::number(outerData.size()) + " >>\nstream\n" + outerData + "\nendstream";
        QByteArray out = "%PDF-1.7\n";
        QMap<int, qsizetype> offsets;
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            offsets[it.key()] = out.size();
            out += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
        }
        const qsizetype xref = out.size();
        offsets[xrefNum] = xref;
        QByteArray rows;
        for (int k = 0; k <= xrefNum; ++k) {
            const int type = k == page || k == inner ? 2 : offsets.contains(k) ? 1
                                                                               : 0;
            const quint32 field = k == page ? quint32(inner) : k == inner ? quint32(outer)
                : type == 1                                               ? quint32(offsets[k])
                                                                          : 0;
            rows += char(type);
            for (int shift : { 24, 16, 8, 0 })
                rows += char((field >> shift) & 0xFF);
            rows += char(type == 0 ? 255 : 0);
        }
        const QByteArray data = qCompress(rows).mid(4);
        out += QByteArray::number(xrefNum) + " 0 obj\n<< /Type /XRef /Size " + QByteArray::number(xrefNum + 1)
            + " /W [1 4 1] /Root 1 0 R /Filter /FlateDecode /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
            + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return out;
    }

    void objectStreamInsideAnotherKeepsEveryPage_data()
    {
        QTest::addColumn<int>("copy");
        QTest::newRow("also in the body") << int(InBodyToo);
        QTest::newRow("only inside the other") << int(OnlyPacked);
    }

    // Such a file shows the 30 pages other readers count, page 30 read from the packed object
    // stream's copy, and saves with all of them.
    void objectStreamInsideAnotherKeepsEveryPage()
    {
        QFETCH(int, copy);
        const QString path = dir.filePath(QStringLiteral("packed-in-packed-%1.pdf").arg(copy));
        QVERIFY(write(path, objectStreamInsideAnother(PackedCopy(copy))));
        QCOMPARE(qpdfPageCount(path), 30);

        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), QString()), int(WSDocument::OpenNoPassword));
        QCOMPARE(doc.getPageCount(), 30);
        QVERIFY(folidex::test::darkPixels(doc.renderPageToImage(29, 1, false, 500, 700, 0, 0, 500, 700)) > 100);
        addRedRectangle(doc, 29);
        const QString saved = dir.filePath(QStringLiteral("packed-in-packed-%1-saved.pdf").arg(copy));
        QCOMPARE(doc.saveDocumentAs(QUrl::fromLocalFile(saved).toString()), int(WSDocument::SaveOk));

        QString report;
        QVERIFY2(folidex::test::run("qpdf", { "--check", saved }, &report) == 0, qPrintable(report.right(600)));
        QCOMPARE(qpdfPageCount(saved), 30);
        QString text;
        QCOMPARE(folidex::test::run("pdftotext", { "-f", "30", "-l", "30", saved, "-" }, &text), 0);
        QVERIFY2(text.contains("page 30"), qPrintable(text));
        QVERIFY(redPixels(mutoolPage(saved, 30, QString())) > 1000);

        // Merged into a new file, it brings its 30 pages too.
        const QString merged = dir.filePath(QStringLiteral("packed-in-packed-%1-merged.pdf").arg(copy));
        QCOMPARE(WSMupdfManager::instance()->mergeDocuments({ path }, { "" }, merged), 0);
        QCOMPARE(qpdfPageCount(merged), 30);
        QVERIFY(folidex::test::pdfToText(merged).contains("page 30"));
    }

    // When the packed object stream's data is not there, the page it held cannot be shown, and
    // no save writes the document without it: the save is refused, saying why, the file as it was.
    void objectStreamInsideAnotherWithoutDataIsNotSaved()
    {
        const QString path = dir.filePath("packed-in-packed-without-data.pdf");
        const QByteArray file = objectStreamInsideAnother(WithoutData);
        QVERIFY(write(path, file));
        folidex::test::ScriptedPrompt prompt;
        WSPrompt::setInstance(&prompt);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), QString()), int(WSDocument::OpenNoPassword));
        addRedRectangle(doc, 0);
        QVERIFY(doc.saveDocument() != int(WSDocument::SaveOk));
        QVERIFY(doc.saveDocumentAs(QUrl::fromLocalFile(dir.filePath("packed-in-packed-elsewhere.pdf")).toString()) != int(WSDocument::SaveOk));
        WSPrompt::setInstance(nullptr);
        QCOMPARE(sha(read(path)), sha(file));
        QVERIFY(!QFile::exists(dir.filePath("packed-in-packed-elsewhere.pdf")));
        QCOMPARE(prompt.warnings.size(), 2);
        QVERIFY2(prompt.warnings.at(0).contains(QStringLiteral("嵌套的对象流")), qPrintable(prompt.warnings.join('\n')));
        QVERIFY(doc.haveSignData());

        // Merged or inserted, its pages are not copied without those objects either.
        const QString host = dir.filePath("packed-in-packed-host.pdf");
        const QString merged = dir.filePath("packed-in-packed-merged.pdf");
        QVERIFY(write(host, folidex::test::threePagesWithDamagedSecond(QByteArray())));
        const QByteArray hostBytes = read(host);
        WSMupdfManager* m = WSMupdfManager::instance();
        QCOMPARE(m->mergeDocuments({ host, path }, { "", "" }, merged), -1);
        QVERIFY2(m->lastConversionError().contains(QStringLiteral("嵌套的对象流")), qPrintable(m->lastConversionError()));
        QVERIFY(!QFile::exists(merged));
        folidex::test::ScriptedPrompt insertPrompt;
        WSPrompt::setInstance(&insertPrompt);
        WSDocument hostDoc(ctx(), nullptr);
        QCOMPARE(hostDoc.openDocument(QUrl::fromLocalFile(host), QString()), int(WSDocument::OpenNoPassword));
        QCOMPARE(hostDoc.insertDocToCurrentDoc(QUrl::fromLocalFile(path), 3), -1);
        WSPrompt::setInstance(nullptr);
        QCOMPARE(insertPrompt.warnings.size(), 1);
        QVERIFY2(insertPrompt.warnings.at(0).contains(QStringLiteral("嵌套的对象流")), qPrintable(insertPrompt.warnings.join('\n')));
        QCOMPARE(hostDoc.getPageCount(), 3);
        QCOMPARE(read(host), hostBytes);
    }

    void newItemOnPageWithoutAnnotationArray_data()
    {
        QTest::addColumn<QByteArray>("annots");
        QTest::addColumn<int>("items");
        QTest::newRow("a number") << QByteArray("42") << 1;
        QTest::newRow("a name") << QByteArray("/None") << 1;
        QTest::newRow("one annotation, not in an array") << QByteArray("6 0 R") << 2;
        QTest::newRow("a direct dictionary") << QByteArray("<< /Type /Annot /Subtype /Square >>") << 1;
    }

    // A page whose /Annots is not an array (MuPDF pushed onto it and failed, or wrote beyond its
    // frame) takes a new rectangle like any other page.
    void newItemOnPageWithoutAnnotationArray()
    {
        QFETCH(QByteArray, annots);
        QFETCH(int, items);
        const QString path = dir.filePath(QStringLiteral("annots-%1.pdf").arg(QTest::currentDataTag()));
        QVERIFY(write(path, onePage(annots, { "<< /Type /Annot /Subtype /Square /Rect [300 300 400 400] /C [0 0 1] >>" })));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), QString()), int(WSDocument::OpenNoPassword));
        addRectangle(doc, 0);
        saveAndCountReopened(doc, path, items);
    }

    void damagedEncryptedFileKeepsItsPasswords_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("aes");
        QTest::newRow("AES-256") << 256 << true;
        QTest::newRow("AES-128") << 128 << true;
        QTest::newRow("RC4-128") << 128 << false;
    }

    // An encrypted file with an owner password alone opens without asking. When its
    // cross-reference table is damaged, MuPDF rebuilds it and keeps the encryption dictionary
    // decrypted: written back as it was, the file asked for a password nobody has. It must save
    // and open again without one, still encrypted.
    void damagedEncryptedFileKeepsItsPasswords()
    {
        QFETCH(int, bits);
        QFETCH(bool, aes);
        const QString plain = dir.filePath("plain.pdf");
        const QString locked = dir.filePath(QStringLiteral("locked-%1-%2.pdf").arg(bits).arg(aes));
        QVERIFY(folidex::test::writePdf(plain, 2));
        QVERIFY(folidex::test::qpdfEncrypt(plain, locked, QString(), QStringLiteral("owner"), bits, aes));
        QByteArray bytes = read(locked);
        const int at = bytes.lastIndexOf("startxref");
        QVERIFY(at > 0);
        bytes = bytes.left(at) + "startxref\n%%EOF\n"; // the offset is lost
        QVERIFY(write(locked, bytes));

        WSDocument doc(ctx(), nullptr);
        QVERIFY(doc.openDocument(QUrl::fromLocalFile(locked), QString()) > 0);
        QCOMPARE(doc.getPageCount(), 2);
        addRectangle(doc, 0);
        QCOMPARE(doc.saveDocument(), int(WSDocument::SaveOk));
        WSDocument again(ctx(), nullptr);
        QVERIFY(again.openDocument(QUrl::fromLocalFile(locked), QString()) > 0);
        QCOMPARE(again.getPageCount(), 2);
        QString shown;
        QCOMPARE(folidex::test::run("qpdf", { "--show-encryption", locked }, &shown), 0);
        QVERIFY2(shown.contains("R = "), qPrintable(shown));
        QVERIFY(folidex::test::qpdfCheck(locked));
    }

    void longNamesStayWhole_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("packed");
        const QByteArray plain = "F" + QByteArray(162, 'a');
        // Escaped past the 127th byte: MuPDF cuts the decoded name.
        const QByteArray escaped = "F" + QByteArray(140, 'b') + "#41#42" + QByteArray(20, 'c');
        QTest::newRow("163 characters") << plain << false;
        QTest::newRow("escaped, in an object stream") << escaped << true;
    }

    // A name longer than the 127 bytes MuPDF keeps (a font resource's, used by the page's
    // content stream) is written whole wherever it stands in an object the save writes, as a key
    // or a value, so other readers still find the page's font.
    void longNamesStayWhole()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, packed);
        const QByteArray content = "BT /" + name + " 24 Tf 72 700 Td (the page) Tj ET";
        const QByteArray uses = " /Note << /" + name + " 1 >> /Notes [/" + name + "]";
        const QList<QByteArray> objects {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /" + name
                + " 5 0 R >> >>" + uses + " >>",
            "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        };
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]+"), "-");
        const QString path = dir.filePath(QStringLiteral("long-%1.pdf").arg(tag));
        QVERIFY(write(path, folidex::test::pdfFromObjects(objects)));
        if (packed) {
            QString output;
            const int rc = folidex::test::run("qpdf", { "--object-streams=generate", "--replace-input", path }, &output);
            QVERIFY2(rc == 0 || rc == 3, qPrintable(output));
            QVERIFY(!read(path).contains("/Note"));
        }
        QVERIFY(folidex::test::pdfToText(path).contains("the page"));

        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), QString()), int(WSDocument::OpenNoPassword));
        addRectangle(doc, 0);
        saveAndCountReopened(doc, path, 1);
        QVERIFY(folidex::test::pdfToText(path).contains("the page"));
        // Every use of the name is whole (a cut key may stand beside its whole twin, for content
        // streams that hold the cut name).
        QString qdf;
        QCOMPARE(folidex::test::run("qpdf", { "--qdf", "--object-streams=disable", path, "-" }, &qdf), 0);
        const QString cut = QStringLiteral("/") + QString::fromLatin1(name.left(127));
        int found = 0;
        for (qsizetype at = qdf.indexOf(cut); at >= 0; at = qdf.indexOf(cut, at + 1)) {
            const QChar next = at + cut.size() < qdf.size() ? qdf.at(at + cut.size()) : QChar(' ');
            found += !next.isSpace() && !QStringLiteral("()<>[]{}/%").contains(next);
        }
        QCOMPARE(found, 4); // the font's key, the note's key, the array's value, the content
    }

    // A two-page file whose page 2 (object 4) and object 7 sit in object stream 8, their texts
    // given; a cross-reference stream (object 9) places them.
    static QByteArray packedSecondPage(const QByteArray& page2, const QByteArray& object7)
    {
        const QByteArray content = "BT /F1 36 Tf 72 600 Td (page 1) Tj ET";
        QMap<int, QByteArray> plain;
        plain[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        plain[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
        plain[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 700] /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>";
        plain[5] = "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
        plain[6] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        const QByteArray header = "4 0 7 " + QByteArray::number(page2.size() + 1) + "\n";
        const QByteArray body = header + page2 + "\n" + object7;
        plain[8] = "<< /Type /ObjStm /N 2 /First " + QByteArray::number(header.size()) + " /Length "
            + QByteArray::number(body.size()) + " >>\nstream\n" + body + "\nendstream";
        QByteArray out = "%PDF-1.7\n";
        QMap<int, qsizetype> offsets;
        for (auto it = plain.cbegin(); it != plain.cend(); ++it) {
            offsets[it.key()] = out.size();
            out += QByteArray::number(it.key()) + " 0 obj\n" + it.value() + "\nendobj\n";
        }
        offsets[9] = out.size();
        QByteArray rows;
        for (int num = 0; num <= 9; ++num) {
            const bool packed = num == 4 || num == 7;
            const quint32 field = packed ? 8 : num == 0 ? 0
                                                        : quint32(offsets[num]);
            rows += char(num == 0 ? 0 : packed ? 2
                                               : 1);
            for (int shift : { 24, 16, 8, 0 })
                rows += char((field >> shift) & 0xFF);
            const int last = num == 0 ? 65535 : num == 7 ? 1
                                                         : 0;
            rows += char((last >> 8) & 0xFF);
            rows += char(last & 0xFF);
        }
        out += "9 0 obj\n<< /Type /XRef /Size 10 /W [1 4 2] /Root 1 0 R /Length " + QByteArray::number(rows.size())
            + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + QByteArray::number(offsets[9]) + "\n%%EOF\n";
        return out;
    }

    // A damaged page whose text in its object stream leaves a string open cannot be carried as
    // an object of its own (the string would swallow what follows it): the save is refused,
    // naming the object, before anything is written, and the document stays as it was.
    void uncarriableObjectIsRefused()
    {
        const QString path = dir.filePath("uncarriable.pdf");
        const QByteArray deep = QByteArray(300, '[') + QByteArray(300, ']');
        const QByteArray file = packedSecondPage("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 700] /X " + deep + " /Note (open",
                                                 "on) >>");
        QVERIFY(write(path, file));
        folidex::test::ScriptedPrompt prompt;
        WSPrompt::setInstance(&prompt);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), QString()), int(WSDocument::OpenNoPassword));
        QCOMPARE(doc.getPageCount(), 2);
        addRectangle(doc, 0);
        QVERIFY(doc.saveDocument() != int(WSDocument::SaveOk));
        WSPrompt::setInstance(nullptr);
        QCOMPARE(sha(read(path)), sha(file));
        QVERIFY2(prompt.warnings.join('\n').contains(QStringLiteral("对象 4")), qPrintable(prompt.warnings.join('\n')));
        QVERIFY(doc.haveSignData());
        QCOMPARE(doc.getPageCount(), 2);
        QVERIFY(!doc.renderPageToImage(0, 0.5).isNull());
    }

    void encryptedFileKeepsPackedDamagedPage_data()
    {
        QTest::addColumn<QStringList>("encryption");
        QTest::newRow("RC4-128") << QStringList { "128", "--use-aes=n" };
        QTest::newRow("AES-256") << QStringList { "256" };
    }

    // An encrypted file whose damaged page sits in an object stream, with a string that says
    // "endobj": a plain save keeps the encryption and the page, its string readable under the
    // file's key. A change of password cannot keep it: it is refused, the file stays as it was,
    // and the document still saves afterwards.
    void encryptedFileKeepsPackedDamagedPage()
    {
        QFETCH(QStringList, encryption);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QString plain = dir.filePath(QStringLiteral("packed-plain-%1.pdf").arg(tag));
        const QString path = dir.filePath(QStringLiteral("packed-locked-%1.pdf").arg(tag));
        QVERIFY(write(plain, folidex::test::threePagesWithDamagedSecond("/Note (endobj) /X " + QByteArray(300, '[') + QByteArray(300, ']'))));
        QString output;
        const int made = folidex::test::run("qpdf", QStringList { "--allow-weak-crypto", "--object-streams=generate", "--encrypt", "", "owner" } + encryption + QStringList { "--", plain, path },
                                            &output);
        QVERIFY2(made == 0 || made == 3, qPrintable(output));
        QVERIFY(!read(path).contains("/Note"));
        const int before = folidex::test::run("qpdf", { "--check", path });

        WSDocument doc(ctx(), nullptr);
        QVERIFY(doc.openDocument(QUrl::fromLocalFile(path), QString()) > 0);
        QCOMPARE(doc.getPageCount(), 3);
        addRectangle(doc, 0);
        QCOMPARE(doc.saveDocument(), int(WSDocument::SaveOk));
        QVERIFY(folidex::test::pdfToText(path).contains("page 2"));
        QCOMPARE(folidex::test::run("qpdf", { "--show-encryption", path }, &output), 0);
        QVERIFY2(output.contains("R = "), qPrintable(output));
        QCOMPARE(folidex::test::run("qpdf", { "--check", path }, &output), before);
        const QString decrypted = path + ".decrypted.pdf";
        const int rc = folidex::test::run("qpdf", { "--decrypt", "--object-streams=disable", path, decrypted }, &output);
        QVERIFY2(rc == 0 || rc == 3, qPrintable(output));
        QVERIFY(read(decrypted).contains("/Note (endobj)"));

        // The plain file cannot take a password: its string would come out garbled. Refused,
        // the file stays as it was and the document saves as before.
        WSDocument open(ctx(), nullptr);
        QCOMPARE(open.openDocument(QUrl::fromLocalFile(plain), QString()), int(WSDocument::OpenNoPassword));
        const QByteArray unchanged = read(plain);
        QVERIFY(!open.resetPWD(QStringLiteral("new"), QString()));
        QCOMPARE(sha(read(plain)), sha(unchanged));
        QCOMPARE(open.getPageCount(), 3);
        QVERIFY(!open.haveSignData());
        addRectangle(open, 0);
        saveAndCountReopened(open, plain, 1);
        QVERIFY(folidex::test::pdfToText(plain).contains("page 2"));
    }

    // A save can write the same document more than once (a copy to go back to, then the file;
    // again after mending unreadable objects): every write keeps the passwords.
    void damagedEncryptedDocumentWrittenTwice()
    {
        const QString plain = dir.filePath("twice-plain.pdf");
        const QString locked = dir.filePath("twice-locked.pdf");
        QVERIFY(folidex::test::writePdf(plain, 1));
        QVERIFY(folidex::test::qpdfEncrypt(plain, locked, QString(), QStringLiteral("owner"), 128, false));
        QByteArray bytes = read(locked);
        bytes = bytes.left(bytes.lastIndexOf("startxref")) + "startxref\n%%EOF\n";
        fz_stream* stream = nullptr;
        pdf_document* doc = openBytes(ctx(), bytes, &stream);
        QVERIFY(doc);
        QVERIFY(pdf_was_repaired(ctx(), doc));
        QByteArray first, second;
        QString error;
        const bool written = WSSaveWriter::serialize(ctx(), doc, pdf_write_options {}, &first, &error)
            && WSSaveWriter::serialize(ctx(), doc, pdf_write_options {}, &second, &error);
        pdf_drop_document(ctx(), doc);
        fz_drop_stream(ctx(), stream);
        QVERIFY2(written, qPrintable(error));
        QVERIFY(WSSaveWriter::opensAgain(ctx(), first, QByteArray(), QByteArray(), &error));
        QVERIFY(WSSaveWriter::opensAgain(ctx(), second, QByteArray(), QByteArray(), &error));
    }

    // The kinds of damaged cross-reference table MuPDF rebuilds, one row each.
    static void tableDamageRows()
    {
        using folidex::test::TableDamage;
        QTest::addColumn<int>("damage");
        QTest::newRow("one offset wrong") << int(TableDamage::OneOffsetWrong);
        QTest::newRow("every offset wrong") << int(TableDamage::EveryOffsetWrong);
        QTest::newRow("entry that is no number") << int(TableDamage::BadEntry);
        QTest::newRow("table shorter than the file") << int(TableDamage::ShortTable);
    }

    void repairedFileKeepsNewItems_data() { tableDamageRows(); }

    // A file whose cross-reference table MuPDF has to rebuild: a rectangle added on page 1 and
    // saved is an object in use of the written file (not a free entry, not a number the file's
    // own font or contents have), every page keeps its text for poppler, and the table's entry 0
    // has a generation a table may hold.
    void repairedFileKeepsNewItems()
    {
        QFETCH(int, damage);
        const QString path = dir.filePath(QStringLiteral("repaired-%1.pdf").arg(damage));
        const QByteArray file = folidex::test::withDamagedTable(folidex::test::threePagesWithDamagedSecond(QByteArray()),
                                                                folidex::test::TableDamage(damage));
        QVERIFY(write(path, file));
        for (const char* text : { "page 1", "page 2", "page 3" })
            QVERIFY(folidex::test::pdfToText(path).contains(QLatin1String(text)));

        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), QString()), int(WSDocument::OpenNoPassword));
        QCOMPARE(doc.getPageCount(), 3);
        addRectangle(doc, 0);
        saveAndCountReopened(doc, path, 1);

        const QString text = folidex::test::pdfToText(path);
        for (const char* page : { "page 1", "page 2", "page 3" })
            QVERIFY2(text.contains(QLatin1String(page)), qPrintable(text));
        const QByteArray saved = read(path);
        QVERIFY(saved.contains("0000000000 65535 f"));
        QVERIFY(!saved.contains(" 65536 f"));
        // The rectangle's object as another reader sees it.
        fz_stream* stream = nullptr;
        pdf_document* out = openBytes(ctx(), saved, &stream);
        QVERIFY(out);
        int num = 0;
        fz_var(num);
        fz_try(ctx()) {
            pdf_obj* annots = pdf_dict_get(ctx(), pdf_lookup_page_obj(ctx(), out, 0), PDF_NAME(Annots));
            num = pdf_to_num(ctx(), pdf_array_get(ctx(), annots, 0));
        }
        fz_always(ctx()) {
            pdf_drop_document(ctx(), out);
            fz_drop_stream(ctx(), stream);
        }
        fz_catch(ctx())
            num = 0;
        QVERIFY(num > 0);
        QString shown;
        QCOMPARE(folidex::test::run("mutool", { "show", path, QString::number(num) }, &shown), 0);
        QVERIFY2(shown.contains("/Square"), qPrintable(shown));
    }

    void damagedTableCopiesWhole_data() { tableDamageRows(); }

    // A file whose cross-reference table MuPDF has to rebuild, merged after a sound one and
    // inserted at its end: every page of both comes out with its text (poppler) and qpdf finds
    // nothing wrong in either written file.
    void damagedTableCopiesWhole()
    {
        QFETCH(int, damage);
        const QString damaged = dir.filePath(QStringLiteral("copied-table-%1.pdf").arg(damage));
        const QString host = dir.filePath(QStringLiteral("copied-table-%1-host.pdf").arg(damage));
        const QString merged = dir.filePath(QStringLiteral("copied-table-%1-merged.pdf").arg(damage));
        QVERIFY(write(damaged, folidex::test::withDamagedTable(folidex::test::threePagesWithDamagedSecond(QByteArray()), folidex::test::TableDamage(damage))));
        QVERIFY(write(host, folidex::test::threePagesWithDamagedSecond(QByteArray())));
        const auto wholeSix = [](const QString& path) {
            QString report;
            QVERIFY2(folidex::test::qpdfCheck(path, &report), qPrintable(report));
            QCOMPARE(qpdfPageCount(path), 6);
            for (int page = 1; page <= 6; ++page) {
                QString text;
                folidex::test::run("pdftotext", { "-q", "-f", QString::number(page), "-l", QString::number(page), path, "-" }, &text);
                QVERIFY2(text.contains(QStringLiteral("page %1").arg((page - 1) % 3 + 1)),
                         qPrintable(QStringLiteral("page %1: %2").arg(page).arg(text)));
            }
        };

        WSMupdfManager* m = WSMupdfManager::instance();
        QCOMPARE(m->mergeDocuments({ host, damaged }, { "", "" }, merged), 0);
        wholeSix(merged);
        if (QTest::currentTestFailed())
            return;

        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(host), QString()), int(WSDocument::OpenNoPassword));
        QCOMPARE(doc.insertDocToCurrentDoc(QUrl::fromLocalFile(damaged), 3), 1);
        QCOMPARE(doc.getPageCount(), 6);
        // The insert writes the file itself.
        wholeSix(host);
    }

    void everyOpenableFileSavesWhole_data()
    {
        using folidex::test::TableDamage;
        const QByteArray sound = folidex::test::threePagesWithDamagedSecond(QByteArray());
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("sound") << sound;
        QTest::newRow("nested 300 deep") << folidex::test::threePagesWithDamagedSecond("/X " + QByteArray(300, '[') + QByteArray(300, ']'));
        QTest::newRow("nested 100,000 deep") << folidex::test::deeplyNestedSecondPage();
        QTest::newRow("key that is no name") << folidex::test::brokenKeySecondPage();
        QTest::newRow("pages run into one") << folidex::test::mergedFirstPages();
        QTest::newRow("one offset wrong") << folidex::test::withDamagedTable(sound, TableDamage::OneOffsetWrong);
        QTest::newRow("every offset wrong") << folidex::test::withDamagedTable(sound, TableDamage::EveryOffsetWrong);
        QTest::newRow("entry that is no number") << folidex::test::withDamagedTable(sound, TableDamage::BadEntry);
        QTest::newRow("short table") << folidex::test::withDamagedTable(sound, TableDamage::ShortTable);
    }

    // Any file that opens: a rectangle added on its last page and saved is there when the file opens
    // again, every page's text poppler read before the save it reads after, and qpdf finds
    // nothing wrong. Or the save is refused and the file is left byte for byte as it was.
    void everyOpenableFileSavesWhole()
    {
        QFETCH(QByteArray, file);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]+"), "-");
        const QString path = dir.filePath(QStringLiteral("corpus-%1.pdf").arg(tag));
        QVERIFY(write(path, file));
        QStringList before;
        for (int page = 1; page <= 3; ++page) {
            QString text;
            folidex::test::run("pdftotext", { "-q", "-f", QString::number(page), "-l", QString::number(page), path, "-" }, &text);
            before << text.trimmed();
        }
        WSDocument doc(ctx(), nullptr);
        if (doc.openDocument(QUrl::fromLocalFile(path), QString()) != int(WSDocument::OpenNoPassword))
            QSKIP("the file does not open");
        const int pages = doc.getPageCount();
        // On the last page: the first is the damaged one in some of the files.
        addRectangle(doc, pages - 1);
        const int saved = doc.saveDocument();
        if (saved != int(WSDocument::SaveOk)) {
            QCOMPARE(read(path), file);
            QSKIP("the save was refused");
        }
        QString report;
        QVERIFY2(folidex::test::qpdfCheck(path, &report), qPrintable(report));
        for (int page = 1; page <= 3; ++page) {
            QString text;
            folidex::test::run("pdftotext", { "-q", "-f", QString::number(page), "-l", QString::number(page), path, "-" }, &text);
            QVERIFY2(text.contains(before.at(page - 1)), qPrintable(QStringLiteral("page %1: %2").arg(page).arg(text)));
        }
        WSDocument again(ctx(), nullptr);
        QCOMPARE(again.openDocument(QUrl::fromLocalFile(path), QString()), int(WSDocument::OpenNoPassword));
        QCOMPARE(again.getPageCount(), pages);
        again.finishImport();
        QCOMPARE(again.getSignDataWithPage(pages - 1).size(), 1);
    }

    // The check every writer runs before it replaces a file: bytes that lost a new object, a
    // page, or whose page tree points at a free object are refused, naming what is wrong.
    void writtenBytesHoldWhatWasMeant_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QList<int>>("objects");
        QTest::addColumn<QString>("problem"); // empty: accepted
        const QByteArray fine = onePage("[6 0 R]", { "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>" });
        QByteArray freedAnnot = fine;
        freedAnnot.replace(freedAnnot.lastIndexOf(" 00000 n "), 9, " 00001 f ");
        QByteArray freedKid = onePage(QByteArray());
        const qsizetype entry3 = freedKid.indexOf("xref\n0 6\n") + 9 + 3 * 20;
        freedKid.replace(entry3 + 10, 9, " 00001 f ");
        QTest::newRow("sound") << fine << 1 << QList<int> { 6 } << QString();
        QTest::newRow("new item written free") << freedAnnot << 1 << QList<int> { 6 } << QStringLiteral("6 0 R");
        QTest::newRow("page tree kid free") << freedKid << 1 << QList<int> {} << QStringLiteral("第 1 页");
        QTest::newRow("pages lost") << fine << 2 << QList<int> {} << QStringLiteral("有 1 页，应为 2 页");
    }

    void writtenBytesHoldWhatWasMeant()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, pages);
        QFETCH(QList<int>, objects);
        QFETCH(QString, problem);
        // The same whether the check parses the bytes itself or reads a document already read
        // from them (as the check that they open again hands it on).
        for (const bool opened : { false, true }) {
            ws_written_expectation expect;
            ws_written_expectation_init(&expect);
            expect.page_count = pages;
            expect.objects = objects.constData();
            expect.object_count = int(objects.size());
            fz_stream* stream = nullptr;
            if (opened) {
                expect.opened = openBytes(ctx(), bytes, &stream);
                QVERIFY(expect.opened);
            }
            char said[512];
            const int ok = ws_check_written(ctx(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                            size_t(bytes.size()), nullptr, &expect, said, sizeof said);
            fz_drop_stream(ctx(), stream);
            QCOMPARE(ok != 0, problem.isEmpty());
            QVERIFY2(QString::fromUtf8(said).contains(problem), said);
        }
    }

    // A page whose font the written file gives to another object is refused against the
    // document it was written from.
    void writtenPageMustKeepItsResources()
    {
        const QByteArray source = onePage(QByteArray());
        QByteArray taken = source;
        taken.replace("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                      "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >> ");
        fz_stream* stream = nullptr;
        pdf_document* src = openBytes(ctx(), source, &stream);
        QVERIFY(src);
        ws_written_expectation expect;
        ws_written_expectation_init(&expect);
        expect.source = src;
        char said[512];
        const int same = ws_check_written(ctx(), reinterpret_cast<const unsigned char*>(source.constData()),
                                          size_t(source.size()), nullptr, &expect, said, sizeof said);
        const int other = ws_check_written(ctx(), reinterpret_cast<const unsigned char*>(taken.constData()),
                                           size_t(taken.size()), nullptr, &expect, said, sizeof said);
        pdf_drop_document(ctx(), src);
        fz_drop_stream(ctx(), stream);
        QVERIFY(same);
        QVERIFY(!other);
        QVERIFY2(QString::fromUtf8(said).contains("/Font /F1"), said);
    }

    // Pages that share their fonts are compared page by page all the same: a later page whose
    // written resources point elsewhere is refused, though the pair its first page holds agreed.
    void sharedResourcesAreComparedOnEveryPage()
    {
        // Objects 1-2: catalog and page tree; 3-5: three pages sharing the /Font dictionary 6 and
        // its font 7; 8: a square annotation (no font); 9: another /Font dictionary.
        const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font 6 0 R >> >>";
        QList<QByteArray> objects { "<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                                    page,
                                    page,
                                    page,
                                    "<< /F1 7 0 R >>",
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                    "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>",
                                    "<< /F1 8 0 R >>" };
        const QByteArray source = folidex::test::pdfFromObjects(objects);
        QList<QByteArray> written = objects;
        written[4] = QByteArray(page).replace("/Font 6 0 R", "/Font 9 0 R"); // the third page
        const QByteArray otherCategory = folidex::test::pdfFromObjects(written);
        written[4] = QByteArray(page).replace("/Font 6 0 R", "/Font << /F1 8 0 R >>");
        const QByteArray otherFont = folidex::test::pdfFromObjects(written);

        fz_stream* stream = nullptr;
        pdf_document* src = openBytes(ctx(), source, &stream);
        QVERIFY(src);
        ws_written_expectation expect;
        ws_written_expectation_init(&expect);
        expect.source = src;
        auto check = [&](const QByteArray& bytes, char* said) {
            return ws_check_written(ctx(), reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()),
                                    nullptr, &expect, said, 512);
        };
        char same[512], category[512], font[512];
        const int sameOk = check(source, same);
        const int categoryOk = check(otherCategory, category);
        const int fontOk = check(otherFont, font);
        pdf_drop_document(ctx(), src);
        fz_drop_stream(ctx(), stream);
        QVERIFY2(sameOk, same);
        QVERIFY(!categoryOk);
        QVERIFY2(QString::fromUtf8(category).contains("第 3 页") && QString::fromUtf8(category).contains("/Font /F1"), category);
        QVERIFY(!fontOk);
        QVERIFY2(QString::fromUtf8(font).contains("第 3 页") && QString::fromUtf8(font).contains("/Font /F1"), font);
    }

    // The last check before a file is replaced: what was written opens with a password the
    // document was opened with.
    void writtenBytesMustOpenAgain()
    {
        const QString plain = dir.filePath("check-plain.pdf");
        const QString locked = dir.filePath("check-locked.pdf");
        QVERIFY(folidex::test::writePdf(plain, 1));
        QVERIFY(folidex::test::qpdfEncrypt(plain, locked, QStringLiteral("user"), QStringLiteral("owner"), 256));
        const QByteArray open = read(plain);
        const QByteArray closed = read(locked);
        QString error;
        QVERIFY(WSSaveWriter::opensAgain(ctx(), open, QByteArray(), QByteArray(), &error));
        QVERIFY(WSSaveWriter::opensAgain(ctx(), closed, "user", QByteArray(), &error));
        QVERIFY(WSSaveWriter::opensAgain(ctx(), closed, QByteArray(), "owner", &error));
        QVERIFY(error.isEmpty());
        QVERIFY(!WSSaveWriter::opensAgain(ctx(), closed, QByteArray(), QByteArray(), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!WSSaveWriter::opensAgain(ctx(), closed, "wrong", "also wrong", nullptr));
        QVERIFY(!WSSaveWriter::opensAgain(ctx(), open.left(40), QByteArray(), QByteArray(), nullptr));
        QVERIFY(!WSSaveWriter::opensAgain(ctx(), QByteArray(), QByteArray(), QByteArray(), nullptr));
    }
};

FOLIDEX_TEST_MAIN(TestForeignFiles)
#include "tst_foreign_files.moc"
