/*
 * Shrinks PDF documents in two ways: in place, by re-encoding page images as 8-bit RGB JPEGs, or
 * by rendering every page to a JPEG and building a new image-only document. The in-place path runs
 * vesk_compress_doc, then vesk_compress_images, then compressPage for each page, where mayReencode
 * filters each image before reencodeImage replaces it. Replacement goes through
 * vesk_encodeSaveJpeg and then the setjmp-guarded libjpeg encoder. One ImageSet is shared across
 * all pages of a run, so each image object is encoded at most once. vesk_juge_doc_is_HD compares
 * page and image sizes against a threshold.
 */
#include "vesk_compress.h"
#include "pdf_page_objects.h"
#include "pdf_unreadable_objects.h"
#include "ws_atomic_save.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

// libjpeg reports fatal errors through error_exit, which by default ends the process; ours jumps
// back to the encoder instead.
struct JpegError
{
    // Must stay the first member: libjpeg holds a pointer to pub, and jpegErrorExit casts that
    // pointer back to the whole JpegError.
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Formats libjpeg's message into the struct, then longjmps back to the setjmp in encodeRgb instead
// of returning.
void jpegErrorExit(j_common_ptr cinfo)
{
    JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

// Replaces libjpeg's output_message, which by default prints warnings to stderr; here warnings are
// simply dropped.
void jpegSilentMessage(j_common_ptr)
{
}

// Maps 0..1 onto libjpeg's 1..100: 0.75 gives 75, 0.001 gives 0 and is raised to 1, and 1.5 is
// lowered to 100.
int qualityPercent(float quality)
{
    int q = static_cast<int>(quality * 100.0f);
    if (q < 1)
        q = 1;
    if (q > 100)
        q = 100;
    return q;
}

// Plain C part of the encoder: no MuPDF calls (nothing may throw across setjmp) and no C++
// objects. On success *out holds a malloc'ed JPEG the caller frees.
int encodeRgb(const unsigned char* rgb, int width, int height, int quality, unsigned char** out,
              unsigned long* outLen, char* message)
{
    jpeg_compress_struct cinfo;
    JpegError err;
    // A buffer of the raw size is nearly always enough, so libjpeg rarely has to grow it.
    unsigned long initial = static_cast<unsigned long>(width) * height * 3 + 4096;
    unsigned char* own = static_cast<unsigned char*>(malloc(initial));
    if (!own) {
        snprintf(message, JMSG_LENGTH_MAX, "Memory allocation failed");
        return -1;
    }
    *out = own;
    *outLen = initial;
    memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.output_message = jpegSilentMessage;
    err.message[0] = 0;
    // Reached a second time only through jpegErrorExit. If libjpeg had already moved to a larger
    // buffer of its own, that buffer is freed as well as ours.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        if (*out != own)
            free(*out);
        free(own);
        *out = nullptr;
        *outLen = 0;
        snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        return -1;
    }
    jpeg_create_compress(&cinfo);
    // Given a non-null buffer and a non-zero size, libjpeg writes into our block. If it needs more
    // room it allocates elsewhere and updates *out and *outLen.
    jpeg_mem_dest(&cinfo, out, outLen);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg wants a non-const row pointer but only reads the samples, so the const_cast is
        // needed only to compile.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + rowBytes * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // libjpeg moved to a larger buffer of its own: ours is no longer needed.
    if (*out != own)
        free(own);
    return 0;
}

// Subtractive CMYK to RGB: the channel is inverted and then scaled by the inverted black. Example:
// v = 0 and k = 0 give 255, while k = 255 gives 0 for any v.
unsigned char cmykChannel(unsigned char v, unsigned char k)
{
    return static_cast<unsigned char>((1.0 - v / 255.0) * 255.0 * (1.0 - k / 255.0));
}

// /Filter may be a single name or an array forming a filter chain; a match anywhere in the chain
// counts.
bool isFilter(fz_context* ctx, pdf_obj* filter, pdf_obj* name)
{
    if (pdf_name_eq(ctx, filter, name))
        return true;
    if (pdf_is_array(ctx, filter)) {
        const int n = pdf_array_len(ctx, filter);
        for (int i = 0; i < n; ++i)
            if (pdf_name_eq(ctx, pdf_array_get(ctx, filter, i), name))
                return true;
    }
    return false;
}

// Reads the full key first and falls back to the abbreviated one (/W for /Width, /H for /Height);
// a missing value reads as 0.
int dictInt(fz_context* ctx, pdf_obj* dict, pdf_obj* key, pdf_obj* abbrev)
{
    pdf_obj* v = pdf_dict_get(ctx, dict, key);
    if (!v)
        v = pdf_dict_get(ctx, dict, abbrev);
    return pdf_to_int(ctx, v);
}

// The checks that need no decoding: whether re-encoding as an 8-bit RGB JPEG can stand in for
// this image at all.
bool mayReencode(fz_context* ctx, pdf_obj* ref)
{
    if (!pdf_is_stream(ctx, ref))
        return false;
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Subtype)), PDF_NAME(Image)))
        return false;
    if (dictInt(ctx, ref, PDF_NAME(Width), PDF_NAME(W)) <= 0 || dictInt(ctx, ref, PDF_NAME(Height), PDF_NAME(H)) <= 0)
        return false;
    if (pdf_to_bool(ctx, pdf_dict_get(ctx, ref, PDF_NAME(ImageMask))))
        return false;
    // Transparency: lossy data under a colour-key mask or beside a soft mask changes what shows.
    if (pdf_dict_get(ctx, ref, PDF_NAME(SMask)) || pdf_dict_get(ctx, ref, PDF_NAME(Mask))
        || pdf_to_int(ctx, pdf_dict_get(ctx, ref, PDF_NAME(SMaskInData))) != 0)
        return false;
    pdf_obj* filter = pdf_dict_get(ctx, ref, PDF_NAME(Filter));
    if (isFilter(ctx, filter, PDF_NAME(JBIG2Decode)) || isFilter(ctx, filter, PDF_NAME(CCITTFaxDecode)))
        return false;
    // A missing /BitsPerComponent passes this check; the decoded image->bpc is tested again in
    // reencodeImage.
    pdf_obj* bpc = pdf_dict_get(ctx, ref, PDF_NAME(BitsPerComponent));
    if (bpc && pdf_to_int(ctx, bpc) < 8)
        return false;
    // Plain grey images stay as they are: an RGB JPEG would not be smaller.
    if (pdf_name_eq(ctx, pdf_dict_get(ctx, ref, PDF_NAME(ColorSpace)), PDF_NAME(DeviceGray)))
        return false;
    return true;
}

