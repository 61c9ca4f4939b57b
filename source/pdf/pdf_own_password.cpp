/*
 * Tests whether a password is a document's owner password under the standard security handler,
 * only reading its crypt values. Up to revision 4, the password in PDFDocEncoding yields an RC4
 * key that decrypts /O into a padded user password, which is then checked against /U. For
 * revisions 5 and 6, the password bytes are hashed with the owner salt and /U's 48 bytes and
 * compared with the first 32 bytes of /O.
 */
#include "pdf_own_password.h"

#include <cstring>

namespace {

const unsigned char kPadding[32] = {
    0x28, 0xbf, 0x4e, 0x5e, 0x4e, 0x75, 0x8a, 0x41, 0x64, 0x00, 0x4e, 0x56, 0xff, 0xfa, 0x01, 0x08,
    0x2e, 0x2e, 0x00, 0xb6, 0xd0, 0x68, 0x3e, 0x80, 0x2f, 0x0c, 0xa9, 0xfe, 0x64, 0x53, 0x69, 0x7a
};

const int kMaxPassword = 2047;

// Revision 4 and lower take the password in PDFDocEncoding; characters it cannot hold are dropped.
size_t toPdfDocEncoding(const char* utf8, unsigned char* out)
{
    size_t n = 0;
    const char* p = utf8;
    // Each UTF-8 character is found by a linear search over the 256 codes. A character with no
    // code adds nothing to the output.
    while (*p && n < static_cast<size_t>(kMaxPassword)) {
        int rune = 0;
        p += fz_chartorune(&rune, p);
        for (int b = 0; b < 256; ++b) {
            if (fz_unicode_from_pdf_doc_encoding[b] == rune) {
                out[n++] = static_cast<unsigned char>(b);
                break;
            }
        }
    }
    return n;
}

void padPassword(const unsigned char* pw, size_t len, unsigned char out[32])
{
    // Only the first 32 bytes count. A shorter password is completed from the start of kPadding;
    // for example, 5 password bytes take its first 27 bytes.
    if (len > 32)
        len = 32;
    memcpy(out, pw, len);
    memcpy(out + len, kPadding, 32 - len);
}

bool firstId(fz_context* ctx, pdf_document* doc, const unsigned char** id, size_t* idLen)
{
    pdf_obj* ids = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(ID));
    pdf_obj* first = pdf_array_get(ctx, ids, 0);
    // Without an /ID string the ID is taken as zero bytes and the hashes go on without it. Callers
    // ignore the result.
    if (!pdf_is_string(ctx, first)) {
        *id = reinterpret_cast<const unsigned char*>("");
        *idLen = 0;
        return false;
    }
    *id = reinterpret_cast<const unsigned char*>(pdf_to_str_buf(ctx, first));
    *idLen = pdf_to_str_len(ctx, first);
    return true;
}

int keyLength(fz_context* ctx, pdf_crypt* crypt, int revision)
{
    // Revision 2 always uses 5 bytes. Later ones take /Length in bits clamped to 5..16 bytes, so
    // 128 gives 16.
    if (revision == 2)
        return 5;
    int n = pdf_crypt_length(ctx, crypt) / 8;
    if (n < 5)
        n = 5;
    if (n > 16)
        n = 16;
    return n;
}

// Algorithm 2 of the standard security handler: the file key from a (padded) user password.
void computeFileKey(fz_context* ctx, pdf_document* doc, pdf_crypt* crypt, int revision, int n,
                    const unsigned char pw[32], unsigned char key[16])
{
    unsigned char digest[16];
    fz_md5 md5;
    fz_md5_init(&md5);
    fz_md5_update(&md5, pw, 32);
    fz_md5_update(&md5, pdf_crypt_owner_password(ctx, crypt), 32);
    unsigned int p = static_cast<unsigned int>(pdf_crypt_permissions(ctx, crypt));
    unsigned char pb[4] = { static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 8),
                            static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 24) };
    fz_md5_update(&md5, pb, 4);
    const unsigned char* id = nullptr;
    size_t idLen = 0;
    firstId(ctx, doc, &id, &idLen);
    fz_md5_update(&md5, id, idLen);
    if (revision >= 4 && !pdf_crypt_encrypt_metadata(ctx, crypt)) {
        static const unsigned char ff[4] = { 0xff, 0xff, 0xff, 0xff };
        fz_md5_update(&md5, ff, 4);
    }
    fz_md5_final(&md5, digest);
    // From revision 3, only the first n bytes of the digest are rehashed 50 times, and callers use
    // just those n bytes as the key.
    if (revision >= 3) {
        for (int i = 0; i < 50; ++i) {
            fz_md5_init(&md5);
            fz_md5_update(&md5, digest, n);
            fz_md5_final(&md5, digest);
        }
    }
    memcpy(key, digest, 16);
}

