/*
 * Implements the item record. Its setters ignore a value equal to the stored one, silently reject
 * non-finite geometry and NaN floats, emit the matching change signal, and for most visual
 * properties raise the edit mark through markEdited. Geometry is compared with the
 * relative-tolerance helpers at the top of the file. updateLineCoordinates reads the editor's text
 * document through WSItemViewHooks and turns each laid-out line from editor pixels into page
 * points, using the proportion between rectInPDF and the editor size. setOwnedByStore asks the
 * same hooks to keep the record away from the script engine's collection.
 */
#include "WSSignData.h"

#include "WSItemViewHooks.h"

#include <QDebug>
#include <QFontMetrics>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVariantMap>

#include <cmath>

namespace {

// Geometry is compared with a relative tolerance so that values which only differ by rounding
// noise (a rectangle converted to view pixels and back) do not count as an edit.
bool fuzzyEqual(double a, double b)
{
    // A relative test against zero would demand exact equality, so an absolute tolerance of 1e-12
    // is used instead; for example, 0 and 1e-13 compare equal.
    if (a == 0.0 || b == 0.0)
        return std::fabs(a - b) <= 1e-12;
    // The difference may be at most a trillionth of the smaller magnitude. For 100 and
    // 100.00000000005 the difference is 5e-11, and 5e-11 * 1e12 = 50 <= 100, so they are equal.
    // For 1 and -1 the test gives 2e12 > 1, so they are not.
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

// Compound values are equal only when every component passes the scalar test.
bool fuzzyEqual(const QRectF& a, const QRectF& b)
{
    return fuzzyEqual(a.x(), b.x()) && fuzzyEqual(a.y(), b.y()) && fuzzyEqual(a.width(), b.width())
        && fuzzyEqual(a.height(), b.height());
}

bool fuzzyEqual(const QSizeF& a, const QSizeF& b)
{
    return fuzzyEqual(a.width(), b.width()) && fuzzyEqual(a.height(), b.height());
}

bool fuzzyEqual(const QPointF& a, const QPointF& b)
{
    return fuzzyEqual(a.x(), b.x()) && fuzzyEqual(a.y(), b.y());
}

// Any NaN or infinite component fails, and the geometry setters then keep their old value without
// a signal.
bool finite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

bool finite(const QSizeF& s)
{
    return std::isfinite(s.width()) && std::isfinite(s.height());
}

bool finite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace

WSSignData::WSSignData(QObject* parent)
    : QObject(parent)
{
    // A record a view declares belongs to the script engine, which collects it when no longer
    // referenced; the store claims the ones it takes (setOwnedByStore).
}

void WSSignData::setOwnedByStore()
{
    // The store owns records through shared pointers; QML only borrows them and must never
    // collect one it received from a query.
    m_ownedByStore = true;
    // When no view layer has installed hooks this call does nothing, but the flag above is still
    // set.
    WSItemViewHooks::keepOwnership(this);
}

void WSSignData::markEdited()
{
    // The mark only goes up here; only setHasEdit(false) lowers it, so hasEditChanged(true) fires
    // once per raising.
    if (m_hasEdit)
        return;
    m_hasEdit = true;
    emit hasEditChanged(true);
}

QRectF WSSignData::convertRect(QRectF rect, QSizeF inSize, QSizeF toSize)
{
    // A zero dimension in inSize gives an infinite or NaN (0/0) ratio, which the next check turns
    // into a null rectangle. With inSize 200x100 and toSize 600x300, sx = sy = 3, and
    // (10,10,20,20) becomes (30,30,60,60).
    const double sx = toSize.width() / inSize.width();
    const double sy = toSize.height() / inSize.height();
    if (!std::isfinite(sx) || !std::isfinite(sy))
        return QRectF();
    return QRectF(rect.x() * sx, rect.y() * sy, rect.width() * sx, rect.height() * sy);
}

void WSSignData::updateLineCoordinates(QObject* document, QSizeF fSize)
{
    // The handle resolves even without a view layer when it is itself a QTextDocument; anything
    // else needs the installed hook.
    QTextDocument* textDocument = WSItemViewHooks::textDocument(document);
    if (!textDocument) {
        qWarning() << "Invalid QTextDocument pointer!";
        return;
    }
    // Without a size there is no proportion between the editor and the page: keep the layout
    // the item already has rather than fill it with infinities.
    if (!(fSize.width() > 0) || !(fSize.height() > 0) || !finite(fSize)) {
        qWarning() << "updateLineCoordinates: empty editor size" << fSize;
        return;
    }
    // With rectInPDF 100x50 pt and an editor of 200x100 px, sx = sy = 0.5, so a line at y = 20 px
    // with height 16 px becomes y = 10 pt with height 8 pt.
    const double sx = m_rectInPDF.width() / fSize.width();
    const double sy = m_rectInPDF.height() / fSize.height();
    const QFontMetrics metrics(textDocument->defaultFont());
    // One descent for every line, taken from the default font and scaled vertically: a 4 px
    // descent with the numbers above gives 2 pt.
    const double descentInPdf = m_rectInPDF.height() * metrics.descent() / fSize.height();

    // The editor lays its text out lazily; finishing that layout here changes nothing the
    // editor would not compute itself.
    textDocument->size();

    QVariantList lines;
    // naturalTextRect is relative to its own block's layout, so the heights of the earlier blocks
    // are added to place each line within the document.
    double blockTop = 0;
    for (QTextBlock block = textDocument->firstBlock(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        // A block without a layout contributes no entries and does not move blockTop.
        if (!layout)
            continue;
        const int count = layout->lineCount();
        for (int i = 0; i < count; ++i) {
            const QTextLine line = layout->lineAt(i);
            const QRectF r = line.naturalTextRect();
            QVariantMap entry;
            entry.insert(QStringLiteral("x"), r.x() * sx);
            entry.insert(QStringLiteral("y"), (blockTop + r.y()) * sy);
            entry.insert(QStringLiteral("width"), r.width() * sx);
            entry.insert(QStringLiteral("height"), r.height() * sy);
            // textStart is a position within the block, so taking the substring of block.text()
            // gives exactly this line's characters.
            entry.insert(QStringLiteral("text"), block.text().mid(line.textStart(), line.textLength()));
            entry.insert(QStringLiteral("descent"), descentInPdf);
            lines.append(entry);
        }
        // The bottom of a block's last line is the block's height; a block with no lines adds
        // nothing.
        if (count > 0) {
            const QTextLine last = layout->lineAt(count - 1);
            blockTop += last.y() + last.height();
        }
    }
    // The whole new list is checked before anything is replaced, so one bad number keeps the
    // previous layout intact; the text entry is not checked.
    for (const QVariant& v : qAsConst(lines)) {
        const QVariantMap m = v.toMap();
        for (const char* key : { "x", "y", "width", "height", "descent" }) {
            if (!std::isfinite(m.value(QLatin1String(key)).toDouble())) {
                qWarning() << "updateLineCoordinates: layout gave a non-finite value, kept the old layout";
                return;
            }
        }
    }
    // The only point where the layout is committed; no signal announces it.
    m_lineCoordinates = lines;
}

// --- setters -------------------------------------------------------------------------------

void WSSignData::setSignType(WSSignType::Type newType)
{
    // In every setter, writing the current value again emits nothing and changes no flag.
    if (m_signType == newType)
        return;
    m_signType = newType;
    emit signTypeChanged(newType);
}

void WSSignData::setRectInPDF(const QRectF& newRect)
{
    // Rounding noise within the tolerance is not an edit; only a real move or resize raises the
    // edit mark.
    if (!finite(newRect) || fuzzyEqual(m_rectInPDF, newRect))
        return;
    m_rectInPDF = newRect;
    emit rectInPDFChanged(newRect);
    markEdited();
}

void WSSignData::setPageSize(const QSizeF& newSize)
{
    // Same checks as the rectangle, but the page size never raises the edit mark; the default is
    // -1 x -1.
    if (!finite(newSize) || fuzzyEqual(m_pageSize, newSize))
        return;
    m_pageSize = newSize;
    emit pageSizeChanged(newSize);
}

void WSSignData::setPageNumber(int newNumber)
{
    if (m_pageNumber == newNumber)
        return;
    m_pageNumber = newNumber;
    emit pageNumberChanged(newNumber);
}

void WSSignData::setText(const QString& newText)
{
    if (m_text == newText)
        return;
    m_text = newText;
    emit textChanged(newText);
}

void WSSignData::setFontSizeInPDF(float newSize)
{
    // NaN == NaN is false, so without the isnan test every NaN write would be stored and emitted
    // again.
    if (m_fontSizeInPDF == newSize || std::isnan(newSize))
        return;
    m_fontSizeInPDF = newSize;
    emit fontSizeInPDFChanged(newSize);
}

void WSSignData::setIsNew(bool isNew)
{
    if (m_isNew == isNew)
        return;
    m_isNew = isNew;
    emit isNewChanged(isNew);
}

void WSSignData::setIsSelect(bool isSelect)
{
    if (m_isSelect == isSelect)
        return;
    m_isSelect = isSelect;
    emit isSelectChanged(isSelect);
}

void WSSignData::setTextColor(const QString& newTextColor)
{
    if (m_textColor == newTextColor)
        return;
    m_textColor = newTextColor;
    emit textColorChanged(newTextColor);
    // Colour strings are compared exactly, so the same colour spelled in different letter case
    // still counts as an edit.
    markEdited();
}

void WSSignData::setCustomFontPath(const QString& newCustomFontPath)
{
    if (m_customFontPath == newCustomFontPath)
        return;
    m_customFontPath = newCustomFontPath;
    emit customFontPathChanged(newCustomFontPath);
}

void WSSignData::setPicUrl(const QUrl& newPicUrl)
{
    if (m_picUrl == newPicUrl)
        return;
    m_picUrl = newPicUrl;
    emit picUrlChanged(newPicUrl);
}

void WSSignData::setWhScale(float newWhScale)
{
    // The width-to-height scale rejects NaN but is not treated as an edit.
    if (m_whScale == newWhScale || std::isnan(newWhScale))
        return;
    m_whScale = newWhScale;
    emit whScaleChanged(newWhScale);
}

void WSSignData::setFillColor(const QString& newFillColor)
{
    if (m_fillColor == newFillColor)
        return;
    m_fillColor = newFillColor;
    emit fillColorChanged(newFillColor);
    markEdited();
}

void WSSignData::setBorderColor(const QString& newBorderColor)
{
    if (m_borderColor == newBorderColor)
        return;
    m_borderColor = newBorderColor;
    emit borderColorChanged(newBorderColor);
    markEdited();
}

void WSSignData::setAlpha(float newAlpha)
{
    if (m_alpha == newAlpha || std::isnan(newAlpha))
        return;
    m_alpha = newAlpha;
    emit alphaChanged(newAlpha);
    markEdited();
}

void WSSignData::setThickness(int thickness)
{
    if (m_thickness == thickness)
        return;
    m_thickness = thickness;
    emit thicknessChanged(thickness);
    markEdited();
}

void WSSignData::setAnnotNum(int newAnnotNum)
{
    // Once non-zero, this number takes precedence over tmpAnnotNum in replyKey.
    if (m_annotNum == newAnnotNum)
        return;
    m_annotNum = newAnnotNum;
    emit annotNumChanged(newAnnotNum);
}

void WSSignData::setTmpAnnotNum(qlonglong newTmpAnnotNum)
{
    if (m_tmpAnnotNum == newTmpAnnotNum)
        return;
    m_tmpAnnotNum = newTmpAnnotNum;
    emit tmpAnnotNumChanged(newTmpAnnotNum);
}

void WSSignData::setHasEdit(bool newHasEdit)
{
    if (m_hasEdit == newHasEdit)
        return;
    // This is the one way to lower the edit mark; any later marking setter raises it again.
    m_hasEdit = newHasEdit;
    emit hasEditChanged(newHasEdit);
}

void WSSignData::setHasDelete(bool newHasDelete)
{
    if (m_hasDelete == newHasDelete)
        return;
    m_hasDelete = newHasDelete;
    emit hasDeleteChanged(newHasDelete);
    // Any change of the delete flag, including clearing it, raises the edit mark.
    markEdited();
}

void WSSignData::setAuthor(const QString& newAuthor)
{
    if (m_author == newAuthor)
        return;
    m_author = newAuthor;
    emit authorChanged(newAuthor);
    markEdited();
}

void WSSignData::setContent(const QString& newContent)
{
    if (m_content == newContent)
        return;
    m_content = newContent;
    emit contentChanged(newContent);
    markEdited();
}

void WSSignData::setFontName(const QString& newFontName)
{
    if (m_fontName == newFontName)
        return;
    m_fontName = newFontName;
    emit fontNameChanged(newFontName);
    markEdited();
}

void WSSignData::setAlign(int newAlign)
{
    if (m_align == newAlign)
        return;
    m_align = newAlign;
    emit alignChanged(newAlign);
    markEdited();
}

void WSSignData::setStartP(const QPointF& newStartP)
{
    // Line end points follow the same finite and tolerance rules as the rectangle.
    if (!finite(newStartP) || fuzzyEqual(m_startP, newStartP))
        return;
    m_startP = newStartP;
    emit startPChanged(newStartP);
    markEdited();
}

void WSSignData::setEndP(const QPointF& newEndP)
{
    if (!finite(newEndP) || fuzzyEqual(m_endP, newEndP))
        return;
    m_endP = newEndP;
    emit endPChanged(newEndP);
    markEdited();
}

void WSSignData::setEditTime(const QString& newEditTime)
{
    if (m_editTime == newEditTime)
        return;
    m_editTime = newEditTime;
    emit editTimeChanged(newEditTime);
}

void WSSignData::setDrawPaths(const QVariantList& newDrawPaths)
{
    // The lists are compared element by element through QVariant equality; the signal carries no
    // argument.
    if (m_drawPaths == newDrawPaths)
        return;
    m_drawPaths = newDrawPaths;
    emit drawPathsChanged();
    markEdited();
}

// The text-style flags and the rotation raise the edit mark before their own signal, so a
// view reacting to the style already sees the item as edited.
void WSSignData::setBold(bool bold)
{
    if (m_bold == bold)
        return;
    m_bold = bold;
    markEdited();
    emit boldChanged(bold);
}

void WSSignData::setItalic(bool italic)
{
    if (m_italic == italic)
        return;
    m_italic = italic;
    markEdited();
    emit italicChanged(italic);
}

void WSSignData::setUnderline(bool underline)
{
    if (m_underline == underline)
        return;
    m_underline = underline;
    markEdited();
    emit underlineChanged(underline);
}

void WSSignData::setDegree(int degree)
{
    if (m_degree == degree)
        return;
    m_degree = degree;
    markEdited();
    emit degreeChanged(degree);
}

void WSSignData::setLineType(int lineType)
{
    if (m_lineType == lineType)
        return;
    m_lineType = lineType;
    // Unlike the style flags, the line type emits before it raises the edit mark.
    emit lineTypeChanged();
    markEdited();
}

void WSSignData::setHighlightRects(const QVariantList& newHighlightRects)
{
    // Highlight rectangles, multiline and style name change without raising the edit mark.
    if (m_highlightRects == newHighlightRects)
        return;
    m_highlightRects = newHighlightRects;
    emit highlightRectsChanged();
}

void WSSignData::setIsMultiline(bool isMultiline)
{
    if (m_isMultiline == isMultiline)
        return;
    m_isMultiline = isMultiline;
    emit isMultilineChanged();
}

void WSSignData::setStyleName(const QString& styleName)
{
    if (m_styleName == styleName)
        return;
    m_styleName = styleName;
    emit styleNameChanged();
}

void WSSignData::resetStyleName()
{
    // Resetting an already empty name emits nothing, the same as setting an empty string.
    if (m_styleName.isEmpty())
        return;
    m_styleName.clear();
    emit styleNameChanged();
}
