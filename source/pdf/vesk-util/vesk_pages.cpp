#include "vesk_pages.h"
#include "pdf_page_objects.h"
#include "ws_nested_object_streams.h"
#include "ws_atomic_save.h"
#include "ws_settled_xref.h"
#include "ws_written_check.h"

#include <cmath>
#include <cstdio>

namespace {

// Rounding in the callers' fraction arithmetic may push an edge a hair past the page box.
const float kEdgeTolerance = 0.01f;

} // namespace

namespace {

// A copy in dst of the page object pageObj of another document, with its resources and
// annotations (replies, pop-ups and links left out), added to dst as a new object that is not
// in dst's page tree yet. The caller drops the reference returned.
pdf_obj* graft_page_object(fz_context* ctx, pdf_document* dst, pdf_obj* pageObj, pdf_graft_map* map)
{
    pdf_obj* const keys[] = { PDF_NAME(Contents), PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox),
                              PDF_NAME(BleedBox), PDF_NAME(TrimBox), PDF_NAME(ArtBox), PDF_NAME(Rotate),
                              PDF_NAME(UserUnit) };
    pdf_obj* newPage = nullptr;
    pdf_obj* pageRef = nullptr;
    fz_var(newPage);
    fz_var(pageRef);
    fz_try(ctx) {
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
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, newPage);
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, pageRef);
        fz_rethrow(ctx);
    }
    return pageRef;
}

// Appends a page to a document whose page tree is the flat one pdf_create_document made and
// only this function added to: looking the last page up for every page added (as
// pdf_insert_page does) would make a merge of thousands of pages quadratic.
void append_page(fz_context* ctx, pdf_document* dst, pdf_obj* pageRef)
{
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, dst), "Root/Pages");
    pdf_obj* kids = pdf_dict_get(ctx, root, PDF_NAME(Kids));
    if (!pdf_is_dict(ctx, root) || !pdf_is_array(ctx, kids))
        fz_throw(ctx, FZ_ERROR_GENERIC, "merge output has no page list");
    pdf_array_push(ctx, kids, pageRef);
    pdf_dict_put(ctx, pageRef, PDF_NAME(Parent), root);
    pdf_dict_put_int(ctx, root, PDF_NAME(Count), pdf_array_len(ctx, kids));
}

// Intermediate nodes for the merged file's page tree: readers look pages up by number.
const int kMergedPageTreeFanout = 32;

} // namespace

