/*
 * Prints chosen pages of a document into a new PDF whose page tree has one level under its root.
 * copyPage builds a fresh page dictionary for each chosen page and grafts in only the keys listed
 * here and the printable annotations. All pages share one graft map, so an object such as a font
 * that several pages use is copied into the new document once. ws_write_pages_atomic copies the
 * pages in the order they were given, asking progress after each one, and then hands the document
 * to the atomic save. checkWritten reads the written file back before that save replaces anything.
 */
#include "ws_print_pages.h"
#include "ws_atomic_save.h"

// Everything here is plain C data: MuPDF errors unwind with longjmp, which skips destructors.
namespace {

// What an annotation may point to that would drag other pages (and with them the whole page
// tree) or the form's field tree into the printed file.
pdf_obj* const kDroppedAnnotKeys[] = { PDF_NAME(P), PDF_NAME(Parent), PDF_NAME(Popup), PDF_NAME(IRT),
                                       PDF_NAME(A), PDF_NAME(AA), PDF_NAME(Dest) };

// Annotations a printer shows: those marked for print and not hidden, without pop-ups, links
// and replies.
bool printable(fz_context* ctx, pdf_obj* annot)
{
    // Replies, which carry /IRT, are dropped, and so is anything in /Annots that is not a
    // dictionary.
    if (!pdf_is_dict(ctx, annot) || pdf_dict_get(ctx, annot, PDF_NAME(IRT)))
        return false;
    pdf_obj* subtype = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
    if (pdf_name_eq(ctx, subtype, PDF_NAME(Popup)) || pdf_name_eq(ctx, subtype, PDF_NAME(Link)))
        return false;
    // A missing /F reads as 0, so that annotation does not print. For example, F=4 (Print) is
    // kept, while F=6 (Print and Hidden) is dropped.
    const int flags = pdf_dict_get_int(ctx, annot, PDF_NAME(F));
    return (flags & PDF_ANNOT_IS_PRINT) && !(flags & (PDF_ANNOT_IS_HIDDEN | PDF_ANNOT_IS_INVISIBLE));
}

// A copy in dst of page pageObj of src, appended to dst's flat page list. The source is read only.
void copyPage(fz_context* ctx, pdf_document* dst, pdf_obj* kids, pdf_obj* root, pdf_obj* pageObj, pdf_graft_map* map)
{
    // The new page has no intermediate nodes to inherit from, so these keys are resolved through
    // the source's /Parent chain and set on the page itself.
    pdf_obj* const inherited[] = { PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate) };
    pdf_obj* const own[] = { PDF_NAME(Contents), PDF_NAME(BleedBox), PDF_NAME(TrimBox), PDF_NAME(ArtBox),
                             PDF_NAME(UserUnit) };
    pdf_obj* page = nullptr;
    pdf_obj* ref = nullptr;
    pdf_obj* annotCopy = nullptr;
    fz_var(page);
    fz_var(ref);
    fz_var(annotCopy);
    fz_try(ctx) {
        page = pdf_new_dict(ctx, dst, 8);
        pdf_dict_put(ctx, page, PDF_NAME(Type), PDF_NAME(Page));
        for (pdf_obj* key : inherited) {
            pdf_obj* value = pdf_dict_get_inheritable(ctx, pageObj, key);
            if (value)
                pdf_dict_put_drop(ctx, page, key, pdf_graft_mapped_object(ctx, map, value));
        }
        for (pdf_obj* key : own) {
            pdf_obj* value = pdf_dict_get(ctx, pageObj, key);
            if (value)
                pdf_dict_put_drop(ctx, page, key, pdf_graft_mapped_object(ctx, map, value));
        }
        pdf_obj* annots = pdf_dict_get(ctx, pageObj, PDF_NAME(Annots));
        const int n = pdf_is_array(ctx, annots) ? pdf_array_len(ctx, annots) : 0;
        pdf_obj* copied = nullptr;
        for (int i = 0; i < n; ++i) {
            pdf_obj* annot = pdf_array_get(ctx, annots, i);
            if (!printable(ctx, annot))
                continue;
            // /Annots is created on the first printable annotation only, so a page without one
            // gets no empty array; n is an upper bound on its size.
            if (!copied)
                copied = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), n);
            // The dictionary is copied before keys are deleted, so the source annotation stays
            // untouched.
            annotCopy = pdf_copy_dict(ctx, annot);
            for (pdf_obj* key : kDroppedAnnotKeys)
                pdf_dict_del(ctx, annotCopy, key);
            pdf_obj* grafted = pdf_graft_mapped_object(ctx, map, annotCopy);
            // annotCopy is set to null so that the always block does not drop it a second time.
            pdf_drop_obj(ctx, annotCopy);
            annotCopy = nullptr;
            pdf_array_push_drop(ctx, copied, pdf_add_object_drop(ctx, dst, grafted));
        }
        pdf_dict_put(ctx, page, PDF_NAME(Parent), root);
        ref = pdf_add_object(ctx, dst, page);
        pdf_array_push(ctx, kids, ref);
        // /Count is kept equal to the number of kids after each page, because the tree is one flat
        // level.
        pdf_dict_put_int(ctx, root, PDF_NAME(Count), pdf_array_len(ctx, kids));
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, annotCopy);
        pdf_drop_obj(ctx, ref);
        pdf_drop_obj(ctx, page);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// The written file must open with every page it was given.
