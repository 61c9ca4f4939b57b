#include "ws_nested_object_streams.h"

#include <limits.h>
#include <string.h>

namespace {

// How deep object streams packed into object streams are followed.
constexpr int kMaxDepth = 8;
// How far past the end of the table a packed object's number may lie and still be given.
constexpr int kMaxGrowth = 65536;

struct Mending
{
    int given = 0;
    int lost = 0;
};

void walkObjectStream(fz_context* ctx, pdf_document* doc, pdf_obj* dict, fz_buffer* data, int depth, Mending* mending);

bool isObjectStream(fz_context* ctx, pdf_obj* obj)
{
    return pdf_is_dict(ctx, obj) && pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(ObjStm));
}

// Where the data of a stream whose dictionary ends at start lies in buf ([start, start + *length)):
// its /Length when "endstream" follows it, else up to the first "endstream". The data begins
// after the end of line that follows "stream" (the caller has read the keyword).
bool streamData(fz_context* ctx, pdf_obj* dict, const fz_buffer* buf, size_t start, size_t* length)
{
    const size_t size = buf->len;
    if (start > size)
        return false;
    pdf_obj* declared = pdf_dict_get(ctx, dict, PDF_NAME(Length));
    if (pdf_is_int(ctx, declared) && !pdf_is_indirect(ctx, declared)) {
        const int64_t n = pdf_to_int64(ctx, declared);
        if (n >= 0 && uint64_t(n) <= size - start) {
            size_t at = start + size_t(n);
            while (at < size && (buf->data[at] == '\r' || buf->data[at] == '\n' || buf->data[at] == ' '))
                ++at;
            if (size - at >= 9 && memcmp(buf->data + at, "endstream", 9) == 0) {
                *length = size_t(n);
                return true;
            }
        }
    }
    const void* end = memmem(buf->data + start, size - start, "endstream", 9);
    if (!end)
        return false;
    size_t n = size_t(static_cast<const unsigned char*>(end) - (buf->data + start));
    if (n > 0 && buf->data[start + n - 1] == '\n')
        --n;
    if (n > 0 && buf->data[start + n - 1] == '\r')
        --n;
    *length = n;
    return true;
}

// Makes object number num exist in the table (MuPDF's rebuilt table ends at the highest number
// it found in the body of the file).
bool reach(fz_context* ctx, pdf_document* doc, int num)
{
    const int len = pdf_xref_len(ctx, doc);
    if (num < len)
        return true;
    if (num > PDF_MAX_OBJECT_NUMBER || num - len > kMaxGrowth)
        return false;
    while (pdf_xref_len(ctx, doc) <= num)
        pdf_create_object(ctx, doc);
    return true;
}

// The object at offset at of an object stream's decoded data (read through stm). An object
// stream is decoded from the data standing after its dictionary and gone through in turn; inside
// a packed object stream (depth > 0), an object whose number MuPDF holds nothing under is given
// to MuPDF.
void takeObject(fz_context* ctx, pdf_document* doc, fz_stream* stm, pdf_lexbuf* lex, fz_buffer* data, int num,
                int64_t at, int depth, Mending* mending)
{
    pdf_obj* obj = nullptr;
    fz_stream* chain = nullptr;
    fz_stream* decoded = nullptr;
    fz_buffer* inner = nullptr;
    int packed = 0;
    fz_var(obj);
    fz_var(chain);
    fz_var(decoded);
    fz_var(inner);
    fz_var(packed);
    fz_try(ctx) {
        fz_seek(ctx, stm, at, SEEK_SET);
        obj = pdf_parse_stm_obj(ctx, doc, stm, lex);
        if (isObjectStream(ctx, obj)) {
            packed = 1;
            if (depth + 1 >= kMaxDepth || pdf_lex(ctx, stm, lex) != PDF_TOK_STREAM)
                fz_throw(ctx, FZ_ERROR_GENERIC, "packed object stream without its data");
            const int c = fz_read_byte(ctx, stm);
            if (c == '\r') {
                if (fz_peek_byte(ctx, stm) == '\n')
                    fz_read_byte(ctx, stm);
            } else if (c != '\n' && c != EOF) {
                fz_unread_byte(ctx, stm);
            }
            const int64_t start = fz_tell(ctx, stm);
            size_t length = 0;
            if (start < 0 || !streamData(ctx, obj, data, size_t(start), &length) || length > size_t(INT_MAX))
                fz_throw(ctx, FZ_ERROR_GENERIC, "packed object stream without its data");
            chain = fz_open_memory(ctx, data->data + start, length);
            decoded = pdf_open_inline_stream(ctx, doc, obj, int(length), chain, nullptr);
            inner = fz_read_all(ctx, decoded, length);
            walkObjectStream(ctx, doc, obj, inner, depth + 1, mending);
            // MuPDF's copy of it (read from the stream holding it) is its dictionary without
            // the data: a page of objects nothing refers to, which no save should write.
            pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
            if (entry && entry->type == 'o')
                pdf_delete_object(ctx, doc, num);
        } else if (depth > 0) {
            if (!reach(ctx, doc, num))
                fz_throw(ctx, FZ_ERROR_GENERIC, "packed object beyond the table");
            pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
            if (entry && entry->type != 'n' && entry->type != 'o') {
                pdf_update_object(ctx, doc, num, obj);
                ++mending->given;
            }
        }
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, inner);
        fz_drop_stream(ctx, decoded);
        fz_drop_stream(ctx, chain);
        pdf_drop_obj(ctx, obj);
    }
    fz_catch(ctx) {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            fz_rethrow(ctx);
        if (depth > 0 || packed)
            ++mending->lost;
    }
}

