/*
 * Compresses image data that is stored without a filter, so that unfiltered samples take less room
 * in the document. ws_flate_image hands the image and its /SMask and /Mask to flateStream, and
 * each of the three is judged on its own. ws_flate_images_in_resources walks the /XObject entries
 * of a resource dictionary, including the resources of the forms it finds. Any MuPDF error raised
 * here reaches the caller after the buffers and marks taken along the way are released.
 */
#include "ws_image_streams.h"

namespace {

// Compresses one stream that has no filter; a stream with a filter, or an empty one, stays.
void flateStream(fz_context* ctx, pdf_document* doc, pdf_obj* stream)
{
    // A missing or non-stream object also returns here, so callers may pass a /SMask or /Mask
    // lookup that came back null.
    if (!pdf_is_stream(ctx, stream) || pdf_dict_get(ctx, stream, PDF_NAME(Filter)))
        return;
    fz_buffer* raw = nullptr;
    fz_buffer* packed = nullptr;
    unsigned char* deflated = nullptr;
    fz_var(raw);
    fz_var(packed);
    fz_var(deflated);
    fz_try(ctx) {
        raw = pdf_load_raw_stream(ctx, stream);
        // An empty stream keeps no filter, because deflating zero bytes would only add Flate's
        // overhead.
        if (fz_buffer_storage(ctx, raw, nullptr) > 0) {
            size_t len = 0;
            deflated = fz_new_deflated_data_from_buffer(ctx, &len, raw, FZ_DEFLATE_DEFAULT);
            packed = fz_new_buffer_from_data(ctx, deflated, len);
            deflated = nullptr; // owned by the buffer now
            // Parameters without a filter mean nothing; Flate needs none.
            pdf_dict_del(ctx, stream, PDF_NAME(DecodeParms));
            pdf_dict_put(ctx, stream, PDF_NAME(Filter), PDF_NAME(FlateDecode));
            // The final 1 tells MuPDF that packed already holds data encoded by the /Filter set
            // just above, so it is stored as it is.
            pdf_update_stream(ctx, doc, stream, packed, 1);
        }
    }
    fz_always(ctx) {
        fz_free(ctx, deflated);
        fz_drop_buffer(ctx, packed);
        fz_drop_buffer(ctx, raw);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

bool isSubtype(fz_context* ctx, pdf_obj* obj, pdf_obj* subtype)
{
    return pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), subtype);
}

// depth counts the forms nested above these resources; the outermost call passes 0.
void walkResources(fz_context* ctx, pdf_document* doc, pdf_obj* resources, int depth)
{
    // Forms drawing forms: a file that nests them deeper than this is not worth following.
    if (depth > 32)
        return;
    pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    const int n = pdf_dict_len(ctx, xobjects);
    for (int i = 0; i < n; ++i) {
        pdf_obj* x = pdf_dict_get_val(ctx, xobjects, i);
        if (isSubtype(ctx, x, PDF_NAME(Image))) {
            ws_flate_image(ctx, doc, x);
        } else if (isSubtype(ctx, x, PDF_NAME(Form)) && !pdf_mark_obj(ctx, x)) {
            fz_try(ctx)
                walkResources(ctx, doc, pdf_dict_get(ctx, x, PDF_NAME(Resources)), depth + 1);
            // The form is unmarked even when the recursion throws, so it can be walked again from
            // another branch and no mark is left on the document's object.
            fz_always(ctx)
                pdf_unmark_obj(ctx, x);
            fz_catch(ctx)
                fz_rethrow(ctx);
        }
    }
}

} // namespace

void ws_flate_image(fz_context* ctx, pdf_document* doc, pdf_obj* image)
{
    flateStream(ctx, doc, image);
    flateStream(ctx, doc, pdf_dict_get(ctx, image, PDF_NAME(SMask)));
    flateStream(ctx, doc, pdf_dict_get(ctx, image, PDF_NAME(Mask)));
}

void ws_flate_images_in_resources(fz_context* ctx, pdf_document* doc, pdf_obj* resources)
{
    walkResources(ctx, doc, resources, 0);
}
