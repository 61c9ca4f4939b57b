// The reader's tool state: mode, zoom, colours, opacities, widths, text style and panel flags.
// It lives in memory only; several setters also ask the document to restyle the selected items.
#include "tools/WSToolState.h"
#include "WSSignData.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QSysInfo>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Two tool floats are the same setting when they agree to about five significant digits.
bool fuzzySame(float a, float b)
{
    // The difference, times 100000, must not exceed the smaller magnitude. Example: 0.5 and
    // 0.500004 differ by 4e-6, which gives 0.4 ≤ 0.5, so they are the same. 0.5 and 0.50001 give
    // 1.0 > 0.5, so they differ. When either value is 0 only exact equality counts, and NaN is
    // never the same as anything, itself included.
    return std::fabs(a - b) * 100000.f <= std::min(std::fabs(a), std::fabs(b));
}

// The zoom range that quantizeRenderScale clamps every finite result into.
constexpr float kMinRenderScale = 0.1f;
constexpr float kMaxRenderScale = 10.0f;

} // namespace

// Every setting starts from its member initialiser; nothing is loaded.
WSToolState::WSToolState(QObject* parent)
    : QObject(parent)
{ }

// Runs for each object as the initialiser of m_textFontName. The platform Qt reports picks one of
// two names.
QString WSToolState::defaultTextFontName()
{
    if (QSysInfo::productType() == QLatin1String("windows"))
        return QStringLiteral("华文宋体");
    return QStringLiteral("STSong");
}

// ---- zoom ----------------------------------------------------------------------------------

float WSToolState::quantizeRenderScale(float x)
{
    // NaN is handed back unchanged, and setRenderScale treats a NaN result as no change.
    if (std::isnan(x))
        return x;
    // Beyond the limits the rounding cannot bring a value back inside them.
    if (x >= 11.0f)
        return kMaxRenderScale;
    // With the check above, only finite values in [0.05, 11) reach the text conversion. Negatives
    // and -infinity end here at 0.1, +infinity above at 10.
    if (x < 0.05f)
        return kMinRenderScale;
    // Round the decimal a user typed, not its binary neighbour: 2.675f is 2.67499995... in
    // binary, yet it stands for 2.675 and must give 2.68. The shortest fixed form that reads
    // back as the same float is that decimal.
    char buf[64];
    // With no precision given, fixed format writes the shortest text that reads back as x. For
    // values under 11 this fits the buffer easily.
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    const std::string text(buf, res.ptr);
    const auto dot = text.find('.');
    long long whole = std::stoll(text.substr(0, dot));
    // Without a dot, as with "3", the fraction is empty and is padded to "000" next. resize also
    // drops digits past the third, which cannot change the result: "2.6749" keeps "674" and rounds
    // down.
    std::string frac = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    frac.resize(3, '0');
    // Example: "2.675" gives whole 2 and frac "675", so 200 + 60 + 7 = 267. The third digit '5'
    // raises it to 268, which is 2.68.
    long long hundredths = whole * 100 + (frac[0] - '0') * 10 + (frac[1] - '0');
    if (frac[2] >= '5')
        ++hundredths; // half away from zero (x is positive here)
    double rounded = double(hundredths) / 100.0;
    // Rounding can step past a limit: 10.996 gives 1100, which is 11.0 and is clamped to 10.
    // Values from 0.05 to 0.094 give 0.05 to 0.09 and are raised to 0.1.
    if (rounded > kMaxRenderScale)
        rounded = kMaxRenderScale;
    if (rounded < 0.1)
        rounded = 0.1;
    return float(rounded);
}

void WSToolState::setRenderScale(float scale)
{
    const float result = quantizeRenderScale(scale);
    const float current = getRenderScale();
    // The comparison uses the quantized value, so asking for 1.001 at zoom 1.0 changes nothing and
    // emits nothing.
    if (std::isnan(result) || result == current)
        return;
    // The page view reads the old zoom to keep the point under its centre in place.
    m_lastScale = current;
    // m_lastScale is written directly, without lastScaleChanged, before the new zoom is stored. A
    // renderScaleChanged handler therefore sees both the old and the new zoom.
    m_renderScale.store(result, std::memory_order_relaxed);
    emit renderScaleChanged(result);
}

