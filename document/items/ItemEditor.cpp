// Items made and changed by the tools' gestures: each add operation turns view pixels into page
// points, fills a new record from the tool state, hands it to the item store and tells the views;
// pending ink becomes an ink item and the eraser cuts ink items.
#include "items/ItemEditor.h"
#include "items/InkEraser.h"
#include "items/WSGestureGeometry.h"
#include "PictureCheck.h"
#include "WSDocument.h"
#include "WSSignData.h"
#include "WSDocumentHost.h"

#include <QDebug>
#include <QImage>
#include <QImageReader>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// The highlighter's colour until the user picks another: a highlight is never written without
// one (an empty colour would be saved as black).
const QString kDefaultHighlightColor = QStringLiteral("#FFD100");

// Resource URLs become Qt's ":/…" resource path form, so that the file and image readers can open
// them.
QString localImagePath(const QUrl& url)
{
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    // A plain path handed over as text.
    return url.toString(QUrl::PreferLocalFile);
}

} // namespace

ItemEditor::ItemEditor(WSDocument& doc)
    : m_doc(doc)
{
}

QString ItemEditor::newAnnotationAuthor()
{
    return WSDocumentHost::instance()->annotationAuthor();
}

// A new record for a gesture: flagged new and selected, sized to its page; annotation kinds also
// get the author and a temporary annotation number from the document.
WSSignData* ItemEditor::newGestureItem(int pageNumber, WSSignType::Type type)
{
    WSSignData* item = new WSSignData(&m_doc);
    item->setSignType(type);
    item->setIsNew(true);
    item->setPageNumber(pageNumber);
    item->setPageSize(m_doc.getPageSize(pageNumber));
    item->setIsSelect(true);
    if (WSSignType::isAnnotation(type)) {
        item->setAuthor(newAnnotationAuthor());
        item->setTmpAnnotNum(m_doc.newTmpAnnotNum());
    }
    return item;
}

// Every add operation checks this first and returns -1 when it fails, so no record is made from
// unusable geometry.
bool ItemEditor::gestureUsable(int pageNumber, QSize viewSize)
{
    // A view without extent or a page without size would turn every coordinate into inf/NaN.
    if (WSGestureGeometry::usableSize(QSizeF(viewSize)) && WSGestureGeometry::usableSize(m_doc.getPageSize(pageNumber)))
        return true;
    qWarning() << "add item: unusable view size" << viewSize << "for page" << pageNumber;
    return false;
}

// Maps a view-pixel rectangle to page points for the page's size at the view's size.
QRectF ItemEditor::viewRectToPage(int pageNumber, QSize viewSize, const QRectF& rect)
{
    return WSGestureGeometry::convertRect(rect, QSizeF(viewSize), m_doc.getPageSize(pageNumber));
}

QPointF ItemEditor::viewPointToPage(int pageNumber, QSize viewSize, const QPointF& point)
{
    return WSGestureGeometry::convertPoint(point, QSizeF(viewSize), m_doc.getPageSize(pageNumber));
}

// Only an active tool is switched off, so calling this while already reading does nothing.
void ItemEditor::returnToNormalAfterAdd()
{
    // Leaving a tool removes a crop box, turns pending ink into an item and keeps the selection.
    if (m_doc.getReaderType() != WSSignType::Normal)
        m_doc.setReaderType(WSSignType::Normal);
}

// The new text box is 100 × 50 view pixels at the pointer, converted to page points; its style is
// copied from the document's current text settings. Returns 1 once inserted.
int ItemEditor::addTextData(int pageNumber, QSize viewSize, QPointF pointInView)
{
    if (!gestureUsable(pageNumber, viewSize))
        return -1;
    WSSignData* item = newGestureItem(pageNumber, WSSignType::TextData);
    item->setRectInPDF(viewRectToPage(pageNumber, viewSize, QRectF(pointInView, QSizeF(100, 50))));
    item->setText(QString());
    item->setFontSizeInPDF(float(m_doc.getTextFontSize()));
    item->setTextColor(m_doc.getTextColor());
    item->setFontName(m_doc.getTextFontName());
    item->setCustomFontPath(m_doc.getTextFontPath());
    item->setBold(m_doc.getTextBold());
    item->setItalic(m_doc.getTextItalic());
    item->setUnderline(m_doc.getTextUnderLine());
    item->setAlign(m_doc.getTextAlign());
    item->setDegree(m_doc.getTextDegree());
    m_doc.insertSignData(pageNumber, item);
    returnToNormalAfterAdd();
    // The selection is announced after leaving the tool, because going back to reading keeps the
    // selection.
    emit m_doc.selectSignDataChanged(item);
    return 1;
}

