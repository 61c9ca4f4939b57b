// Pictures and signatures drawn into page content as image XObjects.
#pragma once

#include "vesk_common.h"

// Draws an image into the page box (x0, y0, x1, y1) (page space) turned by rotation degrees
// (counter-clockwise in PDF space) about the box centre. The image is the file at imagePath, or
// the existing image XObject imageNum when imageNum > 0. keepAlpha keeps a file's alpha channel
// as a soft mask. Returns the image XObject's object number (for reuse on other pages) or -1.
int vesk_insert_image(fz_context* ctx, pdf_document* doc, int page, int keepAlpha, const char* imagePath,
                      int imageNum, int overlay, float x0, float y0, float x1, float y1, float rotation);

// The same with a MuPDF image instead of a file.
int vesk_insert_image_with_image(fz_context* ctx, pdf_document* doc, int page, int keepAlpha, fz_image* image,
                                 int imageNum, int overlay, float x0, float y0, float x1, float y1, float rotation);

// The same with the bytes of a picture file already read: data is kept while the image object
// holds it (a JPEG keeps them as its stream), not taken over.
int vesk_insert_image_from_data(fz_context* ctx, pdf_document* doc, int page, int keepAlpha, fz_buffer* data,
                                int overlay, float x0, float y0, float x1, float y1, float rotation);

int vesk_add_image(fz_context* ctx, pdf_document* doc, int page, int keepAlpha, const char* imagePath,
                   fz_image* image, int imageNum, int overlay, float x0, float y0, float x1, float y1,
                   float rotation);

// Whole-document stamps.
// The image drawn with the same box on every page (one image object for all pages); 0 or -1.
int vesk_insert_image_watermark(fz_context* ctx, pdf_document* doc, int keepAlpha, const char* imagePath,
                                int overlay, float x0, float y0, float x1, float y1, float rotation);
// The image (alpha kept) drawn over each page's whole bounds; 0 or -1.
int vesk_insert_doc_watermark(fz_context* ctx, pdf_document* doc, const char* imagePath, int overlay);
// 1 when the page holds no text block (a scanned or picture-only page), else 0.
int vesk_isSinglePicturePage(fz_context* ctx, fz_page* page);
