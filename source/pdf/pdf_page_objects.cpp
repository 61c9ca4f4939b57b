#include "pdf_page_objects.h"

namespace {

void walk(fz_context* ctx, pdf_obj* node, int depth, pdf_obj** pages, int max, int* count)
{
    if (depth > 64)
        fz_throw(ctx, FZ_ERROR_GENERIC, "page tree too deep");
    pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    if (pdf_name_eq(ctx, type, PDF_NAME(Page)) || (!type && !kids && pdf_is_dict(ctx, node))) {
        if (*count < max)
            pages[*count] = node;
        ++*count;
        return;
    }
    if (!pdf_is_array(ctx, kids))
        fz_throw(ctx, FZ_ERROR_GENERIC, "non-page object in page tree");
    if (pdf_mark_obj(ctx, node))
        fz_throw(ctx, FZ_ERROR_GENERIC, "cycle in page tree");
    fz_try(ctx)
    {
        const int n = pdf_array_len(ctx, kids);
        for (int i = 0; i < n; ++i)
            walk(ctx, pdf_array_get(ctx, kids, i), depth + 1, pages, max, count);
    }
    fz_always(ctx)
        pdf_unmark_obj(ctx, node);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

} // namespace

int ws_collect_page_objects(fz_context* ctx, pdf_document* doc, pdf_obj** pages, int max)
{
    int count = 0;
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    if (!root)
        fz_throw(ctx, FZ_ERROR_GENERIC, "no page tree");
    walk(ctx, root, 0, pages, max, &count);
    return count;
}
