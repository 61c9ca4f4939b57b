#include "vesk_pages.h"
#include "ws_atomic_save.h"

#include <cmath>
#include <cstdio>

namespace {

// Rounding in the callers' fraction arithmetic may push an edge a hair past the page box.
const float kEdgeTolerance = 0.01f;

} // namespace

void copy_page_with_graft_map(fz_context* ctx, pdf_document* dst, pdf_document* src, int srcPage, int position,
                              pdf_graft_map* map)
{
    pdf_obj* const keys[] = { PDF_NAME(Contents), PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox),
                              PDF_NAME(BleedBox), PDF_NAME(TrimBox),   PDF_NAME(ArtBox),   PDF_NAME(Rotate),
                              PDF_NAME(UserUnit) };
    pdf_obj* newPage = nullptr;
    pdf_obj* pageRef = nullptr;
    fz_var(newPage);
    fz_var(pageRef);
    fz_try(ctx)
    {
        pdf_obj* pageObj = pdf_lookup_page_obj(ctx, src, srcPage);
        pdf_flatten_inheritable_page_items(ctx, pageObj);

        newPage = pdf_new_dict(ctx, dst, 4);
        pdf_dict_put(ctx, newPage, PDF_NAME(Type), PDF_NAME(Page));
        for (pdf_obj* key : keys) {
            pdf_obj* value = pdf_dict_get(ctx, pageObj, key);
            if (value)
                pdf_dict_put_drop(ctx, newPage, key, pdf_graft_mapped_object(ctx, map, value));
        }

        pdf_obj* annots = pdf_dict_get(ctx, pageObj, PDF_NAME(Annots));
        if (pdf_is_array(ctx, annots)) {
            const int n = pdf_array_len(ctx, annots);
            pdf_obj* copied = pdf_dict_put_array(ctx, newPage, PDF_NAME(Annots), n);
            for (int i = 0; i < n; ++i) {
                pdf_obj* annot = pdf_array_get(ctx, annots, i);
                if (!pdf_is_dict(ctx, annot))
                    continue;
                if (pdf_dict_get(ctx, annot, PDF_NAME(IRT)))
                    continue;
                pdf_obj* subtype = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
                if (pdf_name_eq(ctx, subtype, PDF_NAME(Link)) || pdf_name_eq(ctx, subtype, PDF_NAME(Popup)))
                    continue;
                // Without these the graft would drag the source page (and its page tree) along.
                pdf_dict_del(ctx, annot, PDF_NAME(Popup));
                pdf_dict_del(ctx, annot, PDF_NAME(P));
                pdf_array_push_drop(ctx, copied, pdf_graft_mapped_object(ctx, map, annot));
            }
        }

        pageRef = pdf_add_object(ctx, dst, newPage);
        pdf_insert_page(ctx, dst, position, pageRef);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, pageRef);
        pdf_drop_obj(ctx, newPage);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
}

int vesk_create_page(fz_context* ctx, pdf_document* doc, int rotate, int position, int count, float x0, float y0,
                     float x1, float y1)
{
    if (!doc) {
        fprintf(stderr, "doc为空\n");
        return -1;
    }
    const fz_rect box = fz_make_rect(x0, y0, x1, y1);
    for (int i = 0; i < count; ++i) {
        pdf_obj* page = pdf_add_page(ctx, doc, box, rotate, nullptr, nullptr);
        fz_try(ctx)
            pdf_insert_page(ctx, doc, position < 0 ? -1 : position + i, page);
        fz_always(ctx)
            pdf_drop_obj(ctx, page);
        fz_catch(ctx)
            fz_rethrow(ctx);
    }
    return 0;
}

int vesk_rotate_pages(fz_context* ctx, pdf_document* doc, const int* indices, const int* deltas, int count)
{
    if (!indices || !deltas)
        return -1;
    for (int i = 0; i < count; ++i) {
        pdf_obj* pageObj = pdf_lookup_page_obj(ctx, doc, indices[i]);
        // A rotation inherited from the page tree is part of what the user sees, so the delta
        // adds to it; the sum is written on the page itself.
        const int current = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, pageObj, PDF_NAME(Rotate)));
        pdf_dict_put_int(ctx, pageObj, PDF_NAME(Rotate), current + deltas[i]);
    }
    return 0;
}

