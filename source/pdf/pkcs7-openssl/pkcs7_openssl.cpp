#include "pkcs7_openssl.h"

#include "urlconnect/urlconnect.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/sha.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

struct OpensslSigner
{
    pdf_pkcs7_signer base; // first, so MuPDF's pointer is ours
    int refs;
    X509* x509;
    EVP_PKEY* pkey;
    STACK_OF(X509) * chain; // the key file's other certificates (issuers), sent with the signature
};

struct OpensslVerifier
{
    pdf_pkcs7_verifier base;
};

std::mutex anchorsMutex;
std::vector<X509*> trustAnchors;

char* dupOrNull(fz_context* ctx, const char* s)
{
    return s ? fz_strdup(ctx, s) : nullptr;
}

// UTF-8 text of the first entry of nid in name, malloc'ed through OpenSSL; null when absent.
char* nameEntry(fz_context* ctx, X509_NAME* name, int nid)
{
    if (!name)
        return nullptr;
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0)
        return nullptr;
    unsigned char* utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    if (len < 0)
        return nullptr;
    char* out = nullptr;
    fz_try(ctx) {
        out = static_cast<char*>(fz_malloc(ctx, static_cast<size_t>(len) + 1));
        memcpy(out, utf8, static_cast<size_t>(len));
        out[len] = 0;
    }
    fz_always(ctx)
        OPENSSL_free(utf8);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return out;
}

