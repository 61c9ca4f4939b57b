// The reader's tool state: mode, zoom, colours, opacities, widths, text style and panel flags.
// It lives in memory only; several setters also restyle the items the user has selected.
#include "WSDocument.h"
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
    // Two values are the same when their difference, times 100000, is at most the smaller
    // magnitude. For example, 1.0 and 1.000005 give 0.5 ≤ 1, so they are the same, while 1.0 and
    // 1.00002 give 2 > 1, so they differ. If either value is zero, only an exact match counts. NaN
    // never matches, so a setter given NaN always stores it.
    return std::fabs(a - b) * 100000.f <= std::min(std::fabs(a), std::fabs(b));
}

// These bounds apply both to out-of-range input and to the rounded result, so the zoom stays
// within 0.1 to 10.
constexpr float kMinRenderScale = 0.1f;
constexpr float kMaxRenderScale = 10.0f;

} // namespace

QString WSDocument::defaultTextFontName()
{
    // QSysInfo::productType() reports "windows" on Windows. That platform gets the first font
    // name, and every other platform gets the second.
    if (QSysInfo::productType() == QLatin1String("windows"))
        return QStringLiteral("华文宋体");
    return QStringLiteral("STSong");
}

// ---- zoom ----------------------------------------------------------------------------------

float WSDocument::quantizeRenderScale(float x)
{
    if (std::isnan(x))
        return x;
    // Beyond the limits the rounding cannot bring a value back inside them.
    if (x >= 11.0f)
        return kMaxRenderScale;
    // This catches zero and negative input too. Values from 0.05 up to 0.1 are rounded first and
    // then raised to 0.1 below.
    if (x < 0.05f)
        return kMinRenderScale;
    // Round the decimal a user typed, not its binary neighbour: 2.675f is 2.67499995... in
    // binary, yet it stands for 2.675 and must give 2.68. The shortest fixed form that reads
    // back as the same float is that decimal.
    char buf[64];
    // With fixed format and no precision, to_chars writes the shortest digits that read back as
    // the same float. Because x is below 11 here, the buffer is ample.
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    const std::string text(buf, res.ptr);
    const auto dot = text.find('.');
    // When the text has no dot, substr(0, npos) takes the whole string as the integer part.
    long long whole = std::stoll(text.substr(0, dot));
    std::string frac = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    // Pads or cuts the fraction to exactly three digits. For example, "5" becomes "500", and
    // "2349" becomes "234".
    frac.resize(3, '0');
    // Only the first two fraction digits are kept here. The third digit decides rounding, and any
    // digits after it are ignored. For example, 1.2349 becomes 123 hundredths, which is 1.23.
    long long hundredths = whole * 100 + (frac[0] - '0') * 10 + (frac[1] - '0');
    if (frac[2] >= '5')
        ++hundredths; // half away from zero (x is positive here)
    double rounded = double(hundredths) / 100.0;
    // A value just under 11, such as 10.996, rounds to 1100 hundredths, which is 11.0. That is
    // then clamped to 10.
    if (rounded > kMaxRenderScale)
        rounded = kMaxRenderScale;
    // This is the same value as kMinRenderScale. It lifts results such as 0.05, which is 5
    // hundredths, up to 0.1.
    if (rounded < 0.1)
        rounded = 0.1;
    return float(rounded);
}

void WSDocument::setRenderScale(float scale)
{
    const float result = quantizeRenderScale(scale);
    const float current = getRenderScale();
    // A NaN input passes through quantizeRenderScale unchanged and is refused here. An input that
    // rounds to the current zoom emits nothing.
    if (std::isnan(result) || result == current)
        return;
    // The page view reads the old zoom to keep the point under its centre in place.
    m_lastScale = current;
    // The old zoom is recorded before the new value is stored and announced. No lastScaleChanged
    // signal is emitted for this update.
    m_renderScale.store(result, std::memory_order_relaxed);
    emit renderScaleChanged(result);
}

void WSDocument::setLastScale(float scale)
{
    if (fuzzySame(m_lastScale, scale))
        return;
    m_lastScale = scale;
    emit lastScaleChanged();
}

void WSDocument::setFitWithScale(float scale)
{
    // The comparison is exact, unlike the fuzzy one used for the last scale.
    if (m_fitWithScale == scale)
        return;
    m_fitWithScale = scale;
    emit fitWithScaleChanged(scale);
}

