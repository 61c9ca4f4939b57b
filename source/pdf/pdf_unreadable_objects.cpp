#include "pdf_unreadable_objects.h"
#include "pdf_page_objects.h"

#include <cstdio>
#include <cstring>

struct ws_unreadable_object
{
    int num;
    int gen;
    fz_buffer* bytes; // null: not found
    int sealed; // the bytes hold strings or stream data
    int packed; // taken from an object stream (its strings are not encrypted by themselves)
    int incremental; // the document held the object in its revision being edited already
    int stubbed;
};

struct ws_unreadable_set
{
    ws_unreadable_object* objects;
    int count;
    int capacity;
    int sourceEncrypted;
};

namespace {

int xrefLength(fz_context* ctx, pdf_document* doc)
{
    int length = 0;
    fz_var(length);
    fz_try(ctx)
        length = pdf_xref_len(ctx, doc);
    fz_catch(ctx)
        length = 0;
    return length;
}

// 1 when the object is in use and cannot be read, 0 otherwise.
int unreadable(fz_context* ctx, pdf_document* doc, int num)
{
    int bad = 0;
    fz_var(bad);
    fz_try(ctx) {
        pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
        if (entry && (entry->type == 'n' || entry->type == 'o')) {
            bad = 1;
            pdf_drop_obj(ctx, pdf_load_object(ctx, doc, num));
            bad = 0;
        }
    }
    fz_catch(ctx) {
    }
    return bad;
}

bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0;
}

bool isDelimiter(unsigned char c)
{
    return isSpace(c) || strchr("()<>[]{}/%", c) != nullptr;
}

// Where the keyword stands in data[from, len) as a token of its own (a delimiter or the edge on
// either side), or -1.
long long findKeyword(const unsigned char* data, size_t len, size_t from, const char* word)
{
    const size_t n = strlen(word);
    for (size_t at = from; at + n <= len; ++at) {
        if (memcmp(data + at, word, n) != 0)
            continue;
        if (at > 0 && !isDelimiter(data[at - 1]))
            continue;
        if (at + n < len && !isDelimiter(data[at + n]))
            continue;
        return (long long)at;
    }
    return -1;
}

// Where "stream" opens stream data in data[from, to) (the keyword followed by an end of line), or -1.
long long findStreamKeyword(const unsigned char* data, size_t from, size_t to)
{
    for (long long at = findKeyword(data, to, from, "stream"); at >= 0; at = findKeyword(data, to, size_t(at) + 6, "stream")) {
        const size_t after = size_t(at) + 6;
        if (after < to && (data[after] == '\r' || data[after] == '\n'))
            return at;
    }
    return -1;
}

// Skips white space; reads an unsigned number at *at. False when there is none.
bool readNumber(const unsigned char* data, size_t len, size_t* at, long long* value)
{
    while (*at < len && isSpace(data[*at]))
        ++*at;
    if (*at >= len || data[*at] < '0' || data[*at] > '9')
        return false;
    long long v = 0;
    while (*at < len && data[*at] >= '0' && data[*at] <= '9') {
        if (v < 1000000000000LL)
            v = v * 10 + (data[*at] - '0');
        ++*at;
    }
    *value = v;
    return true;
}

// Whether an object's text holds strings or stream data (comments skipped).
int holdsSealedData(const unsigned char* data, size_t len)
{
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = data[i];
        if (c == '%') {
            while (i < len && data[i] != '\r' && data[i] != '\n')
                ++i;
        } else if (c == '(') {
            return 1;
        } else if (c == '<') {
            if (i + 1 < len && data[i + 1] == '<')
                ++i;
            else
                return 1;
        }
    }
    return findStreamKeyword(data, 0, len) >= 0 ? 1 : 0;
}

// The end (exclusive) of the object whose text starts at from: the "endobj" after it, or after
// its stream data; -1 when data holds no end yet.
long long objectEnd(const unsigned char* data, size_t len, size_t from)
{
    const long long end = findKeyword(data, len, from, "endobj");
    const long long stream = findStreamKeyword(data, from, end >= 0 ? size_t(end) : len);
    if (stream < 0)
        return end;
    // Stream data may hold anything, "endobj" too.
    const long long endstream = findKeyword(data, len, size_t(stream) + 6, "endstream");
    if (endstream < 0)
        return -1;
    return findKeyword(data, len, size_t(endstream) + 9, "endobj");
}

