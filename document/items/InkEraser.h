#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QVariantList>

// Cutting ink strokes with the eraser. Strokes are lists of points normalised to the ink item's
// box (0..1 inside it); the eraser point and radius are in page points.
class InkEraser
{
public:
    struct Result
    {
        QVariantList strokes; // what is left: untouched strokes, then the pieces of cut ones
        QVariantList removed; // the strokes that were hit, as they were
        bool hit = false;
    };

    // A stroke of one point goes when the point is within radius; a longer stroke is cut at its
    // first segment within radius: the points before that segment and those after it remain as
    // two strokes (empty pieces are dropped), the segment's two end points go.
    static Result erase(const QVariantList& strokes, const QRectF& box, const QPointF& point, double radius);

    // Distance from p to the segment a-b (to a when a and b coincide).
    static double pointToSegmentDistance(const QPointF& p, const QPointF& a, const QPointF& b);
    // The point of the segment a-b nearest to p.
    static QPointF closestPointOnSegment(const QPointF& p, const QPointF& a, const QPointF& b);
};
