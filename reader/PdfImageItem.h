#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <atomic>

#include "WSDocument.h"

class QTimer;

// One page of a document in the reader or the thumbnail strip. Draws the page from the
// document's page-image cache (whole page, or the visible tile of a large page), asks the
// render worker for what is missing, and paints the search hit, the text selection and the
// text highlights over it.
class PdfImageItem : public QQuickPaintedItem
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

    Q_INVOKABLE void mupdate() { repaint(); }
    // The page came into view: unless it shows its sharp image already, it asks for it again,
    // which puts its request before those of the pages made ahead of the view.
    Q_INVOKABLE void bringForward();
    // The item keeps no image cache of its own; kept for the views that call it.
    Q_INVOKABLE void clearImageCache() {}

    // Text selection with the mouse (item pixels). Called on every pointer move over the page
    // with whether the button is held: a move over text with the button held starts a drag,
    // further moves extend it, a move without the button ends it (and, in highlight mode, turns
    // the selection into a highlight). Answers whether the point lies on a character.
    Q_INVOKABLE bool isMouseOverSelectableText(float mouseX, float mouseY, bool isPressed);
    // The point where the button went down (item pixels): a drag selection that then reaches
    // text starts from here, so a drag begun in the margin takes a line's first letters too.
    Q_INVOKABLE void pressText(float mouseX, float mouseY);
    // Selects the word under the point (a highlight in highlight mode).
    Q_INVOKABLE void doubleClickText(float mouseX, float mouseY);
    // Drops this page's selection.
    Q_INVOKABLE void clearSelectedText();

    void paint(QPainter* painter) override;

    // What the last tile result left (tests).
    QImage renderedImage() const { return m_renderedImage; }
    QRectF renderedRect() const { return m_renderedRect; }
    // How often the item asked to be painted again since it was made (tests: a repaint
    // re-uploads the item's texture, so one that changes nothing must not happen).
    int repaintRequests() const { return m_repaintRequests; }
    // How long a page may stay blank before a quick 72 dpi image is asked for beside the
    // sharp one: about two frames.
    static constexpr int kStandInDelayMs = 35;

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

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private slots:
    // A search hit is shown or the hits are gone: only the pages concerned repaint.
    void onSearchResultLocated(int page);
    void onSearchCleared();
    void onImageRendered(WSDocument* document, int pageNumber, int width, int height, int pdfX, int pdfY, float scale,
                         QImage image, quint64 epoch);

private:
    // The page's text for the pointer: extracted now when the page shows without it.
    PageTextSnapshot textUnderPointer() const;
    double renderScale() const;
    // False when the paint must end here (an unreadable cache file).
    bool paintWholePage(QPainter* painter);
    void drawThumb(QPainter* painter);
    void paintOneTile(QPainter* painter);
    void paintOverlays(QPainter* painter);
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
    // The page's sharp image has been drawn (written while painting).
    std::atomic<bool> m_sharpShown { false };
    bool m_sharpLogged = false;
};
