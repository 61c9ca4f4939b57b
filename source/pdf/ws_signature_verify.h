// Verifying the PKCS#7 signatures of a PDF document and describing each signed field.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Number of (offset, length) pairs of the signature value's ByteRange; fills out (which must
// hold that many) when it is not null. Errors: "offset of signature byte range outside of
// file", "length of signature byte range negative".
int ws_pdf_signature_byte_range(fz_context* ctx, pdf_document* doc, pdf_obj* signature, fz_range* out);

// The bytes a signature covers: its first range, and its second range extended to the end of
// the revision it closes. next is the first two pairs of the byte range of the next signature
// of the document, or null for the last one, whose second range then runs to the end of the
// file (so anything appended after the last signature counts as a change).
fz_stream* ws_pdf_signature_hash_bytes(fz_context* ctx, pdf_document* doc, pdf_obj* signature, const fz_range* next);

// The verifier's digest check over those bytes.
pdf_signature_error ws_pdf_check_digest(fz_context* ctx, pdf_pkcs7_verifier* verifier, pdf_document* doc,
                                        pdf_obj* signature, const fz_range* next);

// Checks certificate and digest of one signature field. flags gets the certificate result
// times 16, with bit 0 set when the digest check failed. Returns a text to free with fz_free:
// "OK:The document is unchanged since signing.", "Failed: Signature is not signed\n" or the
// description of the digest failure.
char* ws_verify_signature(fz_context* ctx, pdf_document* doc, pdf_obj* signature, pdf_pkcs7_verifier* verifier,
                          const fz_range* next, unsigned* flags);

// One signed signature field as (key, value) pairs; a value is null when the document has no
// such data. Keys: name, reason, location, contact, time, rect, num, check, change; the long
// form adds imgBase64, signer, cer_SN, cer_sigalg, cer_issuer, cer_start, cer_end, o.
struct ws_signature_pair
{
    const char* key;
    char* value;
};
struct ws_signature_info
{
    ws_signature_pair* pairs; // null in the head node
    int count;
    ws_signature_info* next;
};

// The list of signed signature fields in object-number order, behind an empty head node; null
// when the password does not open the document, it has no pages or no signed field.
ws_signature_info* ws_get_signature_info(fz_context* ctx, pdf_document* doc, const char* password);
ws_signature_info* ws_get_signature_info2(fz_context* ctx, pdf_document* doc, const char* password);
void ws_drop_signature_info(fz_context* ctx, ws_signature_info* head);
// The value of key in a record, or null.
const char* ws_signature_info_value(const ws_signature_info* record, const char* key);

// Rewrites an unsigned document with unused objects removed, replacing the file at path. A
// document with signatures is left alone (0); 1 rewritten (*doc is then reopened from the new
// file); -1 on failure (the file is unchanged).
int ws_garbage_collect(fz_context* ctx, pdf_document** doc, const char* path, const char* password);
int ws_garbage_collectWithFilePath(fz_context* ctx, const char* path, const char* password);
