#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// MuPDF writes an empty stream of an encrypted (AES) document with the /Length of its encrypted
// form (32) and no bytes at all, so every other reader has to repair the file. Before such a
// write, each stream whose data is empty gets a single line feed instead, which draws and means
// the same for content streams, forms and metadata, with no filter. Embedded files are left
// alone (their bytes are the user's). Returns how many streams were filled; never throws.
int ws_fill_empty_streams(fz_context* ctx, pdf_document* doc);
