// Replies under annotations (kept under their parent's key before and after a save, deleted with
// it), and ink: the eraser cutting strokes, and what the file holds afterwards (read with qpdf).
#include "FakeDocumentHost.h"
#include "items/InkEraser.h"
#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "WSMupdfManager.h"
#include "WSPrompt.h"
#include "WSSignData.h"

#include <mupdf/pdf.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

class TestRepliesInk : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    folidex::test::ScriptedPrompt prompt;
    int counter = 0;

    fz_context* ctx() { return WSMupdfManager::instance()->baseContext(); }
    void signIn(bool in) { folidex::test::documentHost().signedIn = in; }

    QString fixture(int pages = 2)
    {
        const QString path = dir.filePath(QStringLiteral("f%1.pdf").arg(++counter));
        folidex::test::writePdf(path, pages);
        return path;
    }

    WSSignData* addNote(WSDocument& doc, int page, const QString& content)
    {
        WSSignData* item = doc.createSignData();
        item->setSignType(WSSignType::AnnotData);
        item->setPageNumber(page);
        item->setPageSize(doc.getPageSize(page));
        item->setRectInPDF(QRectF(50, 50, 20, 20));
        item->setAuthor("作者");
        item->setContent(content);
        item->setTmpAnnotNum(doc.newTmpAnnotNum());
        doc.insertSignData(page, item);
        return item;
    }

    static QList<WSSignData*> replies(WSDocument& doc, WSSignData* parent, int type = 1)
    {
        QList<WSSignData*> out;
        for (QObject* o : doc.getRepliesSignDataWithAnnotNum(parent->replyKey(), type))
            out.append(qobject_cast<WSSignData*>(o));
        return out;
    }

    // The annotation dictionaries of the file, as qpdf reads them.
    static QList<QJsonObject> annots(const QString& path)
    {
        QString out;
        if (folidex::test::run("qpdf", { "--json=2", "--json-key=qpdf", path }, &out) != 0)
            return {};
        const QJsonObject objects = QJsonDocument::fromJson(out.toUtf8()).object().value("qpdf").toArray().at(1).toObject();
        QList<QJsonObject> result;
        for (auto it = objects.begin(); it != objects.end(); ++it) {
            const QJsonObject value = it.value().toObject().value("value").toObject();
            if (value.value("/Type").toString() == "/Annot" && value.value("/Subtype").toString() != "/Popup")
                result.append(value);
        }
        return result;
    }

    static QVariantList stroke(std::initializer_list<QPointF> points)
    {
        QVariantList out;
        for (const QPointF& p : points)
            out.append(p);
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        WSPrompt::setInstance(&prompt);
    }

    // A reply to an unsaved note lives under the note's temporary key; selecting it shows in
    // haveSelectedReplySignData; deleting an unsaved reply removes it; empty text is refused.
    void repliesInMemory()
    {
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(fixture()), ""), 1);
        WSSignData* note = addNote(doc, 1, "note");
        QSignalSpy changed(&doc, &WSDocument::signDataChanged);
        doc.replyAnnot(note, "first");
        doc.replyAnnot(note, "   ");
        doc.replyAnnot(note, "");
        QCOMPARE(folidex::test::firstIntArgs(changed), QList<int> { 1 });
        QList<WSSignData*> r = replies(doc, note);
        QCOMPARE(r.size(), 1);
        QCOMPARE(r[0]->getContent(), QString("first"));
        QCOMPARE(r[0]->getAuthor(), WSDocument::newAnnotationAuthor());
        QCOMPARE(r[0]->getAnnotNum(), 0);
        QCOMPARE(r[0]->getRectInPDF(), note->getRectInPDF());
        QVERIFY(!r[0]->getHasEdit());
        QCOMPARE(doc.getRepliesSignDataWithAnnotNum(note->getTmpAnnotNum(), 0).size(), 1);

        QVERIFY(!doc.haveSelectedReplySignData(note));
        doc.selectReplySignData(r[0]);
        QVERIFY(doc.haveSelectedReplySignData(note));
        doc.selectSignData(nullptr);
        QVERIFY(!doc.haveSelectedReplySignData(note));

        doc.replyAnnot(note, "second");
        r = replies(doc, note);
        QCOMPARE(r.size(), 2);
        changed.clear();
        doc.deleteReplyAnnot(r[0]);
        QCOMPARE(folidex::test::firstIntArgs(changed), QList<int> { 1 });
        r = replies(doc, note);
        QCOMPARE(r.size(), 1);
        QCOMPARE(r[0]->getContent(), QString("second"));

        // Deleting the unsaved parent drops its replies too.
        const qlonglong key = note->replyKey();
        doc.deleteSignData(note);
        QCOMPARE(doc.getSignDataWithPage(1).size(), 0);
        QCOMPARE(doc.getRepliesSignDataWithAnnotNum(key, 0).size(), 0);
        QVERIFY(!doc.haveSignData());
    }

    // Saved with /IRT under their parent, reloaded under it with the file's object number as
    // key; a saved reply deleted is marked and then gone from the file; deleting the parent
    // deletes its replies in the file too.
    void repliesThroughTheFile()
    {
        signIn(true);
        const QString path = fixture();
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        WSSignData* note = addNote(doc, 0, "parent");
        doc.replyAnnot(note, "answer one");
        doc.replyAnnot(note, "answer two");
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(folidex::test::qpdfCheck(path));

        QList<QJsonObject> inFile = annots(path);
        QCOMPARE(inFile.size(), 3);
        int withIrt = 0;
        for (const QJsonObject& a : inFile)
            withIrt += a.contains("/IRT") ? 1 : 0;
        QCOMPARE(withIrt, 2);

        QList<QObject*> page0 = doc.getSignDataWithPage(0);
        QCOMPARE(page0.size(), 1);
        note = qobject_cast<WSSignData*>(page0[0]);
        QVERIFY(note->getAnnotNum() > 0);
        QList<WSSignData*> r = replies(doc, note);
        QCOMPARE(r.size(), 2);
        QStringList texts { r[0]->getContent(), r[1]->getContent() };
        texts.sort();
        QCOMPARE(texts, (QStringList { "answer one", "answer two" }));
        // Read back with the time they were written, not the start of the epoch.
        for (const WSSignData* reply : r)
            QVERIFY2(!reply->getEditTime().isEmpty() && !reply->getEditTime().startsWith("1970"),
                     qPrintable(reply->getEditTime()));
        for (const QJsonObject& a : annots(path)) {
            if (a.contains("/IRT"))
                QCOMPARE(a.value("/IRT").toString(), QStringLiteral("%1 0 R").arg(note->getAnnotNum()));
        }

        // A saved reply: marked, hidden from the list's view of replies, gone after the save.
        WSSignData* first = r[0];
        doc.deleteReplyAnnot(first);
        QVERIFY(first->getHasDelete());
        QCOMPARE(replies(doc, note).size(), 1);
        QCOMPARE(replies(doc, note, 0).size(), 2);
        QCOMPARE(doc.saveDocument(), 0);
        QCOMPARE(annots(path).size(), 2);

        // The parent with a saved and a new reply: all three leave the file.
        note = qobject_cast<WSSignData*>(doc.getSignDataWithPage(0).value(0));
        QVERIFY(note);
        QCOMPARE(replies(doc, note).size(), 1);
        doc.replyAnnot(note, "unsaved");
        doc.deleteSignData(note);
        QVERIFY(note->getHasDelete());
        QCOMPARE(replies(doc, note).size(), 0);
        QCOMPARE(doc.saveDocument(), 0);
        QCOMPARE(annots(path).size(), 0);
        QVERIFY(folidex::test::qpdfCheck(path));
        signIn(false);
    }

    // Imported annotations of a document with many annotated pages (the import loads them in one
    // go) are still the file's own: deleting and moving them reaches the saved file.
    void manyImportedPagesReachTheFile()
    {
        const int pages = 80;
        const QString path = fixture(pages);
        {
            fz_context* c = ctx();
            pdf_document* pdf = pdf_open_document(c, path.toUtf8().constData());
            for (int p = 0; p < pages; ++p) {
                pdf_page* page = pdf_load_page(c, pdf, p);
                pdf_annot* a = pdf_create_annot(c, page, PDF_ANNOT_SQUARE);
                pdf_set_annot_rect(c, a, fz_make_rect(10, 20, 60, 50));
                pdf_update_page(c, page);
                pdf_drop_annot(c, a);
                fz_drop_page(c, &page->super);
            }
            pdf_write_options opts {};
            pdf_save_document(c, pdf, path.toUtf8().constData(), &opts);
            pdf_drop_document(c, pdf);
        }
        signIn(true);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QTRY_VERIFY(!doc.isImportPending());
        for (int p : { 5, 70 }) {
            const QList<QObject*> onPage = doc.getSignDataWithPage(p);
            QCOMPARE(onPage.size(), 1);
            doc.deleteSignData(qobject_cast<WSSignData*>(onPage[0]));
        }
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(folidex::test::qpdfCheck(path));
        QCOMPARE(annots(path).size(), pages - 2);
        signIn(false);

        WSDocument reopened(ctx(), nullptr);
        QCOMPARE(reopened.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QTRY_VERIFY(!reopened.isImportPending());
        QCOMPARE(reopened.getSignDataWithPage(5).size(), 0);
        QCOMPARE(reopened.getSignDataWithPage(70).size(), 0);
        QCOMPARE(reopened.getSignDataWithPage(71).size(), 1);
    }

    // A refused edit permission leaves item and replies as they were.
    void refusedPermissionChangesNothing()
    {
        const QString plain = fixture();
        const QString locked = dir.filePath("locked.pdf");
        QVERIFY(folidex::test::qpdfEncrypt(plain, locked, "", "owner", 256));
        WSDocument doc(ctx(), nullptr);
        QVERIFY(doc.openDocument(QUrl::fromLocalFile(locked), "") > 0);
        prompt.passwords.clear();
        WSSignData* note = addNote(doc, 0, "n");
        doc.replyAnnot(note, "r");
        doc.deleteSignData(note);
        QCOMPARE(doc.getSignDataWithPage(0).size(), 1);
        QCOMPARE(replies(doc, note).size(), 1);
        doc.selectSignData(note);
        QVERIFY(!note->getIsSelect());
        WSSignData* reply = replies(doc, note).value(0);
        doc.selectReplySignData(reply);
        QVERIFY(!reply->getIsSelect());
        doc.deleteReplyAnnot(reply);
        QCOMPARE(replies(doc, note).size(), 1);
    }

    void eraserTable_data()
    {
        QTest::addColumn<QVariantList>("strokes");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QVariantList>("expected");
        QTest::addColumn<int>("removed");

        // Ten points along y = 0 in a box of 100 x 10 at (0, 0): point i at x = 10 i.
        QVariantList ten;
        for (int i = 0; i < 10; ++i)
            ten.append(QPointF(i / 10.0, 0.0));
        QTest::newRow("middle of ten points") << QVariantList { QVariant(ten) } << QPointF(45, 3)
                                              << QVariantList { QVariant(ten.mid(0, 4)), QVariant(ten.mid(6)) } << 1;
        const QVariantList two = stroke({ QPointF(0, 0), QPointF(0.5, 0) });
        QTest::newRow("first segment of two points") << QVariantList { QVariant(two) } << QPointF(20, 0)
                                                     << QVariantList {} << 1;
        QTest::newRow("5.0 away hits") << QVariantList { QVariant(two) } << QPointF(20, 5.0) << QVariantList {} << 1;
        QTest::newRow("5.01 away misses") << QVariantList { QVariant(two) } << QPointF(20, 5.01)
                                          << QVariantList { QVariant(two) } << 0;
        const QVariantList dot = stroke({ QPointF(0.5, 0.5) });
        QTest::newRow("dot hit") << QVariantList { QVariant(dot), QVariant(two) } << QPointF(52, 8)
                                 << QVariantList { QVariant(two) } << 1;
        // The pieces come after the strokes that were left alone.
        const QVariantList four = stroke({ QPointF(0, 1), QPointF(0.1, 1), QPointF(0.2, 1), QPointF(0.3, 1) });
        const QVariantList far = stroke({ QPointF(0.9, 0), QPointF(1, 0) });
        QTest::newRow("pieces last") << QVariantList { QVariant(four), QVariant(far) } << QPointF(0, 10)
                                     << QVariantList { QVariant(far), QVariant(four.mid(2)) } << 1;
        QTest::newRow("empty stroke kept") << QVariantList { QVariant(QVariantList {}) } << QPointF(0, 0)
                                           << QVariantList { QVariant(QVariantList {}) } << 0;
    }
    void eraserTable()
    {
        QFETCH(QVariantList, strokes);
        QFETCH(QPointF, point);
        QFETCH(QVariantList, expected);
        QFETCH(int, removed);
        const InkEraser::Result cut = InkEraser::erase(strokes, QRectF(0, 0, 100, 10), point, 5.0);
        QCOMPARE(cut.strokes, expected);
        QCOMPARE(cut.removed.size(), removed);
        QCOMPARE(cut.hit, removed > 0);
    }

    void geometry()
    {
        QCOMPARE(InkEraser::pointToSegmentDistance(QPointF(3, 4), QPointF(0, 0), QPointF(0, 0)), 5.0);
        QCOMPARE(InkEraser::pointToSegmentDistance(QPointF(5, 3), QPointF(0, 0), QPointF(10, 0)), 3.0);
        QCOMPARE(InkEraser::pointToSegmentDistance(QPointF(13, 4), QPointF(0, 0), QPointF(10, 0)), 5.0);
        QCOMPARE(InkEraser::closestPointOnSegment(QPointF(-2, 1), QPointF(0, 0), QPointF(10, 0)), QPointF(0, 0));
        QCOMPARE(InkEraser::closestPointOnSegment(QPointF(12, 1), QPointF(0, 0), QPointF(10, 0)), QPointF(10, 0));
        QCOMPARE(InkEraser::closestPointOnSegment(QPointF(4, 7), QPointF(0, 0), QPointF(10, 0)), QPointF(4, 0));
    }

    // Drawn ink becomes one item with the user as author; the eraser cuts it and the file holds
    // what was on screen; erasing the last stroke of imported ink deletes it in the file.
    void inkThroughTheFile()
    {
        signIn(true);
        const QString path = fixture();
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        doc.setReaderType(WSSignType::AnnotDraw);
        doc.setThickness(2);
        doc.setCurrentDrawPage(0);
        QVariantList first, second;
        for (int i = 0; i < 10; ++i)
            first.append(QPointF(100 + 10 * i, 500));
        second = stroke({ QPointF(100, 400), QPointF(200, 420) });
        doc.setDrawPaths({ QVariant(first), QVariant(second) });
        doc.setReaderType(WSSignType::AnnotErase);
        QCOMPARE(doc.getSignDataWithPage(0).size(), 1);
        auto* ink = qobject_cast<WSSignData*>(doc.getSignDataWithPage(0).value(0));
        QCOMPARE(ink->getAuthor(), WSDocument::newAnnotationAuthor());
        QCOMPARE(ink->getDrawPaths().size(), 2);

        // Cut the first stroke between its points 4 and 5 (x 140 and 150).
        QSignalSpy changed(&doc, &WSDocument::signDataChanged);
        doc.eraserLine(QPointF(145, 503), 0);
        QCOMPARE(folidex::test::firstIntArgs(changed), QList<int> { 0 });
        QCOMPARE(ink->getDrawPaths().size(), 3);
        doc.eraserLine(QPointF(300, 300), 0); // nothing there
        QCOMPARE(ink->getDrawPaths().size(), 3);
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(folidex::test::qpdfCheck(path));

        QList<QJsonObject> inFile = annots(path);
        QCOMPARE(inFile.size(), 1);
        QCOMPARE(inFile[0].value("/Subtype").toString(), QString("/Ink"));
        QCOMPARE(inFile[0].value("/T").toString(), "u:" + WSDocument::newAnnotationAuthor());
        const QJsonArray inkList = inFile[0].value("/InkList").toArray();
        QCOMPARE(inkList.size(), 3);
        // PDF space is y-up on a 792-point page: page y 500 is 292, y 400 is 392.
        const QList<QList<QPointF>> drawn { { { 100, 400 }, { 200, 420 } },
                                            { { 100, 500 }, { 110, 500 }, { 120, 500 }, { 130, 500 } },
                                            { { 160, 500 }, { 170, 500 }, { 180, 500 }, { 190, 500 } } };
        const double pageHeight = doc.getPageSize(0).height();
        for (int s = 0; s < 3; ++s) {
            const QJsonArray coords = inkList.at(s).toArray();
            QCOMPARE(coords.size(), drawn[s].size() * 2);
            for (int i = 0; i < drawn[s].size(); ++i) {
                QVERIFY(qAbs(coords.at(2 * i).toDouble() - drawn[s][i].x()) < 0.01);
                QVERIFY(qAbs(coords.at(2 * i + 1).toDouble() - (pageHeight - drawn[s][i].y())) < 0.01);
            }
        }

        // Imported ink: erasing every stroke marks it, and the save deletes it.
        ink = qobject_cast<WSSignData*>(doc.getSignDataWithPage(0).value(0));
        QVERIFY(ink && ink->getAnnotNum() > 0);
        QCOMPARE(ink->getDrawPaths().size(), 3);
        doc.eraserLine(QPointF(150, 410), 0);
        QCOMPARE(ink->getDrawPaths().size(), 2);
        // Each pass over a stroke takes one segment; sweep until nothing is left.
        for (int x = 100; x <= 200 && !ink->getHasDelete(); x += 5)
            doc.eraserLine(QPointF(x, 500), 0);
        QVERIFY(ink->getHasDelete());
        // Marked, not cut: the record keeps its last stroke until the save deletes it.
        QCOMPARE(ink->getDrawPaths().size(), 1);
        QCOMPARE(doc.saveDocument(), 0);
        QCOMPARE(annots(path).size(), 0);

        // Ink drawn since opening and erased away is simply gone.
        doc.setReaderType(WSSignType::AnnotDraw);
        doc.setCurrentDrawPage(1);
        doc.setDrawPaths({ QVariant(stroke({ QPointF(50, 50) })) });
        doc.setReaderType(WSSignType::AnnotErase);
        QCOMPARE(doc.getSignDataWithPage(1).size(), 1);
        doc.eraserLine(QPointF(52, 52), 1);
        QCOMPARE(doc.getSignDataWithPage(1).size(), 0);
        signIn(false);
    }
};

FOLIDEX_TEST_MAIN(TestRepliesInk)
#include "tst_replies_ink.moc"
