#include "pdf_unreadable_objects.h"
#include "pdf_page_objects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Where the file's table says an object's text starts ("num gen obj" at ofs).
struct Placement
{
    int64_t ofs;
    int num;
};

struct ws_unreadable_object
{
    int num;
    int gen;
    fz_buffer* bytes; // null: not found
    int sealed; // the bytes hold strings or stream data
    int packed; // taken from an object stream (its strings are not encrypted by themselves)
    fz_buffer* encryptedBytes; // a packed object of an encrypted file: its strings encrypted as
        // the file's own objects' are, for a file that keeps the encryption
    int unfit; // its bytes, written as an object, would not read back as the same object
    int incremental; // the document held the object in its revision being edited already
    int stubbed;
};

struct ws_unreadable_set
{
    ws_unreadable_object* objects;
    int count;
    int capacity;
    int sourceEncrypted;
    Placement* placed; // the objects of the file's table in use, by offset
    int placedCount;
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

constexpr size_t kNone = size_t(-1);

bool isWord(const unsigned char* data, size_t from, size_t to, const char* word)
{
    const size_t n = strlen(word);
    return to - from == n && memcmp(data + from, word, n) == 0;
}

// Where word first stands in data[from, len) (anywhere, glued to what comes before it too), or
// kNone.
size_t findBytes(const unsigned char* data, size_t len, size_t from, const char* word)
{
    const size_t n = strlen(word);
    for (size_t at = from; at + n <= len; ++at) {
        if (data[at] == (unsigned char)word[0] && memcmp(data + at, word, n) == 0)
            return at;
    }
    return kNone;
}

// Past the literal string opening at data[at] (nested parentheses, backslash escapes), or kNone
// when it does not close in data.
size_t skipLiteral(const unsigned char* data, size_t len, size_t at)
{
    int depth = 0;
    for (; at < len; ++at) {
        const unsigned char c = data[at];
        if (c == '\\')
            ++at;
        else if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            return at + 1;
    }
    return kNone;
}

// Past the hexadecimal string opening at data[at], or kNone.
size_t skipHex(const unsigned char* data, size_t len, size_t at)
{
    for (++at; at < len; ++at) {
        if (data[at] == '>')
            return at + 1;
    }
    return kNone;
}

bool parseInteger(const unsigned char* data, size_t from, size_t to, long long* value)
{
    if (from == to || to - from > 12)
        return false;
    long long v = 0;
    for (size_t i = from; i < to; ++i) {
        if (data[i] < '0' || data[i] > '9')
            return false;
        v = v * 10 + (data[i] - '0');
    }
    *value = v;
    return true;
}

// Where a stream's /Length that is a reference is looked up; without a document, such a length
// is not known and the data runs to its "endstream".
struct LengthSource
{
    fz_context* ctx;
    pdf_document* doc;
};

long long referencedLength(const LengthSource* source, long long num)
{
    if (!source || !source->ctx || !source->doc || num <= 0 || num > 100000000)
        return -1;
    fz_context* ctx = source->ctx;
    long long length = -1;
    pdf_obj* obj = nullptr;
    fz_var(length);
    fz_var(obj);
    fz_try(ctx) {
        if (num < pdf_xref_len(ctx, source->doc)) {
            obj = pdf_load_object(ctx, source->doc, int(num));
            if (pdf_is_int(ctx, obj))
                length = pdf_to_int64(ctx, obj);
        }
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, obj);
    fz_catch(ctx)
        length = -1;
    return length < 0 ? -1 : length;
}

// How the scan of an object's text ended.
enum class ScanEnd {
    Endobj, // at its "endobj"
    Header, // at the next object's "num gen obj": this one has no "endobj"
    Keyword, // at "xref", "trailer" or "startxref": no "endobj" either
    Edge, // at the end of the data, between tokens
    Open, // at the end of the data inside a string or stream data: the object has no end
    More, // at the end of data that is not all there is: read on
};

struct Extent
{
    ScanEnd how;
    size_t end; // where the object's text ends (exclusive)
};

// Finds where the text of an object, starting at data[from] (after "num gen obj"), ends. It goes
// token by token, so that "endobj" inside a string or in stream data does not end it; stream data
// is skipped by the dictionary's /Length when "endstream" stands there, else up to the first
// "endstream" after it (which the data may run into without an end of line). complete: data
// holds everything there is to look at (the object cannot go on past it).
Extent scanObject(const unsigned char* data, size_t len, size_t from, bool complete, const LengthSource* lengths)
{
    enum Kind { None,
                Integer,
                Other };
    size_t at = from;
    int depth = 0;
    Kind kind1 = None, kind2 = None; // the last token and the one before it
    size_t start1 = 0, start2 = 0;
    int lengthState = 0; // 1: after the /Length key, 2: after its number, 3: after "num gen"
    long long length = -1;
    long long lengthNum = -1;
    const Extent more { complete ? ScanEnd::Edge : ScanEnd::More, len };
    const Extent open { complete ? ScanEnd::Open : ScanEnd::More, len };
    for (;;) {
        while (at < len && isSpace(data[at]))
            ++at;
        if (at >= len)
            return more;
        const size_t start = at;
        const unsigned char c = data[at];
        Kind kind = Other;
        long long value = 0;
        if (c == '%') {
            while (at < len && data[at] != '\r' && data[at] != '\n')
                ++at;
            continue;
        } else if (c == '(') {
            at = skipLiteral(data, len, at);
            if (at == kNone)
                return open;
        } else if (c == '<') {
            if (at + 1 >= len)
                return open;
            if (data[at + 1] == '<') {
                at += 2;
                ++depth;
            } else {
                at = skipHex(data, len, at);
                if (at == kNone)
                    return open;
            }
        } else if (c == '>') {
            if (at + 1 < len && data[at + 1] == '>') {
                at += 2;
                if (depth > 0)
                    --depth;
            } else {
                ++at;
            }
        } else if (strchr("[]{})", c)) {
            ++at;
        } else {
            // A name or a word: up to the next delimiter (a name's own '/' first).
            ++at;
            while (at < len && !isDelimiter(data[at]))
                ++at;
            if (at >= len && !complete)
                return more;
            if (c == '/') {
                if (depth == 1 && isWord(data, start, at, "/Length")) {
                    lengthState = 1;
                    kind2 = kind1, start2 = start1;
                    kind1 = Other, start1 = start;
                    continue;
                }
            } else if (isWord(data, start, at, "endobj")) {
                return { ScanEnd::Endobj, start };
            } else if (isWord(data, start, at, "obj")) {
                return { ScanEnd::Header, kind1 == Integer && kind2 == Integer ? start2 : start };
            } else if (isWord(data, start, at, "xref") || isWord(data, start, at, "trailer")
                       || isWord(data, start, at, "startxref")) {
                return { ScanEnd::Keyword, start };
            } else if (isWord(data, start, at, "stream")) {
                // The data starts after the end of line that follows the keyword.
                size_t begin = at;
                while (begin < len && data[begin] == ' ')
                    ++begin;
                if (begin < len && data[begin] == '\r')
                    ++begin;
                if (begin < len && data[begin] == '\n')
                    ++begin;
                size_t after = kNone;
                if (length >= 0 && (unsigned long long)length <= len - begin) {
                    size_t p = begin + size_t(length);
                    while (p < len && isSpace(data[p]))
                        ++p;
                    if (p + 9 <= len && memcmp(data + p, "endstream", 9) == 0)
                        after = p + 9;
                    else if (p + 9 > len && !complete)
                        return more;
                } else if (length >= 0 && !complete) {
                    return more;
                }
                if (after == kNone) {
                    const size_t endstream = findBytes(data, len, begin, "endstream");
                    if (endstream == kNone)
                        return open;
                    after = endstream + 9;
                }
                at = after;
                kind1 = kind2 = None;
                lengthState = 0;
                length = -1;
                continue;
            } else if (parseInteger(data, start, at, &value)) {
                kind = Integer;
            }
        }
        // The stream's length: "/Length n", or "/Length num gen R" looked up.
        if (lengthState == 1 && kind == Integer) {
            length = value;
            lengthNum = value;
            lengthState = 2;
        } else if (lengthState == 2 && kind == Integer) {
            lengthState = 3;
        } else if (lengthState == 3 && isWord(data, start, at, "R")) {
            length = referencedLength(lengths, lengthNum);
            lengthState = 0;
        } else {
            lengthState = 0;
        }
        kind2 = kind1, start2 = start1;
        kind1 = kind, start1 = start;
    }
}

// Whether text (an object's text as it is written: its bytes and "\nendobj\n") reads back as
// that object, its end exactly at the "endobj" put after it.
bool readsBack(const unsigned char* text, size_t len, size_t bytes, const LengthSource* lengths)
{
    const Extent e = scanObject(text, len, 0, true, lengths);
    return e.how == ScanEnd::Endobj && e.end == bytes + 1;
}

bool carriedReadsBack(fz_context* ctx, const fz_buffer* bytes, const LengthSource* lengths)
{
    fz_buffer* text = fz_new_buffer(ctx, bytes->len + 16);
    bool ok = false;
    fz_try(ctx) {
        fz_append_data(ctx, text, bytes->data, bytes->len);
        fz_append_string(ctx, text, "\nendobj\n");
        ok = readsBack(text->data, text->len, bytes->len, lengths);
    }
    fz_always(ctx)
        fz_drop_buffer(ctx, text);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return ok;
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
        } else if (c == 's' && i + 6 <= len && memcmp(data + i, "stream", 6) == 0 && (i == 0 || isDelimiter(data[i - 1]))) {
            return 1;
        }
    }
    return 0;
}

