/*
 * Ties one page row's QML gestures to the document. A press or click sets the shape's start,
 * moveTo moves its end, and commitShape or commitCrop takes the shape and hands both ends, with
 * the view size, to the document's add operation. shapeChanged fires at each of these steps so the
 * preview redraws. Erasing starts with eraseAt, and eraseTo then fills the gap back to the last
 * point. followDocument filters the document's signals down to this row's page. itemViews
 * describes the QML views of the page's items, which selectViewAt then hit-tests for a click.
 */
#include "WSPageGesture.h"

#include "PdfImageItem.h"
#include "WSDocument.h"
#include "WSFormModel.h"
#include "items/WSGestureGeometry.h"
#include "WSSignData.h"
#include "WSSignType.h"

#include <QQuickItem>

WSPageGesture::WSPageGesture(QObject* parent)
    : QObject(parent)
{
}

QObject* WSPageGesture::document() const
{
    return m_document;
}

void WSPageGesture::setDocument(QObject* document)
{
    if (m_document == document)
        return;
    // Cuts every connection from the old document to this object, so its signals stop reaching
    // this row before the new document is followed.
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    // Only a WSDocument is followed. Any other QObject is still stored, but doc() then returns
    // null and the methods that need it do nothing.
    if (WSDocument* d = doc())
        followDocument(d);
    emit documentChanged();
}

void WSPageGesture::followDocument(WSDocument* document)
{
    // The signal carries a page number, and other pages are ignored. For this page the views are
    // rebuilt and the page item drawn again.
    connect(document, &WSDocument::signDataChanged, this, [this](int page) {
        if (page != m_page)
            return;
        emit itemsChanged();
        if (m_pageItem)
            m_pageItem->mupdate();
    });
    // The page item keeps its selection only while it reports isSelectText itself.
    connect(document, &WSDocument::unSelectText, this, [this] {
        if (m_pageItem && !m_pageItem->isSelectText())
            m_pageItem->clearSelectedText();
    });
    // A drag starting on another page takes the selection there.
    connect(document, &WSDocument::isSelectText, this, [this](int page, bool isSelect) {
        if (isSelect && page != m_page && m_pageItem)
            m_pageItem->clearSelectedText();
    });
    // Selecting an item ends the text selection.
    connect(document, &WSDocument::selectSignDataChanged, this, [this](WSSignData* item) {
        // Clearing the selection (a null item) leaves the text selection alone.
        if (item && doc())
            emit doc()->unSelectText();
    });
    // The ink preview follows the pen; the shape previews follow the line form.
    const auto penChanged = [this] {
        if (doc() && doc()->getReaderType() == WSSignType::AnnotDraw)
            emit previewChanged();
    };
    connect(document, &WSDocument::fillColorChanged, this, penChanged);
    connect(document, &WSDocument::alphaChanged, this, penChanged);
    connect(document, &WSDocument::thicknessChanged, this, penChanged);
    connect(document, &WSDocument::straightLineTypeChanged, this, [this] {
        if (doc() && isShapeMode(doc()->getReaderType()))
            emit previewChanged();
    });
}

PdfImageItem* WSPageGesture::pageItem() const
{
    return m_pageItem;
}

void WSPageGesture::setPageItem(PdfImageItem* item)
{
    if (m_pageItem == item)
        return;
    m_pageItem = item;
    emit pageItemChanged();
}

WSDocument* WSPageGesture::doc() const
{
    return qobject_cast<WSDocument*>(m_document);
}

void WSPageGesture::setPageNumber(int page)
{
    if (m_page == page)
        return;
    m_page = page;
    emit pageNumberChanged();
}

void WSPageGesture::setShouldPaint(bool paint)
{
    if (m_shouldPaint == paint)
        return;
    m_shouldPaint = paint;
    emit shouldPaintChanged();
}

// ---- shapes ----

bool WSPageGesture::press(qreal x, qreal y)
{
    // The preview turns on even when the press does not start a shape.
    setShouldPaint(true);
    // shapeChanged fires only when the press set the start.
    const bool started = m_shape.press(QPointF(x, y));
    if (started)
        emit shapeChanged();
    return started;
}

