#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>

// The views' handle on WSGestureGeometry: the drag previews and the item overlays draw the boxes,
// snapped ends and arrowheads that the document stores, from the same functions, so what is
// shown while drawing is what is saved.
class WSGestureGeometryQml : public QObject
{
    Q_OBJECT
public:
    explicit WSGestureGeometryQml(QObject* parent = nullptr);
    static WSGestureGeometryQml* instance();

    Q_INVOKABLE QRectF rectangleBox(const QPointF& start, const QPointF& end, bool shift) const;
    Q_INVOKABLE QRectF ellipseBox(const QPointF& start, const QPointF& end, bool shift) const;
    Q_INVOKABLE QPointF snapLineEnd(const QPointF& start, const QPointF& end, bool shift) const;
    // The tip and the two base corners of an arrowhead at `tip`, as a list of three points.
    Q_INVOKABLE QVariantList arrowHead(const QPointF& from, const QPointF& tip, double lineWidth) const;
    Q_INVOKABLE QRectF lineBox(const QPointF& start, const QPointF& end, int thickness, bool arrow) const;
    // The box of an item's view resized by an edge or a corner handle (see WSGestureGeometry); a
    // corner that cannot go further gives an empty rectangle.
    Q_INVOKABLE QRectF edgeResize(const QRectF& press, bool left, bool top, bool right, bool bottom, double dx,
                                  double dy, const QSizeF& bounds, double minWidth, double minHeight) const;
    Q_INVOKABLE QRectF cornerResize(const QRectF& press, bool left, bool top, double dx, const QSizeF& bounds,
                                    double minSize) const;
    Q_INVOKABLE QPointF convertPoint(const QPointF& point, const QSizeF& inSize, const QSizeF& toSize) const;
};