// The text of object num as the file holds it at ofs ("num gen obj" checked and left out, the
// "endobj" too), its generation in *gen; null when it is not there. Throws on MuPDF errors.
fz_buffer* fileObjectBytes(fz_context* ctx, pdf_document* doc, int num, int64_t ofs, int* gen)
{
    if (!doc->file || ofs < 0 || ofs >= doc->file_size)
        return nullptr;
    const int64_t available = doc->file_size - ofs;
    fz_buffer* data = fz_new_buffer(ctx, 4096);
    fz_buffer* body = nullptr;
    fz_var(body);
    fz_try(ctx) {
        fz_seek(ctx, doc->file, ofs, SEEK_SET);
        size_t want = 4096;
        bool ended = false;
        long long end = -1;
        size_t start = 0;
        while (!body) {
            // Read on, doubling, until the object's end is in the data or the file has ended.
            while (!ended && data->len < want) {
                unsigned char block[16384];
                size_t n = want - data->len < sizeof block ? want - data->len : sizeof block;
                if (int64_t(data->len + n) > available)
                    n = size_t(available - int64_t(data->len));
                const size_t got = n ? fz_read(ctx, doc->file, block, n) : 0;
                if (got == 0)
                    ended = true;
                else
                    fz_append_data(ctx, data, block, got);
            }
            size_t at = 0;
            long long readNum = -1;
            long long readGen = -1;
            if (!readNumber(data->data, data->len, &at, &readNum) || !readNumber(data->data, data->len, &at, &readGen)
                || readNum != num || readGen > 65535)
                break;
            while (at < data->len && isSpace(data->data[at]))
                ++at;
            if (at + 3 > data->len || memcmp(data->data + at, "obj", 3) != 0)
                break;
            start = at + 3;
            end = objectEnd(data->data, data->len, start);
            if (end >= 0) {
                *gen = int(readGen);
                body = fz_new_buffer_from_copied_data(ctx, data->data + start, size_t(end) - start);
            } else if (ended) {
                break;
            }
            want *= 2;
        }
    }
    fz_always(ctx)
        fz_drop_buffer(ctx, data);
    fz_catch(ctx) {
        fz_drop_buffer(ctx, body);
        fz_rethrow(ctx);
    }
    return body;
}

// The text of object num inside object stream stm; null when it is not there. Throws on MuPDF
// errors (the stream cannot be read).
fz_buffer* packedObjectBytes(fz_context* ctx, pdf_document* doc, int num, int stm)
{
    pdf_obj* dict = pdf_load_object(ctx, doc, stm);
    fz_buffer* data = nullptr;
    fz_buffer* body = nullptr;
    fz_var(data);
    fz_var(body);
    fz_try(ctx) {
        const int count = pdf_dict_get_int(ctx, dict, PDF_NAME(N));
        const int first = pdf_dict_get_int(ctx, dict, PDF_NAME(First));
        data = pdf_load_stream_number(ctx, doc, stm);
        if (count > 0 && first > 0 && size_t(first) <= data->len) {
            // The header: pairs of object number and offset after /First.
            size_t at = 0;
            long long offset = -1;
            long long next = -1;
            for (int i = 0; i < count; ++i) {
                long long n = 0;
                long long off = 0;
                if (!readNumber(data->data, size_t(first), &at, &n) || !readNumber(data->data, size_t(first), &at, &off))
                    break;
                if (n == num && offset < 0)
                    offset = off;
                else if (offset >= 0 && off > offset && (next < 0 || off < next))
                    next = off;
            }
            // An object whose offset comes after the one found but earlier in the header.
            at = 0;
            for (int i = 0; offset >= 0 && i < count; ++i) {
                long long n = 0;
                long long off = 0;
                if (!readNumber(data->data, size_t(first), &at, &n) || !readNumber(data->data, size_t(first), &at, &off))
                    break;
                if (off > offset && (next < 0 || off < next))
                    next = off;
            }
            const long long total = (long long)data->len - first;
            if (next < 0 || next > total)
                next = total;
            if (offset >= 0 && offset < next)
                body = fz_new_buffer_from_copied_data(ctx, data->data + first + offset, size_t(next - offset));
        }
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, data);
        pdf_drop_obj(ctx, dict);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, body);
        fz_rethrow(ctx);
    }
    return body;
}