// Decodes ref, encodes it and replaces the stream when the JPEG is smaller than what is stored.
void reencodeImage(fz_context* ctx, pdf_document* doc, pdf_obj* ref, float quality)
{
    fz_image* image = nullptr;
    fz_pixmap* pix = nullptr;
    fz_pixmap* rgb = nullptr;
    fz_buffer* jpeg = nullptr;
    fz_var(image);
    fz_var(pix);
    fz_var(rgb);
    fz_var(jpeg);
    fz_try(ctx) {
        image = pdf_load_image(ctx, doc, ref);
        // These checks repeat on the decoded image, because MuPDF may attach a mask or colour key
        // that the dictionary checks did not catch.
        if (image && !image->imagemask && !image->mask && !image->use_colorkey && image->bpc >= 8) {
            pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
            if (pix && !pix->alpha) {
                fz_pixmap* src = pix;
                // Everything but device RGB goes through MuPDF's own colour conversion, the one
                // it renders the original with (ICC, CMYK, Lab, expanded Indexed, Separation).
                if (pix->colorspace != fz_device_rgb(ctx)) {
                    rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 0);
                    src = rgb;
                }
                jpeg = vesk_encodeSaveJpeg(ctx, src, quality);
                // /Length is the stored, still-encoded size, so the JPEG must beat the compressed
                // original. A missing or zero Length leaves the image alone.
                const int stored = pdf_dict_get_int(ctx, ref, PDF_NAME(Length));
                if (stored > 0 && static_cast<int64_t>(jpeg->len) < stored) {
                    // Taken from the converted pixmap before the stream is replaced, so the new
                    // /Width and /Height match the JPEG exactly.
                    const int w = src->w;
                    const int h = src->h;
                    // Flag 1 marks the buffer as already encoded, which is why /Filter is set to
                    // DCTDecode by hand. Keys that describe the old encoding (/DecodeParms,
                    // /Decode, /DL and the abbreviated /W and /H) are removed.
                    pdf_update_stream(ctx, doc, ref, jpeg, 1);
                    pdf_dict_put(ctx, ref, PDF_NAME(Filter), PDF_NAME(DCTDecode));
                    pdf_dict_del(ctx, ref, PDF_NAME(DecodeParms));
                    pdf_dict_del(ctx, ref, PDF_NAME(Decode));
                    pdf_dict_del(ctx, ref, PDF_NAME(DL));
                    pdf_dict_del(ctx, ref, PDF_NAME(W));
                    pdf_dict_del(ctx, ref, PDF_NAME(H));
                    pdf_dict_put_int(ctx, ref, PDF_NAME(Width), w);
                    pdf_dict_put_int(ctx, ref, PDF_NAME(Height), h);
                    pdf_dict_put(ctx, ref, PDF_NAME(ColorSpace), PDF_NAME(DeviceRGB));
                    pdf_dict_put_int(ctx, ref, PDF_NAME(BitsPerComponent), 8);
                }
            }
        }
    }
    // The pointers start as null and are declared with fz_var, so the drops here are correct
    // whether the try finished, stopped early or threw.
    fz_always(ctx) {
        fz_drop_buffer(ctx, jpeg);
        fz_drop_pixmap(ctx, rgb);
        fz_drop_pixmap(ctx, pix);
        fz_drop_image(ctx, image);
    }
    fz_catch(ctx) {
        // An image that cannot be decoded or encoded stays as it is.
        fz_warn(ctx, "image %d left as it is: %s", pdf_to_num(ctx, ref), fz_caught_message(ctx));
    }
}