void WSToolState::setLastScale(float scale)
{
    // Unlike setFitWithScale below, which compares exactly, this tolerates float noise.
    if (fuzzySame(m_lastScale, scale))
        return;
    m_lastScale = scale;
    emit lastScaleChanged();
}

void WSToolState::setFitWithScale(float scale)
{
    if (m_fitWithScale == scale)
        return;
    m_fitWithScale = scale;
    emit fitWithScaleChanged(scale);
}

void WSToolState::setCurrentPage(int page)
{
    if (m_currentPage == page)
        return;
    m_currentPage = page;
    emit currentPageChanged(page);
}

void WSToolState::setZoomType(int type)
{
    // Nothing is stored and the signal fires on every call, so pressing zoom-in twice acts twice.
    emit zoomTypeChanged(type);
}

void WSToolState::readerScaleToFitWidth()
{
    emit fitWidthChanged();
}

// ---- mode ----------------------------------------------------------------------------------

void WSToolState::setReaderType(WSSignType::ReaderState mode)
{
    // Order matters. leaveReaderType runs while m_readerType still holds the old mode.
    // endPendingInk runs after enterReaderType, with the new mode already stored. The signal comes
    // last, once every hook has run.
    if (m_readerType == mode)
        return;
    leaveReaderType(m_readerType);
    m_readerType = mode;
    enterReaderType(mode);
    if (!m_drawPaths.isEmpty())
        endPendingInk();
    emit readerTypeChanged(mode);
}

// ---- colours, opacities, widths --------------------------------------------------------------

void WSToolState::setFillColor(const QString& color)
{
    if (m_fillColor == color)
        return;
    m_fillColor = color;
    emit fillColorChanged(color);
    // Free text keeps its own colours (its format panel sets them).
    restyleSelected({ WSSignType::AnnotData, WSSignType::AnnotRectData, WSSignType::AnnotCircleData,
                      WSSignType::AnnotLineData, WSSignType::AnnotArrowLineData, WSSignType::AnnotCloudData,
                      WSSignType::AnnotDuobianData, WSSignType::AnnotLinesData, WSSignType::AnnotDrawData,
                      WSSignType::AnnotHighlightData },
                    [&](WSSignData* item) { item->setFillColor(color); });
}

void WSToolState::setBorderColor(const QString& color)
{
    if (m_borderColor == color)
        return;
    m_borderColor = color;
    emit borderColorChanged(color);
    // Only rectangles and circles take a border colour from the tool.
    restyleSelected({ WSSignType::AnnotRectData, WSSignType::AnnotCircleData },
                    [&](WSSignData* item) { item->setBorderColor(color); });
}

void WSToolState::setShapeFillColor(const QString& color)
{
    if (m_shapeFillColor == color)
        return;
    m_shapeFillColor = color;
    // Stored and signalled only. No selected item is restyled.
    emit shapeFillColorChanged();
}

void WSToolState::setAlpha(float alpha)
{
    if (fuzzySame(m_alpha, alpha))
        return;
    m_alpha = alpha;
    emit alphaChanged(alpha);
    // An empty kind list reaches every selected item, so a highlight selected among shapes takes
    // this opacity too.
    restyleSelected({}, [&](WSSignData* item) { item->setAlpha(alpha); });
}

void WSToolState::setAnnotDrawAlpha(float alpha)
{
    if (fuzzySame(m_annotDrawAlpha, alpha))
        return;
    m_annotDrawAlpha = alpha;
    emit annotDrawAlphaChanged(alpha);
    emit alphaChanged(alpha);
    restyleSelected({ WSSignType::AnnotDrawData }, [&](WSSignData* item) { item->setAlpha(alpha); });
}

