/*
 * Keeps the bottom bar's zoom and page state in step with a WSDocument. setDocument connects the
 * document's page and zoom signals to updatePages and updateZoom and runs both once. Each
 * recomputes its fields and emits one signal. choose works the other way, asking the document for
 * a zoom, and the bar's own fields change only when the document signals back.
 */
#include "WSBottomBarState.h"

#include "WSDocument.h"

#include <QStringList>
#include <cmath>

namespace {
// The zoom factors of the presets, by entry index, in the same order as the texts in presetIndex.
const double kPresets[WSBottomBarState::PresetCount] = { 0.5, 0.75, 1.0, 1.25, 1.5, 2.0 };
}

WSBottomBarState::WSBottomBarState(QObject* parent)
    : QObject(parent)
{
}

void WSBottomBarState::setDocument(WSDocument* document)
{
    if (m_document == document)
        return;
    // updateZoom and updatePages do not check m_document. They are reached only through these
    // connections and the calls just below, made while a document is set.
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (document) {
        connect(document, &WSDocument::currentPageChanged, this, &WSBottomBarState::updatePages);
        connect(document, &WSDocument::pageCountChanged, this, &WSBottomBarState::updatePages);
        connect(document, &WSDocument::renderScaleChanged, this, &WSBottomBarState::updateZoom);
        connect(document, &WSDocument::fitWithScaleChanged, this, &WSBottomBarState::updateZoom);
        updatePages();
        updateZoom();
    }
    emit documentChanged();
}

QString WSBottomBarState::percentOf(double scale)
{
    // The scale is rounded to one decimal of a percent: 1.3333 gives 1333.3, which rounds to 1333,
    // divided by 10 gives "133.3", and 1.0 gives "100.0", trimmed to "100".
    QString text = QString::number(std::round(scale * 1000) / 10, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

int WSBottomBarState::presetIndex(const QString& percentText)
{
    static const QStringList presets = { "50", "75", "100", "125", "150", "200" };
    return presets.indexOf(percentText);
}

void WSBottomBarState::updateZoom()
{
    const double scale = m_document->getRenderScale();
    m_percentText = percentOf(scale);
    const int preset = presetIndex(m_percentText);
    // A preset wins over the fitted zoom, so a fitted zoom of exactly 100 % shows the preset. With
    // fit 0.874 and scale 0.87 the gap is 0.004, which gives FitWidthEntry.
    if (preset >= 0)
        m_zoomIndex = preset;
    else if (std::abs(double(m_document->getFitWithScale()) - scale) <= 0.01)
        m_zoomIndex = FitWidthEntry;
    else
        m_zoomIndex = -1;
    emit zoomChanged();
}

void WSBottomBarState::updatePages()
{
    // Runs at open too: the count as opened (a long book's page tree may still be walked).
    const int count = m_document->provisionalPageCount();
    const int page = m_document->getCurrentPage();
    const bool single = count <= 1;
    // A single page, or none, disables both directions.
    m_canGoBack = !single && page > 0;
    m_canGoForward = !single && page < count - 1;
    emit pagesChanged();
}

void WSBottomBarState::choose(int index)
{
    if (!m_document)
        return;
    if (index >= 0 && index < PresetCount)
        m_document->setRenderScale(float(kPresets[index]));
    else if (index == ActualSizeEntry)
        m_document->setRenderScale(1.0f);
    else if (index == FitWidthEntry)
        m_document->readerScaleToFitWidth();
}
