#pragma once

#include <QList>
#include <QPainterPath>
#include <QPolygonF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// The geometry that turns a gesture on a page view into an item's box: view pixels to page points,
// the boxes of shapes (with the Shift variants), line snapping, the arrowhead allowance and the
// merging of selected characters into highlight rectangles. Plain functions of their arguments.
class WSGestureGeometry
{
public:
    // Proportional conversion between two frames of the same page (view pixels <-> page points).
    static QRectF convertRect(const QRectF& rect, const QSizeF& inSize, const QSizeF& toSize);
    // A single point, converted as the top-left corner of a rectangle.
    static QPointF convertPoint(const QPointF& point, const QSizeF& inSize, const QSizeF& toSize);
    // True when the view size can be a denominator (both sides positive and finite).
    static bool usableSize(const QSizeF& size);

    // Rectangle tool: the rectangle spanned by the points, or with shift a square of side
    // min(dx, dy) anchored at start on the side of the drag.
    static QRectF rectangleBox(const QPointF& start, const QPointF& end, bool shift);
    // Ellipse tool: as the rectangle, or with shift a circle of diameter min(dx, dy) centred on the
    // midpoint of the two points.
    static QRectF ellipseBox(const QPointF& start, const QPointF& end, bool shift);
    // Line tool with shift: the end snaps to horizontal or vertical; an exact diagonal stays.
    static QPointF snapLineEnd(const QPointF& start, const QPointF& end, bool shift);

    // An arrowhead as drawn over the page: the tip at `tip`, pointing along from -> tip, length
    // 8.8 and half width 4.5 times the line width (in whatever unit the width is given). Three
    // points: the tip, then the two base corners.
    static QPolygonF arrowHead(const QPointF& from, const QPointF& tip, double lineWidth);
    // One rectangle of a text highlight as the saved file draws it: its ends, across the text,
    // bulge out in a curve a third of the line's height deep at its control points (a tall
    // rectangle is a line of text running down, its ends at top and bottom).
    static QPainterPath highlightShape(const QRectF& rect);

    // Box of an arrow from start to end (page points) including both arrowhead allowances.
    static QRectF arrowBoundingRect(const QPointF& start, const QPointF& end, float lineWidth);
    // Box stored for a line or arrow between page points s and e: the spanned rectangle (arrows:
    // arrowBoundingRect) grown by max(thickness, 1) on every side.
    static QRectF lineBox(const QPointF& s, const QPointF& e, int thickness, bool arrow);

    // A line's end (in the box of its record, page points) in a view of the record: the box spans
    // the view less `margin` on every side. An empty box puts every end at the margin.
    static QPointF lineEndInView(const QPointF& end, const QSizeF& box, const QSizeF& view, double margin);

    // Resizing an item's view by its handles, from its geometry `press` at the press, by the
    // pointer's move (dx, dy), inside `bounds` (the page view) from its top-left corner.
    // Edges: each given edge moves, the box no smaller than minWidth x minHeight and inside the
    // bounds.
    static QRectF edgeResize(const QRectF& press, bool left, bool top, bool right, bool bottom, double dx,
                             double dy, const QSizeF& bounds, double minWidth, double minHeight);
    // A corner: the box keeps its proportions and the corner opposite the handle stays; a null
    // rectangle when the result would be smaller than minSize on a side or leave the bounds.
    static QRectF cornerResize(const QRectF& press, bool left, bool top, double dx, const QSizeF& bounds,
                               double minSize);

    // Boxes of selected characters in selection order merged line by line: a box whose vertical
    // range touches the current one joins it, any other starts a new rectangle.
    static QList<QRectF> mergeCharBoxes(const QList<QRectF>& boxes);
    // Equal within tolerance in each of x, y, width and height.
    static bool rectAlmostEqual(const QRectF& a, const QRectF& b, double tolerance = 1.5);

    // Where the eraser passes between two pointer positions: steps of at most `step` along the
    // way, the last one at `to` (at most maxSteps), so a quick stroke does not skip the lines it
    // crosses.
    static QList<QPointF> eraserPath(const QPointF& from, const QPointF& to, double step = 2.5, int maxSteps = 2000);
    // The last of the rectangles that contains the point (edges included), -1 when none does: the
    // view made last lies on top.
    static int lastContaining(const QList<QRectF>& rects, const QPointF& point);
};
