// Writing a PDF document over a file without ever leaving a half-written file behind.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Writes doc into a uniquely named temporary file in the target's folder, flushes it to disk,
// gives it the mode of the file it replaces (or the default mode for a new file) and renames it
// over path. On any failure the temporary file is removed, the target is left byte-identical and
// the MuPDF error is rethrown. opts may be null for MuPDF's default options.
void ws_save_document_atomic(fz_context* ctx, pdf_document* doc, const char* path, const pdf_write_options* opts);

// The mkstemp template of a hidden temporary file beside path: "<folder>/.folidex-<tag>-XXXXXX", in
// a malloc'ed buffer the caller frees (MuPDF errors unwind with longjmp, so nothing here may need a
// destructor). Null when out of memory.
char* ws_temp_template_beside(const char* path, const char* tag);