char* timeText(fz_context* ctx, const ASN1_TIME* t)
{
    struct tm tm = {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return nullptr;
    char text[32];
    snprintf(text, sizeof text, "%lld", static_cast<long long>(timegm(&tm)));
    return fz_strdup(ctx, text);
}

void fillSubject(fz_context* ctx, pdf_pkcs7_designated_name* dn, X509* x)
{
    X509_NAME* subject = X509_get_subject_name(x);
    dn->cn = nameEntry(ctx, subject, NID_commonName);
    dn->o = nameEntry(ctx, subject, NID_organizationName);
    dn->ou = nameEntry(ctx, subject, NID_organizationalUnitName);
    dn->email = nameEntry(ctx, subject, NID_pkcs9_emailAddress);
    dn->c = nameEntry(ctx, subject, NID_countryName);
}

void fillCertificateDetails(fz_context* ctx, pdf_pkcs7_designated_name* dn, X509* x)
{
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
    char* hex = bn ? BN_bn2hex(bn) : nullptr;
    BN_free(bn);
    fz_try(ctx)
        dn->serial = dupOrNull(ctx, hex);
    fz_always(ctx)
        OPENSSL_free(hex);
    fz_catch(ctx)
        fz_rethrow(ctx);
    dn->sigalg = dupOrNull(ctx, OBJ_nid2ln(X509_get_signature_nid(x)));
    char issuer[512] = "";
    if (X509_NAME_get_text_by_NID(X509_get_issuer_name(x), NID_commonName, issuer, sizeof issuer) > 0)
        dn->issuer = fz_strdup(ctx, issuer);
    dn->notBefore = timeText(ctx, X509_get0_notBefore(x));
    dn->notAfter = timeText(ctx, X509_get0_notAfter(x));
}

// ---- signer ----

pdf_pkcs7_signer* signerKeep(fz_context* ctx, pdf_pkcs7_signer* base)
{
    OpensslSigner* s = reinterpret_cast<OpensslSigner*>(base);
    return static_cast<pdf_pkcs7_signer*>(fz_keep_imp(ctx, s, &s->refs));
}

void signerDrop(fz_context* ctx, pdf_pkcs7_signer* base)
{
    OpensslSigner* s = reinterpret_cast<OpensslSigner*>(base);
    if (fz_drop_imp(ctx, s, &s->refs)) {
        X509_free(s->x509);
        EVP_PKEY_free(s->pkey);
        sk_X509_pop_free(s->chain, X509_free);
        fz_free(ctx, s);
    }
}

pdf_pkcs7_distinguished_name* signerName(fz_context* ctx, pdf_pkcs7_signer* base)
{
    OpensslSigner* s = reinterpret_cast<OpensslSigner*>(base);
    pdf_pkcs7_distinguished_name* dn = static_cast<pdf_pkcs7_distinguished_name*>(
        fz_malloc_struct(ctx, pdf_pkcs7_distinguished_name));
    fz_try(ctx) {
        X509_NAME* subject = X509_get_subject_name(s->x509);
        dn->cn = nameEntry(ctx, subject, NID_commonName);
        dn->o = nameEntry(ctx, subject, NID_organizationName);
        dn->ou = nameEntry(ctx, subject, NID_organizationalUnitName);
        dn->email = nameEntry(ctx, subject, NID_pkcs9_emailAddress);
        dn->c = nameEntry(ctx, subject, NID_countryName);
    }
    fz_catch(ctx) {
        pdf_signature_drop_distinguished_name(ctx, dn);
        fz_rethrow(ctx);
    }
    return dn;
}

size_t signerMaxDigestSize(fz_context*, pdf_pkcs7_signer*)
{
    return WS_PKCS7_MAX_DIGEST_SIZE;
}

// Accepts a time-stamp reply only when it grants a signed token over exactly our digest.
ASN1_STRING* acceptedToken(const unsigned char* reply, int replyLen, const unsigned char digest[32])
{
    const unsigned char* p = reply;
    TS_RESP* resp = d2i_TS_RESP(nullptr, &p, replyLen);
    if (!resp)
        return nullptr;
    ASN1_STRING* result = nullptr;
    const long status = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(resp)));
    PKCS7* token = TS_RESP_get_token(resp);
    TS_TST_INFO* info = TS_RESP_get_tst_info(resp);
    if ((status == 0 || status == 1) && token && PKCS7_type_is_signed(token) && info) {
        TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info);
        ASN1_OCTET_STRING* hashed = TS_MSG_IMPRINT_get_msg(imprint);
        X509_ALGOR* algo = TS_MSG_IMPRINT_get_algo(imprint);
        if (algo && OBJ_obj2nid(algo->algorithm) == NID_sha256 && hashed && ASN1_STRING_length(hashed) == 32
            && memcmp(ASN1_STRING_get0_data(hashed), digest, 32) == 0) {
            unsigned char* der = nullptr;
            const int derLen = i2d_PKCS7(token, &der);
            if (derLen > 0) {
                result = ASN1_STRING_new();
                if (result && !ASN1_STRING_set(result, der, derLen)) {
                    ASN1_STRING_free(result);
                    result = nullptr;
                }
            }
            OPENSSL_free(der);
        }
    }
    if (!result)
        fprintf(stderr, "time-stamp reply refused; signing without a time stamp\n");
    TS_RESP_free(resp);
    return result;
}

// Asks the configured authority for a token over the signature value and adds it as an
// unsigned attribute. Any failure leaves the signature without a time stamp.
void addTimeStamp(PKCS7_SIGNER_INFO* si)
{
    const ws_tsa_settings tsa = ws_tsa_current_settings();
    if (tsa.port == 0 || !tsa.host[0] || !si->enc_digest)
        return;
    unsigned char digest[32];
    if (SHA256_Wrapper(ASN1_STRING_get0_data(si->enc_digest), static_cast<size_t>(ASN1_STRING_length(si->enc_digest)),
                       digest)
        != 32)
        return;
    std::vector<unsigned char> reply(8000);
    const int len = getTSAResult(tsa.host, tsa.port, tsa.path[0] ? tsa.path : "/", digest, 32, reply.data(), reply.size());
    if (len <= 0)
        return;
    ASN1_STRING* token = acceptedToken(reply.data(), len, digest);
    if (token && !PKCS7_add_attribute(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, token))
        ASN1_STRING_free(token);
}

size_t readBlock(fz_context* ctx, fz_stream* in, unsigned char* block, size_t size, bool* failed)
{
    size_t n = 0;
    fz_var(n);
    fz_try(ctx)
        n = fz_read(ctx, in, block, size);
    fz_catch(ctx)
        *failed = true;
    return n;
}