// The objects of an object stream (dictionary dict, decoded data), as its head lists them. Its
// /N and /First, and every number and offset of its head, are only taken within its data.
void walkObjectStream(fz_context* ctx, pdf_document* doc, pdf_obj* dict, fz_buffer* data, int depth, Mending* mending)
{
    fz_stream* stm = nullptr;
    int* nums = nullptr;
    int64_t* offsets = nullptr;
    pdf_lexbuf lex;
    pdf_lexbuf_init(ctx, &lex, PDF_LEXBUF_SMALL);
    fz_var(stm);
    fz_var(nums);
    fz_var(offsets);
    fz_try(ctx) {
        const int64_t size = int64_t(data->len);
        const int64_t first = pdf_to_int64(ctx, pdf_dict_get(ctx, dict, PDF_NAME(First)));
        int64_t count = pdf_to_int64(ctx, pdf_dict_get(ctx, dict, PDF_NAME(N)));
        if (first < 0 || first > size || count < 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "object stream head out of its data");
        // Each entry of the head takes four bytes at least ("1 0 ").
        if (count > first / 4 + 1)
            count = first / 4 + 1;
        nums = static_cast<int*>(fz_malloc(ctx, sizeof(int) * size_t(count + 1)));
        offsets = static_cast<int64_t*>(fz_malloc(ctx, sizeof(int64_t) * size_t(count + 1)));
        stm = fz_open_memory(ctx, data->data, data->len);
        int listed = 0;
        for (int64_t i = 0; i < count; ++i) {
            if (pdf_lex(ctx, stm, &lex) != PDF_TOK_INT)
                break;
            const int64_t num = lex.i;
            if (pdf_lex(ctx, stm, &lex) != PDF_TOK_INT)
                break;
            if (num <= 0 || num > PDF_MAX_OBJECT_NUMBER || lex.i < 0 || lex.i >= size - first)
                continue;
            nums[listed] = int(num);
            offsets[listed++] = first + lex.i;
        }
        for (int i = 0; i < listed; ++i)
            takeObject(ctx, doc, stm, &lex, data, nums[i], offsets[i], depth, mending);
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stm);
        fz_free(ctx, nums);
        fz_free(ctx, offsets);
        pdf_lexbuf_fin(ctx, &lex);
    }
    fz_catch(ctx) {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            fz_rethrow(ctx);
        if (depth > 0)
            ++mending->lost;
    }
}

// The object stream num of the body: those packed into it that are object streams themselves.
// Its data is only gone through when it names an object stream at all.
void searchContainer(fz_context* ctx, pdf_document* doc, int num, Mending* mending)
{
    fz_buffer* data = nullptr;
    pdf_obj* dict = nullptr;
    fz_var(data);
    fz_var(dict);
    fz_try(ctx) {
        data = pdf_load_stream_number(ctx, doc, num);
        if (data->len >= 7 && memmem(data->data, data->len, "/ObjStm", 7)) {
            dict = pdf_load_object(ctx, doc, num);
            walkObjectStream(ctx, doc, dict, data, 0, mending);
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, dict);
        fz_drop_buffer(ctx, data);
    }
    fz_catch(ctx) {
        // An object stream MuPDF cannot read itself is no concern of this mending; memory is.
        if (fz_caught(ctx) == FZ_ERROR_MEMORY)
            fz_rethrow(ctx);
    }
}

} // namespace

int ws_mend_nested_object_streams(fz_context* ctx, pdf_document* doc)
{
    // A table that lists an object as packed into an object stream that is not in the body is
    // never taken as it is: MuPDF rebuilds it. A document it did not rebuild has nothing to mend.
    if (!doc || !pdf_was_repaired(ctx, doc))
        return 0;
    Mending mending;
    unsigned char* containers = nullptr;
    fz_var(containers);
    fz_try(ctx) {
        const int len = pdf_xref_len(ctx, doc);
        containers = static_cast<unsigned char*>(fz_calloc(ctx, size_t(len > 0 ? len : 1), 1));
        for (int k = 1; k < len; ++k) {
            pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, k);
            if (entry && entry->type == 'o' && entry->ofs > 0 && entry->ofs < len)
                containers[entry->ofs] = 1;
        }
        for (int k = 1; k < len; ++k) {
            if (containers[k])
                searchContainer(ctx, doc, k, &mending);
        }
    }
    fz_always(ctx)
        fz_free(ctx, containers);
    fz_catch(ctx)
        ++mending.lost;
    return mending.lost;
}
