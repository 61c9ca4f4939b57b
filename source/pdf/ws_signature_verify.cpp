/*
 * Reads the signed signature fields of a PDF, checks each one, and returns a linked list of
 * key/value text records; it also rewrites an unsigned file with garbage collection. signatureInfo
 * gathers signed widgets from every page, sorts them by object number, and hands each to
 * buildRecord together with the first two byte ranges of the signature after it.
 * ws_pdf_signature_hash_bytes uses those ranges to stop the hashed bytes at the "%%EOF" line that
 * ends the signed revision. ws_garbage_collect refuses signed documents, rewrites the file through
 * cleanOver, and then swaps the caller's handle for a freshly opened one.
 */
#include "ws_signature_verify.h"

#include "pkcs7-openssl/pkcs7_openssl.h"

#include <algorithm>
#include "ws_atomic_save.h"
#include "pdf_unreadable_objects.h"
#include "ws_settled_xref.h"
#include "ws_written_check.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// kEofLen is the length of the marker without its terminating zero, so the two must change
// together.
const char kEof[] = "%%EOF";
const size_t kEofLen = 5;

// Offset of the first (or last) "%%EOF" inside [start, end) of the file, -1 when there is none.
int64_t findEof(fz_context* ctx, fz_stream* file, int64_t start, int64_t end, bool last)
{
    // The file is scanned in blocks of 64 KiB held on the stack. Each block is read only after a
    // fresh seek, so the stream position left by an earlier call does not matter.
    unsigned char block[65536];
    int64_t found = -1;
    int64_t pos = start;
    while (pos < end) {
        size_t want = sizeof block;
        if (end - pos < static_cast<int64_t>(want))
            want = static_cast<size_t>(end - pos);
        fz_seek(ctx, file, pos, SEEK_SET);
        const size_t n = fz_read(ctx, file, block, want);
        // A read of fewer than five bytes cannot hold a marker; a read of zero bytes at the end of
        // the file also ends the loop here.
        if (n < kEofLen)
            break;
        // With last unset the first hit is returned. With last set, each hit overwrites found, so
        // the highest offset wins.
        for (size_t i = 0; i + kEofLen <= n; ++i) {
            if (memcmp(block + i, kEof, kEofLen) == 0) {
                found = pos + static_cast<int64_t>(i);
                if (!last)
                    return found;
            }
        }
        // A short read means the stream has ended, so nothing lies beyond this block.
        if (n < want)
            break;
        // The next block begins four bytes before this one ended. With n = 65536 and pos = 0, the
        // next pos is 65532, so a marker at 65534..65538 is seen whole at i = 2. A marker wholly
        // inside the first block cannot fit in that 4-byte overlap, so no hit is counted twice.
        pos += static_cast<int64_t>(n - (kEofLen - 1)); // overlap, so a marker across blocks is seen
    }
    return found;
}

// End of the line that holds "%%EOF" at eof: the marker and its end-of-line bytes.
int64_t endOfEofLine(fz_context* ctx, fz_stream* file, int64_t eof)
{
    // CRLF adds two bytes, a lone LF or CR adds one, anything else adds none. For a marker at 1000
    // followed by "\r\n", the result is 1007.
    unsigned char tail[2] = { 0, 0 };
    fz_seek(ctx, file, eof + static_cast<int64_t>(kEofLen), SEEK_SET);
    const size_t n = fz_read(ctx, file, tail, 2);
    int64_t end = eof + static_cast<int64_t>(kEofLen);
    if (n >= 1 && tail[0] == '\r' && n == 2 && tail[1] == '\n')
        end += 2;
    else if (n >= 1 && (tail[0] == '\n' || tail[0] == '\r'))
        end += 1;
    return end;
}

// Leaves doc->file positioned at its end; every reader here seeks before it reads.
int64_t fileLength(fz_context* ctx, pdf_document* doc)
{
    fz_seek(ctx, doc->file, 0, SEEK_END);
    return fz_tell(ctx, doc->file);
}

// num is the object number used for sorting; page is the zero-based page index; obj holds a
// reference that signatureInfo's always block releases.
struct SignedWidget
{
    int num;
    int page;
    pdf_obj* obj; // kept
};

