/*
 * Compares the encryption dictionary in memory with a fresh, undecrypted read of the same object
 * from the file, and installs the file's version when the two differ.
 */
#include "pdf_encryption_dict.h"

int ws_restore_encryption_dictionary(fz_context* ctx, pdf_document* doc)
{
    if (!ctx || !doc)
        return 0;
    pdf_obj* fromFile = nullptr;
    int restored = 0;
    fz_var(fromFile);
    fz_var(restored);
    fz_try(ctx) {
        pdf_obj* ref = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt));
        const int num = pdf_is_indirect(ctx, ref) ? pdf_to_num(ctx, ref) : 0;
        // An object replaced in memory (by an earlier call) has no offset in the file left.
        pdf_xref_entry* entry = num > 0 && num < pdf_xref_len(ctx, doc) ? pdf_get_xref_entry(ctx, doc, num) : nullptr;
        if (entry && entry->type == 'n' && entry->ofs > 0) {
            fromFile = pdf_load_unencrypted_object(ctx, doc, num);
            pdf_obj* inMemory = pdf_resolve_indirect(ctx, ref);
            // An intact dictionary compares equal and is left as it is, so the call returns 0.
            if (pdf_is_dict(ctx, fromFile) && pdf_objcmp(ctx, fromFile, inMemory) != 0) {
                pdf_update_object(ctx, doc, num, fromFile);
                restored = 1;
            }
        }
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, fromFile);
    // Any error, even one raised by the update, yields 0 rather than a throw.
    fz_catch(ctx)
        restored = 0;
    return restored;
}
