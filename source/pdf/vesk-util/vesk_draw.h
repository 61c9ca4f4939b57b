// Vector drawing written into page content: lines, rectangles, ellipses, paths, and the opacity
// graphics state they share.
#pragma once

#include "vesk_common.h"

// Adds {/Type /ExtGState /CA alpha} to the page's resources under the first free "GS<n>" name
// (n starting at the entry count) and selects it in buffer. An alpha outside 0..1 (or NaN) adds
// nothing. Only the stroking alpha is set.
void vesk_buffer_addAlpha(fz_context* ctx, pdf_page* page, fz_buffer* buffer, float alpha);

// One stroked segment given in PDF user space. 0 or -1.
int vesk_addLine(fz_context* ctx, pdf_document* doc, int page, PackedRgb color, float x1, float y1, float x2,
                 float y2, float width, float alpha);

// A stroked rectangle given as a page-space PageRect. 0 or -1.
int vesk_addRectangle(fz_context* ctx, pdf_document* doc, int page, PackedRgb color, float x0, float y0, float x1,
                      float y1, float width, float alpha);

// A stroked ellipse inscribed in a page-space PageRect. The new stream's object number or -1.
int vesk_addOval(fz_context* ctx, pdf_document* doc, int page, PackedRgb color, float x0, float y0, float x1,
                 float y1, float width, float alpha);

// A filled path in PDF space. 0 or -1.
int vesk_add_path(fz_context* ctx, pdf_document* doc, fz_path* path, int page, PackedRgb color);

// Path builders for vesk_add_path: (x, y) measured from the page's bottom-left corner as displayed,
// taken into PDF space.
void vesk_moveto(fz_context* ctx, pdf_page* page, fz_path* path, float x, float y);
void vesk_lineTo(fz_context* ctx, pdf_page* page, fz_path* path, float x, float y);
void vesk_curveto(fz_context* ctx, pdf_page* page, fz_path* path, float x1, float y1, float x2, float y2, float x3,
                  float y3);
void vesk_quadto(fz_context* ctx, pdf_page* page, fz_path* path, float x1, float y1, float x2, float y2);

// A stroked path in PDF space with round caps. 0 or -1.
int vesk_add_markPath(fz_context* ctx, pdf_document* doc, fz_path* path, int page, PackedRgb color, float alpha,
                      float width);

// A page-space point or rectangle taken into PDF space. A page that cannot be loaded gives the
// input back unchanged.
fz_point vesk_DevicePointToPagePoint(fz_context* ctx, pdf_document* doc, int page, float x, float y);
fz_rect vesk_DeviceRectToPageRect(fz_context* ctx, pdf_document* doc, int page, float x0, float y0, float x1,
                                  float y1);
