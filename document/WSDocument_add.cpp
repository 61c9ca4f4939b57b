// Creating items from gestures on a page view: each add operation turns view pixels into page
// points, fills a new record from the tool state, hands it to the item store and tells the views.
#include "WSDocument.h"
#include "items/WSGestureGeometry.h"
#include "WSSignData.h"
#include "WSDocumentHost.h"

#include <QDebug>
#include <QImage>
#include <QImageReader>
#include <QFile>
#include <QFileInfo>

namespace {

// The highlighter's colour until the user picks another: a highlight is never written without
// one (an empty colour would be saved as black).
const QString kDefaultHighlightColor = QStringLiteral("#FFD100");

// Turns a picture URL into a path QFileInfo and QImageReader accept. A file URL gives its local
// path, and a qrc URL becomes the ':'-prefixed resource path (qrc:/img/a.png gives :/img/a.png).
// Anything else is its own text, in local-file form where possible.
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

QString WSDocument::newAnnotationAuthor()
{
    // Asked at each creation, so a change of signed-in user applies to the next annotation. The
    // neutral host gives an empty author.
    return WSDocumentHost::instance()->annotationAuthor();
}

// The setup shared by every gesture-made item: it is marked new and selected, and bound to its
// page and that page's size. Only annotation kinds get the host's author and a fresh temporary
// annotation number. Callers still set the rectangle and insert the item.
WSSignData* WSDocument::newGestureItem(int pageNumber, WSSignType::Type type)
{
    WSSignData* item = new WSSignData(this);
    item->setSignType(type);
    item->setIsNew(true);
    item->setPageNumber(pageNumber);
    item->setPageSize(getPageSize(pageNumber));
    item->setIsSelect(true);
    if (WSSignType::isAnnotation(type)) {
        item->setAuthor(newAnnotationAuthor());
        item->setTmpAnnotNum(newTmpAnnotNum());
    }
    return item;
}

// When this is false, every add call returns -1 without creating an item.
bool WSDocument::gestureUsable(int pageNumber, QSize viewSize)
{
    // A view without extent or a page without size would turn every coordinate into inf/NaN.
    if (WSGestureGeometry::usableSize(QSizeF(viewSize)) && WSGestureGeometry::usableSize(getPageSize(pageNumber)))
        return true;
    qWarning() << "add item: unusable view size" << viewSize << "for page" << pageNumber;
    return false;
}

QRectF WSDocument::viewRectToPage(int pageNumber, QSize viewSize, const QRectF& rect)
{
    return WSGestureGeometry::convertRect(rect, QSizeF(viewSize), getPageSize(pageNumber));
}

QPointF WSDocument::viewPointToPage(int pageNumber, QSize viewSize, const QPointF& point)
{
    return WSGestureGeometry::convertPoint(point, QSizeF(viewSize), getPageSize(pageNumber));
}

void WSDocument::returnToNormalAfterAdd()
{
    // Leaving a tool removes a crop box, turns pending ink into an item and keeps the selection.
    if (getReaderType() != WSSignType::Normal)
        setReaderType(WSSignType::Normal);
}

// A 100 by 50 view-pixel box with its top-left corner at the pointer is converted to page points,
// so at a higher zoom the box covers less of the page. The style comes from the text tool's
// current settings. Returns 1, or -1 for unusable sizes.
int WSDocument::addTextData(int pageNumber, QSize viewSize, QPointF pointInView)
{
    if (!gestureUsable(pageNumber, viewSize))
        return -1;
    WSSignData* item = newGestureItem(pageNumber, WSSignType::TextData);
    item->setRectInPDF(viewRectToPage(pageNumber, viewSize, QRectF(pointInView, QSizeF(100, 50))));
    item->setText(QString());
    item->setFontSizeInPDF(float(getTextFontSize()));
    item->setTextColor(getTextColor());
    item->setFontName(getTextFontName());
    item->setCustomFontPath(getTextFontPath());
    item->setBold(getTextBold());
    item->setItalic(getTextItalic());
    item->setUnderline(getTextUnderLine());
    item->setAlign(getTextAlign());
    item->setDegree(getTextDegree());
    insertSignData(pageNumber, item);
    returnToNormalAfterAdd();
    emit selectSignDataChanged(item);
    return 1;
}

namespace {
// The picture's size as shown (after its orientation tag), from the header alone; empty when
// the file is not a picture Qt reads.
QSize pictureSize(const QString& path)
{
    QImageReader reader(path);
    // The format is judged from the content rather than the suffix, so a picture with the wrong
    // extension is still measured.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return QSize();
    QSize size = reader.size();
    // The Rotate90 bit is also set in the 270-degree orientations, so both swap the sides: a
    // 4000x3000 image tagged that way counts as 3000x4000.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    return size;
}

} // namespace

QString WSDocument::pictureProblem(QUrl picUrl) const
{
    // A const, callable wrapper over the static check.
    return problemOfPicture(picUrl);
}

// Checks in order: the file exists, it is readable, its header decodes to a non-empty size, and
// the pixel count is within kMaxPicturePixels. The first failure is returned as a message for the
// user, and empty text means the picture may be added.
QString WSDocument::problemOfPicture(const QUrl& picUrl)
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
    // Multiplied in 64 bits: 50000 x 50000 is 2.5 billion, which would overflow int.
    if (qint64(size.width()) * size.height() > kMaxPicturePixels)
        return QStringLiteral("图片尺寸过大（%1 × %2），最多 1 亿像素").arg(size.width()).arg(size.height());
    return QString();
}