void WSPageGesture::moveTo(qreal x, qreal y)
{
    m_shape.moveTo(QPointF(x, y));
    emit shapeChanged();
}

int WSPageGesture::click(qreal x, qreal y)
{
    setShouldPaint(true);
    // Only a Started result emits shapeChanged; the result goes back to QML as an int.
    const WSShapeGesture::Click result = m_shape.click(QPointF(x, y));
    if (result == WSShapeGesture::Started)
        emit shapeChanged();
    return result;
}

void WSPageGesture::commitShape(int readerType, const QSizeF& viewSize, bool shift)
{
    // take() empties the shape before the document is checked, so the gesture is cleared even
    // without a document, and shapeChanged lets the preview drop it.
    const QLineF shape = m_shape.take();
    emit shapeChanged();
    WSDocument* document = doc();
    if (!document)
        return;
    // toSize rounds each side to the nearest integer, so 612.6 × 792.4 becomes 613 × 792.
    const QSize size = viewSize.toSize();
    switch (readerType) {
    case WSSignType::AnnotRect:
        document->addAnnotRectData(m_page, size, shape.p1(), shape.p2(), shift);
        break;
    case WSSignType::AnnotCircle:
        document->addAnnotCircleData(m_page, size, shape.p1(), shape.p2(), shift);
        break;
    case WSSignType::AnnotLine:
    case WSSignType::AnnotArrowLine:
        document->addAnnotLineData(m_page, size, shape.p1(), shape.p2(), shift,
                                   readerType == WSSignType::AnnotArrowLine ? 1 : 0);
        break;
    // In any other mode the shape taken above is simply discarded.
    default:
        break;
    }
}

void WSPageGesture::commitCrop(const QSizeF& viewSize)
{
    const QLineF shape = m_shape.take();
    emit shapeChanged();
    if (WSDocument* document = doc())
        document->addCropData(m_page, viewSize.toSize(), shape.p1(), shape.p2());
}

QRectF WSPageGesture::shapeRect(int readerType, bool shift) const
{
    return m_shape.box(readerType, shift);
}

QVariantMap WSPageGesture::lineEnds(bool shift) const
{
    const QLineF line = m_shape.line(shift);
    return { { QStringLiteral("from"), line.p1() }, { QStringLiteral("to"), line.p2() } };
}

QVariantList WSPageGesture::arrowHead(bool shift, qreal lineWidth) const
{
    QVariantList points;
    for (const QPointF& p : m_shape.arrowHead(shift, lineWidth))
        points.append(p);
    return points;
}

// ---- the eraser ----

void WSPageGesture::eraseAt(const QPointF& pagePoint)
{
    setShouldPaint(true);
    // Records where erasing stands, so the next eraseTo continues from this point.
    m_lastErase = pagePoint;
    m_erasing = true;
    if (WSDocument* document = doc())
        document->eraserLine(pagePoint, m_page);
}

void WSPageGesture::eraseTo(const QPointF& pagePoint)
{
    setShouldPaint(true);
    // Before any eraseAt or eraseTo, the way starts and ends at the point itself.
    const QPointF from = m_erasing ? m_lastErase : pagePoint;
    m_lastErase = pagePoint;
    m_erasing = true;
    WSDocument* document = doc();
    if (!document)
        return;
    // Steps of at most 2.5 points, half the eraser's reach.
    for (const QPointF& p : WSGestureGeometry::eraserPath(from, pagePoint))
        document->eraserLine(p, m_page);
}

// ---- the guide line ----

void WSPageGesture::showGuideLine(const QPointF& from, const QPointF& to)
{
    m_guideFrom = from;
    m_guideTo = to;
    // Showing a guide line also turns on the preview.
    setShouldPaint(true);
    emit guideLineChanged();
}

void WSPageGesture::clearGuideLine()
{
    // Both ends go back to (0, 0), which the preview reads as unset.
    m_guideFrom = m_guideTo = QPointF();
    emit guideLineChanged();
}

