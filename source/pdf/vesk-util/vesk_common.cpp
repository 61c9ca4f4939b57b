/*
 * Small helpers for the editing engine: integer-to-text conversion, a Knuth-Morris-Pratt byte
 * search built on its failure table, point rotation, packed-colour unpacking, and enclosing a
 * content stream in q/Q. The only coupling is that KMP builds its table with cal_next; the other
 * functions stand alone.
 */
#include "vesk_common.h"

#include <cmath>
#include <cstring>

namespace vesk {

char* itoa(int value, char* buffer, int radix)
{
    // Index 35 is '0'; the table runs outward in both directions, so digits[35 + r] is the digit
    // for |r| whether r is positive or negative.
    static const char digits[] = "zyxwvutsrqponmlkjihgfedcba9876543210123456789abcdefghijklmnopqrstuvwxyz";
    if (radix < 2 || radix > 36) {
        buffer[0] = '\0';
        return buffer;
    }
    char* p = buffer;
    int v = value;
    // Index 35 plus the signed remainder: negative remainders pick the mirrored digit, so INT_MIN
    // needs no special case either.
    do {
        int rem = v % radix;
        v /= radix;
        *p++ = digits[35 + rem];
    } while (v != 0);
    // Digits were written least significant first, so the sign goes at the end and the reversal
    // below puts it in front: -10 in radix 16 gives "a-", reversed to "-a".
    if (value < 0)
        *p++ = '-';
    *p = '\0';
    for (char *a = buffer, *b = p - 1; a < b; ++a, --b) {
        char t = *a;
        *a = *b;
        *b = t;
    }
    return buffer;
}

void cal_next(const char* pattern, int* next, int patternLength)
{
    if (patternLength <= 0)
        return;
    next[0] = -1;
    int k = -1;
    // k carries next[j-1] forward; on a mismatch it falls back along the table. Example "abab"
    // yields next = {-1, -1, 0, 1}.
    for (int j = 1; j < patternLength; ++j) {
        while (k > -1 && pattern[k + 1] != pattern[j])
            k = next[k];
        if (pattern[k + 1] == pattern[j])
            ++k;
        next[j] = k;
    }
}

int KMP(const char* text, int textLength, const char* pattern, int patternLength)
{
    if (!text || !pattern || patternLength <= 0 || textLength < patternLength)
        return -1;
    int* next = static_cast<int*>(malloc(sizeof(int) * patternLength));
    if (!next)
        return -1;
    cal_next(pattern, next, patternLength);
    int last = -1;
    int k = -1;
    for (int i = 0; i < textLength; ++i) {
        while (k > -1 && pattern[k + 1] != text[i])
            k = next[k];
        if (pattern[k + 1] == text[i])
            ++k;
        if (k == patternLength - 1) {
            int start = i - patternLength + 1;
            // With text "aaaa" and pattern "aa" the matches start at 0, 1 and 2; only the last
            // start, 2, is returned.
            last = start;
            // Restart just after this match's start so overlapping matches are found too.
            i = start;
            k = -1;
        }
    }
    free(next);
    return last;
}

} // namespace vesk

int rotate_with_page(fz_context* ctx, pdf_page* page)
{
    if (!page || !page->obj)
        return 0;
    return pdf_to_int(ctx, pdf_dict_get(ctx, page->obj, PDF_NAME(Rotate)));
}

void rotate_point(float* outX, float* outY, float x, float y, float cx, float cy, float degrees)
{
    // Degrees to radians; the usual rotation matrix follows, so (1, 0) about (0, 0) by 90 gives
    // (0, 1).
    const double rad = degrees * 0.017453292519943295;
    const double c = std::cos(rad);
    const double s = std::sin(rad);
    *outX = static_cast<float>(cx + c * (x - cx) - s * (y - cy));
    *outY = static_cast<float>(cy + s * (x - cx) + c * (y - cy));
}

void set_color(float out[4], PackedRgb color)
{
    // Masking each byte drops the top byte: 0xFF8000 gives 1.0, about 0.502 and 0.0.
    out[0] = ((color >> 16) & 0xff) / 255.0f;
    out[1] = ((color >> 8) & 0xff) / 255.0f;
    out[2] = (color & 0xff) / 255.0f;
    out[3] = 0.0f;
}

int get_wrapped(fz_context* ctx, pdf_document* doc, fz_buffer* content, pdf_obj* stream, int compressed)
{
    (void)compressed;
    unsigned char* data = nullptr;
    size_t len = fz_buffer_storage(ctx, content, &data);
    if (len == 0)
        return 0;
    // The buffer counts as already enclosed when one of its first two bytes is 'q' and one of its
    // last two is 'Q', so a trailing newline after Q still counts.
    bool enclosed = len >= 7 && (data[0] == 'q' || data[1] == 'q') && (data[len - 1] == 'Q' || data[len - 2] == 'Q');
    if (enclosed)
        return 0;
    fz_buffer* wrapped = fz_new_buffer(ctx, len + 8);
    fz_try(ctx) {
        fz_append_string(ctx, wrapped, "q\n");
        fz_append_data(ctx, wrapped, data, len);
        fz_append_string(ctx, wrapped, "\nQ\n");
        // Flag 0 hands MuPDF the raw, unencoded bytes. The wrapped buffer is dropped in fz_always
        // on success and on error alike.
        pdf_update_stream(ctx, doc, stream, wrapped, 0);
    }
    fz_always(ctx)
        fz_drop_buffer(ctx, wrapped);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return 0;
}
