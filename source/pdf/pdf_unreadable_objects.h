#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Replaces every object of the document that cannot be read (a syntax error, a reference that
// does not parse, nesting beyond what MuPDF's parser takes, a broken object stream) by null, as
// other readers treat such objects, so that writing the document does not stop at the first one.
// A page of the page tree that cannot be read becomes an empty page instead (the size of the
// first page that reads), so the pages keep their places.
// Objects that read are left alone. Returns how many were replaced; never throws.
int ws_null_unreadable_objects(fz_context* ctx, pdf_document* doc);
