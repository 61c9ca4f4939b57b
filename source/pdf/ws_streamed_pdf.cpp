/*
 * Writes a PDF to an output piece by piece. ws_streamed_pdf_begin records the xref length as
 * frameEnd and writes the header. Each ws_streamed_pdf_flush writes the objects added to the
 * document since the last call and frees their stream data. ws_streamed_pdf_finish writes the
 * objects that existed at begin, then the xref table and trailer, using the offsets array indexed
 * by object number. Calls go begin, any flushes, finish, then drop.
 */
#include "ws_streamed_pdf.h"

#include <string.h>
#include <time.h>

struct ws_streamed_pdf
{
    pdf_document* doc;
    fz_output* out;
    int frameEnd; // objects 1 .. frameEnd - 1 are the frame, written last
    int written; // every object from frameEnd up to this one is written
    int64_t* offsets; // where each object starts in the output; -1 not written (free)
    int capacity;
};

namespace {

// Doubles from 64 until count fits, so count 100 grows capacity from 0 to 64 to 128. New slots get
// -1, so objects never written show as free.
void growOffsets(fz_context* ctx, ws_streamed_pdf* w, int count)
{
    if (count <= w->capacity)
        return;
    int capacity = w->capacity > 0 ? w->capacity : 64;
    while (capacity < count)
        capacity *= 2;
    w->offsets = static_cast<int64_t*>(fz_realloc(ctx, w->offsets, sizeof(int64_t) * size_t(capacity)));
    for (int i = w->capacity; i < capacity; ++i)
        w->offsets[i] = -1;
    w->capacity = capacity;
}

// Writes one stream object: its data as it is when it has a filter (JPEG data stays JPEG data),
// compressed with Flate when it has none; the dictionary gets the length that is written. The
// data is released afterwards, leaving an empty stream in the document.
void writeStream(fz_context* ctx, ws_streamed_pdf* w, int num, pdf_obj* obj)
{
    pdf_document* doc = w->doc;
    fz_buffer* raw = nullptr;
    fz_buffer* empty = nullptr;
    unsigned char* deflated = nullptr;
    pdf_obj* ref = nullptr;
    fz_var(raw);
    fz_var(empty);
    fz_var(deflated);
    fz_var(ref);
    fz_try(ctx) {
        // The raw, still-encoded bytes are used, so filtered data goes out without being decoded.
        raw = pdf_load_raw_stream_number(ctx, doc, num);
        unsigned char* data = nullptr;
        size_t len = fz_buffer_storage(ctx, raw, &data);
        if (!pdf_dict_get(ctx, obj, PDF_NAME(Filter))) {
            // Parameters without a filter mean nothing; Flate needs none.
            pdf_dict_del(ctx, obj, PDF_NAME(DecodeParms));
            if (len > 0) {
                size_t packed = 0;
                deflated = fz_new_deflated_data_from_buffer(ctx, &packed, raw, FZ_DEFLATE_DEFAULT);
                pdf_dict_put(ctx, obj, PDF_NAME(Filter), PDF_NAME(FlateDecode));
                data = deflated;
                len = packed;
            }
        }
        pdf_dict_put_int(ctx, obj, PDF_NAME(Length), int64_t(len));
        fz_write_printf(ctx, w->out, "%d 0 obj\n", num);
        pdf_print_obj(ctx, w->out, obj, 1, 0);
        fz_write_string(ctx, w->out, "\nstream\n");
        fz_write_data(ctx, w->out, data, len);
        fz_write_string(ctx, w->out, "\nendstream\nendobj\n");

        ref = pdf_new_indirect(ctx, doc, num, 0);
        empty = fz_new_buffer(ctx, 1);
        // Swaps the stream's data for an empty buffer once it is in the output, so it no longer
        // takes memory.
        pdf_update_stream(ctx, doc, ref, empty, 1);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, ref);
        fz_drop_buffer(ctx, empty);
        fz_free(ctx, deflated);
        fz_drop_buffer(ctx, raw);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

void writeObject(fz_context* ctx, ws_streamed_pdf* w, int num)
{
    pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, w->doc, num);
    // Only 'n' entries (in the file) and 'o' entries (in an object stream) hold objects. Any other
    // entry is skipped and gets a free xref entry.
    if (entry->type != 'n' && entry->type != 'o') {
        w->offsets[num] = -1;
        return;
    }
    const int isStream = pdf_obj_num_is_stream(ctx, w->doc, num);
    pdf_obj* obj = pdf_load_object(ctx, w->doc, num);
    fz_try(ctx) {
        // The offset is taken before the "obj" header, which is where the xref entry must point.
        w->offsets[num] = fz_tell_output(ctx, w->out);
        if (isStream) {
            writeStream(ctx, w, num, obj);
        } else {
            fz_write_printf(ctx, w->out, "%d 0 obj\n", num);
            pdf_print_obj(ctx, w->out, obj, 1, 0);
            fz_write_string(ctx, w->out, "\nendobj\n");
        }
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, obj);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// Two equal file identifiers made from the moment and the file's shape.
void putFileId(fz_context* ctx, ws_streamed_pdf* w, pdf_obj* trailer, int64_t xrefOffset)
{
    // An ID already in the trailer is kept as it is.
    if (pdf_dict_get(ctx, trailer, PDF_NAME(ID)))
        return;
    char seed[128];
    fz_snprintf(seed, sizeof seed, "%ld %ld %lld %d %p", long(time(nullptr)), long(clock()),
                static_cast<long long>(xrefOffset), pdf_xref_len(ctx, w->doc), static_cast<void*>(w));
    unsigned char digest[16];
    fz_md5 md5;
    fz_md5_init(&md5);
    fz_md5_update(&md5, reinterpret_cast<const unsigned char*>(seed), strlen(seed));
    fz_md5_final(&md5, digest);
    pdf_obj* id = pdf_dict_put_array(ctx, trailer, PDF_NAME(ID), 2);
    pdf_array_push_string(ctx, id, reinterpret_cast<const char*>(digest), 16);
    pdf_array_push_string(ctx, id, reinterpret_cast<const char*>(digest), 16);
}

} // namespace

// The zeroed allocation leaves offsets null and capacity 0 for growOffsets. On failure the writer
// is freed before rethrowing, so the caller has nothing to drop.
ws_streamed_pdf* ws_streamed_pdf_begin(fz_context* ctx, pdf_document* doc, fz_output* out)
{
    ws_streamed_pdf* w = static_cast<ws_streamed_pdf*>(fz_calloc(ctx, 1, sizeof(ws_streamed_pdf)));
    w->doc = doc;
    w->out = out;
    fz_try(ctx) {
        w->frameEnd = pdf_xref_len(ctx, doc);
        w->written = w->frameEnd;
        growOffsets(ctx, w, w->frameEnd);
        // The version is stored times ten, so 17 prints as 1.7. 17 is also used when the document
        // has no version.
        const int version = doc->version > 0 ? doc->version : 17;
        fz_write_printf(ctx, out, "%%PDF-%d.%d\n", version / 10, version % 10);
        // Bytes above 127 tell transfer programs that the file is binary.
        fz_write_string(ctx, out, "%\xC2\xB5\xC2\xB6\n\n");
    }
    fz_catch(ctx) {
        ws_streamed_pdf_drop(ctx, w);
        fz_rethrow(ctx);
    }
    return w;
}

// Writes objects numbered from written up to the current xref length, so only objects added since
// begin or the last flush go out. Objects below frameEnd are left for finish.
void ws_streamed_pdf_flush(fz_context* ctx, ws_streamed_pdf* w)
{
    const int count = pdf_xref_len(ctx, w->doc);
    growOffsets(ctx, w, count);
    for (int num = w->written; num < count; ++num)
        writeObject(ctx, w, num);
    if (count > w->written)
        w->written = count;
}

void ws_streamed_pdf_finish(fz_context* ctx, ws_streamed_pdf* w)
{
    ws_streamed_pdf_flush(ctx, w);
    // The frame objects are written after everything flushed, filling the offset slots still at
    // -1.
    for (int num = 1; num < w->frameEnd; ++num)
        writeObject(ctx, w, num);

    const int count = w->written;
    const int64_t xref = fz_tell_output(ctx, w->out);
    // One subsection from object 0 covers every number below written, with 20-byte entries. Object
    // 0 is the free-list head with generation 65535.
    fz_write_printf(ctx, w->out, "xref\n0 %d\n", count);
    fz_write_string(ctx, w->out, "0000000000 65535 f \n");
    for (int num = 1; num < count; ++num) {
        if (w->offsets[num] < 0)
            fz_write_string(ctx, w->out, "0000000000 65535 f \n");
        else
            fz_write_printf(ctx, w->out, "%010ld 00000 n \n", static_cast<long>(w->offsets[num]));
    }
    pdf_obj* trailer = pdf_trailer(ctx, w->doc);
    // Size is the number of xref entries. startxref points back at the xref keyword.
    pdf_dict_put_int(ctx, trailer, PDF_NAME(Size), count);
    putFileId(ctx, w, trailer, xref);
    fz_write_string(ctx, w->out, "trailer\n");
    pdf_print_obj(ctx, w->out, trailer, 1, 0);
    fz_write_printf(ctx, w->out, "\nstartxref\n%ld\n%%%%EOF\n", static_cast<long>(xref));
}

// Frees only the offsets and the writer; the document and the output stay with the caller. A null
// writer is ignored.
void ws_streamed_pdf_drop(fz_context* ctx, ws_streamed_pdf* w)
{
    if (!w)
        return;
    fz_free(ctx, w->offsets);
    fz_free(ctx, w);
}
