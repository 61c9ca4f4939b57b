// Headers, footers and watermarks of an open document: tokens, the pages written, the probes for
// the file's own ones, the dirty test, the save, the replace question and the cancel snapshot.
#include "FakeDocumentHost.h"
#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "stamps/StampEditor.h"
#include "stamps/WSHeaderFooterSetModel.h"
#include "WSMupdfManager.h"
#include "stamps/WSWaterMarkModel.h"

#include <QDate>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <mupdf/pdf.h>

#include "ws_atomic_save.h"

#include <cerrno>

namespace {

// Also answers the message boxes: 0 is the first button ("替换现有的"), 1 "取消".
class BoxPrompt : public folidex::test::ScriptedPrompt
{
public:
    QList<int> answers;
    QStringList boxes;
    int messageBox(MessageKind, const QString&, const QString& text) override
    {
        boxes << text;
        return answers.isEmpty() ? 1 : answers.takeFirst();
    }
};

} // namespace

class TestHeaderWater : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    BoxPrompt prompt;

    fz_context* ctx() { return WSMupdfManager::instance()->baseContext(); }

    QString fixture(const QString& name, int pages)
    {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        folidex::test::writePdf(path, pages);
        return path;
    }
    QString pageText(const QString& file, int page)
    {
        QString out;
        folidex::test::run("pdftotext", { "-f", QString::number(page), "-l", QString::number(page), file, "-" }, &out);
        return out;
    }
    QByteArray readAll(const QString& file)
    {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    QImage render(WSDocument& doc, int page) { return doc.renderPageToImage(page, 0, false, 200, 300); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        WSPrompt::setInstance(&prompt);
        folidex::test::documentHost().signedIn = true;
    }
    void cleanupTestCase() { WSPrompt::setInstance(nullptr); }
    void init()
    {
        prompt.answers.clear();
        prompt.boxes.clear();
        prompt.warnings.clear();
    }

    void tokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("expected");
        QTest::newRow("number") << "第<<1>>页" << 3 << 1 << "第3页";
        QTest::newRow("start number") << "第<<1>>页" << 3 << 10 << "第12页";
        QTest::newRow("page of count") << "<<第 1 页，共 页数 页>>" << 2 << 1 << "第 2 页, 共 5页";
        QTest::newRow("n of m") << "<<1／页数>>" << 2 << 1 << "2／5";
        QTest::newRow("slash form") << "<<第 1/页数页>>" << 4 << 1 << "第 4／5 页";
        QTest::newRow("count not shifted") << "<<1／页数>>" << 2 << 3 << "4／5";
        const QDate d = QDate::currentDate();
        QTest::newRow("iso date") << "<<yyyy-mm-dd>>" << 1 << 1 << d.toString("yyyy-MM-dd");
        QTest::newRow("short date") << "<<yy/mm/dd>>" << 1 << 1 << d.toString("yy/MM/dd");
        QTest::newRow("chinese date") << "<<yyyy年mm月dd日>>" << 1 << 1 << d.toString("yyyy年MM月dd日");
        QTest::newRow("every occurrence") << "<<1>>-<<1>>" << 2 << 1 << "2-2";
    }
    void tokens()
    {
        QFETCH(QString, text);
        QFETCH(int, page);
        QFETCH(int, start);
        QFETCH(QString, expected);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(fixture("tokens.pdf", 5)), ""), 1);
        doc.headerFooterSetModel()->setStartPage(start);
        QCOMPARE(doc.getFormatHeadeFootString(text, page), expected);
    }

    void pageChoice_data()
    {
        QTest::addColumn<int>("rangeType");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("applicable");
        QTest::addColumn<QVariantList>("expected");
        QTest::newRow("all") << 0 << 1 << 1 << 0 << QVariantList { 0, 1, 2, 3, 4 };
        QTest::newRow("range, odd numbers") << 1 << 2 << 4 << 1 << QVariantList { 2 };
        QTest::newRow("all, even numbers") << 0 << 1 << 1 << 2 << QVariantList { 1, 3 };
        QTest::newRow("reversed range") << 1 << 4 << 2 << 0 << QVariantList {};
        QTest::newRow("range past the end") << 1 << 4 << 9 << 0 << QVariantList { 3, 4 };
    }
    void pageChoice()
    {
        QFETCH(int, rangeType);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, applicable);
        QFETCH(QVariantList, expected);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(fixture("choice.pdf", 5)), ""), 1);
        WSHeaderFooterSetModel* m = doc.headerFooterSetModel();
        QCOMPARE(m->secondPage(), 5);
        m->setPageRangeType(rangeType);
        m->setFirstPage(first);
        m->setSecondPage(second);
        m->setApplicableType(applicable);
        QCOMPARE(doc.headerFooterPages(), expected);
    }

    // Which 0-based pages a choice of every page, odd or even page numbers takes; an unknown
    // choice takes none.
    void applicablePages()
    {
        QString taken;
        for (int type = 0; type < 4; ++type) {
            for (int page = 0; page < 4; ++page)
                taken += StampEditor::shouldUpdatePage(type, page) ? QLatin1Char('x') : QLatin1Char('.');
            taken += QLatin1Char('|');
        }
        QCOMPARE(taken, QStringLiteral("xxxx|x.x.|.x.x|....|"));
    }

    void nothingWithoutText()
    {
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(fixture("empty.pdf", 2)), ""), 1);
        QVERIFY(!doc.haveHeaderFooter());
        doc.headerFooterSetModel();
        QSignalSpy changed(&doc, &WSDocument::saveChanged);
        doc.updateHeaderFooterToDocument();
        QCOMPARE(changed.count(), 0);
        QVERIFY(!doc.haveHeaderFooter());
        QVERIFY(!doc.haveSignData());
    }

    // Footers "第 n 页, 共 N页" and a dated header on the odd pages 3 to 9: saved, found by
    // pdftotext on exactly those pages, and found again as the file's own after reopening.
    void writeSaveAndFindAgain()
    {
        const QString path = fixture("write.pdf", 10);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QVERIFY(!doc.haveOrignHeader());
        WSHeaderFooterSetModel* m = doc.headerFooterSetModel();
        m->setCenterFooterText("<<第 1 页，共 页数 页>>");
        m->setRightHeaderText("Report <<yyyy-mm-dd>>");
        m->setPageRangeType(1);
        m->setFirstPage(3);
        m->setSecondPage(9);
        m->setApplicableType(1);
        QSignalSpy changed(&doc, &WSDocument::saveChanged);
        doc.updateHeaderFooterToDocument();
        QCOMPARE(changed.count(), 1);
        QVERIFY(doc.haveSignData());
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(folidex::test::qpdfCheck(path));
        const QString date = QDate::currentDate().toString("yyyy-MM-dd");
        for (int p = 1; p <= 10; ++p) {
            const QString text = pageText(path, p);
            const bool marked = p >= 3 && p <= 9 && p % 2 == 1;
            QVERIFY2(text.contains(QString("第 %1 页, 共 10页").arg(p)) == marked, qPrintable(text));
            QCOMPARE(text.contains("Report " + date), marked);
        }
        // After the save the header is the file's own, and nothing is pending.
        QVERIFY(doc.haveOrignHeader());
        QVERIFY(!doc.haveHeaderFooter());
        QVERIFY(!doc.haveSignData());

        WSDocument again(ctx(), nullptr);
        QCOMPARE(again.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QVERIFY(again.haveOrignHeader());
        QVERIFY(!again.haveOriginWater());
    }

    // A file with its own header asks before the window opens: "取消" changes nothing, "替换现有的"
    // removes it, counts as a change and the save writes the file without it.
    void replaceQuestion()
    {
        const QString path = fixture("own.pdf", 3);
        {
            WSDocument doc(ctx(), nullptr);
            QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
            doc.headerFooterSetModel()->setLeftHeaderText("OWN HEADER");
            doc.updateHeaderFooterToDocument();
            QCOMPARE(doc.saveDocument(), 0);
        }
        const QByteArray saved = readAll(path);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QVERIFY(doc.haveOrignHeader());
        const QImage before = render(doc, 0);

        prompt.answers = { 1 };
        QCOMPARE(doc.guardHeaderBeforeInSetWindow(), 0);
        QCOMPARE(prompt.boxes.size(), 1);
        QVERIFY(prompt.boxes.first().startsWith("本文件已包含页眉或页脚"));
        QVERIFY(!doc.haveSignData());
        QVERIFY(render(doc, 0) == before);

        prompt.answers = { 0 };
        QCOMPARE(doc.guardHeaderBeforeInSetWindow(), 1);
        QVERIFY(doc.deleteOriginHeader());
        QVERIFY(doc.haveSignData());
        QVERIFY(render(doc, 0) != before);
        // Once agreed, the window opens without asking again.
        QCOMPARE(doc.guardHeaderBeforeInSetWindow(), 1);
        QCOMPARE(prompt.boxes.size(), 2);

        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(readAll(path) != saved);
        QVERIFY(folidex::test::qpdfCheck(path));
        QVERIFY(!pageText(path, 1).contains("OWN HEADER"));
        QVERIFY(!doc.haveOrignHeader());
    }

    // Replacing the file's own header rewrites only the content that held its marks: the page's
    // own stream stays byte for byte as it was.
    void replacingKeepsThePagesOwnContent()
    {
        const QString path = fixture("replace.pdf", 2);
        const auto streams = [&](const QString& file) {
            QList<QByteArray> out;
            fz_context* c = ctx();
            pdf_document* d = pdf_open_document(c, file.toUtf8().constData());
            pdf_obj* contents = pdf_dict_get(c, pdf_lookup_page_obj(c, d, 0), PDF_NAME(Contents));
            const int n = pdf_is_array(c, contents) ? pdf_array_len(c, contents) : 1;
            for (int i = 0; i < n; ++i) {
                fz_buffer* b = pdf_load_raw_stream(c, pdf_is_array(c, contents) ? pdf_array_get(c, contents, i) : contents);
                unsigned char* data = nullptr;
                const size_t len = fz_buffer_storage(c, b, &data);
                out << QByteArray(reinterpret_cast<const char*>(data), qsizetype(len));
                fz_drop_buffer(c, b);
            }
            pdf_drop_document(c, d);
            return out;
        };
        const QList<QByteArray> own = streams(path);
        QCOMPARE(own.size(), 1);
        {
            WSDocument doc(ctx(), nullptr);
            QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
            doc.headerFooterSetModel()->setLeftHeaderText("OLD HEADER");
            doc.updateHeaderFooterToDocument();
            QCOMPARE(doc.saveDocument(), 0);
        }
        QVERIFY(streams(path).contains(own.first()));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        prompt.answers = { 0 };
        QCOMPARE(doc.guardHeaderBeforeInSetWindow(), 1);
        doc.headerFooterSetModel()->setLeftHeaderText("NEW HEADER");
        doc.updateHeaderFooterToDocument();
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(folidex::test::qpdfCheck(path));
        QVERIFY(!pageText(path, 1).contains("OLD HEADER"));
        QVERIFY(pageText(path, 1).contains("NEW HEADER"));
        QVERIFY(streams(path).contains(own.first()));
    }

    // Cancelling goes back to what the window started from: the settings applied before it
    // opened, or none; the file's own header is never taken away by a cancel.
    void cancelRestores()
    {
        const QString path = fixture("cancel.pdf", 2);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        const QImage plain = render(doc, 0);

        // First window: OK.
        QVERIFY(doc.beginHeaderFooterEdit());
        QVERIFY(!doc.havePrviousHeaderFooter());
        doc.headerFooterSetModel()->setLeftHeaderText("FIRST");
        doc.updateHeaderFooterToDocument();
        doc.endSettingsEdit();
        const QImage first = render(doc, 0);
        QVERIFY(first != plain);

        // Second window: a change, then cancel.
        QVERIFY(doc.beginHeaderFooterEdit());
        QVERIFY(doc.havePrviousHeaderFooter());
        doc.headerFooterSetModel()->setLeftHeaderText("SECOND");
        doc.updateHeaderFooterToDocument();
        QVERIFY(render(doc, 0) != first);
        doc.cancelHeaderFooterEdit();
        QCOMPARE(doc.headerFooterSetModel()->leftHeaderText(), QString("FIRST"));
        QVERIFY(render(doc, 0) == first);

        // A window opened with no settings and cancelled leaves none and draws the plain page.
        WSDocument fresh(ctx(), nullptr);
        QCOMPARE(fresh.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QVERIFY(fresh.beginHeaderFooterEdit());
        fresh.headerFooterSetModel()->setLeftHeaderText("GONE");
        fresh.updateHeaderFooterToDocument();
        fresh.cancelHeaderFooterEdit();
        QVERIFY(!fresh.haveHeaderFooter());
        QVERIFY(!fresh.haveSignData());
        QVERIFY(render(fresh, 0) == plain);
    }

    // A watermark written on every page: dirty, saved, seen by pdftotext, found again.
    void watermarkOk()
    {
        const QString path = fixture("wm.pdf", 3);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QVERIFY(!doc.haveOriginWater());
        WSWaterMarkModel* m = doc.waterMarkModel();
        m->setTextContent("内部资料");
        m->setFontSize(40);
        QVERIFY(doc.getWaterTextWidth() > 100);
        QVERIFY(doc.getWaterFontHeight() > 40);
        m->setXMargin(int(m->textWidth()) + 100);
        m->setYMargin(int(m->fontH()) + 50);
        doc.updateWaterMarkToDocument(-1);
        doc.confirmAfterAddWater();
        QVERIFY(doc.haveWaterMark());
        QVERIFY(doc.haveSignData());
        QCOMPARE(doc.saveDocument(), 0);
        for (int p = 1; p <= 3; ++p)
            QVERIFY(pageText(path, p).contains("内部资料"));
        QVERIFY(doc.haveOriginWater());
        QVERIFY(!doc.haveWaterMark());
        QVERIFY(!doc.haveSignData());
        auto catalog = [&path]() {
            QString out;
            folidex::test::run("mutool", { "show", path, "trailer/Root" }, &out);
            return out;
        };
        QVERIFY2(catalog().contains("/OCProperties"), qPrintable(catalog()));

        // An empty text leaves the file's own watermark alone until one has been written over it.
        m->setTextContent(QString());
        doc.updateWaterMarkToDocument(-1);
        QVERIFY(!doc.haveSignData());
        // Removing the file's own one is a change.
        doc.clearWaterMark();
        QVERIFY(doc.haveWaterMark());
        QVERIFY(doc.deleteOriginWater());
        // Saved without it, the file lists no empty "Watermark" layer.
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(!pageText(path, 1).contains("内部资料"));
        QVERIFY2(!catalog().contains("/OCProperties"), qPrintable(catalog()));
        QVERIFY(folidex::test::qpdfCheck(path));
    }

    // Cancel after playing with the preview: the document is the one the window opened on, and the
    // file stays byte for byte as it was. A removal the user confirmed in the window is permanent:
    // cancelling afterwards keeps the watermark away, and the next save writes the file without it.
    // What the page's resources hold once saved: previews of the shown page in the window leave
    // nothing behind the watermark finally written.
    int resourceEntries(const QString& file, int page)
    {
        fz_context* c = ctx();
        int entries = -1;
        fz_var(entries);
        pdf_document* pdf = nullptr;
        fz_var(pdf);
        fz_try(c) {
            pdf = pdf_open_document(c, QFile::encodeName(file).constData());
            pdf_obj* res = pdf_dict_get_inheritable(c, pdf_lookup_page_obj(c, pdf, page), PDF_NAME(Resources));
            entries = pdf_dict_len(c, pdf_dict_get(c, res, PDF_NAME(XObject)))
                + pdf_dict_len(c, pdf_dict_get(c, res, PDF_NAME(ExtGState)));
        }
        fz_always(c)
            pdf_drop_document(c, pdf);
        fz_catch(c)
            entries = -1;
        return entries;
    }

    // The window's preview follows every setting it shows, not the distances it measures itself;
    // a copy of the settings reports its own changes.
    void watermarkLookChanged()
    {
        WSWaterMarkModel model;
        QSignalSpy look(&model, &WSWaterMarkModel::lookChanged);
        model.setTextContent(QStringLiteral("机密"));
        model.setFontSize(40);
        model.setFontColor(QStringLiteral("#FF0000"));
        model.setImagePath(QStringLiteral("/tmp/mark.png"));
        model.setRotationAngle(45);
        model.setOpacity(30);
        model.setPosition(model.position() + 1);
        model.setMode(model.mode() + 1);
        model.setTextOrPic(2);
        QCOMPARE(look.size(), 9);
        model.setFontSize(40);
        model.setXMargin(200);
        model.setYMargin(90);
        model.setTextWidth(3.5f);
        model.setFontH(7.5f);
        QCOMPARE(look.size(), 9);
        WSWaterMarkModel copy(model);
        QSignalSpy copied(&copy, &WSWaterMarkModel::lookChanged);
        copy.setOpacity(60);
        QCOMPARE(copied.size(), 1);
        QCOMPARE(look.size(), 9);
    }

    void watermarkPreviewsLeaveNothingBehind()
    {
        const QString path = fixture("wmpreviews.pdf", 2);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QVERIFY(doc.beginWaterMarkEdit());
        WSWaterMarkModel* m = doc.waterMarkModel();
        for (int i = 0; i < 5; ++i) {
            m->setTextContent(QString("PREVIEW %1").arg(i));
            m->setOpacity(20 + 10 * i);
            doc.updateWaterMarkToDocument(0);
        }
        QVERIFY(doc.discardWaterMarkPreview());
        m->setTextContent("FINAL");
        QVERIFY(doc.writeWaterMarkPages({ 0, 1 }));
        doc.confirmAfterAddWater();
        doc.endSettingsEdit();
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(folidex::test::qpdfCheck(path));
        QVERIFY(resourceEntries(path, 0) > 0);
        QCOMPARE(resourceEntries(path, 0), resourceEntries(path, 1));
        const QString text = folidex::test::pdfToText(path);
        QVERIFY(text.contains("FINAL"));
        QVERIFY(!text.contains("PREVIEW"));
    }

    // The window still goes back to the document it opened on when it is closed while the
    // pages are being written: here one with a watermark written earlier and not saved yet.
    void watermarkCancelledWhileWritten()
    {
        const QString path = fixture("wmcancel.pdf", 2);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QVERIFY(doc.beginWaterMarkEdit());
        doc.waterMarkModel()->setTextContent("FIRST");
        QVERIFY(doc.discardWaterMarkPreview());
        QVERIFY(doc.writeWaterMarkPages({ 0, 1 }));
        doc.confirmAfterAddWater();
        doc.endSettingsEdit();
        const QImage first = render(doc, 1);

        QVERIFY(doc.beginWaterMarkEdit());
        doc.waterMarkModel()->setTextContent("SECOND");
        doc.waterMarkModel()->setRotationAngle(-45);
        doc.updateWaterMarkToDocument(0);
        QVERIFY(doc.discardWaterMarkPreview());
        QVERIFY(doc.writeWaterMarkPages({ 1 }));
        QVERIFY(render(doc, 1) != first);
        doc.cancelWaterMarkEdit();
        QVERIFY(render(doc, 1) == first);
        QVERIFY(doc.haveWaterMark());
        QCOMPARE(doc.saveDocument(), 0);
        const QString text = folidex::test::pdfToText(path);
        QVERIFY(text.contains("FIRST"));
        QVERIFY(!text.contains("SECOND"));
    }

    void watermarkCancelKeepsTheFilesOwn()
    {
        const QString path = fixture("wmown.pdf", 2);
        {
            WSDocument doc(ctx(), nullptr);
            QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
            doc.waterMarkModel()->setTextContent("ORIGINAL");
            doc.updateWaterMarkToDocument(-1);
            QCOMPARE(doc.saveDocument(), 0);
        }
        const QByteArray bytes = readAll(path);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QVERIFY(doc.haveOriginWater());
        const QImage before = render(doc, 0);

        QVERIFY(doc.beginWaterMarkEdit());
        WSWaterMarkModel* m = doc.waterMarkModel();
        m->setTextContent("P");
        doc.updateWaterMarkToDocument(0);
        m->setTextContent("PREVIEW");
        m->setRotationAngle(-45);
        doc.updateWaterMarkToDocument(0);
        QVERIFY(render(doc, 0) != before);
        doc.cancelWaterMarkEdit();

        QVERIFY(!doc.deleteOriginWater());
        QVERIFY(!doc.haveWaterMark());
        QVERIFY(!doc.haveSignData());
        QVERIFY(render(doc, 0) == before);
        QCOMPARE(doc.saveDocument(), -1);
        QCOMPARE(readAll(path), bytes);

        // Preview, remove (confirmed), then cancel the window.
        QVERIFY(doc.beginWaterMarkEdit());
        m = doc.waterMarkModel();
        m->setTextContent("PREVIEW");
        doc.updateWaterMarkToDocument(0);
        doc.clearWaterMark();
        doc.setPreviousWaterMarkModel(nullptr);
        const QImage cleared = render(doc, 0);
        QVERIFY(cleared != before);
        doc.cancelWaterMarkEdit();

        QVERIFY(doc.deleteOriginWater());
        QVERIFY(doc.haveWaterMark());
        QVERIFY(doc.haveSignData());
        QVERIFY(render(doc, 0) == cleared);
        QCOMPARE(doc.saveDocument(), 0);
        for (int p = 1; p <= 2; ++p) {
            QVERIFY(!pageText(path, p).contains("ORIGINAL"));
            QVERIFY(!pageText(path, p).contains("PREVIEW"));
        }
        QVERIFY(!doc.haveOriginWater());
    }

    // What a file's pages hold of their own, page by page: the content streams as stored (one
    // stream or an array of them), the page's own resources (none when it inherits them); and
    // the file's font list.
    QStringList pagesAsStored(const QString& file)
    {
        QStringList out;
        fz_context* c = ctx();
        pdf_document* d = pdf_open_document(c, file.toUtf8().constData());
        for (int p = 0; p < pdf_count_pages(c, d); ++p) {
            pdf_obj* page = pdf_lookup_page_obj(c, d, p);
            pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
            QString state = pdf_is_array(c, contents) ? QString("array of %1:").arg(pdf_array_len(c, contents)) : "one:";
            const int n = pdf_is_array(c, contents) ? pdf_array_len(c, contents) : 1;
            for (int i = 0; i < n; ++i) {
                fz_buffer* b = pdf_load_raw_stream(c, pdf_is_array(c, contents) ? pdf_array_get(c, contents, i) : contents);
                unsigned char* data = nullptr;
                const size_t len = fz_buffer_storage(c, b, &data);
                state += QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data), qsizetype(len)).toHex()) + ";";
                fz_drop_buffer(c, b);
            }
            pdf_obj* res = pdf_dict_get(c, page, PDF_NAME(Resources));
            size_t len = 0;
            char* text = res ? pdf_sprint_obj(c, nullptr, 0, &len, res, 1, 1) : nullptr;
            state += " resources: " + QString::fromLatin1(text ? text : "inherited");
            fz_free(c, text);
            out << state;
        }
        pdf_drop_document(c, d);
        QString fonts;
        folidex::test::run("pdffonts", { file }, &fonts);
        out << fonts;
        return out;
    }

    // Taking a header, footer or watermark away takes away what adding it put into the page:
    // the q/Q streams around the page's content, the stream that drew it, the forms, graphics
    // states and fonts it drew with, the page's own copy of the resources it inherits. Two
    // rounds leave the pages (their own q/Q pairs included) and the file's fonts as they were.
    void removalLeavesThePagesAsTheyWere()
    {
        const QString path = dir.filePath("removal.pdf");
        const auto stream = [](const QByteArray& data) {
            return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
        };
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(folidex::test::pdfFromObjects({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R 10 0 R] /Count 3 /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
            ">> >>",
            // Page 1 inherits its resources; its content is a q/Q pair of its own.
            "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
            // Page 2 has its own, and content that leaves its colour and line width set.
            "<< /Type /Page /Parent 2 0 R /Contents [7 0 R 8 0 R] /Resources << /Font << /F1 5 0 R >> /ExtGState << "
            "/G1 9 0 R >> >> >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
            stream("q\n0 0 1 rg\nBT /F1 24 Tf 72 700 Td (Own page one) Tj ET\nQ"),
            stream("0.5 0 0 rg 3 w\nBT /F1 24 Tf 72 700 Td (Own page two) Tj ET"),
            stream("/G1 gs 72 600 100 50 re f"),
            "<< /Type /ExtGState /ca 0.5 >>",
            // Page 3's content is closed off by streams holding only q and Q, as a stamp leaves it.
            "<< /Type /Page /Parent 2 0 R /Contents [11 0 R 12 0 R 13 0 R] >>",
            stream("q\n"),
            stream("1 0 0 rg BT /F1 24 Tf 72 700 Td (Own page three) Tj ET"),
            stream("\nQ"),
        }));
        f.close();
        const QString copy = dir.filePath("removal-copy.pdf");
        {
            WSDocument plain(ctx(), nullptr);
            QCOMPARE(plain.openDocument(QUrl::fromLocalFile(path), ""), 1);
            QCOMPARE(plain.saveDocumentAs(QUrl::fromLocalFile(copy).toString()), 0);
        }
        const QStringList before = pagesAsStored(copy);
        QVERIFY2(before.first().contains("resources: inherited"), qPrintable(before.first()));

        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        WSHeaderFooterSetModel* header = doc.headerFooterSetModel();
        WSWaterMarkModel* water = doc.waterMarkModel();
        water->setXMargin(300);
        water->setYMargin(300);
        for (int round = 0; round < 2; ++round) {
            header->setLeftHeaderText("HEADER <<1>>");
            header->setCenterFooterText("第 <<1>> 页");
            water->setTextContent("DRAFT 草稿");
            // One after the other, then the two at once.
            doc.updateHeaderFooterToDocument();
            if (round == 0)
                doc.clearHeaderFooter();
            doc.updateWaterMarkToDocument(-1);
            doc.confirmAfterAddWater();
            doc.clearHeaderFooter();
            doc.clearWaterMark();
        }
        QVERIFY(doc.haveSignData());
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(folidex::test::qpdfCheck(path));
        const QString text = folidex::test::pdfToText(path);
        QVERIFY2(text.contains("Own page one") && text.contains("Own page three"), qPrintable(text));
        QVERIFY2(!text.contains("HEADER") && !text.contains("DRAFT"), qPrintable(text));
        const QStringList after = pagesAsStored(path);
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(after.at(i), before.at(i));
        // Nothing the rounds made stays in the file: it holds the objects of the plain copy.
        QCOMPARE(readAll(path).count(" 0 obj"), readAll(copy).count(" 0 obj"));
    }

    // A save that cannot put its file in place leaves the file as it was and the watermark and
    // header pending in the open document; the next save writes them.
    void failedSaveKeepsThemPending()
    {
        const QString path = fixture("failed.pdf", 3);
        const QByteArray bytes = readAll(path);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        doc.headerFooterSetModel()->setCenterFooterText("<<1/页数>> <<1>>");
        doc.updateHeaderFooterToDocument();
        doc.waterMarkModel()->setTextContent("DRAFT");
        doc.waterMarkModel()->setXMargin(400);
        doc.waterMarkModel()->setYMargin(400);
        doc.updateWaterMarkToDocument(-1);
        prompt.warnings.clear();
        ws_atomic_set_write_hook([](int) { return ENOSPC; });
        const int result = doc.saveDocument();
        ws_atomic_set_write_hook(nullptr);
        QCOMPARE(result, -9);
        QCOMPARE(prompt.warnings.size(), 1);
        QCOMPARE(readAll(path), bytes);
        QVERIFY(doc.haveSignData());

        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(folidex::test::qpdfCheck(path));
        for (int p = 1; p <= 3; ++p) {
            const QString text = pageText(path, p);
            QVERIFY2(text.contains(QString("%1/3 %1").arg(p)) && text.contains("DRAFT"), qPrintable(text));
        }
    }
};

FOLIDEX_TEST_MAIN(TestHeaderWater)
#include "tst_header_water.moc"
