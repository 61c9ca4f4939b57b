// Signing and verifying detached PKCS#7 signatures of PDF documents with OpenSSL, behind
// MuPDF's signer and verifier interfaces.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// The certificate holder's names, each owned by the record and null when absent. The signer
// fills the first five from the certificate's subject; the verifier fills all ten.
struct pdf_pkcs7_designated_name
{
    char* cn;
    char* o;
    char* ou;
    char* email;
    char* c;
    char* serial; // upper-case hexadecimal
    char* sigalg; // long name of the certificate's signature algorithm
    char* issuer; // issuer's common name
    char* notBefore; // seconds since 1970, decimal
    char* notAfter;
};
void pdf_signature_drop_designated_name(fz_context* ctx, pdf_pkcs7_designated_name* name);

// Room reserved in the document for the signature container.
enum { WS_PKCS7_MAX_DIGEST_SIZE = 8000 };

// Reads a PKCS#12 key file into a signer (reference count 1). MuPDF errors: "Can't open pfx
// file: %s", "Invalid pfx file: %s", "Invalid pfx password", "Failed to obtain public key",
// "Failed to obtain certificate". The password is never logged.
pdf_pkcs7_signer* pkcs7_openssl_read_pfx(fz_context* ctx, const char* pfxPath, const char* password);

// The designated name of a signer made by pkcs7_openssl_read_pfx (first five fields).
pdf_pkcs7_designated_name* pkcs7_openssl_signer_designated_name(fz_context* ctx, pdf_pkcs7_signer* signer);

// A verifier whose trust store holds the system's certificate authorities and every anchor
// added with pkcs7_openssl_add_trust_anchors.
pdf_pkcs7_verifier* pkcs7_openssl_new_verifier(fz_context* ctx);

// Adds the certificates of a PEM file to the anchors of verifiers made afterwards. Returns the
// number of certificates added (0 when the file holds none or cannot be read).
int pkcs7_openssl_add_trust_anchors(const char* pemPath);
void pkcs7_openssl_clear_trust_anchors();

// Adds the certificates of every PEM file (".pem", ".crt" or ".cer", any case) directly inside
// folder; other files and sub-folders are skipped. Returns the number of certificates added.
int pkcs7_openssl_add_trust_anchor_folder(const char* folder);

// The ten-field name of the signer of a signature container; null when the container, its
// signer or the signer's certificate is missing.
pdf_pkcs7_designated_name* pkcs7_openssl_signatory(fz_context* ctx, const unsigned char* sig, size_t len);

// Digests into out (32 or 20 bytes); returns the digest length, 0 on failure.
int SHA256_Wrapper(const unsigned char* data, size_t length, unsigned char* out);
int SHA1_Wrapper(const unsigned char* data, size_t length, unsigned char* out);

// Loads OpenSSL's "legacy" and "default" providers once, so key files protected with RC2 or
// 3DES open.
void pkcs7_openssl_load_providers();
