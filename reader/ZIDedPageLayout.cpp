/*
 * Lays out one column of pages from per-page sizes in points. Sizes come from the document through
 * rebuild(), which runs on setDocument and on each pageCountChanged, or directly through
 * setPageSizes(). setPageSizes() fills the prefix sums of heights and the widest width, then emits
 * layoutChanged. Each vertical query scales a prefix sum and adds kSpacing for every page above,
 * and pageAt, zooming and keyMove all build on pageTop.
 */
#include "ZIDedPageLayout.h"
#include "WSDocument.h"

#include <QDebug>
#include <QtMath>
#include <algorithm>
#include <cmath>

ZIDedPageLayout::ZIDedPageLayout(QObject* parent)
    : QObject(parent)
{
    // Keeps m_prefix at pageCount + 1 entries even with no pages, so pageTop(0) and
    // originContentHeight() read 0 before any layout.
    m_prefix.append(0);
}

void ZIDedPageLayout::setDocument(WSDocument* document)
{
    if (m_document == document)
        return;
    if (m_document)
        disconnect(m_document, &WSDocument::pageCountChanged, this, &ZIDedPageLayout::rebuild);
    m_document = document;
    // A long document is laid out at open from what is known then; when the walk of its page
    // tree finds other sizes or another count, the layout follows.
    if (m_document)
        connect(m_document, &WSDocument::pageCountChanged, this, &ZIDedPageLayout::rebuild);
    emit documentChanged();
    rebuild();
}

void ZIDedPageLayout::rebuild()
{
    QList<QSizeF> sizes;
    // A missing or closed document gives an empty list, which still passes through setPageSizes so
    // the layout empties and layoutChanged fires.
    if (m_document && m_document->isOpened()) {
        // Laid out at open, before a long book's page tree has been walked whole: what is known
        // then. The document tells (pageCountChanged) when the walk found otherwise.
        const int count = m_document->provisionalPageCount();
        sizes.reserve(count);
        for (int i = 0; i < count; ++i)
            sizes.append(m_document->provisionalPageSize(i));
    }
    setPageSizes(sizes);
}

void ZIDedPageLayout::setPageSizes(const QList<QSizeF>& sizes)
{
    m_sizes = sizes;
    m_prefix.resize(sizes.size() + 1);
    m_prefix[0] = 0;
    m_maxWidth = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        // Negative heights count as 0 so the prefix sums never decrease, which pageAt's binary
        // search relies on.
        const qreal h = std::max<qreal>(0, sizes.at(i).height());
        m_prefix[i + 1] = m_prefix[i] + h;
        m_maxWidth = std::max<qreal>(m_maxWidth, sizes.at(i).width());
    }
    emit layoutChanged();
}

QSizeF ZIDedPageLayout::pageSize(int page) const
{
    return page >= 0 && page < m_sizes.size() ? m_sizes.at(page) : QSizeF();
}

qreal ZIDedPageLayout::pageTop(int page, qreal scale) const
{
    // page may equal the count: with heights 800 and 600 at scale 0.5, pageTop(2) = 1400 × 0.5 + 2
    // × 6 = 712, the last page's bottom (706) plus one gap.
    page = std::clamp(page, 0, int(m_sizes.size()));
    return m_prefix.at(page) * scale + page * kSpacing;
}

qreal ZIDedPageLayout::contentHeight(qreal scale) const
{
    if (m_sizes.isEmpty())
        return 0;
    return originContentHeight() * scale + (m_sizes.size() - 1) * kSpacing;
}

