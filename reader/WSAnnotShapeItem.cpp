/*
 * Paints a line, arrow, ellipse or ink annotation from its WSSignData record and keeps the item in
 * step with that record. setRecord connects the record's look signals to a repaint, and its box
 * and end signals to endsChanged plus a repaint. Changes to size, line width and margin do the
 * same, so QML bindings on startInView, endInView and arrowHead read again. The ends are mapped
 * from the record's box into item pixels through WSGestureGeometry, and storeEnds uses the same
 * functions to map a dragged line back into page coordinates. paint chooses the drawing by sign
 * type and draws nothing for any other kind.
 */
#include "WSAnnotShapeItem.h"

#include "items/WSGestureGeometry.h"
#include "WSSignData.h"
#include "WSSignType.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

WSAnnotShapeItem::WSAnnotShapeItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void WSAnnotShapeItem::setRecord(WSSignData* record)
{
    if (m_record == record)
        return;
    // Every connection from the old record to this item is dropped, so that record's changes no
    // longer repaint this one.
    if (m_record)
        disconnect(m_record, nullptr, this, nullptr);
    m_record = record;
    if (record) {
        // A change of look needs only a repaint. A change of box or ends also moves the ends, so
        // it emits endsChanged as well.
        const auto repaint = [this] { update(); };
        connect(record, &WSSignData::alphaChanged, this, repaint);
        connect(record, &WSSignData::thicknessChanged, this, repaint);
        connect(record, &WSSignData::fillColorChanged, this, repaint);
        connect(record, &WSSignData::borderColorChanged, this, repaint);
        connect(record, &WSSignData::drawPathsChanged, this, repaint);
        connect(record, &WSSignData::lineTypeChanged, this, repaint);
        const auto moved = [this] {
            emit endsChanged();
            update();
        };
        connect(record, &WSSignData::rectInPDFChanged, this, moved);
        connect(record, &WSSignData::startPChanged, this, moved);
        connect(record, &WSSignData::endPChanged, this, moved);
    }
    // With a null record both ends read as the origin and arrowHead is empty, so the bindings are
    // refreshed in either case.
    emit recordChanged();
    emit endsChanged();
    update();
}

void WSAnnotShapeItem::setLineWidth(qreal width)
{
    if (m_lineWidth == width)
        return;
    m_lineWidth = width;
    emit lineWidthChanged();
    // The arrowhead's size is derived from the line width, so bindings on the head and ends must
    // read again.
    emit endsChanged();
    update();
}

void WSAnnotShapeItem::setMargin(qreal margin)
{
    if (m_margin == margin)
        return;
    m_margin = margin;
    // margin has no signal of its own: its NOTIFY signal is endsChanged, which also refreshes the
    // ends placed inside it.
    emit endsChanged();
    update();
}

void WSAnnotShapeItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Only a size change moves the ends in item pixels; moving the item alone leaves them where
    // they are.
    if (newGeometry.size() != oldGeometry.size()) {
        emit endsChanged();
        update();
    }
}

QPointF WSAnnotShapeItem::startInView() const
{
    if (!m_record)
        return QPointF();
    // startP is stored relative to the record's box (see storeEnds), so the box size, item size
    // and margin are passed along to place it in item pixels.
    return WSGestureGeometry::lineEndInView(m_record->getStartP(), m_record->getRectInPDF().size(), size(), m_margin);
}

QPointF WSAnnotShapeItem::endInView() const
{
    if (!m_record)
        return QPointF();
    return WSGestureGeometry::lineEndInView(m_record->getEndP(), m_record->getRectInPDF().size(), size(), m_margin);
}

QVariantList WSAnnotShapeItem::arrowHead() const
{
    QVariantList points;
    // Only arrow records get a head; every other kind gives an empty list.
    if (m_record && m_record->getSignType() == WSSignType::AnnotArrowLineData) {
        for (const QPointF& p : WSGestureGeometry::arrowHead(startInView(), endInView(), m_lineWidth))
            points.append(p);
    }
    return points;
}

void WSAnnotShapeItem::storeEnds(const QPointF& start, const QPointF& end, const QSizeF& viewSize)
{
    WSSignData* item = m_record;
    if (!item)
        return;
    const QSizeF page = item->getPageSize();
    // A zero-sized rectangle is converted so that its top-left gives the point in page
    // coordinates.
    const QPointF s = item->convertRect(QRectF(start, QSizeF(0, 0)), viewSize, page).topLeft();
    const QPointF e = item->convertRect(QRectF(end, QSizeF(0, 0)), viewSize, page).topLeft();
    // The box is rebuilt from the two page points, the thickness and the arrow flag. The ends are
    // then stored relative to its top-left: if s=(100,200), e=(150,180) and the box starts at
    // (90,170), startP is (10,30) and endP is (60,10).
    const QRectF box
        = WSGestureGeometry::lineBox(s, e, item->getThickness(), item->getSignType() == WSSignType::AnnotArrowLineData);
    item->setRectInPDF(box);
    item->setStartP(s - box.topLeft());
    item->setEndP(e - box.topLeft());
}