void WSDocument::setCurrentPage(int page)
{
    if (m_currentPage == page)
        return;
    m_currentPage = page;
    emit currentPageChanged(page);
}

void WSDocument::setZoomType(int type)
{
    // Nothing is stored. Every call emits the signal, even when the type repeats.
    emit zoomTypeChanged(type);
}

void WSDocument::readerScaleToFitWidth()
{
    emit fitWidthChanged();
}

// ---- mode ----------------------------------------------------------------------------------

void WSDocument::setReaderType(WSSignType::ReaderState mode)
{
    if (m_readerType == mode)
        return;
    // Crop data is removed only when leaving crop mode, and this happens before the new mode is
    // stored.
    if (m_readerType == WSSignType::EditCrop)
        removeCropData();
    m_readerType = mode;
    // A tool works on new items; only returning to reading keeps the selection.
    if (mode != WSSignType::Normal)
        selectSignData(nullptr);
    // Pending strokes become an ink item before readerTypeChanged is emitted, so listeners already
    // see that item.
    if (!m_drawPaths.isEmpty())
        convertDrawDataToSignData();
    emit readerTypeChanged(mode);
}

// ---- colours, opacities, widths --------------------------------------------------------------

void WSDocument::setFillColor(const QString& color)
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

void WSDocument::setBorderColor(const QString& color)
{
    // Only rectangles and circles take a border colour from the tool.
    if (m_borderColor == color)
        return;
    m_borderColor = color;
    emit borderColorChanged(color);
    restyleSelected({ WSSignType::AnnotRectData, WSSignType::AnnotCircleData },
                    [&](WSSignData* item) { item->setBorderColor(color); });
}

void WSDocument::setShapeFillColor(const QString& color)
{
    if (m_shapeFillColor == color)
        return;
    m_shapeFillColor = color;
    // The shape fill colour is stored for new shapes only. No selected item is restyled.
    emit shapeFillColorChanged();
}

void WSDocument::setAlpha(float alpha)
{
    if (fuzzySame(m_alpha, alpha))
        return;
    m_alpha = alpha;
    emit alphaChanged(alpha);
    restyleSelected({}, [&](WSSignData* item) { item->setAlpha(alpha); });
}

void WSDocument::setAnnotDrawAlpha(float alpha)
{
    if (fuzzySame(m_annotDrawAlpha, alpha))
        return;
    m_annotDrawAlpha = alpha;
    emit annotDrawAlphaChanged(alpha);
    // Both signals are emitted, so listeners on the general opacity follow the ink opacity as
    // well.
    emit alphaChanged(alpha);
    restyleSelected({ WSSignType::AnnotDrawData }, [&](WSSignData* item) { item->setAlpha(alpha); });
}

void WSDocument::setAnnotHighlightAlpha(float alpha)
{
    if (fuzzySame(m_annotHighlightAlpha, alpha))
        return;
    m_annotHighlightAlpha = alpha;
    emit annotHighlightAlphaChanged();
    restyleSelected({ WSSignType::AnnotHighlightData }, [&](WSSignData* item) { item->setAlpha(alpha); });
}

void WSDocument::setAnnotShapeAlpha(float alpha)
{
    if (fuzzySame(m_annotShapeAlpha, alpha))
        return;
    m_annotShapeAlpha = alpha;
    // The shape opacity is kept for new shapes only. No selected item is restyled.
    emit annotShapeAlphaChanged();
}

void WSDocument::setThickness(int thickness)
{
    if (m_thickness == thickness)
        return;
    m_thickness = thickness;
    // Selected items are restyled before thicknessChanged is emitted. The line-type setter below
    // follows the same order.
    restyleSelected({ WSSignType::AnnotRectData, WSSignType::AnnotCircleData, WSSignType::AnnotLineData,
                      WSSignType::AnnotArrowLineData, WSSignType::AnnotDrawData },
                    [&](WSSignData* item) { item->setThickness(thickness); });
    emit thicknessChanged(thickness);
}

void WSDocument::setStraightLineType(int type)
{
    if (m_straightLineType == type)
        return;
    m_straightLineType = type;
    restyleSelected({ WSSignType::AnnotLineData, WSSignType::AnnotArrowLineData, WSSignType::AnnotDrawData },
                    [&](WSSignData* item) { item->setLineType(type); });
    emit straightLineTypeChanged(type);
}

