#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// The page objects of a document in page order, found by one walk of the page tree (looking
// each page up by number walks the tree again every time, which is quadratic on long files).
// Fills at most max entries of pages (borrowed references) and returns how many the tree
// holds; a damaged tree (cycles, non-page nodes, nesting deeper than 64) throws.
int ws_collect_page_objects(fz_context* ctx, pdf_document* doc, pdf_obj** pages, int max);
