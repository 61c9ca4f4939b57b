/*
 * Decides whether a document holds a signed signature field, and whether its changes should
 * therefore be appended as a new revision. ws_has_signed_signatures searches the AcroForm field
 * tree depth first through anySigned and turns any error into false. ws_should_append_revision
 * also requires that the document was opened from a file and that MuPDF can save it incrementally.
 */
#include "ws_signed_revisions.h"

namespace {

// Fields nest through /Kids; a file can make them loop or nest absurdly deep.
constexpr int kMaxFieldDepth = 32;

bool anySigned(fz_context* ctx, pdf_document* doc, pdf_obj* fields, int depth)
{
    if (depth > kMaxFieldDepth)
        return false;
    const int n = pdf_array_len(ctx, fields);
    for (int i = 0; i < n; ++i) {
        pdf_obj* field = pdf_array_get(ctx, fields, i);
        // Non-dictionaries and fields already marked on the current path are skipped. The mark is
        // cleared in fz_always, even when the check throws, before the error passes on.
        if (!pdf_is_dict(ctx, field) || pdf_mark_obj(ctx, field))
            continue;
        bool found = false;
        fz_var(found);
        fz_try(ctx)
            found = pdf_signature_is_signed(ctx, doc, field)
                || anySigned(ctx, doc, pdf_dict_get(ctx, field, PDF_NAME(Kids)), depth + 1);
        fz_always(ctx)
            pdf_unmark_obj(ctx, field);
        fz_catch(ctx)
            fz_rethrow(ctx);
        if (found)
            return true;
    }
    return false;
}

} // namespace

bool ws_has_signed_signatures(fz_context* ctx, pdf_document* doc)
{
    if (!ctx || !doc)
        return false;
    bool found = false;
    fz_var(found);
    fz_try(ctx) {
        pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
        found = anySigned(ctx, doc, fields, 0);
    }
    fz_catch(ctx)
        found = false;
    return found;
}

bool ws_should_append_revision(fz_context* ctx, pdf_document* doc)
{
    if (!ws_has_signed_signatures(ctx, doc))
        return false;
    bool can = false;
    fz_var(can);
    fz_try(ctx)
        can = doc->file && pdf_can_be_saved_incrementally(ctx, doc);
    fz_catch(ctx)
        can = false;
    return can;
}