void copy_page_with_graft_map(fz_context* ctx, pdf_document* dst, pdf_document* src, int srcPage, int position,
                              pdf_graft_map* map)
{
    pdf_obj* pageRef = graft_page_object(ctx, dst, pdf_lookup_page_obj(ctx, src, srcPage), map);
    fz_try(ctx)
        pdf_insert_page(ctx, dst, position, pageRef);
    fz_always(ctx)
        pdf_drop_obj(ctx, pageRef);
    fz_catch(ctx)
        fz_rethrow(ctx);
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
        int current = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, pageObj, PDF_NAME(Rotate)));
        // A file may claim any number of turns (up to the largest integer): only the angle
        // counts, and the sum must not overflow.
        if (current <= -360 || current >= 360)
            current %= 360;
        pdf_dict_put_int(ctx, pageObj, PDF_NAME(Rotate), current + deltas[i] % 360);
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
    fz_try(ctx) {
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
    fz_always(ctx) {
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    }
    fz_catch(ctx) {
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
    fz_try(ctx) {
        int at = position;
        for (int page = first; page <= last; ++page) {
            copy_page_with_graft_map(ctx, dst, src, page, at, map);
            if (at >= 0)
                ++at;
        }
    }
    fz_always(ctx) {
        pdf_drop_graft_map(ctx, map);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return 0;
}

int vesk_merge_multi(fz_context* ctx, const char* const* paths, int count, const char* outPath,
                     const char* const* passwords)
{
    return vesk_merge_multi_progress(ctx, paths, count, outPath, passwords, nullptr, nullptr);
}

int vesk_merge_multi_progress(fz_context* ctx, const char* const* paths, int count, const char* outPath,
                              const char* const* passwords, vesk_merge_progress progress, void* user)
{
    return vesk_merge_multi_checked(ctx, paths, count, outPath, passwords, progress, user, nullptr);
}

namespace {

struct MergeCheck
{
    pdf_document* merged;
    vesk_merge_damage* damage;
};

// The merged file is read back before it replaces anything: every page of the merged document
// must be in it, each page's resources resolving as they do in the document written.
void checkMerged(fz_context* ctx, fz_stream* written, int64_t size, void* opaque)
{
    auto* check = static_cast<MergeCheck*>(opaque);
    char problem[sizeof check->damage->problem];
    if (ws_check_written_document(ctx, written, size, check->merged, nullptr, problem, sizeof problem))
        return;
    if (check->damage)
        snprintf(check->damage->problem, sizeof check->damage->problem, "%s", problem);
    fz_throw(ctx, FZ_ERROR_GENERIC, "the merged file does not hold what was merged: %s", problem);
}

} // namespace

int vesk_merge_multi_checked(fz_context* ctx, const char* const* paths, int count, const char* outPath,
                             const char* const* passwords, vesk_merge_progress progress, void* user,
                             vesk_merge_damage* damage)
{
    if (damage)
        *damage = vesk_merge_damage { -1, -1, 0, {} };
    if (count <= 0 || !outPath || !paths)
        return -1;
    pdf_document* out = nullptr;
    pdf_document* in = nullptr;
    pdf_graft_map* map = nullptr;
    pdf_obj** sourcePages = nullptr;
    pdf_obj* pageRef = nullptr;
    int result = 0;
    fz_var(out);
    fz_var(in);
    fz_var(map);
    fz_var(sourcePages);
    fz_var(pageRef);
    fz_var(result);
    fz_try(ctx) {
        out = pdf_create_document(ctx);
        for (int i = 0; i < count && result == 0; ++i) {
            if (progress && progress(user, i, -1, 0)) {
                result = -6;
                break;
            }
            in = pdf_open_document(ctx, paths[i]);
            if (pdf_needs_password(ctx, in)) {
                const char* password = passwords && passwords[i] ? passwords[i] : "";
                if (!pdf_authenticate_password(ctx, in, password)) {
                    result = -5;
                    break;
                }
            }
            // A table MuPDF would rebuild halfway through the copy is rebuilt now, before any page
            // is looked at, so the pages counted are the pages copied.
            ws_settle_cross_reference(ctx, in);
            // Objects packed in an object stream that is itself packed, where its copy cannot be
            // read, would leave their pages out of the merged file: the merge stops instead, as a
            // save of such a file does.
            if (ws_mend_nested_object_streams(ctx, in) > 0) {
                if (damage)
                    *damage = vesk_merge_damage { i, -1, 0, {} };
                result = -7;
                break;
            }
            map = pdf_new_graft_map(ctx, out);
            // Copy the pages the file has, not the number its page tree claims; one walk of the
            // tree finds them all (looking each up by number walks the tree again every time).
            const int pages = ws_repair_page_tree(ctx, in, nullptr);
            sourcePages = static_cast<pdf_obj**>(fz_calloc(ctx, size_t(pages > 0 ? pages : 1), sizeof(pdf_obj*)));
            const int found = ws_collect_page_objects(ctx, in, sourcePages, pages);
            const int copied = found < pages ? found : pages;
            // A page MuPDF cannot copy whole would come out empty, without even a size, where the
            // input shows it in other readers: the merge stops before anything is written.
            int object = 0;
            const int damaged = ws_first_uncopyable_page(ctx, in, sourcePages, copied, &object);
            if (damaged >= 0) {
                if (damage)
                    *damage = vesk_merge_damage { i, damaged, object, {} };
                result = -7;
            }
            for (int p = 0; p < copied && result == 0; ++p) {
                if (progress && progress(user, i, p, copied)) {
                    result = -6;
                    break;
                }
                pageRef = graft_page_object(ctx, out, sourcePages[p], map);
                append_page(ctx, out, pageRef);
                pdf_drop_obj(ctx, pageRef);
                pageRef = nullptr;
            }
            fz_free(ctx, sourcePages);
            sourcePages = nullptr;
            pdf_drop_graft_map(ctx, map);
            map = nullptr;
            pdf_drop_document(ctx, in);
            in = nullptr;
        }
        // The last chance to stop: the write that follows is whole or nothing.
        if (result == 0 && progress && progress(user, count, -1, 0))
            result = -6;
        if (result == 0) {
            fz_try(ctx) {
                ws_balance_page_tree(ctx, out, kMergedPageTreeFanout);
                MergeCheck check { out, damage };
                ws_save_document_atomic_checked(ctx, out, outPath, &pdf_default_write_options, checkMerged, &check);
            }
            fz_catch(ctx)
                result = damage && damage->problem[0] ? -8 : -1;
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, pageRef);
        fz_free(ctx, sourcePages);
        pdf_drop_graft_map(ctx, map);
        pdf_drop_document(ctx, in);
        pdf_drop_document(ctx, out);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return result;
}

int vesk_split_with_range(fz_context* ctx, pdf_document* doc, const char* outPath, int first, int last)
{
    if (!outPath || first < 0 || last < first || last >= pdf_count_pages(ctx, doc))
        return -1;
    pdf_document* out = pdf_create_document(ctx);
    fz_try(ctx) {
        vesk_merge_api2(ctx, out, doc, first, last, -1);
        ws_save_document_atomic(ctx, out, outPath, &pdf_default_write_options);
    }
    fz_always(ctx)
        pdf_drop_document(ctx, out);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return 0;
}

int vesk_split_pdf(fz_context* ctx, pdf_document* doc, const char* stem, int pagesPerFile)
{
    if (pagesPerFile <= 0)
        return -1;
    const int count = pdf_count_pages(ctx, doc);
    int files = 0;
    char name[256];
    for (int first = 0; first < count; first += pagesPerFile) {
        const int last = first + pagesPerFile - 1 < count ? first + pagesPerFile - 1 : count - 1;
        ++files;
        snprintf(name, sizeof name, "%s-%d.pdf", stem ? stem : "Split", files);
        vesk_split_with_range(ctx, doc, name, first, last);
    }
    return files;
}

int vesk_sort_page(fz_context* ctx, pdf_document* doc, const int* order, int count)
{
    if (!order || count <= 0)
        return -1;
    pdf_obj* pages = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    pdf_obj* kids = pdf_dict_get(ctx, pages, PDF_NAME(Kids));
    if (!pdf_is_array(ctx, kids) || pdf_dict_get_int(ctx, pages, PDF_NAME(Count)) != count
        || pdf_array_len(ctx, kids) != count)
        return -1;
    for (int i = 0; i < count; ++i) {
        if (order[i] < 0 || order[i] >= count)
            return -1;
        // A nested tree would need its intermediate nodes rebuilt: refused.
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, kids, i), PDF_NAME(Type)), PDF_NAME(Page)))
            return -1;
    }
    pdf_obj* sorted = pdf_new_array(ctx, doc, count);
    fz_try(ctx) {
        for (int i = 0; i < count; ++i) {
            pdf_obj* page = pdf_array_get(ctx, kids, order[i]);
            pdf_dict_put(ctx, page, PDF_NAME(Parent), pages);
            pdf_array_push(ctx, sorted, page);
        }
        pdf_dict_put(ctx, pages, PDF_NAME(Kids), sorted);
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, sorted);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return 0;
}