char* copyText(fz_context* ctx, const char* s)
{
    return s ? fz_strdup(ctx, s) : nullptr;
}

// The bytes of a PDF string as they are (the short form keeps the document's encoding).
char* rawString(fz_context* ctx, pdf_obj* s)
{
    if (!pdf_is_string(ctx, s))
        return nullptr;
    const size_t len = pdf_to_str_len(ctx, s);
    char* out = static_cast<char*>(fz_malloc(ctx, len + 1));
    memcpy(out, pdf_to_str_buf(ctx, s), len);
    out[len] = 0;
    return out;
}

char* utf8String(fz_context* ctx, pdf_obj* s)
{
    return pdf_is_string(ctx, s) ? fz_strdup(ctx, pdf_to_text_string(ctx, s)) : nullptr;
}

// Returns null when /M is missing or when pdf_to_date gives zero or less. Otherwise the time is
// formatted to the minute in the local time zone.
char* signingTime(fz_context* ctx, pdf_obj* v)
{
    pdf_obj* m = pdf_dict_get(ctx, v, PDF_NAME(M));
    if (!pdf_is_string(ctx, m))
        return nullptr;
    const int64_t secs = pdf_to_date(ctx, m);
    if (secs <= 0)
        return nullptr;
    const time_t t = static_cast<time_t>(secs);
    struct tm local;
    if (!localtime_r(&t, &local))
        return nullptr;
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return fz_strdup(ctx, text);
}

// Renders the widget at three times scale in RGB with alpha and returns a base64 PNG data URI. On
// any error it warns and returns null, so the record is still built without a picture.
char* appearancePng(fz_context* ctx, pdf_annot* annot)
{
    fz_pixmap* pix = nullptr;
    fz_buffer* png = nullptr;
    fz_buffer* text = nullptr;
    char* result = nullptr;
    fz_var(result);
    fz_var(pix);
    fz_var(png);
    fz_var(text);
    fz_try(ctx) {
        // An invisible signature (empty rectangle, no appearance) has no picture: MuPDF gives
        // no pixmap for it, and no PNG for an empty one.
        pix = pdf_new_pixmap_from_annot(ctx, annot, fz_scale(3, 3), fz_device_rgb(ctx), nullptr, 1);
        if (pix && pix->w > 0 && pix->h > 0)
            png = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
        // Leaving the fz_try block with break still runs the fz_always block, so the pixmap and
        // buffers are freed.
        if (!png || png->len == 0)
            break;
        // This is only a starting capacity: base64 needs four characters for every three bytes,
        // and the 32 spare cover the 22-character prefix. Appending grows the buffer if it is
        // short.
        text = fz_new_buffer(ctx, png->len * 4 / 3 + 32);
        fz_append_string(ctx, text, "data:image/png;base64,");
        fz_append_base64(ctx, text, png->data, png->len, 0);
        result = fz_strdup(ctx, fz_string_from_buffer(ctx, text));
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_drop_buffer(ctx, png);
        fz_drop_buffer(ctx, text);
    }
    fz_catch(ctx) {
        fz_warn(ctx, "signature picture: %s", fz_caught_message(ctx));
        result = nullptr;
    }
    return result;
}

