/*
 * Places a picture on a PDF page as an image XObject drawn by a small "q cm Do Q" fragment in the
 * page contents. Every public entry point ends in addImage, which takes the picture from an
 * existing object number, a file path, a byte buffer or an fz_image, adds it to the document,
 * names it in the page's XObject resources and inserts the fragment into the contents. Pictures
 * with alpha may be split into colour plus soft mask, and CMYK JPEGs kept as they are may get a
 * /Decode array. The watermark functions add the picture once and reuse its object number on the
 * other pages.
 */
#include "vesk_image.h"

#include <cmath>
#include <cstring>

#include "vesk_contents.h"
#include "vesk_resources.h"
#include "ws_image_streams.h"

namespace {

// Whether a JPEG file carries Adobe's APP14 segment. Adobe's CMYK JPEGs (Photoshop, ImageMagick)
// store their inks inverted and say so only there; a PDF viewer decoding the data as a DCTDecode
// stream follows the image's /Decode array instead. Only the segments before the first scan are
// read, each within the file.
bool jpegHasAdobeSegment(const unsigned char* data, size_t len)
{
    // A JPEG starts with FF D8; fewer than four bytes cannot hold even one segment header after
    // it.
    if (len < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t pos = 2;
    // Each segment is FF, a marker byte and a big-endian length that counts its own two bytes but
    // not the marker.
    while (pos + 4 <= len) {
        if (data[pos] != 0xFF)
            return false;
        const unsigned char marker = data[pos + 1];
        // Skipping one byte leaves pos on the next FF, so runs of fill bytes are passed one at a
        // time.
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        // The header segments end at the first scan or at the end of the image, so the Adobe
        // segment cannot come later.
        if (marker == 0xD9 || marker == 0xDA) // end of image, start of scan
            return false;
        // For example, length bytes 00 0E give 14, so the next segment starts 2 + 14 bytes after
        // pos.
        const size_t length = (size_t(data[pos + 2]) << 8) | data[pos + 3];
        // The length must cover its own two bytes and fit in the len - pos - 2 bytes left; the
        // loop condition keeps that subtraction from going below zero.
        if (length < 2 || length > len - pos - 2)
            return false;
        // Seven is the two length bytes plus the five identifier bytes compared here.
        if (marker == 0xEE && length >= 7 && memcmp(data + pos + 4, "Adobe", 5) == 0)
            return true;
        pos += 2 + length;
    }
    return false;
}

// A JPEG kept as it is, with four inks stored inverted: the image says so with /Decode, as Adobe's
// own PDF writers do, so that every viewer shows the picture's colours.
void markInvertedInks(fz_context* ctx, pdf_obj* image, fz_buffer* file)
{
    // Only DCTDecode images that have no /Decode of their own are changed.
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, image, PDF_NAME(Filter)), PDF_NAME(DCTDecode))
        || pdf_dict_get(ctx, image, PDF_NAME(Decode)))
        return;
    pdf_obj* cs = pdf_dict_get(ctx, image, PDF_NAME(ColorSpace));
    // Four inks means DeviceCMYK or an ICCBased space whose stream says /N 4.
    const bool fourInks = pdf_name_eq(ctx, cs, PDF_NAME(DeviceCMYK))
        || (pdf_is_array(ctx, cs) && pdf_name_eq(ctx, pdf_array_get(ctx, cs, 0), PDF_NAME(ICCBased))
            && pdf_dict_get_int(ctx, pdf_array_get(ctx, cs, 1), PDF_NAME(N)) == 4);
    unsigned char* data = nullptr;
    const size_t len = fz_buffer_storage(ctx, file, &data);
    if (!fourInks || !jpegHasAdobeSegment(data, len))
        return;
    // [1 0 1 0 1 0 1 0] maps each of the four components from v to 1 - v.
    pdf_obj* decode = pdf_dict_put_array(ctx, image, PDF_NAME(Decode), 8);
    for (int i = 0; i < 4; ++i) {
        pdf_array_push_int(ctx, decode, 1);
        pdf_array_push_int(ctx, decode, 0);
    }
}

