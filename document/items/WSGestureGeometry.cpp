/*
 * Pure geometry for turning pointer gestures into item boxes. It covers frame conversion by
 * proportional scaling, shape boxes with their Shift variants, line snapping, arrowheads and the
 * boxes that make room for them, highlight outlines, resizing by handles, merging character boxes,
 * sampling of eraser strokes and hit testing. Nothing is shared between the functions; each result
 * depends only on the arguments. convertRect and convertPoint divide by inSize's sides, and
 * usableSize is the test that such a size can serve as the denominator.
 */
#include "items/WSGestureGeometry.h"

#include <cmath>

QRectF WSGestureGeometry::convertRect(const QRectF& rect, const QSizeF& inSize, const QSizeF& toSize)
{
    // Example: a 600x800 view mapped to a 612x792 page gives sx 1.02 and sy 0.99. A zero inSize
    // side gives an infinite or NaN result.
    const double sx = toSize.width() / inSize.width();
    const double sy = toSize.height() / inSize.height();
    return QRectF(rect.x() * sx, rect.y() * sy, rect.width() * sx, rect.height() * sy);
}

QPointF WSGestureGeometry::convertPoint(const QPointF& point, const QSizeF& inSize, const QSizeF& toSize)
{
    return convertRect(QRectF(point, QSizeF(0, 0)), inSize, toSize).topLeft();
}

bool WSGestureGeometry::usableSize(const QSizeF& size)
{
    return size.width() > 0 && size.height() > 0 && std::isfinite(size.width()) && std::isfinite(size.height());
}

QRectF WSGestureGeometry::rectangleBox(const QPointF& start, const QPointF& end, bool shift)
{
    const double dx = std::abs(end.x() - start.x());
    const double dy = std::abs(end.y() - start.y());
    if (!shift)
        return QRectF(std::min(start.x(), end.x()), std::min(start.y(), end.y()), dx, dy);
    // The square's side is the smaller extent, grown from start towards the drag. Example: start
    // (10,10) and end (4,30) give dx 6 and dy 20, so s is 6, left is 4 because the drag went left,
    // and top is 10: the square is (4,10,6,6).
    const double s = std::min(dx, dy);
    const double left = end.x() < start.x() ? start.x() - s : start.x();
    const double top = end.y() < start.y() ? start.y() - s : start.y();
    return QRectF(left, top, s, s);
}

QRectF WSGestureGeometry::ellipseBox(const QPointF& start, const QPointF& end, bool shift)
{
    if (!shift)
        return rectangleBox(start, end, false);
    // Example: start (0,0) and end (10,4) give s 4 and midpoint (5,2), so the circle's box is
    // (3,0,4,4).
    const double s = std::min(std::abs(end.x() - start.x()), std::abs(end.y() - start.y()));
    return QRectF((start.x() + end.x()) / 2 - s / 2, (start.y() + end.y()) / 2 - s / 2, s, s);
}

QPointF WSGestureGeometry::snapLineEnd(const QPointF& start, const QPointF& end, bool shift)
{
    if (!shift)
        return end;
    const double dx = std::abs(end.x() - start.x());
    const double dy = std::abs(end.y() - start.y());
    // The larger extent wins. When dx equals dy, neither branch fires and the end is kept as
    // given.
    if (dx > dy)
        return QPointF(end.x(), start.y());
    if (dy > dx)
        return QPointF(start.x(), end.y());
    return end;
}

namespace {
// Arrowhead proportions, in line widths.
constexpr double kArrowHeadLength = 8.8;
constexpr double kArrowHeadHalfWidth = 4.5;
}