void WSToolState::setAnnotHighlightAlpha(float alpha)
{
    if (fuzzySame(m_annotHighlightAlpha, alpha))
        return;
    m_annotHighlightAlpha = alpha;
    emit annotHighlightAlphaChanged();
    restyleSelected({ WSSignType::AnnotHighlightData }, [&](WSSignData* item) { item->setAlpha(alpha); });
}

void WSToolState::setAnnotShapeAlpha(float alpha)
{
    if (fuzzySame(m_annotShapeAlpha, alpha))
        return;
    m_annotShapeAlpha = alpha;
    // Unlike the ink and highlight opacities, this restyles nothing.
    emit annotShapeAlphaChanged();
}

void WSToolState::setThickness(int thickness)
{
    if (m_thickness == thickness)
        return;
    m_thickness = thickness;
    // Here the items are restyled before the signal, whereas the colour setters signal first.
    restyleSelected({ WSSignType::AnnotRectData, WSSignType::AnnotCircleData, WSSignType::AnnotLineData,
                      WSSignType::AnnotArrowLineData, WSSignType::AnnotDrawData },
                    [&](WSSignData* item) { item->setThickness(thickness); });
    emit thicknessChanged(thickness);
}

void WSToolState::setStraightLineType(int type)
{
    if (m_straightLineType == type)
        return;
    m_straightLineType = type;
    // Ink strokes take the line type as well as straight lines and arrows.
    restyleSelected({ WSSignType::AnnotLineData, WSSignType::AnnotArrowLineData, WSSignType::AnnotDrawData },
                    [&](WSSignData* item) { item->setLineType(type); });
    emit straightLineTypeChanged(type);
}

QColor WSToolState::hexColorToRgba(QString hexColor, float alpha)
{
    const QColor transparent(0, 0, 0, 0);
    // "#RGB" and colour names are turned away here, although QColor would parse them.
    if (!hexColor.startsWith(QLatin1Char('#')) || (hexColor.size() != 7 && hexColor.size() != 9))
        return transparent;
    QColor color(hexColor);
    // A string of the right length can still fail, for instance one with a non-hex digit.
    if (!color.isValid()) {
        qWarning() << "Failed to parse color:" << hexColor;
        return transparent;
    }
    // The given opacity replaces any alpha read from "#AARRGGBB". Values above 1 become 1, and NaN
    // gives full transparency.
    color.setAlphaF(std::isnan(alpha) ? 0.f : std::clamp(alpha, 0.f, 1.f));
    return color;
}