// Builds one record with 9 pairs, or 17 in long form. Keys point at the static arrays and are
// never freed; each value is a separate allocation and stays null when its source is absent. On a
// throw the partial record is freed and the error is rethrown.
ws_signature_info* buildRecord(fz_context* ctx, pdf_document* doc, pdf_pkcs7_verifier* verifier, pdf_page* page,
                               const SignedWidget& w, const fz_range* next, bool longForm)
{
    static const char* const shortKeys[] = { "name", "reason", "location", "contact", "time", "rect", "num", "check",
                                             "change" };
    static const char* const longKeys[] = { "imgBase64", "signer", "cer_SN", "cer_sigalg", "cer_issuer", "cer_start",
                                            "cer_end", "o" };
    const int count = longForm ? 17 : 9;
    ws_signature_info* node = static_cast<ws_signature_info*>(fz_calloc(ctx, 1, sizeof(ws_signature_info)));
    pdf_pkcs7_designated_name* dn = nullptr;
    char* contents = nullptr;
    char* verdict = nullptr;
    fz_var(dn);
    fz_var(contents);
    fz_var(verdict);
    fz_try(ctx) {
        // fz_calloc zeroes every value, so fields that are never set stay null and
        // ws_drop_signature_info frees only what was assigned.
        node->pairs = static_cast<ws_signature_pair*>(fz_calloc(ctx, static_cast<size_t>(count), sizeof(ws_signature_pair)));
        node->count = count;
        for (int i = 0; i < 9; ++i)
            node->pairs[i].key = shortKeys[i];
        for (int i = 9; i < count; ++i)
            node->pairs[i].key = longKeys[i - 9];

        pdf_obj* v = pdf_dict_get(ctx, w.obj, PDF_NAME(V));
        const size_t len = pdf_signature_contents(ctx, doc, w.obj, &contents);
        // dn is null when no signatory can be read from the contents; the name and the certificate
        // fields then stay null.
        dn = pkcs7_openssl_signatory(ctx, reinterpret_cast<unsigned char*>(contents), len);
        ws_signature_pair* p = node->pairs;
        p[0].value = dn ? copyText(ctx, dn->cn) : nullptr;
        pdf_obj* reason = pdf_dict_get(ctx, v, PDF_NAME(Reason));
        pdf_obj* location = pdf_dict_get(ctx, v, PDF_NAME(Location));
        pdf_obj* contact = pdf_dict_get(ctx, v, PDF_NAME(ContactInfo));
        // The short form keeps the string's raw bytes. The long form decodes them to UTF-8.
        p[1].value = longForm ? utf8String(ctx, reason) : rawString(ctx, reason);
        p[2].value = longForm ? utf8String(ctx, location) : rawString(ctx, location);
        p[3].value = longForm ? utf8String(ctx, contact) : rawString(ctx, contact);
        p[4].value = signingTime(ctx, v);
        const fz_rect r = pdf_dict_get_rect(ctx, w.obj, PDF_NAME(Rect));
        char text[128];
        // For example, a rectangle of 10, 20, 110.5, 60 becomes "10.00 20.00 110.50 60.00".
        snprintf(text, sizeof text, "%.2f %.2f %.2f %.2f", r.x0, r.y0, r.x1, r.y1);
        p[5].value = fz_strdup(ctx, text);
        snprintf(text, sizeof text, "%d", w.page);
        p[6].value = fz_strdup(ctx, text);
        unsigned flags = 0;
        verdict = ws_verify_signature(ctx, doc, w.obj, verifier, next, &flags);
        // ws_verify_signature stores the certificate result times 16, so flags >> 4 is that result
        // and any nonzero value gives "1". Bit 0 marks a digest other than OKAY and sets "change".
        // The verdict text itself is only freed.
        p[7].value = fz_strdup(ctx, (flags >> 4) == 0 ? "0" : "1");
        p[8].value = fz_strdup(ctx, (flags & 1) == 0 ? "0" : "1");
        if (longForm) {
            pdf_annot* annot = nullptr;
            // No break, so when several widgets share w.obj the last one is used.
            for (pdf_annot* a = pdf_first_widget(ctx, page); a; a = pdf_next_widget(ctx, a))
                if (pdf_annot_obj(ctx, a) == w.obj)
                    annot = a;
            p[9].value = annot ? appearancePng(ctx, annot) : nullptr;
            p[10].value = utf8String(ctx, pdf_dict_get(ctx, v, PDF_NAME(Name)));
            if (dn) {
                p[11].value = copyText(ctx, dn->serial);
                p[12].value = copyText(ctx, dn->sigalg);
                p[13].value = copyText(ctx, dn->issuer);
                p[14].value = copyText(ctx, dn->notBefore);
                p[15].value = copyText(ctx, dn->notAfter);
                p[16].value = copyText(ctx, dn->o);
            }
        }
    }
    fz_always(ctx) {
        fz_free(ctx, verdict);
        fz_free(ctx, contents);
        pdf_signature_drop_designated_name(ctx, dn);
    }
    fz_catch(ctx) {
        ws_drop_signature_info(ctx, node);
        fz_rethrow(ctx);
    }
    return node;
}