char** vesk_getMetadata(fz_context* ctx, pdf_document* doc)
{
    pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info));
    const int n = pdf_is_dict(ctx, info) ? pdf_dict_len(ctx, info) : 0;
    char** out = static_cast<char**>(fz_calloc(ctx, size_t(n) * 2 + 2, sizeof(char*)));
    fz_try(ctx) {
        for (int i = 0; i < n; ++i) {
            out[2 * i] = fz_strdup(ctx, pdf_to_name(ctx, pdf_dict_get_key(ctx, info, i)));
            out[2 * i + 1] = fz_strdup(ctx, pdf_to_text_string(ctx, pdf_dict_get_val(ctx, info, i)));
            printf("%s : %s \n", out[2 * i], out[2 * i + 1]);
        }
    }
    fz_catch(ctx) {
        for (int i = 0; i < 2 * n; ++i)
            fz_free(ctx, out[i]);
        fz_free(ctx, out);
        fz_rethrow(ctx);
    }
    return out;
}

int vesk_editMetaData(fz_context* ctx, pdf_document* doc, const char* key, const char* value)
{
    if (!key || !value)
        return -1;
    pdf_obj* trailer = pdf_trailer(ctx, doc);
    pdf_obj* info = pdf_dict_get(ctx, trailer, PDF_NAME(Info));
    if (info) {
        if (!pdf_is_dict(ctx, info))
            return 0;
        pdf_dict_dels(ctx, info, key);
        pdf_dict_puts_drop(ctx, info, key, pdf_new_text_string(ctx, value));
        return 0;
    }
    pdf_obj* dict = pdf_new_dict(ctx, doc, 5);
    fz_try(ctx) {
        pdf_dict_puts_drop(ctx, dict, key, pdf_new_text_string(ctx, value));
        pdf_dict_put_drop(ctx, trailer, PDF_NAME(Info), pdf_add_object(ctx, doc, dict));
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, dict);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return 0;
}