// The picture is shown a fifth of the given width wide, keeping its aspect: a 1000x500 picture in
// a 600-wide table gives 120 by 60. Returns (-1,-1) when the picture cannot be measured.
QSizeF WSDocument::getImageShowSize(QUrl picUrl, double tableViewWidth) const
{
    const QString path = localImagePath(picUrl);
    const QSize size = pictureSize(path);
    if (size.isEmpty()) {
        qWarning() << "无法加载图片:" << path;
        return QSizeF(-1, -1);
    }
    const double width = tableViewWidth / 5;
    return QSizeF(width, width / size.width() * size.height());
}

int WSDocument::addPicData(int pageNumber, QUrl picUrl, QPointF pointInView, QSize viewSize)
{
    const QString path = localImagePath(picUrl);
    // Problems with the file reach the user through errorOccurred. An unusable view size, checked
    // after, fails without a message.
    const QString problem = pictureProblem(picUrl);
    if (!problem.isEmpty()) {
        qDebug() << "无法加载图片:" << path << problem;
        emit errorOccurred(problem);
        return -1;
    }
    // The check above has just found a non-empty size for this path, so the divisions below have
    // non-zero sides.
    const QSize imageSize = pictureSize(path);
    if (!gestureUsable(pageNumber, viewSize))
        return -1;
    WSSignData* item = newGestureItem(pageNumber, WSSignType::ImageData);
    item->setPicUrl(picUrl);
    item->setWhScale(float(imageSize.width()) / float(imageSize.height()));
    // A fifth of the view width in whole pixels (1003 gives 200), with the height following the
    // aspect. A 400x300 picture gives 200 by 150 view pixels before conversion.
    const int width = viewSize.width() / 5;
    const double height = double(width) * imageSize.height() / imageSize.width();
    item->setRectInPDF(viewRectToPage(pageNumber, viewSize, QRectF(pointInView, QSizeF(width, height))));
    insertSignData(pageNumber, item);
    returnToNormalAfterAdd();
    return 1;
}