// Object numbers of the images already handled: plain memory, since MuPDF errors unwind with
// longjmp and would skip a C++ destructor.
struct ImageSet
{
    int* nums;
    int len;
    int cap;
};

// True when num was not in the set yet (and is now).
bool insertOnce(fz_context* ctx, ImageSet* set, int num)
{
    for (int i = 0; i < set->len; ++i)
        if (set->nums[i] == num)
            return false;
    // Capacity starts at 32 and doubles. If fz_realloc throws, set->nums still points to the old
    // block, which the caller frees.
    if (set->len == set->cap) {
        const int cap = set->cap ? set->cap * 2 : 32;
        set->nums = static_cast<int*>(fz_realloc(ctx, set->nums, sizeof(int) * cap));
        set->cap = cap;
    }
    set->nums[set->len++] = num;
    return true;
}

void compressPage(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, float quality, ImageSet* done)
{
    // The inherited /Resources is used, so a page can reach images listed on a parent node. Only
    // images listed directly in /XObject are visited; mayReencode skips Form XObjects.
    pdf_obj* resources = pdf_dict_get_inheritable(ctx, pageObj, PDF_NAME(Resources));
    pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    if (!pdf_is_dict(ctx, xobjects))
        return;
    const int n = pdf_dict_len(ctx, xobjects);
    for (int i = 0; i < n; ++i) {
        pdf_obj* ref = pdf_dict_get_val(ctx, xobjects, i);
        // An image listed by several pages (or twice on one) is encoded once.
        const int num = pdf_to_num(ctx, ref);
        // A direct object has number 0 and cannot be recorded, so it is always processed.
        if (num > 0 && !insertOnce(ctx, done, num))
            continue;
        if (!mayReencode(ctx, ref))
            continue;
        reencodeImage(ctx, doc, ref, quality);
    }
}

} // namespace

