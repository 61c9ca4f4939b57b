// What a run of header/footer or watermark writes over many pages of one document can share:
// the measuring fonts (loaded once), the font objects given to pages that have none, and the
// objects whose bytes come out the same on every page (graphics states, settings records, the
// forms of texts that do not change from page to page). Writing a thousand pages then makes a
// handful of objects instead of thousands, and the saved file is smaller for it.
#pragma once

#include "vesk_common.h"

struct vesk_stamp_cache;

// A cache for writes into doc; drop it before the document goes.
vesk_stamp_cache* vesk_new_stamp_cache(fz_context* ctx, pdf_document* doc);
void vesk_drop_stamp_cache(fz_context* ctx, vesk_stamp_cache* cache);

// The measuring fonts: Courier and MuPDF's CJK font of ordering Adobe-GB1 (borrowed).
fz_font* vesk_stamp_cache_latin(fz_context* ctx, vesk_stamp_cache* cache);
fz_font* vesk_stamp_cache_cjk(fz_context* ctx, vesk_stamp_cache* cache);

// The object stored under the key bytes, or null (borrowed).
pdf_obj* vesk_stamp_cache_find(fz_context* ctx, vesk_stamp_cache* cache, const void* key, size_t len);
// Stores obj (kept) under the key; the oldest entry goes when the cache is full.
void vesk_stamp_cache_put(fz_context* ctx, vesk_stamp_cache* cache, const void* key, size_t len, pdf_obj* obj);

// The same for an object every page of the run uses (fonts, graphics states): it is not pushed
// out by the per-page entries.
void vesk_stamp_cache_keep(fz_context* ctx, vesk_stamp_cache* cache, const void* key, size_t len, pdf_obj* obj);

// Fast "%f" (six decimals) of value appended to buf, as printf writes it for the values a page
// placement holds.
void vesk_append_fixed6(fz_context* ctx, fz_buffer* buf, float value);
