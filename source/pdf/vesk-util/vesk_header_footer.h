// Headers and footers: up to six small Form XObjects per page (left, centre and right of the
// header and of the footer), each placed by a marked-content block
// "/Artifact <</Contents (...)/Subtype /Header /Type /Pagination >>BDC ... EMC" and each carrying
// the whole setting as an XML record in /PieceInfo. The marks are what vesk_artifacts finds.
#pragma once

#include "vesk_common.h"

struct vesk_stamp_cache;

// Writes the header and footer texts (UTF-8; null = nothing at that position) into the page,
// after removing the header and footer it carries. Margins in points, the integer font size in
// points. Page-number tokens ("<<1>>", "<<第 1 页>>", ...) are filled in for the page. MuPDF errors
// reach the caller.
void vesk_add_header_footer(fz_context* ctx, pdf_document* doc, int page, const char* headerLeft,
                            const char* headerCenter, const char* headerRight, const char* footerLeft,
                            const char* footerCenter, float left, float right, float top, float bottom,
                            const char* footerRight, int size, PackedRgb color);

// The text of page pageNumber (1-based) of pageCount pages with its token filled in, at most 255
// bytes (cut at a character boundary). null gives "". The caller frees the result with free().
char* generate_real_headerFooter(const char* text, int pageCount, int pageNumber);

// The text as XML character data of the settings record, its token replaced by the record's page
// element. Every character that means something in XML is escaped. null gives "". The caller
// frees the result with free().
char* generate_page_format_xml(const char* text);

// The /PieceInfo dictionary of a header/footer: {/ADBE_CompoundType {/LastModified /Private
// /Header /DocSettings <XML stream>}}.
pdf_obj* newPice_info_obj(fz_context* ctx, pdf_document* doc, const char* headerLeft, const char* headerRight,
                          const char* footerLeft, const char* footerRight, const char* headerCenter,
                          const char* footerCenter, float left, float top, float right, float bottom, int size,
                          PackedRgb color, int pageIndexFormat);

// The XML bytes of the record (what newPice_info_obj stores); the caller drops the buffer.
fz_buffer* vesk_header_footer_settings_xml(fz_context* ctx, const char* headerLeft, const char* headerRight,
                                           const char* footerLeft, const char* footerRight, const char* headerCenter,
                                           const char* footerCenter, float left, float top, float right,
                                           float bottom, int size, PackedRgb color, int pageIndexFormat);

// Adds the Form XObject of one text to xobjects under "Fm" + number (the next free number);
// returns its name (the caller frees it with fz_free).
char* create_headerFooterXobject(fz_context* ctx, pdf_document* doc, float width, float height, pdf_obj* xobjects,
                                 const char* text, int number, const char* cjkFont, const char* latinFont, int size,
                                 pdf_obj* fonts, PackedRgb color, pdf_obj* pieceInfo);

// Appends the placement block of one text to fragment: the XObject drawn upright on the
// displayed page with its origin at (x, y) in page space. centreX and centreY are not used.
void add_Pagination(fz_context* ctx, pdf_document* doc, pdf_page* page, fz_buffer* fragment, const char* text,
                    const char* gsName, const char* xobjName, float x, float y, float rise, float centreX,
                    float centreY);

// Adds {/Type /ExtGState /ca alpha /CA alpha} to extgstate under "GS" + number (the next free
// number); returns its name (the caller frees it with fz_free).
char* create_graphics_state(fz_context* ctx, pdf_document* doc, pdf_obj* extgstate, int number, float alpha);

// Writes each byte of text as "%02X" into out (2 × strlen + 1 bytes).
void string_to_hex(const char* text, char* out);

// The free resource name prefix + n, n counting up from number.
char* vesk_free_numbered_name(fz_context* ctx, pdf_obj* dict, const char* prefix, int number);

// The text as XML character data (every character that means something in XML escaped, control
// characters XML cannot hold left out). The caller frees the result with free().
char* vesk_xml_escape(const char* text);

// vesk_add_header_footer for one page of a run over many: what the pages have in common (fonts,
// graphics state, settings record, forms of texts that are the same) is made once per cache.
void vesk_add_header_footer_cached(fz_context* ctx, pdf_document* doc, vesk_stamp_cache* cache, int page,
                                   const char* headerLeft, const char* headerCenter, const char* headerRight,
                                   const char* footerLeft, const char* footerCenter, float left, float right,
                                   float top, float bottom, const char* footerRight, int size, PackedRgb color);

// The /PieceInfo dictionary {/ADBE_CompoundType {/LastModified /Private /kind /DocSettings xml}}.
pdf_obj* vesk_new_piece_info(fz_context* ctx, pdf_document* doc, fz_buffer* xml, const char* kind);

// create_graphics_state taking the graphics-state object of the alpha from the cache (cache may be
// null).
char* vesk_graphics_state_cached(fz_context* ctx, pdf_document* doc, pdf_obj* extgstate, int number, float alpha,
                                 vesk_stamp_cache* cache);

// A Form XObject (identity matrix) with content, box, /Resources {/Font fonts}, /PieceInfo and
// /OC when given; an identical form made earlier with the same cache is returned instead (cache
// may be null). The caller drops the reference.
pdf_obj* vesk_add_form_cached(fz_context* ctx, pdf_document* doc, fz_buffer* content, fz_rect bbox, pdf_obj* fonts,
                              pdf_obj* pieceInfo, pdf_obj* oc, vesk_stamp_cache* cache);

// vesk_add_form_cached's form put into xobjects under the free name "Fm" + n (n from number); the
// name is returned (the caller frees it) and content is dropped whatever happens.
char* vesk_add_named_form(fz_context* ctx, pdf_document* doc, pdf_obj* xobjects, int number, fz_buffer* content,
                          fz_rect bbox, pdf_obj* fonts, pdf_obj* pieceInfo, pdf_obj* oc, vesk_stamp_cache* cache);

// The content of a text form: before, the colour, the text runs, after.
fz_buffer* vesk_text_form_content(fz_context* ctx, const char* before, const char* after, const char* text,
                                  const char* cjkFont, const char* latinFont, int size, PackedRgb color);

// Appends properties + "BDC q <m with origin> cm <rise> Ts /gs gs /xobj Do Q EMC" to fragment.
void vesk_append_placement(fz_context* ctx, fz_buffer* fragment, const char* properties, fz_matrix m,
                           fz_point origin, float rise, const char* gsName, const char* xobjName);
