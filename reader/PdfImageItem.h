#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPointF>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <atomic>

#include "WSDocument.h"

class QTimer;
class QSGImageNode;
class QSGRectangleNode;
class WindowUploadAllowance;

// One page of a document in the reader or the thumbnail strip. Draws the page from the
// document's page-image cache (whole page, or the visible tile of a large page), asks the
// render worker for what is missing, and paints the search hit, the text selection and the
// text highlights over it.
//
// The scene graph shows each picture of the page as a texture made once and kept while only the
// item's place or size changes; the search hit and the selection are plain rectangles above it,
// so a hit shown or a selection dragged never uploads the page again. A large new picture is
// uploaded in strips over a few frames, the picture it replaces shown under it until then. Text highlights multiply
// with the page, which a node cannot do: a page that has any shows one picture of page and
// highlights, made again only when the page's picture or its highlights change.
class PdfImageItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(WSDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(int pageNumber READ pageNumber WRITE setPageNumber NOTIFY pageNumberChanged)
    Q_PROPERTY(bool isThumb READ isThumb WRITE setIsThumb NOTIFY isThumbChanged)
    Q_PROPERTY(bool isVisible READ getIsVisible WRITE setIsVisible NOTIFY isVisibleChanged)
    Q_PROPERTY(bool useTile READ useTile WRITE setUseTile NOTIFY useTileChanged)
    Q_PROPERTY(bool isSelectText READ isSelectText NOTIFY isSelecttingChanged)
    Q_PROPERTY(bool onScaling READ onScaling WRITE setOnScaling NOTIFY onScalingChanged)
    Q_PROPERTY(bool isScrolling READ isScrolling WRITE setIsScrolling NOTIFY isScrollingChanged)
    // Shown under the page wherever no picture of it is drawn.
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY fillColorChanged)
    // The page is not in the view yet (made ahead of it): its image is drawn after those of the
    // pages in view, and no quick image is asked for it.
    Q_PROPERTY(bool ahead READ ahead WRITE setAhead NOTIFY aheadChanged)