int ZIDedPageLayout::pageAt(qreal centerY, qreal scale) const
{
    if (std::isnan(centerY) || std::isinf(centerY)) {
        qWarning() << "无效的 contentY 或 flickable.height";
        return -1;
    }
    if (!(scale > 0) || std::isinf(scale)) {
        qWarning() << "无效的 renderScale:" << scale;
        return -1;
    }
    const int n = m_sizes.size();
    if (n == 0)
        return -1;
    // Page i owns [top(i) − gap/2, top(i + 1) − gap/2): find the last page whose extended top
    // is at or above the centre.
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        // With those pages at scale 0.5, page 1's top is 406 and its extended top is 403, so
        // centerY 402 gives page 0 and 403 gives page 1.
        if (pageTop(mid, scale) - kSpacing / 2 <= centerY)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

qreal ZIDedPageLayout::locationY(int page, qreal y, qreal scale) const
{
    return pageTop(page, scale) + y * scale;
}

bool ZIDedPageLayout::isPageNearViewport(int page, qreal contentY, qreal viewHeight, qreal scale) const
{
    if (page < 0 || page >= m_sizes.size())
        return false;
    const qreal top = pageTop(page, scale);
    const qreal bottom = top + m_sizes.at(page).height() * scale;
    // A page counts when its bottom is less than 50 pixels above the view's top or its top less
    // than 50 pixels below the view's bottom.
    return bottom > contentY - kVisibleMargin && top < contentY + viewHeight + kVisibleMargin;
}

qreal ZIDedPageLayout::fitWidthScale(qreal width) const
{
    if (!(width > 0)) {
        qDebug() << "宽度异常:" << width;
        return -1;
    }
    // Only page 0's width is used, even when other pages are wider; an empty layout gives an empty
    // size and so -1.
    const qreal pageWidth = pageSize(0).width();
    if (!(pageWidth > 0))
        return -1;
    return width / pageWidth;
}

qreal ZIDedPageLayout::fitPageScale(qreal width, qreal height, int page) const
{
    const QSizeF size = pageSize(page >= 0 && page < m_sizes.size() ? page : 0);
    if (!(width > 0) || !(height > 0) || !(size.width() > 0) || !(size.height() > 0))
        return -1;
    // The fit is floored to a multiple of 0.01 and kept at least 0.01: a fit of 0.756 gives 0.75,
    // and a fit of 0.003 gives 0.01.
    const qreal scale = std::min(width / size.width(), height / size.height());
    // A hair of slack: 0.5 computed as 0.49999… must stay 0.5.
    return std::max<qreal>(0.01, std::floor(scale * 100 + 1e-6) / 100);
}

QPointF ZIDedPageLayout::zoomedContentPos(QSizeF view, QPointF contentPos, qreal originY, QSizeF oldContainer,
                                          QSizeF newContainer, qreal oldScale, qreal newScale) const
{
    if (!(oldScale > 0) || !(newScale > 0))
        return contentPos;
    const qreal factor = newScale / oldScale;
    const qreal centreX = view.width() / 2 + contentPos.x();
    const qreal centreY = view.height() / 2 + contentPos.y() + originY;
    qreal x = 0;
    if (!(newContainer.width() < view.width() || oldContainer.width() < view.width()))
        x = std::max<qreal>(0, centreX * factor - view.width() / 2);
    qreal y = 0;
    if (!(newContainer.height() < view.height() || oldContainer.height() < view.height())) {
        // With heights 800 and 600, old scale 1 and centre 900: page 1 (top 806), offset 94; at
        // scale 2 the new centre is 1606 + 188 = 1794, not 1800, because the gap stays 6.
        const int page = pageAt(centreY, oldScale);
        qreal newCentre = centreY * factor;
        if (page >= 0) {
            // A centre inside a gap is kept at the nearer edge of the page it belongs to.
            const qreal offset = std::clamp<qreal>((centreY - pageTop(page, oldScale)) / oldScale, 0,
                                                   m_sizes.at(page).height());
            newCentre = pageTop(page, newScale) + offset * newScale;
        }
        y = std::max<qreal>(0, newCentre - view.height() / 2);
    }
    return QPointF(x, y);
}

QVariantMap ZIDedPageLayout::keyMove(int key, int modifiers, QPointF contentPos, QSizeF view, QSizeF content,
                                     int currentPage) const
{
    qreal x = contentPos.x(), y = contentPos.y();
    // A page step is a screen less the overlap but never less than an arrow step: a 60-pixel view
    // moves max(40, 20) = 40.
    const qreal screen = std::max(kKeyStep, view.height() - kPageKeyOverlap);
    const bool wide = content.width() > view.width() + 0.5;
    int page = -1;
    switch (key) {
    case Qt::Key_Down:
        y += kKeyStep;
        break;
    case Qt::Key_Up:
        y -= kKeyStep;
        break;
    case Qt::Key_PageDown:
        y += screen;
        break;
    case Qt::Key_PageUp:
        y -= screen;
        break;
    case Qt::Key_Space:
        y += (modifiers & Qt::ShiftModifier) ? -screen : screen;
        break;
    case Qt::Key_Home:
        y = 0;
        break;
    case Qt::Key_End:
        y = content.height();
        break;
    case Qt::Key_Left:
        if (wide)
            x -= kKeyStep;
        else
            page = currentPage > 0 ? currentPage - 1 : -1;
        break;
    case Qt::Key_Right:
        if (wide)
            x += kKeyStep;
        else
            page = currentPage < pageCount() - 1 ? currentPage + 1 : -1;
        break;
    default:
        return { { QStringLiteral("handled"), false }, { QStringLiteral("page"), -1 } };
    }
    // The clamp keeps the position within [0, content − view]; when the content is smaller than
    // the view, the min goes negative and the max makes it 0.
    x = std::max<qreal>(0, std::min(x, content.width() - view.width()));
    y = std::max<qreal>(0, std::min(y, content.height() - view.height()));
    // scroll is false only for Left/Right page turns, even when no page is there (page -1), so the
    // view is not moved.
    const bool turns = (key == Qt::Key_Left || key == Qt::Key_Right) && !wide;
    return { { QStringLiteral("handled"), true },
             { QStringLiteral("page"), page },
             { QStringLiteral("scroll"), !turns },
             { QStringLiteral("x"), x },
             { QStringLiteral("y"), y } };
}
