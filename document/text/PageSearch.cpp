#include "text/PageSearch.h"

#include <vector>

namespace {

char32_t canonical(char32_t c)
{
    if (c == 0xA0 || c == 0x2028 || c == 0x2029 || c == '\r' || c == '\n' || c == '\t')
        return ' ';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 'a';
    return c;
}

// One position of the page's searchable text: a character, or the break after a line or block.
struct Slot
{
    char32_t c = 0;
    const TextChar* ch = nullptr;
    int line = -1;
};

// The page's text as MuPDF lays it out for searching: each line followed by a line break, each
// block by one more.
std::vector<Slot> haystackOf(const PageText& text)
{
    std::vector<Slot> hay;
    int lineNumber = 0;
    for (const TextBlock& block : text) {
        const int count = int(block.chars.size());
        QList<int> starts;
        for (const TextLine& l : block.lines)
            starts.append(qBound(0, l.first, count));
        if (starts.isEmpty() && count > 0)
            starts.append(0);
        for (int i = 0; i < starts.size(); ++i) {
            const int end = i + 1 < starts.size() ? qMax(starts.at(i), starts.at(i + 1)) : count;
            for (int k = starts.at(i); k < end; ++k) {
                const TextChar& c = block.chars.at(k);
                const char32_t cp = c.codepoint() ? c.codepoint() : char32_t(c.ch().unicode());
                hay.push_back(Slot { canonical(cp), &c, lineNumber });
            }
            hay.push_back(Slot { ' ', nullptr, -1 });
            ++lineNumber;
        }
        hay.push_back(Slot { ' ', nullptr, -1 });
    }
    return hay;
}

// The end of a match of needle starting at start (one past its last character), or -1. A white
// space run on either side is taken whole; the match ends right after its last character, so a
// trailing space of the needle takes one break only.
qsizetype matchAt(const std::vector<Slot>& hay, qsizetype start, const std::vector<char32_t>& needle)
{
    qsizetype h = start;
    size_t n = 0;
    qsizetype end = start;
    const qsizetype size = qsizetype(hay.size());
    while (n < needle.size()) {
        if (h >= size || hay[size_t(h)].c != needle[n])
            return -1;
        end = h + 1;
        if (needle[n] == ' ') {
            while (h < size && hay[size_t(h)].c == ' ')
                ++h;
            while (n < needle.size() && needle[n] == ' ')
                ++n;
        } else {
            ++h;
            ++n;
        }
    }
    return end;
}

} // namespace

QList<SearchHit> PageSearch::searchText(const PageText& text, const QString& needleText, int page, int maxHits)
{
    QList<SearchHit> hits;
    if (needleText.isEmpty() || maxHits <= 0)
        return hits;
    std::vector<char32_t> needle;
    for (char32_t c : needleText.toUcs4())
        needle.push_back(canonical(c));
    const std::vector<Slot> hay = haystackOf(text);
    const qsizetype size = qsizetype(hay.size());
    for (qsizetype start = 0; start < size && hits.size() < maxHits;) {
        const qsizetype end = matchAt(hay, start, needle);
        if (end < 0) {
            ++start;
            continue;
        }
        SearchHit hit;
        int line = -1;
        for (qsizetype i = start; i < end; ++i) {
            const Slot& s = hay[size_t(i)];
            if (!s.ch)
                continue;
            if (hit.rects.isEmpty() || s.line != line) {
                hit.rects.append(s.ch->rect());
                line = s.line;
            } else {
                hit.rects.last() = hit.rects.last().united(s.ch->rect());
            }
            hit.rect = hit.rect.isNull() ? s.ch->rect() : hit.rect.united(s.ch->rect());
        }
        if (!hit.rects.isEmpty()) {
            hit.page = page;
            hit.index = int(hits.size());
            hits.append(hit);
        }
        start = end;
    }
    return hits;
}
