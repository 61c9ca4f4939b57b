/*
 * Exposes WSGestureGeometry's static functions to QML as methods of one shared object. Each call
 * passes its arguments straight through. Only the arrowhead's result is converted, from points to
 * a QVariantList that QML can index.
 */
#include "WSGestureGeometryQml.h"

#include "items/WSGestureGeometry.h"

WSGestureGeometryQml::WSGestureGeometryQml(QObject* parent)
    : QObject(parent)
{ }

WSGestureGeometryQml* WSGestureGeometryQml::instance()
{
    // The object is created on the first call and never freed, so every caller gets the same
    // object. A function-local static is initialised once, even across threads.
    static WSGestureGeometryQml* geometry = new WSGestureGeometryQml();
    return geometry;
}

QRectF WSGestureGeometryQml::rectangleBox(const QPointF& start, const QPointF& end, bool shift) const
{
    return WSGestureGeometry::rectangleBox(start, end, shift);
}

QRectF WSGestureGeometryQml::ellipseBox(const QPointF& start, const QPointF& end, bool shift) const
{
    return WSGestureGeometry::ellipseBox(start, end, shift);
}

QPointF WSGestureGeometryQml::snapLineEnd(const QPointF& start, const QPointF& end, bool shift) const
{
    return WSGestureGeometry::snapLineEnd(start, end, shift);
}

QVariantList WSGestureGeometryQml::arrowHead(const QPointF& from, const QPointF& tip, double lineWidth) const
{
    QVariantList points;
    // Each QPointF is wrapped as a QVariant so that QML receives a plain list of three points.
    for (const QPointF& p : WSGestureGeometry::arrowHead(from, tip, lineWidth))
        points.append(p);
    return points;
}

QRectF WSGestureGeometryQml::lineBox(const QPointF& start, const QPointF& end, int thickness, bool arrow) const
{
    return WSGestureGeometry::lineBox(start, end, thickness, arrow);
}

QPointF WSGestureGeometryQml::convertPoint(const QPointF& point, const QSizeF& inSize, const QSizeF& toSize) const
{
    return WSGestureGeometry::convertPoint(point, inSize, toSize);
}

QRectF WSGestureGeometryQml::edgeResize(const QRectF& press, bool left, bool top, bool right, bool bottom, double dx,
                                        double dy, const QSizeF& bounds, double minWidth, double minHeight) const
{
    return WSGestureGeometry::edgeResize(press, left, top, right, bottom, dx, dy, bounds, minWidth, minHeight);
}

QRectF WSGestureGeometryQml::cornerResize(const QRectF& press, bool left, bool top, double dx, const QSizeF& bounds,
                                          double minSize) const
{
    // Unlike edgeResize, this takes a single delta, dx, and a single minimum size.
    return WSGestureGeometry::cornerResize(press, left, top, dx, bounds, minSize);
}