void checkWritten(fz_context* ctx, fz_stream* written, int64_t size, void* opaque)
{
    // opaque points at expected in ws_write_pages_atomic, which stays alive through the save.
    const int expected = *static_cast<const int*>(opaque);
    if (size <= 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "the written file is empty");
    pdf_document* doc = nullptr;
    int pages = -1;
    fz_var(doc);
    fz_var(pages);
    fz_try(ctx) {
        doc = pdf_open_document_with_stream(ctx, written);
        pages = pdf_count_pages(ctx, doc);
        // Loading the last page checks that the page tree really reaches it, not only that /Count
        // says so.
        if (pages > 0)
            fz_drop_page(ctx, &pdf_load_page(ctx, doc, pages - 1)->super);
    }
    fz_always(ctx)
        pdf_drop_document(ctx, doc);
    fz_catch(ctx)
        fz_rethrow(ctx);
    if (pages != expected)
        fz_throw(ctx, FZ_ERROR_GENERIC, "the written file has %d pages instead of %d", pages, expected);
}

} // namespace

int ws_write_pages_atomic(fz_context* ctx, pdf_document* src, const int* pages, int count, const char* path,
                          ws_print_progress progress, void* opaque)
{
    if (!src || !pages || count <= 0 || !path)
        fz_throw(ctx, FZ_ERROR_GENERIC, "nothing to print");
    pdf_document* dst = nullptr;
    pdf_graft_map* map = nullptr;
    int result = 0;
    // expected is a copy that checkWritten can reach by pointer, holding the number of pages to
    // verify.
    int expected = count;
    fz_var(dst);
    fz_var(map);
    fz_var(result);
    fz_try(ctx) {
        dst = pdf_create_document(ctx);
        map = pdf_new_graft_map(ctx, dst);
        pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, dst), "Root/Pages");
        pdf_obj* kids = pdf_dict_get(ctx, root, PDF_NAME(Kids));
        if (!pdf_is_dict(ctx, root) || !pdf_is_array(ctx, kids))
            fz_throw(ctx, FZ_ERROR_GENERIC, "new document has no page list");
        const int available = pdf_count_pages(ctx, src);
        for (int i = 0; i < count; ++i) {
            // The index is checked before the lookup; the error message counts pages from 1.
            if (pages[i] < 0 || pages[i] >= available)
                fz_throw(ctx, FZ_ERROR_GENERIC, "page %d is not in the document", pages[i] + 1);
            copyPage(ctx, dst, kids, root, pdf_lookup_page_obj(ctx, src, pages[i]), map);
            // A zero answer skips the save and drops dst, so nothing is written.
            if (progress && !progress(opaque, i + 1, count)) {
                result = 1;
                break;
            }
        }
        if (result == 0) {
            pdf_write_options opts = pdf_default_write_options;
            opts.do_compress = 1;
            ws_save_document_atomic_checked(ctx, dst, path, &opts, checkWritten, &expected);
        }
    }
    fz_always(ctx) {
        pdf_drop_graft_map(ctx, map);
        pdf_drop_document(ctx, dst);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return result;
}