int WSDocument::addAnnotData(int pageNumber, QSize viewSize, QPointF pointInView)
{
    if (!gestureUsable(pageNumber, viewSize))
        return -1;
    WSSignData* item = newGestureItem(pageNumber, WSSignType::AnnotData);
    // The note's icon is centred on the pointer; its size in the page does not follow the zoom.
    const QPointF topLeft = viewPointToPage(pageNumber, viewSize, pointInView - QPointF(11.5, 11.5));
    // The 20-point square is set directly in page points; only its corner goes through the
    // view-to-page conversion.
    item->setRectInPDF(QRectF(topLeft, QSizeF(20, 20)));
    item->setFillColor(getFillColor());
    item->setAlpha(getAlpha());
    insertSignData(pageNumber, item);
    returnToNormalAfterAdd();
    emit addAnnotFinished();
    emit selectSignDataChanged(item);
    return 1;
}

int WSDocument::addFreeTextAnnot(int pageNumber, QSize viewSize, QPointF pointInView)
{
    if (!gestureUsable(pageNumber, viewSize))
        return -1;
    // The same 100x50 view box as a text item, plus fill and alpha. The font name is always
    // Helvetica whatever the text tool holds, while the custom font path still comes from the
    // tool.
    WSSignData* item = newGestureItem(pageNumber, WSSignType::AnnotFreeTextData);
    item->setRectInPDF(viewRectToPage(pageNumber, viewSize, QRectF(pointInView, QSizeF(100, 50))));
    item->setFillColor(getFillColor());
    item->setAlpha(getAlpha());
    item->setFontSizeInPDF(float(getTextFontSize()));
    item->setTextColor(getTextColor());
    item->setFontName(QStringLiteral("Helvetica"));
    item->setCustomFontPath(getTextFontPath());
    item->setContent(QString());
    insertSignData(pageNumber, item);
    returnToNormalAfterAdd();
    emit addAnnotFinished();
    emit selectSignDataChanged(item);
    return 1;
}

// Shared by rectangles and ellipses. The caller works out the box in view pixels and chooses the
// kind; this converts the box and applies the shape style.
int WSDocument::addShapeData(WSSignType::Type type, int pageNumber, QSize viewSize, const QRectF& boxInView)
{
    if (!gestureUsable(pageNumber, viewSize))
        return -1;
    WSSignData* item = newGestureItem(pageNumber, type);
    item->setRectInPDF(viewRectToPage(pageNumber, viewSize, boxInView));
    item->setFillColor(shapeFillColor());
    item->setBorderColor(getBorderColor());
    item->setAlpha(annotShapeAlpha());
    item->setThickness(getThickness());
    insertSignData(pageNumber, item);
    returnToNormalAfterAdd();
    emit addAnnotFinished();
    emit selectSignDataChanged(item);
    return 1;
}

int WSDocument::addAnnotRectData(int pageNumber, QSize viewSize, QPointF startPointInView, QPointF endPointInView,
                                 bool shiftPressed)
{
    return addShapeData(WSSignType::AnnotRectData, pageNumber, viewSize,
                        WSGestureGeometry::rectangleBox(startPointInView, endPointInView, shiftPressed));
}

int WSDocument::addAnnotCircleData(int pageNumber, QSize viewSize, QPointF startPointInView, QPointF endPointInView,
                                   bool shiftPressed)
{
    return addShapeData(WSSignType::AnnotCircleData, pageNumber, viewSize,
                        WSGestureGeometry::ellipseBox(startPointInView, endPointInView, shiftPressed));
}

