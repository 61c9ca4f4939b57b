#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// What a look at an annotation's own bytes in the file tells, without parsing the dictionary into
// objects: its /Subtype and its /F flags. Deciding which pages hold annotations worth loading
// would otherwise parse every page's link annotation of a long book, which costs more than
// everything else the decision does.
typedef struct ws_annot_glance
{
    char subtype[64]; // the /Subtype name, empty when the dictionary has none
    int flags; // the /F integer, 0 when the dictionary has none
} ws_annot_glance;

// Fills *out from the bytes of ref's object and returns 1 when they plainly tell both values the
// way MuPDF's own parse would: ref is an indirect reference to an object of the file that is not
// parsed yet (nor changed in memory, nor kept in an object stream), the object starts with its
// own number and generation and is a dictionary in plain syntax (no comments, no escapes in
// names, nothing MuPDF would have to mend), /Subtype is absent or a name, and /F is absent or an
// integer. Returns 0 in every other case (also on any error), having changed nothing: the caller
// then resolves the object as usual. Never throws. Reads the document's file, so the document
// must be locked.
int ws_glance_annot(fz_context* ctx, pdf_document* doc, pdf_obj* ref, ws_annot_glance* out);
