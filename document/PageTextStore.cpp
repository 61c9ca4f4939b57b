/*
 * Holds each page's extracted text as a shared, immutable snapshot in a QMap behind one mutex,
 * tagged with an epoch so text extracted for an older document state is refused. Every accessor
 * copies its answer out under the lock. Writers build the snapshot before locking, and they move
 * replaced or cleared snapshots into locals declared before the locker, so those are destroyed
 * after the lock is released. fromStext converts MuPDF structured text into TextBlock and TextChar
 * values, optionally limited to a page box.
 */
#include "PageTextStore.h"

#include <QMutexLocker>

#include <mupdf/fitz.h>

PageTextSnapshot PageTextStore::page(int pageIndex) const
{
    QMutexLocker locker(&m_mutex);
    return m_pages.value(pageIndex);
}

bool PageTextStore::contains(int pageIndex) const
{
    QMutexLocker locker(&m_mutex);
    return m_pages.contains(pageIndex);
}

bool PageTextStore::insert(int pageIndex, PageText text, quint64 epoch, bool replace)
{
    // The snapshot is allocated before locking, which keeps the critical section short.
    auto snapshot = std::make_shared<const PageText>(std::move(text));
    PageTextSnapshot old;
    QMutexLocker locker(&m_mutex);
    // Text extracted before the last resetEpoch carries an old epoch and is dropped.
    if (epoch != m_epoch)
        return false;
    auto it = m_pages.find(pageIndex);
    if (it != m_pages.end()) {
        // Without replace, the first text published for a page stays.
        if (!replace)
            return false;
        old = it.value(); // released after the lock
        it.value() = snapshot;
        return true;
    }
    m_pages.insert(pageIndex, snapshot);
    return true;
}

void PageTextStore::clear()
{
    QMap<int, PageTextSnapshot> old;
    QMutexLocker locker(&m_mutex);
    // old is declared before the locker, so the swapped-out pages are freed after the mutex is
    // unlocked.
    old.swap(m_pages);
}

void PageTextStore::resetEpoch(quint64 epoch)
{
    QMap<int, PageTextSnapshot> old;
    QMutexLocker locker(&m_mutex);
    // The epoch changes in the same critical section as the wipe, so no insert can publish old
    // text between the two.
    m_epoch = epoch;
    old.swap(m_pages);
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

QList<int> PageTextStore::pages() const
{
    QMutexLocker locker(&m_mutex);
    return m_pages.keys();
}

PageText PageTextStore::fromStext(fz_context* ctx, fz_stext_page* stext, const QRectF& pageBox)
{
    PageText blocks;
    if (!stext)
        return blocks;
    const bool filter = !pageBox.isNull();
    for (fz_stext_block* block = stext->first_block; block; block = block->next) {
        // Image blocks and any other non-text blocks are skipped.
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        const QRectF blockRect(QPointF(block->bbox.x0, block->bbox.y0), QPointF(block->bbox.x1, block->bbox.y1));
        if (filter && !blockRect.intersects(pageBox))
            continue;
        TextBlock out;
        out.rect = blockRect;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            for (fz_stext_char* c = line->first_char; c; c = c->next) {
                const fz_quad& q = c->quad;
                // The box is built from the quad's upper-left and lower-right corners only.
                const QRectF box(QPointF(q.ul.x, q.ul.y), QSizeF(q.lr.x - q.ul.x, q.lr.y - q.ul.y));
                if (filter && !box.intersects(pageBox))
                    continue;
                TextChar tc;
                // A negative code from MuPDF becomes U+FFFD.
                const char32_t cp = c->c < 0 ? 0xFFFD : char32_t(c->c);
                tc.codepoint = cp;
                tc.ch = cp <= 0xFFFF ? QChar(char16_t(cp)) : QChar(QChar::ReplacementCharacter);
                tc.origin = QPointF(c->origin.x, c->origin.y);
                tc.rect = box;
                const char* name = c->font ? fz_font_name(ctx, c->font) : nullptr;
                tc.fontName = name ? QString::fromUtf8(name) : QStringLiteral("Unknown");
                tc.fontSize = c->size;
                const int rgb = c->color;
                // Each 0xRRGGBB channel is widened to 16 bits by multiplying by 257, so 0x33
                // becomes 0x3333 and 0xff becomes 0xffff; the top byte is ignored and the colour
                // is opaque.
                tc.color = QColor::fromRgba64(quint16(((rgb >> 16) & 0xff) * 257), quint16(((rgb >> 8) & 0xff) * 257),
                                              quint16((rgb & 0xff) * 257), 0xffff);
                out.chars.append(tc);
            }
        }
        // A block that meets the page box is kept even when every one of its characters was
        // filtered out.
        blocks.append(std::move(out));
    }
    return blocks;
}
