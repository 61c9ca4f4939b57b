/*
 * Paints the live preview of one page row's gesture, and reads everything it draws from the
 * gesture and its document at paint time. setGesture swaps the gesture and repaints, and
 * requestPaint repaints on demand. paint picks a branch from the document's reader type. It draws
 * the pending ink strokes of the page being inked, the guide line while reading, or the rectangle,
 * ellipse, line, arrow or crop box that the gesture's geometry gives. The shift and pressed
 * properties feed that geometry and decide whether the crop box shows.
 */
#include "WSGesturePreview.h"

#include "WSDocument.h"
#include "WSPageGesture.h"
#include "WSSignType.h"

#include <QPainter>
#include <QPainterPath>

WSGesturePreview::WSGesturePreview(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    // Turns on smoothing for the item's own surface; paint also sets the hint on each painter it
    // is given.
    setAntialiasing(true);
}

void WSGesturePreview::setGesture(WSPageGesture* gesture)
{
    // An equal pointer returns before the signal, so a binding that writes the same gesture back
    // does not loop.
    if (m_gesture == gesture)
        return;
    m_gesture = gesture;
    emit gestureChanged();
    update();
}

void WSGesturePreview::paint(QPainter* painter)
{
    // A missing gesture, or a document that is not a WSDocument, leaves the preview empty, and so
    // does a gesture whose shouldPaint is false.
    WSDocument* doc = m_gesture ? qobject_cast<WSDocument*>(m_gesture->document()) : nullptr;
    if (!doc || !m_gesture->shouldPaint())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const int type = doc->getReaderType();
    const qreal scale = doc->getRenderScale();
    // The pen width is in page-item pixels: thickness times render scale, so thickness 2 at scale
    // 1.5 gives a 3-pixel pen.
    const qreal lw = doc->getThickness() * scale;

    if (type == WSSignType::AnnotDraw) {
        // Only the row whose page is being inked shows strokes; every other row draws nothing in
        // this mode.
        if (doc->getCurrentDrawPage() != m_gesture->pageNumber())
            return;
        const QColor colour = doc->hexColorToRgba(doc->getFillColor(), doc->annotDrawAlpha());
        QVariantList strokes = doc->getDrawPaths();
        // The stroke in progress goes after the finished strokes, so it is drawn on top of them.
        strokes.append(QVariant(doc->getCurrentPath()));
        for (const QVariant& stroke : strokes) {
            const QVariantList points = stroke.toList();
            if (points.isEmpty())
                continue;
            // A one-point stroke (a tap) gives no segment a polyline could draw, so it becomes a
            // filled disc as wide as the pen; a 3-pixel pen gives radius 1.5.
            if (points.size() == 1) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(colour);
                // Stored points are multiplied by the render scale, just as the width is.
                painter->drawEllipse(points.first().toPointF() * scale, lw / 2, lw / 2);
                continue;
            }
            QPolygonF line;
            for (const QVariant& p : points)
                line.append(p.toPointF() * scale);
            painter->setPen(QPen(colour, lw, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPolyline(line);
        }
        return;
    }

    if (type == WSSignType::Normal) {
        const QPointF a = m_gesture->startDragPoint(), b = m_gesture->endDragPoint();
        // An end at exactly (0, 0) counts as unset, so the line is drawn only once both ends have
        // been placed away from the origin.
        if (!a.isNull() && !b.isNull()) {
            painter->setPen(QPen(m_brandColor, 1, Qt::SolidLine, Qt::RoundCap));
            painter->drawLine(a, b);
        }
        return;
    }

    // What the preview draws is what the document will store for this drag.
    if (!m_gesture->startSet())
        return;
    if (type == WSSignType::AnnotRect || type == WSSignType::AnnotCircle) {
        const QRectF r = m_gesture->shapeRect(type, m_shift);
        QPainterPath path;
        if (type == WSSignType::AnnotRect)
            path.addRect(r);
        else
            path.addEllipse(r);
        // The fill takes the shape opacity, while the border below is always fully opaque.
        painter->fillPath(path, doc->hexColorToRgba(doc->shapeFillColor(), doc->annotShapeAlpha()));
        // Sharp corners, as the rectangle is stored.
        painter->strokePath(path,
                            QPen(doc->hexColorToRgba(doc->getBorderColor(), 1.0f), lw, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    } else if (type == WSSignType::AnnotLine || type == WSSignType::AnnotArrowLine) {
        const QVariantMap ends = m_gesture->lineEnds(m_shift);
        const QColor colour = doc->hexColorToRgba(doc->getFillColor(), 1.0f);
        // Flat ends and an outlined head, as the line is saved (see WSAnnotShapeItem).
        QPen pen(colour, lw, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        // A miter limit of 10 keeps the arrow head's sharp tip from being cut to a bevel.
        pen.setMiterLimit(10);
        painter->setPen(pen);
        painter->drawLine(ends.value(QStringLiteral("from")).toPointF(), ends.value(QStringLiteral("to")).toPointF());
        if (type == WSSignType::AnnotArrowLine) {
            QPolygonF head;
            for (const QVariant& p : m_gesture->arrowHead(m_shift, lw))
                head.append(p.toPointF());
            // In Qt a zero-width pen still draws a one-pixel cosmetic outline, so with no width
            // the pen is removed and the head is only filled; the negated test also catches a NaN
            // width.
            if (!(lw > 0))
                painter->setPen(Qt::NoPen);
            painter->setBrush(colour);
            painter->drawPolygon(head);
        }
    } else if (type == WSSignType::EditCrop && m_pressed) {
        const QRectF c = m_gesture->shapeRect(type, m_shift);
        QColor fill = m_brandColor;
        // The crop box's fill is the brand colour at 30% opacity, with a solid one-pixel border in
        // the same colour.
        fill.setAlphaF(0.3f);
        painter->fillRect(c, fill);
        painter->setPen(QPen(m_brandColor, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(c);
    }
}