// Fills in the bytes of object o from the entry that names where the file holds it. Never
// throws: an object whose bytes cannot be had keeps none.
void takeBytes(fz_context* ctx, pdf_document* doc, ws_unreadable_object* o)
{
    fz_try(ctx) {
        const pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, o->num);
        if (entry && entry->type == 'n') {
            o->bytes = fileObjectBytes(ctx, doc, o->num, entry->ofs, &o->gen);
        } else if (entry && entry->type == 'o' && entry->ofs > 0 && entry->ofs < pdf_xref_len(ctx, doc)) {
            o->packed = 1;
            o->gen = 0;
            o->bytes = packedObjectBytes(ctx, doc, o->num, int(entry->ofs));
        }
        if (o->bytes)
            o->sealed = holdsSealedData(o->bytes->data, o->bytes->len);
    }
    fz_catch(ctx) {
        o->bytes = nullptr;
    }
}

bool incrementalEntry(pdf_document* doc, int num, pdf_xref_entry** entry)
{
    if (doc->num_incremental_sections <= 0 || doc->xref_base < 0 || doc->xref_base >= doc->num_xref_sections)
        return false;
    pdf_xref* xref = &doc->xref_sections[doc->xref_base];
    pdf_xref_subsec* sub = xref->subsec;
    if (!sub || num < sub->start || num >= sub->start + sub->len)
        return false;
    *entry = &sub->table[num - sub->start];
    return true;
}

void addObject(fz_context* ctx, ws_unreadable_set* set, int num, int incremental)
{
    if (set->count == set->capacity) {
        const int grown = set->capacity ? set->capacity * 2 : 8;
        set->objects = static_cast<ws_unreadable_object*>(
            fz_realloc(ctx, set->objects, size_t(grown) * sizeof(ws_unreadable_object)));
        set->capacity = grown;
    }
    ws_unreadable_object* o = &set->objects[set->count++];
    memset(o, 0, sizeof *o);
    o->num = num;
    o->incremental = incremental;
}

ws_unreadable_object* findInSet(ws_unreadable_set* set, int num)
{
    for (int i = 0; i < set->count; ++i) {
        if (set->objects[i].num == num)
            return &set->objects[i];
    }
    return nullptr;
}

int makeNull(fz_context* ctx, pdf_document* doc, int num)
{
    int done = 0;
    fz_var(done);
    fz_try(ctx) {
        pdf_update_object(ctx, doc, num, PDF_NULL);
        done = 1;
    }
    fz_catch(ctx) {
    }
    return done;
}

