/*
 * Rewrites a translucent annotation's normal appearance as two streams. A new Form XObject holds
 * the original drawing, marks itself a transparency group and gets a copy of the resources with
 * all graphics-state opacity removed. The appearance's own content becomes a short wrapper that
 * sets the annotation's opacity and paints that form. The XObject name doubles as a marker, so a
 * second call returns early instead of nesting another group.
 */
#include "pdf_annot_group.h"

namespace {

// The name of the group in the appearance's resources; its presence marks a grouped appearance.
const char kGroupName[] = "WSGroup";

// A copy of the resources with the opacity taken out of every graphics state: inside the group
// the drawing is opaque, the group carries the opacity.
pdf_obj* opaqueResources(fz_context* ctx, pdf_document* doc, pdf_obj* resources)
{
    // The deep copy is taken of the resolved dictionary, so the deletions below never reach
    // resources other streams may share. Without usable resources the form still gets an empty
    // dictionary.
    pdf_obj* copy = pdf_is_dict(ctx, resources) ? pdf_deep_copy_obj(ctx, pdf_resolve_indirect(ctx, resources))
                                                : pdf_new_dict(ctx, doc, 1);
    fz_try(ctx) {
        pdf_obj* states = pdf_dict_get(ctx, copy, PDF_NAME(ExtGState));
        // A deep copy keeps references as references, so a shared ExtGState dictionary is copied
        // on its own before anything is deleted from it. The same holds for each state in the
        // loop.
        if (pdf_is_indirect(ctx, states)) {
            states = pdf_deep_copy_obj(ctx, pdf_resolve_indirect(ctx, states));
            pdf_dict_put_drop(ctx, copy, PDF_NAME(ExtGState), states);
        }
        const int n = pdf_dict_len(ctx, states);
        for (int i = 0; i < n; ++i) {
            pdf_obj* state = pdf_dict_get_val(ctx, states, i);
            if (!pdf_is_dict(ctx, state))
                continue;
            if (pdf_is_indirect(ctx, state)) {
                state = pdf_deep_copy_obj(ctx, pdf_resolve_indirect(ctx, state));
                pdf_dict_put_drop(ctx, states, pdf_dict_get_key(ctx, states, i), state);
            }
            pdf_dict_del(ctx, state, PDF_NAME(CA));
            pdf_dict_del(ctx, state, PDF_NAME(ca));
        }
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, copy);
        fz_rethrow(ctx);
    }
    return copy;
}

} // namespace

void ws_group_annot_opacity(fz_context* ctx, pdf_annot* annot)
{
    pdf_obj* obj = pdf_annot_obj(ctx, annot);
    const float opacity = pdf_annot_opacity(ctx, annot);
    // Written as a negated test so that a NaN opacity, like 1 or more, leaves the annotation
    // alone.
    if (!(opacity < 1))
        return;
    pdf_obj* ap = pdf_dict_getp(ctx, obj, "AP/N");
    // Only an indirect stream can be rewritten in place by pdf_update_stream. An /N that is a
    // dictionary of appearance states is skipped.
    if (!pdf_is_stream(ctx, ap) || !pdf_is_indirect(ctx, ap))
        return;
    pdf_obj* resources = pdf_dict_get(ctx, ap, PDF_NAME(Resources));
    if (pdf_dict_gets(ctx, pdf_dict_get(ctx, resources, PDF_NAME(XObject)), kGroupName))
        return;
    pdf_document* doc = pdf_get_bound_document(ctx, obj);
    fz_buffer* drawing = nullptr;
    fz_buffer* outer = nullptr;
    pdf_obj* innerDict = nullptr;
    pdf_obj* inner = nullptr;
    pdf_obj* outerRes = nullptr;
    fz_var(drawing);
    fz_var(outer);
    fz_var(innerDict);
    fz_var(inner);
    fz_var(outerRes);
    fz_try(ctx) {
        drawing = pdf_load_stream(ctx, ap);
        innerDict = pdf_new_dict(ctx, doc, 5);
        pdf_dict_put(ctx, innerDict, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, innerDict, PDF_NAME(Subtype), PDF_NAME(Form));
        // The form has no /Matrix of its own, so with the outer BBox it draws in the same space
        // and clip as the original content did.
        pdf_dict_put_rect(ctx, innerDict, PDF_NAME(BBox), pdf_dict_get_rect(ctx, ap, PDF_NAME(BBox)));
        pdf_dict_put_drop(ctx, innerDict, PDF_NAME(Resources), opaqueResources(ctx, doc, resources));
        pdf_obj* group = pdf_dict_put_dict(ctx, innerDict, PDF_NAME(Group), 1);
        pdf_dict_put(ctx, group, PDF_NAME(S), PDF_NAME(Transparency));
        inner = pdf_add_stream(ctx, doc, drawing, innerDict, 0);

        outerRes = pdf_new_dict(ctx, doc, 2);
        pdf_obj* state = pdf_dict_put_dict(ctx, pdf_dict_put_dict(ctx, outerRes, PDF_NAME(ExtGState), 1), PDF_NAME(H), 3);
        pdf_dict_put(ctx, state, PDF_NAME(Type), PDF_NAME(ExtGState));
        pdf_dict_put_real(ctx, state, PDF_NAME(CA), opacity);
        pdf_dict_put_real(ctx, state, PDF_NAME(ca), opacity);
        pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, outerRes, PDF_NAME(XObject), 1), kGroupName, inner);
        outer = fz_new_buffer(ctx, 32);
        // The outer state /H applies the opacity once, to the group as a whole.
        fz_append_printf(ctx, outer, "/H gs\n/%s Do\n", kGroupName);
        pdf_dict_put(ctx, ap, PDF_NAME(Resources), outerRes);
        pdf_update_stream(ctx, doc, ap, outer, 0);
    }
    // Every local reference is dropped on both paths; the dictionaries they were put into hold
    // their own.
    fz_always(ctx) {
        pdf_drop_obj(ctx, outerRes);
        pdf_drop_obj(ctx, inner);
        pdf_drop_obj(ctx, innerDict);
        fz_drop_buffer(ctx, outer);
        fz_drop_buffer(ctx, drawing);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}