// Whether the file holds "num gen obj" at ofs. Throws on MuPDF errors.
bool headerAt(fz_context* ctx, pdf_document* doc, int64_t ofs, int num)
{
    unsigned char head[48];
    if (ofs < 0 || ofs >= doc->file_size)
        return false;
    fz_seek(ctx, doc->file, ofs, SEEK_SET);
    const size_t got = fz_read(ctx, doc->file, head, sizeof head);
    size_t at = 0;
    long long readNum = -1;
    long long readGen = -1;
    if (!readNumber(head, got, &at, &readNum) || !readNumber(head, got, &at, &readGen) || readNum != num)
        return false;
    while (at < got && isSpace(head[at]))
        ++at;
    return at + 3 <= got && memcmp(head + at, "obj", 3) == 0;
}

// Where the text of the object at ofs must end at the latest: the next object the table names
// that the file really holds there (a few are tried), else the file's end. Throws.
int64_t nextObjectAt(fz_context* ctx, pdf_document* doc, const Placement* placed, int count, int64_t ofs)
{
    int lo = 0;
    int hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (placed[mid].ofs <= ofs)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int i = lo, tries = 0; i < count && tries < 8; ++i, ++tries) {
        if (headerAt(ctx, doc, placed[i].ofs, placed[i].num))
            return placed[i].ofs;
    }
    return doc->file_size;
}