fz_rect vesk_getTextBbox(fz_context* ctx, pdf_document* doc, int pageNumber)
{
    fz_rect box = fz_empty_rect;
    bool any = false;
    fz_page* page = nullptr;
    fz_stext_page* text = nullptr;
    fz_var(any);
    fz_var(page);
    fz_var(text);
    fz_try(ctx) {
        page = fz_load_page(ctx, &doc->super, pageNumber);
        fz_stext_options opts = {};
        opts.flags = FZ_STEXT_PRESERVE_IMAGES;
        text = fz_new_stext_page_from_page(ctx, page, &opts);
        for (fz_stext_block* block = text->first_block; block; block = block->next) {
            box = any ? fz_union_rect(box, block->bbox) : block->bbox;
            any = true;
        }
    }
    fz_always(ctx) {
        fz_drop_stext_page(ctx, text);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    if (!any) {
        fprintf(stderr, "%d:纯图像\n", 6542);
        return fz_make_rect(0, 0, 0, 0);
    }
    return box;
}

void traverse_outline(fz_context* ctx, fz_outline* node, int depth)
{
    for (; node; node = node->next) {
        for (int i = 0; i < depth; ++i)
            printf("    ");
        printf("Title: %s, Page: %d, URI: %s\n", node->title ? node->title : "", node->page.page + 1,
               node->uri ? node->uri : "None");
        if (node->down)
            traverse_outline(ctx, node->down, depth + 1);
    }
}

void print_outline(fz_context* ctx, pdf_document* doc)
{
    fz_outline* outline = fz_load_outline(ctx, &doc->super);
    if (!outline) {
        printf("No outline found.\n");
        return;
    }
    fz_try(ctx)
        traverse_outline(ctx, outline, 0);
    fz_always(ctx)
        fz_drop_outline(ctx, outline);
    fz_catch(ctx)
        fz_rethrow(ctx);
}
