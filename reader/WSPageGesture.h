#pragma once

#include "items/WSShapeGesture.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>
#include <QVariantMap>

class PdfImageItem;
class QQuickItem;
class WSDocument;
// The property holds a PdfImageItem*: the meta-object needs the complete type.
Q_MOC_INCLUDE("PdfImageItem.h")

// The gestures of one page row, for its view: the shape being drawn and its preview geometry, the
// eraser's way, the guide line of a dragged line end, which item view a click selects, and which
// view shows each kind of item. Positions are page-item pixels unless said otherwise; what is made
// goes to the document's add operations with the page item's size.
class WSPageGesture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(int pageNumber READ pageNumber WRITE setPageNumber NOTIFY pageNumberChanged)
    // The row's page item: its text selection follows the document's, and it draws again when
    // the page's items change.
    Q_PROPERTY(PdfImageItem* pageItem READ pageItem WRITE setPageItem NOTIFY pageItemChanged)
    // The shape being drawn (0 when unset) and whether its start is set: a shape may start at the
    // very corner (0, 0).
    Q_PROPERTY(qreal startX READ startX NOTIFY shapeChanged)
    Q_PROPERTY(qreal startY READ startY NOTIFY shapeChanged)
    Q_PROPERTY(qreal endX READ endX NOTIFY shapeChanged)
    Q_PROPERTY(qreal endY READ endY NOTIFY shapeChanged)
    Q_PROPERTY(bool startSet READ startSet NOTIFY shapeChanged)
    // The preview canvas shows.
    Q_PROPERTY(bool shouldPaint READ shouldPaint WRITE setShouldPaint NOTIFY shouldPaintChanged)
    // The guide line shown while a line item's end is dragged ((0, 0) when unset).
    Q_PROPERTY(QPointF startDragPoint READ startDragPoint NOTIFY guideLineChanged)
    Q_PROPERTY(QPointF endDragPoint READ endDragPoint NOTIFY guideLineChanged)
public:
    explicit WSPageGesture(QObject* parent = nullptr);

    QObject* document() const;
    void setDocument(QObject* document);
    int pageNumber() const { return m_page; }
    void setPageNumber(int page);
    PdfImageItem* pageItem() const;
    void setPageItem(PdfImageItem* item);
    qreal startX() const { return m_shape.start().x(); }
    qreal startY() const { return m_shape.start().y(); }
    qreal endX() const { return m_shape.end().x(); }
    qreal endY() const { return m_shape.end().y(); }
    bool startSet() const { return m_shape.hasStart(); }
    bool shouldPaint() const { return m_shouldPaint; }
    void setShouldPaint(bool paint);
    QPointF startDragPoint() const { return m_guideFrom; }
    QPointF endDragPoint() const { return m_guideTo; }

    // ---- shapes and the crop box ----
    // A press in a shape mode: the preview shows; true when it set the start (the view stops
    // scrolling).
    Q_INVOKABLE bool press(qreal x, qreal y);
    Q_INVOKABLE void moveTo(qreal x, qreal y);
    // A click in a shape mode: WSShapeGesture::Click (0 started, 1 the first of two clicks,
    // 2 complete: commit it).
    Q_INVOKABLE int click(qreal x, qreal y);
    // Makes the shape of the mode (rectangle, ellipse, line or arrow) from the start to the end.
    Q_INVOKABLE void commitShape(int readerType, const QSizeF& viewSize, bool shift);
    // Makes the crop box from the start to the end.
    Q_INVOKABLE void commitCrop(const QSizeF& viewSize);
    Q_INVOKABLE QRectF shapeRect(int readerType, bool shift) const;
    // {from, to}: the ends of the line as drawn (the end snapped with Shift).
    Q_INVOKABLE QVariantMap lineEnds(bool shift) const;
    // The tip and the two base corners of the arrow's head.
    Q_INVOKABLE QVariantList arrowHead(bool shift, qreal lineWidth) const;

    // ---- the eraser (page points) ----
    Q_INVOKABLE void eraseAt(const QPointF& pagePoint);
    // A drag erases along the whole way from the last position.
    Q_INVOKABLE void eraseTo(const QPointF& pagePoint);

    // ---- the guide line of a dragged line end ----
    Q_INVOKABLE void showGuideLine(const QPointF& from, const QPointF& to);
    Q_INVOKABLE void clearGuideLine();

    // ---- item views ----
    // A release in reading mode: the last selectable item view of the layer under the pointer is
    // selected, or the selection is cleared (and the preview with it). True when a view was hit.
    Q_INVOKABLE bool selectViewAt(QQuickItem* itemLayer, qreal x, qreal y);
    // A view's click: pictures are always selected, text stamps when not yet selected, the other
    // kinds only while reading.
    Q_INVOKABLE void selectFromView(QObject* item);
    // The end of a view's drag: the kinds whose drag edits the item report the change.
    Q_INVOKABLE void endDrag(QObject* item);
    // The views of the page's form fields and items for a layer of overlaySize at the zoom
    // `scale`, in the order they are made (the last lies on top): each {file (relative to the
    // reader's folder), props (the view's geometry and properties), record (the item; null for a
    // form field), highlight (one rectangle of a highlight)}. Items marked for deletion and kinds
    // without a view are left out; a highlight has a view per rectangle, the note marker on the
    // first.
    Q_INVOKABLE QVariantList itemViews(const QSizeF& overlaySize, qreal scale) const;
    // The view file (relative to the reader's folder) that shows a kind of item; empty for none.
    Q_INVOKABLE static QString viewFileFor(int kind);
    // The object names of item views: the views the layer rebuilds, and those a click can select.
    Q_INVOKABLE static bool isItemView(const QString& objectName);
    Q_INVOKABLE static bool isSelectableView(const QString& objectName);
    Q_INVOKABLE static bool isLineKind(int kind);
    Q_INVOKABLE static bool isShapeMode(int readerType) { return WSShapeGesture::isShapeMode(readerType); }
    Q_INVOKABLE static bool drawsShape(int readerType) { return WSShapeGesture::drawsShape(readerType); }
    Q_INVOKABLE static bool hasCustomPointer(int readerType) { return WSShapeGesture::hasCustomPointer(readerType); }

signals:
    void documentChanged();
    void pageNumberChanged();
    void pageItemChanged();
    // The items of this page changed: the views are made again and the preview redrawn.
    void itemsChanged();
    // What the preview of the mode draws changed (pen colour, opacity, width, line form).
    void previewChanged();
    void shapeChanged();
    void shouldPaintChanged();
    void guideLineChanged();

private:
    WSDocument* doc() const;
    void followDocument(WSDocument* document);

    QPointer<QObject> m_document;
    int m_page = 0;
    QPointer<PdfImageItem> m_pageItem;
    WSShapeGesture m_shape;
    bool m_shouldPaint = false;
    QPointF m_guideFrom, m_guideTo;
    bool m_erasing = false;
    QPointF m_lastErase;
};