// Builds the DER container over all bytes of in. Returns its length, 0 when OpenSSL failed;
// -1 when reading the stream failed (the MuPDF error is then in ctx).
int buildContainer(fz_context* ctx, OpensslSigner* s, fz_stream* in, std::vector<unsigned char>& der)
{
    PKCS7* p7 = PKCS7_new();
    BIO* bio = nullptr;
    int result = 0;
    PKCS7_SIGNER_INFO* si = nullptr;
    if (!p7 || !PKCS7_set_type(p7, NID_pkcs7_signed))
        goto done;
    si = PKCS7_add_signature(p7, s->x509, s->pkey, EVP_sha256());
    if (!si || !PKCS7_add_signed_attribute(si, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data))
        || !PKCS7_add_certificate(p7, s->x509) || !PKCS7_content_new(p7, NID_pkcs7_data))
        goto done;
    // The intermediate authorities let a verifier that trusts only the root build the path.
    for (int i = 0; i < sk_X509_num(s->chain); ++i)
        if (!PKCS7_add_certificate(p7, sk_X509_value(s->chain, i)))
            goto done;
    PKCS7_set_detached(p7, 1);
    bio = PKCS7_dataInit(p7, nullptr);
    if (!bio)
        goto done;
    if (in) {
        unsigned char block[4096];
        for (;;) {
            bool failed = false;
            const size_t n = readBlock(ctx, in, block, sizeof block, &failed);
            if (failed) {
                result = -1;
                goto done;
            }
            if (n == 0)
                break;
            if (BIO_write(bio, block, static_cast<int>(n)) != static_cast<int>(n))
                goto done;
        }
    }
    if (!PKCS7_dataFinal(p7, bio))
        goto done;
    addTimeStamp(si);
    {
        const int len = i2d_PKCS7(p7, nullptr);
        if (len <= 0)
            goto done;
        der.resize(static_cast<size_t>(len));
        unsigned char* p = der.data();
        if (i2d_PKCS7(p7, &p) != len)
            goto done;
        result = len;
    }
done:
    BIO_free_all(bio);
    PKCS7_free(p7);
    return result;
}

int signerCreateDigest(fz_context* ctx, pdf_pkcs7_signer* base, fz_stream* in, unsigned char* digest, size_t digestLen)
{
    OpensslSigner* s = reinterpret_cast<OpensslSigner*>(base);
    std::vector<unsigned char>* der = new std::vector<unsigned char>();
    const int len = buildContainer(ctx, s, in, *der);
    const bool fits = len > 0 && (!digest || static_cast<size_t>(len) <= digestLen);
    if (fits && digest)
        memcpy(digest, der->data(), static_cast<size_t>(len));
    delete der;
    // A signature that cannot be made must fail the save: a document with an all-zero signature
    // would look signed to the user and be invalid everywhere.
    if (len < 0)
        fz_rethrow(ctx);
    if (len == 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "Failed to create signature");
    if (!fits)
        fz_throw(ctx, FZ_ERROR_GENERIC, "Signature too large (%d bytes, %zu reserved)", len, digestLen);
    return len;
}

// ---- reading the key file ----

enum class PfxError { None,
                      Open,
                      Invalid,
                      Password,
                      NoKey,
                      NoCert };

void walkBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* pw, int pwLen, EVP_PKEY** key,
              STACK_OF(X509) * certs, int depth)
{
    if (depth > 8)
        return;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        EVP_PKEY* k = nullptr;
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag:
            k = EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag));
            break;
        case NID_pkcs8ShroudedKeyBag: {
            PKCS8_PRIV_KEY_INFO* p8 = PKCS12_decrypt_skey(bag, pw, pwLen);
            if (p8) {
                k = EVP_PKCS82PKEY(p8);
                PKCS8_PRIV_KEY_INFO_free(p8);
            }
            break;
        }
        case NID_certBag:
            if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
                X509* x = PKCS12_SAFEBAG_get1_cert(bag);
                if (x && !sk_X509_push(certs, x))
                    X509_free(x);
            }
            break;
        case NID_safeContentsBag:
            walkBags(PKCS12_SAFEBAG_get0_safes(bag), pw, pwLen, key, certs, depth + 1);
            break;
        default:
            break;
        }
        if (k && !*key)
            *key = k;
        else
            EVP_PKEY_free(k);
    }
}

