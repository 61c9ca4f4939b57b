#include "pdf_page_space.h"

#include <cmath>

namespace {

int pageRotation(fz_context* ctx, pdf_page* page)
{
    int rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Rotate))) % 360;
    if (rotate < 0)
        rotate += 360;
    return rotate;
}

} // namespace

void ws_set_annot_bounds(fz_context* ctx, pdf_annot* annot, fz_rect bounds)
{
    pdf_page* page = pdf_annot_page(ctx, annot);
    const int flags = pdf_dict_get_int(ctx, pdf_annot_obj(ctx, annot), PDF_NAME(F));
    if (!page || !(flags & PDF_ANNOT_IS_NO_ROTATE) || pageRotation(ctx, page) == 0) {
        pdf_set_annot_rect(ctx, annot, bounds);
        return;
    }
    // MuPDF shows such an annotation unrotated, its /Rect's top-left corner (x0, y1) where the
    // page puts that point. So the corner goes where the bounds begin, and the size is the
    // bounds' size in PDF units.
    fz_matrix ctm;
    pdf_page_transform(ctx, page, nullptr, &ctm);
    const fz_point anchor = fz_transform_point_xy(bounds.x0, bounds.y0, fz_invert_matrix(ctm));
    float scale = std::sqrt(ctm.a * ctm.a + ctm.b * ctm.b);
    if (!(scale > 0))
        scale = 1;
    const fz_rect pdfRect = fz_make_rect(anchor.x, anchor.y - (bounds.y1 - bounds.y0) / scale,
                                         anchor.x + (bounds.x1 - bounds.x0) / scale, anchor.y);
    // The setter maps page space back through the page's matrix: hand it the rectangle that
    // maps onto pdfRect.
    pdf_set_annot_rect(ctx, annot, fz_transform_rect(pdfRect, ctm));
}

fz_matrix ws_page_to_unrotated_matrix(fz_context* ctx, pdf_document* doc, int pageIndex)
{
    pdf_page* page = pdf_load_page(ctx, doc, pageIndex);
    fz_matrix m = fz_identity;
    fz_try(ctx) {
        const int rotate = pageRotation(ctx, page);
        if (rotate != 0) {
            // The displayed page is the unrotated one turned clockwise by R and moved back to
            // the origin: turn it back (counter-clockwise; page space's y axis points down,
            // so that is fz_rotate(-R)) and move it to the origin again.
            const fz_rect shown = pdf_bound_page(ctx, page);
            const fz_matrix turn = fz_rotate(float(-rotate));
            const fz_rect turned = fz_transform_rect(shown, turn);
            m = fz_concat(turn, fz_translate(-turned.x0, -turned.y0));
        }
    }
    fz_always(ctx)
        fz_drop_page(ctx, &page->super);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return m;
}

int ws_quarter_turn(int degrees)
{
    int d = degrees % 360;
    if (d < 0)
        d += 360;
    return (d / 90) * 90;
}