// Returns null on a password failure, when there are no pages, or when no signed widget exists.
// Otherwise it returns an empty, zero-filled head node whose next field starts the records;
// ws_signature_info_value on that head returns null.
ws_signature_info* signatureInfo(fz_context* ctx, pdf_document* doc, const char* password, bool longForm)
{
    if (pdf_needs_password(ctx, doc)) {
        if (!password || !*password) {
            fprintf(stderr, "Password invalid.\n");
            return nullptr;
        }
        if (!pdf_authenticate_password(ctx, doc, password)) {
            fprintf(stderr, "cannot authenticate password. \n");
            return nullptr;
        }
    }
    const int pages = pdf_count_pages(ctx, doc);
    if (pages <= 0)
        return nullptr;

    SignedWidget* found = nullptr;
    int count = 0;
    int capacity = 0;
    ws_signature_info* head = nullptr;
    pdf_pkcs7_verifier* verifier = nullptr;
    pdf_page* page = nullptr;
    fz_var(found);
    fz_var(count);
    fz_var(capacity);
    fz_var(head);
    fz_var(verifier);
    fz_var(page);
    fz_try(ctx) {
        // Each page is dropped before the next is loaded. The kept widget objects outlive their
        // pages.
        for (int i = 0; i < pages; ++i) {
            page = pdf_load_page(ctx, doc, i);
            for (pdf_annot* w = pdf_first_widget(ctx, page); w; w = pdf_next_widget(ctx, w)) {
                if (pdf_widget_type(ctx, w) != PDF_WIDGET_TYPE_SIGNATURE || !pdf_widget_is_signed(ctx, w))
                    continue;
                if (count == capacity) {
                    // Capacity grows 4, 8, 16 and so on, so appends cost amortised constant time.
                    capacity = capacity ? capacity * 2 : 4;
                    found = static_cast<SignedWidget*>(fz_realloc(ctx, found, sizeof(SignedWidget) * static_cast<size_t>(capacity)));
                }
                pdf_obj* obj = pdf_annot_obj(ctx, w);
                found[count].num = pdf_to_num(ctx, obj);
                found[count].page = i;
                found[count].obj = pdf_keep_obj(ctx, obj);
                ++count;
            }
            fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
            page = nullptr;
        }
        if (count > 0) {
            // The sort decides which signature counts as "next": each entry receives the byte
            // ranges of the entry after it in object-number order. The last entry receives none
            // and is hashed to the end of the file.
            std::sort(found, found + count, [](const SignedWidget& a, const SignedWidget& b) { return a.num < b.num; });
            verifier = pkcs7_openssl_new_verifier(ctx);
            head = static_cast<ws_signature_info*>(fz_calloc(ctx, 1, sizeof(ws_signature_info)));
            ws_signature_info* tail = head;
            for (int i = 0; i < count; ++i) {
                fz_range nextRanges[2];
                const fz_range* next = nullptr;
                if (i + 1 < count) {
                    pdf_obj* nextSig = found[i + 1].obj;
                    // Called first with no output to get the count, then again to fill a buffer of
                    // that size. Only the first two ranges are kept. A signature with fewer than
                    // two ranges yields no limit.
                    if (ws_pdf_signature_byte_range(ctx, doc, nextSig, nullptr) >= 2) {
                        fz_range* all = static_cast<fz_range*>(fz_calloc(ctx,
                                                                         static_cast<size_t>(ws_pdf_signature_byte_range(ctx, doc, nextSig, nullptr)), sizeof(fz_range)));
                        ws_pdf_signature_byte_range(ctx, doc, nextSig, all);
                        nextRanges[0] = all[0];
                        nextRanges[1] = all[1];
                        fz_free(ctx, all);
                        next = nextRanges;
                    }
                }
                // The page is loaded again so long form can find the widget's annotation. Setting
                // page to null after the drop lets the always block drop only a page still held
                // when an error occurs.
                page = pdf_load_page(ctx, doc, found[i].page);
                tail->next = buildRecord(ctx, doc, verifier, page, found[i], next, longForm);
                tail = tail->next;
                fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
                page = nullptr;
            }
        }
    }
    // Runs on success and on failure alike, releasing every kept object, the array and the
    // verifier.
    fz_always(ctx) {
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
        for (int i = 0; i < count; ++i)
            pdf_drop_obj(ctx, found[i].obj);
        fz_free(ctx, found);
        pdf_drop_verifier(ctx, verifier);
    }
    fz_catch(ctx) {
        ws_drop_signature_info(ctx, head);
        fz_rethrow(ctx);
    }
    return head;
}

