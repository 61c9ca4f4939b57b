// The eraser over the ink items of a page.
#include "items/InkEraser.h"
#include "WSDocument.h"
#include "WSSignData.h"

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
