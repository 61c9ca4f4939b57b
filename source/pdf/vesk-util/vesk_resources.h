// Preparing a page for new drawing: inherited items made the page's own, resource names chosen
// so that nothing already on the page is overwritten.
#pragma once

#include "vesk_common.h"

// Copies the inherited Resources, MediaBox, CropBox and Rotate into the page dictionary, so that
// an own /Resources added later does not hide the inherited fonts and images and the page's own
// /Rotate is the one that is displayed. MuPDF errors are rethrown.
void vesk_prepare_page(fz_context* ctx, pdf_obj* pageObj);
// Only the inherited Resources: what headers, footers and watermarks need, and what their
// removal can give back to inheritance.
void vesk_prepare_page_resources(fz_context* ctx, pdf_obj* pageObj);

// The displayed rotation of a prepared page: its /Rotate reduced to 0, 90, 180 or 270 the way
// MuPDF does when it builds the page transform.
int vesk_page_rotation(fz_context* ctx, pdf_obj* pageObj);

// The page's own /Resources /<category> dictionary, created when missing (borrowed reference).
pdf_obj* vesk_page_resource_dict(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, pdf_obj* category);

// Writes into out (outSize bytes, at least 48) a name for ref in dict: base when it is free or
// already names ref, otherwise base + "_" + k with the first free k. accept, when given, may
// declare an existing entry reusable (the engine's own fonts). Never names an entry that holds
// something else.
typedef int (*vesk_resource_accept)(fz_context* ctx, pdf_obj* existing, void* arg);
void vesk_resource_name_for(fz_context* ctx, pdf_obj* dict, const char* base, pdf_obj* ref, char* out,
                            size_t outSize, vesk_resource_accept accept = nullptr, void* arg = nullptr);

// Inverse of the page transform: page space (top-left origin, rotation applied) to PDF space.
fz_matrix vesk_page_to_pdf(fz_context* ctx, pdf_page* page);
