/*
 * Draws lines, rectangles, ovals and paths on a page by appending a new content stream on top of
 * its content. Each public drawing call goes through drawOnPage, which loads the page, encloses
 * its existing content with Lyx_read_contents, lets a lambda write PDF operators into a buffer,
 * and links that buffer through insert_contents. The buffer usually starts with an optional
 * ExtGState for alpha, then a stroke or fill colour, then the path operators. Path objects are
 * built with the vesk_moveto family, which converts bottom-left coordinates through
 * vesk_page_to_pdf, and are written out by a path walker.
 */
#include "vesk_draw.h"

#include <cmath>
#include <string>

#include "vesk_contents.h"
#include "vesk_resources.h"

namespace {

// Takes one byte of a packed 0xRRGGBB value as a fraction. For 0xFF8000, shifts 16, 8 and 0 give
// 1.000, 0.502 and 0.000.
float component(PackedRgb color, int shift)
{
    return ((color >> shift) & 0xff) / 255.0f;
}

void appendStrokeStyle(fz_context* ctx, fz_buffer* buf, PackedRgb color, float width)
{
    // The grey "G" is overridden at once by "RG". The stroke colour, the rendering intent,
    // flatness 0 and the line width all apply only inside the fragment.
    fz_append_printf(ctx, buf, "0.0 G\n%.3f %.3f %.3f RG\n/RelativeColorimetric ri\n0 i\n", component(color, 16),
                     component(color, 8), component(color, 0));
    fz_append_printf(ctx, buf, "%.3f w\n", width);
}

// Loads and prepares the page, encloses its content, lets build() write the fragment (resources
// are added only after the content was read successfully) and appends it. Returns the new
// stream's object number or -1 with the report line.
template <typename Build>
int drawOnPage(fz_context* ctx, pdf_document* doc, int pageIndex, const char* fn, Build build)
{
    pdf_page* page = nullptr;
    fz_buffer* buf = nullptr;
    int num = -1;
    fz_var(page);
    fz_var(buf);
    fz_var(num);
    fz_try(ctx) {
        page = pdf_load_page(ctx, doc, pageIndex);
        vesk_prepare_page(ctx, page->obj);
        // Enclosing first keeps a transform or colour that the page leaves in effect from reaching
        // the fragment. If build or insert_contents throws afterwards, the q/Q pair stays on the
        // page.
        Lyx_read_contents(ctx, doc, page->obj);
        buf = fz_new_buffer(ctx, 2048);
        build(page, buf);
        // Overlay 1 links the fragment last, so it draws over the page.
        num = insert_contents(ctx, doc, page->obj, buf, 1, 0);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, buf);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    }
    fz_catch(ctx) {
        VESK_REPORT_BROKEN(fn);
        return -1;
    }
    return num;
}

// State for the fz_path walker. start is the first point of the current subpath, which pwClose
// needs. fill decides how a subpath is closed.
struct PathWriter
{
    fz_buffer* buf;
    bool fill;
    fz_point start;
    fz_point current;
};

void pwMove(fz_context* ctx, void* arg, float x, float y)
{
    auto* w = static_cast<PathWriter*>(arg);
    fz_append_printf(ctx, w->buf, "%.3f %.3f m\n", x, y);
    w->start = w->current = fz_make_point(x, y);
}

void pwLine(fz_context* ctx, void* arg, float x, float y)
{
    auto* w = static_cast<PathWriter*>(arg);
    fz_append_printf(ctx, w->buf, "%.3f %.3f l\n", x, y);
    w->current = fz_make_point(x, y);
}

void pwCurve(fz_context* ctx, void* arg, float x1, float y1, float x2, float y2, float x3, float y3)
{
    auto* w = static_cast<PathWriter*>(arg);
    fz_append_printf(ctx, w->buf, "%.3f %.3f %.3f %.3f %.3f %.3f c\n", x1, y1, x2, y2, x3, y3);
    w->current = fz_make_point(x3, y3);
}

