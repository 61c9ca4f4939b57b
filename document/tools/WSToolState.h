#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <atomic>
#include <functional>

#include "WSSignType.h"

class WSSignData;

// The reader's tool state of one document: mode, zoom, colours, opacities, widths, text style,
// annotation-list filters, pending ink strokes and panel flags. It lives in memory only.
// The document derives from it, so the views read and write these properties on the document
// itself; what a change does to the document's items (restyling the selection, leaving the crop
// tool, turning pending ink into an item) reaches the document through the hooks below.
class WSToolState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int currentPage READ getCurrentPage WRITE setCurrentPage NOTIFY currentPageChanged)
    Q_PROPERTY(float renderScale READ getRenderScale WRITE setRenderScale NOTIFY renderScaleChanged)
    Q_PROPERTY(float lastScale READ lastScale WRITE setLastScale NOTIFY lastScaleChanged)
    Q_PROPERTY(float fitWithScale READ getFitWithScale WRITE setFitWithScale NOTIFY fitWithScaleChanged)
    Q_PROPERTY(WSSignType::ReaderState readerType READ getReaderType WRITE setReaderType NOTIFY readerTypeChanged)
    Q_PROPERTY(QString fillColor READ getFillColor WRITE setFillColor NOTIFY fillColorChanged)
    Q_PROPERTY(QString borderColor READ getBorderColor WRITE setBorderColor NOTIFY borderColorChanged)
    Q_PROPERTY(QString shapeFillColor READ shapeFillColor WRITE setShapeFillColor NOTIFY shapeFillColorChanged)
    Q_PROPERTY(float alpha READ getAlpha WRITE setAlpha NOTIFY alphaChanged)
    Q_PROPERTY(float annotDrawAlpha READ annotDrawAlpha WRITE setAnnotDrawAlpha NOTIFY annotDrawAlphaChanged)
    Q_PROPERTY(float annotHighlightAlpha READ annotHighlightAlpha WRITE setAnnotHighlightAlpha NOTIFY annotHighlightAlphaChanged)
    Q_PROPERTY(float annotShapeAlpha READ annotShapeAlpha WRITE setAnnotShapeAlpha NOTIFY annotShapeAlphaChanged)
    Q_PROPERTY(int thickness READ getThickness WRITE setThickness NOTIFY thicknessChanged)
    Q_PROPERTY(int straightLineType READ getStraightLineType WRITE setStraightLineType NOTIFY straightLineTypeChanged)
    Q_PROPERTY(QVariantList authorFilters READ getAuthorFilters WRITE setAuthorFilters NOTIFY authorFiltersChanged)
    Q_PROPERTY(QVariantList annotTypeFilters READ getAnnotTypeFilters WRITE setAnnotTypeFilters NOTIFY annotTypeFiltersChanged)
    Q_PROPERTY(QVariantList drawPaths READ getDrawPaths WRITE setDrawPaths NOTIFY drawPathsChanged)
    Q_PROPERTY(QVariantList currentPath READ getCurrentPath WRITE setCurrentPath NOTIFY currentPathChanged)
    Q_PROPERTY(int currentDrawPage READ getCurrentDrawPage WRITE setCurrentDrawPage NOTIFY currentDrawPageChanged)
    Q_PROPERTY(int textFontSize READ getTextFontSize WRITE setTextFontSize NOTIFY textFontSizeChanged)
    Q_PROPERTY(QString textColor READ getTextColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(int textAlign READ getTextAlign WRITE setTextAlign NOTIFY textAlignChanged)
    Q_PROPERTY(QString textFontName READ getTextFontName WRITE setTextFontName NOTIFY textFontNameChanged)
    Q_PROPERTY(QString textFontPath READ getTextFontPath WRITE setTextFontPath NOTIFY textFontPathChanged)
    Q_PROPERTY(int textDegree READ getTextDegree WRITE setTextDegree NOTIFY textDegreeChanged)
    Q_PROPERTY(bool textBold READ getTextBold WRITE setTextBold NOTIFY textBoldChanged)
    Q_PROPERTY(bool textItalic READ getTextItalic WRITE setTextItalic NOTIFY textItalicChanged)
    Q_PROPERTY(bool textUnderLine READ getTextUnderLine WRITE setTextUnderLine NOTIFY textUnderLineChanged)
    Q_PROPERTY(bool showToolBar READ getShowToolBar WRITE setShowToolBar NOTIFY showToolBarChanged)
    Q_PROPERTY(bool showEdgeBar READ getShowEdgeBar WRITE setShowEdgeBar NOTIFY showEdgeBarChanged)
    Q_PROPERTY(bool showLeftBar READ getShowLeftBar WRITE setShowLeftBar NOTIFY showLeftBarChanged)
    Q_PROPERTY(bool showRightBar READ getShowRightBar WRITE setShowRightBar NOTIFY showRightBarChanged)
    Q_PROPERTY(bool showThumbnail READ getShowThumbnail WRITE setShowThumbnail NOTIFY showThumbnailChanged)
    Q_PROPERTY(bool showOutline READ getShowOutline WRITE setShowOutline NOTIFY showOutlineChanged)
    Q_PROPERTY(bool showBookmark READ getShowBookmark WRITE setShowBookmark NOTIFY showBookmarkChanged)

public:
    explicit WSToolState(QObject* parent = nullptr);

    int getCurrentPage() const { return m_currentPage; }
    void setCurrentPage(int page);
    float getRenderScale() const { return m_renderScale.load(std::memory_order_relaxed); }
    void setRenderScale(float scale);
    // The zoom a user means by x: rounded half away from zero to hundredths (from the shortest
    // decimal form of x, so 2.675 gives 2.68), limited to 0.1 ... 10; NaN gives NaN.
    static float quantizeRenderScale(float x);
    float lastScale() const { return m_lastScale; }
    void setLastScale(float scale);
    float getFitWithScale() const { return m_fitWithScale; }
    void setFitWithScale(float scale);
    WSSignType::ReaderState getReaderType() const { return m_readerType; }
    void setReaderType(WSSignType::ReaderState mode);
    QString getFillColor() const { return m_fillColor; }
    void setFillColor(const QString& color);
    QString getBorderColor() const { return m_borderColor; }
    void setBorderColor(const QString& color);
    QString shapeFillColor() const { return m_shapeFillColor; }
    void setShapeFillColor(const QString& color);
    float getAlpha() const { return m_alpha; }
    void setAlpha(float alpha);
    float annotDrawAlpha() const { return m_annotDrawAlpha; }
    void setAnnotDrawAlpha(float alpha);
    float annotHighlightAlpha() const { return m_annotHighlightAlpha; }
    void setAnnotHighlightAlpha(float alpha);
    float annotShapeAlpha() const { return m_annotShapeAlpha; }
    void setAnnotShapeAlpha(float alpha);
    int getThickness() const { return m_thickness; }
    void setThickness(int thickness);
    int getStraightLineType() const { return m_straightLineType; }
    void setStraightLineType(int type);
    QVariantList getAuthorFilters() const { return m_authorFilters; }
    void setAuthorFilters(const QVariantList& filters);
    QVariantList getAnnotTypeFilters() const { return m_annotTypeFilters; }
    void setAnnotTypeFilters(const QVariantList& filters);
    QVariantList getDrawPaths() const { return m_drawPaths; }
    void setDrawPaths(const QVariantList& paths);
    QVariantList getCurrentPath() const { return m_currentPath; }
    void setCurrentPath(const QVariantList& path);
    int getCurrentDrawPage() const { return m_currentDrawPage; }
    void setCurrentDrawPage(int page);
    int getTextFontSize() const { return m_textFontSize; }
    void setTextFontSize(int size);
    QString getTextColor() const { return m_textColor; }
    void setTextColor(const QString& color);
    int getTextAlign() const { return m_textAlign; }
    void setTextAlign(int align);
    QString getTextFontName() const { return m_textFontName; }
    void setTextFontName(const QString& name);
    QString getTextFontPath() const { return m_textFontPath; }
    void setTextFontPath(const QString& path);
    int getTextDegree() const { return m_textDegree; }
    void setTextDegree(int degree);
    bool getTextBold() const { return m_textBold; }
    void setTextBold(bool value);
    bool getTextItalic() const { return m_textItalic; }
    void setTextItalic(bool value);
    bool getTextUnderLine() const { return m_textUnderLine; }
    void setTextUnderLine(bool value);
    bool getShowToolBar() const { return m_showToolBar; }
    void setShowToolBar(bool value);
    bool getShowEdgeBar() const { return m_showEdgeBar; }
    void setShowEdgeBar(bool value);
    bool getShowLeftBar() const { return m_showLeftBar; }
    void setShowLeftBar(bool value);
    bool getShowRightBar() const { return m_showRightBar; }
    void setShowRightBar(bool value);
    bool getShowThumbnail() const { return m_showThumbnail; }
    void setShowThumbnail(bool value);
    bool getShowOutline() const { return m_showOutline; }
    void setShowOutline(bool value);
    bool getShowBookmark() const { return m_showBookmark; }
    void setShowBookmark(bool value);

    // 0 actual size, 1 fit page, 2 zoom in, 3 zoom out; the bottom bar carries it out.
    Q_INVOKABLE void setZoomType(int type);
    Q_INVOKABLE void readerScaleToFitWidth();
    Q_INVOKABLE void copyTextToClipboard(QString text);
    // "#RRGGBB" or "#AARRGGBB" with the given opacity; transparent for anything else.
    Q_INVOKABLE QColor hexColorToRgba(QString hexColor, float alpha);

signals:
    void currentPageChanged(int page);
    void renderScaleChanged(float newRenderScale);
    void lastScaleChanged();
    void fitWithScaleChanged(float fitScale);
    void readerTypeChanged(WSSignType::ReaderState readerType);
    void fillColorChanged(QString fillColor);
    void borderColorChanged(QString borderColor);
    void shapeFillColorChanged();
    void alphaChanged(float alpha);
    void annotDrawAlphaChanged(float alpha);
    void annotHighlightAlphaChanged();
    void annotShapeAlphaChanged();
    void thicknessChanged(int thickness);
    void straightLineTypeChanged(int newStraightLineType);
    void authorFiltersChanged();
    void annotTypeFiltersChanged();
    void drawPathsChanged();
    void currentPathChanged();
    void currentDrawPageChanged();
    void textFontSizeChanged();
    void textColorChanged();
    void textAlignChanged();
    void textFontNameChanged();
    void textFontPathChanged();
    void textDegreeChanged();
    void textBoldChanged();
    void textItalicChanged();
    void textUnderLineChanged();
    void showToolBarChanged(bool value);
    void showEdgeBarChanged(bool value);
    void showLeftBarChanged(bool value);
    void showRightBarChanged(bool value);
    void showThumbnailChanged(bool value);
    void showOutlineChanged(bool value);
    void showBookmarkChanged(bool value);
    void zoomTypeChanged(int type);
    void fitWidthChanged();

protected:
    // The document's side of a mode change: called with the mode being left, before the change,
    // and with the new mode, after it. Nothing happens here.
    virtual void leaveReaderType(WSSignType::ReaderState /*mode*/) { }
    virtual void enterReaderType(WSSignType::ReaderState /*mode*/) { }
    // The pending strokes are to become an ink item of currentDrawPage (the mode or the page
    // changes); called only when there are some.
    virtual void endPendingInk() { }
    // Restyles the selected items of the given kinds (every kind for an empty list).
    virtual void restyleSelected(const QList<int>& /*kinds*/, const std::function<void(WSSignData*)>& /*apply*/) { }
    // Back to the first page without a signal: the views rebuild their page lists anyway.
    void resetCurrentPageQuietly() { m_currentPage = 0; }

private:
    int m_currentPage = 0;
    // Read by the page item on Qt Quick's render thread without a lock.
    std::atomic<float> m_renderScale { 1.0f };
    float m_lastScale = 1.0f;
    float m_fitWithScale = 1.0f;
    WSSignType::ReaderState m_readerType = WSSignType::Normal;
    QString m_fillColor;
    QString m_borderColor;
    QString m_shapeFillColor;
    float m_alpha = 1.0f;
    float m_annotDrawAlpha = 0.5f;
    float m_annotHighlightAlpha = 1.0f;
    float m_annotShapeAlpha = 1.0f;
    int m_thickness = 5;
    int m_straightLineType = 0;
    QVariantList m_authorFilters;
    QVariantList m_annotTypeFilters;
    QVariantList m_drawPaths;
    QVariantList m_currentPath;
    int m_currentDrawPage = -1;
    int m_textFontSize = 14;
    QString m_textColor = QStringLiteral("#000000");
    int m_textAlign = 0;
    static QString defaultTextFontName();
    QString m_textFontName = defaultTextFontName();
    QString m_textFontPath = QStringLiteral("qrc:/icons/resources/PingFangSCRegular.ttf");
    int m_textDegree = 0;
    bool m_textBold = false;
    bool m_textItalic = false;
    bool m_textUnderLine = false;
    bool m_showToolBar = true;
    bool m_showEdgeBar = true;
    bool m_showLeftBar = true;
    bool m_showRightBar = true;
    bool m_showThumbnail = false;
    bool m_showOutline = false;
    bool m_showBookmark = false;
};