bool macMatches(PKCS12* p12, const char* pw)
{
    if (!PKCS12_mac_present(p12))
        return true;
    if (PKCS12_verify_mac(p12, pw, -1))
        return true;
    return !*pw && PKCS12_verify_mac(p12, nullptr, 0);
}

PfxError readPfx(const char* path, const char* pw, EVP_PKEY** keyOut, X509** certOut, STACK_OF(X509) * *chainOut)
{
    BIO* file = BIO_new_file(path, "rb");
    if (!file)
        return PfxError::Open;
    PKCS12* p12 = d2i_PKCS12_bio(file, nullptr);
    BIO_free(file);
    if (!p12)
        return PfxError::Invalid;
    if (!macMatches(p12, pw)) {
        PKCS12_free(p12);
        return PfxError::Password;
    }
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    PKCS12_free(p12);
    if (!safes)
        return PfxError::Invalid;
    const int pwLen = static_cast<int>(strlen(pw));
    EVP_PKEY* key = nullptr;
    STACK_OF(X509)* certs = sk_X509_new_null();
    for (int i = 0; certs && i < sk_PKCS7_num(safes); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes, i);
        STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
        const int nid = OBJ_obj2nid(safe->type);
        if (nid == NID_pkcs7_encrypted)
            bags = PKCS12_unpack_p7encdata(safe, pw, pwLen);
        else if (nid == NID_pkcs7_data)
            bags = PKCS12_unpack_p7data(safe);
        else
            continue;
        if (!bags)
            continue;
        walkBags(bags, pw, pwLen, &key, certs, 0);
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    // The certificate is the one that belongs to the key, wherever it sits among the bags.
    X509* cert = nullptr;
    for (int i = 0; key && certs && i < sk_X509_num(certs) && !cert; ++i) {
        X509* x = sk_X509_value(certs, i);
        if (X509_check_private_key(x, key))
            cert = x;
    }
    if (cert)
        X509_up_ref(cert);
    // Every other certificate of the file goes along, once each, in the file's order.
    STACK_OF(X509)* chain = cert ? sk_X509_new_null() : nullptr;
    for (int i = 0; chain && i < sk_X509_num(certs); ++i) {
        X509* x = sk_X509_value(certs, i);
        bool seen = X509_cmp(x, cert) == 0;
        for (int j = 0; j < sk_X509_num(chain) && !seen; ++j)
            seen = X509_cmp(x, sk_X509_value(chain, j)) == 0;
        if (!seen && X509_up_ref(x) && !sk_X509_push(chain, x))
            X509_free(x);
    }
    sk_X509_pop_free(certs, X509_free);
    ERR_clear_error();
    if (!key) {
        X509_free(cert);
        sk_X509_pop_free(chain, X509_free);
        return PfxError::NoKey;
    }
    if (!cert) {
        EVP_PKEY_free(key);
        return PfxError::NoCert;
    }
    *keyOut = key;
    *certOut = cert;
    *chainOut = chain;
    return PfxError::None;
}

// ---- verifier ----

int verifyCallback(int ok, X509_STORE_CTX* sctx)
{
    if (ok)
        return ok;
    if (X509_STORE_CTX_get_error_depth(sctx) > 5) {
        X509_STORE_CTX_set_error(sctx, X509_V_ERR_CERT_CHAIN_TOO_LONG);
        return 0;
    }
    switch (X509_STORE_CTX_get_error(sctx)) {
    // A signature made while the certificate was valid stays valid after it expires; key usage
    // and purpose markings of the authorities vary too much to refuse on them.
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
        X509_STORE_CTX_set_error(sctx, X509_V_OK);
        return 1;
    default:
        return 0;
    }
}