fz_buffer* vesk_encodeSaveJpeg(fz_context* ctx, fz_pixmap* pixmap, float quality)
{
    if (!pixmap)
        fz_throw(ctx, FZ_ERROR_GENERIC, "no pixmap");
    // Accepts grey (1), RGB (3) or 4-component samples, which are treated as CMYK; every case is
    // first expanded into a packed RGB buffer with no padding.
    const int n = pixmap->n;
    if (pixmap->alpha || (n != 1 && n != 3 && n != 4))
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot encode a pixmap of %d components (alpha %d) as JPEG", n, pixmap->alpha);
    const int w = pixmap->w;
    const int h = pixmap->h;
    if (w <= 0 || h <= 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "empty pixmap");

    const size_t rowBytes = static_cast<size_t>(w) * 3;
    // Plain malloc rather than MuPDF's allocator. It is freed before any fz_throw that follows, so
    // no exception leaves it behind.
    unsigned char* rgb = static_cast<unsigned char*>(malloc(rowBytes * static_cast<size_t>(h)));
    if (!rgb)
        fz_throw(ctx, FZ_ERROR_MEMORY, "Memory allocation failed");
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = pixmap->samples + static_cast<size_t>(y) * pixmap->stride;
        unsigned char* d = rgb + rowBytes * y;
        if (n == 3) {
            memcpy(d, s, rowBytes);
        } else if (n == 1) {
            for (int x = 0; x < w; ++x, d += 3)
                d[0] = d[1] = d[2] = s[x];
        } else {
            for (int x = 0; x < w; ++x, s += 4, d += 3) {
                const unsigned char k = s[3];
                d[0] = cmykChannel(s[0], k);
                d[1] = cmykChannel(s[1], k);
                d[2] = cmykChannel(s[2], k);
            }
        }
    }

    unsigned char* out = nullptr;
    unsigned long outLen = 0;
    char message[JMSG_LENGTH_MAX];
    const int rc = encodeRgb(rgb, w, h, qualityPercent(quality), &out, &outLen, message);
    free(rgb);
    if (rc != 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "JPEG encoding failed: %s", message);

    fz_buffer* buf = nullptr;
    // The libjpeg output is copied into a MuPDF buffer; the malloc'ed original is freed in
    // fz_always whether or not the copy succeeds.
    fz_try(ctx)
        buf = fz_new_buffer_from_copied_data(ctx, out, outLen);
    fz_always(ctx)
        free(out);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return buf;
}

fz_buffer* encodeSaveJpeg(fz_context* ctx, fz_pixmap* pixmap, float quality)
{
    return vesk_encodeSaveJpeg(ctx, pixmap, quality);
}

// Any failure, in decoding or in encoding, comes back as a null result instead of an exception.
// The caller owns a non-null result.
fz_buffer* compress_image(fz_context* ctx, fz_image* image, float quality)
{
    if (!image)
        return nullptr;
    fz_pixmap* pix = nullptr;
    fz_buffer* buf = nullptr;
    fz_var(pix);
    fz_var(buf);
    fz_try(ctx) {
        pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
        buf = vesk_encodeSaveJpeg(ctx, pix, quality);
    }
    fz_always(ctx)
        fz_drop_pixmap(ctx, pix);
    fz_catch(ctx)
        buf = nullptr;
    return buf;
}

