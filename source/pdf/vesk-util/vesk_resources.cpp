/*
 * Helpers for adding content and resources to one page object. Inherited entries are first copied
 * onto the page, because the resource-category lookup reads only the page's own /Resources. A name
 * is then picked in the category dictionary without clobbering a different object, and coordinates
 * are mapped from displayed page space back to PDF space.
 */
#include "vesk_resources.h"

namespace {

void ownCopies(fz_context* ctx, pdf_obj* pageObj, pdf_obj* const* keys, int count)
{
    for (int i = 0; i < count; ++i) {
        pdf_obj* key = keys[i];
        if (pdf_dict_get(ctx, pageObj, key))
            continue;
        pdf_obj* inherited = pdf_dict_get_inheritable(ctx, pageObj, key);
        if (!inherited)
            continue;
        // The page gets its own copy (indirect entries inside stay shared), so new resources land
        // on this page only and other pages of the same node keep what they had.
        pdf_dict_put_drop(ctx, pageObj, key, pdf_deep_copy_obj(ctx, pdf_resolve_indirect(ctx, inherited)));
    }
}

} // namespace

void vesk_prepare_page(fz_context* ctx, pdf_obj* pageObj)
{
    pdf_obj* keys[] = { PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate) };
    ownCopies(ctx, pageObj, keys, 4);
}

void vesk_prepare_page_resources(fz_context* ctx, pdf_obj* pageObj)
{
    pdf_obj* keys[] = { PDF_NAME(Resources) };
    ownCopies(ctx, pageObj, keys, 1);
}

// Folds any angle into 0, 90, 180 or 270: -90 gives -90 % 360 = -90, plus 360 = 270; 450 gives 90;
// an angle off a right angle, such as 45, counts as 0.
int vesk_page_rotation(fz_context* ctx, pdf_obj* pageObj)
{
    int r = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, pageObj, PDF_NAME(Rotate)));
    r %= 360;
    if (r < 0)
        r += 360;
    if (r % 90 != 0)
        r = 0;
    return r;
}

// Reads the page's own /Resources only: on a page that inherits them, the new dictionary would
// hide the inherited resources, so vesk_prepare_page_resources goes first. A category present but
// not a dictionary throws rather than being overwritten.
pdf_obj* vesk_page_resource_dict(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, pdf_obj* category)
{
    (void)doc; // the new dictionaries are direct objects of the page
    pdf_obj* res = pdf_dict_get(ctx, pageObj, PDF_NAME(Resources));
    if (!pdf_is_dict(ctx, res))
        res = pdf_dict_put_dict(ctx, pageObj, PDF_NAME(Resources), 4);
    pdf_obj* dict = pdf_dict_get(ctx, res, category);
    if (!pdf_is_dict(ctx, dict)) {
        if (dict)
            fz_throw(ctx, FZ_ERROR_SYNTAX, "resource category is not a dictionary");
        dict = pdf_dict_put_dict(ctx, res, category, 4);
    }
    return dict;
}

// Tries base, then base_1, base_2 and so on. A name is taken when it is free, already points to
// ref's object, or accept approves its current value. For example, "Im" held by another image
// gives "Im_1".
void vesk_resource_name_for(fz_context* ctx, pdf_obj* dict, const char* base, pdf_obj* ref, char* out,
                            size_t outSize, vesk_resource_accept accept, void* arg)
{
    auto usable = [&](const char* name) {
        pdf_obj* existing = pdf_dict_gets(ctx, dict, name);
        if (!existing)
            return true;
        if (ref && pdf_is_indirect(ctx, existing) && pdf_is_indirect(ctx, ref)
            && pdf_to_num(ctx, existing) == pdf_to_num(ctx, ref))
            return true;
        return accept && accept(ctx, existing, arg) != 0;
    };
    fz_snprintf(out, outSize, "%s", base);
    if (usable(out))
        return;
    for (int k = 1;; ++k) {
        fz_snprintf(out, outSize, "%s_%d", base, k);
        if (usable(out))
            return;
    }
}

// The inverse of MuPDF's page transform, so a point in displayed page space, where rotation and
// crop box apply, maps back to the page's PDF coordinates.
fz_matrix vesk_page_to_pdf(fz_context* ctx, pdf_page* page)
{
    fz_matrix ctm;
    pdf_page_transform(ctx, page, nullptr, &ctm);
    return fz_invert_matrix(ctm);
}
