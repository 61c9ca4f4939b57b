// Our steps of signing a signature field on top of MuPDF's: extra signature values, the layered
// appearance, picture appearances, and the save that completes a signature in a new revision.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Signs a field: locks the fields its Lock dictionary names, builds the layered appearance when
// the field is visible, sets the signature value (with extraValues) and marks the form as
// holding signatures (SigFlags 1 and 2). The signature bytes are written by the next save.
// Errors: "Certificate has no common name".
void ws_pdf_sign_signature(fz_context* ctx, pdf_annot* widget, pdf_pkcs7_signer* signer, pdf_obj* extraValues);

// MuPDF's signature value (ByteRange and Contents placeholders, Filter, SubFilter, Type, M,
// Reference, FieldMDP transform) followed by every entry of extraValues whose key is not one of
// those. Registers the field as an unsaved signature of doc.
void ws_pdf_signature_set_value(fz_context* ctx, pdf_document* doc, pdf_obj* field, pdf_pkcs7_signer* signer,
                                int64_t signingTime, pdf_obj* extraValues);

// Removes the Locked flag and the value of a signature field and rebuilds its layered
// appearance.
void ws_pdf_clear_signature(fz_context* ctx, pdf_annot* widget);

// Replaces the widget's normal appearance by the layered form N -> FRM -> (n0 blank, n2 = the
// previous normal appearance). The texts are accepted for the caller's convenience and not drawn.
void ws_pdf_update_signature_appearance(fz_context* ctx, pdf_annot* annot, const char* name, const char* dn,
                                        const char* date);

// The annotation's normal appearance from a display list recorded in page space over the
// rectangle (x0, y0, x1, y1).
void ws_pdf_set_annot_appearance(fz_context* ctx, pdf_document* doc, pdf_annot* annot, fz_display_list* list,
                                 float x0, float y0, float x1, float y1);

// A picture file, stretched over the rectangle (page space), as the widget's normal appearance;
// transparency is kept as a soft mask. The first is used for new signature fields, the second
// for existing widgets; both do the same.
void ws_pdf_set_signature_appearance_with_image(fz_context* ctx, pdf_document* doc, pdf_annot* annot,
                                                const char* imagePath, float x0, float y0, float x1, float y1);
void ws_pdf_set_btn_appearance_with_image(fz_context* ctx, pdf_document* doc, pdf_annot* annot,
                                          const char* imagePath, float x0, float y0, float x1, float y1);

// Saves doc over path as a new revision appended to the bytes it was opened from, so earlier
// signatures stay valid, and completes its unsaved signatures. Atomic: a temporary file in the
// target's folder is renamed over path only when everything was written; on failure the target
// is untouched and the MuPDF error passes on. doc must have been opened from a file; reopen it
// from path before saving it again (it still reads the bytes it was opened from). A symbolic
// link is written through to its target; owner and group are kept where the system allows.
void ws_pdf_save_incremental(fz_context* ctx, pdf_document* doc, const char* path);