// Carries the caller's document and password through the opaque pointer into checkCleaned.
struct CleanCheck
{
    pdf_document* doc;
    const char* password;
};

// The rewritten file is read back before it replaces the original: it must have every page.
void checkCleaned(fz_context* ctx, fz_stream* written, int64_t size, void* opaque)
{
    // ws_check_written_document fills problem when it rejects the written file; the throw passes
    // that text on.
    const auto* check = static_cast<const CleanCheck*>(opaque);
    char problem[256];
    if (!ws_check_written_document(ctx, written, size, check->doc, check->password, problem, sizeof problem))
        fz_throw(ctx, FZ_ERROR_GENERIC, "the rewritten file does not hold the document: %s", problem);
}

// Rewrites path garbage-collected, through the atomic replacement. 1 on success. A file holding
// objects MuPDF cannot read is left as it is: collecting would drop them (a damaged page's
// content), and nothing of the user's would be gained.
int cleanOver(fz_context* ctx, const char* path, const char* password)
{
    pdf_document* doc = nullptr;
    ws_unreadable_set* unreadable = nullptr;
    int result = 1;
    fz_var(doc);
    fz_var(unreadable);
    fz_try(ctx) {
        doc = pdf_open_document(ctx, path);
        // A null password is tried as the empty string.
        if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, password ? password : ""))
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot authenticate password: %s", path);
        // A table MuPDF would rebuild during the write is rebuilt first.
        ws_settle_cross_reference(ctx, doc);
        unreadable = ws_find_unreadable_objects(ctx, doc);
        // Throwing here sends control to the catch block before any save is attempted, so the
        // function returns -1.
        if (ws_unreadable_count(unreadable) > 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the file holds objects that cannot be read: %s", path);
        pdf_write_options opts = pdf_default_write_options;
        // Level 1 drops unreachable objects without renumbering or merging the objects that
        // remain.
        opts.do_garbage = 1;
        CleanCheck check { doc, password };
        ws_save_document_atomic_checked(ctx, doc, path, &opts, checkCleaned, &check);
    }
    fz_always(ctx) {
        ws_drop_unreadable_set(ctx, unreadable);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        fz_warn(ctx, "garbage collection failed: %s", fz_caught_message(ctx));
        result = -1;
    }
    return result;
}

} // namespace

// Returns the number of offset/length pairs in /V/ByteRange; an odd trailing entry is ignored.
// Only when out is given are the pairs checked and written: an offset below zero or past the file
// end throws, and a length running past the end is cut. With a file of 1000 bytes, the pair (900,
// 300) becomes length 100.
int ws_pdf_signature_byte_range(fz_context* ctx, pdf_document* doc, pdf_obj* signature, fz_range* out)
{
    pdf_obj* br = pdf_dict_getl(ctx, signature, PDF_NAME(V), PDF_NAME(ByteRange), nullptr);
    const int n = pdf_array_len(ctx, br) / 2;
    if (out && n >= 1) {
        const int64_t length = fileLength(ctx, doc);
        for (int i = 0; i < n; ++i) {
            const int64_t offset = pdf_array_get_int(ctx, br, 2 * i);
            const int64_t len = pdf_array_get_int(ctx, br, 2 * i + 1);
            if (offset < 0 || offset > length)
                fz_throw(ctx, FZ_ERROR_GENERIC, "offset of signature byte range outside of file");
            if (len < 0)
                fz_throw(ctx, FZ_ERROR_GENERIC, "length of signature byte range negative");
            out[i].offset = offset;
            out[i].length = std::min<int64_t>(len, length - offset);
        }
    }
    return n;
}

