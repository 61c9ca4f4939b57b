#include "text/PageTextStore.h"

#include <QHash>
#include <QMutexLocker>
#include <deque>

#include <mupdf/fitz.h>

namespace {

// Font names of every document the process has read, each stored once. Entries are never
// removed, so a TextChar may point at one for as long as the process lives; a file has a
// handful of fonts, so this stays small.
struct FontNames
{
    QMutex mutex;
    std::deque<QString> names;
    QHash<QString, const QString*> index;
};

FontNames& fontNames()
{
    static FontNames table;
    return table;
}

qsizetype charsOf(const PageText& text)
{
    qsizetype n = 0;
    for (const TextBlock& b : text)
        n += b.chars.size();
    return n;
}

} // namespace

TextChar::TextChar(char32_t codepoint, const QRectF& rect, const QPointF& origin, const QString& fontName,
                   float fontSize, QRgb color)
    : m_x(float(rect.x()))
    , m_y(float(rect.y()))
    , m_w(float(rect.width()))
    , m_h(float(rect.height()))
    , m_ox(float(origin.x()))
    , m_oy(float(origin.y()))
    , m_fontSize(fontSize)
    , m_codepoint(codepoint)
    , m_rgb(color | 0xff000000u)
    , m_font(fontName.isEmpty() ? nullptr : internFontName(fontName))
{
}

QString TextChar::fontName() const
{
    return m_font ? *m_font : QStringLiteral("Unknown");
}

const QString* TextChar::internFontName(const QString& name)
{
    FontNames& table = fontNames();
    QMutexLocker locker(&table.mutex);
    if (const QString* known = table.index.value(name))
        return known;
    table.names.push_back(name);
    const QString* stored = &table.names.back();
    table.index.insert(name, stored);
    return stored;
}

PageTextSnapshot PageTextStore::page(int pageIndex) const
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_pages.constFind(pageIndex);
    if (it == m_pages.constEnd())
        return PageTextSnapshot();
    it->used = ++m_clock;
    return it->text;
}

bool PageTextStore::contains(int pageIndex) const
{
    QMutexLocker locker(&m_mutex);
    return m_pages.contains(pageIndex);
}

bool PageTextStore::insert(int pageIndex, PageText text, quint64 epoch, bool replace)
{
    const qsizetype chars = charsOf(text);
    auto snapshot = std::make_shared<const PageText>(std::move(text));
    QList<PageTextSnapshot> dropped; // released after the lock
    QMutexLocker locker(&m_mutex);
    if (epoch != m_epoch)
        return false;
    auto it = m_pages.find(pageIndex);
    if (it != m_pages.end()) {
        if (!replace)
            return false;
        dropped.append(it->text);
        m_chars -= it->chars;
        it->text = snapshot;
        it->chars = chars;
        it->used = ++m_clock;
    } else {
        m_pages.insert(pageIndex, Entry { snapshot, chars, ++m_clock });
    }
    m_chars += chars;
    evict(pageIndex, &dropped);
    return true;
}

void PageTextStore::evict(int keep, QList<PageTextSnapshot>* dropped)
{
    while (m_pages.size() > 1 && (m_pages.size() > m_maxPages || m_chars > m_maxChars)) {
        auto oldest = m_pages.end();
        for (auto it = m_pages.begin(); it != m_pages.end(); ++it) {
            if (it.key() != keep && (oldest == m_pages.end() || it->used < oldest->used))
                oldest = it;
        }
        if (oldest == m_pages.end())
            return;
        dropped->append(oldest->text);
        m_chars -= oldest->chars;
        m_pages.erase(oldest);
    }
}

void PageTextStore::setLimits(int maxPages, qsizetype maxChars)
{
    QList<PageTextSnapshot> dropped;
    QMutexLocker locker(&m_mutex);
    m_maxPages = qMax(1, maxPages);
    m_maxChars = qMax<qsizetype>(1, maxChars);
    int newest = -1;
    quint64 best = 0;
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it) {
        if (it->used >= best) {
            best = it->used;
            newest = it.key();
        }
    }
    evict(newest, &dropped);
}

