#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

// The note a page image carries when the page could not be drawn whole, drawn into the page area
// so that the page view, its thumbnail and every other image of the page say so themselves.
class PageNote
{
public:
    enum Kind {
        None,
        Damaged, // the page cannot be loaded: an empty page
        Partial, // errors while drawing: some of its contents are missing
        Abandoned, // its drawing took longer than a page may: what was drawn by then
    };

    static QString text(Kind kind);

    // Draws the note into image, a rendering of the part clip (page points, top-left origin) of
    // a page of pageSize points at zoom pixels per point. A damaged page's note sits in the middle
    // of the page, the others' at its top, over what was drawn. Thumbnails get a note as wide as
    // they are, so it stays legible at their size.
    static void draw(QImage* image, Kind kind, const QSizeF& pageSize, const QRectF& clip, float zoom, bool thumb);
};
