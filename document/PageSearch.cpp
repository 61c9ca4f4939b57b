/*
 * Finds a UTF-8 needle on one page of MuPDF structured text and turns the quads MuPDF reports into
 * SearchHit values. searchPage sizes fixed quad and mark buffers from maxHits and runs the search
 * inside fz_try. It converts each quad to its bounding QRectF and hands boxes and marks to
 * groupQuads. groupQuads starts a hit at each marked quad and merges unmarked quads into the hit
 * before them.
 */
#include "PageSearch.h"

#include <vector>

#include <mupdf/fitz.h>

namespace {

// Room for the quads of maxHits hits, most of which take one quad; hits that wrap take more.
constexpr int kQuadsPerHit = 4;

} // namespace

QList<SearchHit> PageSearch::groupQuads(const QList<QRectF>& quads, const QList<int>& marks, int page, int maxHits,
                                        bool truncated)
{
    QList<SearchHit> hits;
    for (int i = 0; i < quads.size(); ++i) {
        // The first quad always opens a hit, even without a mark; quads beyond the end of marks
        // extend the last hit.
        const bool starts = hits.isEmpty() || (i < marks.size() && marks.at(i) != 0);
        if (starts) {
            // Stops at the quad that would open hit maxHits + 1, so none of its quads are added.
            if (hits.size() >= maxHits)
                break;
            SearchHit hit;
            hit.page = page;
            hit.index = int(hits.size());
            hit.rect = quads.at(i);
            hit.rects.append(quads.at(i));
            hits.append(hit);
        } else {
            SearchHit& hit = hits.last();
            hit.rect = hit.rect.united(quads.at(i));
            hit.rects.append(quads.at(i));
        }
    }
    // Example: with maxHits 2 and a full buffer that yielded one hit, that hit may be cut short
    // and is dropped; with two hits the last is kept.
    if (truncated && !hits.isEmpty() && hits.size() < maxHits)
        hits.removeLast();
    return hits;
}

QList<SearchHit> PageSearch::searchPage(fz_context* ctx, fz_stext_page* stext, const QByteArray& needle, int page,
                                        int maxHits)
{
    if (!ctx || !stext || needle.isEmpty() || maxHits <= 0)
        return {};
    // With the default of 256 hits this allows 1024 quads.
    const int room = maxHits * kQuadsPerHit;
    std::vector<fz_quad> quads(size_t(room) + 1);
    std::vector<int> marks(size_t(room) + 1, 0);
    const char* text = needle.constData();
    int count = 0;
    fz_try(ctx)
        count = fz_search_stext_page(ctx, stext, text, marks.data(), quads.data(), room);
    // Any MuPDF error is treated as an empty result.
    fz_catch(ctx)
        count = 0;

    QList<QRectF> boxes;
    QList<int> starts;
    boxes.reserve(count);
    starts.reserve(count);
    for (int i = 0; i < count; ++i) {
        const fz_rect r = fz_rect_from_quad(quads[size_t(i)]);
        boxes.append(QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1)));
        starts.append(marks[size_t(i)]);
    }
    // A count reaching room means the buffer filled, so quads may be missing.
    return groupQuads(boxes, starts, page, maxHits, count >= room);
}
