/*
 * Erases ink by hit-testing the eraser circle against each stroke's points or segments in page
 * space. Stored points are first mapped from the item's normalised box to page points. A stroke
 * that is hit is cut once, at its first hit segment. The result keeps the untouched strokes, then
 * the surviving pieces, and lists the hit strokes unchanged.
 */
#include "items/InkEraser.h"

#include <QVariant>
#include <algorithm>
#include <cmath>

namespace {

QPointF toPage(const QVariant& stored, const QRectF& box)
{
    const QPointF p = stored.toPointF();
    // Example: box (100, 200, 50 × 40) and stored point (0.5, 0.25) give page point (125, 210).
    return QPointF(box.left() + p.x() * box.width(), box.top() + p.y() * box.height());
}

} // namespace

double InkEraser::pointToSegmentDistance(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double length2 = dx * dx + dy * dy;
    if (length2 == 0)
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    // t is the projection of p onto the segment, clamped so the nearest point stays between a and
    // b; for a (0,0), b (10,0) and p (15,3), t = 1.5 becomes 1 and the distance is hypot(5, 3) ≈
    // 5.83.
    double t = ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / length2;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x() - (a.x() + t * dx), p.y() - (a.y() + t * dy));
}

QPointF InkEraser::closestPointOnSegment(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const float dx = float(b.x() - a.x());
    const float dy = float(b.y() - a.y());
    const float d = float(p.x() - a.x()) * dx + float(p.y() - a.y()) * dy;
    const float l = dx * dx + dy * dy;
    // The dot product is compared with the squared length, with no division; when a and b coincide
    // both are 0 and a is returned.
    if (d <= 0)
        return a;
    if (d >= l)
        return b;
    return QPointF(a.x() + double(dx * d / l), a.y() + double(dy * d / l));
}

InkEraser::Result InkEraser::erase(const QVariantList& strokes, const QRectF& box, const QPointF& point, double radius)
{
    Result result;
    QVariantList pieces;
    for (const QVariant& strokeValue : strokes) {
        const QVariantList stroke = strokeValue.toList();
        // An empty stroke skips this branch and the segment loop, so it is kept as it is.
        if (stroke.size() == 1) {
            const QPointF only = toPage(stroke.first(), box);
            if (std::hypot(only.x() - point.x(), only.y() - point.y()) <= radius) {
                result.removed.append(strokeValue);
                result.hit = true;
                continue;
            }
            result.strokes.append(strokeValue);
            continue;
        }
        int hitSegment = -1;
        // The search stops at the first segment within radius, so one call cuts a stroke once at
        // most.
        for (int i = 0; i + 1 < stroke.size(); ++i) {
            if (pointToSegmentDistance(point, toPage(stroke.at(i), box), toPage(stroke.at(i + 1), box)) <= radius) {
                hitSegment = i;
                break;
            }
        }
        if (hitSegment < 0) {
            result.strokes.append(strokeValue);
            continue;
        }
        result.removed.append(strokeValue);
        result.hit = true;
        // Example: a five-point stroke hit at segment 1 (points 1 and 2) leaves [p0] and [p3, p4].
        const QVariantList before = stroke.mid(0, hitSegment);
        const QVariantList after = stroke.mid(hitSegment + 2);
        if (!before.isEmpty())
            pieces.append(QVariant(before));
        if (!after.isEmpty())
            pieces.append(QVariant(after));
    }
    // The pieces of cut strokes come after all the untouched strokes.
    result.strokes.append(pieces);
    return result;
}