void PageTextStore::clear()
{
    QMap<int, Entry> old;
    QMutexLocker locker(&m_mutex);
    old.swap(m_pages);
    m_chars = 0;
}

void PageTextStore::resetEpoch(quint64 epoch)
{
    QMap<int, Entry> old;
    QMutexLocker locker(&m_mutex);
    m_epoch = epoch;
    old.swap(m_pages);
    m_chars = 0;
}

quint64 PageTextStore::epoch() const
{
    QMutexLocker locker(&m_mutex);
    return m_epoch;
}

int PageTextStore::size() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_pages.size());
}

qsizetype PageTextStore::charCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_chars;
}

QList<int> PageTextStore::pages() const
{
    QMutexLocker locker(&m_mutex);
    return m_pages.keys();
}

namespace {

// Whether a box lies on the page, edges included. A box of zero width or height still counts:
// MuPDF gives the letters after the first of a ligature ("fi", "ffl") empty boxes at the
// ligature's origin, and QRectF::intersects never holds for an empty rectangle, so those
// letters would be lost to search and copying ("identifes" for "identifies").
bool onPage(const QRectF& box, const QRectF& page)
{
    return box.left() <= page.right() && box.right() >= page.left() && box.top() <= page.bottom()
        && box.bottom() >= page.top();
}

} // namespace

PageText PageTextStore::fromStext(fz_context* ctx, fz_stext_page* stext, const QRectF& pageBox)
{
    PageText blocks;
    if (!stext)
        return blocks;
    const bool filter = !pageBox.isNull();
    fz_font* lastFont = nullptr;
    const QString* lastName = nullptr;
    for (fz_stext_block* block = stext->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        const QRectF blockRect(QPointF(block->bbox.x0, block->bbox.y0), QPointF(block->bbox.x1, block->bbox.y1));
        if (filter && !onPage(blockRect, pageBox))
            continue;
        TextBlock out;
        out.rect = blockRect;
        // Sized once from the characters the block holds: grown by appending, a page's
        // records would be copied several times over into ever larger fresh memory.
        qsizetype charCount = 0, lineCount = 0;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            ++lineCount;
            for (fz_stext_char* c = line->first_char; c; c = c->next)
                ++charCount;
        }
        out.chars.reserve(charCount);
        out.lines.reserve(lineCount);
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            TextLine outLine;
            outLine.first = int(out.chars.size());
            outLine.dx = line->dir.x;
            outLine.dy = line->dir.y;
            for (fz_stext_char* c = line->first_char; c; c = c->next) {
                // The quad's bounds: on a turned page the quad's upper-left corner is not the
                // box's top-left, and corner-to-corner would give a box of negative size.
                const fz_rect r = fz_rect_from_quad(c->quad);
                const QRectF box(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
                if (filter && !onPage(box, pageBox))
                    continue;
                TextChar tc;
                tc.m_codepoint = c->c < 0 ? 0xFFFD : char32_t(c->c);
                tc.m_x = r.x0;
                tc.m_y = r.y0;
                tc.m_w = r.x1 - r.x0;
                tc.m_h = r.y1 - r.y0;
                tc.m_ox = c->origin.x;
                tc.m_oy = c->origin.y;
                // Interned once per font run, not per character.
                if (c->font != lastFont) {
                    lastFont = c->font;
                    const char* name = c->font ? fz_font_name(ctx, c->font) : nullptr;
                    lastName = name ? TextChar::internFontName(QString::fromUtf8(name)) : nullptr;
                }
                tc.m_font = lastName;
                tc.m_fontSize = c->size;
                tc.m_rgb = 0xff000000u | (quint32(c->color) & 0xffffffu);
                out.chars.append(tc);
            }
            if (outLine.first < out.chars.size())
                out.lines.append(outLine);
        }
        out.chars.squeeze();
        out.lines.squeeze();
        blocks.append(std::move(out));
    }
    return blocks;
}
