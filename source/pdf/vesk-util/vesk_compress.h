// Re-encoding the images of a document as baseline JPEG to make a smaller copy.
#pragma once

#include "vesk_common.h"

// Encodes a pixmap of 1 (grey), 3 (RGB) or 4 (CMYK) components, 8 bits each and without alpha,
// as a three-component RGB baseline JPEG at quality (0..1, times 100 and truncated for libjpeg).
// Returns a new buffer; MuPDF errors are thrown for other pixmaps and for encoder failures
// (libjpeg never ends the process).
fz_buffer* vesk_encodeSaveJpeg(fz_context* ctx, fz_pixmap* pixmap, float quality);
fz_buffer* encodeSaveJpeg(fz_context* ctx, fz_pixmap* pixmap, float quality);

// Decodes an image and encodes it as JPEG; null when it cannot be decoded.
fz_buffer* compress_image(fz_context* ctx, fz_image* image, float quality);

// Re-encodes the suitable images listed in the page's resources in place.
void compress_images_in_page(fz_context* ctx, pdf_document* doc, pdf_page* page, float quality);

// Re-encodes the images of every page in the document in memory; a page MuPDF cannot read is left
// as it is. MuPDF errors (a damaged page tree) reach the caller.
void vesk_compress_images(fz_context* ctx, pdf_document* doc, float quality);

// Re-encodes the images of every page and writes the document, compressed and with unreferenced
// objects removed, atomically to path. 0; MuPDF errors (a damaged page tree, a failed write)
// reach the caller, and so does a document holding objects MuPDF cannot read, before anything is
// written: the write would drop them. The document in memory keeps the re-encoded images.
int vesk_compress_doc(fz_context* ctx, pdf_document* doc, const char* path, float quality);

// 1 when a page's width or height reaches threshold, else 2 when an image object's width or
// height does, else 0 (no caller in the application).
int vesk_juge_doc_is_HD(fz_context* ctx, pdf_document* doc, float threshold);

// Writes a copy whose every page is one JPEG picture of the original page (no caller in the
// application): mode 1 shrinks the page to percent of its size, mode 2 keeps the size and
// renders at percent. The copy is written atomically to path.
void vesk_compressDoc(fz_context* ctx, pdf_document* doc, int mode, const char* path, float percent);
