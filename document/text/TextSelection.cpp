#include "text/TextSelection.h"

#include <QChar>
#include <cmath>
#include <limits>

namespace {

// One line of the page with its place in the page's character numbering.
struct LineRef
{
    const TextBlock* block = nullptr;
    int begin = 0; // index in block->chars
    int end = 0; // one past the last
    int pageFirst = 0; // page number of its first character
    int lineNumber = 0;
    double dx = 1;
    double dy = 0;
};

// Calls f(LineRef) for every non-empty line of the page in text order.
template <typename F>
void forEachLine(const PageText& text, F f)
{
    int pageIndex = 0;
    int lineNumber = 0;
    for (const TextBlock& block : text) {
        const int count = int(block.chars.size());
        if (block.lines.isEmpty()) {
            // Text without line records counts as one line.
            if (count > 0) {
                LineRef ref { &block, 0, count, pageIndex, lineNumber++, 1, 0 };
                f(ref);
            }
        } else {
            for (int i = 0; i < block.lines.size(); ++i) {
                const TextLine& line = block.lines.at(i);
                const int begin = qBound(0, line.first, count);
                const int end = i + 1 < block.lines.size() ? qBound(begin, block.lines.at(i + 1).first, count) : count;
                if (end <= begin)
                    continue;
                double dx = line.dx;
                double dy = line.dy;
                const double len = std::hypot(dx, dy);
                if (!(len > 1e-6) || !std::isfinite(len)) {
                    dx = 1;
                    dy = 0;
                } else {
                    dx /= len;
                    dy /= len;
                }
                LineRef ref { &block, begin, end, pageIndex + begin, lineNumber++, dx, dy };
                f(ref);
            }
        }
        pageIndex += count;
    }
}

double along(const LineRef& l, const QPointF& p)
{
    return p.x() * l.dx + p.y() * l.dy;
}

double across(const LineRef& l, const QPointF& p)
{
    return -p.x() * l.dy + p.y() * l.dx;
}

// The extent of the line's character boxes along (u) and across (v) its direction.
void extent(const LineRef& l, double* u0, double* u1, double* v0, double* v1)
{
    *u0 = *v0 = std::numeric_limits<double>::max();
    *u1 = *v1 = std::numeric_limits<double>::lowest();
    for (int i = l.begin; i < l.end; ++i) {
        const QRectF& r = l.block->chars.at(i).rect();
        for (const QPointF& c : { r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight() }) {
            const double u = along(l, c);
            const double v = across(l, c);
            *u0 = std::min(*u0, u);
            *u1 = std::max(*u1, u);
            *v0 = std::min(*v0, v);
            *v1 = std::max(*v1, v);
        }
    }
}

double gap(double value, double low, double high)
{
    if (value < low)
        return low - value;
    if (value > high)
        return value - high;
    return 0;
}

// A character's full value; records made without one fall back to the 16-bit character.
char32_t codepointOf(const TextChar& c)
{
    return c.codepoint() ? c.codepoint() : char32_t(c.ch().unicode());
}

SelectedChar selected(const TextChar& c, int line)
{
    SelectedChar s;
    s.ch = c;
    s.rect = c.rect();
    s.line = line;
    return s;
}

} // namespace

bool TextSelection::isSeparator(char32_t codepoint)
{
    return QChar::isSpace(codepoint) || QChar::isPunct(codepoint);
}

bool TextSelection::hitsText(const PageText& text, const QPointF& point)
{
    for (const TextBlock& block : text) {
        for (const TextChar& c : block.chars) {
            if (c.rect().contains(point))
                return true;
        }
    }
    return false;
}