// Its ImageSet exists only for this call, so a shared image is re-encoded again on each page
// passed in separately.
void compress_images_in_page(fz_context* ctx, pdf_document* doc, pdf_page* page, float quality)
{
    ImageSet done = { nullptr, 0, 0 };
    // The fields of done change inside fz_try, so fz_var keeps them valid when control reaches
    // fz_always after a throw.
    fz_var(done);
    fz_try(ctx)
        compressPage(ctx, doc, page->obj, quality, &done);
    fz_always(ctx)
        fz_free(ctx, done.nums);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

void vesk_compress_images(fz_context* ctx, pdf_document* doc, float quality)
{
    ImageSet done = { nullptr, 0, 0 };
    pdf_obj** pages = nullptr;
    fz_var(done);
    fz_var(pages);
    fz_try(ctx) {
        // The pages the tree holds, found in one walk; a damaged page (one MuPDF cannot read) has
        // no resources to look at and stays as the file holds it.
        const int count = ws_collect_page_objects(ctx, doc, nullptr, 0);
        // At least one slot is allocated, so an empty page tree still yields a valid block to
        // free.
        pages = static_cast<pdf_obj**>(fz_calloc(ctx, size_t(count > 0 ? count : 1), sizeof(pdf_obj*)));
        const int found = ws_collect_page_objects(ctx, doc, pages, count);
        // Bounded by both values in case the second walk reports more pages than were counted.
        for (int i = 0; i < found && i < count; ++i) {
            if (!ws_is_unreadable_ref(ctx, pages[i]))
                compressPage(ctx, doc, pages[i], quality, &done);
        }
    }
    fz_always(ctx) {
        fz_free(ctx, pages);
        fz_free(ctx, done.nums);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

int vesk_compress_doc(fz_context* ctx, pdf_document* doc, const char* path, float quality)
{
    // Images are re-encoded first and the document is saved last. Any error, or any unreadable
    // object, stops the run before the file at path is written.
    vesk_compress_images(ctx, doc, quality);
    // Collecting unused objects drops those MuPDF cannot read, and with them the pages other
    // readers show: such a document is refused before anything is written (the application
    // writes it through its save, which carries them).
    ws_unreadable_set* unreadable = ws_find_unreadable_objects(ctx, doc);
    const int damaged = ws_unreadable_count(unreadable);
    ws_drop_unreadable_set(ctx, unreadable);
    if (damaged > 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "the document holds %d objects that cannot be read", damaged);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_compress = 1;
    // Garbage collection removes objects no longer referenced, including the old image data
    // replaced above.
    opts.do_garbage = 1;
    ws_save_document_atomic(ctx, doc, path, &opts);
    return 0;
}

int vesk_juge_doc_is_HD(fz_context* ctx, pdf_document* doc, float threshold)
{
    // Page size is checked first: 1 means some page is at least threshold wide or tall. An error
    // loading a page reaches the caller.
    const int pages = pdf_count_pages(ctx, doc);
    for (int i = 0; i < pages; ++i) {
        pdf_page* page = pdf_load_page(ctx, doc, i);
        const fz_rect b = pdf_bound_page(ctx, page);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
        if (b.x1 - b.x0 >= threshold || b.y1 - b.y0 >= threshold)
            return 1;
    }
    const int objects = pdf_xref_len(ctx, doc);
    // Every object is scanned, used or not. An object that fails to load is skipped, and 2 means
    // some image is at least threshold wide or tall. Example with threshold 2000: an A4 page of
    // 595 by 842 does not trigger, but a 2480 by 3508 image returns 2.
    for (int num = 1; num < objects; ++num) {
        int isImage = 0;
        int w = 0;
        int h = 0;
        pdf_obj* obj = nullptr;
        fz_var(obj);
        fz_try(ctx) {
            obj = pdf_load_object(ctx, doc, num);
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Image))) {
                isImage = 1;
                w = pdf_dict_get_int(ctx, obj, PDF_NAME(Width));
                h = pdf_dict_get_int(ctx, obj, PDF_NAME(Height));
            }
        }
        fz_always(ctx)
            pdf_drop_obj(ctx, obj);
        fz_catch(ctx)
            isImage = 0;
        if (isImage && (w >= threshold || h >= threshold))
            return 2;
    }
    return 0;
}

