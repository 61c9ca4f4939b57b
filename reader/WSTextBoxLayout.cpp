/*
 * Holds the size, position, rotation and font rules for a text box, and batches the record's style
 * changes into one relayout signal per event-loop turn. setSignData replaces its own tracked
 * connections on the record. Each change calls schedule() with two flags that accumulate until a
 * zero-delay timer fires. The timer then emits relayout with those flags and the font size from
 * the layout before. The remaining methods are pure calculations in view pixels, most clamped
 * between minSide and the page edge; a free-text box has its face fixed to Helvetica and its
 * alignment to left.
 */
#include "WSTextBoxLayout.h"

#include "WSSignData.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QtMath>
#include <algorithm>
#include <cmath>

WSTextBoxLayout::WSTextBoxLayout(QObject* parent)
    : QObject(parent)
{
}

void WSTextBoxLayout::setSignData(WSSignData* data)
{
    if (m_signData == data)
        return;
    // Only the connections made here are dropped; any other links between the record and this
    // object stay.
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_signData = data;
    // The current size is the baseline, so the first relayout after a size change reports this
    // value as previousSize.
    m_laidOutSize = data ? data->getFontSizeInPDF() : 0;
    if (data) {
        // A new size changes every box; a new face or alignment only a text stamp's (a free-text
        // box keeps its face and is always left-aligned). Alignment changes no height.
        m_connections << connect(data, &WSSignData::fontSizeInPDFChanged, this, [this]() { schedule(true, !m_freeText); })
                      << connect(data, &WSSignData::alignChanged, this, [this]() {
                             if (!m_freeText)
                                 schedule(false, true);
                         });
        m_connections << connect(data, &WSSignData::fontNameChanged, this, [this]() {
            if (!m_freeText)
                schedule(true, true);
        });
        // Bold and italic are handled like a face change: refit and store lines, for a text stamp
        // only.
        for (auto styleSignal : { &WSSignData::boldChanged, &WSSignData::italicChanged })
            m_connections << connect(data, styleSignal, this, [this]() {
                if (!m_freeText)
                    schedule(true, true);
            });
    }
    emit signDataChanged();
}

void WSTextBoxLayout::setFreeText(bool freeText)
{
    if (m_freeText == freeText)
        return;
    m_freeText = freeText;
    emit freeTextChanged();
}

void WSTextBoxLayout::setMinSide(qreal side)
{
    if (qFuzzyCompare(m_minSide, side))
        return;
    m_minSide = side;
    emit minSideChanged();
}

void WSTextBoxLayout::layoutAfterPaste()
{
    // A paste stores lines without refitting a box that is not being edited.
    schedule(false, true);
}

void WSTextBoxLayout::schedule(bool refitIdle, bool storeLines)
{
    // The text is laid out anew once the change has reached the editor's font: after this turn.
    m_refitIdle = m_refitIdle || refitIdle;
    // The flags are OR-ed, so several changes in one turn yield one relayout that does everything
    // they asked: a size change plus an alignment change on a stamp give relayout(true, true, …).
    m_storeLines = m_storeLines || storeLines;
    // A pending timer already carries the merged flags, so no second timer starts.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this]() {
        m_scheduled = false;
        const bool refit = m_refitIdle;
        const bool store = m_storeLines;
        // The flags are cleared and m_scheduled reset before emitting, so a change made by a
        // relayout slot schedules a new turn instead of being lost.
        m_refitIdle = m_storeLines = false;
        const qreal previous = m_laidOutSize;
        m_laidOutSize = m_signData ? m_signData->getFontSizeInPDF() : 0;
        // previousSize falls back to the current size when none was known: 0 before the first
        // layout reports the new size for both.
        emit relayout(refit, store, previous > 0 ? previous : m_laidOutSize);
    });
}

QStringList WSTextBoxLayout::linesOf(const QString& text)
{
    // CRLF is listed before CR and LF so that it counts as one break; U+2029 is the Unicode
    // paragraph separator.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n|\u2029"));
    return text.split(breaks);
}

qreal WSTextBoxLayout::textWidth(const QStringList& lines, const QFont& font)
{
    const QFontMetricsF metrics(font);
    qreal lineWidth = 0;
    for (const QString& line : lines)
        lineWidth = std::max(lineWidth, metrics.boundingRect(line).width());
    // Adds 2 pixels plus a quarter of the pixel size: a widest line of 100 at 20 px gives 100 + 2
    // + 5 = 107.
    return lineWidth + 2 + 0.25 * font.pixelSize();
}

qreal WSTextBoxLayout::fitWidth(const QString& text, const QFont& font, qreal x, qreal pageWidth) const
{
    // The page edge caps the text width, but minSide wins over both: text 300 wide at x 400 on a
    // 600 page gives 200; at x 595 it gives 15 with the default minSide.
    return std::max(m_minSide, std::min(textWidth(linesOf(text), font), pageWidth - x));
}

