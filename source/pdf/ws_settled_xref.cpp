#include "ws_settled_xref.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace {

bool isWhite(unsigned char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool isDelimiter(unsigned char c)
{
    return isWhite(c) || c == '<' || c == '[' || c == '(' || c == '/' || c == '%';
}

// Reads "num gen obj" at p (whitespace first); the number, or -1 when p holds no object header.
// *end, when given, is set past "obj".
int headerAt(const unsigned char* p, size_t n, size_t* end = nullptr)
{
    size_t i = 0;
    while (i < n && isWhite(p[i]))
        ++i;
    long num = 0;
    size_t digits = 0;
    while (i < n && isDigit(p[i]) && digits < 10) {
        num = num * 10 + (p[i++] - '0');
        ++digits;
    }
    if (!digits || i >= n || !isWhite(p[i]))
        return -1;
    while (i < n && isWhite(p[i]))
        ++i;
    digits = 0;
    while (i < n && isDigit(p[i]) && digits < 6) {
        ++i;
        ++digits;
    }
    if (!digits || i >= n || !isWhite(p[i]))
        return -1;
    while (i < n && isWhite(p[i]))
        ++i;
    if (i + 3 > n || memcmp(p + i, "obj", 3) != 0)
        return -1;
    if (end)
        *end = i + 3;
    return num <= PDF_MAX_OBJECT_NUMBER ? int(num) : -1;
}

struct Placed
{
    int64_t ofs;
    int num;
};

int byOffset(const void* a, const void* b)
{
    const int64_t x = static_cast<const Placed*>(a)->ofs, y = static_cast<const Placed*>(b)->ofs;
    return x < y ? -1 : x > y;
}

// Whether the bytes at ofs lie inside the stream data of the listed object written before them (a
// PDF file embedded uncompressed holds object headers of its own).
bool insideListedStream(fz_context* ctx, pdf_document* doc, const Placed* placed, int count, int64_t ofs)
{
    int lo = 0, hi = count; // first entry at or after ofs
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (placed[mid].ofs < ofs)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return false;
    const int num = placed[lo - 1].num;
    pdf_obj* obj = pdf_load_object(ctx, doc, num);
    bool inside = false;
    if (pdf_obj_num_is_stream(ctx, doc, num)) {
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        const int64_t length = pdf_to_int64(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Length)));
        inside = entry && entry->stm_ofs > 0 && ofs >= entry->stm_ofs && (length <= 0 || ofs < entry->stm_ofs + length);
    }
    pdf_drop_obj(ctx, obj);
    return inside;
}

// Entries from *next on whose header lies whole in buf (file offset base, n bytes; at the end of
// the file every one left): the number of the first that does not point at its own object's
// header, or 0.
int checkHeaders(const Placed* placed, int count, int* next, const unsigned char* buf, size_t n, int64_t base,
                 bool last)
{
    for (; *next < count; ++*next) {
        const int64_t at = placed[*next].ofs - base;
        if (at < 0)
            return placed[*next].num; // cannot be: passed over unread
        if (!last && at + 48 > int64_t(n))
            return 0;
        if (at >= int64_t(n) || headerAt(buf + at, n - size_t(at)) != placed[*next].num)
            return placed[*next].num;
    }
    return 0;
}

// The number of the object header whose "obj" starts at i in buf (n bytes), its start in *start;
// -1 when that "obj" ends no header (the end of "endobj", part of a name or of stream data).
int headerEndingAt(const unsigned char* buf, size_t n, size_t i, size_t* start)
{
    if (i == 0 || !isWhite(buf[i - 1]) || (i + 3 < n && !isDelimiter(buf[i + 3])))
        return -1;
    size_t s = i;
    while (s > 0 && i - s < 32 && (isWhite(buf[s - 1]) || isDigit(buf[s - 1])))
        --s;
    *start = s;
    return headerAt(buf + s, n - s);
}

// The first "obj" in buf (n bytes) starting in [from, to) that ends the header of an object
// numbered len or more (which the table does not reach), its header's start in *start; to when
// there is none. Its rare last byte is what is searched for: 'j' stands about once in each
// object's text ("endobj") and seldom in stream data.
size_t headerFrom(const unsigned char* buf, size_t n, size_t from, size_t to, int len, size_t* start)
{
    const size_t stop = to + 2 < n ? to + 2 : n; // the 'j' of an "obj" starting before to
    size_t at = from + 2;
    while (at < stop) {
        const void* hit = memchr(buf + at, 'j', stop - at);
        if (!hit)
            break;
        const size_t i = size_t(static_cast<const unsigned char*>(hit) - buf) - 2;
        at = i + 3;
        if (buf[i] == 'o' && buf[i + 1] == 'b' && headerEndingAt(buf, n, i, start) >= len)
            return i;
    }
    return to;
}