// Algorithms 4 and 5: does this padded password authenticate as the user password?
bool userPasswordMatches(fz_context* ctx, pdf_document* doc, pdf_crypt* crypt, int revision,
                         const unsigned char pw[32])
{
    const int n = keyLength(ctx, crypt, revision);
    unsigned char key[16];
    computeFileKey(ctx, doc, crypt, revision, n, pw, key);
    const unsigned char* u = pdf_crypt_user_password(ctx, crypt);
    fz_arc4 arc4;
    // Revision 2 RC4-encrypts the padding and compares all 32 bytes of /U. Later revisions encrypt
    // an MD5 of padding and ID, then make 19 more passes with each key byte XORed with the pass
    // number, and compare only the first 16 bytes.
    if (revision == 2) {
        unsigned char out[32];
        fz_arc4_init(&arc4, key, n);
        fz_arc4_encrypt(&arc4, out, kPadding, 32);
        return memcmp(out, u, 32) == 0;
    }
    unsigned char digest[16];
    fz_md5 md5;
    fz_md5_init(&md5);
    fz_md5_update(&md5, kPadding, 32);
    const unsigned char* id = nullptr;
    size_t idLen = 0;
    firstId(ctx, doc, &id, &idLen);
    fz_md5_update(&md5, id, idLen);
    fz_md5_final(&md5, digest);
    fz_arc4_init(&arc4, key, n);
    fz_arc4_encrypt(&arc4, digest, digest, 16);
    for (int x = 1; x <= 19; ++x) {
        unsigned char xkey[16];
        for (int i = 0; i < n; ++i)
            xkey[i] = static_cast<unsigned char>(key[i] ^ x);
        fz_arc4_init(&arc4, xkey, n);
        fz_arc4_encrypt(&arc4, digest, digest, 16);
    }
    return memcmp(digest, u, 16) == 0;
}

// Algorithm 7: recover the user password from /O with the owner password, then test it.
bool ownerMatchesRc4(fz_context* ctx, pdf_document* doc, pdf_crypt* crypt, int revision,
                     const unsigned char* pw, size_t len)
{
    const int n = keyLength(ctx, crypt, revision);
    unsigned char padded[32];
    padPassword(pw, len, padded);
    unsigned char key[16];
    fz_md5 md5;
    fz_md5_init(&md5);
    fz_md5_update(&md5, padded, 32);
    fz_md5_final(&md5, key);
    if (revision >= 3) {
        for (int i = 0; i < 50; ++i) {
            fz_md5_init(&md5);
            fz_md5_update(&md5, key, n);
            fz_md5_final(&md5, key);
        }
    }
    unsigned char userpass[32];
    fz_arc4 arc4;
    if (revision == 2) {
        fz_arc4_init(&arc4, key, n);
        fz_arc4_encrypt(&arc4, userpass, pdf_crypt_owner_password(ctx, crypt), 32);
    } else {
        memcpy(userpass, pdf_crypt_owner_password(ctx, crypt), 32);
        // The 20 RC4 passes run in reverse, from key XOR 19 down to the plain key, undoing the
        // order in which /O was written.
        for (int x = 19; x >= 0; --x) {
            unsigned char xkey[16];
            for (int i = 0; i < n; ++i)
                xkey[i] = static_cast<unsigned char>(key[i] ^ x);
            fz_arc4_init(&arc4, xkey, n);
            fz_arc4_encrypt(&arc4, userpass, userpass, 32);
        }
    }
    return userPasswordMatches(ctx, doc, crypt, revision, userpass);
}

