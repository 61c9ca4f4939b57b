#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// The document's outline read entry by entry, for when MuPDF's own reading fails as a whole
// because one entry's destination cannot be resolved (a bookmark to a page deleted from the page
// tree, whose page object is still in the file): such an entry keeps its title and has no
// destination (its page is -1), and the other entries are read as MuPDF reads them. Entries that
// loop back are read once, an entry that cannot be read at all ends its chain, and the outline
// stops at kWsOutlineMaxEntries entries and kWsOutlineMaxDepth levels. Returns null when there is
// no outline or nothing of it can be read. Never throws; the document is not changed.
enum { kWsOutlineMaxEntries = 100000,
       kWsOutlineMaxDepth = 64 };
fz_outline* ws_load_outline_tolerant(fz_context* ctx, pdf_document* doc);
