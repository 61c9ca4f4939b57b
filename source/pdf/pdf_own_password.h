// Telling the owner (edit) password apart from the user (open) password, which MuPDF's own
// authentication accepts alike.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// -1: the document is not encrypted; 1: password is the owner password; 0: it is not.
// A null password counts as the empty one. The document's decryption state is left untouched.
int pdf_authenticate_ownPassword(fz_context* ctx, pdf_document* doc, const char* password);