QColor WSDocument::hexColorToRgba(QString hexColor, float alpha)
{
    const QColor transparent(0, 0, 0, 0);
    // Only "#RRGGBB" and "#AARRGGBB" lengths are accepted, so short forms such as "#FFF" give
    // transparent.
    if (!hexColor.startsWith(QLatin1Char('#')) || (hexColor.size() != 7 && hexColor.size() != 9))
        return transparent;
    QColor color(hexColor);
    if (!color.isValid()) {
        qWarning() << "Failed to parse color:" << hexColor;
        return transparent;
    }
    // The requested alpha replaces any alpha digits in the string. NaN gives 0, and other values
    // are clamped: 1.5 becomes 1 and -0.2 becomes 0. For example, "#FF0000" with 0.5 gives
    // half-transparent red.
    color.setAlphaF(std::isnan(alpha) ? 0.f : std::clamp(alpha, 0.f, 1.f));
    return color;
}

void WSDocument::copyTextToClipboard(QString text)
{
    // The text goes to the system clipboard, not the mouse-selection buffer.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

// ---- filters and pending ink -----------------------------------------------------------------

void WSDocument::setAuthorFilters(const QVariantList& filters)
{
    if (m_authorFilters == filters)
        return;
    m_authorFilters = filters;
    emit authorFiltersChanged();
}

void WSDocument::setAnnotTypeFilters(const QVariantList& filters)
{
    if (m_annotTypeFilters == filters)
        return;
    m_annotTypeFilters = filters;
    emit annotTypeFiltersChanged();
}

void WSDocument::setDrawPaths(const QVariantList& paths)
{
    // List equality stops a repeated assignment from emitting again.
    if (m_drawPaths == paths)
        return;
    m_drawPaths = paths;
    emit drawPathsChanged();
}

void WSDocument::setCurrentPath(const QVariantList& path)
{
    if (m_currentPath == path)
        return;
    m_currentPath = path;
    emit currentPathChanged();
}

void WSDocument::setCurrentDrawPage(int page)
{
    if (m_currentDrawPage == page)
        return;
    // Strokes belong to one page: those of the previous page become its ink item first.
    if (!m_drawPaths.isEmpty())
        convertDrawDataToSignData();
    m_currentDrawPage = page;
    emit currentDrawPageChanged();
}

WSSignData* WSDocument::convertDrawDataToSignData()
{
    WSSignData* item = newDrawRecord(m_drawPaths, m_currentDrawPage);
    // When no ink item can be built, m_drawPaths is left untouched, so the strokes stay pending.
    if (!item)
        return nullptr;
    insertSignData(m_currentDrawPage, item);
    // The strokes are cleared only after the ink item is inserted, and the in-progress path is
    // cleared with them.
    setDrawPaths({});
    setCurrentPath({});
    return item;
}

WSSignData* WSDocument::newDrawRecord(const QVariantList& strokes, int pageNumber)
{
    if (strokes.isEmpty())
        return nullptr;
    // The padding is half the stroke width plus 10 on every side. For example, a thickness of 4
    // gives 12.
    const double margin = m_thickness * 0.5 + 10;
    double left = qInf(), top = qInf(), right = -qInf(), bottom = -qInf();
    for (const QVariant& stroke : strokes) {
        for (const QVariant& v : stroke.toList()) {
            const QPointF p = v.toPointF();
            // The box grows to cover each point, padded by the margin. A single point at (100, 50)
            // with a margin of 12 yields the box (88, 38, 24, 24).
            left = std::min(left, p.x() - margin);
            top = std::min(top, p.y() - margin);
            right = std::max(right, p.x() + margin);
            bottom = std::max(bottom, p.y() + margin);
        }
    }
    // No stroke has a point (or a point is not a number): keep the strokes pending.
    if (!(right - left > 0) || !(bottom - top > 0) || !std::isfinite(right - left) || !std::isfinite(bottom - top))
        return nullptr;
    const QRectF box(left, top, right - left, bottom - top);
    QVariantList normalised;
    for (const QVariant& stroke : strokes) {
        QVariantList points;
        for (const QVariant& v : stroke.toList()) {
            const QPointF p = v.toPointF();
            // Each point becomes a fraction of the padded box. In the example above, (100, 50)
            // becomes (0.5, 0.5), and real points never reach 0 or 1.
            points.append(QPointF((p.x() - box.left()) / box.width(), (p.y() - box.top()) / box.height()));
        }
        normalised.append(QVariant(points));
    }

    auto* item = new WSSignData(this);
    item->setSignType(WSSignType::AnnotDrawData);
    // Ink is marked new and given a temporary number. Replies are created with isNew false and
    // annotation number 0.
    item->setIsNew(true);
    item->setPageNumber(pageNumber);
    item->setPageSize(getPageSize(pageNumber));
    item->setIsSelect(false);
    item->setFillColor(m_fillColor);
    item->setThickness(m_thickness);
    // New ink takes the ink opacity, not the general one.
    item->setAlpha(m_annotDrawAlpha);
    item->setRectInPDF(box);
    item->setDrawPaths(normalised);
    item->setLineType(m_straightLineType);
    item->setTmpAnnotNum(newTmpAnnotNum());
    item->setAuthor(newAnnotationAuthor());
    return item;
}

// ---- text style ----------------------------------------------------------------------------

void WSDocument::setTextFontSize(int size)
{
    // The text style setters only store the value and signal. Unlike the colour setters, they
    // restyle no selected item.
    if (m_textFontSize == size)
        return;
    m_textFontSize = size;
    emit textFontSizeChanged();
}

void WSDocument::setTextColor(const QString& color)
{
    if (m_textColor == color)
        return;
    m_textColor = color;
    emit textColorChanged();
}

void WSDocument::setTextAlign(int align)
{
    if (m_textAlign == align)
        return;
    m_textAlign = align;
    emit textAlignChanged();
}

void WSDocument::setTextFontName(const QString& name)
{
    if (m_textFontName == name)
        return;
    m_textFontName = name;
    emit textFontNameChanged();
}

void WSDocument::setTextFontPath(const QString& path)
{
    if (m_textFontPath == path)
        return;
    m_textFontPath = path;
    emit textFontPathChanged();
}

void WSDocument::setTextDegree(int degree)
{
    if (m_textDegree == degree)
        return;
    m_textDegree = degree;
    emit textDegreeChanged();
}

void WSDocument::setTextBold(bool value)
{
    if (m_textBold == value)
        return;
    m_textBold = value;
    emit textBoldChanged();
}

void WSDocument::setTextItalic(bool value)
{
    if (m_textItalic == value)
        return;
    m_textItalic = value;
    emit textItalicChanged();
}

void WSDocument::setTextUnderLine(bool value)
{
    if (m_textUnderLine == value)
        return;
    m_textUnderLine = value;
    emit textUnderLineChanged();
}

// ---- panels --------------------------------------------------------------------------------

void WSDocument::setShowToolBar(bool value)
{
    if (m_showToolBar == value)
        return;
    m_showToolBar = value;
    emit showToolBarChanged(value);
}

void WSDocument::setShowEdgeBar(bool value)
{
    if (m_showEdgeBar == value)
        return;
    m_showEdgeBar = value;
    // Both side bars are driven to the same value. A side emits only if it actually changed, and
    // showEdgeBarChanged comes last.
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

void WSDocument::setShowLeftBar(bool value)
{
    if (m_showLeftBar == value)
        return;
    m_showLeftBar = value;
    // The edge flag follows as left OR right, without its own signal. For example, turning left
    // off while right stays on keeps it true.
    m_showEdgeBar = m_showLeftBar || m_showRightBar;
    emit showLeftBarChanged(value);
}

void WSDocument::setShowRightBar(bool value)
{
    if (m_showRightBar == value)
        return;
    m_showRightBar = value;
    m_showEdgeBar = m_showLeftBar || m_showRightBar;
    emit showRightBarChanged(value);
}

void WSDocument::setShowThumbnail(bool value)
{
    if (m_showThumbnail == value)
        return;
    m_showThumbnail = value;
    // The thumbnail and outline panels exclude each other. Any change here, on or off, clears the
    // outline flag without emitting showOutlineChanged.
    m_showOutline = false;
    emit showThumbnailChanged(value);
}

void WSDocument::setShowOutline(bool value)
{
    if (m_showOutline == value)
        return;
    m_showOutline = value;
    // This mirrors setShowThumbnail: any change clears the thumbnail flag silently.
    m_showThumbnail = false;
    emit showOutlineChanged(value);
}

void WSDocument::setShowBookmark(bool value)
{
    if (m_showBookmark == value)
        return;
    // The bookmark panel is independent of the thumbnail and outline flags.
    m_showBookmark = value;
    emit showBookmarkChanged(value);
}
