/*
 * Pure functions with no shared state that map page sizes and tile positions to a zoom, a clip in
 * page points, a pixel size and a cache scale. The renderer picks a zoom first, then derives the
 * clip and passes both to pixelSize.
 */
#include "pages/PageRenderGeometry.h"

#include <cmath>

float PageRenderGeometry::zoomFor(double pageWidth, double pageHeight, double pdfWidth)
{
    // A non-positive or NaN page size, or a non-finite view width, falls back to zoom 1.
    if (!(pageWidth > 0) || !(pageHeight > 0) || !std::isfinite(pdfWidth))
        return 1.0f;
    const double ratio = pdfWidth / pageWidth;
    double zoom;
    if (ratio <= 1)
        zoom = 1.0;
    else if (ratio <= 1.1)
        zoom = 1.05;
    else if (ratio > 4)
        zoom = 4.0;
    else
        zoom = ratio;
    // For example, a page 9000 points wide in a 13500-pixel view gives ratio 1.5 and then zoom
    // 0.6.
    if (std::max(pageWidth, pageHeight) > 8000)
        zoom *= 0.4;
    return float(zoom);
}

float PageRenderGeometry::thumbZoomFor(double pageWidth, double pageHeight, double pdfWidth)
{
    if (!(pageWidth > 0) || !(pageHeight > 0) || !std::isfinite(pdfWidth) || !(pdfWidth > 0))
        return 1.0f;
    double zoom = std::min(pdfWidth / pageWidth, 4.0);
    // Never so small that a side would round to nothing.
    zoom = std::max(zoom, 1.0 / std::min(pageWidth, pageHeight));
    return float(zoom);
}

QRectF PageRenderGeometry::clipRect(double pageWidth, double pageHeight, float width, float height, float pdfX,
                                    float pdfY, float pdfWidth, float pdfHeight)
{
    if (!(pdfWidth > 0) || !(pdfHeight > 0))
        return QRectF(0, 0, pageWidth, pageHeight);
    // For example, a 600x800 page shown at 1200x1600 with a 300x400 tile at (600, 0) gives the
    // clip 300,0 to 450,200.
    const double x0 = pageWidth * pdfX / pdfWidth;
    const double y0 = pageHeight * pdfY / pdfHeight;
    const double x1 = pageWidth * (pdfX + width) / pdfWidth;
    const double y1 = pageHeight * (pdfY + height) / pdfHeight;
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

QSize PageRenderGeometry::pixelSize(const QRectF& clip, float zoom)
{
    // The same single-precision arithmetic the rasteriser's transform uses.
    const float x0 = float(clip.left()) * zoom;
    const float y0 = float(clip.top()) * zoom;
    const float x1 = float(clip.right()) * zoom;
    const float y1 = float(clip.bottom()) * zoom;
    // Truncation, not rounding: a clip from 0.2 to 100.9 at zoom 1 gives 100 pixels.
    return QSize(int(x1 - x0), int(y1 - y0));
}

float PageRenderGeometry::wholePageScale(double renderScale)
{
    // For example, 1.26 becomes 1.3, while 1.44 becomes 1.4 and is raised to the 1.5 floor.
    const double rounded = std::round(renderScale * 10.0) / 10.0;
    return rounded <= 1.5 ? 1.5f : float(rounded);
}