namespace {
// The picture's size as shown (after its orientation tag), from the header alone; empty when
// the file is not a picture Qt reads.
QSize pictureSize(const QString& path)
{
    QImageReader reader(path);
    // The format is chosen from the file's content, so a misleading file extension does not
    // matter.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return QSize();
    QSize size = reader.size();
    // The 90-degree flag is set for 90- and 270-degree orientation tags: a 4000 × 3000 picture
    // tagged that way is shown as 3000 × 4000.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

} // namespace

// The checks run in order and the first failing one gives the user-facing message; an empty string
// means the picture can be used.
QString ItemEditor::problemOfPicture(const QUrl& picUrl)
{
    const QString path = localImagePath(picUrl);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return QStringLiteral("图片文件不存在");
    if (!info.isReadable())
        return QStringLiteral("没有读取该图片的权限");
    const QSize size = pictureSize(path);
    if (size.isEmpty())
        return QStringLiteral("无法读取该图片，文件可能已损坏或不是图片");
    // The pixel count is multiplied in 64 bits, so a very large picture cannot overflow int before
    // the comparison.
    if (qint64(size.width()) * size.height() > kMaxPicturePixels)
        return QStringLiteral("图片尺寸过大（%1 × %2），最多 1 亿像素").arg(size.width()).arg(size.height());
    // A JPEG goes into the file undecoded: one cut short behind a good header is no picture.
    if (!PictureCheck::keptDataDecodes(path))
        return QStringLiteral("无法读取该图片，文件可能已损坏或不是图片");
    return QString();
}

QSizeF ItemEditor::getImageShowSize(const QUrl& picUrl, double tableViewWidth)
{
    const QString path = localImagePath(picUrl);
    const QSize size = pictureSize(path);
    if (size.isEmpty()) {
        qWarning() << "无法加载图片:" << path;
        return QSizeF(-1, -1);
    }
    // Example: a table 500 wide and a 400 × 300 picture give a shown size of 100 × 75; (-1, -1)
    // means the picture cannot be read.
    const double width = tableViewWidth / 5;
    return QSizeF(width, width / size.width() * size.height());
}

int ItemEditor::addPicData(int pageNumber, const QUrl& picUrl, QPointF pointInView, QSize viewSize)
{
    const QString path = localImagePath(picUrl);
    // The picture is checked before the geometry, so a bad file is reported to the user through
    // errorOccurred even when the view is unusable.
    const QString problem = problemOfPicture(picUrl);
    if (!problem.isEmpty()) {
        qDebug() << "无法加载图片:" << path << problem;
        emit m_doc.errorOccurred(problem);
        return -1;
    }
    const QSize imageSize = pictureSize(path);
    if (!gestureUsable(pageNumber, viewSize))
        return -1;
    WSSignData* item = newGestureItem(pageNumber, WSSignType::ImageData);
    item->setPicUrl(picUrl);
    item->setWhScale(float(imageSize.width()) / float(imageSize.height()));
    // The box is a fifth of the view's width (integer division), with the height following the
    // picture's aspect: a view 800 wide and a 400 × 300 picture give 160 × 120 view pixels.
    const int width = viewSize.width() / 5;
    const double height = double(width) * imageSize.height() / imageSize.width();
    item->setRectInPDF(viewRectToPage(pageNumber, viewSize, QRectF(pointInView, QSizeF(width, height))));
    m_doc.insertSignData(pageNumber, item);
    returnToNormalAfterAdd();
    return 1;
}

int ItemEditor::addAnnotData(int pageNumber, QSize viewSize, QPointF pointInView)
{
    if (!gestureUsable(pageNumber, viewSize))
        return -1;
    WSSignData* item = newGestureItem(pageNumber, WSSignType::AnnotData);
    // The note's icon is centred on the pointer; its size in the page does not follow the zoom.
    const QPointF topLeft = viewPointToPage(pageNumber, viewSize, pointInView - QPointF(11.5, 11.5));
    // The box is set directly in page points rather than converted from the view, so the note
    // stays 20 × 20 at any zoom.
    item->setRectInPDF(QRectF(topLeft, QSizeF(20, 20)));
    item->setFillColor(m_doc.getFillColor());
    item->setAlpha(m_doc.getAlpha());
    m_doc.insertSignData(pageNumber, item);
    returnToNormalAfterAdd();
    emit m_doc.addAnnotFinished();
    emit m_doc.selectSignDataChanged(item);
    return 1;
}

int ItemEditor::addFreeTextAnnot(int pageNumber, QSize viewSize, QPointF pointInView)
{
    if (!gestureUsable(pageNumber, viewSize))
        return -1;
    WSSignData* item = newGestureItem(pageNumber, WSSignType::AnnotFreeTextData);
    item->setRectInPDF(viewRectToPage(pageNumber, viewSize, QRectF(pointInView, QSizeF(100, 50))));
    item->setFillColor(m_doc.getFillColor());
    item->setAlpha(m_doc.getAlpha());
    item->setFontSizeInPDF(float(m_doc.getTextFontSize()));
    item->setTextColor(m_doc.getTextColor());
    // Always Helvetica, whatever the text tool's font, matching the family that FreeTextLayout
    // lays free text out in.
    item->setFontName(QStringLiteral("Helvetica"));
    item->setCustomFontPath(m_doc.getTextFontPath());
    item->setContent(QString());
    m_doc.insertSignData(pageNumber, item);
    returnToNormalAfterAdd();
    emit m_doc.addAnnotFinished();
    emit m_doc.selectSignDataChanged(item);
    return 1;
}

// Shared by the rectangle and ellipse tools; the gesture's box is already squared or constrained
// by the caller's geometry helper.
int ItemEditor::addShapeData(WSSignType::Type type, int pageNumber, QSize viewSize, const QRectF& boxInView)
{
    if (!gestureUsable(pageNumber, viewSize))
        return -1;
    WSSignData* item = newGestureItem(pageNumber, type);
    item->setRectInPDF(viewRectToPage(pageNumber, viewSize, boxInView));
    item->setFillColor(m_doc.shapeFillColor());
    item->setBorderColor(m_doc.getBorderColor());
    item->setAlpha(m_doc.annotShapeAlpha());
    item->setThickness(m_doc.getThickness());
    m_doc.insertSignData(pageNumber, item);
    returnToNormalAfterAdd();
    emit m_doc.addAnnotFinished();
    emit m_doc.selectSignDataChanged(item);
    return 1;
}

int ItemEditor::addAnnotRectData(int pageNumber, QSize viewSize, QPointF startPointInView, QPointF endPointInView,
                                 bool shiftPressed)
{
    return addShapeData(WSSignType::AnnotRectData, pageNumber, viewSize,
                        WSGestureGeometry::rectangleBox(startPointInView, endPointInView, shiftPressed));
}

int ItemEditor::addAnnotCircleData(int pageNumber, QSize viewSize, QPointF startPointInView, QPointF endPointInView,
                                   bool shiftPressed)
{
    return addShapeData(WSSignType::AnnotCircleData, pageNumber, viewSize,
                        WSGestureGeometry::ellipseBox(startPointInView, endPointInView, shiftPressed));
}

int ItemEditor::addAnnotLineData(int pageNumber, QSize viewSize, QPointF startPointInView, QPointF endPointInView,
                                 bool shiftPressed, int arrowType)
{
    if (!gestureUsable(pageNumber, viewSize))
        return -1;
    // Only 0 (line) and 1 (arrow) are ever passed; anything else draws a plain line.
    const bool arrow = arrowType == 1;
    WSSignData* item = newGestureItem(pageNumber, arrow ? WSSignType::AnnotArrowLineData : WSSignType::AnnotLineData);
    item->setFillColor(m_doc.getFillColor());
    item->setBorderColor(m_doc.getBorderColor());
    item->setAlpha(m_doc.annotShapeAlpha());
    item->setThickness(m_doc.getThickness());

    // Shift snapping is applied in view pixels, before both ends are converted to page points.
    const QPointF endInView = WSGestureGeometry::snapLineEnd(startPointInView, endPointInView, shiftPressed);
    const QPointF s = viewPointToPage(pageNumber, viewSize, startPointInView);
    const QPointF e = viewPointToPage(pageNumber, viewSize, endInView);
    const QRectF box = WSGestureGeometry::lineBox(s, e, m_doc.getThickness(), arrow);
    item->setRectInPDF(box);
    // The ends are stored relative to the box: start (100, 200) in a box whose top-left is (90,
    // 190) is stored as (10, 10).
    item->setStartP(s - box.topLeft());
    item->setEndP(e - box.topLeft());
    m_doc.insertSignData(pageNumber, item);
    returnToNormalAfterAdd();
    emit m_doc.addAnnotFinished();
    emit m_doc.selectSignDataChanged(item);
    return 1;
}

// Unlike the other adds, this one keeps the crop tool active and emits no addAnnotFinished; the
// crop box is removed only when the crop mode is left.
int ItemEditor::addCropData(int pageNumber, QSize viewSize, QPointF startPointInView, QPointF endPointInView)
{
    if (!gestureUsable(pageNumber, viewSize))
        return -1;
    WSSignData* item = newGestureItem(pageNumber, WSSignType::CropData);
    item->setRectInPDF(viewRectToPage(pageNumber, viewSize,
                                      WSGestureGeometry::rectangleBox(startPointInView, endPointInView, false)));
    item->setFillColor(m_doc.getFillColor());
    item->setBorderColor(m_doc.getBorderColor());
    item->setAlpha(m_doc.getAlpha());
    item->setThickness(m_doc.getThickness());
    m_doc.insertSignData(pageNumber, item);
    emit m_doc.selectSignDataChanged(item);
    return 1;
}

QList<QRectF> ItemEditor::highlightRects(const QList<SelectedChar>& chars)
{
    // One rectangle per line of text. Lines are known from the selection; characters without
    // a line fall back to joining boxes that share a row, which holds for upright text only.
    QList<QRectF> merged;
    QList<QRectF> loose;
    int line = -1;
    for (const SelectedChar& c : chars) {
        if (c.line < 0) {
            loose.append(c.rect);
            continue;
        }
        if (merged.isEmpty() || c.line != line) {
            merged.append(c.rect);
            line = c.line;
        } else {
            merged.last() = merged.last().united(c.rect);
        }
    }
    // Rectangles built from line numbers come first, followed by those merged from characters
    // without a line.
    merged += WSGestureGeometry::mergeCharBoxes(loose);
    return merged;
}

// The comparison depends on order: the same rectangles in a different order do not count as the
// same highlight.
bool ItemEditor::sameHighlight(const QVariantList& rects, const QList<QRectF>& merged)
{
    if (rects.size() != merged.size())
        return false;
    for (int i = 0; i < rects.size(); ++i)
        if (!WSGestureGeometry::rectAlmostEqual(rects.at(i).toRectF(), merged.at(i)))
            return false;
    return true;
}

void ItemEditor::addHighlightData(int pageNumber, const QList<SelectedChar>& chars)
{
    if (chars.isEmpty())
        return;
    const QList<QRectF> merged = highlightRects(chars);

    // Highlighting exactly what is already highlighted takes the highlight away.
    for (const std::shared_ptr<WSSignData>& record : m_doc.signDataSnapshot(pageNumber)) {
        // Deleted records are skipped, and only the first matching highlight is removed; nothing
        // new is added in that case.
        if (record->getSignType() != WSSignType::AnnotHighlightData || record->getHasDelete())
            continue;
        if (!sameHighlight(record->getHighlightRects(), merged))
            continue;
        qDebug() << "已有相同高亮，删除它";
        m_doc.deleteSignData(record.get());
        return;
    }

    WSSignData* item = newGestureItem(pageNumber, WSSignType::AnnotHighlightData);
    QVariantList rects;
    for (const QRectF& r : merged)
        rects.append(r);
    item->setHighlightRects(rects);
    // The default colour is used whenever the document's fill colour is empty.
    item->setFillColor(m_doc.getFillColor().isEmpty() ? kDefaultHighlightColor : m_doc.getFillColor());
    item->setAlpha(m_doc.annotHighlightAlpha());
    m_doc.insertSignData(pageNumber, item);
    emit m_doc.selectSignDataChanged(item);
}

void ItemEditor::eraserLine(QPointF point, int page)
{
    // A snapshot: erasing may delete an item from the page's list.
    for (const std::shared_ptr<WSSignData>& item : m_doc.signDataSnapshot(page)) {
        // Every live ink item on the page is tested with a radius of 5 page points around the
        // eraser point.
        if (item->getSignType() == WSSignType::AnnotDrawData && !item->getHasDelete())
            findIntersectingPaths(point, 5.0, item);
    }
}

QVariantList ItemEditor::findIntersectingPaths(QPointF point, double radius, const std::shared_ptr<WSSignData>& item)
{
    if (!item)
        return {};
    const InkEraser::Result cut = InkEraser::erase(item->getDrawPaths(), item->getRectInPDF(), point, radius);
    // With no hit, removed is empty, so an empty list is returned and the item is left untouched.
    if (!cut.hit)
        return cut.removed;
    // Every stroke was cut away, so the whole record goes through the document's delete instead of
    // being left with no ink.
    if (cut.strokes.isEmpty()) {
        // Refused by the edit permission check: the item keeps its strokes.
        m_doc.deleteSignData(item.get());
        return cut.removed;
    }
    item->setDrawPaths(cut.strokes);
    // Views are told about a change by page number, after the item's strokes have been replaced.
    emit m_doc.signDataChanged(item->getPageNumber());
    return cut.removed;
}

WSSignData* ItemEditor::convertDrawDataToSignData()
{
    WSSignData* item = newDrawRecord(m_doc.getDrawPaths(), m_doc.getCurrentDrawPage());
    // With no usable box, the pending strokes stay in the document and nothing is inserted.
    if (!item)
        return nullptr;
    m_doc.insertSignData(m_doc.getCurrentDrawPage(), item);
    // The pending strokes and the current path are cleared only after the record has been
    // inserted.
    m_doc.setDrawPaths({});
    m_doc.setCurrentPath({});
    return item;
}

bool ItemEditor::inkBox(const QVariantList& strokes, double margin, QRectF* box, QVariantList* normalised)
{
    // The box starts inverted, so that the first point sets it; if every stroke is empty it stays
    // inverted and the width test fails.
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
    // The negated tests also reject NaN and infinite extents that come from bad points.
    if (!(right - left > 0) || !(bottom - top > 0) || !std::isfinite(right - left) || !std::isfinite(bottom - top))
        return false;
    *box = QRectF(left, top, right - left, bottom - top);
    normalised->clear();
    for (const QVariant& stroke : strokes) {
        QVariantList points;
        for (const QVariant& v : stroke.toList()) {
            const QPointF p = v.toPointF();
            // Points become fractions of the box: a single point (50, 80) with margin 11 gives box
            // (39, 69, 22 × 22) and the point (0.5, 0.5).
            points.append(QPointF((p.x() - box->left()) / box->width(), (p.y() - box->top()) / box->height()));
        }
        normalised->append(QVariant(points));
    }
    return true;
}

WSSignData* ItemEditor::newDrawRecord(const QVariantList& strokes, int pageNumber)
{
    QRectF box;
    QVariantList normalised;
    // No stroke has a point (or a point is not a number): keep the strokes pending.
    if (strokes.isEmpty() || !inkBox(strokes, m_doc.getThickness() * 0.5 + 10, &box, &normalised))
        return nullptr;

    auto* item = new WSSignData(&m_doc);
    item->setSignType(WSSignType::AnnotDrawData);
    item->setIsNew(true);
    item->setPageNumber(pageNumber);
    item->setPageSize(m_doc.getPageSize(pageNumber));
    // Unlike gesture items, ink made from pending strokes is inserted unselected.
    item->setIsSelect(false);
    item->setFillColor(m_doc.getFillColor());
    item->setThickness(m_doc.getThickness());
    item->setAlpha(m_doc.annotDrawAlpha());
    item->setRectInPDF(box);
    item->setDrawPaths(normalised);
    item->setLineType(m_doc.getStraightLineType());
    item->setTmpAnnotNum(m_doc.newTmpAnnotNum());
    item->setAuthor(newAnnotationAuthor());
    return item;
}

void ItemEditor::leaveMode(WSSignType::ReaderState mode)
{
    // Only leaving the crop mode removes anything, namely its pending crop box.
    if (mode == WSSignType::EditCrop)
        m_doc.removeCropData();
}

void ItemEditor::enterMode(WSSignType::ReaderState mode)
{
    // A tool works on new items; only returning to reading keeps the selection.
    if (mode != WSSignType::Normal)
        m_doc.selectSignData(nullptr);
}