// ---- item views ----

namespace {

WSSignData* itemOf(QObject* view)
{
    // The item is read from the view's m_signData property; a view without that property, or
    // holding something other than a WSSignData, gives null.
    return qobject_cast<WSSignData*>(view->property("m_signData").value<QObject*>());
}

} // namespace

bool WSPageGesture::selectViewAt(QQuickItem* itemLayer, qreal x, qreal y)
{
    WSDocument* document = doc();
    if (!itemLayer || !document)
        return false;
    QList<QRectF> boxes;
    QList<WSSignData*> items;
    for (QQuickItem* child : itemLayer->childItems()) {
        // Only views with a selectable name take part, so crop views and form fields are never
        // hit.
        WSSignData* item = isSelectableView(child->objectName()) ? itemOf(child) : nullptr;
        if (!item)
            continue;
        boxes.append(QRectF(child->x(), child->y(), child->width(), child->height()));
        items.append(item);
    }
    // This is the index of the last box holding the point, which is the view on top; it is -1 on a
    // miss.
    const int hit = WSGestureGeometry::lastContaining(boxes, QPointF(x, y));
    // A miss selects null and so clears the selection.
    document->selectSignData(hit >= 0 ? items.at(hit) : nullptr);
    if (hit < 0) {
        setShouldPaint(false);
        clearGuideLine();
    }
    return hit >= 0;
}

void WSPageGesture::selectFromView(QObject* view)
{
    auto* item = qobject_cast<WSSignData*>(view);
    WSDocument* document = doc();
    if (!item || !document)
        return;
    const int kind = item->getSignType();
    // Pictures are always selected, text stamps only when not yet selected, and every other kind
    // only in reading mode.
    const bool selects = kind == WSSignType::ImageData ? true
        : kind == WSSignType::TextData                 ? !item->getIsSelect()
                                                       : document->getReaderType() == WSSignType::Normal;
    if (selects)
        document->selectSignData(item);
}

void WSPageGesture::endDrag(QObject* view)
{
    auto* item = qobject_cast<WSSignData*>(view);
    WSDocument* document = doc();
    if (!item || !document)
        return;
    switch (item->getSignType()) {
    case WSSignType::ImageData:
    case WSSignType::AnnotData:
    case WSSignType::AnnotRectData:
    case WSSignType::AnnotCircleData:
    case WSSignType::AnnotLineData:
    case WSSignType::AnnotArrowLineData:
    case WSSignType::AnnotDrawData:
        // Only these kinds, and only after their drag changed them, report the change.
        if (item->getHasEdit())
            emit document->signDataChanged(0);
        break;
    default:
        break;
    }
}

