/*
 * Lays out free-text characters exactly as the editor's QTextDocument does, so that the save can
 * put each glyph where the view shows it. font() builds the family list everything uses: the
 * resolved Latin family from shownFamily(), then the bundled fallback that fallbackFamily()
 * registers once. layout() sets that font at a whole pixel size and walks every block and line of
 * the laid-out document. It then scales each character's pen position back to points and marks
 * whether the Latin face alone can draw it.
 */
#include "items/FreeTextLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

const char* kBundledFont = ":/icons/resources/PingFangSCRegular.ttf";
const char* kBundledFamily = "WenQuanYi Micro Hei";

// The family a name resolves to in the font database ("Helvetica" is an alias of a metric twin
// such as Nimbus Sans): a fallback list only works behind a family that exists.
QString resolvedFamily(const QString& family)
{
    // QFontInfo reports the family the database actually matched, so an alias comes back as the
    // installed family's name.
    return QFontInfo(QFont(family)).family();
}

} // namespace

QString FreeTextLayout::shownFamily(const QString& family)
{
    // The family argument is ignored, so every box is laid out in Helvetica.
    Q_UNUSED(family)
    return QStringLiteral("Helvetica");
}

QString FreeTextLayout::fallbackFamily()
{
    // The lambda runs once, on the first call; later calls return the stored name.
    static const QString family = [] {
        // The bundled file is registered only when no installed family has the name; if
        // registration yields no family, the constant name is returned anyway.
        if (!QFontDatabase::families().contains(QLatin1String(kBundledFamily))) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kBundledFont));
            const QStringList added = QFontDatabase::applicationFontFamilies(id);
            if (!added.isEmpty())
                return added.first();
        }
        return QString::fromLatin1(kBundledFamily);
    }();
    return family;
}

QFont FreeTextLayout::font(const QString& family, int pixelSize)
{
    QFont f;
    f.setFamilies({ resolvedFamily(shownFamily(family)), fallbackFamily() });
    f.setPixelSize(std::max(1, pixelSize));
    return f;
}

QList<FreeTextLayout::Char> FreeTextLayout::layout(const QString& text, const QString& family, float size,
                                                   float width, bool wrap)
{
    QList<Char> out;
    // Zero, negative, NaN and infinite sizes give an empty list.
    if (!(size > 0) || !std::isfinite(size))
        return out;
    // The editor's pixel size at zoom 1, and the factor back to points.
    const int pixels = std::max(1, int(std::lround(size)));
    // Example: size 10.6 gives pixels 11 and toPoints 10.6 / 11 ≈ 0.964, so a pen at x = 22 px
    // becomes about 21.2 pt.
    const double toPoints = double(size) / pixels;
    const QFont boxFont = font(family, pixels);
    QFont latinFont;
    // Only the first family goes into the raw font, so supportsCharacter() below answers for the
    // Latin face alone, without the fallback.
    latinFont.setFamilies({ boxFont.families().value(0) });
    latinFont.setPixelSize(pixels);
    const QRawFont latin = QRawFont::fromFont(latinFont);

    // As the editor's document: no margin, the font's design metrics, the editor's wrapping.
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setUseDesignMetrics(true);
    doc.setDefaultFont(boxFont);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    doc.setDefaultTextOption(option);
    doc.setPlainText(text);
    if (wrap && width > 0 && std::isfinite(width))
        doc.setTextWidth(width / toPoints);
    // Asking for the size forces the layout, so the block layouts queried below already have their
    // lines.
    doc.size();

    for (QTextBlock block = doc.firstBlock(); block.isValid(); block = block.next()) {
        QTextLayout* lines = block.layout();
        if (!lines)
            continue;
        const QPointF origin = doc.documentLayout()->blockBoundingRect(block).topLeft();
        const QString blockText = block.text();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const double baseline = origin.y() + line.y() + line.ascent();
            const int end = std::min(int(blockText.size()), line.textStart() + line.textLength());
            for (int pos = line.textStart(); pos < end; ++pos) {
                const QChar ch = blockText.at(pos);
                char32_t c = ch.unicode();
                if (ch.isHighSurrogate() || ch.isLowSurrogate()) {
                    // Outside the Basic Multilingual Plane: reported by the save as lost.
                    continue;
                }
                // Control characters, DEL and the Unicode line and paragraph separators are
                // dropped.
                if (c < 0x20 || c == 0x2028 || c == 0x2029 || c == 0x7f)
                    continue;
                Char placed;
                placed.c = c;
                // cursorToX gives x within the line; the block's origin is added before both
                // coordinates are scaled from pixels to points.
                placed.pen = QPointF((origin.x() + line.cursorToX(pos)) * toPoints, baseline * toPoints);
                placed.latin = latin.supportsCharacter(uint(c));
                out.append(placed);
            }
        }
    }
    return out;
}
