#include "pdf_unreadable_objects.h"
#include "pdf_page_objects.h"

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
    fz_try(ctx) {
        pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
        if (entry && (entry->type == 'n' || entry->type == 'o')) {
            bad = 1;
            pdf_drop_obj(ctx, pdf_load_object(ctx, doc, num));
            bad = 0;
        }
    }
    fz_catch(ctx) {
    }
    return bad;
}

int makeNull(fz_context* ctx, pdf_document* doc, int num)
{
    int done = 0;
    fz_var(done);
    fz_try(ctx) {
        pdf_update_object(ctx, doc, num, PDF_NULL);
        done = 1;
    }
    fz_catch(ctx) {
    }
    return done;
}

// The damaged pages of the page tree (see ws_is_unreadable_ref) into damaged, their parents' object
// numbers (0: none) into parents, and the media box of the first page that reads (kept) into
// *box. Throws.
void findDamagedPages(fz_context* ctx, pdf_document* doc, pdf_obj* damaged, pdf_obj* parents, pdf_obj** box)
{
    ws_page_walk* walk = ws_new_page_walk(ctx, doc);
    fz_try(ctx) {
        for (pdf_obj* page = ws_page_walk_next(ctx, walk); page; page = ws_page_walk_next(ctx, walk)) {
            if (pdf_is_dict(ctx, page)) {
                if (!*box)
                    *box = pdf_keep_obj(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
            } else if (ws_is_unreadable_ref(ctx, page)) {
                pdf_array_push(ctx, damaged, page);
                pdf_array_push_int(ctx, parents, pdf_obj_parent_num(ctx, ws_page_walk_parent(walk)));
            }
        }
    }
    fz_always(ctx)
        ws_drop_page_walk(ctx, walk);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// Damaged pages become empty pages of the size of the first page that reads: written as null
// they would drop out of the page tree of every reader, and the pages after them would move.
// Returns how many were replaced; never throws.
int emptyDamagedPages(fz_context* ctx, pdf_document* doc)
{
    int replaced = 0;
    pdf_obj* damaged = nullptr;
    pdf_obj* parents = nullptr;
    pdf_obj* box = nullptr;
    pdf_obj* page = nullptr;
    fz_var(replaced);
    fz_var(damaged);
    fz_var(parents);
    fz_var(box);
    fz_var(page);
    fz_try(ctx) {
        damaged = pdf_new_array(ctx, doc, 4);
        parents = pdf_new_array(ctx, doc, 4);
        findDamagedPages(ctx, doc, damaged, parents, &box);
        for (int i = 0; i < pdf_array_len(ctx, damaged); ++i) {
            page = pdf_new_dict(ctx, doc, 4);
            pdf_dict_put(ctx, page, PDF_NAME(Type), PDF_NAME(Page));
            const int parent = pdf_array_get_int(ctx, parents, i);
            if (parent > 0)
                pdf_dict_put_drop(ctx, page, PDF_NAME(Parent), pdf_new_indirect(ctx, doc, parent, 0));
            if (pdf_is_array(ctx, box))
                pdf_dict_put_drop(ctx, page, PDF_NAME(MediaBox), pdf_copy_array(ctx, box));
            else
                pdf_dict_put_rect(ctx, page, PDF_NAME(MediaBox), fz_make_rect(0, 0, 612, 792));
            pdf_dict_put_dict(ctx, page, PDF_NAME(Resources), 0);
            pdf_update_object(ctx, doc, pdf_to_num(ctx, pdf_array_get(ctx, damaged, i)), page);
            pdf_drop_obj(ctx, page);
            page = nullptr;
            ++replaced;
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, page);
        pdf_drop_obj(ctx, box);
        pdf_drop_obj(ctx, parents);
        pdf_drop_obj(ctx, damaged);
    }
    fz_catch(ctx) {
    }
    return replaced;
}

} // namespace

int ws_null_unreadable_objects(fz_context* ctx, pdf_document* doc)
{
    if (!ctx || !doc)
        return 0;
    int replaced = emptyDamagedPages(ctx, doc);
    for (int num = 1; num < xrefLength(ctx, doc); ++num) {
        // Reading may rebuild a damaged cross-reference table: its length is asked each time.
        if (unreadable(ctx, doc, num))
            replaced += makeNull(ctx, doc, num);
    }
    return replaced;
}
