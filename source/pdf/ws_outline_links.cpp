// Whether reading a document's outline would mend its links (and so change the document).
#include "ws_outline_links.h"

namespace {

// Walks the entries in MuPDF's order (an entry, then its children, then its next sibling) and
// compares the links MuPDF compares the way it compares them: indirect references by number, not
// by what they resolve to. No stack: a chain's parent is where the walk returns to, and the walk
// only climbs a /Parent link it has found to agree. Throws on a loop.
bool linksAgree(fz_context* ctx, pdf_obj* outlines, pdf_mark_bits* marks)
{
    pdf_obj* parent = outlines; // the node the current chain hangs from
    int depth = 0; // how far below the outline's root that chain lies
    pdf_obj* last = pdf_dict_get(ctx, parent, PDF_NAME(Last));
    pdf_obj* prev = nullptr;
    pdf_obj* entry = pdf_dict_get(ctx, outlines, PDF_NAME(First));
    for (;;) {
        if (entry && pdf_is_dict(ctx, entry)) {
            if (pdf_mark_bits_set(ctx, marks, entry))
                fz_throw(ctx, FZ_ERROR_SYNTAX, "outline entries form a loop");
            pdf_obj* next = pdf_dict_get(ctx, entry, PDF_NAME(Next));
            if (pdf_objcmp(ctx, pdf_dict_get(ctx, entry, PDF_NAME(Parent)), parent)
                || pdf_objcmp(ctx, pdf_dict_get(ctx, entry, PDF_NAME(Prev)), prev) || (!next && pdf_objcmp(ctx, last, entry)))
                return false;
            if (pdf_obj* down = pdf_dict_get(ctx, entry, PDF_NAME(First))) {
                parent = entry;
                ++depth;
                last = pdf_dict_get(ctx, parent, PDF_NAME(Last));
                prev = nullptr;
                entry = down;
            } else {
                prev = entry;
                entry = next;
            }
            continue;
        }
        // The end of a chain: on with the sibling after the node it hangs from.
        if (depth == 0)
            return true;
        --depth;
        prev = parent;
        entry = pdf_dict_get(ctx, parent, PDF_NAME(Next));
        parent = depth == 0 ? outlines : pdf_dict_get(ctx, parent, PDF_NAME(Parent));
        last = pdf_dict_get(ctx, parent, PDF_NAME(Last));
    }
}

} // namespace

int ws_outline_links_agree(fz_context* ctx, pdf_document* doc)
{
    pdf_mark_bits* marks = nullptr;
    int agree = 0;
    fz_var(marks);
    fz_var(agree);
    fz_try(ctx) {
        pdf_obj* outlines = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Outlines");
        if (!pdf_dict_get(ctx, outlines, PDF_NAME(First))) {
            agree = 1;
        } else {
            marks = pdf_new_mark_bits(ctx, doc);
            agree = linksAgree(ctx, outlines, marks) ? 1 : 0;
        }
    }
    fz_always(ctx)
        pdf_drop_mark_bits(ctx, marks);
    fz_catch(ctx)
        agree = 0;
    return agree;
}
