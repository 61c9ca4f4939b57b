// Putting new drawing into a page's content without disturbing what is already there.
#pragma once

#include "vesk_common.h"

// Makes sure the page's existing content is enclosed once in a q/Q pair. MuPDF errors are rethrown.
int Lyx_read_contents(fz_context* ctx, pdf_document* doc, pdf_obj* pageDict);

// The same for long documents, without reading the page's content: a stream of only "q" goes in
// front and one of only "Q" at the end, unless the contents are an array that already begins
// with such a "q" stream and holds such a "Q" stream. A header or watermark drawn after content
// that leaves a transform or colour in effect (common in files with links) would otherwise be
// drawn off the page or in the wrong colour. MuPDF errors are rethrown.
void vesk_enclose_contents(fz_context* ctx, pdf_document* doc, pdf_obj* pageDict);

// The enclosing a header, footer or watermark gets: as Lyx_read_contents (readContent 1) or as
// vesk_enclose_contents (0), with the q and Q streams marked as put there for it, so that taking
// the header, footer or watermark away can take them away too. MuPDF errors are rethrown.
void vesk_enclose_for_artifacts(fz_context* ctx, pdf_document* doc, pdf_obj* pageDict, int readContent);
// 1 when the stream is such a marked stream holding only the operator op ('q' or 'Q').
int vesk_is_artifact_enclosure(fz_context* ctx, pdf_obj* stream, char op);

// Adds fragment as a new content stream: overlay 1 draws it on top, 0 underneath.
// Returns the new stream's object number. The last argument is always 0.
int insert_contents(fz_context* ctx, pdf_document* doc, pdf_obj* pageDict, fz_buffer* fragment, int overlay, int reserved);