// Splits a pixmap with alpha into a colour pixmap without alpha (un-premultiplied) and a grey
// pixmap of the alpha values, and makes an image of the first masked by the second.
fz_image* imageWithSoftMask(fz_context* ctx, fz_pixmap* pix)
{
    fz_pixmap* colour = nullptr;
    fz_pixmap* alpha = nullptr;
    fz_image* mask = nullptr;
    fz_image* result = nullptr;
    fz_var(result);
    fz_var(colour);
    fz_var(alpha);
    fz_var(mask);
    fz_try(ctx) {
        int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
        // n counts the alpha as the last component, so the colour pixmap has n - 1 components.
        int n = fz_pixmap_components(ctx, pix);
        colour = fz_new_pixmap(ctx, fz_pixmap_colorspace(ctx, pix), w, h, nullptr, 0);
        alpha = fz_new_pixmap(ctx, fz_device_gray(ctx), w, h, nullptr, 0);
        fz_set_pixmap_resolution(ctx, colour, pix->xres, pix->yres);
        const unsigned char* src = fz_pixmap_samples(ctx, pix);
        unsigned char* dst = fz_pixmap_samples(ctx, colour);
        unsigned char* msk = fz_pixmap_samples(ctx, alpha);
        ptrdiff_t ss = fz_pixmap_stride(ctx, pix), ds = fz_pixmap_stride(ctx, colour), ms = fz_pixmap_stride(ctx, alpha);
        for (int y = 0; y < h; ++y) {
            const unsigned char* s = src + y * ss;
            unsigned char* d = dst + y * ds;
            unsigned char* m = msk + y * ms;
            for (int x = 0; x < w; ++x) {
                int a = s[n - 1];
                for (int c = 0; c < n - 1; ++c)
                    d[c] = a ? static_cast<unsigned char>(fz_mini(255, (s[c] * 255 + a / 2) / a)) : 0;
                m[x] = static_cast<unsigned char>(a);
                s += n;
                // The source advances n bytes per pixel and the colour row n - 1, since the colour
                // pixmap has no alpha.
                d += n - 1;
            }
        }
        mask = fz_new_image_from_pixmap(ctx, alpha, nullptr);
        result = fz_new_image_from_pixmap(ctx, colour, mask);
    }
    // Only this function's own references are dropped here; the returned image belongs to the
    // caller.
    fz_always(ctx) {
        fz_drop_image(ctx, mask);
        fz_drop_pixmap(ctx, alpha);
        fz_drop_pixmap(ctx, colour);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return result;
}

// The picture is the existing XObject imageNum, the file at imagePath, the file's bytes data,
// or image, the first of them given.
int addImage(fz_context* ctx, pdf_document* doc, int pageIndex, int keepAlpha, const char* imagePath,
             fz_buffer* data, fz_image* image, int imageNum, int overlay, float x0, float y0, float x1, float y1,
             float rotation)
{
    // Without any source the call fails before the page is loaded.
    if (imageNum <= 0 && !imagePath && !data && !image)
        return -1;

    pdf_page* page = nullptr;
    fz_buffer* file = nullptr;
    fz_image* loaded = nullptr;
    fz_image* masked = nullptr;
    fz_pixmap* pix = nullptr;
    pdf_obj* ref = nullptr;
    fz_buffer* buf = nullptr;
    int result = -1;
    fz_var(page);
    fz_var(file);
    fz_var(loaded);
    fz_var(masked);
    fz_var(pix);
    fz_var(ref);
    fz_var(buf);
    fz_var(result);
    fz_try(ctx) {
        page = pdf_load_page(ctx, doc, pageIndex);
        vesk_prepare_page(ctx, page->obj);

        // The sources are tried in order: object number first, then path, then data, then image.
        if (imageNum > 0) {
            ref = pdf_new_indirect(ctx, doc, imageNum, 0);
            int w = pdf_to_int(ctx, pdf_dict_geta(ctx, ref, PDF_NAME(Width), PDF_NAME(W)));
            int h = pdf_to_int(ctx, pdf_dict_geta(ctx, ref, PDF_NAME(Height), PDF_NAME(H)));
            // A number whose object has neither width nor height only gets a warning and is still
            // used.
            if (w + h == 0)
                fz_warn(ctx, "xref is no image.");
        } else if (imagePath || data) {
            // The caller's buffer gets its own reference, so the always block can drop file
            // whatever its origin.
            file = imagePath ? fz_read_file(ctx, imagePath) : fz_keep_buffer(ctx, data);
            loaded = fz_new_image_from_buffer(ctx, file);
            fz_image* use = loaded;
            if (keepAlpha) {
                pix = fz_get_pixmap_from_image(ctx, loaded, nullptr, nullptr, nullptr, nullptr);
                // Only a decoded pixmap that really has alpha is replaced by the soft-masked
                // image; otherwise the loaded image is used as it is.
                if (fz_pixmap_alpha(ctx, pix)) {
                    masked = imageWithSoftMask(ctx, pix);
                    use = masked;
                }
            }
            ref = pdf_add_image(ctx, doc, use);
            ws_flate_image(ctx, doc, ref);
            // The inks check reads the original file, which describes the stored image only when
            // it was not rebuilt from pixels.
            if (use == loaded)
                markInvertedInks(ctx, ref, file);
        } else {
            ref = pdf_add_image(ctx, doc, image);
            ws_flate_image(ctx, doc, ref);
        }
        // num is the result, so the watermark functions can pass it back in as imageNum and share
        // one object.
        int num = pdf_to_num(ctx, ref);

        // Read the existing content before anything is linked into the page.
        Lyx_read_contents(ctx, doc, page->obj);

        pdf_obj* xobjects = vesk_page_resource_dict(ctx, doc, page->obj, PDF_NAME(XObject));
        char base[32];
        char name[64];
        // The base name is "Img" + object number, for example "Img12"; the final name goes into a
        // 64-byte buffer.
        fz_snprintf(base, sizeof base, "Img%d", num);
        vesk_resource_name_for(ctx, xobjects, base, ref, name, sizeof name);
        pdf_dict_puts(ctx, xobjects, name, ref);

        // The rectangle is in displayed-page coordinates. Its corner (x0, y1) becomes the origin
        // in PDF space, and the unit image square is scaled to w by h and turned by R - 360
        // degrees against the page rotation.
        fz_matrix toPdf = vesk_page_to_pdf(ctx, page);
        int R = vesk_page_rotation(ctx, page->obj);
        fz_point p = fz_transform_point(fz_make_point(x0, y1), toPdf);
        fz_rect b = fz_transform_rect(fz_make_rect(x0, y0, x1, y1), toPdf);
        float w = x1 - x0, h = y1 - y0;
        fz_matrix a = fz_concat(fz_make_matrix(w, 0, 0, h, 0, 0), fz_rotate(float(R - 360)));
        a.e += p.x;
        a.f += p.y;
        // turn rotates by the given degrees about the centre of the transformed rectangle: its
        // translation is the centre minus the rotated centre, so the centre stays in place.
        float cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
        float theta = float(rotation / 180.0 * 3.141592653589793);
        float c = std::cos(theta), s = std::sin(theta);
        fz_matrix turn = fz_make_matrix(c, s, -s, c, cx - (cx * c - cy * s), cy - (cx * s + cy * c));
        // a is applied first and turn second.
        fz_matrix m = fz_concat(a, turn);

        buf = fz_new_buffer(ctx, 1024);
        // Matrix values are written with two decimals.
        fz_append_printf(ctx, buf, "\nq\n%.2f %.2f %.2f %.2f %.2f %.2f cm\n/%s Do\nQ", m.a, m.b, m.c, m.d, m.e, m.f,
                         name);
        insert_contents(ctx, doc, page->obj, buf, overlay, 0);
        result = num;
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, ref);
        fz_drop_pixmap(ctx, pix);
        fz_drop_image(ctx, masked);
        fz_drop_image(ctx, loaded);
        fz_drop_buffer(ctx, file);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    }
    // Failures are reported and give -1; the always block has already released every object.
    fz_catch(ctx) {
        VESK_REPORT_BROKEN("vesk_add_image");
        return -1;
    }
    return result;
}

} // namespace