int WSDocument::addAnnotLineData(int pageNumber, QSize viewSize, QPointF startPointInView, QPointF endPointInView,
                                 bool shiftPressed, int arrowType)
{
    if (!gestureUsable(pageNumber, viewSize))
        return -1;
    // Only 0 (line) and 1 (arrow) are ever passed; anything else draws a plain line.
    const bool arrow = arrowType == 1;
    WSSignData* item = newGestureItem(pageNumber, arrow ? WSSignType::AnnotArrowLineData : WSSignType::AnnotLineData);
    item->setFillColor(getFillColor());
    item->setBorderColor(getBorderColor());
    item->setAlpha(annotShapeAlpha());
    item->setThickness(getThickness());

    // The end is snapped in view pixels, before any conversion, so the Shift constraint acts on
    // the line as the user sees it.
    const QPointF endInView = WSGestureGeometry::snapLineEnd(startPointInView, endPointInView, shiftPressed);
    const QPointF s = viewPointToPage(pageNumber, viewSize, startPointInView);
    const QPointF e = viewPointToPage(pageNumber, viewSize, endInView);
    const QRectF box = WSGestureGeometry::lineBox(s, e, getThickness(), arrow);
    item->setRectInPDF(box);
    // The end points are stored relative to the box's top-left corner: with the box at (95,175), a
    // start at (100,200) is stored as (5,25).
    item->setStartP(s - box.topLeft());
    item->setEndP(e - box.topLeft());
    insertSignData(pageNumber, item);
    returnToNormalAfterAdd();
    emit addAnnotFinished();
    emit selectSignDataChanged(item);
    return 1;
}

int WSDocument::addCropData(int pageNumber, QSize viewSize, QPointF startPointInView, QPointF endPointInView)
{
    if (!gestureUsable(pageNumber, viewSize))
        return -1;
    // Unlike the other adds, the reader type is left unchanged. Leaving the crop tool removes crop
    // boxes, which would take this one away at once.
    WSSignData* item = newGestureItem(pageNumber, WSSignType::CropData);
    item->setRectInPDF(viewRectToPage(pageNumber, viewSize,
                                      WSGestureGeometry::rectangleBox(startPointInView, endPointInView, false)));
    item->setFillColor(getFillColor());
    item->setBorderColor(getBorderColor());
    item->setAlpha(getAlpha());
    item->setThickness(getThickness());
    insertSignData(pageNumber, item);
    emit selectSignDataChanged(item);
    return 1;
}

void WSDocument::addHighlightData(int pageNumber, const QList<SelectedChar>& chars)
{
    if (chars.isEmpty())
        return;
    // One rectangle per line of text. Lines are known from the selection; characters without
    // a line fall back to joining boxes that share a row, which holds for upright text only.
    QList<QRectF> merged;
    QList<QRectF> loose;
    // The line of the last rectangle opened. -1 is never a real line, since characters with a
    // negative line go to loose.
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
    // The merged loose boxes come after the line rectangles, and the toggle check below compares
    // rectangles in this order.
    merged += WSGestureGeometry::mergeCharBoxes(loose);

    // Highlighting exactly what is already highlighted takes the highlight away.
    for (const std::shared_ptr<WSSignData>& record : signDataSnapshot(pageNumber)) {
        if (record->getSignType() != WSSignType::AnnotHighlightData || record->getHasDelete())
            continue;
        const QVariantList rects = record->getHighlightRects();
        // Matched on count, then pairwise in order within a tolerance. The same rectangles in
        // another order do not count as the same highlight.
        if (rects.size() != merged.size())
            continue;
        bool same = true;
        for (int i = 0; i < rects.size() && same; ++i)
            same = WSGestureGeometry::rectAlmostEqual(rects.at(i).toRectF(), merged.at(i));
        if (!same)
            continue;
        qDebug() << "已有相同高亮，删除它";
        // Only the first match is removed, and no new highlight is made.
        deleteSignData(record.get());
        return;
    }

    // The reader type is not reset here, so the highlight tool stays active for the next
    // selection.
    WSSignData* item = newGestureItem(pageNumber, WSSignType::AnnotHighlightData);
    QVariantList rects;
    for (const QRectF& r : merged)
        rects.append(r);
    item->setHighlightRects(rects);
    item->setFillColor(getFillColor().isEmpty() ? kDefaultHighlightColor : getFillColor());
    item->setAlpha(annotHighlightAlpha());
    insertSignData(pageNumber, item);
    emit selectSignDataChanged(item);
}

QRectF WSDocument::calculateArrowBoundingRect(QPointF start, QPointF end, float lineWidth)
{
    // Returns the helper's rectangle unchanged, in the same space as start and end.
    return WSGestureGeometry::arrowBoundingRect(start, end, lineWidth);
}