// Returns a stream over the first two byte ranges. The end of the second range is replaced by one
// of three values: the end of the file, the end of a "%%EOF" line, or its own start. The caller
// drops the stream.
fz_stream* ws_pdf_signature_hash_bytes(fz_context* ctx, pdf_document* doc, pdf_obj* signature, const fz_range* next)
{
    const int n = ws_pdf_signature_byte_range(ctx, doc, signature, nullptr);
    if (n < 2)
        fz_throw(ctx, FZ_ERROR_GENERIC, "signature byte range has fewer than two ranges");
    fz_range* all = static_cast<fz_range*>(fz_calloc(ctx, static_cast<size_t>(n), sizeof(fz_range)));
    fz_range ranges[2];
    fz_try(ctx) {
        ws_pdf_signature_byte_range(ctx, doc, signature, all);
        ranges[0] = all[0];
        ranges[1] = all[1];
    }
    fz_always(ctx)
        fz_free(ctx, all);
    fz_catch(ctx)
        fz_rethrow(ctx);

    const int64_t length = fileLength(ctx, doc);
    const int64_t a = ranges[1].offset;
    // The declared length of the second range is discarded. With no next signature, the hash
    // always runs to the end of the file.
    int64_t end = length; // the last signature: to the end of the file
    if (next) {
        // c is the length of the next signature's first range, used as the point where that
        // signature's contents begin.
        const int64_t c = static_cast<int64_t>(next[0].length);
        int64_t eof = -1;
        // If the next signature's first range extends past a, the last marker between a and c ends
        // this revision. For ranges [0,500],[600,400] and next[0].length = 1800, a marker at 1200
        // followed by LF gives end 1206.
        if (a < c)
            eof = findEof(ctx, doc->file, a, std::min(c, length), true);
        else if (next[0].offset == ranges[0].offset && next[0].length == ranges[0].length
                 && next[1].offset == ranges[1].offset && next[1].length == ranges[1].length)
            eof = findEof(ctx, doc->file, a, std::min(a + static_cast<int64_t>(ranges[1].length), length), false);
        // If a < c but no marker is found, end becomes a and the second range is empty. If neither
        // case applies, end stays at the file end.
        if (a < c || eof >= 0)
            end = eof >= 0 ? endOfEofLine(ctx, doc->file, eof) : a; // no revision end: nothing matches
    }
    ranges[1].length = end > a ? end - a : 0;
    return fz_open_range_filter(ctx, doc->file, ranges, 2);
}

// Returns UNKNOWN unless the verifier gives a result. Contents longer than 2147483647 bytes throw
// before any bytes are hashed.
pdf_signature_error ws_pdf_check_digest(fz_context* ctx, pdf_pkcs7_verifier* verifier, pdf_document* doc,
                                        pdf_obj* signature, const fz_range* next)
{
    char* contents = nullptr;
    fz_stream* bytes = nullptr;
    pdf_signature_error result = PDF_SIGNATURE_ERROR_UNKNOWN;
    fz_var(result);
    fz_var(contents);
    fz_var(bytes);
    fz_try(ctx) {
        const size_t len = pdf_signature_contents(ctx, doc, signature, &contents);
        if (len > 2147483647u)
            fz_throw(ctx, FZ_ERROR_GENERIC, "Signature length too large");
        bytes = ws_pdf_signature_hash_bytes(ctx, doc, signature, next);
        result = verifier->check_digest(ctx, verifier, bytes, reinterpret_cast<unsigned char*>(contents), len);
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, bytes);
        fz_free(ctx, contents);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return result;
}

// The returned text is newly allocated for the caller to free. For an unsigned field, flags is
// left as it was. A certificate result of 2 with a failed digest gives 2 * 16 | 1 = 33.
char* ws_verify_signature(fz_context* ctx, pdf_document* doc, pdf_obj* signature, pdf_pkcs7_verifier* verifier,
                          const fz_range* next, unsigned* flags)
{
    if (!pdf_signature_is_signed(ctx, doc, signature))
        return fz_strdup(ctx, "Failed: Signature is not signed\n");
    const pdf_signature_error cert = pdf_check_certificate(ctx, verifier, doc, signature);
    unsigned f = static_cast<unsigned>(cert) * 16;
    pdf_signature_error digest = PDF_SIGNATURE_ERROR_UNKNOWN;
    // Any error while hashing becomes UNKNOWN, so it counts as a changed document rather than
    // propagating.
    fz_try(ctx)
        digest = ws_pdf_check_digest(ctx, verifier, doc, signature, next);
    fz_catch(ctx) {
        fz_warn(ctx, "signature digest: %s", fz_caught_message(ctx));
        digest = PDF_SIGNATURE_ERROR_UNKNOWN;
    }
    if (digest != PDF_SIGNATURE_ERROR_OKAY)
        f |= 1;
    if (flags)
        *flags = f;
    if (digest == PDF_SIGNATURE_ERROR_OKAY)
        return fz_strdup(ctx, "OK:The document is unchanged since signing.");
    return fz_strdup(ctx, pdf_signature_error_description(digest));
}

