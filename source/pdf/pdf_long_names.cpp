#include "pdf_long_names.h"

#include <cstring>

namespace {

// The bytes MuPDF's parser keeps of a name.
constexpr size_t kCut = 127;
// Longer names are no names any reader writes; they are not looked for.
constexpr size_t kLongest = 4096;

enum ChangeKind { DictValue,
                  ArrayValue,
                  DictKey };

struct Change
{
    ChangeKind kind;
    pdf_obj* container;
    pdf_obj* key; // DictValue: the key of the value; DictKey: the cut key
    int index; // ArrayValue
    pdf_obj* cut;
    pdf_obj* whole;
};

} // namespace

struct ws_long_names
{
    char** names; // the file's names longer than kCut, decoded, each once
    int count;
    int capacity;
    Change* changes;
    int changeCount;
    int changeCapacity;
};

namespace {

bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0;
}

bool isDelimiter(unsigned char c)
{
    return isSpace(c) || strchr("()<>[]{}/%", c) != nullptr;
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads names out of text that comes in pieces: a name may span two of them.
struct NameScan
{
    unsigned char raw[kLongest];
    size_t len;
    bool inName;
    bool tooLong; // or not a name as names are written: it is not taken
};

// Adds a name (raw, as the file writes it, without its '/') when it is longer than MuPDF keeps.
// Throws.
void addName(fz_context* ctx, ws_long_names* names, const unsigned char* raw, size_t len)
{
    if (len <= kCut)
        return;
    char decoded[kLongest + 1];
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        int c = raw[i];
        if (c == '#' && i + 2 < len && hexValue(raw[i + 1]) >= 0 && hexValue(raw[i + 2]) >= 0) {
            c = hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]);
            i += 2;
        }
        if (c == 0)
            return; // no C string holds it; MuPDF's names are C strings
        decoded[n++] = char(c);
    }
    decoded[n] = 0;
    if (n <= kCut)
        return;
    for (int i = 0; i < names->count; ++i) {
        if (strcmp(names->names[i], decoded) == 0)
            return;
    }
    if (names->count == names->capacity) {
        const int grown = names->capacity ? names->capacity * 2 : 8;
        names->names = static_cast<char**>(fz_realloc(ctx, names->names, size_t(grown) * sizeof(char*)));
        names->capacity = grown;
    }
    names->names[names->count] = fz_strdup(ctx, decoded);
    ++names->count;
}

// Reads the names of a piece of text. A name of the file is taken only when every byte of it is
// printable ASCII, as names are written: compressed stream data holds runs of bytes after a '/'
// that merely look like long names.
void scanNames(fz_context* ctx, ws_long_names* names, NameScan* scan, const unsigned char* data, size_t len)
{
    size_t i = 0;
    while (i < len) {
        if (!scan->inName) {
            // Most of a file is stream data: straight to the next '/'.
            const void* slash = memchr(data + i, '/', len - i);
            if (!slash)
                return;
            i = size_t(static_cast<const unsigned char*>(slash) - data) + 1;
            scan->inName = true;
            scan->len = 0;
            scan->tooLong = false;
            continue;
        }
        const unsigned char c = data[i];
        if (!isDelimiter(c)) {
            if (c < 0x21 || c > 0x7e)
                scan->tooLong = true; // not a name as names are written
            else if (scan->len < kLongest)
                scan->raw[scan->len++] = c;
            else
                scan->tooLong = true;
            ++i;
            continue;
        }
        if (!scan->tooLong)
            addName(ctx, names, scan->raw, scan->len);
        scan->inName = false;
        scan->len = 0;
        scan->tooLong = false;
        // The delimiter may open the next name.
        if (c != '/')
            ++i;
    }
}

void endScan(fz_context* ctx, ws_long_names* names, NameScan* scan)
{
    if (scan->inName && !scan->tooLong)
        addName(ctx, names, scan->raw, scan->len);
    scan->inName = false;
    scan->len = 0;
}

