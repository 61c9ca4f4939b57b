#include "pdf_unreadable_objects.h"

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
    fz_try(ctx)
    {
        pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
        if (entry && (entry->type == 'n' || entry->type == 'o')) {
            bad = 1;
            pdf_drop_obj(ctx, pdf_load_object(ctx, doc, num));
            bad = 0;
        }
    }
    fz_catch(ctx)
    {
    }
    return bad;
}

int makeNull(fz_context* ctx, pdf_document* doc, int num)
{
    int done = 0;
    fz_var(done);
    fz_try(ctx)
    {
        pdf_update_object(ctx, doc, num, PDF_NULL);
        done = 1;
    }
    fz_catch(ctx)
    {
    }
    return done;
}

} // namespace

int ws_null_unreadable_objects(fz_context* ctx, pdf_document* doc)
{
    if (!ctx || !doc)
        return 0;
    int replaced = 0;
    for (int num = 1; num < xrefLength(ctx, doc); ++num) {
        // Reading may rebuild a damaged cross-reference table: its length is asked each time.
        if (unreadable(ctx, doc, num))
            replaced += makeNull(ctx, doc, num);
    }
    return replaced;
}
