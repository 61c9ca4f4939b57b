/*
 * Keeps a shape gesture's start and end points in view pixels and derives the preview's geometry
 * from them. press sets both points and marks the gesture started, moveTo moves only the end,
 * click starts, waits or commits, and take returns the segment and resets. box, line and arrowHead
 * pass the two points to WSGestureGeometry, with Shift never constraining a crop box.
 */
#include "WSShapeGesture.h"

#include "WSGestureGeometry.h"
#include "WSSignType.h"

#include <cmath>

bool WSShapeGesture::isShapeMode(int readerType)
{
    return readerType == WSSignType::AnnotRect || readerType == WSSignType::AnnotCircle
        || readerType == WSSignType::AnnotLine || readerType == WSSignType::AnnotArrowLine;
}

bool WSShapeGesture::drawsShape(int readerType)
{
    return isShapeMode(readerType) || readerType == WSSignType::EditCrop;
}

bool WSShapeGesture::hasCustomPointer(int readerType)
{
    return readerType != WSSignType::Normal && readerType != WSSignType::EditImage
        && readerType != WSSignType::InsertSign;
}

bool WSShapeGesture::press(const QPointF& point)
{
    // A press during a started gesture is refused, so its start point stays where it was.
    if (m_started)
        return false;
    // Until the pointer moves the shape is empty.
    m_start = m_end = point;
    m_started = true;
    return true;
}

void WSShapeGesture::moveTo(const QPointF& point)
{
    m_end = point;
}

WSShapeGesture::Click WSShapeGesture::click(const QPointF& point)
{
    if (press(point))
        return Started;
    // Under 0.1 pixel on both axes counts as unmoved: start (10,10) and end (10.05,10) give
    // FirstClick, so the second click ends the shape.
    if (std::abs(m_end.x() - m_start.x()) < 0.1 && std::abs(m_end.y() - m_start.y()) < 0.1)
        return FirstClick;
    return Commit;
}

QLineF WSShapeGesture::take()
{
    const QLineF shape(m_start, m_end);
    // Clearing the points leaves no stale end behind for the next press.
    m_start = m_end = QPointF();
    m_started = false;
    return shape;
}

QRectF WSShapeGesture::box(int readerType, bool shift) const
{
    if (readerType == WSSignType::AnnotCircle)
        return WSGestureGeometry::ellipseBox(m_start, m_end, shift);
    return WSGestureGeometry::rectangleBox(m_start, m_end, shift && readerType != WSSignType::EditCrop);
}

QLineF WSShapeGesture::line(bool shift) const
{
    return QLineF(m_start, WSGestureGeometry::snapLineEnd(m_start, m_end, shift));
}

QPolygonF WSShapeGesture::arrowHead(bool shift, double lineWidth) const
{
    const QLineF l = line(shift);
    return WSGestureGeometry::arrowHead(l.p1(), l.p2(), lineWidth);
}