PKCS7* decodeContainer(const unsigned char* sig, size_t len)
{
    if (!sig || len == 0 || len > 2147483647u)
        return nullptr;
    const unsigned char* p = sig;
    return d2i_PKCS7(nullptr, &p, static_cast<long>(len));
}

STACK_OF(X509) * containerCerts(PKCS7* p7)
{
    if (PKCS7_type_is_signed(p7) && p7->d.sign)
        return p7->d.sign->cert;
    if (PKCS7_type_is_signedAndEnveloped(p7) && p7->d.signed_and_enveloped)
        return p7->d.signed_and_enveloped->cert;
    return nullptr;
}

X509* signerCertificate(PKCS7* p7, PKCS7_SIGNER_INFO* si)
{
    STACK_OF(X509)* certs = containerCerts(p7);
    if (!certs || !si || !si->issuer_and_serial)
        return nullptr;
    return X509_find_by_issuer_and_serial(certs, si->issuer_and_serial->issuer, si->issuer_and_serial->serial);
}

X509_STORE* newTrustStore()
{
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    X509_STORE_set_default_paths(store);
    {
        std::lock_guard<std::mutex> lock(anchorsMutex);
        for (X509* x : trustAnchors)
            X509_STORE_add_cert(store, x);
    }
    X509_STORE_set_verify_cb(store, verifyCallback);
    ERR_clear_error();
    return store;
}

pdf_signature_error checkCertificate(const unsigned char* sig, size_t len)
{
    PKCS7* p7 = decodeContainer(sig, len);
    if (!p7)
        return PDF_SIGNATURE_ERROR_UNKNOWN;
    pdf_signature_error result = PDF_SIGNATURE_ERROR_OKAY;
    STACK_OF(PKCS7_SIGNER_INFO)* sis = PKCS7_get_signer_info(p7);
    STACK_OF(X509)* certs = containerCerts(p7);
    X509_STORE* store = nullptr;
    if (!sis || sk_PKCS7_SIGNER_INFO_num(sis) == 0)
        result = PDF_SIGNATURE_ERROR_NO_SIGNATURES;
    else if (!certs)
        result = PDF_SIGNATURE_ERROR_NO_CERTIFICATE;
    else if (!(store = newTrustStore()))
        result = PDF_SIGNATURE_ERROR_UNKNOWN;
    for (int i = 0; result == PDF_SIGNATURE_ERROR_OKAY && i < sk_PKCS7_SIGNER_INFO_num(sis); ++i) {
        X509* x = signerCertificate(p7, sk_PKCS7_SIGNER_INFO_value(sis, i));
        if (!x) {
            result = PDF_SIGNATURE_ERROR_NO_CERTIFICATE;
            break;
        }
        const int ku = X509_get_ext_by_NID(x, NID_key_usage, -1);
        if (ku >= 0)
            X509_EXTENSION_free(X509_delete_ext(x, ku));
        X509_STORE_CTX* sctx = X509_STORE_CTX_new();
        if (!sctx || !X509_STORE_CTX_init(sctx, store, x, certs)) {
            X509_STORE_CTX_free(sctx);
            result = PDF_SIGNATURE_ERROR_UNKNOWN;
            break;
        }
        X509_STORE_CTX_set_purpose(sctx, X509_PURPOSE_SMIME_SIGN);
        const int ok = X509_verify_cert(sctx);
        const int err = X509_STORE_CTX_get_error(sctx);
        X509_STORE_CTX_free(sctx);
        if (ok == 1)
            continue;
        // Whatever stops the chain from reaching a trusted authority means "not trusted"; it
        // never passes as trusted.
        if (err == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)
            result = PDF_SIGNATURE_ERROR_SELF_SIGNED;
        else if (err == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN)
            result = PDF_SIGNATURE_ERROR_SELF_SIGNED_IN_CHAIN;
        else
            result = PDF_SIGNATURE_ERROR_NOT_TRUSTED;
    }
    X509_STORE_free(store);
    PKCS7_free(p7);
    ERR_clear_error();
    return result;
}

