#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// MuPDF's parser keeps only the first 127 bytes of a longer name (the limit older readers had),
// in the objects it reads as in the content streams it draws, so the two still meet in the
// window. Written back, though, an object carries the cut name while a content stream copied as
// the file holds it keeps the whole one: a font resource named so is no longer found by other
// readers, and the page loses its text. So a write puts back, for the time it runs, the whole
// text of every cut name of the document's objects, keys and values alike, taken from the file.
// A cut key keeps its place beside the whole one, for content streams MuPDF itself rewrote (they
// hold the cut name).
typedef struct ws_long_names ws_long_names;

// Gives every cut name of the document's objects its whole text from the file (a cut name that
// more than one name of the file begins with stays as it is). Changes nothing a later write
// would take as an edit. Null when there was nothing to mend. Never throws.
ws_long_names* ws_mend_long_names(fz_context* ctx, pdf_document* doc);

// Cuts the mended names again, as the document held them, and frees names. Never throws.
void ws_restore_long_names(fz_context* ctx, pdf_document* doc, ws_long_names* names);

// How many names were mended.
int ws_long_names_count(const ws_long_names* names);