void WSToolState::copyTextToClipboard(QString text)
{
    // With no clipboard the text is dropped without notice.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

// ---- filters and pending ink -----------------------------------------------------------------

void WSToolState::setAuthorFilters(const QVariantList& filters)
{
    if (m_authorFilters == filters)
        return;
    m_authorFilters = filters;
    emit authorFiltersChanged();
}

void WSToolState::setAnnotTypeFilters(const QVariantList& filters)
{
    if (m_annotTypeFilters == filters)
        return;
    m_annotTypeFilters = filters;
    emit annotTypeFiltersChanged();
}

void WSToolState::setDrawPaths(const QVariantList& paths)
{
    // Lists compare element by element, so writing an equal list emits nothing. An emptied list
    // does not call endPendingInk.
    if (m_drawPaths == paths)
        return;
    m_drawPaths = paths;
    emit drawPathsChanged();
}

void WSToolState::setCurrentPath(const QVariantList& path)
{
    if (m_currentPath == path)
        return;
    m_currentPath = path;
    emit currentPathChanged();
}

void WSToolState::setCurrentDrawPage(int page)
{
    if (m_currentDrawPage == page)
        return;
    // Strokes belong to one page: those of the previous page become its ink item first.
    if (!m_drawPaths.isEmpty())
        endPendingInk();
    // The page is stored after endPendingInk, so the hook still sees the previous page as
    // currentDrawPage.
    m_currentDrawPage = page;
    emit currentDrawPageChanged();
}

// ---- text style ----------------------------------------------------------------------------

void WSToolState::setTextFontSize(int size)
{
    if (m_textFontSize == size)
        return;
    // The text-style setters store and signal only. They restyle no item, and their signals carry
    // no value.
    m_textFontSize = size;
    emit textFontSizeChanged();
}

void WSToolState::setTextColor(const QString& color)
{
    if (m_textColor == color)
        return;
    m_textColor = color;
    emit textColorChanged();
}

void WSToolState::setTextAlign(int align)
{
    if (m_textAlign == align)
        return;
    m_textAlign = align;
    emit textAlignChanged();
}

void WSToolState::setTextFontName(const QString& name)
{
    if (m_textFontName == name)
        return;
    m_textFontName = name;
    emit textFontNameChanged();
}

void WSToolState::setTextFontPath(const QString& path)
{
    if (m_textFontPath == path)
        return;
    m_textFontPath = path;
    emit textFontPathChanged();
}

void WSToolState::setTextDegree(int degree)
{
    if (m_textDegree == degree)
        return;
    m_textDegree = degree;
    emit textDegreeChanged();
}

void WSToolState::setTextBold(bool value)
{
    if (m_textBold == value)
        return;
    m_textBold = value;
    emit textBoldChanged();
}

void WSToolState::setTextItalic(bool value)
{
    if (m_textItalic == value)
        return;
    m_textItalic = value;
    emit textItalicChanged();
}

void WSToolState::setTextUnderLine(bool value)
{
    if (m_textUnderLine == value)
        return;
    m_textUnderLine = value;
    emit textUnderLineChanged();
}

// ---- panels --------------------------------------------------------------------------------

void WSToolState::setShowToolBar(bool value)
{
    if (m_showToolBar == value)
        return;
    m_showToolBar = value;
    emit showToolBarChanged(value);
}

void WSToolState::setShowEdgeBar(bool value)
{
    if (m_showEdgeBar == value)
        return;
    // Both side bars follow the edge flag, and each signals only when it actually changes.
    // Example: with left shown and right hidden, hiding the edge bar signals left and edge but not
    // right.
    m_showEdgeBar = value;
    if (m_showLeftBar != value) {
        m_showLeftBar = value;
        emit showLeftBarChanged(value);
    }
    if (m_showRightBar != value) {
        m_showRightBar = value;
        emit showRightBarChanged(value);
    }
    emit showEdgeBarChanged(value);
}

void WSToolState::setShowLeftBar(bool value)
{
    if (m_showLeftBar == value)
        return;
    m_showLeftBar = value;
    // The edge flag follows as "either side shown" but gets no signal of its own. Hiding the right
    // bar while the left is hidden clears it.
    m_showEdgeBar = m_showLeftBar || m_showRightBar;
    emit showLeftBarChanged(value);
}

void WSToolState::setShowRightBar(bool value)
{
    if (m_showRightBar == value)
        return;
    m_showRightBar = value;
    m_showEdgeBar = m_showLeftBar || m_showRightBar;
    emit showRightBarChanged(value);
}

void WSToolState::setShowThumbnail(bool value)
{
    if (m_showThumbnail == value)
        return;
    m_showThumbnail = value;
    // Thumbnail and outline exclude each other. Any change here clears the outline without
    // showOutlineChanged, even when hiding the thumbnails.
    m_showOutline = false;
    emit showThumbnailChanged(value);
}

void WSToolState::setShowOutline(bool value)
{
    if (m_showOutline == value)
        return;
    m_showOutline = value;
    // The same exclusion from the other side: the thumbnail flag is cleared silently.
    m_showThumbnail = false;
    emit showOutlineChanged(value);
}

void WSToolState::setShowBookmark(bool value)
{
    if (m_showBookmark == value)
        return;
    m_showBookmark = value;
    // Bookmarks are independent of the other panels.
    emit showBookmarkChanged(value);
}