int TextSelection::caretAt(const PageText& text, const QPointF& point)
{
    // Best line whose band holds the point (nearest along it), else the nearest line.
    LineRef inBand;
    double inBandDistance = std::numeric_limits<double>::max();
    bool haveInBand = false;
    LineRef nearest;
    double nearestDistance = std::numeric_limits<double>::max();
    double nearestV0 = 0;
    double nearestV1 = 0;
    bool haveNearest = false;
    int lastLineNumber = -1;
    // Whether the point lies past every line, or before every line, across their direction.
    bool pastAll = true;
    bool beforeAll = true;
    int count = 0;
    forEachLine(text, [&](const LineRef& l) {
        double u0, u1, v0, v1;
        extent(l, &u0, &u1, &v0, &v1);
        const double du = gap(along(l, point), u0, u1);
        const double v = across(l, point);
        const double dv = gap(v, v0, v1);
        pastAll = pastAll && v > v1;
        beforeAll = beforeAll && v < v0;
        count = l.pageFirst + (l.end - l.begin);
        if (dv == 0 && du < inBandDistance) {
            inBandDistance = du;
            inBand = l;
            haveInBand = true;
        }
        const double d = std::hypot(du, dv);
        if (d < nearestDistance) {
            nearestDistance = d;
            nearest = l;
            nearestV0 = v0;
            nearestV1 = v1;
            haveNearest = true;
        }
        lastLineNumber = l.lineNumber;
    });
    if (!haveInBand && !haveNearest)
        return -1;
    // Below the whole text (the white under the last lines, where columns end at different
    // heights too) is its end, above it its start: a drag that ends there takes whole lines,
    // never a cut of whichever line happens to lie nearest.
    if (pastAll)
        return count;
    if (beforeAll)
        return 0;
    if (!haveInBand) {
        // Past the page's last line (below it, as its text runs) is the end of the text, and
        // before the first line its start: a drag from the middle of the last line down into the
        // margin takes the rest of that line, whatever the pointer's position along it.
        const double v = across(nearest, point);
        if (nearest.lineNumber == lastLineNumber && v > nearestV1)
            return nearest.pageFirst + (nearest.end - nearest.begin);
        if (nearest.lineNumber == 0 && v < nearestV0)
            return nearest.pageFirst;
    }
    const LineRef& line = haveInBand ? inBand : nearest;
    const double u = along(line, point);
    int caret = line.pageFirst;
    for (int i = line.begin; i < line.end; ++i) {
        if (along(line, line.block->chars.at(i).rect().center()) < u)
            caret = line.pageFirst + (i - line.begin) + 1;
    }
    return caret;
}

int TextSelection::endCaret(const PageText& text)
{
    int count = 0;
    forEachLine(text, [&](const LineRef& l) { count = l.pageFirst + (l.end - l.begin); });
    return count;
}

QList<SelectedChar> TextSelection::between(const PageText& text, int caretA, int caretB)
{
    QList<SelectedChar> out;
    const int from = std::min(caretA, caretB);
    const int to = std::max(caretA, caretB);
    if (from < 0 || to <= from)
        return out;
    forEachLine(text, [&](const LineRef& l) {
        const int count = l.end - l.begin;
        if (l.pageFirst + count <= from || l.pageFirst >= to)
            return;
        const int first = std::max(from, l.pageFirst) - l.pageFirst + l.begin;
        const int last = std::min(to, l.pageFirst + count) - l.pageFirst + l.begin;
        for (int i = first; i < last; ++i)
            out.append(selected(l.block->chars.at(i), l.lineNumber));
    });
    return out;
}

QList<SelectedChar> TextSelection::wordAt(const PageText& text, const QPointF& point)
{
    QList<SelectedChar> word;
    const TextBlock* lastBlock = nullptr;
    forEachLine(text, [&](const LineRef& l) {
        // Within one block the first hit counts; a later block that is hit replaces it.
        if (l.block == lastBlock)
            return;
        int hit = -1;
        for (int i = l.begin; i < l.end && hit < 0; ++i) {
            if (l.block->chars.at(i).rect().contains(point))
                hit = i;
        }
        if (hit < 0)
            return;
        lastBlock = l.block;
        const QList<TextChar>& chars = l.block->chars;
        int begin = hit;
        while (begin > l.begin && !isSeparator(codepointOf(chars.at(begin - 1))))
            --begin;
        int end = hit + 1;
        while (end < l.end && !isSeparator(codepointOf(chars.at(end))))
            ++end;
        word.clear();
        for (int i = begin; i < end; ++i)
            word.append(selected(chars.at(i), l.lineNumber));
    });
    return word;
}

QString TextSelection::toText(const QList<SelectedChar>& chars)
{
    QString out;
    int line = chars.isEmpty() ? -1 : chars.first().line;
    for (const SelectedChar& c : chars) {
        if (c.line != line) {
            out += QLatin1Char('\n');
            line = c.line;
        }
        const char32_t cp = codepointOf(c.ch);
        out += QString::fromUcs4(&cp, 1);
    }
    return out;
}