int vesk_add_image(fz_context* ctx, pdf_document* doc, int pageIndex, int keepAlpha, const char* imagePath,
                   fz_image* image, int imageNum, int overlay, float x0, float y0, float x1, float y1,
                   float rotation)
{
    return addImage(ctx, doc, pageIndex, keepAlpha, imagePath, nullptr, image, imageNum, overlay, x0, y0, x1, y1,
                    rotation);
}

int vesk_insert_image_from_data(fz_context* ctx, pdf_document* doc, int page, int keepAlpha, fz_buffer* data,
                                int overlay, float x0, float y0, float x1, float y1, float rotation)
{
    // Unlike the other entry points, a null buffer is refused here before addImage is reached.
    if (!data)
        return -1;
    return addImage(ctx, doc, page, keepAlpha, nullptr, data, nullptr, 0, overlay, x0, y0, x1, y1, rotation);
}

int vesk_insert_image(fz_context* ctx, pdf_document* doc, int page, int keepAlpha, const char* imagePath,
                      int imageNum, int overlay, float x0, float y0, float x1, float y1, float rotation)
{
    return vesk_add_image(ctx, doc, page, keepAlpha, imagePath, nullptr, imageNum, overlay, x0, y0, x1, y1,
                          rotation);
}

int vesk_insert_image_with_image(fz_context* ctx, pdf_document* doc, int page, int keepAlpha, fz_image* image,
                                 int imageNum, int overlay, float x0, float y0, float x1, float y1, float rotation)
{
    return vesk_add_image(ctx, doc, page, keepAlpha, nullptr, image, imageNum, overlay, x0, y0, x1, y1, rotation);
}

