// The save: pending items written into the file, the file replaced safely, annotations imported back.
#include "FakeDocumentHost.h"
#include "pages/PageImageCache.h"
#include "DamagedPdf.h"
#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "WSFontManager.h"
#include "WSMupdfManager.h"
#include "WSPrompt.h"
#include "WSSignData.h"

#include <QMetaProperty>
#include <QPointer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <mupdf/pdf.h>

#include "pkcs7-openssl/ws_digital_sign.h"
#include "ws_atomic_save.h"
#include "ws_signature_write.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char* kLatinFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

class TestSave : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    folidex::test::ScriptedPrompt prompt;
    QQmlEngine engine;

    fz_context* ctx() { return WSMupdfManager::instance()->baseContext(); }
    void signIn(bool in) { folidex::test::documentHost().signedIn = in; }

    QString fixture(const QString& name, int pages = 2)
    {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        folidex::test::writePdf(path, pages);
        return path;
    }

    WSSignData* add(WSDocument& doc, int page, WSSignType::Type kind, const QRectF& rect)
    {
        WSSignData* item = doc.createSignData();
        item->setSignType(kind);
        item->setPageNumber(page);
        item->setPageSize(doc.getPageSize(page));
        item->setRectInPDF(rect);
        item->setAuthor("测试");
        item->setTmpAnnotNum(doc.newTmpAnnotNum());
        doc.insertSignData(page, item);
        return item;
    }

    // Lays the text out as the on-page editor would and stores the line positions.
    void layOut(WSSignData* item, const QString& text, const QSizeF& editorSize)
    {
        QQmlComponent c(&engine);
        c.setData("import QtQuick\nTextEdit { font.pixelSize: 20 }", QUrl());
        QScopedPointer<QObject> edit(c.create());
        QVERIFY(edit);
        edit->setProperty("text", text);
        edit->setProperty("width", editorSize.width());
        auto* textDoc = edit->property("textDocument").value<QQuickTextDocument*>();
        QVERIFY(textDoc);
        item->setText(text);
        item->updateLineCoordinates(textDoc, editorSize);
        QVERIFY(!item->getLineCoordinates().isEmpty());
    }

    // A 20-point DejaVu Sans text stamp on page 0, laid out as the editor would.
    WSSignData* addLatinStamp(WSDocument& doc, const QString& text)
    {
        WSSignData* stamp = add(doc, 0, WSSignType::TextData, QRectF(72, 300, 200, 40));
        stamp->setCustomFontPath(QUrl::fromLocalFile(kLatinFont).toString());
        stamp->setFontName("DejaVu Sans");
        stamp->setFontSizeInPDF(20);
        layOut(stamp, text, QSizeF(200, 40));
        return stamp;
    }

    // The normal appearance streams of the file's annotations of one kind, as written (the
    // drawing another reader shows); an annotation without one gives an empty entry.
    QList<QByteArray> appearances(const QString& path, const char* subtype)
    {
        fz_context* c = ctx();
        QList<QByteArray> out;
        pdf_document* doc = pdf_open_document(c, path.toUtf8().constData());
        for (int p = 0; p < pdf_count_pages(c, doc); ++p) {
            pdf_obj* annots = pdf_dict_get(c, pdf_lookup_page_obj(c, doc, p), PDF_NAME(Annots));
            for (int i = 0; i < pdf_array_len(c, annots); ++i) {
                pdf_obj* annot = pdf_array_get(c, annots, i);
                if (strcmp(pdf_to_name(c, pdf_dict_get(c, annot, PDF_NAME(Subtype))), subtype))
                    continue;
                pdf_obj* normal = pdf_dict_getp(c, annot, "AP/N");
                QByteArray drawing;
                if (pdf_is_stream(c, normal)) {
                    fz_buffer* b = pdf_load_stream(c, normal);
                    unsigned char* data = nullptr;
                    const size_t len = fz_buffer_storage(c, b, &data);
                    drawing = QByteArray(reinterpret_cast<const char*>(data), qsizetype(len));
                    fz_drop_buffer(c, b);
                }
                out.append(drawing);
            }
        }
        pdf_drop_document(c, doc);
        return out;
    }

    // Page page (1-based) of a PDF as MuPDF's own tool draws it at dpi.
    QImage mutoolPageImage(const QString& path, int page, int dpi)
    {
        const QString png = path + ".mutool.png";
        if (folidex::test::run("mutool", { "draw", "-r", QString::number(dpi), "-o", png, path, QString::number(page) })
            != 0)
            return QImage();
        QImage image(png);
        QFile::remove(png);
        return image.convertToFormat(QImage::Format_RGB32);
    }

    // How many pixels of the image (one pixel a point) inside box are close to color.
    static int inkOf(const QImage& image, const QRectF& box, const QColor& color)
    {
        int count = 0;
        const QRect r = box.toAlignedRect().intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (qAbs(c.red() - color.red()) < 40 && qAbs(c.green() - color.green()) < 40
                    && qAbs(c.blue() - color.blue()) < 40)
                    ++count;
            }
        }
        return count;
    }

    QList<WSSignData*> items(WSDocument& doc, int page)
    {
        QList<WSSignData*> out;
        for (QObject* o : doc.getSignDataWithPage(page))
            out.append(qobject_cast<WSSignData*>(o));
        return out;
    }

    // Every stored property of the records of each page, and of the replies of each page's
    // records, in store order (the temporary key is the document's own counter, not the file's).
    QList<QVariantMap> recordProperties(WSDocument& doc)
    {
        const auto props = [](const WSSignData* s) {
            QVariantMap m;
            const QMetaObject* meta = s->metaObject();
            for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
                const QMetaProperty p = meta->property(i);
                if (qstrcmp(p.name(), "tmpAnnotNum") != 0)
                    m.insert(p.name(), p.read(s));
            }
            return m;
        };
        QList<QVariantMap> out;
        for (int page = 0; page < doc.getPageCount(); ++page) {
            for (WSSignData* s : items(doc, page)) {
                out.append(props(s));
                for (QObject* r : doc.getRepliesSignDataWithAnnotNum(s->getAnnotNum(), 0)) {
                    QVariantMap reply = props(qobject_cast<WSSignData*>(r));
                    reply.insert("parent", s->getAnnotNum());
                    out.append(reply);
                }
            }
        }
        return out;
    }

    int annotCount(const QString& path, const char* subtype, const QString& password = QString())
    {
        fz_context* c = ctx();
        int count = 0;
        pdf_document* doc = pdf_open_document(c, path.toUtf8().constData());
        if (!password.isEmpty())
            pdf_authenticate_password(c, doc, password.toUtf8().constData());
        for (int p = 0; p < pdf_count_pages(c, doc); ++p) {
            pdf_obj* annots = pdf_dict_get(c, pdf_lookup_page_obj(c, doc, p), PDF_NAME(Annots));
            for (int i = 0; i < pdf_array_len(c, annots); ++i) {
                pdf_obj* sub = pdf_dict_get(c, pdf_array_get(c, annots, i), PDF_NAME(Subtype));
                if (!strcmp(pdf_to_name(c, sub), subtype))
                    ++count;
            }
        }
        pdf_drop_document(c, doc);
        return count;
    }

    // Signs page 0 of path with a self-signed test key (no time stamp) and appends the
    // signature as a new revision, as a signing program does. The key is made once.
    bool signFile(const QString& path)
    {
        const QString key = dir.filePath("signer.key");
        const QString cert = dir.filePath("signer.pem");
        const QString pfx = dir.filePath("signer.p12");
        if (!QFile::exists(pfx)
            && (folidex::test::run("openssl", { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "30", "-subj", "/CN=Save Test Signer" })
                    != 0
                || folidex::test::run("openssl", { "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", pfx, "-passout", "pass:secret" })
                    != 0))
            return false;
        fz_context* c = ctx();
        const QByteArray p = path.toUtf8();
        const QByteArray k = pfx.toUtf8();
        pdf_document* doc = nullptr;
        bool ok = true;
        fz_var(doc);
        fz_var(ok);
        fz_try(c) {
            doc = pdf_open_document(c, p.constData());
            ws_pdf_digitalSign(c, doc, nullptr, k.constData(), "secret", 0, nullptr, nullptr, 300, 50, 500, 120, 0,
                               nullptr, nullptr);
            ws_pdf_save_incremental(c, doc, p.constData());
        }
        fz_always(c)
            pdf_drop_document(c, doc);
        fz_catch(c)
            ok = false;
        return ok;
    }

    // Adds a free-text box to page 0 of path as another program writes one: its default
    // appearance names font (a standard font's short name) and MuPDF draws it.
    void addForeignFreeText(const QString& path, const char* font, const char* contents)
    {
        fz_context* c = ctx();
        const QString written = path + ".foreign.pdf";
        pdf_document* pdf = pdf_open_document(c, path.toUtf8().constData());
        pdf_page* page = pdf_load_page(c, pdf, 0);
        pdf_annot* annot = pdf_create_annot(c, page, PDF_ANNOT_FREE_TEXT);
        pdf_set_annot_rect(c, annot, fz_make_rect(60, 200, 540, 240));
        pdf_set_annot_contents(c, annot, contents);
        const float black[1] = { 0 };
        pdf_set_annot_default_appearance(c, annot, font, 14, 1, black);
        pdf_update_annot(c, annot);
        pdf_drop_annot(c, annot);
        fz_drop_page(c, &page->super);
        pdf_save_document(c, pdf, written.toUtf8().constData(), nullptr);
        pdf_drop_document(c, pdf);
        QFile::remove(path);
        QFile::rename(written, path);
    }

    QByteArray bytesOf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        WSPrompt::setInstance(&prompt);
        QVERIFY(QFile::exists(kLatinFont));
    }
    void init() { prompt.warnings.clear(); }

    void gates()
    {
        const QString path = fixture("gates.pdf");
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        const QByteArray before = doc.fileBytes();
        WSSignData* note = add(doc, 0, WSSignType::AnnotData, QRectF(50, 50, 20, 20));
        note->setContent("x");

        signIn(false);
        int& signInRequests = folidex::test::documentHost().signInRequests;
        signInRequests = 0;
        QCOMPARE(doc.saveDocument(), -1);
        QCOMPARE(signInRequests, 1);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);

        signIn(true);
        // Nothing to save: -1 and nothing written; save-as of an unchanged copy goes on.
        WSDocument clean(ctx(), nullptr);
        QCOMPARE(clean.openDocument(QUrl::fromLocalFile(fixture("clean.pdf")), ""), 1);
        QCOMPARE(clean.saveDocument(), -1);
        const QString copy = dir.filePath("copy of clean.pdf");
        QCOMPARE(clean.saveDocumentAs(QUrl::fromLocalFile(copy).toString()), 0);
        QVERIFY(folidex::test::qpdfCheck(copy));
        QVERIFY(folidex::test::pdfToText(copy).contains("Page 2"));
        QCOMPARE(clean.getFilePath(), copy);
    }

    void everyKindWritten()
    {
        signIn(true);
        const QString path = fixture("kinds.pdf");
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);

        WSSignData* stamp = addLatinStamp(doc, "Stamped Folidex");
        stamp->setTextColor("#0000FF");
        WSSignData* empty = add(doc, 0, WSSignType::TextData, QRectF(72, 400, 100, 20));
        Q_UNUSED(empty);

        QImage img(20, 10, QImage::Format_RGB32);
        img.fill(Qt::red);
        const QString png = dir.filePath("pic.png");
        QVERIFY(img.save(png));
        WSSignData* pic = add(doc, 1, WSSignType::ImageData, QRectF(100, 100, 80, 40));
        pic->setPicUrl(QUrl::fromLocalFile(png));

        // Each kind with the opacity the views give a new one (shapes and notes opaque, ink
        // half transparent), so another reader shows every one of them.
        WSSignData* note = add(doc, 0, WSSignType::AnnotData, QRectF(50, 50, 20, 20));
        note->setContent("父注释");
        note->setFillColor("#FFCC00");
        note->setAlpha(1.0f);
        WSSignData* reply = doc.createSignData();
        reply->setSignType(WSSignType::AnnotData);
        reply->setPageNumber(0);
        reply->setContent("回复");
        reply->setAuthor("乙");
        doc.insertReplySignData(note->getTmpAnnotNum(), reply);

        WSSignData* rect = add(doc, 0, WSSignType::AnnotRectData, QRectF(10, 10, 50, 30));
        rect->setThickness(4);
        rect->setBorderColor("#FF0000");
        rect->setAlpha(1.0f);
        WSSignData* ellipse = add(doc, 0, WSSignType::AnnotCircleData, QRectF(100, 10, 50, 30));
        ellipse->setThickness(4);
        ellipse->setBorderColor("#0000FF");
        ellipse->setAlpha(1.0f);
        WSSignData* line = add(doc, 0, WSSignType::AnnotLineData, QRectF(200, 200, 100, 50));
        line->setStartP(QPointF(0, 0));
        line->setEndP(QPointF(100, 50));
        line->setFillColor("#00FF00");
        line->setThickness(2);
        line->setAlpha(1.0f);
        WSSignData* arrow = add(doc, 0, WSSignType::AnnotArrowLineData, QRectF(200, 300, 100, 50));
        arrow->setStartP(QPointF(0, 50));
        arrow->setEndP(QPointF(100, 0));
        arrow->setFillColor("#00FF00");
        arrow->setThickness(2);
        arrow->setAlpha(1.0f);
        WSSignData* ink = add(doc, 1, WSSignType::AnnotDrawData, QRectF(300, 300, 100, 100));
        ink->setDrawPaths({ QVariant(QVariantList { QPointF(0.1, 0.1), QPointF(0.5, 0.9), QPointF(0.9, 0.2) }) });
        ink->setFillColor("#000000");
        ink->setThickness(3);
        ink->setAlpha(0.5f);
        WSSignData* hl = add(doc, 0, WSSignType::AnnotHighlightData, QRectF());
        hl->setHighlightRects({ QRectF(72, 80, 100, 24) });
        hl->setFillColor("#FFFF00");
        hl->setAlpha(0.5f);
        WSSignData* free = add(doc, 1, WSSignType::AnnotFreeTextData, QRectF(50, 500, 200, 50));
        free->setContent("自由文本框");
        free->setFontSizeInPDF(14);
        free->setTextColor("#333333");
        QVERIFY(doc.haveSignData());

        QSignalSpy saved(&doc, &WSDocument::saveChanged);
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(saved.count() >= 1);
        QVERIFY(!doc.haveSignData());
        QVERIFY(prompt.warnings.isEmpty());

        // Independent readers see the file as written.
        QVERIFY(folidex::test::qpdfCheck(path));
        const QString text = folidex::test::pdfToText(path);
        QVERIFY2(text.contains("Stamped Folidex"), qPrintable(text));
        QCOMPARE(annotCount(path, "Text"), 2);
        QCOMPARE(annotCount(path, "Square"), 1);
        QCOMPARE(annotCount(path, "Circle"), 1);
        QCOMPARE(annotCount(path, "Line"), 2);
        QCOMPARE(annotCount(path, "Ink"), 1);
        QCOMPARE(annotCount(path, "Highlight"), 1);
        QCOMPARE(annotCount(path, "FreeText"), 1);
        // Each shape is drawn as it was finally set up: its own colour and width.
        const QList<QByteArray> squares = appearances(path, "Square");
        QCOMPARE(squares.size(), 1);
        QVERIFY2(squares[0].contains("1 0 0 RG") && squares[0].contains("4 w"), squares[0].constData());
        for (const char* kind : { "Circle", "Line", "Ink" })
            for (const QByteArray& drawing : appearances(path, kind))
                QVERIFY2(drawing.contains(" RG") && drawing.contains(" w"), kind);
        const QList<QByteArray> lines = appearances(path, "Line");
        QCOMPARE(lines.size(), 2);
        for (const QByteArray& drawing : lines)
            QVERIFY2(drawing.contains("0 1 0 RG") && drawing.contains("2 w"), drawing.constData());
        // And each is seen: poppler and MuPDF put ink of its colour where it lies on the page.
        struct Seen
        {
            const char* kind;
            int page;
            QRectF box;
            QColor color;
        };
        const Seen seen[] = {
            { "note", 1, QRectF(50, 50, 20, 20), QColor(255, 204, 0) },
            { "rectangle", 1, QRectF(10, 10, 50, 30), QColor(255, 0, 0) },
            { "ellipse", 1, QRectF(100, 10, 50, 30), QColor(0, 0, 255) },
            { "line", 1, QRectF(200, 200, 100, 50), QColor(0, 255, 0) },
            { "arrow", 1, QRectF(200, 300, 100, 50), QColor(0, 255, 0) },
            { "ink", 2, QRectF(300, 300, 100, 100), QColor(128, 128, 128) },
        };
        for (const Seen& s : seen) {
            const QImage poppler = folidex::test::pdfPageImage(path, s.page, 72);
            const QImage mupdf = mutoolPageImage(path, s.page, 72);
            QVERIFY(!poppler.isNull() && !mupdf.isNull());
            QVERIFY2(inkOf(poppler, s.box, s.color) >= 10, s.kind);
            QVERIFY2(inkOf(mupdf, s.box, s.color) >= 10, s.kind);
        }

        // The store now mirrors the file: annotations with their numbers, stamps as page content.
        const QList<WSSignData*> page0 = items(doc, 0);
        QCOMPARE(page0.size(), 6);
        for (WSSignData* s : page0) {
            QVERIFY(s->getAnnotNum() > 0);
            QVERIFY(!s->getHasEdit());
            QVERIFY(s->getSignType() != WSSignType::TextData);
        }
        QCOMPARE(items(doc, 1).size(), 2);
        WSSignData* importedNote = nullptr;
        for (WSSignData* s : page0)
            if (s->getSignType() == WSSignType::AnnotData)
                importedNote = s;
        QVERIFY(importedNote);
        QCOMPARE(importedNote->getContent(), QString("父注释"));
        const QObjectList replies = doc.getRepliesSignDataWithAnnotNum(importedNote->getAnnotNum(), 0);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(qobject_cast<WSSignData*>(replies.first())->getContent(), QString("回复"));

        // A plain reopen from disk finds the same.
        WSDocument again(ctx(), nullptr);
        QCOMPARE(again.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QCOMPARE(items(again, 0).size(), 6);
    }

    // A filled, half transparent rectangle or ellipse: its border is one colour all across, in
    // poppler as in MuPDF, the fill is seen through once, and the border covers it.
    void translucentShapesHaveNoBand()
    {
        signIn(true);
        const QString path = fixture("translucent.pdf", 1);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        const QRectF boxes[] = { QRectF(100, 100, 200, 100), QRectF(100, 400, 200, 100) };
        const WSSignType::Type kinds[] = { WSSignType::AnnotRectData, WSSignType::AnnotCircleData };
        for (int i = 0; i < 2; ++i) {
            WSSignData* shape = add(doc, 0, kinds[i], boxes[i]);
            shape->setThickness(10);
            shape->setBorderColor("#FF0000");
            shape->setFillColor("#0000FF");
            shape->setAlpha(0.5f);
        }
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(folidex::test::qpdfCheck(path));

        const int dpi = 144;
        const double scale = dpi / 72.0;
        const QImage images[] = { folidex::test::pdfPageImage(path, 1, dpi).convertToFormat(QImage::Format_RGB32),
                                  mutoolPageImage(path, 1, dpi) };
        const char* readers[] = { "pdftoppm", "mutool" };
        for (int r = 0; r < 2; ++r) {
            QVERIFY(!images[r].isNull());
            for (const QRectF& box : boxes) {
                // Left edge at mid height: the border is 10 points wide, inside the box.
                const int y = int(box.center().y() * scale);
                const QColor outer = images[r].pixelColor(int((box.left() + 2.5) * scale), y);
                const QColor inner = images[r].pixelColor(int((box.left() + 7.5) * scale), y);
                const QColor middle = images[r].pixelColor(int(box.center().x() * scale), y);
                const QString what = QString("%1 at %2: border outside %3, inside %4, fill %5")
                                         .arg(readers[r])
                                         .arg(box.top())
                                         .arg(outer.name(), inner.name(), middle.name());
                // Half red over white, half blue over white.
                QVERIFY2(qAbs(outer.red() - 255) < 12 && qAbs(outer.green() - 128) < 12, qPrintable(what));
                QVERIFY2(qAbs(inner.red() - outer.red()) < 12 && qAbs(inner.green() - outer.green()) < 12
                             && qAbs(inner.blue() - outer.blue()) < 12,
                         qPrintable(what));
                QVERIFY2(qAbs(middle.blue() - 255) < 12 && qAbs(middle.red() - 128) < 12, qPrintable(what));
            }
        }
        // Reopened, the shapes are what they were saved as.
        QList<WSSignData*> shapes = items(doc, 0);
        QCOMPARE(shapes.size(), 2);
        for (WSSignData* s : shapes) {
            QCOMPARE(s->getAlpha(), 0.5f);
            QCOMPARE(s->getFillColor().toUpper(), QString("#0000FF"));
        }
    }

    // Every font the save embeds is a subset and named as one ("ABCDEF+Name", the same six
    // letters on the font and its descriptor), and every font is an object of its own: pdffonts
    // lists them all without an error.
    void embeddedSubsetsAreTagged()
    {
        signIn(true);
        const QString path = fixture("subsets.pdf", 1);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        addLatinStamp(doc, "Stamped Folidex");
        WSSignData* free = add(doc, 0, WSSignType::AnnotFreeTextData, QRectF(50, 500, 200, 50));
        free->setContent("自由文本框 free");
        free->setFontSizeInPDF(14);
        free->setTextColor("#333333");
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(folidex::test::qpdfCheck(path));

        QString out;
        QCOMPARE(folidex::test::run("pdffonts", { path }, &out), 0);
        QVERIFY2(!out.contains("Error"), qPrintable(out));
        const QRegularExpression row("^(\\S+)\\s+.*\\s(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$");
        const QRegularExpression tagged("^[A-Z]{6}\\+");
        int embedded = 0;
        for (const QString& line : out.split('\n')) {
            const QRegularExpressionMatch m = row.match(line);
            if (!m.hasMatch() || m.captured(2) != "yes")
                continue;
            ++embedded;
            QVERIFY2(m.captured(3) == "yes" && tagged.match(m.captured(1)).hasMatch(), qPrintable(out));
        }
        QVERIFY2(embedded >= 2, qPrintable(out)); // the stamp's font and the box's Chinese font

        // The descriptors carry the tag of their font.
        fz_context* c = ctx();
        pdf_document* pdf = pdf_open_document(c, path.toUtf8().constData());
        int descriptors = 0;
        for (int i = 1; i < pdf_xref_len(c, pdf); ++i) {
            pdf_obj* ref = pdf_new_indirect(c, pdf, i, 0);
            pdf_obj* o = pdf_resolve_indirect(c, ref);
            if (pdf_name_eq(c, pdf_dict_get(c, o, PDF_NAME(Subtype)), PDF_NAME(Type0))) {
                const QByteArray base = pdf_to_name(c, pdf_dict_get(c, o, PDF_NAME(BaseFont)));
                pdf_obj* cid = pdf_array_get(c, pdf_dict_get(c, o, PDF_NAME(DescendantFonts)), 0);
                pdf_obj* fd = pdf_dict_get(c, cid, PDF_NAME(FontDescriptor));
                if (pdf_dict_get(c, fd, PDF_NAME(FontFile2))) {
                    ++descriptors;
                    QCOMPARE(QByteArray(pdf_to_name(c, pdf_dict_get(c, fd, PDF_NAME(FontName)))).left(7), base.left(7));
                    QCOMPARE(QByteArray(pdf_to_name(c, pdf_dict_get(c, cid, PDF_NAME(BaseFont)))).left(7), base.left(7));
                }
            }
            pdf_drop_obj(c, ref);
        }
        pdf_drop_document(c, pdf);
        QVERIFY(descriptors >= 2);
    }

    void chineseFallsBackToTheBundledFont()
    {
        signIn(true);
        const QString path = fixture("cjk.pdf");
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        WSSignData* stamp = addLatinStamp(doc, "你好世界");
        QString switchedTo;
        connect(stamp, &WSSignData::customFontPathChanged, this, [&] { switchedTo = stamp->getCustomFontPath(); });
        QCOMPARE(doc.saveDocument(), 0); // (the record itself is gone after the reload)
        // Only the characters the font lacks are drawn with the bundled font: the record keeps its own.
        QCOMPARE(switchedTo, QString());
        // The user is told, once, which characters.
        QCOMPARE(prompt.warnings.size(), 1);
        QVERIFY2(prompt.warnings.first().contains("DejaVu Sans"), qPrintable(prompt.warnings.first()));
        for (const char* c : { "你", "好", "世", "界" })
            QVERIFY2(prompt.warnings.first().contains(QString::fromUtf8(c)), qPrintable(prompt.warnings.first()));
        const QString text = folidex::test::pdfToText(path);
        QVERIFY2(text.contains("你好世界"), qPrintable(text));
        QVERIFY(folidex::test::qpdfCheck(path));
    }

    // Chinese in a bold Latin face: the Latin letters keep the chosen face, weight and style,
    // only the characters it lacks are drawn with the bundled font.
    void missingCharactersAloneTakeTheBundledFont()
    {
        const char* serifBold = "/usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf";
        QVERIFY2(QFileInfo::exists(serifBold), "fonts-liberation is installed by scripts/setup");
        signIn(true);
        const QString path = fixture("serif-bold.pdf");
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        WSSignData* stamp = add(doc, 0, WSSignType::TextData, QRectF(72, 300, 300, 40));
        stamp->setCustomFontPath(QUrl::fromLocalFile(serifBold).toString());
        stamp->setFontName("Liberation Serif");
        stamp->setBold(true);
        stamp->setStyleName("Bold");
        stamp->setFontSizeInPDF(20);
        layOut(stamp, "Stamp 图章文字", QSizeF(300, 40));
        QCOMPARE(doc.saveDocument(), 0);

        QCOMPARE(prompt.warnings.size(), 1);
        const QString warning = prompt.warnings.first();
        QVERIFY2(warning.contains("Liberation Serif"), qPrintable(warning));
        for (const char* c : { "图", "章", "文", "字" })
            QVERIFY2(warning.contains(QString::fromUtf8(c)), qPrintable(warning));
        QVERIFY2(!warning.contains("S（U+0053）"), qPrintable(warning));

        // Each character as drawn, with the font MuPDF draws it in.
        fz_context* c = ctx();
        QString latinFonts, chineseFonts;
        fz_document* read = fz_open_document(c, path.toUtf8().constData());
        fz_stext_page* text = fz_new_stext_page_from_page_number(c, read, 0, nullptr);
        for (fz_stext_block* b = text->first_block; b; b = b->next) {
            if (b->type != FZ_STEXT_BLOCK_TEXT)
                continue;
            for (fz_stext_line* l = b->u.t.first_line; l; l = l->next)
                for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
                    // Only the stamp's line (its baseline near the top of its box), not the page's own text.
                    if (ch->c == ' ' || ch->origin.y < 300 || ch->origin.y > 345)
                        continue;
                    (ch->c < 0x80 ? latinFonts : chineseFonts) += QString::fromUtf8(fz_font_name(c, ch->font)) + ";";
                }
        }
        fz_drop_stext_page(c, text);
        fz_drop_document(c, read);
        QVERIFY2(latinFonts.count(";") >= 5, qPrintable(latinFonts + " / " + chineseFonts));
        QVERIFY2(chineseFonts.count(";") >= 4, qPrintable(latinFonts + " / " + chineseFonts));
        for (const QString& f : latinFonts.split(";", Qt::SkipEmptyParts))
            QVERIFY2(f.contains("LiberationSerif-Bold"), qPrintable(latinFonts));
        for (const QString& f : chineseFonts.split(";", Qt::SkipEmptyParts))
            QVERIFY2(f.contains("WenQuanYi"), qPrintable(chineseFonts));

        // Another reader finds both fonts embedded, and the text whole.
        QProcess fonts;
        fonts.start("pdffonts", { path });
        QVERIFY(fonts.waitForFinished(30000));
        const QString listed = QString::fromUtf8(fonts.readAllStandardOutput());
        QVERIFY2(listed.contains("LiberationSerif-Bold") && listed.contains("WenQuanYi"), qPrintable(listed));
        const QString extracted = folidex::test::pdfToText(path).simplified();
        QVERIFY2(extracted.contains("Stamp 图章文字"), qPrintable(extracted));
        QVERIFY(folidex::test::qpdfCheck(path));
    }

    // A font file removed after it was chosen: the text is still saved, in the bundled font.
    void removedFontFileFallsBack()
    {
        signIn(true);
        const QString path = fixture("gone.pdf");
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        const QString copy = QDir::temp().filePath("gone-font.ttf");
        QFile::remove(copy);
        QVERIFY(QFile::copy(kLatinFont, copy));
        WSSignData* stamp = addLatinStamp(doc, "Still here 还在");
        stamp->setFontName("Liberation Sans");
        stamp->setCustomFontPath(QUrl::fromLocalFile(copy).toString());
        QVERIFY(QFile::remove(copy));
        QCOMPARE(doc.saveDocument(), 0);
        QCOMPARE(prompt.warnings.size(), 1);
        const QString text = folidex::test::pdfToText(path);
        QVERIFY2(text.contains("Still here 还在"), qPrintable(text));
        QVERIFY(folidex::test::qpdfCheck(path));
    }

    void everyCharacterReachesTheFile_data()
    {
        QTest::addColumn<QString>("font"); // empty: the document's default text font
        QTest::addColumn<QString>("text");
        // Chinese in a Latin font: the bundled font takes over and must keep the Latin part.
        QTest::newRow("mixed, Latin font") << QString(kLatinFont) << "合同 No.42";
        // The default text font is the bundled one.
        QTest::newRow("Latin, default font") << QString() << "Invoice No.42";
        QTest::newRow("mixed, default font") << QString() << "合同 No.42";
        // Kana is no Chinese, but DejaVu has none of it either.
        QTest::newRow("kana, Latin font") << QString(kLatinFont) << "Folidex カタカナ";
    }

    void everyCharacterReachesTheFile()
    {
        QFETCH(QString, font);
        QFETCH(QString, text);
        signIn(true);
        const QString path = fixture("chars.pdf");
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        WSSignData* stamp = add(doc, 0, WSSignType::TextData, QRectF(72, 300, 300, 40));
        if (font.isEmpty()) {
            stamp->setCustomFontPath(doc.getTextFontPath());
        } else {
            stamp->setCustomFontPath(QUrl::fromLocalFile(font).toString());
            stamp->setFontName("DejaVu Sans");
        }
        stamp->setFontSizeInPDF(20);
        layOut(stamp, text, QSizeF(300, 40));
        QCOMPARE(doc.saveDocument(), 0);
        // At most the note that the bundled font took over.
        for (const QString& w : prompt.warnings)
            QVERIFY2(w.contains("改用内置字体"), qPrintable(w));
        const QString extracted = folidex::test::pdfToText(path).simplified();
        QVERIFY2(extracted.contains(text), qPrintable(extracted));
    }

    // A font collection whose faces share one style name: the face the catalogue lists for the
    // chosen family is the one embedded.
    void collectionFaceFollowsTheFamily_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("embedded"); // the embedded font's name, after the subset tag
        QTest::newRow("first face") << "WenQuanYi Micro Hei"
                                    << "WenQuanYiMicroHei";
        QTest::newRow("second face") << "WenQuanYi Micro Hei Mono"
                                     << "WenQuanYiMicroHeiMono";
    }

    void collectionFaceFollowsTheFamily()
    {
        QFETCH(QString, family);
        QFETCH(QString, embedded);
        const char* collection = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
        const int face = WSFontManager::instance()->faceIndexOf(family, collection, false, false);
        QVERIFY2(face >= 0, "fonts-wqy-microhei is installed by scripts/setup");
        signIn(true);
        const QString path = fixture("face.pdf");
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        WSSignData* stamp = add(doc, 0, WSSignType::TextData, QRectF(72, 300, 300, 40));
        stamp->setFontName(family);
        stamp->setCustomFontPath(WSFontManager::instance()->resolveFontFile(family, false, false));
        QCOMPARE(stamp->getCustomFontPath(), QString(collection));
        stamp->setStyleName("Regular"); // both faces are "Regular"
        stamp->setFontSizeInPDF(20);
        layOut(stamp, "等宽 Mono 123", QSizeF(300, 40));
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(prompt.warnings.isEmpty());
        QString fonts;
        QCOMPARE(folidex::test::run("pdffonts", { path }, &fonts), 0);
        const QRegularExpression name(QStringLiteral("^[A-Z]{6}\\+(\\S+)"), QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = name.match(fonts);
        QVERIFY2(m.hasMatch(), qPrintable(fonts));
        QCOMPARE(m.captured(1), embedded);
        QVERIFY(folidex::test::pdfToText(path).contains("等宽 Mono 123"));
    }

    // Characters no font of the save can draw are named to the user, and a free-text box never
    // turns them into other characters.
    void lostCharactersAreNamed()
    {
        signIn(true);
        const QString path = fixture("lost.pdf");
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        const QString wenkai = WSFontManager::instance()->resolveFontFile("LXGW WenKai", false, false);
        QVERIFY2(!wenkai.isEmpty(), "fonts-lxgw-wenkai is installed by scripts/setup");
        const QString emoji = QString::fromUcs4(U"\U0001F600");
        const QString extB = QString::fromUcs4(U"\U00020000");
        WSSignData* stamp = add(doc, 0, WSSignType::TextData, QRectF(72, 300, 300, 40));
        stamp->setFontName("LXGW WenKai");
        stamp->setCustomFontPath(wenkai);
        stamp->setFontSizeInPDF(20);
        layOut(stamp, "文字 " + emoji + " text", QSizeF(300, 40));
        WSSignData* box = add(doc, 1, WSSignType::AnnotFreeTextData, QRectF(50, 500, 300, 50));
        box->setContent("框 " + extB + " box");
        box->setFontSizeInPDF(14);
        box->setTextColor("#000000");
        QCOMPARE(doc.saveDocument(), 0);
        QCOMPARE(prompt.warnings.size(), 1);
        const QString warning = prompt.warnings.first();
        QStringList named = warning.section(QStringLiteral("："), -1).split(QStringLiteral("、"));
        named.sort();
        QCOMPARE(named, QStringList({ emoji + "（U+1F600）", extB + "（U+20000）" }));

        const QString text = folidex::test::pdfToText(path);
        QVERIFY2(text.contains("文字") && text.contains("text"), qPrintable(text));
        // The box's drawing leaves out the character it cannot address instead of writing
        // several wrong ones; its contents keep the character.
        QString boxText = text.section(QStringLiteral("Page 2"), 1);
        boxText.remove(QRegularExpression(QStringLiteral("\\s")));
        QCOMPARE(boxText, QString("框box"));
        QVERIFY(folidex::test::qpdfCheck(path));
        const QList<WSSignData*> page1 = items(doc, 1);
        QCOMPARE(page1.size(), 1);
        QCOMPARE(page1.first()->getContent(), QString("框 " + extB + " box"));
    }

    void foreignFreeTextReadsWhole_data()
    {
        QTest::addColumn<QByteArray>("font");
        QTest::newRow("Times") << QByteArray("TiRo");
        QTest::newRow("Courier") << QByteArray("Cour");
    }

    // A free-text box another program wrote in Times or Courier, edited and saved: its Latin
    // text is drawn in Helvetica and placed in Helvetica's widths, so poppler, MuPDF and
    // Ghostscript all extract its words whole (laid out in the named font's widths, the
    // Helvetica glyphs stood apart and the words came out cut in pieces).
    void foreignFreeTextReadsWhole()
    {
        QFETCH(QByteArray, font);
        signIn(true);
        const QString path = fixture("foreign-" + QString::fromLatin1(font) + ".pdf", 1);
        addForeignFreeText(path, font.constData(), "Invoice number forty one");
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        const QList<WSSignData*> page0 = items(doc, 0);
        QCOMPARE(page0.size(), 1);
        QCOMPARE(page0.first()->getSignType(), WSSignType::AnnotFreeTextData);
        const QString edited = QStringLiteral("Edited invoice number forty two");
        page0.first()->setContent(edited);
        page0.first()->setHasEdit(true);
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(folidex::test::qpdfCheck(path));

        QString mupdf, ghostscript;
        QCOMPARE(folidex::test::run("mutool", { "draw", "-F", "txt", "-o", "-", path, "1" }, &mupdf), 0);
        QCOMPARE(folidex::test::run("gs", { "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=txtwrite", "-sOutputFile=-", path },
                                    &ghostscript),
                 0);
        const QMap<QString, QString> extracted = { { "poppler", folidex::test::pdfToText(path) },
                                                   { "MuPDF", mupdf },
                                                   { "Ghostscript", ghostscript } };
        for (auto it = extracted.cbegin(); it != extracted.cend(); ++it)
            QVERIFY2(it.value().simplified().contains(edited), qPrintable(it.key() + ": " + it.value()));
    }

    void unwrittenItemsStayPending()
    {
        signIn(true);
        const QString path = fixture("unwritten.pdf");
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        WSSignData* pic = add(doc, 0, WSSignType::ImageData, QRectF(100, 100, 80, 40));
        pic->setPicUrl(QUrl("https://example.invalid/p.png"));
        WSSignData* stamp = add(doc, 0, WSSignType::TextData, QRectF(72, 300, 200, 40));
        // A font file that is not a font (a missing one falls back to the bundled font).
        QFile broken(dir.filePath("not-a-font.ttf"));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a font") > 0);
        broken.close();
        stamp->setCustomFontPath(broken.fileName());
        stamp->setFontName("DejaVu Sans");
        layOut(stamp, "lost?", QSizeF(200, 40));
        add(doc, 0, WSSignType::AnnotData, QRectF(50, 50, 20, 20))->setContent("written");

        QCOMPARE(doc.saveDocument(), 0);
        QCOMPARE(prompt.warnings.size(), 1);
        QVERIFY(prompt.warnings.first().contains("2"));
        QCOMPARE(annotCount(path, "Text"), 1);
        // The two that could not be written are still there, pending, and the document is dirty.
        QList<WSSignData*> page0 = items(doc, 0);
        QCOMPARE(page0.size(), 3);
        int pending = 0;
        for (WSSignData* s : page0) {
            if (s->getSignType() == WSSignType::TextData) {
                QCOMPARE(s->getText(), QString("lost?"));
                QVERIFY(!s->getLineCoordinates().isEmpty());
                ++pending;
            } else if (s->getSignType() == WSSignType::ImageData) {
                ++pending;
            }
        }
        QCOMPARE(pending, 2);
        QVERIFY(doc.haveSignData());
    }

    void editAndDeleteImported()
    {
        signIn(true);
        const QString path = fixture("edit.pdf");
        {
            WSDocument doc(ctx(), nullptr);
            QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
            add(doc, 0, WSSignType::AnnotData,
                QRectF(50, 50, 20, 20))
                ->setContent("one");
            add(doc, 0, WSSignType::AnnotRectData, QRectF(100, 100, 50, 50))->setThickness(2);
            QCOMPARE(doc.saveDocument(), 0);
        }
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QList<WSSignData*> page0 = items(doc, 0);
        QCOMPARE(page0.size(), 2);
        for (WSSignData* s : page0) {
            if (s->getSignType() == WSSignType::AnnotData) {
                s->setContent("two");
                s->setHasEdit(true);
            } else {
                s->setHasDelete(true);
                s->setHasEdit(true);
            }
        }
        QVERIFY(doc.haveSignData());
        QCOMPARE(doc.saveDocument(), 0);
        QCOMPARE(annotCount(path, "Square"), 0);
        QCOMPARE(annotCount(path, "Text"), 1);
        page0 = items(doc, 0);
        QCOMPARE(page0.size(), 1);
        QCOMPARE(page0.first()->getContent(), QString("two"));
        QVERIFY(folidex::test::qpdfCheck(path));
    }

    // A save that writes into a few pages keeps the records of the other pages and imports
    // only the pages written into; every record then is what a fresh open of the file makes.
    void recordsAfterSaveMatchAFreshOpen()
    {
        signIn(true);
        const QString path = fixture("records.pdf", 8);
        {
            WSDocument doc(ctx(), nullptr);
            QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
            WSSignData* note = add(doc, 0, WSSignType::AnnotData, QRectF(50, 50, 20, 20));
            note->setContent("note");
            doc.replyAnnot(note, "first answer");
            doc.replyAnnot(note, "second answer");
            add(doc, 1, WSSignType::AnnotRectData, QRectF(10, 10, 50, 30))->setFillColor("#00FF00");
            add(doc, 2, WSSignType::AnnotCircleData, QRectF(100, 10, 50, 30))->setThickness(3);
            WSSignData* free = add(doc, 3, WSSignType::AnnotFreeTextData, QRectF(50, 500, 200, 50));
            free->setContent("free text");
            free->setFontSizeInPDF(14);
            WSSignData* arrow = add(doc, 4, WSSignType::AnnotArrowLineData, QRectF(200, 300, 100, 50));
            arrow->setStartP(QPointF(0, 50));
            arrow->setEndP(QPointF(100, 0));
            arrow->setFillColor("#0000FF");
            WSSignData* ink = add(doc, 5, WSSignType::AnnotDrawData, QRectF(300, 300, 100, 100));
            ink->setDrawPaths({ QVariant(QVariantList { QPointF(0.1, 0.1), QPointF(0.5, 0.9), QPointF(0.9, 0.2) }) });
            WSSignData* hl = add(doc, 6, WSSignType::AnnotHighlightData, QRectF());
            hl->setHighlightRects({ QRectF(72, 80, 100, 24) });
            add(doc, 7, WSSignType::AnnotData, QRectF(60, 60, 20, 20))->setContent("last page");
            QCOMPARE(doc.saveDocument(), 0);
        }

        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        doc.finishImport();
        // The ink tool's width sizes imported ink boxes: the ink page is imported again with it.
        doc.setThickness(9);
        QPointer<WSSignData> circle = items(doc, 2).value(0);
        QVERIFY(circle);
        doc.selectSignData(circle);
        QVERIFY(circle->getIsSelect());
        add(doc, 1, WSSignType::AnnotRectData, QRectF(100, 200, 40, 40));
        // An item the save does not write, on a page nothing is written into, goes as before.
        add(doc, 6, WSSignType::AnnotCloudData, QRectF(10, 10, 40, 40));
        WSSignData* last = items(doc, 7).value(0);
        QVERIFY(last);
        doc.replyAnnot(last, "new answer");
        QCOMPARE(doc.saveDocument(), 0);

        // The record of the page nothing was written into is the same record, unselected.
        QVERIFY(circle);
        QCOMPARE(items(doc, 2).value(0), circle.data());
        QVERIFY(!circle->getIsSelect());
        QCOMPARE(items(doc, 1).size(), 2);
        QCOMPARE(items(doc, 6).size(), 1);
        // The written page's records are new ones.
        last = items(doc, 7).value(0);
        QVERIFY(last);
        QCOMPARE(doc.getRepliesSignDataWithAnnotNum(last->getAnnotNum(), 0).size(), 1);
        const auto freshRecords = [&]() {
            WSDocument fresh(ctx(), nullptr);
            fresh.setThickness(9);
            if (fresh.openDocument(QUrl::fromLocalFile(path), "") != 1)
                return QList<QVariantMap>();
            fresh.finishImport();
            return recordProperties(fresh);
        };
        QList<QVariantMap> fresh = freshRecords();
        QCOMPARE(fresh.size(), 12);
        QCOMPARE(recordProperties(doc), fresh);

        // A kept record edited is written by the next save like any other.
        circle->setContent("edited");
        circle->setHasEdit(true);
        QCOMPARE(doc.saveDocument(), 0);
        fresh = freshRecords();
        QCOMPARE(recordProperties(doc), fresh);
        QCOMPARE(items(doc, 2).value(0)->getContent(), QString("edited"));
        QVERIFY(folidex::test::qpdfCheck(path));
    }

    // A save that renumbered nothing reloads a long document without walking its page tree
    // again: the page count, every page's size and an import of every page afterwards are
    // what a fresh open of the written file gives, across two saves.
    void pageTableAfterSaveMatchesAFreshOpen()
    {
        signIn(true);
        const QString path = dir.filePath("long-mixed.pdf");
        const int pages = 90;
        QList<QSizeF> sizes;
        for (int i = 0; i < pages; ++i)
            sizes << (i % 3 == 0 ? QSizeF(612, 792) : i % 3 == 1 ? QSizeF(842, 595)
                                                                 : QSizeF(300, 500));
        QVERIFY(folidex::test::writePdf(path, pages, sizes));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        for (int page : { 0, 1, 44, 89 })
            add(doc, page, WSSignType::AnnotRectData, QRectF(10, 10, 50, 30));
        QCOMPARE(doc.saveDocument(), 0);
        add(doc, 46, WSSignType::AnnotCircleData, QRectF(20, 20, 40, 40));
        add(doc, 88, WSSignType::AnnotData, QRectF(30, 30, 20, 20))->setContent("near the end");
        QCOMPARE(doc.saveDocument(), 0);

        WSDocument fresh(ctx(), nullptr);
        QCOMPARE(fresh.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QCOMPARE(doc.getPageCount(), fresh.getPageCount());
        for (int i = 0; i < pages; ++i)
            QCOMPARE(doc.getPageSize(i), fresh.getPageSize(i));
        fresh.finishImport();
        const QList<QVariantMap> expected = recordProperties(fresh);
        QCOMPARE(expected.size(), 6);
        QCOMPARE(recordProperties(doc), expected);
        // An import of every page through the reloaded document's page table adds nothing.
        doc.get_annotations();
        QCOMPARE(recordProperties(doc), expected);
        QVERIFY(doc.getPage(89));
        QVERIFY(folidex::test::qpdfCheck(path));
    }

    void encryptionKept()
    {
        signIn(true);
        const QString plain = fixture("enc-plain.pdf");
        const QString path = dir.filePath("enc.pdf");
        QVERIFY(folidex::test::qpdfEncrypt(plain, path, "user1", "owner1", 256));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), "user1"), 2);
        add(doc, 0, WSSignType::AnnotData,
            QRectF(50, 50, 20, 20))
            ->setContent("secret note");
        QCOMPARE(doc.saveDocument(), 0);
        QString out;
        folidex::test::run("qpdf", { "--show-encryption", "--password=user1", path }, &out);
        QVERIFY2(out.contains("R = 6"), qPrintable(out));
        QCOMPARE(annotCount(path, "Text", "user1"), 1);
        QVERIFY(folidex::test::pdfToText(path, "user1").contains("Page 1"));
        QVERIFY(folidex::test::pdfToText(path).isEmpty()); // still needs the password
        QVERIFY(doc.isOpened());
        QCOMPARE(doc.getPageCount(), 2);
    }

    void failedReplaceKeepsEverything()
    {
        signIn(true);
        QVERIFY(QDir(dir.path()).mkpath("gone"));
        const QString folder = dir.filePath("gone");
        const QString path = folder + "/doc.pdf";
        QVERIFY(folidex::test::writePdf(path, 1));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        addLatinStamp(doc, "Only once");
        add(doc, 0, WSSignType::AnnotData, QRectF(50, 50, 20, 20))->setContent("n");

        // The file's folder disappears: nothing can be written.
        QVERIFY(QDir(folder).removeRecursively());
        QCOMPARE(doc.saveDocument(), -9);
        QCOMPARE(prompt.warnings, QStringList({ "文件保存失败，因为文件所在的文件夹不存在，建议另存为" }));
        QVERIFY(doc.haveSignData());
        QCOMPARE(items(doc, 0).size(), 2);

        // Save-as into a place that cannot exist: -10, no stray file.
        const QString blocker = dir.filePath("blocker");
        QFile b(blocker);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.close();
        QCOMPARE(doc.saveDocumentAs(QUrl::fromLocalFile(blocker + "/x.pdf").toString()), -10);
        QVERIFY(doc.haveSignData());

        // Once the folder is back, one save writes each item exactly once.
        QVERIFY(QDir(dir.path()).mkpath("gone"));
        QCOMPARE(doc.saveDocument(), 0);
        QCOMPARE(annotCount(path, "Text"), 1);
        const QString text = folidex::test::pdfToText(path);
        QCOMPARE(text.count("Only once"), 1);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({ "doc.pdf" }));
    }

    // A failed save goes back to the document as it stood: changes made to its pages in place
    // (a rotation not yet saved) are kept along with the pending item, and the next save writes both.
    void failedReplaceKeepsChangesMadeInPlace()
    {
        signIn(false);
        const QString path = fixture("in-place.pdf", 2);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        doc.updatePageRotate(0, 0, 0, 90);
        signIn(true);
        add(doc, 1, WSSignType::AnnotData, QRectF(50, 50, 20, 20))->setContent("n");

        ws_atomic_set_write_hook([](int) { return ENOSPC; });
        const int failed = doc.saveDocument();
        ws_atomic_set_write_hook(nullptr);
        QCOMPARE(failed, -9);
        QVERIFY(doc.haveSignData());
        QCOMPARE(items(doc, 1).size(), 1);

        QCOMPARE(doc.saveDocument(), 0);
        QCOMPARE(annotCount(path, "Text"), 1);
        fz_context* c = ctx();
        pdf_document* written = pdf_open_document(c, path.toUtf8().constData());
        const int rotate = pdf_dict_get_int(c, pdf_lookup_page_obj(c, written, 0), PDF_NAME(Rotate));
        pdf_drop_document(c, written);
        QCOMPARE(rotate, 90);
        // The document continues on the written file: its items are the file's annotations.
        QCOMPARE(items(doc, 1).size(), 1);
        QVERIFY(!doc.haveSignData());
    }

    // Object numbers of the Text annotations that answer another one (/IRT), with their text.
    QStringList repliesIn(const QString& path)
    {
        fz_context* c = ctx();
        QStringList out;
        pdf_document* d = pdf_open_document(c, path.toUtf8().constData());
        for (int p = 0; p < pdf_count_pages(c, d); ++p) {
            pdf_obj* annots = pdf_dict_get(c, pdf_lookup_page_obj(c, d, p), PDF_NAME(Annots));
            for (int i = 0; i < pdf_array_len(c, annots); ++i) {
                pdf_obj* a = pdf_array_get(c, annots, i);
                if (pdf_dict_get(c, a, PDF_NAME(IRT)))
                    out << QString::fromUtf8(pdf_dict_get_text_string(c, a, PDF_NAME(Contents)));
            }
        }
        pdf_drop_document(c, d);
        return out;
    }

    WSSignData* addReply(WSDocument& doc, WSSignData* parent, int page, const QString& text)
    {
        WSSignData* reply = doc.createSignData();
        reply->setSignType(WSSignType::AnnotData);
        reply->setPageNumber(page);
        reply->setContent(text);
        reply->setAuthor("乙");
        doc.insertReplySignData(parent->replyKey(), reply);
        return reply;
    }

    void repliesSurviveAFailedReplace()
    {
        signIn(true);
        QVERIFY(QDir(dir.path()).mkpath("replies-gone"));
        const QString folder = dir.filePath("replies-gone");
        const QString path = folder + "/doc.pdf";
        QVERIFY(folidex::test::writePdf(path, 1));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        WSSignData* note = add(doc, 0, WSSignType::AnnotData, QRectF(50, 50, 20, 20));
        note->setContent("父注释");
        addReply(doc, note, 0, "回复一");

        QVERIFY(QDir(folder).removeRecursively());
        QCOMPARE(doc.saveDocument(), -9);
        // The reply is still filed under its parent as the parent is now (not yet written).
        QCOMPARE(doc.getRepliesSignDataWithAnnotNum(note->replyKey(), 0).size(), 1);
        QVERIFY(QDir(dir.path()).mkpath("replies-gone"));
        prompt.warnings.clear();
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(prompt.warnings.isEmpty());
        QCOMPARE(repliesIn(path), QStringList({ "回复一" }));
        QVERIFY(folidex::test::qpdfCheck(path));
    }

    void refusedReplyIsNoSuccess()
    {
        // A reply the engine refuses (its parent is not on the page it names) stays pending and
        // is reported, not dropped with a clean result.
        signIn(true);
        const QString path = fixture("refused-reply.pdf", 2);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        WSSignData* note = add(doc, 0, WSSignType::AnnotData, QRectF(50, 50, 20, 20));
        note->setContent("父注释");
        addReply(doc, note, 1, "迷路的回复");
        QCOMPARE(doc.saveDocument(), 0);
        QCOMPARE(prompt.warnings.size(), 1);
        QVERIFY(prompt.warnings.first().contains("1 个项目未能写入文件"));
        QVERIFY(doc.haveSignData());
        QCOMPARE(annotCount(path, "Text"), 1);
    }

    void failedReplaceNamesTheCause_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("cause");
        QTest::newRow("read-only file") << "file"
                                        << "没有写入权限";
        QTest::newRow("read-only folder") << "folder"
                                          << "没有写入权限";
        QTest::newRow("disk full") << "full"
                                   << "磁盘空间不足";
        QTest::newRow("file in use") << "busy"
                                     << "源文件被占用";
        QTest::newRow("I/O error") << "eio"
                                   << "读写磁盘时出错";
    }
    void failedReplaceNamesTheCause()
    {
        QFETCH(QString, how);
        QFETCH(QString, cause);
        if (how == "folder" && ::geteuid() == 0)
            QSKIP("permissions do not bind root");
        signIn(true);
        const QString folder = dir.filePath("cause-" + how);
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/doc.pdf";
        QVERIFY(folidex::test::writePdf(path, 1));
        const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        add(doc, 0, WSSignType::AnnotData, QRectF(50, 50, 20, 20))->setContent("n");

        if (how == "file")
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
        else if (how == "folder")
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        else
            ws_atomic_set_write_hook(how == "full"      ? +[](int) { return ENOSPC; }
                                         : how == "eio" ? +[](int) { return EIO; }
                                                        : +[](int) { return EBUSY; });
        const int result = doc.saveDocument();
        ws_atomic_set_write_hook(nullptr);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        QCOMPARE(result, -9);
        QCOMPARE(prompt.warnings, QStringList({ QString("文件保存失败，因为%1，建议另存为").arg(cause) }));
        QVERIFY(doc.haveSignData());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({ "doc.pdf" }));
    }

    // A save keeps the cached images of pages it wrote nothing into: each page's image and
    // thumbnail is cached, then replaced in the cache by a marker no rendering would produce;
    // after the save the untouched pages still give the marker (not drawn again) and the page
    // with the new rectangle is drawn again.
    void savingKeepsImagesOfUnchangedPages()
    {
        signIn(true);
        const QString path = fixture("keep images.pdf", 3);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        const auto image = [&](int page, bool thumb) {
            const QSizeF s = doc.getPageSize(page);
            return doc.getCachedPageImage(page, 1.0f, thumb, s.width(), s.height(), 0, 0, s.width(), s.height());
        };
        const auto cachePath = [&](int page, bool thumb) {
            const QSizeF s = doc.getPageSize(page);
            return doc.getImageCachePath(page, 1.0f, thumb, s.width(), s.height(), 0, 0);
        };
        for (int page = 0; page < 3; ++page) {
            for (bool thumb : { false, true }) {
                const QImage drawn = image(page, thumb);
                QVERIFY(!drawn.isNull());
                QImage marker(drawn.size(), QImage::Format_RGB32);
                marker.fill(QColor(0, 200, 0));
                QVERIFY(doc.pageImageCache().remove(cachePath(page, thumb)));
                QCOMPARE(doc.pageImageCache().store(cachePath(page, thumb), marker), PageImageCache::Stored);
            }
        }
        WSSignData* box = add(doc, 1, WSSignType::AnnotRectData, QRectF(100, 100, 200, 150));
        box->setBorderColor("#FF0000");
        QCOMPARE(doc.saveDocument(), 0);
        QCOMPARE(annotCount(path, "Square"), 1);

        const auto isMarker = [](const QImage& i) {
            const QColor c = i.pixelColor(i.width() / 2, i.height() / 2);
            return qAbs(c.red()) < 30 && qAbs(c.green() - 200) < 30 && qAbs(c.blue()) < 30;
        };
        for (int page = 0; page < 3; ++page) {
            for (bool thumb : { false, true }) {
                const QImage after = image(page, thumb);
                QVERIFY(!after.isNull());
                QCOMPARE(isMarker(after), page != 1);
            }
        }
    }

    // Saving a signed file appends the changes as a new revision after the signed bytes, so the
    // signature stays valid through added and deleted annotations, pages changed in place and
    // later saves.
    void signedFileKeepsItsSignature_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("note added") << "add";
        QTest::newRow("imported note deleted") << "delete";
        QTest::newRow("page rotated, note added") << "rotate";
        QTest::newRow("page deleted") << "pages";
    }
    void signedFileKeepsItsSignature()
    {
        QFETCH(QString, change);
        const bool deleteImported = change == "delete";
        signIn(true);
        const QString path = fixture("signed-" + change + ".pdf", change == "pages" ? 3 : 2);
        if (deleteImported) {
            WSDocument doc(ctx(), nullptr);
            QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
            add(doc, 0, WSSignType::AnnotData, QRectF(50, 50, 20, 20))->setContent("before signing");
            QCOMPARE(doc.saveDocument(), 0);
        }
        QVERIFY(signFile(path));
        const QByteArray signedBytes = bytesOf(path);
        const auto valid = [&]() {
            QString out;
            folidex::test::run("pdfsig", { path }, &out);
            return out.contains("Signature Validation: Signature is Valid.") ? QString() : out;
        };
        QCOMPARE(valid(), QString());

        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        if (change == "rotate") {
            signIn(false); // rotated in the open document only, written by the save below
            doc.updatePageRotate(0, 0, 0, 90);
            signIn(true);
        }
        if (deleteImported) {
            QList<WSSignData*> page0 = items(doc, 0);
            QCOMPARE(page0.size(), 1);
            page0.first()->setHasDelete(true);
            page0.first()->setHasEdit(true);
        } else if (change == "pages") {
            // The page operation saves by itself.
            doc.deletePage(2, 2);
            QCOMPARE(doc.getPageCount(), 2);
            // Told before the write: the deleted page stays in the signed revision.
            QVERIFY2(prompt.warnings.join('\n').contains(QStringLiteral("已删除的页面仍留在签名的版本中")),
                     qPrintable(prompt.warnings.join('\n')));
        } else {
            add(doc, 0, WSSignType::AnnotData, QRectF(60, 200, 20, 20))->setContent("after signing");
        }
        if (change != "pages")
            QCOMPARE(doc.saveDocument(), 0);
        const QByteArray once = bytesOf(path);
        QVERIFY(once.size() > signedBytes.size() && once.startsWith(signedBytes));
        QCOMPARE(valid(), QString());
        QCOMPARE(annotCount(path, "Text"), deleteImported || change == "pages" ? 0 : 1);
        QVERIFY(folidex::test::qpdfCheck(path));

        // The reloaded document appends again.
        add(doc, 1, WSSignType::AnnotRectData, QRectF(100, 100, 50, 50))->setThickness(2);
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(bytesOf(path).startsWith(once));
        QCOMPARE(valid(), QString());
        QCOMPARE(annotCount(path, "Square"), 1);
    }

    // A deleted page, its contents and its annotations leave the file, and stay out through
    // later saves: nothing the user deleted can be recovered from it.
    void deletedPagesLeaveTheFile()
    {
        signIn(true);
        const QString path = dir.filePath("deleted-pages.pdf");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(folidex::test::threePagesWithDamagedSecond("/Annots [<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] "
                                                           "/Contents (secret note) >>]"));
        f.close();
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        // The page operation saves by itself.
        doc.deletePage(1, 1);
        QCOMPARE(doc.getPageCount(), 2);
        QVERIFY(!doc.haveSignData());
        for (int round = 0; round < 2; ++round) {
            const QByteArray bytes = bytesOf(path);
            QVERIFY(!bytes.contains("(page 2)"));
            QVERIFY(!bytes.contains("secret note"));
            const QString text = folidex::test::pdfToText(path);
            QVERIFY2(text.contains("page 1") && text.contains("page 3"), qPrintable(text));
            QVERIFY(folidex::test::qpdfCheck(path));
            add(doc, 0, WSSignType::AnnotRectData, QRectF(100, 100, 50, 50))->setThickness(2);
            QCOMPARE(doc.saveDocument(), 0);
        }
        QCOMPARE(annotCount(path, "Square"), 2);
    }

    void outlineAfterSaveFollowsTheFile()
    {
        // A save that moved pages reloads the document: the outline asked for afterwards is the
        // file's as it now is, not the one read before the save.
        signIn(true);
        const QString path = dir.filePath("outline-pages.pdf");
        const QList<folidex::test::OutlineEntry> entries { { "Two", 1, {} }, { "Three", 2, {} } };
        QVERIFY(folidex::test::writePdf(path, 3, {}, entries));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        ZIDedOutlineModel* before = doc.outlineModel();
        QCOMPARE(before->data(before->index(1, 0), ZIDedOutlineModel::PageRole).toInt(), 2);
        // The page operation saves by itself.
        doc.deletePage(0, 0);
        QCOMPARE(doc.getPageCount(), 2);
        ZIDedOutlineModel* after = doc.outlineModel();
        QCOMPARE(after->rowCount(), 2);
        QCOMPARE(after->data(after->index(0, 0), ZIDedOutlineModel::PageRole).toInt(), 0);
        QCOMPARE(after->data(after->index(1, 0), ZIDedOutlineModel::PageRole).toInt(), 1);
        // The model the outline panel holds from before follows too: its bookmarks lead to the
        // pages they now name.
        QCOMPARE(before->rowCount(), 2);
        QCOMPARE(before->data(before->index(0, 0), ZIDedOutlineModel::PageRole).toInt(), 0);
        QCOMPARE(before->data(before->index(1, 0), ZIDedOutlineModel::PageRole).toInt(), 1);
    }

    void outlineKeepsItsEntriesWhenAPageTheyNameIsDeleted()
    {
        // The deleted page's object stays in the file for the bookmark that names it, outside the
        // page tree: MuPDF then gives up on the whole outline. The other bookmarks are shown with
        // their pages, that one without a page, now and when the file is opened again, as qpdf
        // and poppler show them.
        signIn(true);
        const QString path = dir.filePath("outline-deleted-target.pdf");
        const QList<folidex::test::OutlineEntry> entries { { "One", 0, {} }, { "Two", 1, {} }, { "Three", 2, {} } };
        QVERIFY(folidex::test::writePdf(path, 3, {}, entries));
        {
            WSDocument doc(ctx(), nullptr);
            QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
            doc.deletePage(1, 1);
            QCOMPARE(doc.getPageCount(), 2);
        }
        QVERIFY(folidex::test::qpdfCheck(path));
        QProcess qpdf;
        qpdf.start("qpdf", { "--json", "--json-key=outlines", path });
        QVERIFY(qpdf.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(qpdf.readAllStandardOutput()).count("\"title\""), 3);
        WSDocument reopened(ctx(), nullptr);
        QCOMPARE(reopened.openDocument(QUrl::fromLocalFile(path), ""), 1);
        ZIDedOutlineModel* model = reopened.outlineModel();
        QCOMPARE(model->rowCount(), 3);
        const QList<QPair<QString, int>> expected { { "One", 0 }, { "Two", -1 }, { "Three", 1 } };
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(model->data(model->index(i, 0), ZIDedOutlineModel::TitleRole).toString(), expected.at(i).first);
            QCOMPARE(model->data(model->index(i, 0), ZIDedOutlineModel::PageRole).toInt(), expected.at(i).second);
        }
    }

    void temporaryFilesNeedSaveAs()
    {
        signIn(true);
        folidex::test::FakeDocumentHost& host = folidex::test::documentHost();
        const QString temp = dir.filePath("transfer");
        host.temporaryFolders = { temp };
        const auto restore = qScopeGuard([&host] { host.temporaryFolders.clear(); });
        QVERIFY(QDir().mkpath(temp));
        const QString path = temp + "/clip.pdf";
        QVERIFY(folidex::test::writePdf(path, 1));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        host.saveAsRequests.clear();
        // (This host's chooser is closed without a file: the save was cancelled, not failed.)
        QCOMPARE(doc.saveDocument(), int(WSDocument::SaveCancelled));
        QCOMPARE(host.saveAsRequests, QStringList({ path }));
        // Saving into the temporary folders is refused: the next start would delete the file.
        QCOMPARE(doc.saveDocumentAs(QUrl::fromLocalFile(temp + "/other.pdf").toString()), -1);
        QVERIFY(!QFile::exists(temp + "/other.pdf"));
        const QString target = dir.filePath("from clipboard.pdf");
        QCOMPARE(doc.saveDocumentAs(QUrl::fromLocalFile(target).toString()), 0);
        QVERIFY(folidex::test::qpdfCheck(target));
    }
};

FOLIDEX_TEST_MAIN(TestSave)
#include "tst_save.moc"