void pwQuad(fz_context* ctx, void* arg, float x1, float y1, float x2, float y2)
{
    // Written as a cubic whose two control points are both the quadratic one.
    pwCurve(ctx, arg, x1, y1, x1, y1, x2, y2);
}

void pwClose(fz_context* ctx, void* arg)
{
    auto* w = static_cast<PathWriter*>(arg);
    // A fill closes with "h" before "f". A stroke gets an explicit line back instead, so the
    // subpath stays open and its ends get the caller's line cap.
    if (w->fill) {
        fz_append_string(ctx, w->buf, "h\n");
    } else {
        // A stroke closes with a line back to the subpath's start.
        fz_append_printf(ctx, w->buf, "%.3f %.3f l\n", w->start.x, w->start.y);
    }
    w->current = w->start;
}

void writePath(fz_context* ctx, fz_buffer* buf, const fz_path* path, bool fill)
{
    // Zeroing the walker leaves every callback not set here as null.
    fz_path_walker walker = {};
    walker.moveto = pwMove;
    walker.lineto = pwLine;
    walker.curveto = pwCurve;
    walker.closepath = pwClose;
    walker.quadto = pwQuad;
    PathWriter w { buf, fill, fz_make_point(0, 0), fz_make_point(0, 0) };
    fz_walk_path(ctx, path, &walker, &w);
}

fz_point fromBottomLeft(fz_context* ctx, pdf_page* page, float x, float y)
{
    fz_rect bounds = pdf_bound_page(ctx, page);
    float height = bounds.y1 - bounds.y0;
    // The y value is flipped against the page height before the page transform. With height 842, y
    // 100 becomes 742.
    return fz_transform_point(fz_make_point(x, height - y), vesk_page_to_pdf(ctx, page));
}

} // namespace

