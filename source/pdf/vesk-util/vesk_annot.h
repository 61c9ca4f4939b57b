// Annotation creators and replies: the save turns each pending annotation item of a page into a
// PDF annotation with one of these functions.
//
// Geometry is in page space (points, origin top-left of the displayed page). A creator that returns
// a pdf_annot leaves the page loaded, because the annotation lives in it; the caller finishes its
// own changes and then releases both with vesk_release_annot.
#pragma once

#include "vesk_common.h"

// Note at (x, y) with MuPDF's default note size. The object number is read from the annotation.
pdf_annot* vesk_add_text_annot(fz_context* ctx, pdf_document* doc, int page, const char* contents,
                               const char* author, float x, float y);

// Free text box. The int after author is not used. borderColor 0 sets no annotation colour;
// alignment 0 left, 1 centre, 2 right; fontPath null uses the default Helvetica ("Helv").
pdf_annot* vesk_add_freeText_annot(fz_context* ctx, pdf_document* doc, int page, const char* contents,
                                   PackedRgb textColor, const char* author, int unused, PackedRgb borderColor,
                                   float x0, float y0, float x1, float y1, float fontSize, float borderWidth,
                                   int alignment, const char* fontPath);

// One character of a free-text box's appearance: its pen position in points from the box's
// top-left corner as the page is displayed (x to the right, y down to the baseline), and the font
// it is drawn with: latin 1 for Helvetica (it must be in the Windows-1252 set), 0 for the
// embedded font.
typedef struct vesk_placed_char
{
    int c;
    float x;
    float y;
    int latin;
} vesk_placed_char;

// Replaces the free-text box's normal appearance with the characters where they are given:
// Helvetica (WinAnsi, not embedded) for the Latin ones, a subset of face faceIndex of the font file
// for the others, embedded. bounds is the box in page space; the text stands upright on the page
// as displayed, whatever the page's /Rotate; size in points, rgb 0..1. The annotation's /Rect is
// set to the bounds. MuPDF errors reach the caller; a font that cannot be read or subset throws.
void vesk_set_freeText_appearance(fz_context* ctx, pdf_annot* annot, fz_rect bounds, const vesk_placed_char* chars,
                                  int count, float size, const float rgb[3], const char* fontPath, long faceIndex);

// The shape creators below (rectangle, ellipse, lines, ink, polygon) build the annotation's
// appearance, unless appearance is false: a caller that changes the annotation further builds it
// once itself with pdf_update_annot (an appearance built here would only be replaced).

// Rectangle; its border width is twice the given width.
pdf_annot* vesk_add_rect_annot(fz_context* ctx, pdf_document* doc, int page, const char* contents,
                               PackedRgb color, const char* author, int* objNum,
                               float x0, float y0, float x1, float y1, float width,
                               bool appearance = true);

// Ellipse inscribed in the rectangle; its border width is the given width.
pdf_annot* vesk_add_circle_annot(fz_context* ctx, pdf_document* doc, int page, const char* contents,
                                 PackedRgb color, const char* author, int* objNum,
                                 float x0, float y0, float x1, float y1, float width,
                                 bool appearance = true);

// Straight line from (x1, y1) to (x2, y2).
pdf_annot* vesk_add_Line_annot(fz_context* ctx, pdf_document* doc, int page, const char* contents,
                               PackedRgb color, const char* author, int* objNum,
                               float x1, float y1, float x2, float y2, float width,
                               bool appearance = true);

// Line with an arrowhead at its end: arrowCode 1 open, 0 closed, anything else none.
pdf_annot* vesk_add_arrowLine_annot(fz_context* ctx, pdf_document* doc, int page, const char* contents,
                                    PackedRgb color, const char* author, int* objNum, int arrowCode,
                                    float x1, float y1, float x2, float y2, float width,
                                    bool appearance = true);

// Ink drawing: strokeCount strokes, stroke i has counts[i] points; points holds them one after another.
pdf_annot* vesk_add_ink_annot(fz_context* ctx, pdf_document* doc, int page, const char* contents,
                              const fz_point* points, const int* counts, int strokeCount,
                              PackedRgb color, float width, const char* author, int* objNum,
                              bool appearance = true);

// Text highlight over the quadrilaterals, which are taken in the space of the unrotated page.
// Returns the annotation's object number, -1 on failure. Opacity 1 or more leaves /CA unset.
int vesk_add_highlight(fz_context* ctx, pdf_document* doc, int page, const fz_quad* quads, int quadCount,
                       const char* author, const char* contents, PackedRgb color, float opacity);

// A reply note (/IRT) to the annotation parentNum of the same page. Returns 0, or -1 when the
// parent is not an annotation of that page (then no note is created) or MuPDF fails.
int vesk_replyAnnot(fz_context* ctx, pdf_document* doc, int page, int parentNum, const char* contents,
                    const char* author);

// Makes annot a reply to the object parentNum when that object is an annotation. Returns 0, or -1
// (with a message on standard error) when it is not.
int vesk_set_annot_irt_xref(fz_context* ctx, pdf_annot* annot, int parentNum);

// Closed polygon through the points.
pdf_annot* vesk_add_polygon_annot(fz_context* ctx, pdf_document* doc, int page, const char* contents,
                                  const fz_point* points, int pointCount, PackedRgb color,
                                  const char* author, float width, int* objNum,
                                  bool appearance = true);

// Redaction of the rectangle, applied at once: the covered content is removed from the page.
pdf_annot* vesk_add_redact_annot(fz_context* ctx, pdf_document* doc, int page,
                                 float x0, float y0, float x1, float y1);

// Sound file embedded as a RichMedia annotation at (x, y).
pdf_annot* vesk_add_sound_annot(fz_context* ctx, pdf_document* doc, int page, const char* soundPath,
                                float x, float y);

// The /NM texts of the page's annotations as a new array (the caller drops it).
pdf_obj* Lyx_get_annot_id_list(fz_context* ctx, pdf_page* page);

// Gives the annotation a /NM that no other annotation of its page carries.
void Lyx_add_annot_id(fz_context* ctx, pdf_annot* annot, const char* kind);

// Releases an annotation returned by a creator together with the page it keeps loaded.
void vesk_release_annot(fz_context* ctx, pdf_annot* annot);
