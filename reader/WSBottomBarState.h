#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class WSDocument;
// The property holds a WSDocument*: the meta-object needs the complete type.
Q_MOC_INCLUDE("WSDocument.h")

// What the bar under the page view shows: the zoom as a percentage, which entry of the zoom box
// it is, whether the zoom can go further down or up, and which page buttons lead anywhere. It
// follows the document's zoom, fitted zoom, page and page count by itself.
class WSBottomBarState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(WSDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    // The zoom without "%": one decimal at most, none when it is whole ("33", "12.5").
    Q_PROPERTY(QString percentText READ percentText NOTIFY zoomChanged)
    // The zoom box's entry: a preset, FitWidthEntry when the zoom is the fitted one, else -1.
    Q_PROPERTY(int zoomIndex READ zoomIndex NOTIFY zoomChanged)
    Q_PROPERTY(bool canShrink READ canShrink NOTIFY zoomChanged)
    Q_PROPERTY(bool canEnlarge READ canEnlarge NOTIFY zoomChanged)
    // First and previous page; next and last page.
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY pagesChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY pagesChanged)

public:
    // The zoom box's entries after the six presets (50 % … 200 %).
    enum { PresetCount = 6,
           ActualSizeEntry = 6,
           FitWidthEntry = 7 };

    explicit WSBottomBarState(QObject* parent = nullptr);

    WSDocument* document() const { return m_document; }
    void setDocument(WSDocument* document);
    QString percentText() const { return m_percentText; }
    int zoomIndex() const { return m_zoomIndex; }
    bool canShrink() const { return m_percentText != QLatin1String("10"); }
    bool canEnlarge() const { return m_percentText != QLatin1String("1000"); }
    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }

    // An entry of the zoom box chosen: a preset, the actual size or the width of the view.
    Q_INVOKABLE void choose(int index);

    static QString percentOf(double scale);
    // The entry of percentText among the presets, -1 when none.
    static int presetIndex(const QString& percentText);

signals:
    void documentChanged();
    void zoomChanged();
    void pagesChanged();

private:
    void updateZoom();
    void updatePages();

    QPointer<WSDocument> m_document;
    QString m_percentText = QStringLiteral("100");
    int m_zoomIndex = FitWidthEntry;
    bool m_canGoBack = true;
    bool m_canGoForward = true;
};