// The stream still holds the whole file at data (loading an object moves the file's position).
void stillWhole(fz_context* ctx, pdf_document* doc, const unsigned char* data, size_t size)
{
    fz_seek(ctx, doc->file, 0, SEEK_SET);
    if (fz_available(ctx, doc->file, size) < size || doc->file->rp != data)
        fz_throw(ctx, FZ_ERROR_GENERIC, "the file's bytes moved");
}

// Whether buf (file offset base, n bytes) holds an object header starting in [from, to) whose
// number the table does not reach, outside the stream data of the objects it lists. Loading a
// listed object moves the file's position (the caller reads on from where it was); when buf is the
// stream's own buffer holding the whole file (whole), that buffer is checked to be still there.
bool headerBeyond(fz_context* ctx, pdf_document* doc, int len, const Placed* placed, int count,
                  const unsigned char* buf, size_t n, int64_t base, size_t from, size_t to, bool whole)
{
    while (from < to) {
        size_t s = 0;
        const size_t i = headerFrom(buf, n, from, to, len, &s);
        if (i >= to)
            return false;
        from = i + 3;
        if (!insideListedStream(ctx, doc, placed, count, base + int64_t(s)))
            return true;
        if (whole)
            stillWhole(ctx, doc, buf, n);
    }
    return false;
}

// The stream data of listed object num, as [*from, *to), when it is a stream lying whole before
// end; false otherwise (also when the object cannot be read).
bool streamDataOf(fz_context* ctx, pdf_document* doc, int num, int64_t end, int64_t* from, int64_t* to)
{
    pdf_obj* obj = nullptr;
    bool found = false;
    fz_var(obj);
    fz_var(found);
    fz_try(ctx) {
        obj = pdf_load_object(ctx, doc, num);
        if (pdf_obj_num_is_stream(ctx, doc, num)) {
            pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
            const int64_t length = pdf_to_int64(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Length)));
            if (entry && entry->stm_ofs > entry->ofs && length > 0 && length <= end - entry->stm_ofs) {
                *from = entry->stm_ofs;
                *to = entry->stm_ofs + length;
                found = true;
            }
        }
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, obj);
    fz_catch(ctx)
        found = false;
    return found;
}

// A stretch of the file left for after the first pass of checkWhole: header starts in [from, to),
// or (to < 0) the large gap after listed object placed[from].
struct Later
{
    int64_t from;
    int64_t to;
};

// The check of a file held whole in memory at data (size bytes), entries sorted by offset. One pass
// in file order reads each entry's header as it comes to it and, between them, looks for headers
// numbered beyond the table, skipping the headers it has read. That pass loads no object: an object
// read before every entry is known good could make MuPDF rebuild the table in the middle of the
// check. What needs objects loaded is left for after: whether a header found beyond the table lies
// inside a listed stream's data (from the first such header of a gap on), and the extent of the
// stream data following a listed object by more than kLargeGap bytes, which is passed over rather
// than searched, so a file of large scanned images costs a look at what lies around its images.
int checkWhole(fz_context* ctx, pdf_document* doc, int len, const Placed* placed, int count,
               const unsigned char* data, size_t size)
{
    constexpr int64_t kLargeGap = 1 << 20;
    Later* later = static_cast<Later*>(fz_malloc(ctx, sizeof(Later) * size_t(count + 1)));
    int pending = 0;
    int found = 0;
    fz_var(found);
    fz_try(ctx) {
        size_t at = 0; // header starts from here on are still to be looked at
        for (int i = 0; i <= count; ++i) {
            const size_t end = i < count ? size_t(placed[i].ofs) : size;
            if (i > 0 && int64_t(end) - placed[i - 1].ofs > kLargeGap) {
                later[pending++] = Later { i - 1, -1 };
            } else if (at < end) {
                size_t start = 0;
                const size_t hit = headerFrom(data, size, at, end, len, &start);
                if (hit < end)
                    later[pending++] = Later { int64_t(hit), int64_t(end) };
            }
            if (i == count)
                break;
            size_t past = 0;
            if (end >= size || headerAt(data + end, size - end, &past) != placed[i].num) {
                found = placed[i].num;
                break;
            }
            at = end + past;
        }
        for (int k = 0; k < pending && !found; ++k) {
            if (later[k].to >= 0) {
                if (headerBeyond(ctx, doc, len, placed, count, data, size, 0, size_t(later[k].from), size_t(later[k].to), true))
                    found = -1;
                continue;
            }
            const int i = int(later[k].from);
            const int64_t begin = placed[i].ofs, end = i + 1 < count ? placed[i + 1].ofs : int64_t(size);
            int64_t from = end, to = end;
            const bool stream = streamDataOf(ctx, doc, placed[i].num, end, &from, &to);
            stillWhole(ctx, doc, data, size);
            // Headers whose "obj" lies whole before the stream data, and those after it.
            const int64_t before = stream ? std::max(begin, from - 2) : end;
            if (headerBeyond(ctx, doc, len, placed, count, data, size, 0, size_t(begin), size_t(before), true)
                || (stream && headerBeyond(ctx, doc, len, placed, count, data, size, 0, size_t(to), size_t(end), true)))
                found = -1;
        }
    }
    fz_always(ctx)
        fz_free(ctx, later);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return found;
}