QPolygonF WSGestureGeometry::arrowHead(const QPointF& from, const QPointF& tip, double lineWidth)
{
    // The angle in single precision, as the saved boxes always had it.
    const float angle = std::atan2(float(tip.y() - from.y()), float(tip.x() - from.x()));
    // The base sits len back from the tip along the direction, and the corners lie half to either
    // side along the perpendicular (s, -c). Example: from (0,0) to tip (10,0) at width 1 gives a
    // base at (1.2,0) and corners at (1.2,-4.5) and (1.2,4.5).
    const double c = std::cos(angle), s = std::sin(angle);
    const double len = kArrowHeadLength * lineWidth;
    const double half = kArrowHeadHalfWidth * lineWidth;
    const QPointF base = tip - QPointF(len * c, len * s);
    return QPolygonF({ tip, base + QPointF(half * s, -half * c), base - QPointF(half * s, -half * c) });
}

QPainterPath WSGestureGeometry::highlightShape(const QRectF& rect)
{
    const double x0 = rect.left(), y0 = rect.top(), x1 = rect.right(), y1 = rect.bottom();
    // The quad's corners as the save writes them: the top edge (ul to ur) runs along the text.
    QPointF ul(x0, y0), ur(x1, y0), ll(x0, y1), lr(x1, y1);
    // In a tall rectangle the corners turn a quarter turn, so the top edge ul to ur runs down the
    // right side.
    if (rect.height() > rect.width()) {
        ul = QPointF(x1, y0);
        ur = QPointF(x1, y1);
        ll = QPointF(x0, y0);
        lr = QPointF(x0, y1);
    }
    auto unit = [](const QPointF& v) {
        const double n = std::hypot(v.x(), v.y());
        return n > 0 ? v / n : QPointF();
    };
    const QPointF along = unit(ur - ul);
    const QPointF up = unit(ul - ll);
    // Control points a third of the height away, at 45 degrees between "outwards" and "across".
    const double k = std::hypot(ul.x() - ll.x(), ul.y() - ll.y()) / (3 * std::sqrt(2.0));
    // The outline starts at ll and curves out to ul. It runs straight to ur, curves out to lr, and
    // closeSubpath draws the straight edge back to ll.
    QPainterPath path(ll);
    path.cubicTo(ll + k * (up - along), ul - k * (up + along), ul);
    path.lineTo(ur);
    path.cubicTo(ur + k * (along - up), lr + k * (along + up), lr);
    path.closeSubpath();
    return path;
}

QRectF WSGestureGeometry::arrowBoundingRect(const QPointF& start, const QPointF& end, float lineWidth)
{
    // Room for a head at either end, at least as big as the head of a line one point wide.
    const double w = std::max(lineWidth, 1.0f);
    const QPolygonF atEnd = arrowHead(start, end, w);
    const QPolygonF atStart = arrowHead(end, start, w);
    const QRectF line = QRectF(start, end).normalized().adjusted(-lineWidth, -lineWidth, lineWidth, lineWidth);
    return line.united(QRectF(atStart.at(1), atStart.at(2)).normalized())
        .united(QRectF(atEnd.at(1), atEnd.at(2)).normalized());
}

QRectF WSGestureGeometry::lineBox(const QPointF& s, const QPointF& e, int thickness, bool arrow)
{
    QRectF box = arrow ? arrowBoundingRect(s, e, float(thickness)) : QRectF(s, e).normalized();
    // The margin is at least 1, so a zero thickness still leaves room. It is added on top of the
    // arrow allowance.
    const double m = std::max(thickness, 1);
    return QRectF(box.left() - m, box.top() - m, box.width() + 2 * m, box.height() + 2 * m);
}

QPointF WSGestureGeometry::lineEndInView(const QPointF& end, const QSizeF& box, const QSizeF& view, double margin)
{
    // An empty box side gives a scale of 0, which puts that coordinate at the margin.
    const double sx = box.width() > 0 ? (view.width() - 2 * margin) / box.width() : 0;
    const double sy = box.height() > 0 ? (view.height() - 2 * margin) / box.height() : 0;
    return QPointF(margin + end.x() * sx, margin + end.y() * sy);
}

