// Printing to a PDF file: the chosen pages of the document itself, not pictures of them.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Asked after each page copied; a zero answer stops the work.
typedef int (*ws_print_progress)(void* opaque, int done, int total);

// Writes a new PDF of the pages of src listed in pages (0-based, in order; a page may come more
// than once) over path through the atomic replacement. The pages keep their contents, fonts and
// printable annotations, so text stays text; what is not printed (hidden or non-printing
// annotations, links, pop-ups, replies) is left out. Before it replaces anything the written file
// is read back: it must be non-empty and open with the expected number of pages.
// Returns 0 when the file is in place, 1 when progress stopped it (nothing is left behind).
// Throws on failure, the target untouched; ws_atomic_last_error() then gives the system's
// reason (ENOSPC, EACCES, ...), or 0 when MuPDF failed or the written file did not read back.
int ws_write_pages_atomic(fz_context* ctx, pdf_document* src, const int* pages, int count, const char* path,
                          ws_print_progress progress, void* opaque);
