#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Whether MuPDF reads this document's outline without changing the document. Before it reads an
// outline, MuPDF walks the entries and mends every link that disagrees with the chain of /First
// and /Next (an entry's /Parent, its /Prev, its parent's /Last), which counts as an unsaved
// change. This walks the same links the same way, changing nothing: 1 when every one agrees (or
// there is no outline), 0 when one would be mended, the entries loop, or the outline cannot be
// read. Never throws.
int ws_outline_links_agree(fz_context* ctx, pdf_document* doc);