// OpenSSL BIO that reads a MuPDF stream.
struct StreamReader
{
    fz_context* ctx;
    fz_stream* stm;
    bool failed;
};

int streamRead(BIO* b, char* buf, int size)
{
    StreamReader* r = static_cast<StreamReader*>(BIO_get_data(b));
    if (!r || size <= 0)
        return 0;
    size_t n = 0;
    fz_var(n);
    fz_try(r->ctx)
        n = fz_read(r->ctx, r->stm, reinterpret_cast<unsigned char*>(buf), static_cast<size_t>(size));
    fz_catch(r->ctx) {
        r->failed = true;
        return -1;
    }
    return static_cast<int>(n);
}

long streamCtrl(BIO*, int cmd, long, void*)
{
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

BIO_METHOD* streamMethod()
{
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "segment reader");
        BIO_meth_set_read(m, streamRead);
        BIO_meth_set_ctrl(m, streamCtrl);
        BIO_meth_set_create(m, [](BIO* b) { BIO_set_init(b, 1); return 1; });
        return m;
    }();
    return method;
}

pdf_signature_error checkDigest(fz_context* ctx, fz_stream* in, const unsigned char* sig, size_t len)
{
    PKCS7* p7 = decodeContainer(sig, len);
    if (!p7)
        return PDF_SIGNATURE_ERROR_UNKNOWN;
    StreamReader reader = { ctx, in, false };
    BIO* source = BIO_new(streamMethod());
    BIO* p7bio = nullptr;
    pdf_signature_error result = PDF_SIGNATURE_ERROR_OKAY;
    STACK_OF(PKCS7_SIGNER_INFO)* sis = PKCS7_get_signer_info(p7);
    if (!source) {
        result = PDF_SIGNATURE_ERROR_UNKNOWN;
    } else {
        BIO_set_data(source, &reader);
        p7bio = PKCS7_dataInit(p7, source);
        if (!p7bio) {
            BIO_free(source);
            result = PDF_SIGNATURE_ERROR_UNKNOWN;
        }
    }
    if (result == PDF_SIGNATURE_ERROR_OKAY) {
        char block[3072];
        while (BIO_read(p7bio, block, sizeof block) > 0) {
        }
        if (reader.failed)
            result = PDF_SIGNATURE_ERROR_UNKNOWN;
    }
    if (result == PDF_SIGNATURE_ERROR_OKAY && (!sis || sk_PKCS7_SIGNER_INFO_num(sis) == 0))
        result = PDF_SIGNATURE_ERROR_NO_SIGNATURES;
    for (int i = 0; result == PDF_SIGNATURE_ERROR_OKAY && i < sk_PKCS7_SIGNER_INFO_num(sis); ++i) {
        PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(sis, i);
        X509* x = signerCertificate(p7, si);
        if (!x) {
            result = PDF_SIGNATURE_ERROR_UNKNOWN;
            break;
        }
        ERR_clear_error();
        if (PKCS7_signatureVerify(p7bio, p7, si, x) <= 0)
            result = ERR_GET_REASON(ERR_peek_last_error()) == PKCS7_R_DIGEST_FAILURE
                ? PDF_SIGNATURE_ERROR_DIGEST_FAILURE
                : PDF_SIGNATURE_ERROR_UNKNOWN;
    }
    BIO_free_all(p7bio);
    PKCS7_free(p7);
    ERR_clear_error();
    return result;
}

void verifierDrop(fz_context* ctx, pdf_pkcs7_verifier* v)
{
    fz_free(ctx, v);
}

pdf_signature_error verifierCheckCertificate(fz_context*, pdf_pkcs7_verifier*, unsigned char* sig, size_t len)
{
    return checkCertificate(sig, len);
}

