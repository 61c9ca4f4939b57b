#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Page space: points from the top-left corner of the page as it is displayed, its /Rotate
// applied. Items hold their geometry in it, and MuPDF's annotation setters take it.

// Sets the annotation's /Rect so that MuPDF's bounds of it (pdf_bound_annot, which is what an
// import reads) are the given page-space rectangle. For most annotations that is
// pdf_set_annot_rect; an annotation that stays upright on a rotated page (the NoRotate flag,
// which every note carries) is turned by MuPDF about the top-left corner of its /Rect, so the
// plain setter would move it by its own size.
void ws_set_annot_bounds(fz_context* ctx, pdf_annot* annot, fz_rect bounds);

// The matrix from the page space of a page to the page space the same page has without its
// /Rotate (the identity on an unrotated page). The page is given by index.
fz_matrix ws_page_to_unrotated_matrix(fz_context* ctx, pdf_document* doc, int page);

// A turn in degrees as a quarter turn from 0 to 270: reduced modulo 360, a value between the
// quarters taken down to the quarter below (as a /Rotate of a page or an annotation is read).
int ws_quarter_turn(int degrees);
