#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <memory>

#include "WSSignType.h"

class WSDocument;
class WSSignData;
struct SelectedChar;

// Items made and changed by the tools' gestures on a page view: each add operation turns view
// pixels into page points, fills a new record from the tool state, hands it to the item store
// and tells the views; pending ink strokes become an ink item, and the eraser cuts ink items.
// Main thread only. Owned by the document; it uses the document's public interface (its tool
// state, page sizes, the item store's calls and signals) and keeps no state of its own.
class ItemEditor
{
public:
    explicit ItemEditor(WSDocument& doc);

    // Points and sizes in view pixels of the page as shown; the items store page points. Each
    // returns 1, or -1 when the view size is unusable (addPicData also for an unreadable image).
    int addTextData(int pageNumber, QSize viewSize, QPointF pointInView);
    int addPicData(int pageNumber, const QUrl& picUrl, QPointF pointInView, QSize viewSize);
    int addAnnotData(int pageNumber, QSize viewSize, QPointF pointInView);
    int addFreeTextAnnot(int pageNumber, QSize viewSize, QPointF pointInView);
    int addAnnotRectData(int pageNumber, QSize viewSize, QPointF startPointInView, QPointF endPointInView,
                         bool shiftPressed);
    int addAnnotCircleData(int pageNumber, QSize viewSize, QPointF startPointInView, QPointF endPointInView,
                           bool shiftPressed);
    int addAnnotLineData(int pageNumber, QSize viewSize, QPointF startPointInView, QPointF endPointInView,
                         bool shiftPressed, int arrowType);
    int addCropData(int pageNumber, QSize viewSize, QPointF startPointInView, QPointF endPointInView);
    // A highlight over the selected characters of one page (in page points), or the removal of an
    // equal highlight.
    void addHighlightData(int pageNumber, const QList<SelectedChar>& chars);

    // Why a picture file cannot be placed, in words for the user; empty when it can. Reads the
    // file's header only, so a huge picture is refused without decoding it.
    static QString problemOfPicture(const QUrl& picUrl);
    // The size in view pixels of a picture that follows the pointer before it is placed: a fifth
    // of the view's width, in the picture's proportions; (-1, -1) for a file that is no picture.
    static QSizeF getImageShowSize(const QUrl& picUrl, double tableViewWidth);
    // Pictures above this many pixels are refused (decoding one would take gigabytes).
    static constexpr qint64 kMaxPicturePixels = 100'000'000;
    // The author written on new annotations.
    static QString newAnnotationAuthor();

    // Turns the pending ink strokes into one ink item of currentDrawPage; null when none.
    WSSignData* convertDrawDataToSignData();
    // A new ink record of the page from strokes in page points (the tool's colour, thickness
    // and opacity), not yet in the store; null when the strokes have no extent. Leaves the
    // tool's own strokes alone.
    WSSignData* newDrawRecord(const QVariantList& strokes, int pageNumber);

    // Erases ink under a point of the page (page points): strokes within 5 points are cut.
    void eraserLine(QPointF point, int page);
    // Cuts the item's strokes within radius of point; an item left without strokes is deleted.
    // Returns the strokes that were hit.
    QVariantList findIntersectingPaths(QPointF point, double radius, const std::shared_ptr<WSSignData>& item);

    // What the tool state's changes do to the items: leaving the crop tool drops the crop box,
    // any tool but reading clears the selection. (Pending ink becomes an item through
    // convertDrawDataToSignData.)
    void leaveMode(WSSignType::ReaderState mode);
    void enterMode(WSSignType::ReaderState mode);

    // What the work above computes without a document.
    // The box of ink strokes in page points, each point `margin` inside it, and the strokes with
    // their points relative to it (0..1); false when no stroke has a point, or one is not finite.
    static bool inkBox(const QVariantList& strokes, double margin, QRectF* box, QVariantList* normalised);
    // The rectangles a highlight of these characters covers: one per line of text; characters
    // without a line are joined with the boxes of their row.
    static QList<QRectF> highlightRects(const QList<SelectedChar>& chars);
    // True when a highlight's rectangles are these, in order (within a small tolerance).
    static bool sameHighlight(const QVariantList& rects, const QList<QRectF>& merged);

private:
    WSSignData* newGestureItem(int pageNumber, WSSignType::Type type);
    // False (logged) for a view without extent or a page without size, which would turn every
    // coordinate into inf/NaN.
    bool gestureUsable(int pageNumber, QSize viewSize);
    QRectF viewRectToPage(int pageNumber, QSize viewSize, const QRectF& rect);
    QPointF viewPointToPage(int pageNumber, QSize viewSize, const QPointF& point);
    int addShapeData(WSSignType::Type type, int pageNumber, QSize viewSize, const QRectF& boxInView);
    void returnToNormalAfterAdd();

    WSDocument& m_doc;
};
