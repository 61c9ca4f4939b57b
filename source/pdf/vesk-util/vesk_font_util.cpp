/*
 * Reduces a font file to the glyphs of a given text with HarfBuzz's subsetter, then returns the
 * result as a malloc'd buffer or writes it to a file. A vesk_font_util carries one reduction.
 * vesk_font_subset opens the face and fills the input's Unicode set, and getSubFontData or finish
 * then runs the subset and releases face and input. vesk_subSetFont and vesk::vesk_do_subset run
 * that sequence under MuPDF's HarfBuzz lock, after subsetText has put the always-kept character in
 * front of the caller's text.
 */
#include "vesk_font_util.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Every reduced font also holds U+554A, so even an empty text gives a usable CJK-capable face.
const char kAlwaysKept[] = "\xE5\x95\x8A";

// Builds the text to subset: the kept character first, then the caller's bytes up to textLength or
// the first zero byte, so a null text still yields a one-character set.
std::string subsetText(const char* text, size_t textLength)
{
    std::string s(kAlwaysKept);
    if (text) {
        // Stop at an embedded zero like a C string would.
        size_t n = strnlen(text, textLength);
        s.append(text, n);
    }
    return s;
}

// True when the face has a non-empty table with this tag; the blob reference taken here is dropped
// before returning.
bool hasTable(hb_face_t* face, hb_tag_t tag)
{
    hb_blob_t* blob = hb_face_reference_table(face, tag);
    bool present = hb_blob_get_length(blob) > 0;
    hb_blob_destroy(blob);
    return present;
}

} // namespace

// Reads the sequence length (two to six bytes) from the lead byte and folds in six bits from each
// continuation byte. For the bytes E5 95 8A: extra is 2 and value 0x5, then 0x155, then 0x554A.
int vesk_font_util::vesk_g_utf8_get_char(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    unsigned c = p[0];
    if (c < 0x80)
        return int(c);
    int extra;
    unsigned value;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        value = c & 0x07;
    } else if ((c & 0xFC) == 0xF8) {
        extra = 4;
        value = c & 0x03;
    } else if ((c & 0xFE) == 0xFC) {
        extra = 5;
        value = c & 0x01;
    } else {
        return -1; // a continuation byte, 0xFE or 0xFF
    }
    // A byte without the 10xxxxxx pattern, including a terminating zero, ends the sequence early
    // and gives -1.
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return -1;
        value = (value << 6) | (p[i] & 0x3F);
    }
    return int(value);
}

// With end given, skips continuation bytes up to end and returns null when nothing follows.
// Without it, stops at the first byte that is not a continuation byte, which may be the
// terminating zero.
const char* vesk_font_util::vesk_utf8_find_next_char(const char* p, const char* end)
{
    if (end) {
        for (++p; p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80; ++p) {
        }
        return p >= end ? nullptr : p;
    }
    for (++p; (static_cast<unsigned char>(*p) & 0xC0) == 0x80; ++p) {
    }
    return p;
}

void vesk_font_util::vesk_font_subset(const char* fontPath, const char* text, size_t byteLength, long faceIndex)
{
    hb_blob_t* blob = hb_blob_create_from_file(fontPath ? fontPath : "");
    // HarfBuzz reads a plain font file whatever the index; a face that is not there is an error.
    const bool exists = faceIndex >= 0 && unsigned(faceIndex) < hb_face_count(blob);
    // The face is created even for a missing index, so release always has something to destroy;
    // the failure is recorded just below.
    face = hb_face_create(blob, faceIndex < 0 ? 0u : unsigned(faceIndex));
    hb_blob_destroy(blob);
    input = hb_subset_input_create_or_fail();
    // A file that cannot be read gives an empty blob with a face count of zero, so it fails here
    // along with missing faces and fonts without glyphs.
    if (!input || !exists || hb_face_get_glyph_count(face) == 0) {
        failed = true;
        return;
    }
    if (!hasTable(face, HB_TAG('g', 'l', 'y', 'f'))) {
        fprintf(stderr, "字体子集化失败:仅支持TrueType轮廓字体:%s (face %ld)\n", fontPath ? fontPath : "", faceIndex);
        failed = true;
        return;
    }
    hb_set_t* unicodes = hb_subset_input_unicode_set(input);
    const char* p = text;
    const char* end = text + byteLength;
    // Stops at end or at a zero byte; an invalid sequence adds nothing, but the walk still moves
    // on to the next lead byte.
    while (p && p < end && *p) {
        int cp = vesk_g_utf8_get_char(p);
        if (cp >= 0)
            hb_set_add(unicodes, hb_codepoint_t(cp));
        p = vesk_utf8_find_next_char(p, end);
    }
}