// The names of object stream stm; nothing when it cannot be read (it gave MuPDF no objects
// either). Throws on running out of memory only.
void scanStream(fz_context* ctx, pdf_document* doc, ws_long_names* names, NameScan* scan, int stm)
{
    fz_buffer* data = nullptr;
    fz_var(data);
    fz_try(ctx)
        data = pdf_load_stream_number(ctx, doc, stm);
    fz_catch(ctx)
        data = nullptr;
    if (!data)
        return;
    fz_try(ctx) {
        scanNames(ctx, names, scan, data->data, data->len);
        endScan(ctx, names, scan);
    }
    fz_always(ctx)
        fz_drop_buffer(ctx, data);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// The long names of the file's own bytes (not those of its object streams). Throws.
void collectFileNames(fz_context* ctx, pdf_document* doc, ws_long_names* names)
{
    if (!doc->file)
        return;
    NameScan* scan = static_cast<NameScan*>(fz_calloc(ctx, 1, sizeof(NameScan)));
    unsigned char* block = nullptr;
    fz_var(block);
    fz_try(ctx) {
        const size_t blockSize = 65536;
        block = static_cast<unsigned char*>(fz_malloc(ctx, blockSize));
        fz_seek(ctx, doc->file, 0, SEEK_SET);
        for (size_t n = fz_read(ctx, doc->file, block, blockSize); n > 0; n = fz_read(ctx, doc->file, block, blockSize))
            scanNames(ctx, names, scan, block, n);
        endScan(ctx, names, scan);
    }
    fz_always(ctx) {
        fz_free(ctx, block);
        fz_free(ctx, scan);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// The long names of the file's object streams (compressed, their objects' names are not in the
// file's bytes), each stream once: the entries of its objects name it. Throws.
void collectStreamNames(fz_context* ctx, pdf_document* doc, ws_long_names* names)
{
    NameScan* scan = static_cast<NameScan*>(fz_calloc(ctx, 1, sizeof(NameScan)));
    int* streams = nullptr;
    fz_var(streams);
    fz_try(ctx) {
        const int length = pdf_xref_len(ctx, doc);
        int count = 0;
        streams = static_cast<int*>(fz_calloc(ctx, size_t(length > 0 ? length : 1), sizeof(int)));
        for (int num = 1; num < length; ++num) {
            const pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
            if (!entry || entry->type != 'o' || entry->ofs <= 0 || entry->ofs >= length)
                continue;
            const int stm = int(entry->ofs);
            if (streams[stm])
                continue;
            streams[stm] = 1;
            ++count;
        }
        for (int stm = 1; count > 0 && stm < length; ++stm) {
            if (streams[stm])
                scanStream(ctx, doc, names, scan, stm);
        }
    }
    fz_always(ctx) {
        fz_free(ctx, streams);
        fz_free(ctx, scan);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// The whole text of a name MuPDF cut, when exactly one name of the file begins with it.
const char* wholeName(fz_context* ctx, const ws_long_names* names, pdf_obj* obj)
{
    const char* cut = pdf_to_name(ctx, obj);
    if (strlen(cut) != kCut)
        return nullptr;
    const char* found = nullptr;
    for (int i = 0; i < names->count; ++i) {
        if (strncmp(names->names[i], cut, kCut) != 0)
            continue;
        if (found)
            return nullptr;
        found = names->names[i];
    }
    return found;
}

// Notes a change; throws (with nothing kept) when there is no memory for it.
void addChange(fz_context* ctx, ws_long_names* names, ChangeKind kind, pdf_obj* container, pdf_obj* key, int index,
               pdf_obj* cut, const char* whole)
{
    if (names->changeCount == names->changeCapacity) {
        const int grown = names->changeCapacity ? names->changeCapacity * 2 : 8;
        names->changes = static_cast<Change*>(fz_realloc(ctx, names->changes, size_t(grown) * sizeof(Change)));
        names->changeCapacity = grown;
    }
    pdf_obj* name = pdf_new_name(ctx, whole);
    Change* c = &names->changes[names->changeCount++];
    c->kind = kind;
    c->container = pdf_keep_obj(ctx, container);
    c->key = pdf_keep_obj(ctx, key);
    c->index = index;
    c->cut = pdf_keep_obj(ctx, cut);
    c->whole = name;
}

bool isCut(fz_context* ctx, pdf_obj* obj)
{
    return !pdf_is_indirect(ctx, obj) && pdf_is_name(ctx, obj) && strlen(pdf_to_name(ctx, obj)) == kCut;
}

// Notes the cut names of obj and of what it holds directly (references are not followed: each
// object is walked on its own). Throws.
void walk(fz_context* ctx, ws_long_names* names, pdf_obj* obj, int depth)
{
    if (depth > 200 || pdf_is_indirect(ctx, obj))
        return;
    if (pdf_is_dict(ctx, obj)) {
        const int n = pdf_dict_len(ctx, obj);
        for (int i = 0; i < n; ++i) {
            pdf_obj* key = pdf_dict_get_key(ctx, obj, i);
            pdf_obj* value = pdf_dict_get_val(ctx, obj, i);
            const char* whole = isCut(ctx, value) ? wholeName(ctx, names, value) : nullptr;
            if (whole)
                addChange(ctx, names, DictValue, obj, key, 0, value, whole);
            else
                walk(ctx, names, value, depth + 1);
            whole = isCut(ctx, key) ? wholeName(ctx, names, key) : nullptr;
            if (whole)
                addChange(ctx, names, DictKey, obj, key, 0, key, whole);
        }
    } else if (pdf_is_array(ctx, obj)) {
        const int n = pdf_array_len(ctx, obj);
        for (int i = 0; i < n; ++i) {
            pdf_obj* value = pdf_array_get(ctx, obj, i);
            const char* whole = isCut(ctx, value) ? wholeName(ctx, names, value) : nullptr;
            if (whole)
                addChange(ctx, names, ArrayValue, obj, nullptr, i, value, whole);
            else
                walk(ctx, names, value, depth + 1);
        }
    }
}

// Whether obj, or what it holds directly, has a name of the length MuPDF cuts longer ones to:
// without one no name can be mended. Throws.
bool holdsCut(fz_context* ctx, pdf_obj* obj, int depth)
{
    if (depth > 200 || pdf_is_indirect(ctx, obj))
        return false;
    if (pdf_is_dict(ctx, obj)) {
        const int n = pdf_dict_len(ctx, obj);
        for (int i = 0; i < n; ++i) {
            if (isCut(ctx, pdf_dict_get_key(ctx, obj, i)) || holdsCut(ctx, pdf_dict_get_val(ctx, obj, i), depth + 1))
                return true;
        }
        return false;
    }
    if (pdf_is_array(ctx, obj)) {
        const int n = pdf_array_len(ctx, obj);
        for (int i = 0; i < n; ++i) {
            if (holdsCut(ctx, pdf_array_get(ctx, obj, i), depth + 1))
                return true;
        }
        return false;
    }
    return isCut(ctx, obj);
}

// Calls visit on every object of the document in use that can be read, until visit returns true;
// true when it did. Objects that cannot be read are left out (they are carried as the file holds
// them, whole names and all). Throws what visit throws.
template <typename Visit>
bool anyReadableObject(fz_context* ctx, pdf_document* doc, Visit visit)
{
    const int length = pdf_xref_len(ctx, doc);
    pdf_obj* obj = nullptr;
    bool found = false;
    fz_var(obj);
    fz_var(found);
    for (int num = 1; num < length && !found; ++num) {
        const pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
        if (!entry || (entry->type != 'n' && entry->type != 'o'))
            continue;
        fz_try(ctx) {
            obj = pdf_load_object(ctx, doc, num);
        }
        fz_catch(ctx) {
            obj = nullptr;
        }
        if (!obj)
            continue;
        fz_try(ctx)
            found = visit(obj);
        fz_always(ctx) {
            pdf_drop_obj(ctx, obj);
            obj = nullptr;
        }
        fz_catch(ctx)
            fz_rethrow(ctx);
    }
    return found;
}

// Every readable object of the document in use, and its trailer. Throws.
void walkDocument(fz_context* ctx, pdf_document* doc, ws_long_names* names)
{
    anyReadableObject(ctx, doc, [ctx, names](pdf_obj* obj) {
        walk(ctx, names, obj, 0);
        return false;
    });
    walk(ctx, names, pdf_trailer(ctx, doc), 0);
}

// Whether a readable object of the document in use, or its trailer, holds a cut name (see
// holdsCut). Throws.
bool documentHoldsCut(fz_context* ctx, pdf_document* doc)
{
    return anyReadableObject(ctx, doc, [ctx](pdf_obj* obj) { return holdsCut(ctx, obj, 0); })
        || holdsCut(ctx, pdf_trailer(ctx, doc), 0);
}

void dropNames(fz_context* ctx, ws_long_names* names)
{
    for (int i = 0; i < names->count; ++i)
        fz_free(ctx, names->names[i]);
    fz_free(ctx, names->names);
    for (int i = 0; i < names->changeCount; ++i) {
        Change* c = &names->changes[i];
        pdf_drop_obj(ctx, c->container);
        pdf_drop_obj(ctx, c->key);
        pdf_drop_obj(ctx, c->cut);
        pdf_drop_obj(ctx, c->whole);
    }
    fz_free(ctx, names->changes);
    fz_free(ctx, names);
}

// Puts a name in place of another: the whole one for the write (whole), or the cut one back; a
// key gets its whole twin for the write. Values first and keys last when mending, the other way
// round when restoring, so a value is always found under the key it was noted with. Never
// throws.
void apply(fz_context* ctx, pdf_document* doc, const Change* c, bool whole)
{
    pdf_obj* to = whole ? c->whole : c->cut;
    // The document takes the names as it is while a write runs: not as an edit of the objects,
    // which would copy them into a new revision.
    const int saving = doc->save_in_progress;
    doc->save_in_progress = 1;
    pdf_obj* value = nullptr;
    fz_var(value);
    fz_try(ctx) {
        if (c->kind == DictValue) {
            pdf_dict_put(ctx, c->container, c->key, to);
        } else if (c->kind == ArrayValue) {
            if (c->index < pdf_array_len(ctx, c->container))
                pdf_array_put(ctx, c->container, c->index, to);
        } else if (whole) {
            // The cut key stays beside the whole one: a content stream MuPDF rewrote (taking out
            // a header, say) holds the cut name, and still finds its resource.
            value = pdf_keep_obj(ctx, pdf_dict_get(ctx, c->container, c->cut));
            if (value)
                pdf_dict_put(ctx, c->container, c->whole, value);
        } else {
            pdf_dict_del(ctx, c->container, c->whole);
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, value);
        doc->save_in_progress = saving;
    }
    fz_catch(ctx) {
    }
}

} // namespace

ws_long_names* ws_mend_long_names(fz_context* ctx, pdf_document* doc)
{
    if (!ctx || !doc)
        return nullptr;
    ws_long_names* names = nullptr;
    fz_var(names);
    fz_try(ctx) {
        names = static_cast<ws_long_names*>(fz_calloc(ctx, 1, sizeof(ws_long_names)));
        collectFileNames(ctx, doc, names);
        // Decompressing every object stream costs more than the write of a long book: when the
        // file's bytes hold no long name, the streams are only read when an object holds a name
        // of the cut length (none can be mended otherwise).
        if (names->count > 0 || documentHoldsCut(ctx, doc))
            collectStreamNames(ctx, doc, names);
        // Only a file that has long names can have cut ones.
        if (names->count > 0)
            walkDocument(ctx, doc, names);
    }
    fz_catch(ctx) {
        // Nothing changed yet: the write goes on with the names as they are.
        if (names)
            dropNames(ctx, names);
        names = nullptr;
    }
    if (!names)
        return nullptr;
    if (names->changeCount == 0) {
        dropNames(ctx, names);
        return nullptr;
    }
    for (int i = 0; i < names->changeCount; ++i) {
        if (names->changes[i].kind != DictKey)
            apply(ctx, doc, &names->changes[i], true);
    }
    for (int i = 0; i < names->changeCount; ++i) {
        if (names->changes[i].kind == DictKey)
            apply(ctx, doc, &names->changes[i], true);
    }
    return names;
}

void ws_restore_long_names(fz_context* ctx, pdf_document* doc, ws_long_names* names)
{
    if (!ctx || !names)
        return;
    if (doc) {
        for (int i = names->changeCount - 1; i >= 0; --i) {
            if (names->changes[i].kind == DictKey)
                apply(ctx, doc, &names->changes[i], false);
        }
        for (int i = names->changeCount - 1; i >= 0; --i) {
            if (names->changes[i].kind != DictKey)
                apply(ctx, doc, &names->changes[i], false);
        }
    }
    dropNames(ctx, names);
}

int ws_long_names_count(const ws_long_names* names)
{
    return names ? names->changeCount : 0;
}