// The damaged pages of the page tree (see ws_is_unreadable_ref) into damaged, their parents' object
// numbers (0: none) into parents, and the media box of the first page that reads (kept) into
// *box. Throws.
void findDamagedPages(fz_context* ctx, pdf_document* doc, pdf_obj* damaged, pdf_obj* parents, pdf_obj** box)
{
    ws_page_walk* walk = ws_new_page_walk(ctx, doc);
    fz_try(ctx) {
        for (pdf_obj* page = ws_page_walk_next(ctx, walk); page; page = ws_page_walk_next(ctx, walk)) {
            if (pdf_is_dict(ctx, page)) {
                if (!*box)
                    *box = pdf_keep_obj(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
            } else if (ws_is_unreadable_ref(ctx, page)) {
                pdf_array_push(ctx, damaged, page);
                pdf_array_push_int(ctx, parents, pdf_obj_parent_num(ctx, ws_page_walk_parent(walk)));
            }
        }
    }
    fz_always(ctx)
        ws_drop_page_walk(ctx, walk);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// Damaged pages whose bytes are nowhere to be found become empty pages of the size of the first
// page that reads: written as null they would drop out of the page tree of every reader, and the
// pages after them would move. Never throws.
void emptyLostPages(fz_context* ctx, pdf_document* doc, ws_unreadable_set* set)
{
    pdf_obj* damaged = nullptr;
    pdf_obj* parents = nullptr;
    pdf_obj* box = nullptr;
    pdf_obj* page = nullptr;
    fz_var(damaged);
    fz_var(parents);
    fz_var(box);
    fz_var(page);
    fz_try(ctx) {
        damaged = pdf_new_array(ctx, doc, 4);
        parents = pdf_new_array(ctx, doc, 4);
        findDamagedPages(ctx, doc, damaged, parents, &box);
        for (int i = 0; i < pdf_array_len(ctx, damaged); ++i) {
            ws_unreadable_object* o = findInSet(set, pdf_to_num(ctx, pdf_array_get(ctx, damaged, i)));
            if (!o || o->bytes || o->stubbed)
                continue;
            page = pdf_new_dict(ctx, doc, 4);
            pdf_dict_put(ctx, page, PDF_NAME(Type), PDF_NAME(Page));
            const int parent = pdf_array_get_int(ctx, parents, i);
            if (parent > 0)
                pdf_dict_put_drop(ctx, page, PDF_NAME(Parent), pdf_new_indirect(ctx, doc, parent, 0));
            if (pdf_is_array(ctx, box))
                pdf_dict_put_drop(ctx, page, PDF_NAME(MediaBox), pdf_copy_array(ctx, box));
            else
                pdf_dict_put_rect(ctx, page, PDF_NAME(MediaBox), fz_make_rect(0, 0, 612, 792));
            pdf_dict_put_dict(ctx, page, PDF_NAME(Resources), 0);
            pdf_update_object(ctx, doc, o->num, page);
            o->stubbed = 1;
            pdf_drop_obj(ctx, page);
            page = nullptr;
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, page);
        pdf_drop_obj(ctx, box);
        pdf_drop_obj(ctx, parents);
        pdf_drop_obj(ctx, damaged);
    }
    fz_catch(ctx) {
    }
}

void appendText(fz_context* ctx, fz_buffer* buf, const char* format, long long a, long long b)
{
    char line[96];
    snprintf(line, sizeof line, format, a, b);
    fz_append_string(ctx, buf, line);
}

// One more than the highest number of an object whose bytes were taken; 0 when there is none.
int carriedSize(const ws_unreadable_set* set)
{
    int size = 0;
    for (int i = 0; set && i < set->count; ++i) {
        if (set->objects[i].bytes && set->objects[i].num >= size)
            size = set->objects[i].num + 1;
    }
    return size;
}

} // namespace

ws_unreadable_set* ws_find_unreadable_objects(fz_context* ctx, pdf_document* doc)
{
    ws_unreadable_set* set = static_cast<ws_unreadable_set*>(fz_calloc(ctx, 1, sizeof(ws_unreadable_set)));
    fz_try(ctx) {
        set->sourceEncrypted = doc->crypt != nullptr;
        // Reading may rebuild a damaged cross-reference table: its length is asked each time.
        for (int num = 1; num < xrefLength(ctx, doc); ++num) {
            if (!unreadable(ctx, doc, num))
                continue;
            pdf_xref_entry* entry = nullptr;
            const int incremental = incrementalEntry(doc, num, &entry) && entry->type != 0;
            addObject(ctx, set, num, incremental);
            takeBytes(ctx, doc, &set->objects[set->count - 1]);
        }
    }
    fz_catch(ctx) {
        ws_drop_unreadable_set(ctx, set);
        fz_rethrow(ctx);
    }
    return set;
}

void ws_drop_unreadable_set(fz_context* ctx, ws_unreadable_set* set)
{
    if (!set)
        return;
    for (int i = 0; i < set->count; ++i)
        fz_drop_buffer(ctx, set->objects[i].bytes);
    fz_free(ctx, set->objects);
    fz_free(ctx, set);
}

int ws_unreadable_count(const ws_unreadable_set* set)
{
    return set ? set->count : 0;
}

int ws_unreadable_fits_encryption(const ws_unreadable_set* set, int keeps, int encrypted)
{
    for (int i = 0; set && i < set->count; ++i) {
        const ws_unreadable_object& o = set->objects[i];
        if (!o.bytes || !o.sealed)
            continue;
        // Plain text (an unencrypted file's, an object stream's) stays right in a plain file;
        // an encrypted file's stays right under the key it was encrypted with.
        const bool plain = o.packed || !set->sourceEncrypted;
        const bool fits = plain ? !encrypted : keeps && !o.packed;
        if (!fits)
            return 0;
    }
    return 1;
}

void ws_stub_unreadable_objects(fz_context* ctx, pdf_document* doc, ws_unreadable_set* set)
{
    if (!ctx || !doc || !set)
        return;
    emptyLostPages(ctx, doc, set);
    for (int i = 0; i < set->count; ++i) {
        ws_unreadable_object* o = &set->objects[i];
        if (!o->stubbed)
            o->stubbed = makeNull(ctx, doc, o->num);
    }
}

void ws_restore_unreadable_objects(fz_context* ctx, pdf_document* doc, ws_unreadable_set* set)
{
    if (!ctx || !doc || !set)
        return;
    for (int i = 0; i < set->count; ++i) {
        ws_unreadable_object* o = &set->objects[i];
        pdf_xref_entry* entry = nullptr;
        // The stand-in sits in the revision being edited; taken out, the object is found in the
        // file's own sections again. One the document already held there stays.
        if (!o->stubbed || o->incremental || !incrementalEntry(doc, o->num, &entry) || entry->type != 'n')
            continue;
        pdf_drop_obj(ctx, entry->obj);
        fz_drop_buffer(ctx, entry->stm_buf);
        memset(entry, 0, sizeof *entry);
        if (o->num < doc->max_xref_len)
            doc->xref_index[o->num] = 0;
        o->stubbed = 0;
    }
}

fz_buffer* ws_unreadable_revision(fz_context* ctx, const ws_unreadable_set* set, const unsigned char* written, size_t len)
{
    if (!carriedSize(set))
        return nullptr;
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    pdf_obj* trailer = nullptr;
    fz_buffer* buf = nullptr;
    int64_t* offsets = nullptr;
    char* text = nullptr;
    fz_var(stream);
    fz_var(doc);
    fz_var(trailer);
    fz_var(buf);
    fz_var(offsets);
    fz_var(text);
    fz_try(ctx) {
        stream = fz_open_memory(ctx, written, len);
        doc = pdf_open_document_with_stream(ctx, stream);
        if (pdf_was_repaired(ctx, doc) || doc->startxref <= 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the written document cannot be read back");
        pdf_obj* old = pdf_trailer(ctx, doc);
        const int size = carriedSize(set);
        trailer = pdf_new_dict(ctx, doc, 8);
        const int oldSize = pdf_dict_get_int(ctx, old, PDF_NAME(Size));
        pdf_dict_put_int(ctx, trailer, PDF_NAME(Size), oldSize > size ? oldSize : size);
        pdf_obj* keep[] = { PDF_NAME(Root), PDF_NAME(Info), PDF_NAME(ID), PDF_NAME(Encrypt) };
        for (pdf_obj* key : keep) {
            pdf_obj* value = pdf_dict_get(ctx, old, key);
            if (value)
                pdf_dict_put(ctx, trailer, key, value);
        }
        pdf_dict_put_int(ctx, trailer, PDF_NAME(Prev), doc->startxref);

        buf = fz_new_buffer(ctx, 4096);
        offsets = static_cast<int64_t*>(fz_calloc(ctx, size_t(set->count), sizeof(int64_t)));
        fz_append_byte(ctx, buf, '\n');
        for (int i = 0; i < set->count; ++i) {
            const ws_unreadable_object& o = set->objects[i];
            if (!o.bytes)
                continue;
            offsets[i] = int64_t(len + buf->len);
            appendText(ctx, buf, "%lld %lld obj\n", o.num, o.gen);
            fz_append_buffer(ctx, buf, o.bytes);
            fz_append_string(ctx, buf, "\nendobj\n");
        }
        const int64_t xref = int64_t(len + buf->len);
        fz_append_string(ctx, buf, "xref\n");
        // One subsection per object: the numbers are ascending, and any may stand apart.
        for (int i = 0; i < set->count; ++i) {
            const ws_unreadable_object& o = set->objects[i];
            if (!o.bytes)
                continue;
            appendText(ctx, buf, "%lld %lld\n", o.num, 1);
            appendText(ctx, buf, "%010lld %05lld n \n", offsets[i], o.gen);
        }
        fz_append_string(ctx, buf, "trailer\n");
        size_t textLen = 0;
        text = pdf_sprint_obj(ctx, nullptr, 0, &textLen, trailer, 0, 1);
        fz_append_data(ctx, buf, text, textLen);
        appendText(ctx, buf, "\nstartxref\n%lld\n", xref, 0);
        fz_append_string(ctx, buf, "%%EOF\n");
    }
    fz_always(ctx) {
        fz_free(ctx, text);
        fz_free(ctx, offsets);
        pdf_drop_obj(ctx, trailer);
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, buf);
        fz_rethrow(ctx);
    }
    return buf;
}
