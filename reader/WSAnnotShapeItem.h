#pragma once

#include <QPointF>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantList>

class QPainter;
class WSSignData;
// The property holds a WSSignData*: the meta-object needs the complete type.
Q_MOC_INCLUDE("WSSignData.h")

// The drawing of a line, arrow, ellipse or ink annotation in its view over the page, from its
// record: colours, opacity, stroke width and, for ink, the strokes normalised to the box. The
// arrow's head is WSGestureGeometry's, the one the document stores. It draws again whenever the
// record's look or the item's size changes.
class WSAnnotShapeItem : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(WSSignData* record READ record WRITE setRecord NOTIFY recordChanged)
    // The stroke width in item pixels (the record's thickness at the view's zoom).
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    // Lines and arrows: how far inside the item the record's box begins on every side.
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY endsChanged)
    // Lines and arrows: the two ends in item pixels.
    Q_PROPERTY(QPointF startInView READ startInView NOTIFY endsChanged)
    Q_PROPERTY(QPointF endInView READ endInView NOTIFY endsChanged)
    // Arrows: the tip and the two base corners of the head drawn at the end; empty otherwise.
    Q_PROPERTY(QVariantList arrowHead READ arrowHead NOTIFY endsChanged)

public:
    explicit WSAnnotShapeItem(QQuickItem* parent = nullptr);

    WSSignData* record() const { return m_record; }
    void setRecord(WSSignData* record);
    qreal lineWidth() const { return m_lineWidth; }
    void setLineWidth(qreal width);
    qreal margin() const { return m_margin; }
    void setMargin(qreal margin);
    QPointF startInView() const;
    QPointF endInView() const;
    QVariantList arrowHead() const;

    // Moves a line's ends to these points of the page view (its pixels, of size viewSize): the
    // record's box and ends are made again as when the line was drawn.
    Q_INVOKABLE void storeEnds(const QPointF& start, const QPointF& end, const QSizeF& viewSize);

    void paint(QPainter* painter) override;

signals:
    void recordChanged();
    void lineWidthChanged();
    void endsChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void paintLine(QPainter* painter, bool arrow) const;
    void paintEllipse(QPainter* painter) const;
    void paintInk(QPainter* painter) const;

    QPointer<WSSignData> m_record;
    qreal m_lineWidth = 0;
    qreal m_margin = 0;
};