QRectF WSGestureGeometry::edgeResize(const QRectF& press, bool left, bool top, bool right, bool bottom, double dx,
                                     double dy, const QSizeF& bounds, double minWidth, double minHeight)
{
    double x0 = press.x(), y0 = press.y(), x1 = press.x() + press.width(), y1 = press.y() + press.height();
    // The right edge is computed after the left, so it is measured against the new x0. Example:
    // press (10,10,50,40) with left, dx -20 and minWidth 20 gives x0 = max(0, min(-10, 40)) = 0.
    if (left)
        x0 = std::max(0.0, std::min(press.x() + dx, x1 - minWidth));
    if (right)
        x1 = std::min(bounds.width(), std::max(x1 + dx, x0 + minWidth));
    if (top)
        y0 = std::max(0.0, std::min(press.y() + dy, y1 - minHeight));
    if (bottom)
        y1 = std::min(bounds.height(), std::max(y1 + dy, y0 + minHeight));
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

QRectF WSGestureGeometry::cornerResize(const QRectF& press, bool left, bool top, double dx, const QSizeF& bounds,
                                       double minSize)
{
    if (press.width() <= 0 || press.height() <= 0)
        return QRectF();
    // Only dx drives the size, and the height follows the press ratio. Example: press
    // (200,100,100,50) with the left handle and dx -20 gives w 120, h 60 and x 180.
    const double ratio = press.width() / press.height();
    const double w = press.width() + (left ? -dx : dx);
    const double h = w / ratio;
    if (w < minSize || h < minSize)
        return QRectF();
    const double x = left ? press.x() + press.width() - w : press.x();
    const double y = top ? press.y() + press.height() - h : press.y();
    if (x < 0 || y < 0 || x + w > bounds.width() || y + h > bounds.height())
        return QRectF();
    return QRectF(x, y, w, h);
}

QList<QRectF> WSGestureGeometry::mergeCharBoxes(const QList<QRectF>& boxes)
{
    QList<QRectF> out;
    if (boxes.isEmpty())
        return out;
    QRectF current = boxes.first();
    for (int i = 1; i < boxes.size(); ++i) {
        const QRectF& b = boxes.at(i);
        // The test is inclusive overlap of vertical ranges against the current rectangle only. A
        // box that goes back to an earlier line therefore starts a new rectangle.
        if (current.top() + current.height() >= b.top() && b.top() + b.height() >= current.top()) {
            current = current.united(b);
        } else {
            out.append(current);
            current = b;
        }
    }
    out.append(current);
    return out;
}

bool WSGestureGeometry::rectAlmostEqual(const QRectF& a, const QRectF& b, double tolerance)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance
        && std::abs(a.width() - b.width()) <= tolerance && std::abs(a.height() - b.height()) <= tolerance;
}

QList<QPointF> WSGestureGeometry::eraserPath(const QPointF& from, const QPointF& to, double step, int maxSteps)
{
    const QPointF d = to - from;
    const double length = std::sqrt(d.x() * d.x() + d.y() * d.y());
    // Example: a length of 10 at step 2.5 gives 4 points, at 2.5, 5, 7.5 and 10 along the way;
    // from itself is never included. A zero length still yields one point, at to.
    const int steps = std::min(maxSteps, std::max(1, int(std::ceil(length / step))));
    QList<QPointF> points;
    points.reserve(steps);
    for (int i = 1; i <= steps; ++i)
        points.append(from + d * i / steps);
    return points;
}

int WSGestureGeometry::lastContaining(const QList<QRectF>& rects, const QPointF& point)
{
    // The whole list is scanned, so a later match replaces an earlier one.
    int found = -1;
    for (int i = 0; i < rects.size(); ++i) {
        const QRectF& r = rects.at(i);
        if (point.x() >= r.x() && point.x() <= r.x() + r.width() && point.y() >= r.y() && point.y() <= r.y() + r.height())
            found = i;
    }
    return found;
}
