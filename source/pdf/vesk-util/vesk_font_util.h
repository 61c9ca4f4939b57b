// Reducing a font file to the characters a stamp needs, with HarfBuzz's subsetter.
#pragma once

#include <hb-subset.h>
#include <hb.h>

#include "vesk_common.h"

// One reduction: vesk_font_subset fills face and input, getSubFontData or finish runs the subset
// and releases both. Not reused afterwards.
class vesk_font_util
{
public:
    hb_face_t* face = nullptr;
    hb_subset_input_t* input = nullptr;
    bool failed = false;

    // Opens face faceIndex of the file and collects the code points of text (UTF-8, byteLength bytes).
    // Only TrueType-outline faces are accepted: a CFF face (as in CFF-keyed collections) would come
    // out with glyph ids that do not match the CIDs written into the page, so it is refused.
    void vesk_font_subset(const char* fontPath, const char* text, size_t byteLength, long faceIndex);
    // Runs the subset; returns a malloc'd copy of the reduced font (the caller frees it) or null.
    unsigned char* getSubFontData(size_t* length);
    // Runs the subset and writes the reduced font to outputPath; 1 when a font was produced.
    int finish(const char* outputPath);
    static void write_file(const char* path, hb_blob_t* blob);

    // Decodes one UTF-8 character; -1 for an invalid or cut sequence.
    static int vesk_g_utf8_get_char(const char* text);
    // The start of the character after p, or null when end (when given) comes first.
    static const char* vesk_utf8_find_next_char(const char* p, const char* end);

private:
    hb_face_t* runSubset();
    void release();
};

// Reduces face faceIndex of fontPath to U+554A plus the characters of text (textLength bytes; a
// text of any length). Runs under MuPDF's HarfBuzz lock. Returns the reduced font's bytes,
// allocated with malloc and owned by the caller (free), with their length in *length; null (and
// *length 0) when the file cannot be read, the face does not exist or is not TrueType-outline.
unsigned char* vesk_subSetFont(fz_context* ctx, const char* fontPath, const char* text, size_t textLength,
                               long faceIndex, size_t* length);

namespace vesk {
vesk_font_util* get_instance();
void ReleaseInstance(vesk_font_util** instance);
void fontsubset(vesk_font_util* util, const char* fontPath, const char* text, size_t byteLength, long faceIndex);
int finish(vesk_font_util* util, const char* outputPath);
unsigned char* getSubFontData(vesk_font_util* util, size_t* length);
// Like vesk_subSetFont but writes the reduced font to outputPath; 1 or 0.
int vesk_do_subset(fz_context* ctx, const char* fontPath, const char* text, int unused, const char* outputPath,
                   long faceIndex);
} // namespace vesk
