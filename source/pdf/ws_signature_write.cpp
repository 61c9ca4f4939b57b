/*
 * Adds signing steps on top of MuPDF. ws_pdf_sign_signature locks the fields named by a
 * signature's Lock dictionary, gives a visible widget the layered appearance from
 * ws_pdf_update_signature_appearance, and sets the signature value with the caller's extra
 * entries. ws_pdf_save_incremental then appends the new revision to the original bytes, and the
 * header says that save writes the signature bytes. Picture appearances go from an image file
 * through a display list into a form via ws_pdf_set_annot_appearance. All of these change the
 * document's objects in place, so the save has to come after signing.
 */
#include "ws_signature_write.h"

#include "pdf_long_names.h"
#include "ws_atomic_save.h"
#include "ws_image_streams.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Marks every field that the signature's Lock dictionary names as read-only.
void lockFieldsIn(fz_context* ctx, pdf_obj* fields, pdf_locked_fields* locked, int depth)
{
    // Bounds recursion through Kids: fields nested deeper are left unlocked. Together with the
    // marks below, this keeps a looping or absurdly deep field tree from recursing without end.
    if (depth > 32)
        return;
    const int n = pdf_array_len(ctx, fields);
    for (int i = 0; i < n; ++i) {
        pdf_obj* field = pdf_array_get(ctx, fields, i);
        // pdf_mark_obj is nonzero for a field already marked on the current path, so a field
        // reached again through its own Kids is skipped. Each mark is undone in fz_always, even
        // when a call throws.
        if (pdf_mark_obj(ctx, field))
            continue; // a cycle
        fz_try(ctx) {
            char* name = pdf_field_name(ctx, field);
            // A field without a name is never locked. The name is freed before the result is used.
            const int isLocked = name && pdf_is_field_locked(ctx, locked, name);
            fz_free(ctx, name);
            if (isLocked) {
                const int ff = pdf_dict_get_int(ctx, field, PDF_NAME(Ff));
                // Ff is written only when the read-only bit is missing. The other flag bits are
                // kept by or-ing.
                if (!(ff & PDF_FIELD_IS_READ_ONLY))
                    pdf_dict_put_int(ctx, field, PDF_NAME(Ff), ff | PDF_FIELD_IS_READ_ONLY);
            }
            // Kids are searched even when the parent is not locked, since a locked name may belong
            // to a child of an unlocked parent.
            lockFieldsIn(ctx, pdf_dict_get(ctx, field, PDF_NAME(Kids)), locked, depth + 1);
        }
        fz_always(ctx)
            pdf_unmark_obj(ctx, field);
        fz_catch(ctx)
            fz_rethrow(ctx);
    }
}

// True for the keys MuPDF puts into a signature value itself. ws_pdf_signature_set_value skips
// these among the caller's entries, so they cannot replace MuPDF's own.
bool isReservedSignatureKey(fz_context* ctx, pdf_obj* key)
{
    static pdf_obj* const reserved[] = { PDF_NAME(ByteRange), PDF_NAME(Contents), PDF_NAME(Filter),
                                         PDF_NAME(SubFilter), PDF_NAME(Type), PDF_NAME(M), PDF_NAME(Reference) };
    for (pdf_obj* r : reserved)
        if (pdf_name_eq(ctx, key, r))
            return true;
    return false;
}

// Makes a form XObject with the identity matrix from a content string. res may be null for content
// that uses no resources. The temporary buffer is released in fz_always whether or not creation
// throws.
pdf_obj* newForm(fz_context* ctx, pdf_document* doc, fz_rect bbox, pdf_obj* res, const char* content)
{
    fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content), strlen(content));
    pdf_obj* form = nullptr;
    fz_try(ctx)
        form = pdf_new_xobject(ctx, doc, bbox, fz_identity, res, buf);
    fz_always(ctx)
        fz_drop_buffer(ctx, buf);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return form;
}

fz_rect annotPdfRect(fz_context* ctx, pdf_annot* annot)
{
    return pdf_dict_get_rect(ctx, pdf_annot_obj(ctx, annot), PDF_NAME(Rect));
}