// The text of object num as the file holds it at ofs ("num gen obj" checked and left out, the
// "endobj" too), its generation in *gen; null when it is not there or has no end before limit.
// Throws on MuPDF errors.
fz_buffer* fileObjectBytes(fz_context* ctx, pdf_document* doc, int num, int64_t ofs, int64_t limit, int* gen)
{
    if (!doc->file || ofs < 0 || ofs >= doc->file_size)
        return nullptr;
    if (limit > doc->file_size || limit <= ofs)
        limit = doc->file_size;
    const int64_t available = limit - ofs;
    const LengthSource lengths { ctx, doc };
    fz_buffer* data = fz_new_buffer(ctx, 4096);
    fz_buffer* body = nullptr;
    fz_var(body);
    fz_try(ctx) {
        size_t want = 4096;
        bool ended = false;
        size_t start = 0;
        while (!body) {
            // Read on, doubling, until the object's end is in the data or its room has ended.
            fz_seek(ctx, doc->file, ofs + int64_t(data->len), SEEK_SET);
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
            const Extent e = scanObject(data->data, data->len, start, ended, &lengths);
            if (e.how == ScanEnd::Open)
                break;
            if (e.how != ScanEnd::More) {
                size_t end = e.end;
                // Without its "endobj", the object ends where its last token does.
                if (e.how != ScanEnd::Endobj) {
                    while (end > start && isSpace(data->data[end - 1]))
                        --end;
                }
                *gen = int(readGen);
                body = fz_new_buffer_from_copied_data(ctx, data->data + start, end - start);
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

// The bytes a literal string data[from, to) (its parentheses included) stands for.
void decodeLiteral(fz_context* ctx, const unsigned char* data, size_t from, size_t to, fz_buffer* out)
{
    for (size_t i = from + 1; i + 1 < to; ++i) {
        unsigned char c = data[i];
        if (c == '\r') {
            // Any end of line inside a string reads as a line feed.
            if (i + 2 < to && data[i + 1] == '\n')
                ++i;
            c = '\n';
        } else if (c == '\\' && i + 2 < to) {
            c = data[++i];
            switch (c) {
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'b':
                c = '\b';
                break;
            case 'f':
                c = '\f';
                break;
            case '\r':
                if (i + 2 < to && data[i + 1] == '\n')
                    ++i;
                continue; // a line continued
            case '\n':
                continue;
            default:
                if (c >= '0' && c <= '7') {
                    int v = c - '0';
                    for (int k = 0; k < 2 && i + 2 < to && data[i + 1] >= '0' && data[i + 1] <= '7'; ++k)
                        v = v * 8 + (data[++i] - '0');
                    c = (unsigned char)v;
                }
                break;
            }
        }
        fz_append_byte(ctx, out, c);
    }
}

// The bytes a hexadecimal string data[from, to) stands for (a last lone digit followed by 0).
void decodeHex(fz_context* ctx, const unsigned char* data, size_t from, size_t to, fz_buffer* out)
{
    int high = -1;
    for (size_t i = from + 1; i + 1 < to; ++i) {
        const int v = hexValue(data[i]);
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            fz_append_byte(ctx, out, high * 16 + v);
            high = -1;
        }
    }
    if (high >= 0)
        fz_append_byte(ctx, out, high * 16);
}

void appendEncrypted(fz_context* ctx, void* arg, const unsigned char* data, size_t n)
{
    fz_append_data(ctx, static_cast<fz_buffer*>(arg), data, n);
}

// The text of a packed object of an encrypted file as an object of that file holds it: an
// object stream is encrypted as a whole, so its objects' strings are plain; written as an object
// of its own, each string is encrypted with the object's key, as every other string the file
// keeps. Throws.
fz_buffer* encryptedText(fz_context* ctx, pdf_crypt* crypt, int num, int gen, const fz_buffer* text)
{
    const unsigned char* data = text->data;
    const size_t len = text->len;
    fz_buffer* out = fz_new_buffer(ctx, len + 64);
    fz_buffer* plain = nullptr;
    fz_buffer* sealed = nullptr;
    fz_var(plain);
    fz_var(sealed);
    fz_try(ctx) {
        plain = fz_new_buffer(ctx, 64);
        sealed = fz_new_buffer(ctx, 64);
        size_t i = 0;
        while (i < len) {
            const unsigned char c = data[i];
            size_t end = kNone;
            if (c == '%') {
                end = i;
                while (end < len && data[end] != '\r' && data[end] != '\n')
                    ++end;
                fz_append_data(ctx, out, data + i, end - i);
                i = end;
                continue;
            }
            if (c == '(')
                end = skipLiteral(data, len, i);
            else if (c == '<' && (i + 1 >= len || data[i + 1] != '<'))
                end = skipHex(data, len, i);
            else if (c == '<' || c == '>') {
                // The two brackets of a dictionary go together: '>' of ">>" never ends a string.
                const size_t n = i + 1 < len && data[i + 1] == c ? 2 : 1;
                fz_append_data(ctx, out, data + i, n);
                i += n;
                continue;
            }
            if (end == kNone) {
                fz_append_byte(ctx, out, c);
                ++i;
                continue;
            }
            fz_clear_buffer(ctx, plain);
            fz_clear_buffer(ctx, sealed);
            if (c == '(')
                decodeLiteral(ctx, data, i, end, plain);
            else
                decodeHex(ctx, data, i, end, plain);
            pdf_encrypt_data(ctx, crypt, num, gen, appendEncrypted, sealed, plain->data, plain->len);
            fz_append_byte(ctx, out, '<');
            for (size_t k = 0; k < sealed->len; ++k)
                fz_append_printf(ctx, out, "%02x", sealed->data[k]);
            fz_append_byte(ctx, out, '>');
            i = end;
        }
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, plain);
        fz_drop_buffer(ctx, sealed);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, out);
        fz_rethrow(ctx);
    }
    return out;
}

// Fills in the bytes of object o from the entry that names where the file holds it, and whether
// they read back as the object once written. Never throws: an object whose bytes cannot be had
// keeps none.
void takeBytes(fz_context* ctx, pdf_document* doc, const ws_unreadable_set* set, ws_unreadable_object* o)
{
    const LengthSource lengths { ctx, doc };
    fz_try(ctx) {
        const pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, o->num);
        if (entry && entry->type == 'n') {
            const int64_t ofs = entry->ofs;
            const int64_t limit = nextObjectAt(ctx, doc, set->placed, set->placedCount, ofs);
            o->bytes = fileObjectBytes(ctx, doc, o->num, ofs, limit, &o->gen);
        } else if (entry && entry->type == 'o' && entry->ofs > 0 && entry->ofs < pdf_xref_len(ctx, doc)) {
            o->packed = 1;
            o->gen = 0;
            o->bytes = packedObjectBytes(ctx, doc, o->num, int(entry->ofs));
        }
        if (o->bytes) {
            o->sealed = holdsSealedData(o->bytes->data, o->bytes->len);
            o->unfit = !carriedReadsBack(ctx, o->bytes, &lengths);
            if (o->packed && o->sealed && doc->crypt && !o->unfit) {
                o->encryptedBytes = encryptedText(ctx, doc->crypt, o->num, o->gen, o->bytes);
                o->unfit = !carriedReadsBack(ctx, o->encryptedBytes, nullptr);
            }
        }
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, o->bytes);
        fz_drop_buffer(ctx, o->encryptedBytes);
        o->bytes = nullptr;
        o->encryptedBytes = nullptr;
        o->unfit = 0;
    }
}

