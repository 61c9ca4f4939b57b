#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>


#include <mupdf/fitz.h>

// One search hit: its page, its number on that page and its box in page points. A hit that
// wraps onto the next line has one box per line in rects; rect bounds them all.
struct SearchHit {
    int page = 0;
    int index = 0;
    QRectF rect;
    QList<QRectF> rects;
};

// Searching one page's structured text.
class PageSearch
{
public:
    static constexpr int kMaxHitsPerPage = 256;

    // The hits of needle (UTF-8) on the page, at most maxHits, in MuPDF's order. MuPDF reports
    // quads and marks the first quad of every hit; the quads of one hit are joined here.
    // A MuPDF error yields no hits.
    static QList<SearchHit> searchPage(fz_context* ctx, fz_stext_page* stext, const QByteArray& needle, int page,
                                       int maxHits = kMaxHitsPerPage);

    // Joins quads into hits: a quad whose mark is non-zero starts a hit. When the quad buffer was
    // full (truncated), the last hit may lack quads and is dropped unless maxHits were reached.
    static QList<SearchHit> groupQuads(const QList<QRectF>& quads, const QList<int>& marks, int page, int maxHits,
                                       bool truncated);
};
