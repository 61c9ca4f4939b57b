// Picture data kept small in the document: image streams stored without a filter (the raw
// samples MuPDF writes for pictures it cannot pass through, such as PNG files and pixmaps) are
// compressed with Flate, losslessly. Streams that already carry a filter (JPEG data and the
// like) are left byte for byte.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// The image XObject and its soft mask (or explicit mask) when they have no filter.
void ws_flate_image(fz_context* ctx, pdf_document* doc, pdf_obj* image);

// Every image XObject reachable from a resource dictionary, through the forms it draws.
void ws_flate_images_in_resources(fz_context* ctx, pdf_document* doc, pdf_obj* resources);
