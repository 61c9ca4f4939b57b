// A new PDF document written to its output while it is being built, so that the data of what is
// already written (pictures, above all) need not stay in memory until the end.
//
// The document's frame (the objects it had when writing began: the catalogue and the root of the
// page tree) is written last, as pages keep being added to it. Every object made after the start
// is written by the next ws_streamed_pdf_flush, and its stream data is released there: such an
// object must not change after that flush. Streams without a filter are compressed with Flate.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

struct ws_streamed_pdf;

// Starts writing doc (made with pdf_create_document) to out: writes the file header and notes the
// frame. Throws on failure. Neither doc nor out is taken over; both must outlive the writer.
ws_streamed_pdf* ws_streamed_pdf_begin(fz_context* ctx, pdf_document* doc, fz_output* out);
// Writes every object made since the last flush (or the start) and releases their stream data.
void ws_streamed_pdf_flush(fz_context* ctx, ws_streamed_pdf* writer);
// Writes what is left, the frame, the cross-reference table and the trailer. out is not closed.
void ws_streamed_pdf_finish(fz_context* ctx, ws_streamed_pdf* writer);
// Releases the writer (finished or not). Null is harmless.
void ws_streamed_pdf_drop(fz_context* ctx, ws_streamed_pdf* writer);
