// What the window draws for highlights, lines and arrows is what the saved file shows in another
// reader (poppler), within a point: the ends and heads are drawn as the file's appearance draws them.
#include "FakeDocumentHost.h"
#include "ImageRenderWorker.h"
#include "PdfImageItem.h"
#include "TestSupport.h"
#include "WSAnnotShapeItem.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSSignData.h"
#include "../document/ContentPdf.h"

#include <QPainter>

#include <functional>

using namespace folidex::test;

namespace {

using Colour = std::function<bool(QRgb)>;

// Each colour test uses thresholds, not exact values, so edge pixels of either renderer still
// count; pure yellow (255,255,0) passes, while white fails on its blue.
bool yellow(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 100;
}
bool red(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) < 90;
}
bool blue(QRgb c)
{
    return qBlue(c) > 200 && qRed(c) < 90 && qGreen(c) < 90;
}

// The extent of the pixels of one colour, in pixels (null when there are none).
QRect extent(const QImage& image, const Colour& is)
{
    // The box starts inverted (x0 at the width, x1 at -1), so the first matching pixel sets all
    // four bounds, and an x1 still at -1 afterwards means no pixel matched.
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (is(image.pixel(x, y))) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    // A QRect built from two points includes both corners, so a single matching pixel at (5,7)
    // gives a 1x1 rectangle.
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

} // namespace

class TestSavedLook : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // At 2 pixels per point the 300x400 page becomes 600x800, the size both the file image and the
    // window image must have.
    static constexpr double kScale = 2; // view pixels per point, and the reader's 144 dpi

    // Builds a record on page 0 with the page's size, full alpha and a fresh temporary annotation
    // number, then inserts it into the document; callers set the kind's own properties afterwards.
    WSSignData* add(WSDocument& doc, WSSignType::Type kind, const QRectF& rect)
    {
        WSSignData* item = doc.createSignData();
        item->setSignType(kind);
        item->setPageNumber(0);
        item->setPageSize(doc.getPageSize(0));
        item->setRectInPDF(rect);
        item->setAuthor("测试");
        item->setAlpha(1.0f);
        item->setTmpAnnotNum(doc.newTmpAnnotNum());
        doc.insertSignData(0, item);
        return item;
    }

    WSSignData* addLine(WSDocument& doc, WSSignType::Type kind, QPointF from, QPointF to, const char* colour)
    {
        // The box is the ends' bounds padded by 40 points on each side, and the ends are stored
        // relative to its top-left corner: from (60,160) to (220,160) gives the box (20,120)
        // 240x80, a start of (40,40) and an end of (200,40).
        const QRectF box = QRectF(from, to).normalized().adjusted(-40, -40, 40, 40);
        WSSignData* line = add(doc, kind, box);
        line->setStartP(from - box.topLeft());
        line->setEndP(to - box.topLeft());
        line->setThickness(4);
        line->setFillColor(colour);
        return line;
    }

    static void settle()
    {
        // Waits for the render worker's queue to empty, then runs the event loop twice so its
        // queued results are handled here.
        QVERIFY(ImageRenderWorker::instance()->waitForIdle(20000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void highlightsLinesAndArrowsAsSaved()
    {
        const QString path = dir.filePath("look.pdf");
        // Words under the highlight (a page without text shows no highlight).
        QVERIFY(writeContentPdf(path, { { QSizeF(300, 400), "0 g " + textLine(80, 329, "marked words", 10) } }));
        documentHost().signedIn = true;
        WSDocument doc(WSMupdfManager::instance()->baseContext(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), QString()), 1);
        // The page item reads this scale, so it asks for page images at the same 2 pixels per
        // point as the window.
        doc.setProperty("renderScale", kScale);

        WSSignData* highlight = add(doc, WSSignType::AnnotHighlightData, QRectF());
        highlight->setFillColor("#FFFF00");
        highlight->setHighlightRects({ QVariant(QRectF(60, 60, 150, 14)) });
        addLine(doc, WSSignType::AnnotLineData, QPointF(60, 160), QPointF(220, 160), "#FF0000");
        addLine(doc, WSSignType::AnnotArrowLineData, QPointF(60, 280), QPointF(220, 280), "#0000FF");
        // A result of 0 means the save succeeded; the file read next must already hold the three
        // annotations.
        QCOMPARE(doc.saveDocument(), 0);

        // The file as another reader draws it.
        const QImage file = pdfPageImage(path, 0, int(72 * kScale));
        QCOMPARE(file.size(), QSize(600, 800));

        // The window: the page item paints the highlight, a shape item each line, from the records
        // imported back from the file.
        QImage window(600, 800, QImage::Format_ARGB32_Premultiplied);
        window.fill(Qt::white);
        PdfImageItem page;
        page.setDocument(&doc);
        page.setPageNumber(0);
        page.setSize(QSizeF(600, 800));
        {
            QPainter p(&window);
            // The first paint asks the worker for the page image; after settling, the second paint
            // draws the rendered page and its highlight.
            page.paint(&p);
        }
        settle();
        {
            QPainter p(&window);
            page.paint(&p);
        }
        int shapes = 0;
        // Only line and arrow records get a shape item, so the highlight and any other record are
        // skipped and exactly two shapes are painted.
        for (QObject* o : doc.getSignDataWithPage(0)) {
            auto* record = qobject_cast<WSSignData*>(o);
            if (!record || (record->getSignType() != WSSignType::AnnotLineData && record->getSignType() != WSSignType::AnnotArrowLineData))
                continue;
            WSAnnotShapeItem shape;
            shape.setRecord(record);
            // The item is scaled from the record's box: the red line's box (20,120) 240x80 becomes
            // a 480x160 item placed at (40,240), with a line width of 8.
            shape.setLineWidth(record->getThickness() * kScale);
            const QRectF box = record->getRectInPDF();
            shape.setSize(box.size() * kScale);
            QPainter p(&window);
            p.translate(box.topLeft() * kScale);
            shape.paint(&p);
            ++shapes;
        }
        QCOMPARE(shapes, 2);

        const struct
        {
            const char* what;
            Colour colour;
        } kinds[] = { { "highlight", yellow }, { "line", red }, { "arrow", blue } };
        QStringList apart;
        for (const auto& kind : kinds) {
            // Each colour's bounding box is compared side by side rather than pixel by pixel, so
            // small differences in anti-aliasing do not matter.
            const QRect inFile = extent(file, kind.colour);
            const QRect inWindow = extent(window, kind.colour);
            QVERIFY2(!inFile.isNull(), kind.what);
            QVERIFY2(!inWindow.isNull(), kind.what);
            // Within a point (two pixels) on every side.
            const int most = int(kScale);
            // Every colour that differs is collected before failing, so one run reports all the
            // kinds that are off, not just the first.
            if (std::abs(inFile.left() - inWindow.left()) > most || std::abs(inFile.right() - inWindow.right()) > most
                || std::abs(inFile.top() - inWindow.top()) > most || std::abs(inFile.bottom() - inWindow.bottom()) > most)
                apart << QStringLiteral("%1: file %2,%3-%4,%5 window %6,%7-%8,%9")
                             .arg(kind.what)
                             .arg(inFile.left())
                             .arg(inFile.top())
                             .arg(inFile.right())
                             .arg(inFile.bottom())
                             .arg(inWindow.left())
                             .arg(inWindow.top())
                             .arg(inWindow.right())
                             .arg(inWindow.bottom());
        }
        QVERIFY2(apart.isEmpty(), qPrintable(apart.join(QStringLiteral("; "))));
    }
};

FOLIDEX_TEST_MAIN(TestSavedLook)
#include "tst_saved_look.moc"