// Algorithm 2.B (revision 6) or plain SHA-256 (revision 5) over password, salt and user data.
void hardenedHash(int revision, const unsigned char* pw, size_t pwLen, const unsigned char* salt,
                  const unsigned char* udata, unsigned char out[32])
{
    if (pwLen > 127)
        pwLen = 127;
    unsigned char block[64];
    fz_sha256 sha256;
    fz_sha256_init(&sha256);
    fz_sha256_update(&sha256, pw, pwLen);
    fz_sha256_update(&sha256, salt, 8);
    if (udata)
        fz_sha256_update(&sha256, udata, 48);
    fz_sha256_final(&sha256, block);
    if (revision == 5) {
        memcpy(out, block, 32);
        return;
    }

    const size_t udataLen = udata ? 48 : 0;
    int blockSize = 32;
    // One round's input is at most 127 password bytes, 64 hash bytes and 48 bytes of /U, repeated
    // 64 times: 239 × 64 = 15296 bytes per buffer.
    const size_t maxRound = 127 + 64 + 48;
    unsigned char* data = static_cast<unsigned char*>(malloc(maxRound * 64));
    unsigned char* enc = static_cast<unsigned char*>(malloc(maxRound * 64));
    if (!data || !enc) {
        free(data);
        free(enc);
        memset(out, 0, 32);
        return;
    }
    size_t dataLen = 0;
    // At least 64 rounds run; after that the loop continues while the round number is below the
    // last encrypted byte plus 32. The second test is evaluated only from i = 64, so enc is filled
    // before it is read.
    for (int i = 0; i < 64 || i < enc[dataLen * 64 - 1] + 32; ++i) {
        dataLen = pwLen + blockSize + udataLen;
        memcpy(data, pw, pwLen);
        memcpy(data + pwLen, block, blockSize);
        if (udata)
            memcpy(data + pwLen + blockSize, udata, udataLen);
        for (int j = 1; j < 64; ++j)
            memcpy(data + j * dataLen, data, dataLen);

        fz_aes aes;
        unsigned char iv[16];
        memcpy(iv, block + 16, 16);
        fz_aes_setkey_enc(&aes, block, 128);
        // AES-128-CBC uses the first 16 hash bytes as key and the next 16 as IV. For example, 10
        // password bytes, a 32-byte hash and /U give 90 × 64 = 5760 bytes.
        fz_aes_crypt_cbc(&aes, FZ_AES_ENCRYPT, dataLen * 64, iv, data, enc);

        int sum = 0;
        for (int j = 0; j < 16; ++j)
            sum += enc[j];
        // The sum of the first 16 bytes modulo 3 picks the next hash: 0 for SHA-256, 1 for
        // SHA-384, 2 for SHA-512. This also sets how many hash bytes the next round copies.
        blockSize = 32 + (sum % 3) * 16;
        if (blockSize == 32) {
            fz_sha256 s;
            fz_sha256_init(&s);
            fz_sha256_update(&s, enc, dataLen * 64);
            fz_sha256_final(&s, block);
        } else if (blockSize == 48) {
            fz_sha384 s;
            fz_sha384_init(&s);
            fz_sha384_update(&s, enc, dataLen * 64);
            fz_sha384_final(&s, block);
        } else {
            fz_sha512 s;
            fz_sha512_init(&s);
            fz_sha512_update(&s, enc, dataLen * 64);
            fz_sha512_final(&s, block);
        }
    }
    memcpy(out, block, 32);
    free(data);
    free(enc);
}

} // namespace

int pdf_authenticate_ownPassword(fz_context* ctx, pdf_document* doc, const char* password)
{
    // -1 means there is nothing to test; otherwise the result is 1 for a match and 0 for none.
    if (!doc || !doc->crypt)
        return -1;
    pdf_crypt* crypt = doc->crypt;
    const int revision = pdf_crypt_revision(ctx, crypt);

    unsigned char pw[kMaxPassword + 1];
    size_t len = 0;
    const char* text = password ? password : "";
    if (revision <= 4) {
        len = toPdfDocEncoding(text, pw);
    } else {
        // From revision 5 the password is used as its UTF-8 bytes, cut at 2047 here and at 127 by
        // the hash.
        len = strlen(text);
        if (len > static_cast<size_t>(kMaxPassword))
            len = kMaxPassword;
        memcpy(pw, text, len);
    }
    pw[len] = 0;

    if (revision <= 4)
        return ownerMatchesRc4(ctx, doc, crypt, revision, pw, len) ? 1 : 0;

    const unsigned char* o = pdf_crypt_owner_password(ctx, crypt);
    const unsigned char* u = pdf_crypt_user_password(ctx, crypt);
    unsigned char hash[32];
    // /O holds the 32-byte hash followed by the 8-byte owner validation salt at offset 32.
    hardenedHash(revision, pw, len, o + 32, u, hash);
    return memcmp(hash, o, 32) == 0 ? 1 : 0;
}