qreal WSTextBoxLayout::grownWidth(const QString& text, const QFont& font, int oldPixelSize, qreal oldWidth,
                                  bool wrapped) const
{
    // Without a valid old size or width there is nothing to rescale; the negated test also sends a
    // NaN width here.
    if (oldPixelSize <= 0 || font.pixelSize() <= 0 || !(oldWidth > 0))
        return std::max(m_minSide, oldWidth);
    // The lines as the editor showed them at the old size: its document, without margin, with
    // the font's design metrics and the editor's wrapping.
    QFont oldFont(font);
    oldFont.setPixelSize(oldPixelSize);
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setUseDesignMetrics(true);
    doc.setDefaultFont(oldFont);
    QTextOption option;
    // A free-text box breaks its lines between words, a text stamp anywhere.
    const QTextOption::WrapMode wrapping = m_freeText ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WrapAnywhere;
    option.setWrapMode(wrapped ? wrapping : QTextOption::NoWrap);
    doc.setDefaultTextOption(option);
    doc.setPlainText(text);
    if (wrapped)
        doc.setTextWidth(oldWidth);
    // size() forces the layout, so the blocks' line breaks exist before they are read.
    doc.size();
    QStringList lines;
    for (QTextBlock block = doc.firstBlock(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        // A block with no laid-out lines is taken whole.
        if (!layout || layout->lineCount() == 0) {
            lines << block.text();
            continue;
        }
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            QString shown = block.text().mid(line.textStart(), line.textLength());
            // Spaces at a wrap take no room.
            while (!shown.isEmpty() && shown.back().isSpace())
                shown.chop(1);
            lines << shown;
        }
    }
    // A box 100 wide at 10 px growing to 15 px scales to 150; the result is the largest of that,
    // the widest re-measured line and minSide.
    const qreal scaled = oldWidth * font.pixelSize() / oldPixelSize;
    return std::max({ m_minSide, textWidth(lines, font), scaled });
}

bool WSTextBoxLayout::wraps(const QString& text, const QFont& font, qreal x, qreal pageWidth) const
{
    const QStringList lines = linesOf(text);
    // An explicit break counts as wrapping, and so does a single line that would end past the page
    // edge.
    return lines.size() > 1 || x + textWidth(lines, font) > pageWidth;
}

qreal WSTextBoxLayout::fitHeight(qreal contentHeight, qreal y, qreal pageHeight) const
{
    // Adds 2 pixels to the content, capped by the room below y: content 40 at y 580 on a 600 page
    // gives 20.
    return std::max(m_minSide, std::min(contentHeight + 2, pageHeight - y));
}

qreal WSTextBoxLayout::topOnPage(qreal y, qreal height, qreal pageHeight)
{
    // A box taller than the page moves to 0 rather than to a negative top.
    return y + height > pageHeight ? std::max<qreal>(0, pageHeight - height) : y;
}

qreal WSTextBoxLayout::leftOnPage(const QString& text, const QFont& font, qreal x, qreal pageWidth)
{
    const qreal width = textWidth(linesOf(text), font);
    // Moves left just far enough for the text, never past 0; this width is not raised to minSide.
    return x + width > pageWidth ? std::max<qreal>(0, pageWidth - width) : x;
}

QSizeF WSTextBoxLayout::resized(const QSizeF& pressSize, qreal dx, qreal dy, const QPointF& pos, const QSizeF& page) const
{
    // Each side follows the drag from its size at the press, capped at the page edge beyond pos
    // and never below minSide.
    return { std::max(m_minSide, std::min(pressSize.width() + dx, page.width() - pos.x())),
             std::max(m_minSide, std::min(pressSize.height() + dy, page.height() - pos.y())) };
}

qreal WSTextBoxLayout::angleDegrees(const QPointF& centre, const QPointF& point)
{
    return qRadiansToDegrees(std::atan2(point.y() - centre.y(), point.x() - centre.x()));
}

int WSTextBoxLayout::turnedDegree(qreal startRotation, qreal startAngle, qreal angle)
{
    // The double fmod maps any sum into [0, 360): −30 gives 330.
    const qreal turned = std::fmod(std::fmod(startRotation + angle - startAngle, 360.0) + 360.0, 360.0);
    // Rounded as the views round (halves upwards).
    return int(std::floor((turned == 0 ? 0.0 : turned - 360.0) + 0.5));
}

int WSTextBoxLayout::pixelSize(qreal fontSizeInPDF, qreal scale)
{
    // Rounds halves up and keeps at least 1: 12 pt at scale 1.5 gives 18; 0.3 at scale 1 gives 0,
    // raised to 1.
    return std::max(1, int(std::floor(fontSizeInPDF * scale + 0.5)));
}

QString WSTextBoxLayout::familyShown(const QString& fontName, bool freeText)
{
    // A free-text box's Latin text is written in Helvetica, whatever family the file named.
    return freeText ? QStringLiteral("Helvetica") : fontName;
}

int WSTextBoxLayout::horizontalAlignment(int align, bool freeText)
{
    if (freeText)
        return Qt::AlignLeft;
    switch (align) {
    case 1:
        return Qt::AlignHCenter;
    case 2:
        return Qt::AlignRight;
    case 3:
        return Qt::AlignJustify;
    default:
        return Qt::AlignLeft;
    }
}