pdf_signature_error verifierCheckDigest(fz_context* ctx, pdf_pkcs7_verifier*, fz_stream* in, unsigned char* sig, size_t len)
{
    if (len > 2147483647u)
        fz_throw(ctx, FZ_ERROR_GENERIC, "Signature length too large");
    return checkDigest(ctx, in, sig, len);
}

pdf_pkcs7_distinguished_name* verifierSignatory(fz_context* ctx, pdf_pkcs7_verifier*, unsigned char* sig, size_t len)
{
    pdf_pkcs7_designated_name* full = pkcs7_openssl_signatory(ctx, sig, len);
    if (!full)
        return nullptr;
    pdf_pkcs7_distinguished_name* dn = static_cast<pdf_pkcs7_distinguished_name*>(
        fz_calloc_no_throw(ctx, 1, sizeof(pdf_pkcs7_distinguished_name)));
    if (dn) {
        dn->cn = full->cn;
        dn->o = full->o;
        dn->ou = full->ou;
        dn->email = full->email;
        dn->c = full->c;
        full->cn = full->o = full->ou = full->email = full->c = nullptr;
    }
    pdf_signature_drop_designated_name(ctx, full);
    return dn;
}

} // namespace

void pkcs7_openssl_load_providers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                            nullptr);
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
        ERR_clear_error();
    });
}

void pdf_signature_drop_designated_name(fz_context* ctx, pdf_pkcs7_designated_name* dn)
{
    if (!dn)
        return;
    char* fields[] = { dn->cn, dn->o, dn->ou, dn->email, dn->c, dn->serial, dn->sigalg, dn->issuer, dn->notBefore,
                       dn->notAfter };
    for (char* f : fields)
        fz_free(ctx, f);
    fz_free(ctx, dn);
}

pdf_pkcs7_signer* pkcs7_openssl_read_pfx(fz_context* ctx, const char* pfxPath, const char* password)
{
    if (!pfxPath)
        fz_throw(ctx, FZ_ERROR_GENERIC, "Can't open pfx file: %s", "(null)");
    pkcs7_openssl_load_providers();
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    const PfxError err = readPfx(pfxPath, password ? password : "", &key, &cert, &chain);
    switch (err) {
    case PfxError::Open:
        fz_throw(ctx, FZ_ERROR_GENERIC, "Can't open pfx file: %s", pfxPath);
    case PfxError::Invalid:
        fz_throw(ctx, FZ_ERROR_GENERIC, "Invalid pfx file: %s", pfxPath);
    case PfxError::Password:
        fz_throw(ctx, FZ_ERROR_GENERIC, "Invalid pfx password");
    case PfxError::NoKey:
        fz_throw(ctx, FZ_ERROR_GENERIC, "Failed to obtain public key");
    case PfxError::NoCert:
        fz_throw(ctx, FZ_ERROR_GENERIC, "Failed to obtain certificate");
    case PfxError::None:
        break;
    }
    OpensslSigner* s = static_cast<OpensslSigner*>(fz_calloc_no_throw(ctx, 1, sizeof(OpensslSigner)));
    if (!s) {
        X509_free(cert);
        EVP_PKEY_free(key);
        sk_X509_pop_free(chain, X509_free);
        fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
    }
    s->base.keep = signerKeep;
    s->base.drop = signerDrop;
    s->base.get_signing_name = signerName;
    s->base.max_digest_size = signerMaxDigestSize;
    s->base.create_digest = signerCreateDigest;
    s->refs = 1;
    s->x509 = cert;
    s->pkey = key;
    s->chain = chain;
    return &s->base;
}

pdf_pkcs7_designated_name* pkcs7_openssl_signer_designated_name(fz_context* ctx, pdf_pkcs7_signer* base)
{
    OpensslSigner* s = reinterpret_cast<OpensslSigner*>(base);
    pdf_pkcs7_designated_name* dn = static_cast<pdf_pkcs7_designated_name*>(
        fz_calloc(ctx, 1, sizeof(pdf_pkcs7_designated_name)));
    fz_try(ctx)
        fillSubject(ctx, dn, s->x509);
    fz_catch(ctx) {
        pdf_signature_drop_designated_name(ctx, dn);
        fz_rethrow(ctx);
    }
    return dn;
}