// Null once failed is set or after release has cleared face and input; a subset that fails also
// sets failed.
hb_face_t* vesk_font_util::runSubset()
{
    if (failed || !face || !input)
        return nullptr;
    hb_face_t* reduced = hb_subset_or_fail(face, input);
    if (!reduced)
        failed = true;
    return reduced;
}

void vesk_font_util::release()
{
    if (input)
        hb_subset_input_destroy(input);
    if (face)
        hb_face_destroy(face);
    input = nullptr;
    face = nullptr;
}

// The bytes are copied because the blob belongs to the reduced face destroyed here; *length stays
// 0 unless the copy succeeds. release runs on every path, so a second call returns null.
unsigned char* vesk_font_util::getSubFontData(size_t* length)
{
    if (length)
        *length = 0;
    unsigned char* out = nullptr;
    hb_face_t* reduced = runSubset();
    if (reduced) {
        hb_blob_t* blob = hb_face_reference_blob(reduced);
        unsigned int n = 0;
        const char* data = hb_blob_get_data(blob, &n);
        if (data && n > 0) {
            out = static_cast<unsigned char*>(malloc(n));
            if (out) {
                memcpy(out, data, n);
                if (length)
                    *length = n;
            }
        }
        if (!out)
            failed = true;
        hb_blob_destroy(blob);
        hb_face_destroy(reduced);
    }
    release();
    return out;
}

// Returns 1 when a reduced face existed, whatever write_file managed to write; face and input are
// released either way.
int vesk_font_util::finish(const char* outputPath)
{
    hb_face_t* reduced = runSubset();
    int produced = 0;
    if (reduced) {
        hb_blob_t* blob = hb_face_reference_blob(reduced);
        write_file(outputPath, blob);
        hb_blob_destroy(blob);
        hb_face_destroy(reduced);
        produced = 1;
    }
    release();
    return produced;
}

// Writes in a loop because fwrite may write fewer bytes than asked; a call that writes nothing
// ends the loop with a message.
void vesk_font_util::write_file(const char* path, hb_blob_t* blob)
{
    if (!path) {
        fprintf(stderr, "No output file was specified\n");
        return;
    }
    FILE* f = fopen(path, "wb");
    if (!f) {
        fprintf(stderr, "Cannot open output file %s: %s\n", path, strerror(errno));
        return;
    }
    unsigned int n = 0;
    const char* data = hb_blob_get_data(blob, &n);
    size_t done = 0;
    while (done < n) {
        size_t w = fwrite(data + done, 1, n - done, f);
        if (w == 0) {
            fprintf(stderr, "Failed to write output: %s\n", strerror(errno));
            break;
        }
        done += w;
    }
    fclose(f);
}

unsigned char* vesk_subSetFont(fz_context* ctx, const char* fontPath, const char* text, size_t textLength,
                               long faceIndex, size_t* length)
{
    std::string buffer = subsetText(text, textLength);
    // MuPDF shares HarfBuzz's global state between contexts; nothing inside calls back into MuPDF.
    fz_hb_lock(ctx);
    vesk_font_util util;
    util.vesk_font_subset(fontPath, buffer.c_str(), buffer.size(), faceIndex);
    // getSubFontData has released the HarfBuzz objects before the lock is dropped.
    unsigned char* data = util.getSubFontData(length);
    fz_hb_unlock(ctx);
    return data;
}

namespace vesk {

vesk_font_util* get_instance()
{
    return new vesk_font_util();
}

// Deletes the object and nulls the caller's pointer, so a repeated call deletes a null pointer,
// which does nothing.
void ReleaseInstance(vesk_font_util** instance)
{
    if (!instance)
        return;
    delete *instance;
    *instance = nullptr;
}

void fontsubset(vesk_font_util* util, const char* fontPath, const char* text, size_t byteLength, long faceIndex)
{
    util->vesk_font_subset(fontPath, text, byteLength, faceIndex);
}

int finish(vesk_font_util* util, const char* outputPath)
{
    return util->finish(outputPath);
}

unsigned char* getSubFontData(vesk_font_util* util, size_t* length)
{
    return util->getSubFontData(length);
}

int vesk_do_subset(fz_context* ctx, const char* fontPath, const char* text, int unused, const char* outputPath,
                   long faceIndex)
{
    (void)unused;
    // The length comes from strlen, so the text ends at its first zero byte; the int argument is
    // ignored.
    std::string buffer = subsetText(text, text ? strlen(text) : 0);
    fz_hb_lock(ctx);
    vesk_font_util util;
    util.vesk_font_subset(fontPath, buffer.c_str(), buffer.size(), faceIndex);
    int produced = util.finish(outputPath);
    fz_hb_unlock(ctx);
    return produced;
}

} // namespace vesk
