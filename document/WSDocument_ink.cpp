// Ink items: pending strokes turned into items, and the eraser over the ink items of a page.
#include "items/InkEraser.h"
#include "WSDocument.h"
#include "WSSignData.h"

#include <algorithm>
#include <cmath>

void WSDocument::eraserLine(QPointF point, int page)
{
    // A snapshot: erasing may delete an item from the page's list.
    for (const std::shared_ptr<WSSignData>& item : signDataSnapshot(page)) {
        if (item->getSignType() == WSSignType::AnnotDrawData && !item->getHasDelete())
            findIntersectingPaths(point, 5.0, item);
    }
}

QVariantList WSDocument::findIntersectingPaths(QPointF point, double radius, const std::shared_ptr<WSSignData>& item)
{
    if (!item)
        return {};
    const InkEraser::Result cut = InkEraser::erase(item->getDrawPaths(), item->getRectInPDF(), point, radius);
    if (!cut.hit)
        return cut.removed;
    if (cut.strokes.isEmpty()) {
        // Refused by the edit permission check: the item keeps its strokes.
        deleteSignData(item.get());
        return cut.removed;
    }
    item->setDrawPaths(cut.strokes);
    emit signDataChanged(item->getPageNumber());
    return cut.removed;
}

WSSignData* WSDocument::convertDrawDataToSignData()
{
    WSSignData* item = newDrawRecord(getDrawPaths(), getCurrentDrawPage());
    if (!item)
        return nullptr;
    insertSignData(getCurrentDrawPage(), item);
    setDrawPaths({});
    setCurrentPath({});
    return item;
}

WSSignData* WSDocument::newDrawRecord(const QVariantList& strokes, int pageNumber)
{
    if (strokes.isEmpty())
        return nullptr;
    const double margin = getThickness() * 0.5 + 10;
    double left = qInf(), top = qInf(), right = -qInf(), bottom = -qInf();
    for (const QVariant& stroke : strokes) {
        for (const QVariant& v : stroke.toList()) {
            const QPointF p = v.toPointF();
            left = std::min(left, p.x() - margin);
            top = std::min(top, p.y() - margin);
            right = std::max(right, p.x() + margin);
            bottom = std::max(bottom, p.y() + margin);
        }
    }
    // No stroke has a point (or a point is not a number): keep the strokes pending.
    if (!(right - left > 0) || !(bottom - top > 0) || !std::isfinite(right - left) || !std::isfinite(bottom - top))
        return nullptr;
    const QRectF box(left, top, right - left, bottom - top);
    QVariantList normalised;
    for (const QVariant& stroke : strokes) {
        QVariantList points;
        for (const QVariant& v : stroke.toList()) {
            const QPointF p = v.toPointF();
            points.append(QPointF((p.x() - box.left()) / box.width(), (p.y() - box.top()) / box.height()));
        }
        normalised.append(QVariant(points));
    }

    auto* item = new WSSignData(this);
    item->setSignType(WSSignType::AnnotDrawData);
    item->setIsNew(true);
    item->setPageNumber(pageNumber);
    item->setPageSize(getPageSize(pageNumber));
    item->setIsSelect(false);
    item->setFillColor(getFillColor());
    item->setThickness(getThickness());
    item->setAlpha(annotDrawAlpha());
    item->setRectInPDF(box);
    item->setDrawPaths(normalised);
    item->setLineType(getStraightLineType());
    item->setTmpAnnotNum(newTmpAnnotNum());
    item->setAuthor(newAnnotationAuthor());
    return item;
}

void WSDocument::leaveReaderType(WSSignType::ReaderState mode)
{
    if (mode == WSSignType::EditCrop)
        removeCropData();
}

void WSDocument::enterReaderType(WSSignType::ReaderState mode)
{
    // A tool works on new items; only returning to reading keeps the selection.
    if (mode != WSSignType::Normal)
        selectSignData(nullptr);
}

void WSDocument::endPendingInk()
{
    convertDrawDataToSignData();
}
