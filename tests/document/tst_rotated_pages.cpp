// Items on rotated pages: what the user placed lands where it was placed, and a highlight lies
// on its characters, at every /Rotate.
#include "FakeDocumentHost.h"
#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "WSMupdfManager.h"
#include "WSPrompt.h"
#include "WSSignData.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <mupdf/pdf.h>

// Each slot with a _data companion runs once per rotation. The temporary directory holds the
// fixtures and pdftotext's output, and the scripted prompt collects every warning the document
// raises.
class TestRotatedPages : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Installed as the prompt instance in initTestCase; notesLandWhereDropped requires that no
    // warning reached it.
    folidex::test::ScriptedPrompt prompt;

    fz_context* ctx() { return WSMupdfManager::instance()->baseContext(); }

    // Builds a one-page PDF with the given rotation, named per rotation, for example rot90.pdf.
    // Any earlier file of that name is removed first so writePdf starts from nothing.
    QString fixture(int rotation)
    {
        const QString path = dir.filePath(QStringLiteral("rot%1.pdf").arg(rotation));
        QFile::remove(path);
        folidex::test::writePdf(path, 1, {}, {}, { rotation });
        return path;
    }

    // Makes a pending item on page 0, sized to that page and given a fresh temporary number, and
    // inserts it. The returned pointer lets the caller set content or colours before the save
    // writes it.
    WSSignData* add(WSDocument& doc, WSSignType::Type kind, const QRectF& rect)
    {
        WSSignData* item = doc.createSignData();
        item->setSignType(kind);
        item->setPageNumber(0);
        item->setPageSize(doc.getPageSize(0));
        item->setRectInPDF(rect);
        item->setAuthor("测试");
        item->setTmpAnnotNum(doc.newTmpAnnotNum());
        doc.insertSignData(0, item);
        return item;
    }

    // Returns the single item of the kind on page 0. It returns nullptr both when there is none
    // and when there are two or more, so a save that duplicated an item fails the following
    // QVERIFY.
    WSSignData* only(WSDocument& doc, WSSignType::Type kind)
    {
        WSSignData* found = nullptr;
        for (QObject* o : doc.getSignDataWithPage(0)) {
            auto* s = qobject_cast<WSSignData*>(o);
            if (s && s->getSignType() == kind) {
                if (found)
                    return nullptr;
                found = s;
            }
        }
        return found;
    }

    // All four edges must agree within the tolerance. For example, with the default 0.05, (100,
    // 150, 20, 20) and (100.03, 150, 20, 20) match, while a 1-point shift does not.
    static bool near(const QRectF& a, const QRectF& b, double tolerance = 0.05)
    {
        return qAbs(a.left() - b.left()) < tolerance && qAbs(a.top() - b.top()) < tolerance
            && qAbs(a.right() - b.right()) < tolerance && qAbs(a.bottom() - b.bottom()) < tolerance;
    }
    static QString show(const QRectF& r)
    {
        return QStringLiteral("(%1, %2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }

    // The box of the first word pdftotext finds on page 1, in points from the displayed page's
    // top-left corner.
    QRectF wordBox(const QString& path, const QString& word)
    {
        // The file is overwritten on every call. An empty rect means pdftotext failed, the file
        // could not be read, or the word was not found.
        const QString html = dir.filePath("bbox.html");
        if (folidex::test::run("pdftotext", { "-bbox", "-f", "1", "-l", "1", path, html }) != 0)
            return QRectF();
        QFile f(html);
        if (!f.open(QIODevice::ReadOnly))
            return QRectF();
        const QString text = QString::fromUtf8(f.readAll());
        // Captures xMin, yMin, xMax and yMax, then the word's text; only exact matches of the word
        // are returned.
        const QRegularExpression re(QStringLiteral(
            "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
        for (auto it = re.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(5) == word)
                return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                              QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
        }
        return QRectF();
    }

private slots:
    void initTestCase()
    {
        // Saves depend on the host's sign-in: when signed out, saveDocument returns -1 and asks
        // for a sign-in instead of writing.
        WSPrompt::setInstance(&prompt);
        folidex::test::documentHost().signedIn = true;
    }

    void rotations_data()
    {
        QTest::addColumn<int>("rotation");
        // Row names are the rotation in degrees, so a failure names the /Rotate it happened at.
        for (int r : { 0, 90, 180, 270 })
            QTest::newRow(qPrintable(QString::number(r))) << r;
    }

    void notesLandWhereDropped_data() { rotations_data(); }
    void notesLandWhereDropped()
    {
        QFETCH(int, rotation);
        const QString path = fixture(rotation);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);

        // A new note where it was placed (MuPDF trims a note's box to its icon, which moves
        // its corner by a point).
        add(doc, WSSignType::AnnotData, QRectF(100, 150, 20, 20))->setContent("新注释");
        QCOMPARE(doc.saveDocument(), 0);
        WSSignData* note = only(doc, WSSignType::AnnotData);
        QVERIFY(note);
        // The size is taken from the saved note rather than the requested 20x20, since MuPDF trims
        // the box. The first check allows 1.5 points for the moved corner; the later checks allow
        // 0.05.
        const QSizeF size = note->getRectInPDF().size();
        QVERIFY2(near(note->getRectInPDF(), QRectF(QPointF(100, 150), size), 1.5), qPrintable(show(note->getRectInPDF())));

        // The imported note moved: saved where it was dropped, with its size.
        note->setRectInPDF(QRectF(QPointF(230, 310), size));
        // Marks the imported record as changed so that the save writes the move.
        note->setHasEdit(true);
        QCOMPARE(doc.saveDocument(), 0);
        note = only(doc, WSSignType::AnnotData);
        QVERIFY(note);
        QVERIFY2(near(note->getRectInPDF(), QRectF(QPointF(230, 310), size)), qPrintable(show(note->getRectInPDF())));

        // And so does another reader of the file.
        WSDocument again(ctx(), nullptr);
        QCOMPARE(again.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QVERIFY(only(again, WSSignType::AnnotData));
        QVERIFY(near(only(again, WSSignType::AnnotData)->getRectInPDF(), QRectF(QPointF(230, 310), size)));
        QVERIFY(prompt.warnings.isEmpty());
    }

    void highlightsCoverTheirText_data() { rotations_data(); }
    void highlightsCoverTheirText()
    {
        QFETCH(int, rotation);
        const QString path = fixture(rotation);
        // The word box is in displayed-page coordinates and is handed to the highlight unchanged,
        // so the save itself must place it correctly on the rotated page.
        const QRectF word = wordBox(path, "Page");
        QVERIFY(!word.isEmpty());

        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        WSSignData* hl = add(doc, WSSignType::AnnotHighlightData, QRectF());
        hl->setHighlightRects({ word });
        hl->setFillColor("#FFFF00");
        QCOMPARE(doc.saveDocument(), 0);

        // The written quadrilateral, read from the file and mapped onto the displayed page,
        // lies on the word as pdftotext places it.
        fz_context* c = ctx();
        pdf_document* written = pdf_open_document(c, path.toUtf8().constData());
        pdf_page* page = pdf_load_page(c, written, 0);
        pdf_annot* annot = pdf_first_annot(c, page);
        QVERIFY(annot);
        QCOMPARE(pdf_annot_type(c, annot), int(PDF_ANNOT_HIGHLIGHT));
        QCOMPARE(pdf_annot_quad_point_count(c, annot), 1);
        // The bounding box is copied out before the page and document are dropped.
        const fz_rect got = fz_rect_from_quad(pdf_annot_quad_point(c, annot, 0));
        fz_drop_page(c, &page->super);
        pdf_drop_document(c, written);
        const QRectF box(QPointF(got.x0, got.y0), QPointF(got.x1, got.y1));
        QVERIFY2(near(box, word, 0.5), qPrintable("highlight " + show(box) + ", word " + show(word)));
        // And the imported item is where it was made.
        WSSignData* back = only(doc, WSSignType::AnnotHighlightData);
        QVERIFY(back);
        // value(0) yields an empty rect if no rectangle came back, so near() fails instead of the
        // index going out of range.
        const QRectF again = back->getHighlightRects().value(0).toRectF();
        QVERIFY2(near(again, word, 0.5), qPrintable(show(again)));
    }
};

FOLIDEX_TEST_MAIN(TestRotatedPages)
#include "tst_rotated_pages.moc"
