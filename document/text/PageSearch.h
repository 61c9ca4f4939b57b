#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include "text/PageTextStore.h"

// One search hit: its page, its number on that page and its box in page points. A hit that
// wraps onto the next line has one box per line in rects; rect bounds them all.
struct SearchHit
{
    int page = 0;
    int index = 0;
    QRectF rect;
    QList<QRectF> rects;
};

// Searching one page's extracted text.
class PageSearch
{
public:
    static constexpr int kMaxHitsPerPage = 256;
    // The longest text searched for, in characters.
    static constexpr int kMaxNeedleLength = 1000;

    // The hits of needle on the page, at most maxHits, in text order, not overlapping. Matching
    // is MuPDF's: the letters A to Z match their small forms, and a run of white space in the
    // needle matches any run of white space on the page, line and block ends included (so a
    // phrase that wraps onto the next line is found). Everything else is matched literally.
    static QList<SearchHit> searchText(const PageText& text, const QString& needle, int page,
                                       int maxHits = kMaxHitsPerPage);
};
