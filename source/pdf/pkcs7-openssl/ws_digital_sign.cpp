/*
 * Places a signature on a PDF page through MuPDF, either on a new signature field or on one the
 * caller already has, gives it an optional image appearance and hands it to the signer. Both entry
 * points follow the same order: update the time-stamp authority settings (which throws if they are
 * refused), try the document password, load the page and read the PKCS#12 key file, and only then
 * change the document. Once the first change is made, disallow_new_increments keeps every further
 * edit in that same revision. If the new-field path fails, it takes the field back out of the
 * page, the form and the unsaved signatures before rethrowing.
 */
#include "ws_digital_sign.h"

#include "pkcs7_openssl.h"
#include "urlconnect/urlconnect.h"
#include "ws_signature_write.h"
#include "pdf_page_objects.h"
#include "vesk-util/vesk_form_widgets.h"

#include <cstdio>

namespace {

// Throws before any page or key file is loaded. A null host or path, or a port of 0, leaves that
// setting unchanged.
void updateAuthority(fz_context* ctx, const char* tsaHost, int tsaPort, const char* tsaPath)
{
    if (!ws_tsa_update_settings(tsaHost, tsaPort, tsaPath))
        fz_throw(ctx, FZ_ERROR_GENERIC, "invalid time-stamp authority");
}

void checkPassword(fz_context* ctx, pdf_document* doc, const char* docPassword)
{
    // Only documents that need a password are authenticated, and a null password is tried as
    // empty. A wrong password only warns, so signing still goes ahead.
    if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, docPassword ? docPassword : ""))
        fz_warn(ctx, "cannot authenticate password");
}

// Sets the picture and signs with a signer that was read before anything changed.
void signWidget(fz_context* ctx, pdf_document* doc, pdf_annot* widget, pdf_pkcs7_signer* signer,
                const char* imagePath, pdf_obj* extraValues, fz_rect rect, bool newField)
{
    // A null or empty path means no image is set, and the field keeps its current appearance.
    if (imagePath && *imagePath) {
        if (newField)
            ws_pdf_set_signature_appearance_with_image(ctx, doc, widget, imagePath, rect.x0, rect.y0, rect.x1, rect.y1);
        else
            ws_pdf_set_btn_appearance_with_image(ctx, doc, widget, imagePath, rect.x0, rect.y0, rect.x1, rect.y1);
    }
    ws_pdf_sign_signature(ctx, widget, signer, extraValues);
}

// Takes a field that could not be signed out of the page and the form again.
void removeField(fz_context* ctx, pdf_document* doc, pdf_page* page, pdf_annot* widget)
{
    // Undoes the registration in three steps: the unsaved-signature entry, the Fields entry, then
    // the annotation. Failures here only warn, so the error the caller rethrows is still the
    // original one.
    fz_try(ctx) {
        pdf_obj* obj = pdf_annot_obj(ctx, widget);
        pdf_xref_remove_unsaved_signature(ctx, doc, obj);
        pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
        const int i = pdf_array_find(ctx, fields, obj);
        // pdf_array_find gives -1 when the widget never reached Fields.
        if (i >= 0)
            pdf_array_delete(ctx, fields, i);
        pdf_delete_annot(ctx, page, widget);
    }
    fz_catch(ctx)
        fz_warn(ctx, "cannot remove the unsigned field: %s", fz_caught_message(ctx));
}

} // namespace

pdf_annot* pdf_create_widget(fz_context* ctx, pdf_document* doc, pdf_page* page, const char* name, float x0,
                             float y0, float x1, float y1)
{
    ws_page_annots_array(ctx, page);
    // A bare widget annotation; the dictionary entries that make it a signature field are set
    // below.
    pdf_annot* annot = pdf_create_annot_raw(ctx, page, PDF_ANNOT_WIDGET);
    fz_try(ctx) {
        pdf_obj* obj = pdf_annot_obj(ctx, annot);
        pdf_dict_put(ctx, obj, PDF_NAME(Type), PDF_NAME(Annot));
        pdf_dict_put(ctx, obj, PDF_NAME(Subtype), PDF_NAME(Widget));
        pdf_dict_put(ctx, obj, PDF_NAME(FT), PDF_NAME(Sig));
        pdf_dict_put_text_string(ctx, obj, PDF_NAME(T), name);
        pdf_set_annot_rect(ctx, annot, fz_make_rect(x0, y0, x1, y1));

        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
        if (!pdf_is_dict(ctx, form))
            form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 2);
        // Existing flags are kept and bits 1 and 2 are added, so 0 becomes 3 and 4 becomes 7.
        pdf_dict_put_int(ctx, form, PDF_NAME(SigFlags), pdf_dict_get_int(ctx, form, PDF_NAME(SigFlags)) | 3);
        pdf_obj* fields = pdf_dict_get(ctx, form, PDF_NAME(Fields));
        if (!pdf_is_array(ctx, fields))
            fields = pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 1);
        pdf_array_push(ctx, fields, obj);
    }
    // A widget built only halfway is deleted from the page, so a caller that sees the error never
    // gets an annotation.
    fz_catch(ctx) {
        pdf_delete_annot(ctx, page, annot);
        fz_rethrow(ctx);
    }
    return annot;
}