QVariantList WSPageGesture::itemViews(const QSizeF& overlaySize, qreal scale) const
{
    QVariantList views;
    WSDocument* document = doc();
    if (!document)
        return views;
    const auto box = [](const QRectF& r) {
        return QVariantMap { { QStringLiteral("x"), r.x() },
                             { QStringLiteral("y"), r.y() },
                             { QStringLiteral("width"), r.width() },
                             { QStringLiteral("height"), r.height() } };
    };
    const auto view = [](const QString& file, const QVariantMap& props, QObject* record, bool highlight) {
        return QVariantMap { { QStringLiteral("file"), file },
                             { QStringLiteral("props"), props },
                             { QStringLiteral("record"), QVariant::fromValue(record) },
                             { QStringLiteral("highlight"), highlight } };
    };
    // Form fields are added first, so item views made later lie above them.
    for (QObject* object : document->getFormDataWithPage(m_page)) {
        auto* form = qobject_cast<WSFormModel*>(object);
        if (!form)
            continue;
        QVariantMap props = box(form->getRectInView(overlaySize));
        props.insert(QStringLiteral("formModel"), QVariant::fromValue<QObject*>(form));
        views.append(view(QStringLiteral("../customComponents/WSFormItemBase.qml"), props, nullptr, false));
    }
    for (QObject* object : document->getSignDataWithPage(m_page)) {
        auto* item = qobject_cast<WSSignData*>(object);
        // Items marked for deletion are skipped here, and kinds with no view file are skipped
        // below.
        if (!item || item->getHasDelete())
            continue;
        const int kind = item->getSignType();
        const QString file = viewFileFor(kind);
        if (file.isEmpty())
            continue;
        const QVariant record = QVariant::fromValue<QObject*>(item);
        if (kind == WSSignType::AnnotHighlightData) {
            // A pixel of room around each rectangle for the selection frame.
            const QVariantList rects = item->getHighlightRects();
            for (int i = 0; i < rects.size(); ++i) {
                const QRectF r = item->convertRect(rects.at(i).toRectF(), item->getPageSize(), overlaySize);
                // One pixel is added on each side, so a 10 × 4 rectangle gets a 12 × 6 view.
                QVariantMap props = box(r.adjusted(-1, -1, 1, 1));
                props.insert(QStringLiteral("m_signData"), record);
                // The note marker sits only on the first rectangle, and only when the highlight
                // has content.
                props.insert(QStringLiteral("showYellowContent"), i == 0 && !item->getContent().isEmpty());
                views.append(view(file, props, item, true));
            }
            continue;
        }
        QVariantMap props = box(item->convertRect(item->getRectInPDF(), item->getPageSize(), overlaySize));
        props.insert(QStringLiteral("m_signData"), record);
        // Crop views get no document, note views (AnnotData) get no scale, and line views get a
        // zero margin.
        if (kind != WSSignType::CropData)
            props.insert(QStringLiteral("document"), QVariant::fromValue<QObject*>(document));
        if (kind != WSSignType::AnnotData)
            props.insert(QStringLiteral("m_scale"), scale);
        if (isLineKind(kind))
            props.insert(QStringLiteral("m_margin"), 0);
        views.append(view(file, props, item, false));
    }
    return views;
}

QString WSPageGesture::viewFileFor(int kind)
{
    switch (kind) {
    case WSSignType::TextData:
        return QStringLiteral("../WSTextInput.qml");
    case WSSignType::ImageData:
        return QStringLiteral("../WSPic.qml");
    case WSSignType::AnnotData:
        return QStringLiteral("../customComponents/WSAnnotView.qml");
    case WSSignType::AnnotRectData:
    case WSSignType::AnnotCircleData:
        return QStringLiteral("../customComponents/WSAnnotRectView.qml");
    case WSSignType::AnnotFreeTextData:
        return QStringLiteral("../WSFreeTextInput.qml");
    case WSSignType::AnnotLineData:
    case WSSignType::AnnotArrowLineData:
        return QStringLiteral("../customComponents/WSAnnotLineView.qml");
    case WSSignType::AnnotDrawData:
        return QStringLiteral("../customComponents/WSAnnotDrawView.qml");
    case WSSignType::CropData:
        return QStringLiteral("../customComponents/WSCropView.qml");
    case WSSignType::AnnotHighlightData:
        return QStringLiteral("../customComponents/WSHighlightView.qml");
    default:
        return QString();
    }
}

bool WSPageGesture::isSelectableView(const QString& objectName)
{
    // Built once. Crop and form views are left out, so a click never selects them.
    static const QStringList names = { "WSTextInput", "WSPic", "WSAnnotView", "WSAnnotRectView",
                                       "WSAnnotLineView", "WSAnnotDrawView", "WSHighlightView", "WSFreeTextInput" };
    return names.contains(objectName);
}

bool WSPageGesture::isItemView(const QString& objectName)
{
    // Crop and form views count as item views for rebuilding, but they are not selectable.
    return isSelectableView(objectName) || objectName == QLatin1String("WSCropView")
        || objectName == QLatin1String("WSFormItemBase");
}

bool WSPageGesture::isLineKind(int kind)
{
    return kind == WSSignType::AnnotLineData || kind == WSSignType::AnnotArrowLineData;
}
