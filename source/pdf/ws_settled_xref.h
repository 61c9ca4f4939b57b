#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// A damaged cross-reference table (an entry whose offset does not hold its object, a table
// shorter than the objects the file holds) makes MuPDF rebuild the table from a scan of the file
// the first time it reads such an object, and the rebuild forgets every object made since the
// document was opened. If that happens during a save, the user's new annotation is written as a
// free entry; and objects the short table does not list are unknown, so new objects take their
// numbers. Called once, right after a document is opened and before anything is changed, this
// makes the rebuild happen at once when the table would need it, so that every object of the
// file is known and new objects get numbers no object of the file uses.
// Returns 1 when the table was rebuilt, 0 when it was sound (or already rebuilt). Never throws.
int ws_settle_cross_reference(fz_context* ctx, pdf_document* doc);