int vesk_clip_page(fz_context* ctx, pdf_document* doc, int pageNumber, PageRect rect)
{
    if (!(std::isfinite(rect.x0) && std::isfinite(rect.y0) && std::isfinite(rect.x1) && std::isfinite(rect.y1))
        || rect.x1 <= rect.x0 || rect.y1 <= rect.y0) {
        fprintf(stderr, "裁剪区域无效!!!\n");
        return 1;
    }
    pdf_page* page = nullptr;
    int result = 1;
    fz_var(page);
    fz_var(result);
    fz_try(ctx)
    {
        page = pdf_load_page(ctx, doc, pageNumber);
        const fz_rect bounds = pdf_bound_page(ctx, page);
        if (rect.x0 < bounds.x0 - kEdgeTolerance || rect.y0 < bounds.y0 - kEdgeTolerance
            || rect.x1 > bounds.x1 + kEdgeTolerance || rect.y1 > bounds.y1 + kEdgeTolerance) {
            fprintf(stderr, "裁剪区域超出页面大小!!!\n");
        } else {
            fz_rect r = fz_make_rect(fz_max(rect.x0, bounds.x0), fz_max(rect.y0, bounds.y0),
                                     fz_min(rect.x1, bounds.x1), fz_min(rect.y1, bounds.y1));
            fz_rect mediabox;
            fz_matrix ctm;
            pdf_page_transform(ctx, page, &mediabox, &ctm);
            r = fz_transform_rect(r, fz_invert_matrix(ctm));
            pdf_dict_put_rect(ctx, page->obj, PDF_NAME(CropBox), r);
            result = 0;
        }
    }
    fz_always(ctx)
    {
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    }
    fz_catch(ctx)
    {
        VESK_REPORT_BROKEN("vesk_clip_page");
        result = 1;
    }
    return result;
}

int vesk_merge_api2(fz_context* ctx, pdf_document* dst, pdf_document* src, int first, int last, int position)
{
    if (last < first)
        return -1;
    pdf_graft_map* map = pdf_new_graft_map(ctx, dst);
    fz_try(ctx)
    {
        int at = position;
        for (int page = first; page <= last; ++page) {
            copy_page_with_graft_map(ctx, dst, src, page, at, map);
            if (at >= 0)
                ++at;
        }
    }
    fz_always(ctx)
    {
        pdf_drop_graft_map(ctx, map);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
    return 0;
}

int vesk_merge_multi(fz_context* ctx, const char* const* paths, int count, const char* outPath,
                     const char* const* passwords)
{
    if (count <= 0 || !outPath || !paths)
        return -1;
    pdf_document* out = nullptr;
    pdf_document* in = nullptr;
    pdf_graft_map* map = nullptr;
    int result = 0;
    fz_var(out);
    fz_var(in);
    fz_var(map);
    fz_var(result);
    fz_try(ctx)
    {
        out = pdf_create_document(ctx);
        for (int i = 0; i < count; ++i) {
            in = pdf_open_document(ctx, paths[i]);
            if (pdf_needs_password(ctx, in)) {
                const char* password = passwords && passwords[i] ? passwords[i] : "";
                if (!pdf_authenticate_password(ctx, in, password)) {
                    result = -5;
                    break;
                }
            }
            map = pdf_new_graft_map(ctx, out);
            const int pages = pdf_count_pages(ctx, in);
            for (int p = 0; p < pages; ++p)
                copy_page_with_graft_map(ctx, out, in, p, -1, map);
            pdf_drop_graft_map(ctx, map);
            map = nullptr;
            pdf_drop_document(ctx, in);
            in = nullptr;
        }
        if (result == 0) {
            fz_try(ctx)
                ws_save_document_atomic(ctx, out, outPath, &pdf_default_write_options);
            fz_catch(ctx)
                result = -1;
        }
    }
    fz_always(ctx)
    {
        pdf_drop_graft_map(ctx, map);
        pdf_drop_document(ctx, in);
        pdf_drop_document(ctx, out);
    }
    fz_catch(ctx)
    {
        fz_rethrow(ctx);
    }
    return result;
}
