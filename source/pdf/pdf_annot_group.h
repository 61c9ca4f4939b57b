#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Makes a translucent annotation's appearance draw its opacity once over the whole drawing:
// the drawing (fill and border as MuPDF wrote them, opaque) becomes a transparency group that
// the appearance paints with the annotation's opacity. Painted with one operator under one
// opacity, a filled shape's border lies over its fill, which poppler composites twice (a darker
// band inside the border) while MuPDF knocks it out; as a group every reader draws it the same.
// Does nothing for an opaque annotation, one without a normal appearance stream, or one whose
// appearance was already made a group. Call it after pdf_update_annot; MuPDF errors reach the
// caller.
void ws_group_annot_opacity(fz_context* ctx, pdf_annot* annot);
