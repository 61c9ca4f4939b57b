/*
 * Keeps per-document objects for a run of stamps in two tables: a ring of 48 entries that put
 * overwrites oldest first, and up to 16 kept entries that keep fills once and never overwrites.
 * Keys are byte strings copied on insert, and each entry holds its own reference to its object.
 * find returns a borrowed reference and searches the kept table before the ring. The two measuring
 * fonts are loaded on first use and live until the cache is dropped, which releases every key,
 * object and font.
 */
#include "vesk_stamp_cache.h"

#include <cmath>
#include <cstring>

namespace {

// Texts that change on every page (page numbers) pass through; the few that stay the same are
// found again among the latest entries.
const int kEntries = 48;
const int kKept = 16;

struct Entry
{
    unsigned char* key;
    size_t len;
    pdf_obj* obj;
};

} // namespace

// Zeroed by fz_calloc on creation, so unused ring slots have a null key and obj and the drop loop
// can release all 48 of them. next is the ring slot that put writes to.
struct vesk_stamp_cache
{
    pdf_document* doc;
    fz_font* latin;
    fz_font* cjk;
    Entry entries[kEntries];
    int next;
    Entry kept[kKept];
    int keptCount;
};

vesk_stamp_cache* vesk_new_stamp_cache(fz_context* ctx, pdf_document* doc)
{
    vesk_stamp_cache* cache = static_cast<vesk_stamp_cache*>(fz_calloc(ctx, 1, sizeof(vesk_stamp_cache)));
    cache->doc = doc;
    return cache;
}

void vesk_drop_stamp_cache(fz_context* ctx, vesk_stamp_cache* cache)
{
    if (!cache)
        return;
    for (Entry& e : cache->entries) {
        fz_free(ctx, e.key);
        pdf_drop_obj(ctx, e.obj);
    }
    for (int i = 0; i < cache->keptCount; ++i) {
        fz_free(ctx, cache->kept[i].key);
        pdf_drop_obj(ctx, cache->kept[i].obj);
    }
    fz_drop_font(ctx, cache->latin);
    fz_drop_font(ctx, cache->cjk);
    fz_free(ctx, cache);
}

fz_font* vesk_stamp_cache_latin(fz_context* ctx, vesk_stamp_cache* cache)
{
    if (!cache->latin)
        cache->latin = fz_new_base14_font(ctx, "Courier");
    return cache->latin;
}

fz_font* vesk_stamp_cache_cjk(fz_context* ctx, vesk_stamp_cache* cache)
{
    if (!cache->cjk)
        cache->cjk = fz_new_cjk_font(ctx, FZ_ADOBE_GB);
    return cache->cjk;
}

pdf_obj* vesk_stamp_cache_find(fz_context* ctx, vesk_stamp_cache* cache, const void* key, size_t len)
{
    (void)ctx;
    for (int i = 0; i < cache->keptCount; ++i) {
        const Entry& e = cache->kept[i];
        if (e.len == len && memcmp(e.key, key, len) == 0)
            return e.obj;
    }
    // With next at 0, i = 0 maps to ((-1 % 48) + 48) % 48 = 47, the slot written last. The double
    // modulo brings C++'s negative remainder back into range.
    for (int i = 0; i < kEntries; ++i) {
        // Newest first: a run of pages asks for what the previous page made.
        const Entry& e = cache->entries[((cache->next - 1 - i) % kEntries + kEntries) % kEntries];
        if (e.obj && e.len == len && memcmp(e.key, key, len) == 0)
            return e.obj;
    }
    return nullptr;
}

void vesk_stamp_cache_put(fz_context* ctx, vesk_stamp_cache* cache, const void* key, size_t len, pdf_obj* obj)
{
    // An empty key still gets a one-byte buffer, so the entry holds a non-null pointer. memcpy of
    // zero bytes copies nothing.
    unsigned char* copy = static_cast<unsigned char*>(fz_malloc(ctx, len ? len : 1));
    memcpy(copy, key, len);
    Entry& e = cache->entries[cache->next];
    fz_free(ctx, e.key);
    pdf_drop_obj(ctx, e.obj);
    e.key = copy;
    e.len = len;
    e.obj = pdf_keep_obj(ctx, obj);
    cache->next = (cache->next + 1) % kEntries;
}

void vesk_stamp_cache_keep(fz_context* ctx, vesk_stamp_cache* cache, const void* key, size_t len, pdf_obj* obj)
{
    // Once all 16 kept slots are used, further objects fall back to the ring and can be pushed out
    // like per-page entries.
    if (cache->keptCount == kKept) {
        vesk_stamp_cache_put(ctx, cache, key, len, obj);
        return;
    }
    unsigned char* copy = static_cast<unsigned char*>(fz_malloc(ctx, len ? len : 1));
    memcpy(copy, key, len);
    Entry& e = cache->kept[cache->keptCount++];
    e.key = copy;
    e.len = len;
    e.obj = pdf_keep_obj(ctx, obj);
}

void vesk_append_fixed6(fz_context* ctx, fz_buffer* buf, float value)
{
    const double v = double(value);
    // Values that are not finite, or are 1e12 or more in magnitude, go to printf so that llround
    // and the 40-byte buffer stay within range.
    if (!std::isfinite(v) || std::fabs(v) >= 1e12) {
        fz_append_printf(ctx, buf, "%f", value);
        return;
    }
    // Example: -1.5 gives micro 1500000, which is written as 500000, then '.', then 1, then '-',
    // giving -1.500000.
    unsigned long long micro = static_cast<unsigned long long>(std::llround(std::fabs(v) * 1e6));
    // Digits from the right: six decimals, the point, then the whole part.
    char text[40];
    char* p = text + sizeof text;
    for (int i = 0; i < 6; ++i) {
        *--p = char('0' + micro % 10);
        micro /= 10;
    }
    *--p = '.';
    do {
        *--p = char('0' + micro % 10);
        micro /= 10;
    } while (micro);
    // As printf: a tiny negative value gives "-0.000000".
    if (std::signbit(v))
        *--p = '-';
    fz_append_data(ctx, buf, p, size_t(text + sizeof text - p));
}
