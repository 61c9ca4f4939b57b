#include "ws_empty_streams.h"

namespace {

// 1 when stream object num was filled, 0 when it was left as it is.
int fillIfEmpty(fz_context* ctx, pdf_document* doc, int num)
{
    int filled = 0;
    pdf_obj* obj = nullptr;
    pdf_obj* ref = nullptr;
    fz_buffer* raw = nullptr;
    fz_buffer* blank = nullptr;
    fz_var(filled);
    fz_var(obj);
    fz_var(ref);
    fz_var(raw);
    fz_var(blank);
    fz_try(ctx) {
        pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
        if (entry && (entry->type == 'n' || entry->type == 'o') && pdf_obj_num_is_stream(ctx, doc, num)) {
            obj = pdf_load_object(ctx, doc, num);
            // The stated length tells cheaply which streams may be empty (nothing encrypted
            // with AES takes up to 32 bytes: its IV and one block of padding); their data decides.
            if (pdf_dict_get_int(ctx, obj, PDF_NAME(Length)) <= 32
                && !pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(EmbeddedFile))) {
                raw = pdf_load_raw_stream_number(ctx, doc, num);
                if (fz_buffer_storage(ctx, raw, nullptr) == 0) {
                    blank = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>("\n"), 1);
                    ref = pdf_new_indirect(ctx, doc, num, 0);
                    pdf_update_stream(ctx, doc, ref, blank, 0);
                    filled = 1;
                }
            }
        }
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, blank);
        fz_drop_buffer(ctx, raw);
        pdf_drop_obj(ctx, ref);
        pdf_drop_obj(ctx, obj);
    }
    fz_catch(ctx)
        filled = 0;
    return filled;
}

} // namespace

int ws_fill_empty_streams(fz_context* ctx, pdf_document* doc)
{
    if (!ctx || !doc)
        return 0;
    int length = 0;
    fz_var(length);
    fz_try(ctx)
        length = pdf_xref_len(ctx, doc);
    fz_catch(ctx)
        length = 0;
    int filled = 0;
    for (int num = 1; num < length; ++num)
        filled += fillIfEmpty(ctx, doc, num);
    return filled;
}