public:
    explicit PdfImageItem(QQuickItem* parent = nullptr);
    ~PdfImageItem() override;

    // The picture marking a highlight that carries a note (an application resource).
    static QString noteMarkerPath() { return QStringLiteral(":/icons/resources/annot_yellow_content.svg"); }

    WSDocument* document() const { return m_document; }
    void setDocument(WSDocument* document);
    int pageNumber() const { return m_pageNumber; }
    void setPageNumber(int page);
    bool isThumb() const { return m_isThumb; }
    void setIsThumb(bool value) { m_isThumb = value; }
    bool getIsVisible() const { return m_isVisible; }
    void setIsVisible(bool value);
    bool useTile() const { return m_useTile; }
    void setUseTile(bool value);
    bool isSelectText() const { return m_isSelectText; }
    bool onScaling() const { return m_onScaling; }
    void setOnScaling(bool value);
    bool isScrolling() const { return m_isScrolling; }
    void setIsScrolling(bool value);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor& color);
    bool ahead() const { return m_ahead; }
    void setAhead(bool value);

    Q_INVOKABLE void mupdate() { repaint(); }
    // The page came into view: unless it shows its sharp image already, it asks for it again,
    // which puts its request before those of the pages made ahead of the view.
    Q_INVOKABLE void bringForward();
    // The item keeps no image cache of its own; kept for the views that call it.
    Q_INVOKABLE void clearImageCache() { }

    // Text selection with the mouse (item pixels). Called on every pointer move over the page
    // with whether the button is held: a move over text with the button held starts a drag,
    // further moves extend it, a move without the button ends it (and, in highlight mode, turns
    // the selection into a highlight). Answers whether the point lies on a character.
    Q_INVOKABLE bool isMouseOverSelectableText(float mouseX, float mouseY, bool isPressed);
    // The point where the button went down (item pixels). On a character it starts a drag
    // selection there; elsewhere a drag selection that then reaches text starts from here, so a
    // drag begun in the margin takes a line's first letters too.
    Q_INVOKABLE void pressText(float mouseX, float mouseY);
    // The drag begun on this page goes on over another page: the selection runs from where it
    // began here to the point (that page's item pixels), taking every page between whole.
    Q_INVOKABLE void dragTextTo(int page, float mouseX, float mouseY);
    // Selects the word under the point (a highlight in highlight mode).
    Q_INVOKABLE void doubleClickText(float mouseX, float mouseY);
    // Drops this page's selection.
    Q_INVOKABLE void clearSelectedText();

    // Draws what the scene graph shows of the item (without the fill colour) with a painter.
    void paint(QPainter* painter);

    // What the last tile result left (tests).
    QImage renderedImage() const { return m_renderedImage; }
    QRectF renderedRect() const { return m_renderedRect; }
    // How often the item asked to be drawn again since it was made (tests: each one builds the
    // item's frame again, so one that changes nothing must not happen).
    int repaintRequests() const { return m_repaintRequests; }
    // The scene graph's side (tests): textures made since the item was made (one a strip), and
    // the pictures and rectangle nodes the last frame showed.
    int texturesMade() const { return m_texturesMade.load(); }
    // Reduced copies shown whole under a new picture while its strips upload.
    int previewsMade() const { return m_previewsMade.load(); }
    int pictureNodes() const { return m_pictureNodes.load(); }
    int rectangleNodes() const { return m_rectangleNodes.load(); }
    // How long a page may stay blank before a quick 72 dpi image is asked for beside the
    // sharp one: about two frames.
    static constexpr int kStandInDelayMs = 35;
    // A picture's texture strips, and how much of new pictures one frame of a window uploads, all
    // its page items together (at least a strip). A strip stays below the size from which the
    // allocator maps a block on its own, for us and for software GL's copy of it (rows padded):
    // a block reused from the heap costs no page faults, a fresh mapping one per 4 KB.
    static constexpr qsizetype kStripBytes = 512 << 10;
    static constexpr qsizetype kUploadBytesPerFrame = 512 << 10;
    // The most a reduced copy shown under a picture that uploads over several frames may take:
    // a quarter of a frame's allowance, so the pages a jump brings into view show at once. It is
    // made and uploaded beside the allowance, in the frame that starts the picture.
    static constexpr qsizetype kPreviewBytes = kUploadBytesPerFrame / 4;

public slots:
    void renderPage() { repaint(); }
    void clearSearchUpdate() { repaint(); }
    void pageLoaded(int page, double zoom, QImage image);

signals:
    void documentChanged();
    void pageNumberChanged();
    void isThumbChanged();
    void isVisibleChanged();
    void useTileChanged();
    void isSelecttingChanged(bool isSelect);
    void onScalingChanged();
    void isScrollingChanged();
    void fillColorChanged();
    void aheadChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private slots:
    // A search hit is shown or the hits are gone: only the pages concerned repaint.
    void onSearchResultLocated(int page);
    void onSearchCleared();
    // The text selection changed: the pages that show or showed part of it repaint.
    void onTextSelectionChanged();
    void onImageRendered(WSDocument* document, int pageNumber, int width, int height, int pdfX, int pdfY, float scale,
                         QImage image, quint64 epoch);

