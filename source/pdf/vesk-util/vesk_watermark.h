// Text watermarks: one Form XObject per page, drawn many times in a grid centred on the page,
// each copy turned about its own centre and placed by a marked-content block
// "/Artifact <</Subtype /Watermark /Type /Pagination >>BDC ... EMC". The form belongs to the
// optional-content group "Watermark" (listed in the document's /OCProperties, so viewers can hide
// it) and carries a WatermarkSettings XML record in /PieceInfo.
#pragma once

#include "vesk_common.h"

struct vesk_stamp_cache;

// Writes the watermark into the page after removing the one it carries. text null writes none.
// rotation in degrees, positive turns each copy clockwise as displayed; onTop is not used (the
// copies are always drawn over the content); opacity 0..1; the pitches are the distances in
// points between the centres of neighbouring copies. MuPDF errors reach the caller.
void vesk_add_waterMark(fz_context* ctx, pdf_document* doc, int page, const char* text, int size, PackedRgb color,
                        int rotation, int onTop, float opacity, float horizontalPitch, float verticalPitch);

// The /PieceInfo dictionary with the WatermarkSettings record (the text escaped for XML).
pdf_obj* newWaterPice_info_obj(fz_context* ctx, pdf_document* doc, int rotation, const char* text, PackedRgb color,
                               float opacity, int size);

// The document's optional-content group "Watermark" (made and listed in /OCProperties once) and
// a new membership dictionary {/Type /OCMD /OCGs group} for one watermark.
pdf_obj* create_watermark_ocg(fz_context* ctx, pdf_document* doc);

// Takes the "Watermark" optional-content group out of /OCProperties (its list, the default
// configuration's order and on/off lists, the alternate configurations) once no page draws a
// watermark any more; /OCProperties goes when no group is left. Returns the number of groups
// removed. MuPDF errors reach the caller.
int vesk_remove_unused_watermark_layer(fz_context* ctx, pdf_document* doc);

// Adds the watermark's Form XObject to xobjects under "Fm" + number (the next free number);
// returns its name (the caller frees it with fz_free).
char* create_waterXobject(fz_context* ctx, pdf_document* doc, pdf_obj* xobjects, const char* text, int number,
                          const char* cjkFont, const char* latinFont, int size, float x0, float y0, float x1, float y1,
                          pdf_obj* fonts, PackedRgb color, pdf_obj* pieceInfo, pdf_obj* oc);

// Appends every copy's placement to the page's content in one new stream.
void add_waterPagination1(fz_context* ctx, pdf_document* doc, pdf_page* page, int unused, const char* gsName,
                          const char* xobjName, float width, float height, float horizontalGap, float verticalGap,
                          int rotation, float rise);

// Appends one upright copy of the form with its origin at (x, y) (page space) to the page's
// content, in a stream of its own; returns that stream's object number. The centre is not
// needed for an upright copy.
int add_waterPagination(fz_context* ctx, pdf_document* doc, pdf_page* page, int unused, const char* gsName,
                        const char* xobjName, float x, float y, float rise, float centreX, float centreY);

// The placement matrix (PDF space) of one copy whose bottom-left corner as displayed is (x, y)
// and whose centre is (centreX, centreY), both in page space, turned clockwise by rotation
// degrees about that centre: the matrix each tiled copy is drawn with.
fz_matrix get_water_mark_matrix(fz_context* ctx, int unused, pdf_page* page, int rotation, float x, float y,
                                float centreX, float centreY);

// vesk_add_waterMark for one page of a run over many: the fonts, the graphics state, the record,
// the optional-content membership and the form are made once per cache and shared by the pages.
void vesk_add_waterMark_cached(fz_context* ctx, pdf_document* doc, vesk_stamp_cache* cache, int page,
                               const char* text, int size, PackedRgb color, int rotation, int onTop, float opacity,
                               float horizontalPitch, float verticalPitch);