// One pass over the file in file order: each in-use entry of the table must point at its own
// object's header, and no object header ("N G obj") the table does not reach may stand outside the
// stream data of the objects it lists. Reading in file order, rather than seeking to each entry,
// reads every byte once; a document read from memory is looked at where it lies, not copied.
// Returns the number of the first entry that points elsewhere (> 0), -1 when an object beyond the
// table was found, 0 when the table is sound.
int checkTable(fz_context* ctx, pdf_document* doc, int len)
{
    enum { Block = 262144,
           Keep = 64 }; // bytes of the previous block kept in front: a header is read whole
    static_assert(Keep >= 48, "a whole header is kept across blocks");
    unsigned char* buf = nullptr;
    Placed* placed = nullptr;
    int count = 0;
    int found = 0;
    fz_var(buf);
    fz_var(placed);
    fz_var(found);
    fz_try(ctx) {
        placed = static_cast<Placed*>(fz_malloc(ctx, sizeof(Placed) * size_t(len > 0 ? len : 1)));
        for (int k = 1; k < len && !found; ++k) {
            pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, k);
            if (!entry || entry->type != 'n' || entry->obj)
                continue;
            if (entry->ofs <= 0 || entry->ofs >= doc->file_size)
                found = k;
            else
                placed[count++] = Placed { entry->ofs, k };
        }
        if (found)
            break;
        // Most files list their objects in the order they are written.
        bool sorted = true;
        for (int i = 1; i < count && sorted; ++i)
            sorted = placed[i - 1].ofs <= placed[i].ofs;
        if (!sorted)
            qsort(placed, size_t(count), sizeof *placed, byOffset);
        int next = 0; // the first entry whose header is still to be read
        fz_seek(ctx, doc->file, 0, SEEK_SET);
        const size_t size = size_t(doc->file_size);
        if (size > 0 && fz_available(ctx, doc->file, size) >= size) {
            // The whole file lies in the stream's buffer (a document opened from memory).
            found = checkWhole(ctx, doc, len, placed, count, doc->file->rp, size);
            break;
        }
        buf = static_cast<unsigned char*>(fz_malloc(ctx, Block + Keep));
        size_t have = 0;
        int64_t base = 0; // file offset of buf[0]
        fz_seek(ctx, doc->file, 0, SEEK_SET);
        while (!found) {
            const size_t got = fz_read(ctx, doc->file, buf + have, Block);
            const size_t n = have + got;
            const bool last = got == 0;
            found = checkHeaders(placed, count, &next, buf, n, base, last);
            if (last || found)
                break;
            // Headers whose "obj" lies whole in this block and not whole in the one before.
            if (headerBeyond(ctx, doc, len, placed, count, buf, n, base, have > 2 ? have - 2 : 0, n > 2 ? n - 2 : 0, false))
                found = -1;
            fz_seek(ctx, doc->file, base + int64_t(n), SEEK_SET);
            const size_t keep = n < size_t(Keep) ? n : size_t(Keep);
            memmove(buf, buf + n - keep, keep);
            base += int64_t(n - keep);
            have = keep;
        }
    }
    fz_always(ctx) {
        fz_free(ctx, buf);
        fz_free(ctx, placed);
    }
    fz_catch(ctx)
        found = 0;
    return found;
}

} // namespace

int ws_settle_cross_reference(fz_context* ctx, pdf_document* doc)
{
    if (!doc || !doc->file || pdf_was_repaired(ctx, doc) || doc->repair_attempted)
        return 0;
    int repaired = 0;
    fz_var(repaired);
    fz_try(ctx) {
        const int len = pdf_xref_len(ctx, doc);
        const int found = checkTable(ctx, doc, len);
        if (found > 0) {
            // MuPDF's own way: reading the object finds it elsewhere and rebuilds the table.
            pdf_drop_obj(ctx, pdf_load_object(ctx, doc, found));
            repaired = doc->repair_attempted;
        } else if (found < 0) {
            pdf_repair_xref(ctx, doc);
            pdf_repair_obj_stms(ctx, doc);
            repaired = 1;
        }
    }
    fz_catch(ctx)
        repaired = doc->repair_attempted;
    return repaired;
}