ws_signature_info* ws_get_signature_info(fz_context* ctx, pdf_document* doc, const char* password)
{
    // Short form: nine pairs, with reason, location and contact kept as raw bytes.
    return signatureInfo(ctx, doc, password, false);
}

ws_signature_info* ws_get_signature_info2(fz_context* ctx, pdf_document* doc, const char* password)
{
    // Long form: seventeen pairs, with decoded text, the appearance picture and the certificate
    // fields.
    return signatureInfo(ctx, doc, password, true);
}

// Frees each value, the pair array and the node along the whole list, but not the keys, which are
// static. A null head does nothing.
void ws_drop_signature_info(fz_context* ctx, ws_signature_info* head)
{
    while (head) {
        ws_signature_info* next = head->next;
        for (int i = 0; head->pairs && i < head->count; ++i)
            fz_free(ctx, head->pairs[i].value);
        fz_free(ctx, head->pairs);
        fz_free(ctx, head);
        head = next;
    }
}

// Linear search that returns the first matching key's value. It returns null for a null record, a
// node with no pairs, an absent key or an unset value. The pointer is owned by the record.
const char* ws_signature_info_value(const ws_signature_info* record, const char* key)
{
    for (int i = 0; record && record->pairs && i < record->count; ++i)
        if (strcmp(record->pairs[i].key, key) == 0)
            return record->pairs[i].value;
    return nullptr;
}

// Returns -1 on bad arguments, password failure or any error, and 0 when the document has
// signatures, since a rewrite would change the bytes they cover. It returns 1 after a successful
// rewrite; *doc is then dropped and replaced, so pointers into the old document must not be used.
int ws_garbage_collect(fz_context* ctx, pdf_document** doc, const char* path, const char* password)
{
    if (!doc || !*doc || !path) {
        fz_warn(ctx, "filename error: %s", path ? path : "(null)");
        return -1;
    }
    int result = -1;
    fz_try(ctx) {
        if (pdf_needs_password(ctx, *doc) && !pdf_authenticate_password(ctx, *doc, password ? password : "")) {
            fz_warn(ctx, "cannot authenticate password: %s", path);
            result = -1;
        } else if (pdf_count_signatures(ctx, *doc) > 0) {
            result = 0;
        } else {
            result = cleanOver(ctx, path, password);
            if (result == 1) {
                pdf_document* fresh = pdf_open_document(ctx, path);
                if (pdf_needs_password(ctx, fresh))
                    pdf_authenticate_password(ctx, fresh, password ? password : "");
                pdf_drop_document(ctx, *doc);
                *doc = fresh;
            }
        }
    }
    fz_catch(ctx) {
        fprintf(stderr, "garbage collection failed: %s\n", fz_caught_message(ctx));
        result = -1;
    }
    return result;
}

// Whatever document ws_garbage_collect leaves in doc, the original or the reopened one, is dropped
// here.
int ws_garbage_collectWithFilePath(fz_context* ctx, const char* path, const char* password)
{
    if (!path) {
        fz_warn(ctx, "filename error: %s", "(null)");
        return -1;
    }
    pdf_document* doc = nullptr;
    int result = -1;
    fz_var(doc);
    fz_try(ctx)
        doc = pdf_open_document(ctx, path);
    fz_catch(ctx) {
        fz_warn(ctx, "cannot open %s: %s", path, fz_caught_message(ctx));
        return -1;
    }
    result = ws_garbage_collect(ctx, &doc, path, password);
    pdf_drop_document(ctx, doc);
    return result;
}