void vesk_buffer_addAlpha(fz_context* ctx, pdf_page* page, fz_buffer* buffer, float alpha)
{
    // The negated test also rejects NaN. An alpha outside 0..1 adds nothing, and the fragment
    // draws opaque.
    if (!(alpha >= 0.0f && alpha <= 1.0f))
        return;
    pdf_document* doc = page->doc;
    pdf_obj* gs = pdf_add_new_dict(ctx, doc, 2);
    fz_try(ctx) {
        pdf_dict_put(ctx, gs, PDF_NAME(Type), PDF_NAME(ExtGState));
        // Only CA, the stroking alpha, is set, so the alpha affects strokes only.
        pdf_dict_put_real(ctx, gs, PDF_NAME(CA), alpha);
        pdf_obj* dict = vesk_page_resource_dict(ctx, doc, page->obj, PDF_NAME(ExtGState));
        int n = pdf_dict_len(ctx, dict);
        char name[24];
        // The search starts at the entry count and takes the first free name. With GS0 and GS1
        // present it tries GS2. With entries Foo and Bar it also starts at GS2.
        for (;; ++n) {
            fz_snprintf(name, sizeof name, "GS%d", n);
            if (!pdf_dict_gets(ctx, dict, name))
                break;
        }
        pdf_dict_puts(ctx, dict, name, gs);
        fz_append_printf(ctx, buffer, "/%s gs\n", name);
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, gs);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

int vesk_addLine(fz_context* ctx, pdf_document* doc, int page, PackedRgb color, float x1, float y1, float x2,
                 float y2, float width, float alpha)
{
    // The line's endpoints are written as given, with no vesk_page_to_pdf transform, unlike the
    // rectangle and the oval.
    int r = drawOnPage(ctx, doc, page, "vesk_addLine", [&](pdf_page* p, fz_buffer* buf) {
        vesk_buffer_addAlpha(ctx, p, buf, alpha);
        appendStrokeStyle(ctx, buf, color, width);
        fz_append_printf(ctx, buf, "%.3f %.3f m\n", x1, y1);
        fz_append_printf(ctx, buf, "%.3f %.3f l\n", x2, y2);
        fz_append_string(ctx, buf, "S\n");
    });
    return r < 0 ? -1 : 0;
}

int vesk_addRectangle(fz_context* ctx, pdf_document* doc, int page, PackedRgb color, float x0, float y0, float x1,
                      float y1, float width, float alpha)
{
    int r = drawOnPage(ctx, doc, page, "vesk_addRectangle", [&](pdf_page* p, fz_buffer* buf) {
        // Device coordinates become PDF coordinates. On a rotated page, the result is the
        // axis-aligned box around the transformed corners.
        fz_rect b = fz_transform_rect(fz_make_rect(x0, y0, x1, y1), vesk_page_to_pdf(ctx, p));
        vesk_buffer_addAlpha(ctx, p, buf, alpha);
        appendStrokeStyle(ctx, buf, color, width);
        fz_append_printf(ctx, buf, "%.3f %.3f m\n", b.x0, b.y0);
        fz_append_printf(ctx, buf, "%.3f %.3f l\n", b.x1, b.y0);
        fz_append_printf(ctx, buf, "%.3f %.3f l\n", b.x1, b.y1);
        fz_append_printf(ctx, buf, "%.3f %.3f l\n", b.x0, b.y1);
        fz_append_printf(ctx, buf, "%.3f %.3f l\n", b.x0, b.y0);
        fz_append_string(ctx, buf, "s\n");
    });
    return r < 0 ? -1 : 0;
}

int vesk_addOval(fz_context* ctx, pdf_document* doc, int page, PackedRgb color, float x0, float y0, float x1,
                 float y1, float width, float alpha)
{
    // Unlike the other shapes, this returns drawOnPage's result unchanged: the new stream's object
    // number, or -1.
    return drawOnPage(ctx, doc, page, "vesk_addOval", [&](pdf_page* p, fz_buffer* buf) {
        fz_rect b = fz_transform_rect(fz_make_rect(x0, y0, x1, y1), vesk_page_to_pdf(ctx, p));
        // The control-point factor for approximating a quarter ellipse with one cubic. For b =
        // (0,0,100,50): rx 50, ry 25, centre (50,25). The first arc runs from (0,25) to (50,0)
        // with controls (0,11.19) and (22.39,0).
        const float k = 0.5522848f;
        float rx = (b.x1 - b.x0) / 2, ry = (b.y1 - b.y0) / 2;
        float cx = b.x0 + rx, cy = b.y0 + ry;
        vesk_buffer_addAlpha(ctx, p, buf, alpha);
        appendStrokeStyle(ctx, buf, color, width);
        const char* c = "%.3f %.3f %.3f %.3f %.3f %.3f c \n";
        fz_append_printf(ctx, buf, "%.3f %.3f m\n", b.x0, cy);
        fz_append_printf(ctx, buf, c, b.x0, cy - k * ry, cx - k * rx, b.y0, cx, b.y0);
        fz_append_printf(ctx, buf, c, cx + k * rx, b.y0, b.x1, cy - k * ry, b.x1, cy);
        fz_append_printf(ctx, buf, c, b.x1, cy + k * ry, cx + k * rx, b.y1, cx, b.y1);
        fz_append_printf(ctx, buf, c, cx - k * rx, b.y1, b.x0, cy + k * ry, b.x0, cy);
        fz_append_string(ctx, buf, "s\n");
    });
}

int vesk_add_path(fz_context* ctx, pdf_document* doc, fz_path* path, int page, PackedRgb color)
{
    if (!path)
        return -1;
    int r = drawOnPage(ctx, doc, page, "vesk_add_path", [&](pdf_page*, fz_buffer* buf) {
        // The path is filled, so the colour goes to the fill operator "rg". No alpha is applied to
        // it.
        fz_append_printf(ctx, buf, "0.0 G\n%.3f %.3f %.3f rg\n/RelativeColorimetric ri\n0 i\n", component(color, 16),
                         component(color, 8), component(color, 0));
        writePath(ctx, buf, path, true);
        fz_append_string(ctx, buf, "f\n");
    });
    return r < 0 ? -1 : 0;
}

void vesk_moveto(fz_context* ctx, pdf_page* page, fz_path* path, float x, float y)
{
    // The point is converted with fromBottomLeft and stored in PDF coordinates. vesk_add_path
    // later writes it without any further transform.
    fz_point p = fromBottomLeft(ctx, page, x, y);
    fz_moveto(ctx, path, p.x, p.y);
}

void vesk_lineTo(fz_context* ctx, pdf_page* page, fz_path* path, float x, float y)
{
    fz_point p = fromBottomLeft(ctx, page, x, y);
    fz_lineto(ctx, path, p.x, p.y);
}

void vesk_curveto(fz_context* ctx, pdf_page* page, fz_path* path, float x1, float y1, float x2, float y2, float x3,
                  float y3)
{
    fz_point a = fromBottomLeft(ctx, page, x1, y1);
    fz_point b = fromBottomLeft(ctx, page, x2, y2);
    fz_point c = fromBottomLeft(ctx, page, x3, y3);
    fz_curveto(ctx, path, a.x, a.y, b.x, b.y, c.x, c.y);
}

void vesk_quadto(fz_context* ctx, pdf_page* page, fz_path* path, float x1, float y1, float x2, float y2)
{
    fz_point a = fromBottomLeft(ctx, page, x1, y1);
    fz_point b = fromBottomLeft(ctx, page, x2, y2);
    fz_quadto(ctx, path, a.x, a.y, b.x, b.y);
}

int vesk_add_markPath(fz_context* ctx, pdf_document* doc, fz_path* path, int page, PackedRgb color, float alpha,
                      float width)
{
    if (!path)
        return -1;
    int r = drawOnPage(ctx, doc, page, "vesk_add_markPath", [&](pdf_page* p, fz_buffer* buf) {
        vesk_buffer_addAlpha(ctx, p, buf, alpha);
        appendStrokeStyle(ctx, buf, color, width);
        // Round line caps shape the open ends that stroked subpaths keep after pwClose.
        fz_append_printf(ctx, buf, "%d J\n", 1);
        writePath(ctx, buf, path, false);
        fz_append_string(ctx, buf, "S\n");
    });
    return r < 0 ? -1 : 0;
}

fz_point vesk_DevicePointToPagePoint(fz_context* ctx, pdf_document* doc, int page, float x, float y)
{
    fz_point out = fz_make_point(x, y);
    pdf_page* p = nullptr;
    fz_var(out);
    fz_var(p);
    fz_try(ctx) {
        p = pdf_load_page(ctx, doc, page);
        out = fz_transform_point(out, vesk_page_to_pdf(ctx, p));
    }
    fz_always(ctx)
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(p));
    // On failure the input point comes back unchanged, so the caller cannot tell a conversion from
    // a fallback.
    fz_catch(ctx) {
        printf("mupdf坐标点转换失败,读取page失败\n");
        return fz_make_point(x, y);
    }
    return out;
}

fz_rect vesk_DeviceRectToPageRect(fz_context* ctx, pdf_document* doc, int page, float x0, float y0, float x1,
                                  float y1)
{
    fz_rect out = fz_make_rect(x0, y0, x1, y1);
    pdf_page* p = nullptr;
    fz_var(p);
    fz_try(ctx) {
        p = pdf_load_page(ctx, doc, page);
        out = fz_transform_rect(out, vesk_page_to_pdf(ctx, p));
    }
    fz_always(ctx)
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(p));
    // As with the point version, the rectangle is returned as given when the page cannot be
    // loaded, and the message goes to stderr.
    fz_catch(ctx) {
        fprintf(stderr, "mupdf坐标点转换失败,读取page失败\n");
        return fz_make_rect(x0, y0, x1, y1);
    }
    return out;
}