pdf_pkcs7_designated_name* pkcs7_openssl_signatory(fz_context* ctx, const unsigned char* sig, size_t len)
{
    if (len > 2147483647u)
        fz_throw(ctx, FZ_ERROR_GENERIC, "Signature length too large");
    PKCS7* p7 = decodeContainer(sig, len);
    if (!p7)
        return nullptr;
    STACK_OF(PKCS7_SIGNER_INFO)* sis = PKCS7_get_signer_info(p7);
    X509* x = sis && sk_PKCS7_SIGNER_INFO_num(sis) > 0 ? signerCertificate(p7, sk_PKCS7_SIGNER_INFO_value(sis, 0)) : nullptr;
    if (!x) {
        PKCS7_free(p7);
        return nullptr;
    }
    pdf_pkcs7_designated_name* dn = static_cast<pdf_pkcs7_designated_name*>(
        fz_calloc_no_throw(ctx, 1, sizeof(pdf_pkcs7_designated_name)));
    if (!dn) {
        PKCS7_free(p7);
        fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
    }
    fz_try(ctx) {
        fillSubject(ctx, dn, x);
        fillCertificateDetails(ctx, dn, x);
    }
    fz_always(ctx)
        PKCS7_free(p7);
    fz_catch(ctx) {
        pdf_signature_drop_designated_name(ctx, dn);
        fz_rethrow(ctx);
    }
    return dn;
}

pdf_pkcs7_verifier* pkcs7_openssl_new_verifier(fz_context* ctx)
{
    pkcs7_openssl_load_providers();
    OpensslVerifier* v = static_cast<OpensslVerifier*>(fz_calloc(ctx, 1, sizeof(OpensslVerifier)));
    v->base.drop = verifierDrop;
    v->base.check_certificate = verifierCheckCertificate;
    v->base.check_digest = verifierCheckDigest;
    v->base.get_signatory = verifierSignatory;
    return &v->base;
}

int pkcs7_openssl_add_trust_anchors(const char* pemPath)
{
    BIO* file = pemPath ? BIO_new_file(pemPath, "r") : nullptr;
    if (!file)
        return 0;
    int added = 0;
    std::lock_guard<std::mutex> lock(anchorsMutex);
    while (X509* x = PEM_read_bio_X509(file, nullptr, nullptr, nullptr)) {
        trustAnchors.push_back(x);
        ++added;
    }
    BIO_free(file);
    ERR_clear_error();
    return added;
}

int pkcs7_openssl_add_trust_anchor_folder(const char* folder)
{
    DIR* d = folder ? opendir(folder) : nullptr;
    if (!d)
        return 0;
    std::vector<std::string> files;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0)
            continue;
        std::string suffix = name.substr(dot + 1);
        for (char& c : suffix)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (suffix != "pem" && suffix != "crt" && suffix != "cer")
            continue;
        const std::string path = std::string(folder) + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.push_back(path);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    int added = 0;
    for (const std::string& f : files)
        added += pkcs7_openssl_add_trust_anchors(f.c_str());
    return added;
}

void pkcs7_openssl_clear_trust_anchors()
{
    std::lock_guard<std::mutex> lock(anchorsMutex);
    for (X509* x : trustAnchors)
        X509_free(x);
    trustAnchors.clear();
}

int SHA256_Wrapper(const unsigned char* data, size_t length, unsigned char* out)
{
    unsigned int len = 0;
    return EVP_Digest(data, length, out, &len, EVP_sha256(), nullptr) ? static_cast<int>(len) : 0;
}

int SHA1_Wrapper(const unsigned char* data, size_t length, unsigned char* out)
{
    unsigned int len = 0;
    return EVP_Digest(data, length, out, &len, EVP_sha1(), nullptr) ? static_cast<int>(len) : 0;
}
