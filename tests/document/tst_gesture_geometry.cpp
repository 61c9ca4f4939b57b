// Geometry of gestures: view-to-page conversion, shape boxes with Shift, line snapping, the
// arrowhead allowance and the merging of character boxes into highlight rectangles.
#include "TestSupport.h"
#include "items/ItemEditor.h"
#include "items/WSGestureGeometry.h"
#include "items/WSShapeGesture.h"
#include "WSSignType.h"
#include "text/PageTextStore.h"

#include <QLineF>

class TestGestureGeometry : public QObject
{
    Q_OBJECT

    static bool fuzzy(const QRectF& a, const QRectF& b)
    {
        return WSGestureGeometry::rectAlmostEqual(a, b, 1e-3);
    }

private slots:
    void convert()
    {
        QCOMPARE(WSGestureGeometry::convertRect(QRectF(100, 50, 200, 100), QSizeF(600, 800), QSizeF(300, 400)),
                 QRectF(50, 25, 100, 50));
        // A text stamp's 100 x 50 view box on a page shown at zoom 2 is 50 x 25 points.
        QCOMPARE(WSGestureGeometry::convertRect(QRectF(300, 400, 100, 50), QSizeF(1190, 1684), QSizeF(595, 842)),
                 QRectF(150, 200, 50, 25));
        QCOMPARE(WSGestureGeometry::convertPoint(QPointF(30, 40), QSizeF(1190, 1684), QSizeF(595, 842)),
                 QPointF(15, 20));
        QVERIFY(WSGestureGeometry::usableSize(QSizeF(1, 1)));
        QVERIFY(!WSGestureGeometry::usableSize(QSizeF(0, 10)));
        QVERIFY(!WSGestureGeometry::usableSize(QSizeF(10, -1)));
    }