void ws_pdf_digitalSign(fz_context* ctx, pdf_document* doc, const char* imagePath, const char* pfxPath,
                        const char* pfxPassword, int pageIndex, pdf_obj* extraValues, const char* tsaHost, float x0, float y0, float x1,
                        float y1, int tsaPort, const char* tsaPath, const char* docPassword)
{
    updateAuthority(ctx, tsaHost, tsaPort, tsaPath);
    checkPassword(ctx, doc, docPassword);
    pdf_page* page = nullptr;
    pdf_annot* widget = nullptr;
    pdf_pkcs7_signer* signer = nullptr;
    // fz_var keeps these values valid in fz_catch after the longjmp.
    fz_var(page);
    fz_var(widget);
    fz_var(signer);
    fz_try(ctx) {
        page = pdf_load_page(ctx, doc, pageIndex);
        // The key file is read before anything changes, so a wrong password leaves the
        // document as it was.
        signer = pkcs7_openssl_read_pfx(ctx, pfxPath, pfxPassword);
        char name[32];
        // With two signatures already in the document, the number passed is 3.
        vesk_unused_field_name(ctx, doc, "Signature", pdf_count_signatures(ctx, doc) + 1, name, sizeof name);
        widget = pdf_create_widget(ctx, doc, page, name, x0, y0, x1, y1);
        // P ties the widget to its page.
        pdf_dict_put(ctx, pdf_annot_obj(ctx, widget), PDF_NAME(P), page->obj);
        // The first change above opened the new revision; everything else of the signature
        // goes into that same one.
        doc->disallow_new_increments = 1;
        signWidget(ctx, doc, widget, signer, imagePath, extraValues, fz_make_rect(x0, y0, x1, y1), true);
    }
    fz_catch(ctx) {
        // Widget is non-null only once pdf_create_widget has returned, so there is a field to
        // remove only from that point on.
        if (widget)
            removeField(ctx, doc, page, widget);
        pdf_drop_annot(ctx, widget);
        pdf_drop_signer(ctx, signer);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
        fz_rethrow(ctx);
    }
    // Only this reference is released; the field itself stays in the document for the save.
    pdf_drop_annot(ctx, widget);
    pdf_drop_signer(ctx, signer);
    fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
}

void ws_pdf_digitalSignWithWidget(fz_context* ctx, pdf_document* doc, const char* imagePath, const char* pfxPath,
                                  const char* pfxPassword, int pageIndex, pdf_annot* widget, pdf_obj* extraValues, const char* tsaHost, int tsaPort,
                                  const char* tsaPath, const char* docPassword)
{
    updateAuthority(ctx, tsaHost, tsaPort, tsaPath);
    checkPassword(ctx, doc, docPassword);
    pdf_page* page = nullptr;
    pdf_pkcs7_signer* signer = nullptr;
    fz_var(page);
    fz_var(signer);
    fz_try(ctx) {
        page = pdf_load_page(ctx, doc, pageIndex);
        signer = pkcs7_openssl_read_pfx(ctx, pfxPath, pfxPassword);
        // No rectangle is passed in, so the image is placed over the widget's own bounds.
        const fz_rect rect = pdf_bound_widget(ctx, widget);
        pdf_dict_put(ctx, pdf_annot_obj(ctx, widget), PDF_NAME(P), page->obj);
        doc->disallow_new_increments = 1;
        signWidget(ctx, doc, widget, signer, imagePath, extraValues, rect, false);
    }
    // Signer and page are released on success and on error alike. The widget belongs to the caller
    // and is not dropped.
    fz_always(ctx) {
        pdf_drop_signer(ctx, signer);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}