int vesk_insert_image_watermark(fz_context* ctx, pdf_document* doc, int keepAlpha, const char* imagePath,
                                int overlay, float x0, float y0, float x1, float y1, float rotation)
{
    // Page 0 loads the file; later pages reuse the returned object number, so the picture is
    // stored once.
    int num = vesk_insert_image(ctx, doc, 0, keepAlpha, imagePath, 0, overlay, x0, y0, x1, y1, rotation);
    if (num <= 0)
        return -1;
    int count = pdf_count_pages(ctx, doc);
    // The first failure stops the loop and returns -1, leaving the pages before it stamped.
    for (int i = 1; i < count; ++i) {
        if (vesk_insert_image(ctx, doc, i, keepAlpha, nullptr, num, overlay, x0, y0, x1, y1, rotation) < 0)
            return -1;
    }
    return 0;
}

int vesk_insert_doc_watermark(fz_context* ctx, pdf_document* doc, const char* imagePath, int overlay)
{
    int num = 0;
    fz_var(num);
    int count = pdf_count_pages(ctx, doc);
    // Each page gets the picture stretched over its own bounds, with alpha kept and no rotation.
    for (int i = 0; i < count; ++i) {
        fz_rect r = fz_empty_rect;
        pdf_page* page = nullptr;
        fz_var(page);
        fz_try(ctx) {
            page = pdf_load_page(ctx, doc, i);
            r = pdf_bound_page(ctx, page);
        }
        fz_always(ctx)
            fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
        // A page that cannot be loaded or bounded ends the run with -1.
        fz_catch(ctx)
            return -1;
        // After the first page num holds the object number, so imagePath is passed as null and the
        // same object is reused.
        num = vesk_insert_image(ctx, doc, i, 1, num > 0 ? nullptr : imagePath, num, overlay, r.x0, r.y0, r.x1, r.y1, 0);
        if (num <= 0)
            return -1;
    }
    return 0;
}

// Returns 1 when the page has no text block, whether its blocks are images or it has none; the
// first text block makes the answer 0.
int vesk_isSinglePicturePage(fz_context* ctx, fz_page* page)
{
    fz_stext_page* text = nullptr;
    int answer = 1;
    fz_var(answer);
    fz_var(text);
    fz_try(ctx) {
        text = fz_new_stext_page_from_page(ctx, page, nullptr);
        if (!text->first_block) {
            fprintf(stderr, "%d:纯图像\n", 1497);
        } else {
            for (fz_stext_block* b = text->first_block; b; b = b->next) {
                if (b->type == FZ_STEXT_BLOCK_TEXT) {
                    answer = 0;
                    break;
                }
            }
        }
    }
    fz_always(ctx)
        fz_drop_stext_page(ctx, text);
    // Errors from building the text page reach the caller after it is dropped.
    fz_catch(ctx)
        fz_rethrow(ctx);
    return answer;
}
