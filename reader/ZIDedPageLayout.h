#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QVariantMap>
#include <QVector>

class WSDocument;
// The property holds a WSDocument*: the meta-object needs the complete type.
Q_MOC_INCLUDE("WSDocument.h")

// Geometry of the continuous page view: one column of pages with a fixed gap, scaled by the
// zoom. Page tops are kept as prefix sums of the page heights (in points), computed once per
// change of the pages, so scrolling costs a binary search instead of a sum over all earlier
// pages.
class ZIDedPageLayout : public QObject
{
    Q_OBJECT
    Q_PROPERTY(WSDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY layoutChanged)
    Q_PROPERTY(qreal originContentHeight READ originContentHeight NOTIFY layoutChanged)
    Q_PROPERTY(qreal maxWidth READ maxWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal spacing READ spacing CONSTANT)

public:
    static constexpr qreal kSpacing = 6;
    // How far outside the viewport a page still counts as visible.
    static constexpr qreal kVisibleMargin = 50;

    explicit ZIDedPageLayout(QObject* parent = nullptr);

    WSDocument* document() const { return m_document; }
    void setDocument(WSDocument* document);
    // Takes the page sizes (points) directly.
    void setPageSizes(const QList<QSizeF>& sizes);

    int pageCount() const { return m_sizes.size(); }
    qreal originContentHeight() const { return m_prefix.isEmpty() ? 0 : m_prefix.last(); }
    qreal maxWidth() const { return m_maxWidth; }
    qreal spacing() const { return kSpacing; }

    // Reads the page sizes of the document again (after pages were rotated, inserted or deleted).
    Q_INVOKABLE void rebuild();
    Q_INVOKABLE QSizeF pageSize(int page) const;
    // Top of page (0 … pageCount) in view pixels.
    Q_INVOKABLE qreal pageTop(int page, qreal scale) const;
    Q_INVOKABLE qreal contentHeight(qreal scale) const;
    Q_INVOKABLE qreal contentWidth(qreal scale) const { return m_maxWidth * scale; }
    // The page whose span, extended by half the gap above and below, holds centerY; the last
    // page beyond the end; -1 (with a warning) for a centre or zoom that is not a number.
    Q_INVOKABLE int pageAt(qreal centerY, qreal scale) const;
    // The content y that puts the point y (page points) of page at the top of the view.
    Q_INVOKABLE qreal locationY(int page, qreal y, qreal scale) const;
    // Whether a page lies within the visible margin of the viewport.
    Q_INVOKABLE bool isPageNearViewport(int page, qreal contentY, qreal viewHeight, qreal scale) const;
    // The zoom that fits page 0's width into width; -1 (with a log line) for a width ≤ 0.
    Q_INVOKABLE qreal fitWidthScale(qreal width) const;
    // The zoom that fits a page (page 0 unless given) whole into width × height, rounded down
    // to the 1 % steps of the zoom so the rounded zoom never makes the page larger than the area.
    Q_INVOKABLE qreal fitPageScale(qreal width, qreal height, int page = 0) const;

    // New content position after a zoom from oldScale to newScale that keeps the content point
    // at the view's centre under it. Vertically the point is kept as (page, offset in points),
    // since the gaps between pages do not scale with the zoom. An axis whose content is narrower
    // than the view, or just stopped being narrower, goes back to 0.
    Q_INVOKABLE QPointF zoomedContentPos(QSizeF view, QPointF contentPos, qreal originY, QSizeF oldContainer,
                                         QSizeF newContainer, qreal oldScale, qreal newScale) const;

    // One arrow-key step, and what a page key leaves of the previous screen for reading on.
    static constexpr qreal kKeyStep = 40;
    static constexpr qreal kPageKeyOverlap = 40;
    // What a key does to the view at contentPos (its size `view`, the column's `content`):
    // Up/Down scroll a step, Page Up/Down and Space (Shift: back) a screen, Home/End go to the
    // start or the end; Left/Right scroll sideways while the column is wider than the view, else
    // turn to the previous or next page. {handled, x, y: the new position within the column, or
    // page: the page to go to (-1 for none)}; other keys are not handled.
    Q_INVOKABLE QVariantMap keyMove(int key, int modifiers, QPointF contentPos, QSizeF view, QSizeF content,
                                    int currentPage) const;

signals:
    void documentChanged();
    void layoutChanged();

private:
    QPointer<WSDocument> m_document;
    QList<QSizeF> m_sizes;
    // m_prefix[i] = sum of the heights of pages 0 … i − 1 (points); size pageCount + 1.
    QVector<qreal> m_prefix;
    qreal m_maxWidth = 0;
};