int byOffset(const void* a, const void* b)
{
    const int64_t x = static_cast<const Placement*>(a)->ofs;
    const int64_t y = static_cast<const Placement*>(b)->ofs;
    return x < y ? -1 : x > y ? 1
                              : 0;
}

// Where the table places object num in the file; 0 when it does not.
int64_t placedAt(fz_context* ctx, pdf_document* doc, int num)
{
    int64_t ofs = 0;
    fz_var(ofs);
    fz_try(ctx) {
        const pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
        if (entry && entry->type == 'n' && entry->ofs > 0)
            ofs = entry->ofs;
    }
    fz_catch(ctx)
        ofs = 0;
    return ofs;
}

// The objects in use that the table places in the file, by offset. Throws.
void placeObjects(fz_context* ctx, pdf_document* doc, ws_unreadable_set* set)
{
    const int length = xrefLength(ctx, doc);
    if (length <= 0)
        return;
    set->placed = static_cast<Placement*>(fz_calloc(ctx, size_t(length), sizeof(Placement)));
    for (int num = 1; num < length; ++num) {
        const int64_t ofs = placedAt(ctx, doc, num);
        if (ofs > 0)
            set->placed[set->placedCount++] = Placement { ofs, num };
    }
    qsort(set->placed, size_t(set->placedCount), sizeof(Placement), byOffset);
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
            if (!set->placed)
                placeObjects(ctx, doc, set);
            addObject(ctx, set, num, incremental);
            takeBytes(ctx, doc, set, &set->objects[set->count - 1]);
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
    for (int i = 0; i < set->count; ++i) {
        fz_drop_buffer(ctx, set->objects[i].bytes);
        fz_drop_buffer(ctx, set->objects[i].encryptedBytes);
    }
    fz_free(ctx, set->objects);
    fz_free(ctx, set->placed);
    fz_free(ctx, set);
}