void vesk_compressDoc(fz_context* ctx, pdf_document* doc, int mode, const char* path, float percent)
{
    // An invalid mode only prints to stderr and returns; nothing is thrown and no file is written.
    if (mode != 1 && mode != 2) {
        fprintf(stderr, "compressType必须为1或2!!!\n");
        return;
    }
    const float f = percent / 100.0f;
    pdf_document* out = pdf_create_document(ctx);
    fz_page* page = nullptr;
    fz_pixmap* pix = nullptr;
    fz_buffer* jpeg = nullptr;
    fz_image* image = nullptr;
    pdf_obj* resources = nullptr;
    pdf_obj* pageObj = nullptr;
    fz_buffer* contents = nullptr;
    fz_var(page);
    fz_var(pix);
    fz_var(jpeg);
    fz_var(image);
    fz_var(resources);
    fz_var(pageObj);
    fz_var(contents);
    fz_try(ctx) {
        const int count = pdf_count_pages(ctx, doc);
        for (int i = 0; i < count; ++i) {
            page = fz_load_page(ctx, &doc->super, i);
            const fz_rect bounds = fz_bound_page(ctx, page);
            fz_rect box = bounds;
            fz_matrix ctm = fz_identity;
            // With percent 50, f is 0.5. Mode 1 renders at full size and halves the new page box,
            // so the same pixels fill a smaller page. Mode 2 halves the rendering and keeps the
            // page box, so fewer pixels are stretched across the original size.
            if (mode == 1)
                box = fz_make_rect(0, 0, (bounds.x1 - bounds.x0) * f, (bounds.y1 - bounds.y0) * f);
            else
                ctm = fz_scale(f, f);
            pix = fz_new_pixmap_from_page(ctx, page, ctm, fz_device_rgb(ctx), 0);
            // Quality 0.1 becomes libjpeg quality 10 through qualityPercent.
            jpeg = vesk_encodeSaveJpeg(ctx, pix, 0.1f);
            // The picture stays in memory: no temporary files beside the user's output.
            image = fz_new_image_from_buffer(ctx, jpeg);

            resources = pdf_new_dict(ctx, out, 1);
            pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
            pdf_dict_puts_drop(ctx, xobjects, "Im0", pdf_add_image(ctx, out, image));
            const float w = box.x1 - box.x0;
            const float h = box.y1 - box.y0;
            contents = fz_new_buffer(ctx, 64);
            // An image fills the unit square, so scaling by w and h stretches it across the whole
            // new page.
            fz_append_printf(ctx, contents, "q %g 0 0 %g 0 0 cm /Im0 Do Q", w, h);
            pageObj = pdf_add_page(ctx, out, fz_make_rect(0, 0, w, h), 0, resources, contents);
            // Index -1 appends, so pages keep their original order.
            pdf_insert_page(ctx, out, -1, pageObj);

            // Each object is dropped and its pointer set to null, so fz_always does not drop it a
            // second time after a later failure.
            pdf_drop_obj(ctx, pageObj);
            pageObj = nullptr;
            fz_drop_buffer(ctx, contents);
            contents = nullptr;
            pdf_drop_obj(ctx, resources);
            resources = nullptr;
            fz_drop_image(ctx, image);
            image = nullptr;
            fz_drop_buffer(ctx, jpeg);
            jpeg = nullptr;
            fz_drop_pixmap(ctx, pix);
            pix = nullptr;
            fz_drop_page(ctx, page);
            page = nullptr;
        }
        // The new document is saved only after every page has been built. It is dropped in
        // fz_always whether or not the save succeeds.
        ws_save_document_atomic(ctx, out, path, &pdf_default_write_options);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, pageObj);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
        fz_drop_image(ctx, image);
        fz_drop_buffer(ctx, jpeg);
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, page);
        pdf_drop_document(ctx, out);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}
