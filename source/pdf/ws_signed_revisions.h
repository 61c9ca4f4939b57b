#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Whether the document carries at least one signed signature field (a /Sig field with a value
// dictionary), found through the fields of its interactive form and their kids. The signatures
// cover the bytes of the revision they were made in: rewriting the file invalidates every one
// of them, while a revision appended after those bytes leaves them verifiable. Never throws;
// a form that cannot be read counts as unsigned.
bool ws_has_signed_signatures(fz_context* ctx, pdf_document* doc);

// Whether the document's changes can be appended to the bytes it was opened from as a new
// revision, keeping its signatures valid: it carries a signed signature field, and MuPDF can save
// it incrementally (it was not repaired on opening). Never throws.
bool ws_should_append_revision(fz_context* ctx, pdf_document* doc);