int ws_unreadable_count(const ws_unreadable_set* set)
{
    return set ? set->count : 0;
}

int ws_unreadable_first_garbled(const ws_unreadable_set* set, int keeps, int encrypted)
{
    for (int i = 0; set && i < set->count; ++i) {
        const ws_unreadable_object& o = set->objects[i];
        if (!o.bytes || !o.sealed)
            continue;
        // Plain text (an unencrypted file's, an object stream's) stays right in a plain file;
        // an encrypted file's stays right under the key it was encrypted with, and so does an
        // object stream's once its strings are encrypted as the file's other objects' are.
        bool fits;
        if (o.packed)
            fits = !encrypted || (keeps && o.encryptedBytes);
        else if (set->sourceEncrypted)
            fits = keeps;
        else
            fits = !encrypted;
        if (!fits)
            return o.num;
    }
    return 0;
}

int ws_unreadable_fits_encryption(const ws_unreadable_set* set, int keeps, int encrypted)
{
    return ws_unreadable_first_garbled(set, keeps, encrypted) == 0;
}

int ws_unreadable_first_unfit(const ws_unreadable_set* set)
{
    for (int i = 0; set && i < set->count; ++i) {
        if (set->objects[i].bytes && set->objects[i].unfit)
            return set->objects[i].num;
    }
    return 0;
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
        // file's own sections again. One the document already held there stays. MuPDF's writer
        // may have turned a null stand-in into a free entry: that goes too, or the document would
        // go on without the object after a write that was refused.
        if (!o->stubbed || o->incremental || !incrementalEntry(doc, o->num, &entry) || entry->type == 0)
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
        // An encrypted file (it kept the encryption: see ws_unreadable_first_garbled) takes the
        // packed objects with their strings encrypted.
        const bool encryptedOut = pdf_dict_get(ctx, old, PDF_NAME(Encrypt)) != nullptr;

        buf = fz_new_buffer(ctx, 4096);
        offsets = static_cast<int64_t*>(fz_calloc(ctx, size_t(set->count), sizeof(int64_t)));
        fz_append_byte(ctx, buf, '\n');
        for (int i = 0; i < set->count; ++i) {
            const ws_unreadable_object& o = set->objects[i];
            if (!o.bytes)
                continue;
            offsets[i] = int64_t(len + buf->len);
            appendText(ctx, buf, "%lld %lld obj\n", o.num, o.gen);
            fz_append_buffer(ctx, buf, encryptedOut && o.encryptedBytes ? o.encryptedBytes : o.bytes);
            fz_append_string(ctx, buf, "\nendobj\n");
        }
        // Each object reads back from what is appended as the object taken, and ends where its
        // "endobj" was put: no string or stream data of one runs into the next.
        const LengthSource lengths { ctx, doc };
        for (int i = 0; i < set->count; ++i) {
            const ws_unreadable_object& o = set->objects[i];
            if (!o.bytes)
                continue;
            const size_t at = size_t(offsets[i] - int64_t(len));
            const size_t body = (encryptedOut && o.encryptedBytes ? o.encryptedBytes : o.bytes)->len;
            size_t start = at;
            long long readNum = -1;
            long long readGen = -1;
            const bool header = readNumber(buf->data, buf->len, &start, &readNum) && readNumber(buf->data, buf->len, &start, &readGen)
                && readNum == o.num && readGen == o.gen && start + 5 <= buf->len && memcmp(buf->data + start, " obj\n", 5) == 0;
            if (!header || !readsBack(buf->data + start + 5, buf->len - start - 5, body, &lengths))
                fz_throw(ctx, FZ_ERROR_GENERIC, "object %d does not read back as it was taken", o.num);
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