// A picture as an image with its transparency as a separate soft mask.
fz_image* loadPictureWithMask(fz_context* ctx, const char* imagePath)
{
    fz_image* image = fz_new_image_from_file(ctx, imagePath);
    fz_pixmap* pix = nullptr;
    fz_pixmap* colour = nullptr;
    fz_pixmap* alpha = nullptr;
    fz_image* mask = nullptr;
    fz_image* result = nullptr;
    fz_var(pix);
    fz_var(colour);
    fz_var(alpha);
    fz_var(mask);
    fz_try(ctx) {
        pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
        // An image without alpha needs no mask and is returned as it is, with an extra reference.
        if (!pix->alpha) {
            result = fz_keep_image(ctx, image);
        } else {
            const int w = pix->w;
            const int h = pix->h;
            const int n = pix->n;
            // The last component of each sample is alpha. For example, an RGBA pixmap has n 4: 3
            // components go to the colour pixmap and 1 to the gray mask.
            const int colorants = n - 1;
            alpha = fz_new_pixmap(ctx, fz_device_gray(ctx), w, h, nullptr, 0);
            colour = fz_new_pixmap(ctx, pix->colorspace, w, h, nullptr, 0);
            for (int y = 0; y < h; ++y) {
                const unsigned char* s = pix->samples + static_cast<ptrdiff_t>(y) * pix->stride;
                unsigned char* a = alpha->samples + static_cast<ptrdiff_t>(y) * alpha->stride;
                unsigned char* c = colour->samples + static_cast<ptrdiff_t>(y) * colour->stride;
                for (int x = 0; x < w; ++x, s += n) {
                    // Un-premultiplying rounds to nearest. A sample of 64 with alpha 128 gives
                    // (64*255 + 64) / 128 = 128. Fully transparent pixels get colour 0, which
                    // avoids dividing by zero.
                    const int av = s[colorants];
                    a[x] = static_cast<unsigned char>(av);
                    // Samples with alpha are premultiplied; the colour image is not.
                    for (int k = 0; k < colorants; ++k)
                        c[x * colorants + k] = av ? static_cast<unsigned char>((s[k] * 255 + av / 2) / av) : 0;
                }
            }
            // The gray pixmap becomes the soft mask of the colour image. The local pixmaps and
            // mask are dropped in fz_always on both paths.
            mask = fz_new_image_from_pixmap(ctx, alpha, nullptr);
            result = fz_new_image_from_pixmap(ctx, colour, mask);
        }
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_drop_pixmap(ctx, colour);
        fz_drop_pixmap(ctx, alpha);
        fz_drop_image(ctx, mask);
        fz_drop_image(ctx, image);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return result;
}

void setPictureAppearance(fz_context* ctx, pdf_document* doc, pdf_annot* annot, const char* imagePath, float x0,
                          float y0, float x1, float y1)
{
    // A missing or empty path throws before any file is opened.
    if (!imagePath || !*imagePath)
        fz_throw(ctx, FZ_ERROR_GENERIC, "no picture for the appearance");
    const fz_rect area = fz_make_rect(x0, y0, x1, y1);
    // Maps the unit square an image is drawn in onto the rectangle. For (100, 200, 300, 250), it
    // translates to (100, 200) and scales by 200 by 50, so corner (1, 1) lands on (300, 250).
    const fz_matrix place = fz_pre_scale(fz_translate(x0, y0), x1 - x0, y1 - y0);
    fz_image* image = loadPictureWithMask(ctx, imagePath);
    fz_display_list* list = nullptr;
    fz_device* dev = nullptr;
    fz_var(list);
    fz_var(dev);
    fz_try(ctx) {
        list = fz_new_display_list(ctx, area);
        dev = fz_new_list_device(ctx, list);
        // The picture is drawn inside an isolated, non-knockout RGB group with normal blending at
        // full alpha.
        fz_begin_group(ctx, dev, fz_transform_rect(fz_unit_rect, place), fz_default_rgb(ctx, nullptr), 1, 0,
                       FZ_BLEND_NORMAL, 1);
        fz_fill_image(ctx, dev, image, place, 1, fz_default_color_params);
        fz_end_group(ctx, dev);
        // Recording is finished before the list is turned into the appearance.
        fz_close_device(ctx, dev);
        ws_pdf_set_annot_appearance(ctx, doc, annot, list, x0, y0, x1, y1);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_display_list(ctx, list);
        fz_drop_image(ctx, image);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

} // namespace

// MuPDF builds the value dictionary and registers the signature first. Then each name-keyed,
// non-reserved entry of extraValues is deep-copied into V, so the caller keeps ownership of its
// dictionary. With a null or empty extraValues, the loop adds nothing.
void ws_pdf_signature_set_value(fz_context* ctx, pdf_document* doc, pdf_obj* field, pdf_pkcs7_signer* signer,
                                int64_t signingTime, pdf_obj* extraValues)
{
    pdf_signature_set_value(ctx, doc, field, signer, signingTime);
    // The writer finds the byte range by searching the written value for /ByteRange, /Contents
    // and /Filter in this order, so the caller's entries come after MuPDF's own.
    pdf_obj* v = pdf_dict_get(ctx, field, PDF_NAME(V));
    const int n = pdf_dict_len(ctx, extraValues);
    for (int i = 0; i < n; ++i) {
        pdf_obj* key = pdf_dict_get_key(ctx, extraValues, i);
        if (!pdf_is_name(ctx, key) || isReservedSignatureKey(ctx, key))
            continue;
        pdf_dict_put_drop(ctx, v, key, pdf_deep_copy_obj(ctx, pdf_dict_get_val(ctx, extraValues, i)));
    }
}

// The three texts are unnamed and never read. The bbox comes from the current normal appearance
// stream when there is one. Otherwise it is the widget's Rect moved to the origin: Rect (50, 50,
// 250, 100) gives (0, 0, 200, 50).
void ws_pdf_update_signature_appearance(fz_context* ctx, pdf_annot* annot, const char*, const char*, const char*)
{
    pdf_obj* obj = pdf_annot_obj(ctx, annot);
    pdf_document* doc = pdf_get_bound_document(ctx, obj);
    pdf_obj* previous = pdf_dict_getl(ctx, obj, PDF_NAME(AP), PDF_NAME(N), nullptr);
    fz_rect bbox;
    if (pdf_is_stream(ctx, previous)) {
        bbox = pdf_dict_get_rect(ctx, previous, PDF_NAME(BBox));
    } else {
        const fz_rect r = annotPdfRect(ctx, annot);
        bbox = fz_make_rect(0, 0, r.x1 - r.x0, r.y1 - r.y0);
        // An AP/N that is not a stream, such as a dictionary of states, is not reused as the n2
        // layer.
        previous = nullptr;
    }
    pdf_obj* n0 = nullptr;
    pdf_obj* n2 = nullptr;
    pdf_obj* frm = nullptr;
    pdf_obj* frmRes = nullptr;
    pdf_obj* top = nullptr;
    pdf_obj* topRes = nullptr;
    fz_var(n0);
    fz_var(n2);
    fz_var(frm);
    fz_var(frmRes);
    fz_var(top);
    fz_var(topRes);
    fz_try(ctx) {
        // n0 holds only a comment, so this layer draws nothing.
        n0 = newForm(ctx, doc, bbox, nullptr, "% DSBlank\n");
        // A field without a look gets a layer that draws nothing but is not empty: MuPDF writes
        // an empty stream of an encrypted document with the length of its encrypted form and no
        // bytes, which other readers must repair.
        n2 = previous ? pdf_keep_obj(ctx, previous) : newForm(ctx, doc, bbox, nullptr, "% empty\n");
        // Each new object is stored in its parent, which holds its own reference. The drops in
        // fz_always then release this function's references, and on a throw they release whatever
        // was built so far.
        frmRes = pdf_new_dict(ctx, doc, 1);
        pdf_obj* xo = pdf_dict_put_dict(ctx, frmRes, PDF_NAME(XObject), 2);
        pdf_dict_puts(ctx, xo, "n0", n0);
        pdf_dict_puts(ctx, xo, "n2", n2);
        // Draws n0 and then n2, each inside its own q/Q pair, so n2 is painted over the blank
        // layer.
        frm = newForm(ctx, doc, bbox, frmRes, "q 1 0 0 1 0 0 cm /n0 Do Q q 1 0 0 1 0 0 cm /n2 Do Q\n");
        topRes = pdf_new_dict(ctx, doc, 1);
        pdf_obj* topXo = pdf_dict_put_dict(ctx, topRes, PDF_NAME(XObject), 1);
        pdf_dict_puts(ctx, topXo, "FRM", frm);
        top = newForm(ctx, doc, bbox, topRes, "/FRM Do\n");
        pdf_obj* ap = pdf_dict_get(ctx, obj, PDF_NAME(AP));
        // A missing or non-dictionary AP is replaced by a fresh dictionary. Other states in an
        // existing AP are left alone.
        if (!pdf_is_dict(ctx, ap))
            ap = pdf_dict_put_dict(ctx, obj, PDF_NAME(AP), 1);
        pdf_dict_put(ctx, ap, PDF_NAME(N), top);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, n0);
        pdf_drop_obj(ctx, n2);
        pdf_drop_obj(ctx, frm);
        pdf_drop_obj(ctx, frmRes);
        pdf_drop_obj(ctx, top);
        pdf_drop_obj(ctx, topRes);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// The clock is read once, so the date passed for the appearance and the time given to the
// signature value are the same second.
void ws_pdf_sign_signature(fz_context* ctx, pdf_annot* widget, pdf_pkcs7_signer* signer, pdf_obj* extraValues)
{
    pdf_obj* field = pdf_annot_obj(ctx, widget);
    pdf_document* doc = pdf_get_bound_document(ctx, field);
    const int64_t now = static_cast<int64_t>(time(nullptr));
    pdf_locked_fields* locked = nullptr;
    pdf_pkcs7_distinguished_name* dn = nullptr;
    char* dnText = nullptr;
    fz_var(locked);
    fz_var(dn);
    fz_var(dnText);
    fz_try(ctx) {
        // A signature without a Lock dictionary yields null, and locking is skipped.
        locked = pdf_find_locked_fields_for_sig(ctx, doc, field);
        if (locked)
            lockFieldsIn(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields"), locked, 0);

        const fz_rect r = annotPdfRect(ctx, widget);
        // Only a widget with nonzero width and height gets the layered appearance. A zero-area
        // widget is signed without it and without the common-name check.
        if (r.x0 != r.x1 && r.y0 != r.y1) {
            dn = signer->get_signing_name(ctx, signer);
            if (!dn || !dn->cn)
                fz_throw(ctx, FZ_ERROR_GENERIC, "Certificate has no common name");
            dnText = pdf_signature_format_distinguished_name(ctx, dn);
            char date[40];
            const time_t t = static_cast<time_t>(now);
            struct tm utc;
            gmtime_r(&t, &utc);
            // Formats UTC with the year first and a trailing Z, 20 characters, which fits the
            // 40-byte buffer.
            strftime(date, sizeof date, "%Y.%m.%d %H:%M:%SZ", &utc);
            ws_pdf_update_signature_appearance(ctx, widget, dn->cn, dnText, date);
        }
        // The value is always set, visible widget or not, with the same time as the date above.
        ws_pdf_signature_set_value(ctx, doc, field, signer, now, extraValues);

        pdf_obj* form = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm");
        if (pdf_is_dict(ctx, form)) {
            const int flags = pdf_dict_get_int(ctx, form, PDF_NAME(SigFlags));
            // Bits 1 and 2 are SignaturesExist and AppendOnly. They are or-ed in so other bits
            // stay, and the entry is written only when one is missing.
            if ((flags & 3) != 3)
                pdf_dict_put_int(ctx, form, PDF_NAME(SigFlags), flags | 3);
        }
    }
    fz_always(ctx) {
        fz_free(ctx, dnText);
        pdf_signature_drop_distinguished_name(ctx, dn);
        pdf_drop_locked_fields(ctx, locked);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// Clears only the Locked bit of F and deletes F when no other bit remains, so other flags survive.
// It then removes the value and rebuilds the layered appearance. That makes the current normal
// appearance the new n2 layer, so the existing look is wrapped rather than erased.
void ws_pdf_clear_signature(fz_context* ctx, pdf_annot* widget)
{
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    const int flags = pdf_dict_get_int(ctx, obj, PDF_NAME(F)) & ~PDF_ANNOT_IS_LOCKED;
    if (flags)
        pdf_dict_put_int(ctx, obj, PDF_NAME(F), flags);
    else
        pdf_dict_del(ctx, obj, PDF_NAME(F));
    pdf_dict_del(ctx, obj, PDF_NAME(V));
    ws_pdf_update_signature_appearance(ctx, widget, nullptr, nullptr, nullptr);
}

void ws_pdf_set_annot_appearance(fz_context* ctx, pdf_document* doc, pdf_annot* annot, fz_display_list* list,
                                 float x0, float y0, float x1, float y1)
{
    // The display list is in page space, which pdf_page_transform maps from PDF space. The inverse
    // carries both the drawing and the rectangle back into PDF space. An annotation without a page
    // uses the identity.
    pdf_page* page = pdf_annot_page(ctx, annot);
    fz_matrix pageCtm = fz_identity;
    if (page)
        pdf_page_transform(ctx, page, nullptr, &pageCtm);
    const fz_matrix inverse = fz_invert_matrix(pageCtm);
    const fz_rect box = fz_transform_rect(fz_make_rect(x0, y0, x1, y1), inverse);
    pdf_obj* res = nullptr;
    fz_buffer* contents = nullptr;
    fz_device* dev = nullptr;
    fz_var(res);
    fz_var(contents);
    fz_var(dev);
    fz_try(ctx) {
        res = pdf_new_dict(ctx, doc, 1);
        contents = fz_new_buffer(ctx, 256);
        // The PDF device writes the content stream into contents and the resources it uses into
        // res, mapping everything by inverse.
        dev = pdf_new_pdf_device(ctx, doc, inverse, res, contents);
        fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
        fz_close_device(ctx, dev);
        // The device stores pictures it cannot pass through as raw samples.
        ws_flate_images_in_resources(ctx, doc, res);
        // The box is the rectangle in PDF space, and the matrix is identity, since the content is
        // already in that space.
        pdf_set_annot_appearance(ctx, annot, "N", nullptr, fz_identity, box, res, contents);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, res);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

void ws_pdf_set_signature_appearance_with_image(fz_context* ctx, pdf_document* doc, pdf_annot* annot,
                                                const char* imagePath, float x0, float y0, float x1, float y1)
{
    setPictureAppearance(ctx, doc, annot, imagePath, x0, y0, x1, y1);
}

void ws_pdf_set_btn_appearance_with_image(fz_context* ctx, pdf_document* doc, pdf_annot* annot,
                                          const char* imagePath, float x0, float y0, float x1, float y1)
{
    setPictureAppearance(ctx, doc, annot, imagePath, x0, y0, x1, y1);
}

// Copies the opened bytes to a temporary output and appends MuPDF's incremental write. Only after
// both succeed is the temporary file committed over path. Any throw after ws_atomic_begin aborts
// the temporary file and rethrows.
void ws_pdf_save_incremental(fz_context* ctx, pdf_document* doc, const char* path)
{
    if (!path || !*path)
        fz_throw(ctx, FZ_ERROR_GENERIC, "no output path");
    if (!doc->file)
        fz_throw(ctx, FZ_ERROR_GENERIC, "Can't do incremental writes on a new document");
    ws_atomic_file file;
    // Returns an errno value, zero on success, which becomes the error text.
    const int begun = ws_atomic_begin(path, &file);
    if (begun)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot replace file: %s", strerror(begun));
    fz_output* out = nullptr;
    fz_var(out);
    // An object of the new revision holding a name MuPDF's parser cut short gets it whole (see
    // pdf_long_names.h).
    ws_long_names* names = ws_mend_long_names(ctx, doc);
    // The restore in fz_always pairs with the mend above, on success and failure alike.
    fz_try(ctx) {
        out = ws_new_atomic_output(ctx, &file);
        // The bytes the document was opened from come first, unchanged: the new revision and its
        // signature are appended after them.
        unsigned char block[16384];
        int64_t copied = 0;
        fz_seek(ctx, doc->file, 0, SEEK_SET);
        // Shortens the last block so exactly file_size bytes are copied: 40000 bytes go as 16384,
        // 16384 and 7232. A read returning nothing earlier throws rather than looping for ever.
        while (copied < doc->file_size) {
            size_t want = sizeof block;
            if (doc->file_size - copied < static_cast<int64_t>(want))
                want = static_cast<size_t>(doc->file_size - copied);
            const size_t n = fz_read(ctx, doc->file, block, want);
            if (n == 0)
                fz_throw(ctx, FZ_ERROR_GENERIC, "source file ended early");
            fz_write_data(ctx, out, block, n);
            copied += static_cast<int64_t>(n);
        }
        pdf_write_options opts = pdf_default_write_options;
        opts.do_incremental = 1;
        // The new revision is written with the document's existing encryption.
        opts.do_encrypt = PDF_ENCRYPT_KEEP;
        pdf_write_document(ctx, doc, out, &opts);
        // Closing flushes the output inside the try, so a flush failure still reaches fz_catch and
        // aborts the temporary file.
        fz_close_output(ctx, out);
    }
    fz_always(ctx) {
        ws_restore_long_names(ctx, doc, names);
        fz_drop_output(ctx, out);
    }
    fz_catch(ctx) {
        ws_atomic_abort(&file);
        fz_rethrow(ctx);
    }
    // Reached only after the try succeeded. A commit failure throws with the errno text.
    const int committed = ws_atomic_commit(&file);
    if (committed)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot replace file: %s", strerror(committed));
}