void WSAnnotShapeItem::paint(QPainter* painter)
{
    if (!m_record)
        return;
    // The record's alpha applies to everything drawn below.
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(m_record->getAlpha());
    switch (m_record->getSignType()) {
    case WSSignType::AnnotLineData:
        paintLine(painter, false);
        break;
    case WSSignType::AnnotArrowLineData:
        paintLine(painter, true);
        break;
    case WSSignType::AnnotCircleData:
        paintEllipse(painter);
        break;
    case WSSignType::AnnotDrawData:
        paintInk(painter);
        break;
    default:
        break;
    }
}

void WSAnnotShapeItem::paintLine(QPainter* painter, bool arrow) const
{
    const QString colour = m_record->getFillColor();
    // With no colour, neither the line nor its head is drawn.
    if (colour.isEmpty())
        return;
    // As the saved appearance draws it (what other readers and printers show): the line ends
    // flat at its two points, and an arrow's head is filled and outlined with the line's width
    // (pointed joins), so it stands out round the triangle by half a line width.
    const QPointF a = startInView(), b = endInView();
    painter->setPen(QPen(QColor(colour), m_lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter->drawLine(a, b);
    if (!arrow)
        return;
    QPen outline(QColor(colour), m_lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10); // a PDF reader's default limit
    // In Qt a pen of width 0 draws a one-pixel cosmetic line, so a zero line width uses no pen and
    // only fills the head.
    painter->setPen(m_lineWidth > 0 ? outline : QPen(Qt::NoPen));
    painter->setBrush(QColor(colour));
    painter->drawPolygon(WSGestureGeometry::arrowHead(a, b, m_lineWidth));
}

void WSAnnotShapeItem::paintEllipse(QPainter* painter) const
{
    // The stroke lies inside the item.
    const qreal half = m_lineWidth / 2;
    // Insetting by half the width keeps the centred stroke inside the item. With width 100 and
    // lineWidth 4 the box spans 2 to 98, and the stroke reaches 0 to 100. max keeps the box from
    // going negative when the item is narrower than the line.
    const QRectF box(half, half, std::max<qreal>(0, width() - 2 * half), std::max<qreal>(0, height() - 2 * half));
    const QString fill = m_record->getFillColor();
    const QString border = m_record->getBorderColor();
    QPainterPath path;
    path.addEllipse(box);
    // An empty fill colour leaves the inside clear. An empty border colour or a zero width leaves
    // out the outline.
    if (!fill.isEmpty())
        painter->fillPath(path, QColor(fill));
    if (m_lineWidth > 0 && !border.isEmpty())
        painter->strokePath(path, QPen(QColor(border), m_lineWidth));
}

void WSAnnotShapeItem::paintInk(QPainter* painter) const
{
    const QRectF box = m_record->getRectInPDF();
    if (box.width() <= 0 || box.height() <= 0)
        return;
    // The strokes are normalised to the box; the box keeps its proportions in the view.
    const qreal s = std::min(width() / box.width(), height() / box.height());
    const QColor colour(m_record->getFillColor());
    // A lineType of 1 gives round caps; any other value gives square ones.
    const Qt::PenCapStyle cap = m_record->lineType() == 1 ? Qt::RoundCap : Qt::SquareCap;
    const QPen pen(colour, m_lineWidth, Qt::SolidLine, cap, Qt::RoundJoin);
    for (const QVariant& stroke : m_record->getDrawPaths()) {
        const QVariantList points = stroke.toList();
        if (points.isEmpty())
            continue;
        // A stroke of a single point is drawn as a filled disc with the line's width as its
        // diameter.
        if (points.size() == 1) {
            const QPointF p = points.first().toPointF();
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour);
            painter->drawEllipse(QPointF(p.x() * s * box.width(), p.y() * s * box.height()), m_lineWidth / 2,
                                 m_lineWidth / 2);
            continue;
        }
        QPolygonF line;
        line.reserve(points.size());
        for (const QVariant& v : points) {
            const QPointF p = v.toPointF();
            line.append(QPointF(p.x() * s * box.width(), p.y() * s * box.height()));
        }
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawPolyline(line);
    }
}