private:
    // What one frame of the item shows: pictures of the page (from the page-image cache, named
    // by their cache path, or in memory), the text highlights that multiply with them, and the
    // search hit and selection drawn over them.
    struct Frame
    {
        struct Picture
        {
            QRectF target;
            // The cache path, or "#" and the image's cache key for an image in memory.
            QString key;
            // Left null for a cached picture the scene graph shows already.
            QImage image;
        };
        struct Highlight
        {
            QRectF rect;
            QColor color;
            bool noteMarker = false;
        };
        QList<Picture> pictures;
        QList<Highlight> highlights;
        QList<QPair<QRectF, QColor>> fills;
    };
    // Decides what the item shows now and asks the worker for what is missing. With
    // allPictures false, a cached picture a node shows already is named, not loaded.
    Frame buildFrame(bool allPictures);
    // A picture from the page-image cache; false for an unreadable cache file.
    bool addCached(Frame& frame, const QRectF& target, const QString& path, bool allPictures);
    static void addImage(Frame& frame, const QRectF& target, const QImage& image);
    QImage pictureImage(const Frame::Picture& picture) const;
    static void drawHighlights(QPainter* painter, const Frame& frame);
    // The page's text for the pointer: extracted now when the page shows without it.
    PageTextSnapshot textUnderPointer() const;
    PageTextSnapshot textOfPage(int page) const;
    double renderScale() const;
    // False when the frame must end here (an unreadable cache file).
    bool paintWholePage(Frame& frame, bool allPictures);
    void drawThumb(Frame& frame, bool allPictures);
    void paintOneTile(Frame& frame, bool allPictures);
    void paintOverlays(Frame& frame);
    QQuickItem* outermostFlickable() const;
    // The best image of this page at another zoom, for a page whose sharp image is missing.
    QImage standInImage() const;
    // Asks for the page at 72 dpi, the quick image the scrolling path shows.
    void postStandIn();
    QImage loadCached(const QString& path) const;
    void repaint();
    // The cache name of the whole-page image this item shows at its present size and zoom.
    float wholePageScale() const;
    // Nothing of the page could be drawn: asks for the quick image once the page has been blank
    // for kStandInDelayMs, and for a repaint then.
    void blankPage();
    // For the view's timing log: the page showed something, or its sharp image.
    void shown(bool sharp);
    void post(float scale, int width, int height, float pdfX, float pdfY, float pdfWidth, float pdfHeight, int tileX,
              int tileY);
    void disconnectDocument();
    // Item pixels to page points at the document's current zoom.
    QPointF toPage(float x, float y) const;
    void setSelecting(bool selecting);
    // In highlight mode the selection becomes a highlight and is dropped.
    void highlightSelection();

    QPointer<WSDocument> m_document;
    int m_pageNumber = -1;
    bool m_isThumb = false;
    bool m_isVisible = true;
    bool m_useTile = false;
    bool m_isSelectText = false;
    bool m_onScaling = false;
    bool m_isScrolling = false;
    bool m_ahead = false;
    QColor m_fillColor = Qt::transparent;

    // The scene graph's nodes (used on the render thread while the item's thread waits; they
    // belong to the node tree, which the scene graph may drop: a missing old node resets them).
    QSGRectangleNode* m_fillNode = nullptr;
    // One picture on screen: a node holding its texture strips, top to bottom.
    struct PictureNode
    {
        QString key;
        QSGNode* group = nullptr;
        // Kept until every strip has its texture.
        QImage pending;
        int rows = 0;
        int stripRows = 0;
        int made = 0;
        QRectF target;
    };
    void placeStrips(PictureNode& node, const QRectF& target) const;
    // A picture reduced to kPreviewBytes at most, as one texture; no group when none was made.
    PictureNode makePreview(QQuickWindow* win, const QImage& image, const QString& key);
    QList<PictureNode> m_pictureNodeList;
    // The upload allowance of the item's window, shared with the window's other page items.
    QPointer<WindowUploadAllowance> m_allowance;
    QRectF m_nodeBounds;
    QList<QSGRectangleNode*> m_overlayNodeList;
    std::atomic<int> m_texturesMade { 0 };
    std::atomic<int> m_previewsMade { 0 };
    std::atomic<int> m_pictureNodes { 0 };
    std::atomic<int> m_rectangleNodes { 0 };

    QImage m_renderedImage;
    QRectF m_renderedRect;
    float m_renderedScale = -1;
    QString m_lastImagePath;
    QPointF m_selectStart;
    QPointF m_pressPoint;
    bool m_havePress = false;
    int m_repaintRequests = 0;
    // Since when the page has been painted without anything to draw (invalid: not blank).
    QElapsedTimer m_blankSince;
    QTimer* m_standInTimer = nullptr;
    // Written to the "folidex.pageview.timing" log: the page showed something, its sharp image.
    bool m_drawnLogged = false;
    // The last paint drew the current search hit (written while painting, read on the item's
    // thread).
    std::atomic<bool> m_hitShown { false };
    // The last paint drew part of the text selection (written while painting).
    std::atomic<bool> m_selectionShown { false };
    // The page's sharp image has been drawn (written while painting).
    std::atomic<bool> m_sharpShown { false };
    bool m_sharpLogged = false;
};
