// Text stamps: lines of text written into a page's content as one marked text block, with a
// reduced, embedded font file or with base-14 Courier and MuPDF's CJK font.
#pragma once

#include "vesk_common.h"

// points: count pointers to (x, y), the start of each line's baseline in page space; strings:
// count UTF-8 lines. Both arrays are sorted top line first in place. Rotation in degrees turns
// the stamp clockwise as displayed about (pivotX, pivotY). styleName picks the face of a font
// collection (".ttc"/".otc") by its style name. 0 or -1.
int vesk_add_text_withFontStyle(fz_context* ctx, pdf_document* doc, float** points, int page, char** strings,
                                int count, PackedRgb color, const char* fontPath, float pivotX, float pivotY,
                                float size, float rotation, int ordering, int overlay, int enclosed, int underline,
                                const char* styleName);

// The same with the face of the font file given by its index (the index fontconfig reports);
// the way to pick a face of a collection whose faces share one style name. With a fallback font,
// the characters the chosen face has no glyph for (and only those) are written in face
// fallbackFace of the fallback file; the rest keeps the chosen face.
int vesk_add_text_withFontIndex(fz_context* ctx, pdf_document* doc, float** points, int page, char** strings,
                                int count, PackedRgb color, const char* fontPath, float pivotX, float pivotY,
                                float size, float rotation, int overlay, int enclosed, int underline,
                                long faceIndex, const char* fallbackPath = nullptr, long fallbackFace = 0);

// With a font file (face 0), or without one: ASCII runs in base-14 "Courier", other runs in
// MuPDF's CJK font of the ordering ("Song"). Underline only with a font file. 0 or -1.
int vesk_add_text(fz_context* ctx, pdf_document* doc, float** points, int page, char** strings, int count,
                  PackedRgb color, const char* fontPath, float pivotX, float pivotY, float size, float rotation,
                  int ordering, int overlay, int enclosed, int underline);

// The font-file block; lines already sorted. faceIndex >= 0 chooses the face directly, otherwise
// styleName (collections only) or face 0. Characters the face lacks and a fallback font has are
// written in the fallback (a second embedded subset). 0 or -1.
int vesk_add_external_font(fz_context* ctx, pdf_document* doc, float** points, int page, char** strings, int count,
                           PackedRgb color, float pivotX, float pivotY, float size, float rotation,
                           const char* fontPath, int overlay, int enclosed, int underline, const char* styleName,
                           long faceIndex = -1, const char* fallbackPath = nullptr, long fallbackFace = 0);

// Names an embedded subset font (the Type0 font fontRef made from font, its descendant and its
// descriptor) "ABCDEF+PostScriptName", as PDF asks of subsets: the six capital letters come from
// a hash of data (the subset's bytes or their digest) and the object number.
void vesk_tag_subset_font(fz_context* ctx, fz_font* font, pdf_obj* fontRef, const unsigned char* data, size_t len);

// Index of the first face whose FreeType style name equals styleName exactly, or -1.
long find_ttc_index_by_style(const char* fontPath, const char* styleName);

// How many characters of the UTF-8 text have no glyph in the face a stamp with this font file
// and style name uses (the face named styleName in a ".ttc" file, else the first face); such a
// character would be written as glyph 0 and lost. Control characters (line breaks) are not
// counted. -1 when the file cannot be read as a font.
int vesk_font_missing_chars(const char* fontPath, const char* styleName, const char* text);
// The same for face faceIndex of the file; the first distinct missing code points (at most max)
// are written to missing (which may be null). -1 when the face cannot be read.
int vesk_font_missing_codepoints(const char* fontPath, long faceIndex, const char* text, int* missing, int max);

// Advance width of a UTF-8 text in points: U+4E00..U+9FFF in cjk, everything else in latin, a
// space counted 1.2 times.
float measure_stamp_string(fz_context* ctx, fz_font* latin, fz_font* cjk, const char* text, float size);
// measure_stamp_string with Courier and the CJK font of ordering 1 at the integer size.
float get_text_width(fz_context* ctx, float size, const char* text);
// Line height of the CJK font and Courier; the larger descent goes to *descent.
float getFontHeight(fz_context* ctx, float size, float* descent);
// MuPDF's bounds of the text laid out on one line.
fz_rect get_text_bounds(fz_context* ctx, const char* text, fz_font* latin, fz_font* cjk, float size);

// The engine's "Courier" (base-14, Latin encoding) and "Song" (MuPDF's CJK font of the
// ordering) in the page's own /Font resources, added when missing; their resource names are
// written to courier and song (64 bytes each). MuPDF errors are rethrown.
void vesk_ensure_stamp_fonts(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, int ordering, char* courier,
                             char* song);

struct vesk_stamp_cache;
// The same, taking the font objects for pages that have none from the cache (made once per
// cache), so a run over many pages neither loads nor looks up the fonts again for each page.
void vesk_ensure_stamp_fonts_cached(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, int ordering,
                                    char* courier, char* song, vesk_stamp_cache* cache);
// Appends the text's runs for a text object: ASCII runs as "/<courier> size Tf\n(...) Tj\n",
// other runs as "/<song> size Tf\n<UTF-16BE hex> Tj\n", with the integer size.
void vesk_append_text_runs(fz_context* ctx, fz_buffer* buf, const char* text, const char* courier, const char* song,
                           int size);
// A PDF text string: a literal for ASCII text, UTF-16BE with a byte-order mark otherwise.
void vesk_append_text_string(fz_context* ctx, fz_buffer* buf, const char* text);
// Width of UTF-8 text at the size as the stamp fonts draw it: ASCII in the Latin font, the rest
// in the CJK font.
float vesk_stamp_text_width(fz_context* ctx, fz_font* latin, fz_font* cjk, const char* text, float size);
// One channel (0..1) of a packed 0xRRGGBB colour; shift 16 red, 8 green, 0 blue.
float vesk_color_component(PackedRgb color, int shift);
