#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Puts the encryption dictionary back as the file holds it. When MuPDF rebuilds the
// cross-reference table of a damaged encrypted file, it reads the encryption dictionary like any
// other object, decrypting its password entries (/O, /U, ...): the decryption itself works, but
// a file written with the encryption kept would carry the garbled entries and open with no
// password. Reads the dictionary from the file again, unencrypted, and replaces the one in
// memory when they differ. Returns 1 when it was replaced, 0 otherwise (no encryption, an
// encryption dictionary that is not an object of the file, or nothing to mend). Never throws.
int ws_restore_encryption_dictionary(fz_context* ctx, pdf_document* doc);
