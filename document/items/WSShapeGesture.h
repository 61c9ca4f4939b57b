#pragma once

#include <QLineF>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>

// A shape being drawn on one page view (rectangle, ellipse, line, arrow or crop box), in view
// pixels. It is drawn either by pressing, dragging and releasing, or by a click at the start and a
// click at the end, the end following the hovering pointer in between. The preview's geometry is
// WSGestureGeometry's, the same the document uses for the item it stores.
class WSShapeGesture
{
public:
    // The four shape tools.
    static bool isShapeMode(int readerType);
    // The modes whose gesture is a shape: the shape tools and the crop box.
    static bool drawsShape(int readerType);
    // The modes that show a pointer picture of their own instead of the system pointer.
    static bool hasCustomPointer(int readerType);

    enum Click {
        Started, // the click set the start point
        FirstClick, // the end has not moved off the start: the first click of a two-click shape
        Commit // the shape is complete
    };

    // A press starts the shape when none is started: true when it did.
    bool press(const QPointF& point);
    void moveTo(const QPointF& point);
    Click click(const QPointF& point);
    bool hasStart() const { return m_started; }
    QPointF start() const { return m_start; }
    QPointF end() const { return m_end; }
    // Ends the gesture: the shape made, from start to end; nothing is started afterwards.
    QLineF take();

    // What the preview draws: the box of a rectangle, ellipse or crop box (the crop box has no
    // Shift form), the ends of a line, and an arrow's head at its end.
    QRectF box(int readerType, bool shift) const;
    QLineF line(bool shift) const;
    QPolygonF arrowHead(bool shift, double lineWidth) const;

private:
    QPointF m_start;
    QPointF m_end;
    bool m_started = false;
};
