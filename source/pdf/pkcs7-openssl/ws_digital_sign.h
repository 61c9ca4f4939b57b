// Signing a PDF document with a PKCS#12 key file: a new or an existing signature field gets an
// appearance and a signature value; the next save (ws_pdf_save_incremental) writes the detached
// PKCS#7 signature, time-stamped by the configured authority when one is set.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Signs with a new signature field named "Signature<n+1>" (n = signatures already in the
// document) over the rectangle (x0, y0, x1, y1) in page space on page pageIndex. imagePath,
// when given, becomes the field's appearance. A non-null tsaHost or tsaPath and a non-zero
// tsaPort replace the time-stamp authority used from now on. MuPDF errors pass on; on error
// nothing of the signature stays registered for the save.
void ws_pdf_digitalSign(fz_context* ctx, pdf_document* doc, const char* imagePath, const char* pfxPath,
                        const char* pfxPassword, int pageIndex, pdf_obj* extraValues, const char* tsaHost, float x0, float y0, float x1,
                        float y1, int tsaPort, const char* tsaPath, const char* docPassword);

// Signs an existing signature field of page pageIndex.
void ws_pdf_digitalSignWithWidget(fz_context* ctx, pdf_document* doc, const char* imagePath, const char* pfxPath,
                                  const char* pfxPassword, int pageIndex, pdf_annot* widget, pdf_obj* extraValues, const char* tsaHost, int tsaPort,
                                  const char* tsaPath, const char* docPassword);

// A new signature field on page: a widget annotation with FT Sig and T name over the rectangle
// (page space), appended to Root/AcroForm/Fields; SigFlags gets SignaturesExist and AppendOnly.
pdf_annot* pdf_create_widget(fz_context* ctx, pdf_document* doc, pdf_page* page, const char* name, float x0,
                             float y0, float x1, float y1);
