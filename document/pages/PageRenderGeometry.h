#pragma once

#include <QRectF>
#include <QSize>

// How a page (or a tile of it) maps onto the pixels of a rendering.
//
// A tile is described in pixels of the whole page as the view shows it: its size (width,
// height), its top-left corner (pdfX, pdfY) and the size of the whole page view (pdfWidth,
// pdfHeight).
class PageRenderGeometry
{
public:
    // The zoom a page of W x H points is rendered at for a page view pdfWidth pixels wide:
    // never below 1 (72 dpi), 1.05 for views between 100 % and 110 %, at most 4, and 0.4 times
    // that for pages larger than 8000 points.
    static float zoomFor(double pageWidth, double pageHeight, double pdfWidth);
    // The zoom of a thumbnail: its own size (below 72 dpi too), at most 4.
    static float thumbZoomFor(double pageWidth, double pageHeight, double pdfWidth);

    // The part of the page (points, top-left origin) the tile covers.
    static QRectF clipRect(double pageWidth, double pageHeight, float width, float height, float pdfX, float pdfY,
                           float pdfWidth, float pdfHeight);

    // The pixel size of the rendering of clip at zoom: the integer parts of the scaled extent.
    static QSize pixelSize(const QRectF& clip, float zoom);

    // The cache scale of a whole-page image: renderScale rounded half away from zero to one
    // decimal, at least 1.5.
    static float wholePageScale(double renderScale);
};