    void shapes_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QRectF>("box");
        QTest::newRow("rect") << "rect" << QPointF(100, 100) << QPointF(40, 130) << false << QRectF(40, 100, 60, 30);
        QTest::newRow("square up-left") << "rect" << QPointF(100, 100) << QPointF(40, 130) << true
                                        << QRectF(70, 100, 30, 30);
        QTest::newRow("square down-right") << "rect" << QPointF(10, 10) << QPointF(30, 60) << true
                                           << QRectF(10, 10, 20, 20);
        QTest::newRow("square up") << "rect" << QPointF(10, 100) << QPointF(60, 40) << true << QRectF(10, 50, 50, 50);
        QTest::newRow("ellipse") << "ellipse" << QPointF(0, 0) << QPointF(100, 40) << false << QRectF(0, 0, 100, 40);
        QTest::newRow("circle") << "ellipse" << QPointF(0, 0) << QPointF(100, 40) << true << QRectF(30, 0, 40, 40);
        QTest::newRow("circle reversed") << "ellipse" << QPointF(100, 40) << QPointF(0, 0) << true
                                         << QRectF(30, 0, 40, 40);
    }

    void shapes()
    {
        QFETCH(QString, tool);
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        QFETCH(bool, shift);
        QFETCH(QRectF, box);
        const QRectF got = tool == "rect" ? WSGestureGeometry::rectangleBox(start, end, shift)
                                          : WSGestureGeometry::ellipseBox(start, end, shift);
        QCOMPARE(got, box);
    }

    void snapping()
    {
        QCOMPARE(WSGestureGeometry::snapLineEnd(QPointF(10, 10), QPointF(50, 20), true), QPointF(50, 10));
        QCOMPARE(WSGestureGeometry::snapLineEnd(QPointF(10, 10), QPointF(20, 50), true), QPointF(10, 50));
        QCOMPARE(WSGestureGeometry::snapLineEnd(QPointF(10, 10), QPointF(30, 30), true), QPointF(30, 30));
        QCOMPARE(WSGestureGeometry::snapLineEnd(QPointF(10, 10), QPointF(50, 20), false), QPointF(50, 20));
    }

    void lineBoxes()
    {
        // Head allowances at both ends of a horizontal arrow: length 8.8 w, half width 4.5 w.
        QVERIFY(fuzzy(WSGestureGeometry::arrowBoundingRect(QPointF(0, 0), QPointF(100, 0), 2),
                      QRectF(-2, -9, 104, 18)));
        // Width 0 still allows a head of width 1 but grows the line box by nothing.
        QVERIFY(fuzzy(WSGestureGeometry::arrowBoundingRect(QPointF(0, 0), QPointF(0, 50), 0),
                      QRectF(-4.5, 0, 9, 50)));
        // A line of thickness 0 still gets 1 point on every side.
        QCOMPARE(WSGestureGeometry::lineBox(QPointF(50, 20), QPointF(10, 10), 0, false), QRectF(9, 9, 42, 12));
        QCOMPARE(WSGestureGeometry::lineBox(QPointF(10, 10), QPointF(50, 20), 3, false), QRectF(7, 7, 46, 16));
        QVERIFY(fuzzy(WSGestureGeometry::lineBox(QPointF(0, 0), QPointF(100, 0), 2, true), QRectF(-4, -11, 108, 22)));
    }

    void arrowHeads_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("tip");
        QTest::addColumn<double>("width");
        QTest::addColumn<QPolygonF>("head");
        QTest::newRow("right") << QPointF(0, 0) << QPointF(100, 0) << 2.0
                               << QPolygonF({ QPointF(100, 0), QPointF(82.4, -9), QPointF(82.4, 9) });
        QTest::newRow("down") << QPointF(0, 0) << QPointF(0, 50) << 1.0
                              << QPolygonF({ QPointF(0, 50), QPointF(4.5, 41.2), QPointF(-4.5, 41.2) });
        QTest::newRow("left, thin") << QPointF(30, 10) << QPointF(10, 10) << 0.5
                                    << QPolygonF({ QPointF(10, 10), QPointF(14.4, 12.25), QPointF(14.4, 7.75) });
        // No width, no head: every point is the tip (nothing is stretched by the width clamp).
        QTest::newRow("width 0") << QPointF(0, 0) << QPointF(10, 10) << 0.0
                                 << QPolygonF({ QPointF(10, 10), QPointF(10, 10), QPointF(10, 10) });
    }

    void arrowHeads()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, tip);
        QFETCH(double, width);
        QFETCH(QPolygonF, head);
        const QPolygonF got = WSGestureGeometry::arrowHead(from, tip, width);
        QCOMPARE(got.size(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(QLineF(got.at(i), head.at(i)).length() < 1e-3,
                     qPrintable(QStringLiteral("point %1: %2, %3").arg(i).arg(got.at(i).x()).arg(got.at(i).y())));
        // The stored box of an arrow always holds the head drawn over it, in any direction.
        const QRectF box = WSGestureGeometry::arrowBoundingRect(from, tip, float(width)).adjusted(-1e-3, -1e-3, 1e-3, 1e-3);
        for (const QPointF& p : got)
            QVERIFY(box.contains(p));
    }

    void highlightMerge()
    {
        // Touching boxes on one line become one rectangle; the next line starts another.
        const QList<QRectF> chars { QRectF(10, 100, 8, 12), QRectF(18, 100, 8, 12), QRectF(26, 101, 8, 11),
                                    QRectF(10, 120, 8, 12), QRectF(18, 120, 8, 12) };
        QCOMPARE(WSGestureGeometry::mergeCharBoxes(chars),
                 QList<QRectF>({ QRectF(10, 100, 24, 12), QRectF(10, 120, 16, 12) }));
        // Touching vertically (bottom == top) still merges.
        QCOMPARE(WSGestureGeometry::mergeCharBoxes({ QRectF(0, 0, 5, 10), QRectF(5, 10, 5, 10) }).size(), 1);
        QVERIFY(WSGestureGeometry::mergeCharBoxes({}).isEmpty());
        QVERIFY(WSGestureGeometry::rectAlmostEqual(QRectF(0, 0, 10, 10), QRectF(1.5, -1.5, 11.5, 8.5)));
        QVERIFY(!WSGestureGeometry::rectAlmostEqual(QRectF(0, 0, 10, 10), QRectF(1.6, 0, 10, 10)));
    }

    // A shape drawn by a drag (press, moves, the release's click) or by two clicks: a second click
    // without a move in between is the first of two; the crop box has no Shift form.
    void shapeGesture()
    {
        WSShapeGesture drag;
        QVERIFY(drag.press(QPointF(100, 80)));
        QVERIFY(!drag.press(QPointF(5, 5))); // a second press keeps the start
        drag.moveTo(QPointF(40, 200));
        QCOMPARE(drag.click(QPointF(40, 200)), WSShapeGesture::Commit);
        QCOMPARE(drag.box(WSSignType::AnnotRect, true), QRectF(40, 80, 60, 60));
        QCOMPARE(drag.box(WSSignType::EditCrop, true), QRectF(40, 80, 60, 120));
        QCOMPARE(drag.line(true), QLineF(100, 80, 100, 200));
        QCOMPARE(drag.arrowHead(true, 2).first(), QPointF(100, 200));
        QCOMPARE(drag.take(), QLineF(100, 80, 40, 200));
        QVERIFY(!drag.hasStart());
        QCOMPARE(drag.start(), QPointF());

        WSShapeGesture clicks;
        QCOMPARE(clicks.click(QPointF(0, 0)), WSShapeGesture::Started); // the very corner is a start
        QVERIFY(clicks.hasStart());
        QCOMPARE(clicks.click(QPointF(0.05, 0)), WSShapeGesture::FirstClick);
        clicks.moveTo(QPointF(30, 20));
        QCOMPARE(clicks.click(QPointF(30, 20)), WSShapeGesture::Commit);

        QVERIFY(WSShapeGesture::isShapeMode(WSSignType::AnnotArrowLine));
        QVERIFY(!WSShapeGesture::isShapeMode(WSSignType::EditCrop));
        QVERIFY(WSShapeGesture::drawsShape(WSSignType::EditCrop));
        QVERIFY(!WSShapeGesture::hasCustomPointer(WSSignType::InsertSign));
        QVERIFY(WSShapeGesture::hasCustomPointer(WSSignType::AnnotErase));
    }

    // The eraser's way between two pointer events: steps of at most 2.5 points ending at the
    // pointer; a far jump is capped.
    void lineEndsInView()
    {
        // A box of 100 x 50 points shown in 220 x 120 pixels with a margin of 10.
        QCOMPARE(WSGestureGeometry::lineEndInView(QPointF(50, 25), QSizeF(100, 50), QSizeF(220, 120), 10),
                 QPointF(110, 60));
        QCOMPARE(WSGestureGeometry::lineEndInView(QPointF(100, 0), QSizeF(100, 50), QSizeF(200, 100), 0),
                 QPointF(200, 0));
        // A flat box (a horizontal line): its height gives no scale, the ends stay on the margin.
        QCOMPARE(WSGestureGeometry::lineEndInView(QPointF(40, 7), QSizeF(80, 0), QSizeF(160, 20), 10),
                 QPointF(80, 10));
    }

    void handleResizing_data()
    {
        QTest::addColumn<bool>("corner");
        QTest::addColumn<QVector<int>>("edges"); // left, top, right, bottom
        QTest::addColumn<QPointF>("move");
        QTest::addColumn<QRectF>("expected");
        // Edges: a box 100 x 50 at (50, 40) in a 400 x 300 view, no smaller than 15 x 5.
        QTest::newRow("right edge") << false << QVector<int> { 0, 0, 1, 0 } << QPointF(30, 99) << QRectF(50, 40, 130, 50);
        QTest::newRow("left past the right") << false << QVector<int> { 1, 0, 0, 0 } << QPointF(200, 0)
                                             << QRectF(135, 40, 15, 50);
        QTest::newRow("top past the page") << false << QVector<int> { 0, 1, 0, 0 } << QPointF(0, -90)
                                           << QRectF(50, 0, 100, 90);
        QTest::newRow("corner out of the page") << false << QVector<int> { 0, 0, 1, 1 } << QPointF(900, 900)
                                                << QRectF(50, 40, 350, 260);
        // Corners keep the 2:1 proportion, the opposite corner stays; no smaller than 10.
        QTest::newRow("bottom right grows") << true << QVector<int> { 0, 0 } << QPointF(20, 0) << QRectF(50, 40, 120, 60);
        QTest::newRow("top left grows") << true << QVector<int> { 1, 1 } << QPointF(-20, 0) << QRectF(30, 30, 120, 60);
        QTest::newRow("too small") << true << QVector<int> { 0, 0 } << QPointF(-85, 0) << QRectF();
        QTest::newRow("out of the page") << true << QVector<int> { 0, 0 } << QPointF(300, 0) << QRectF();
        QTest::newRow("left corner past the edge") << true << QVector<int> { 1, 0 } << QPointF(-60, 0) << QRectF();
    }
    void handleResizing()
    {
        QFETCH(bool, corner);
        QFETCH(QVector<int>, edges);
        QFETCH(QPointF, move);
        QFETCH(QRectF, expected);
        const QRectF press(50, 40, 100, 50);
        const QSizeF bounds(400, 300);
        const QRectF got = corner
            ? WSGestureGeometry::cornerResize(press, edges[0], edges[1], move.x(), bounds, 10)
            : WSGestureGeometry::edgeResize(press, edges[0], edges[1], edges[2], edges[3], move.x(), move.y(), bounds, 15, 5);
        QCOMPARE(got, expected);
    }

    void eraserPath()
    {
        const QList<QPointF> path = WSGestureGeometry::eraserPath(QPointF(0, 0), QPointF(10, 0));
        QCOMPARE(path, QList<QPointF>({ QPointF(2.5, 0), QPointF(5, 0), QPointF(7.5, 0), QPointF(10, 0) }));
        QCOMPARE(WSGestureGeometry::eraserPath(QPointF(3, 3), QPointF(3, 3)), QList<QPointF>({ QPointF(3, 3) }));
        QCOMPARE(WSGestureGeometry::eraserPath(QPointF(0, 0), QPointF(1e7, 0)).size(), 2000);
    }

    // Pending ink: the box holds every point `margin` inside it and the strokes are kept relative
    // to it; strokes without a finite point, or without extent, make no item.
    void inkBox()
    {
        QRectF box;
        QVariantList rel;
        const QVariantList strokes { QVariant(QVariantList { QPointF(10, 20), QPointF(30, 60) }),
                                     QVariant(QVariantList { QPointF(20, 40) }) };
        QVERIFY(ItemEditor::inkBox(strokes, 5, &box, &rel));
        QCOMPARE(box, QRectF(5, 15, 30, 50));
        QCOMPARE(rel.size(), 2);
        QCOMPARE(rel.at(0).toList().value(0).toPointF(), QPointF(5.0 / 30, 5.0 / 50));
        QCOMPARE(rel.at(0).toList().value(1).toPointF(), QPointF(25.0 / 30, 45.0 / 50));
        QCOMPARE(rel.at(1).toList().value(0).toPointF(), QPointF(0.5, 0.5));
        // One stroke of one point has the margin's extent.
        auto dot = [](QPointF p) { return QVariantList { QVariant(QVariantList { p }) }; };
        QVERIFY(ItemEditor::inkBox(dot(QPointF(1, 1)), 3, &box, &rel));
        QCOMPARE(box, QRectF(-2, -2, 6, 6));
        QVERIFY(!ItemEditor::inkBox({}, 5, &box, &rel));
        QVERIFY(!ItemEditor::inkBox(QVariantList { QVariant(QVariantList()) }, 5, &box, &rel));
        QVERIFY(!ItemEditor::inkBox(dot(QPointF(1, 1)), 0, &box, &rel));
        QVERIFY(!ItemEditor::inkBox(dot(QPointF(qQNaN(), 1)), 5, &box, &rel));
        QVERIFY(!ItemEditor::inkBox(dot(QPointF(1, qInf())), 5, &box, &rel));
    }

    // A highlight covers line by line where the selection knows the lines (two lines sharing a
    // row stay apart), and joins rows for characters without a line; an equal highlight is one
    // with the same rectangles in the same order, within the tolerance.
    void highlightRects()
    {
        auto ch = [](qreal x, qreal y, int line) {
            SelectedChar c;
            c.rect = QRectF(x, y, 8, 12);
            c.line = line;
            return c;
        };
        const QList<QRectF> rects = ItemEditor::highlightRects({ ch(10, 100, 0), ch(18, 100, 0), ch(10, 120, 1),
                                                                 ch(60, 300, -1), ch(68, 300, -1) });
        QCOMPARE(rects, QList<QRectF>({ QRectF(10, 100, 16, 12), QRectF(10, 120, 8, 12), QRectF(60, 300, 16, 12) }));
        QCOMPARE(ItemEditor::highlightRects({ ch(10, 100, 0), ch(18, 100, 1) }).size(), 2);
        QVERIFY(ItemEditor::highlightRects({}).isEmpty());

        QVariantList stored;
        for (const QRectF& r : rects)
            stored.append(r.translated(1, -1));
        QVERIFY(ItemEditor::sameHighlight(stored, rects));
        QVERIFY(!ItemEditor::sameHighlight(stored.mid(0, 2), rects));
        stored[1] = QRectF(10, 124, 8, 12);
        QVERIFY(!ItemEditor::sameHighlight(stored, rects));
    }

    // A click over overlapping views takes the one made last; edges count.
    void lastContaining()
    {
        const QList<QRectF> views { QRectF(0, 0, 100, 100), QRectF(50, 50, 100, 100), QRectF(300, 0, 10, 10) };
        QCOMPARE(WSGestureGeometry::lastContaining(views, QPointF(60, 60)), 1);
        QCOMPARE(WSGestureGeometry::lastContaining(views, QPointF(10, 10)), 0);
        QCOMPARE(WSGestureGeometry::lastContaining(views, QPointF(310, 10)), 2);
        QCOMPARE(WSGestureGeometry::lastContaining(views, QPointF(200, 200)), -1);
    }
};

FOLIDEX_TEST_MAIN(TestGestureGeometry)
#include "tst_gesture_geometry.moc"
