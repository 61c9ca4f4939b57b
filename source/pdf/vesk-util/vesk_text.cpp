/*
 * Writes text stamps into page content streams and measures stamp text. One route subsets a font
 * file given by path, plus an optional fallback for characters it lacks, embeds the subsets as CID
 * fonts and writes glyph-id strings. The other route uses base-14 Courier for ASCII runs and a
 * non-embedded CJK "Song" for the rest, reusing matching font resources already on the page and,
 * through a stamp cache, the same font objects across pages. Both wrap the lines in one saved,
 * marked text block placed by a text matrix that follows page rotation and a turn about a pivot;
 * the drawing entry points sort the lines top first.
 */
#include "vesk_text.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "vesk_contents.h"
#include "vesk_draw.h"
#include "vesk_font_util.h"
#include "vesk_resources.h"
#include "vesk_stamp_cache.h"

namespace {

const double kPi = 3.141592653589793;

float component(PackedRgb color, int shift)
{
    // Unpacks one 8-bit channel of 0xRRGGBB as a value from 0 to 1: shift 16 is red, 8 green and 0
    // blue, so 0xFF8000 gives 1, about 0.502 and 0.
    return ((color >> shift) & 0xff) / 255.0f;
}

// Top line first; equal y keeps the given order.
void sortLines(float** points, char** strings, int count)
{
    // Bubble sort on page-space y, which grows downward. It swaps only when y is strictly greater,
    // so equal rows keep their order, and points and strings move together in the caller's arrays.
    // It stops after the first pass with no swap.
    for (int pass = 0; pass < count; ++pass) {
        bool swapped = false;
        for (int i = 0; i + 1 < count; ++i) {
            if (points[i][1] > points[i + 1][1]) {
                float* p = points[i];
                points[i] = points[i + 1];
                points[i + 1] = p;
                char* s = strings[i];
                strings[i] = strings[i + 1];
                strings[i + 1] = s;
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
}

bool linesValid(float** points, char** strings, int count)
{
    // Rejects null arrays, a count of zero or less, and any null point or string, so later code
    // can read points[0] and call strlen on every line.
    if (!points || !strings || count <= 0)
        return false;
    for (int i = 0; i < count; ++i) {
        if (!points[i] || !strings[i])
            return false;
    }
    return true;
}

// Where the stamp sits in PDF space: the pivot, the turn and the text matrix of the first line.
struct StampGeometry
{
    // Page space to PDF space, from vesk_page_to_pdf.
    fz_matrix toPdf;
    // The pivot, already in PDF space.
    fz_point pivot;
    // Cosine and sine of the stamp rotation, read by turn.
    float c;
    float s;
    // Written with Tm: the rotation only, with e and f set to the turned origin of the first line.
    fz_matrix tm;
};

// The point turned clockwise (as displayed) about the pivot.
fz_point turn(const StampGeometry& g, fz_point p)
{
    // PDF y grows upward, so with angle 90 (c 0, s 1) a point 10 to the right of the pivot ends 10
    // lower in PDF space.
    float dx = p.x - g.pivot.x, dy = p.y - g.pivot.y;
    return fz_make_point(g.pivot.x + dx * g.c + dy * g.s, g.pivot.y - dx * g.s + dy * g.c);
}

StampGeometry stampGeometry(fz_context* ctx, pdf_page* page, const float* first, float pivotX, float pivotY,
                            float rotation)
{
    StampGeometry g;
    g.toPdf = vesk_page_to_pdf(ctx, page);
    // The page's displayed rotation, used so that the glyphs follow the page as it is shown.
    int R = vesk_page_rotation(ctx, page->obj);
    g.pivot = fz_transform_point(fz_make_point(pivotX, pivotY), g.toPdf);
    // Degrees to radians: rotation 90 gives theta of about 1.5708, so s = 1 and c is about 0.
    float theta = float(rotation / 180.0 * kPi);
    g.s = std::sin(theta);
    g.c = std::cos(theta);
    // Only the first line's start is placed here; later lines move from it with TD inside the
    // rotated text matrix.
    fz_point origin = turn(g, fz_transform_point(fz_make_point(first[0], first[1]), g.toPdf));
    // The glyphs turn by the page rotation minus the stamp rotation. The -360 is a whole turn and
    // leaves the angle unchanged: R 90 with rotation 30 gives -300, the same as 60 degrees.
    g.tm = fz_pre_rotate(fz_identity, float(R) - 360.0f - rotation);
    g.tm.e = origin.x;
    g.tm.f = origin.y;
    return g;
}

// Opens what kBlockEnd closes: saved state, marked content tagged /P, and a text object with fill
// color, flatness, intent and every text-state parameter reset, so that settings left by earlier
// content do not change the stamp. Colors and matrix entries are written to two decimals.
void appendBlockStart(fz_context* ctx, fz_buffer* buf, PackedRgb color, const fz_matrix& tm)
{
    // The graphics state is saved outside the text object: q/Q are not allowed between BT and ET.
    fz_append_printf(ctx, buf,
                     "q\n/P BMC\nBT\n%.2f %.2f %.2f rg\n0 i\n/RelativeColorimetric ri\n0 Tc 0 Tw 0 Ts 100 Tz 0 Tr\n"
                     "%.2f %.2f %.2f %.2f %.2f %.2f Tm\n",
                     component(color, 16), component(color, 8), component(color, 0), tm.a, tm.b, tm.c, tm.d, tm.e,
                     tm.f);
}

// Closes the three openings of appendBlockStart in reverse order; the leading newline ends the
// last Tj line.
const char* kBlockEnd = "\nET\nEMC\nQ";

void appendLineMove(fz_context* ctx, fz_buffer* buf, float** points, int i)
{
    if (i > 0)
        fz_append_printf(ctx, buf, "%.2f %.2f TD\n", points[i][0] - points[i - 1][0], points[i - 1][1] - points[i][1]);
}

// The font's PostScript name (falling back to MuPDF's name for it) with the characters a PDF
// name should not carry dropped, into out.
void postscriptName(fz_context* ctx, fz_font* font, char* out, size_t outSize)
{
    const char* ps = nullptr;
    // The FreeType lock is held until the copy ends, because ps points into the shared face's
    // data.
    fz_lock(ctx, FZ_LOCK_FREETYPE);
    FT_Face face = static_cast<FT_Face>(fz_font_ft_face(ctx, font));
    if (face)
        ps = FT_Get_Postscript_Name(face);
    const char* src = ps && *ps ? ps : fz_font_name(ctx, font);
    size_t n = 0;
    // Copies at most outSize - 1 bytes and keeps only printable ASCII that is not a space, a
    // delimiter, '%' or '#'.
    for (const char* p = src; p && *p && n + 1 < outSize; ++p) {
        unsigned char ch = static_cast<unsigned char>(*p);
        if (ch > 0x20 && ch < 0x7f && !strchr("()<>[]{}/%#", ch))
            out[n++] = char(ch);
    }
    fz_unlock(ctx, FZ_LOCK_FREETYPE);
    out[n] = 0;
    if (n == 0)
        fz_snprintf(out, outSize, "Font");
}

// Names the embedded font "XXXXXX+PostScriptName": the six-letter tag tells readers that it is a
// subset, and the tag differs between stamps.
void tagSubsetFont(fz_context* ctx, fz_font* font, pdf_obj* fontRef, const unsigned char* data, size_t len)
{
    // 32-bit FNV-1a over the subset bytes, then mixed with the object number, so two embeddings of
    // identical bytes still get different tags.
    unsigned int h = 2166136261u;
    for (size_t i = 0; i < len; ++i)
        h = (h ^ data[i]) * 16777619u;
    h ^= unsigned(pdf_to_num(ctx, fontRef)) * 2654435761u;
    char tag[8];
    // Six base-26 digits of h, least significant first, written as the letters A to Z.
    for (int i = 0; i < 6; ++i) {
        tag[i] = char('A' + h % 26);
        h /= 26;
    }
    tag[6] = 0;
    char base[96];
    postscriptName(ctx, font, base, sizeof base);
    char name[112];
    fz_snprintf(name, sizeof name, "%s+%s", tag, base);
    // The same tagged name goes to the Type0 font, its first descendant and that descendant's
    // FontDescriptor, for each of those that exists.
    pdf_obj* desc = pdf_array_get(ctx, pdf_dict_get(ctx, fontRef, PDF_NAME(DescendantFonts)), 0);
    pdf_dict_put_name(ctx, fontRef, PDF_NAME(BaseFont), name);
    if (desc) {
        pdf_dict_put_name(ctx, desc, PDF_NAME(BaseFont), name);
        pdf_obj* fd = pdf_dict_get(ctx, desc, PDF_NAME(FontDescriptor));
        if (fd)
            pdf_dict_put_name(ctx, fd, PDF_NAME(FontName), name);
    }
}

bool hasCollectionSuffix(const char* path)
{
    // Case-insensitive check of the last extension only; a face is chosen by style name only for
    // these collection files.
    const char* dot = strrchr(path, '.');
    return dot && (fz_strcasecmp(dot, ".ttc") == 0 || fz_strcasecmp(dot, ".otc") == 0);
}

// The engine's own "Courier": base-14 Courier as a simple font with Latin encoding.
int isOwnCourier(fz_context* ctx, pdf_obj* font, void*)
{
    // Used as the accept callback of vesk_resource_name_for: an existing entry of this shape is
    // shared instead of adding another Courier font object.
    return pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type1))
        && strcmp(pdf_to_name(ctx, pdf_dict_get(ctx, font, PDF_NAME(BaseFont))), "Courier") == 0
        && pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Encoding)), PDF_NAME(WinAnsiEncoding));
}

const char* cjkOrderingName(int ordering)
{
    // Maps MuPDF's ordering constant to the CIDSystemInfo Ordering string; an ordering it does not
    // list gives an empty string.
    switch (ordering) {
    case FZ_ADOBE_CNS:
        return "CNS1";
    case FZ_ADOBE_GB:
        return "GB1";
    case FZ_ADOBE_JAPAN:
        return "Japan1";
    case FZ_ADOBE_KOREA:
        return "Korea1";
    default:
        return "";
    }
}

// The engine's own "Song": MuPDF's non-embedded CJK font of the ordering, horizontal, addressed
// with UTF-16 codes.
int isOwnSong(fz_context* ctx, pdf_obj* font, void* arg)
{
    // arg points to the ordering in use. The encoding must be a Uni...-H CMap with UCS2 or UTF16
    // in its name; UniGB-UTF16-H passes every test.
    int ordering = *static_cast<int*>(arg);
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type0)))
        return 0;
    const char* enc = pdf_to_name(ctx, pdf_dict_get(ctx, font, PDF_NAME(Encoding)));
    size_t n = strlen(enc);
    if (strncmp(enc, "Uni", 3) != 0 || n < 6 || strcmp(enc + n - 2, "-H") != 0
        || (!strstr(enc, "UCS2") && !strstr(enc, "UTF16")))
        return 0;
    pdf_obj* desc = pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0);
    const char* ord = pdf_to_str_buf(ctx, pdf_dict_getp(ctx, desc, "CIDSystemInfo/Ordering"));
    pdf_obj* fd = pdf_dict_get(ctx, desc, PDF_NAME(FontDescriptor));
    // Any of the three font-file keys counts as embedded, and an embedded font is never taken as
    // the engine's own.
    bool embedded = pdf_dict_get(ctx, fd, PDF_NAME(FontFile)) || pdf_dict_get(ctx, fd, PDF_NAME(FontFile2))
        || pdf_dict_get(ctx, fd, PDF_NAME(FontFile3));
    return strcmp(ord, cjkOrderingName(ordering)) == 0 && !embedded;
}

void appendLiteral(fz_context* ctx, fz_buffer* buf, const char* s, size_t n)
{
    // Writes a PDF literal string: parentheses and backslash are escaped, and control bytes and
    // DEL become three-digit octal, so a(b followed by a tab is written (a\(b\011). Bytes of 0x80
    // and above pass unchanged; the callers in this file send only ASCII here.
    fz_append_byte(ctx, buf, '(');
    for (size_t i = 0; i < n; ++i) {
        unsigned char ch = static_cast<unsigned char>(s[i]);
        if (ch == '(' || ch == ')' || ch == '\\') {
            fz_append_byte(ctx, buf, '\\');
            fz_append_byte(ctx, buf, ch);
        } else if (ch < 0x20 || ch == 0x7f) {
            fz_append_printf(ctx, buf, "\\%03o", ch);
        } else {
            fz_append_byte(ctx, buf, ch);
        }
    }
    fz_append_byte(ctx, buf, ')');
}

// UTF-8 as UTF-16BE code units in hexadecimal, without the brackets; invalid sequences are skipped.
void appendUtf16HexDigits(fz_context* ctx, fz_buffer* buf, const char* s, size_t n)
{
    const char* end = s + n;
    for (const char* p = s; p && p < end;) {
        int cp = vesk_font_util::vesk_g_utf8_get_char(p);
        // p advances before the range check, so a skipped value still moves the loop forward.
        p = vesk_font_util::vesk_utf8_find_next_char(p, end);
        if (cp < 0 || cp > 0x10FFFF)
            continue;
        // Code points above U+FFFF become a surrogate pair: U+1F600 gives v 0xF600, high 0xD800 +
        // 0x3D and low 0xDC00 + 0x200, written d83dde00.
        if (cp >= 0x10000) {
            int v = cp - 0x10000;
            fz_append_printf(ctx, buf, "%04x%04x", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
        } else {
            fz_append_printf(ctx, buf, "%04x", cp);
        }
    }
}

// A run of non-ASCII UTF-8 as a hexadecimal string of UTF-16BE code units.
void appendUtf16Hex(fz_context* ctx, fz_buffer* buf, const char* s, size_t n)
{
    fz_append_byte(ctx, buf, '<');
    appendUtf16HexDigits(ctx, buf, s, n);
    fz_append_byte(ctx, buf, '>');
}

// The characters of text that face faceIndex of fontPath has no glyph for but face
// fallbackFace of fallbackPath has: those are taken from the fallback font, everything else
// stays in the chosen one (its face, weight and style). Control characters are never moved.
// Without a readable fallback nothing is moved.
std::vector<int> charactersToSubstitute(const char* fontPath, long faceIndex, const char* fallbackPath,
                                        long fallbackFace, const std::string& text)
{
    std::vector<int> moved;
    if (!fallbackPath || !*fallbackPath)
        return moved;
    // A private FreeType library is opened for this check and closed before returning, apart from
    // MuPDF's context.
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib))
        return moved;
    FT_Face face = nullptr;
    FT_Face fallback = nullptr;
    // Both faces must open. If either fails, the list stays empty and every character stays in the
    // chosen font.
    if (FT_New_Face(lib, fontPath, faceIndex, &face) == 0
        && FT_New_Face(lib, fallbackPath, fallbackFace < 0 ? 0 : fallbackFace, &fallback) == 0) {
        const char* end = text.c_str() + text.size();
        for (const char* p = text.c_str(); p && p < end; p = vesk_font_util::vesk_utf8_find_next_char(p, end)) {
            const int cp = vesk_font_util::vesk_g_utf8_get_char(p);
            if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
                continue;
            // A character moves only when the chosen face lacks it and the fallback has it; a
            // character missing from both stays in the chosen font.
            if (FT_Get_Char_Index(face, FT_ULong(cp)) != 0 || FT_Get_Char_Index(fallback, FT_ULong(cp)) == 0)
                continue;
            // Duplicates are dropped. The sort after the faces are closed lets isSubstituted use a
            // binary search.
            if (std::find(moved.begin(), moved.end(), cp) == moved.end())
                moved.push_back(cp);
        }
    }
    if (fallback)
        FT_Done_Face(fallback);
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(lib);
    std::sort(moved.begin(), moved.end());
    return moved;
}

bool isSubstituted(const std::vector<int>& moved, int cp)
{
    return std::binary_search(moved.begin(), moved.end(), cp);
}

// A reduced font embedded as a CID font in the page's /Font resources under "Ft" + its number;
// the resource name is written to name.
void embedSubsetFont(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, fz_font* font, const unsigned char* data,
                     size_t len, pdf_obj** fontRef, char* name, size_t nameSize)
{
    *fontRef = pdf_add_cid_font(ctx, doc, font);
    // The caller owns *fontRef and drops it; the page's /Font dictionary keeps its own reference
    // after the put.
    tagSubsetFont(ctx, font, *fontRef, data, len);
    pdf_obj* fonts = vesk_page_resource_dict(ctx, doc, pageObj, PDF_NAME(Font));
    char base[32];
    // The base name carries the object number, for example Ft42 for object 42.
    // vesk_resource_name_for keeps that name when it is free or already names this font, and
    // otherwise appends _k.
    fz_snprintf(base, sizeof base, "Ft%d", pdf_to_num(ctx, *fontRef));
    vesk_resource_name_for(ctx, fonts, base, *fontRef, name, nameSize);
    pdf_dict_puts(ctx, fonts, name, *fontRef);
}

} // namespace

void vesk_tag_subset_font(fz_context* ctx, fz_font* font, pdf_obj* fontRef, const unsigned char* data, size_t len)
{
    tagSubsetFont(ctx, font, fontRef, data, len);
}

long find_ttc_index_by_style(const char* fontPath, const char* styleName)
{
    // Returns the index of the first face whose style name equals styleName exactly. It returns -1
    // when nothing matches, when an argument is null or when the file cannot be opened. Face 0 is
    // opened first only to read num_faces, and a face that fails to open is skipped.
    if (!fontPath || !styleName)
        return -1;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib))
        return -1;
    long found = -1;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, fontPath, 0, &face) == 0) {
        long faces = face->num_faces;
        FT_Done_Face(face);
        for (long i = 0; i < faces && found < 0; ++i) {
            if (FT_New_Face(lib, fontPath, i, &face) != 0)
                continue;
            if (face->style_name && strcmp(face->style_name, styleName) == 0)
                found = i;
            FT_Done_Face(face);
        }
    }
    FT_Done_FreeType(lib);
    return found;
}

int vesk_font_missing_codepoints(const char* fontPath, long faceIndex, const char* text, int* missing, int max)
{
    // Counts every occurrence of a non-control character that has no glyph, so a character used
    // twice counts twice. Each distinct character is listed once in missing, up to max entries.
    // Returns -1 on a null argument, a negative faceIndex, or a library or face that cannot open.
    // Example: aéé with no glyph for é returns 2 and lists 0xE9.
    if (!fontPath || !text || faceIndex < 0)
        return -1;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib))
        return -1;
    FT_Face face = nullptr;
    int count = -1;
    int listed = 0;
    if (FT_New_Face(lib, fontPath, faceIndex, &face) == 0) {
        count = 0;
        const char* end = text + strlen(text);
        for (const char* p = text; p && p < end; p = vesk_font_util::vesk_utf8_find_next_char(p, end)) {
            const int cp = vesk_font_util::vesk_g_utf8_get_char(p);
            if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
                continue;
            if (FT_Get_Char_Index(face, FT_ULong(cp)) != 0)
                continue;
            ++count;
            // Counting goes on after the list is full or absent; only the listing stops.
            if (!missing || listed >= max)
                continue;
            bool seen = false;
            for (int i = 0; i < listed && !seen; ++i)
                seen = missing[i] == cp;
            if (!seen)
                missing[listed++] = cp;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return count;
}

int vesk_font_missing_chars(const char* fontPath, const char* styleName, const char* text)
{
    if (!fontPath || !text)
        return -1;
    long faceIndex = 0;
    // A plain file uses face 0. A collection uses the face whose style matches, or face 0 when
    // none does. Only the count is returned.
    if (styleName && hasCollectionSuffix(fontPath)) {
        faceIndex = find_ttc_index_by_style(fontPath, styleName);
        if (faceIndex < 0)
            faceIndex = 0;
    }
    return vesk_font_missing_codepoints(fontPath, faceIndex, text, nullptr, 0);
}

int vesk_add_external_font(fz_context* ctx, pdf_document* doc, float** points, int pageIndex, char** strings,
                           int count, PackedRgb color, float pivotX, float pivotY, float size, float rotation,
                           const char* fontPath, int overlay, int enclosed, int underline, const char* styleName,
                           long faceIndex, const char* fallbackPath, long fallbackFace)
{
    // Returns 0 on success, or -1 when the path or lines are invalid or any MuPDF step throws.
    // Lines are drawn in the given order, each moved from the one before.
    if (!fontPath || !linesValid(points, strings, count))
        return -1;
    // A negative faceIndex asks for the face whose style matches styleName in a collection, and
    // otherwise face 0.
    if (faceIndex < 0) {
        faceIndex = 0;
        if (styleName && hasCollectionSuffix(fontPath)) {
            faceIndex = find_ttc_index_by_style(fontPath, styleName);
            if (faceIndex < 0)
                faceIndex = 0;
        }
    }
    fz_var(faceIndex);
    // All lines together are the characters the fonts are reduced to: those the chosen face has
    // (or that no font has) in it, those only the fallback has in the fallback.
    std::string joined;
    for (int i = 0; i < count; ++i)
        joined += strings[i];
    const std::vector<int> moved = charactersToSubstitute(fontPath, faceIndex, fallbackPath, fallbackFace, joined);
    std::string ownText;
    std::string movedText;
    {
        const char* end = joined.c_str() + joined.size();
        // Each UTF-8 sequence goes whole into one of the two texts; a null next takes the rest of
        // the buffer.
        for (const char* p = joined.c_str(); p && p < end;) {
            const char* next = vesk_font_util::vesk_utf8_find_next_char(p, end);
            const size_t n = size_t((next ? next : end) - p);
            (isSubstituted(moved, vesk_font_util::vesk_g_utf8_get_char(p)) ? movedText : ownText).append(p, n);
            p = next;
        }
    }

    pdf_page* page = nullptr;
    unsigned char* data = nullptr;
    unsigned char* fallbackData = nullptr;
    fz_font* font = nullptr;
    fz_font* fallback = nullptr;
    fz_buffer* fontBytes = nullptr;
    fz_buffer* fallbackBytes = nullptr;
    pdf_obj* fontRef = nullptr;
    pdf_obj* fallbackRef = nullptr;
    fz_buffer* buf = nullptr;
    fz_var(page);
    fz_var(fontBytes);
    fz_var(fallbackBytes);
    fz_var(data);
    fz_var(fallbackData);
    fz_var(font);
    fz_var(fallback);
    fz_var(fontRef);
    fz_var(fallbackRef);
    fz_var(buf);
    fz_try(ctx) {
        page = pdf_load_page(ctx, doc, pageIndex);
        // Inherited items are copied in before any resource is added, so the new /Font entries do
        // not hide inherited fonts.
        vesk_prepare_page(ctx, page->obj);
        StampGeometry g = stampGeometry(ctx, page, points[0], pivotX, pivotY, rotation);

        size_t len = 0;
        // vesk_subSetFont returns memory released with free in the always block, and len receives
        // its size.
        data = vesk_subSetFont(ctx, fontPath, ownText.c_str(), ownText.size(), faceIndex, &len);
        if (!data)
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot subset font");
        // MuPDF keeps a font's bytes by reference (fz_new_font_from_memory shares them), so the
        // font gets its own copy and the subset bytes can be released with the rest.
        fontBytes = fz_new_buffer_from_copied_data(ctx, data, len);
        font = fz_new_font_from_buffer(ctx, nullptr, fontBytes, 0, 0);
        size_t fallbackLen = 0;
        // The fallback is subset and embedded only when some character was moved to it.
        if (!movedText.empty()) {
            fallbackData = vesk_subSetFont(ctx, fallbackPath, movedText.c_str(), movedText.size(),
                                           fallbackFace < 0 ? 0 : fallbackFace, &fallbackLen);
            if (!fallbackData)
                fz_throw(ctx, FZ_ERROR_GENERIC, "cannot subset fallback font");
            fallbackBytes = fz_new_buffer_from_copied_data(ctx, fallbackData, fallbackLen);
            fallback = fz_new_font_from_buffer(ctx, nullptr, fallbackBytes, 0, 0);
        }

        if (!enclosed)
            Lyx_read_contents(ctx, doc, page->obj);

        char name[64];
        char fallbackName[64] = "";
        // name and fallbackName receive the resource names used by Tf; fallbackName stays empty
        // when there is no fallback.
        embedSubsetFont(ctx, doc, page->obj, font, data, len, &fontRef, name, sizeof name);
        if (fallback)
            embedSubsetFont(ctx, doc, page->obj, fallback, fallbackData, fallbackLen, &fallbackRef, fallbackName,
                            sizeof fallbackName);

        buf = fz_new_buffer(ctx, 2048);
        appendBlockStart(ctx, buf, color, g.tm);
        float descender = fz_font_descender(ctx, font);
        for (int i = 0; i < count; ++i) {
            appendLineMove(ctx, buf, points, i);
            // One Tj per run of characters in one font; each run goes on where the last ended.
            const char* line = strings[i];
            const char* end = line + strlen(line);
            int runFont = -1; // 0 the chosen font, 1 the fallback
            float w = 0;
            for (const char* p = line; p && p < end;) {
                int cp = vesk_font_util::vesk_g_utf8_get_char(p);
                p = vesk_font_util::vesk_utf8_find_next_char(p, end);
                if (cp < 0)
                    continue; // an invalid or cut sequence
                const int which = fallback && isSubstituted(moved, cp) ? 1 : 0;
                fz_font* f = which ? fallback : font;
                // A new run closes the previous hex string and selects its font before opening the
                // next one, so a line such as a中b with only 中 moved gives three Tj operators.
                if (which != runFont) {
                    if (runFont >= 0)
                        fz_append_string(ctx, buf, "> Tj\n");
                    fz_append_printf(ctx, buf, "/%s %.2f Tf\n<", which ? fallbackName : name, size);
                    runFont = which;
                }
                int gid = fz_encode_character(ctx, f, cp);
                // Each character is written as four hex digits of the glyph id that
                // fz_encode_character gives in the subset. w sums the advances scaled by size,
                // which gives the drawn width used for the underline.
                fz_append_printf(ctx, buf, "%04x", gid & 0xffff);
                w += fz_advance_glyph(ctx, f, gid, 0) * size;
            }
            // A line with no drawable characters still selects the chosen font and shows an empty
            // string, which keeps the Tf and Tj syntax whole.
            if (runFont < 0)
                fz_append_printf(ctx, buf, "/%s %.2f Tf\n<", name, size);
            fz_append_string(ctx, buf, "> Tj\n");

            if (underline == 1) {
                float x = points[i][0];
                // Page-space y grows downward, so a negative descender puts the underline below
                // the baseline: descender -0.2 at size 20 gives y + 4.
                float u = points[i][1] - descender * size;
                fz_point a = fz_transform_point(fz_make_point(x, u), g.toPdf);
                fz_point b = fz_transform_point(fz_make_point(x + w, u), g.toPdf);
                // The ends are turned about the pivot like the text's origin, so the underline
                // follows a rotated stamp.
                if (rotation != 0) {
                    a = turn(g, a);
                    b = turn(g, b);
                }
                // The line width follows the font size: size 19 gives 0.95. Each underline is
                // added by its own vesk_addLine call, before the text block itself is inserted.
                if (vesk_addLine(ctx, doc, pageIndex, color, a.x, a.y, b.x, b.y, size / 19 * 0.95f, 1.0f) < 0)
                    fz_throw(ctx, FZ_ERROR_GENERIC, "cannot draw underline");
            }
        }
        fz_append_string(ctx, buf, kBlockEnd);
        insert_contents(ctx, doc, page->obj, buf, overlay, 0);
    }
    fz_always(ctx) {
        // Runs on success and on failure alike. Every reference, font, buffer and subset made
        // above is released here, while the page's resources keep their own references.
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, fallbackRef);
        pdf_drop_obj(ctx, fontRef);
        fz_drop_font(ctx, fallback);
        fz_drop_font(ctx, font);
        fz_drop_buffer(ctx, fallbackBytes);
        fz_drop_buffer(ctx, fontBytes);
        free(fallbackData);
        free(data);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    }
    fz_catch(ctx) {
        VESK_REPORT_BROKEN("vesk_add_external_font");
        return -1;
    }
    return 0;
}

int vesk_add_text_withFontStyle(fz_context* ctx, pdf_document* doc, float** points, int page, char** strings,
                                int count, PackedRgb color, const char* fontPath, float pivotX, float pivotY,
                                float size, float rotation, int ordering, int overlay, int enclosed, int underline,
                                const char* styleName)
{
    (void)ordering;
    if (!strings || !fontPath || !linesValid(points, strings, count))
        return -1;
    // Sorts the caller's arrays in place, because each line is moved relative to the one before
    // it; ordering is not used.
    sortLines(points, strings, count);
    return vesk_add_external_font(ctx, doc, points, page, strings, count, color, pivotX, pivotY, size, rotation,
                                  fontPath, overlay, enclosed, underline, styleName);
}

int vesk_add_text_withFontIndex(fz_context* ctx, pdf_document* doc, float** points, int page, char** strings,
                                int count, PackedRgb color, const char* fontPath, float pivotX, float pivotY,
                                float size, float rotation, int overlay, int enclosed, int underline,
                                long faceIndex, const char* fallbackPath, long fallbackFace)
{
    if (!strings || !fontPath || !linesValid(points, strings, count))
        return -1;
    sortLines(points, strings, count);
    // A negative faceIndex is passed on as 0 and styleName as null, so no style lookup runs; the
    // fallback passes through as given.
    return vesk_add_external_font(ctx, doc, points, page, strings, count, color, pivotX, pivotY, size, rotation,
                                  fontPath, overlay, enclosed, underline, nullptr, faceIndex < 0 ? 0 : faceIndex,
                                  fallbackPath, fallbackFace);
}

int vesk_add_text(fz_context* ctx, pdf_document* doc, float** points, int pageIndex, char** strings, int count,
                  PackedRgb color, const char* fontPath, float pivotX, float pivotY, float size, float rotation,
                  int ordering, int overlay, int enclosed, int underline)
{
    if (!strings || !linesValid(points, strings, count))
        return -1;
    sortLines(points, strings, count);
    // With a font path the text takes the external-font route with face 0; otherwise the built-in
    // Courier and Song fonts are used.
    if (fontPath)
        return vesk_add_external_font(ctx, doc, points, pageIndex, strings, count, color, pivotX, pivotY, size,
                                      rotation, fontPath, overlay, enclosed, underline, nullptr, 0);

    pdf_page* page = nullptr;
    fz_font* latin = nullptr;
    fz_font* cjk = nullptr;
    pdf_obj* ref = nullptr;
    fz_buffer* buf = nullptr;
    fz_var(page);
    fz_var(latin);
    fz_var(cjk);
    fz_var(ref);
    fz_var(buf);
    fz_try(ctx) {
        page = pdf_load_page(ctx, doc, pageIndex);
        vesk_prepare_page(ctx, page->obj);
        StampGeometry g = stampGeometry(ctx, page, points[0], pivotX, pivotY, rotation);
        if (!enclosed)
            Lyx_read_contents(ctx, doc, page->obj);

        pdf_obj* fonts = vesk_page_resource_dict(ctx, doc, page->obj, PDF_NAME(Font));
        char courier[64];
        char song[64];
        // An existing Courier entry of the engine's own shape is reused. Otherwise the chosen name
        // is free, and the font is added below.
        vesk_resource_name_for(ctx, fonts, "Courier", nullptr, courier, sizeof courier, isOwnCourier, nullptr);
        // A name already present in /Font means an acceptable font is there, so nothing is
        // created.
        if (!pdf_dict_gets(ctx, fonts, courier)) {
            latin = fz_new_base14_font(ctx, "Courier");
            ref = pdf_add_simple_font(ctx, doc, latin, PDF_SIMPLE_ENCODING_LATIN);
            pdf_dict_puts(ctx, fonts, courier, ref);
            // The dictionary keeps its own reference. ref is dropped and reset so that the always
            // block does not drop it a second time.
            pdf_drop_obj(ctx, ref);
            ref = nullptr;
        }
        vesk_resource_name_for(ctx, fonts, "Song", nullptr, song, sizeof song, isOwnSong, &ordering);
        if (!pdf_dict_gets(ctx, fonts, song)) {
            cjk = fz_new_cjk_font(ctx, ordering);
            ref = pdf_add_cjk_font(ctx, doc, cjk, ordering, 0, 1);
            pdf_dict_puts(ctx, fonts, song, ref);
            pdf_drop_obj(ctx, ref);
            ref = nullptr;
        }

        buf = fz_new_buffer(ctx, 2048);
        appendBlockStart(ctx, buf, color, g.tm);
        for (int i = 0; i < count; ++i) {
            appendLineMove(ctx, buf, points, i);
            const char* line = strings[i];
            size_t n = strlen(line);
            size_t start = 0;
            while (start < n) {
                // Runs are split on bytes: ASCII goes to Courier as a literal string, and any byte
                // of 0x80 or above goes to Song as UTF-16 hex. Because every byte of a UTF-8
                // multibyte sequence is high, a run never cuts a character. Example at size 12: A中
                // writes /Courier 12.00 Tf (A) Tj, then /Song 12.00 Tf <4e2d> Tj.
                bool ascii = static_cast<unsigned char>(line[start]) < 0x80;
                size_t end = start;
                while (end < n && (static_cast<unsigned char>(line[end]) < 0x80) == ascii)
                    ++end;
                fz_append_printf(ctx, buf, "/%s %.2f Tf\n", ascii ? courier : song, size);
                if (ascii)
                    appendLiteral(ctx, buf, line + start, end - start);
                else
                    appendUtf16Hex(ctx, buf, line + start, end - start);
                fz_append_string(ctx, buf, " Tj\n");
                start = end;
            }
        }
        fz_append_string(ctx, buf, kBlockEnd);
        insert_contents(ctx, doc, page->obj, buf, overlay, 0);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, ref);
        fz_drop_font(ctx, cjk);
        fz_drop_font(ctx, latin);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    }
    fz_catch(ctx) {
        VESK_REPORT_BROKEN("vesk_add_text");
        return -1;
    }
    return 0;
}

float measure_stamp_string(fz_context* ctx, fz_font* latin, fz_font* cjk, const char* text, float size)
{
    // The advances of the unit-size fonts are summed and then scaled once by size. A space counts
    // 1.2 Courier advances, characters from U+4E00 to U+9FFF use the CJK font, and every other
    // character uses Courier.
    if (!text)
        return 0;
    float w = 0;
    const char* end = text + strlen(text);
    for (const char* p = text; p && p < end;) {
        int cp = vesk_font_util::vesk_g_utf8_get_char(p);
        p = vesk_font_util::vesk_utf8_find_next_char(p, end);
        if (cp < 0)
            continue;
        if (cp == 0x20)
            w += fz_advance_glyph(ctx, latin, fz_encode_character(ctx, latin, cp), 0) * 1.2f;
        else if (cp >= 0x4E00 && cp <= 0x9FFF)
            w += fz_advance_glyph(ctx, cjk, fz_encode_character(ctx, cjk, cp), 0);
        else
            w += fz_advance_glyph(ctx, latin, fz_encode_character(ctx, latin, cp), 0);
    }
    return w * size;
}

float get_text_width(fz_context* ctx, float size, const char* text)
{
    fz_font* latin = nullptr;
    fz_font* cjk = nullptr;
    float w = 0;
    fz_var(w);
    fz_var(latin);
    fz_var(cjk);
    fz_try(ctx) {
        // Both fonts are loaded on each call and released before returning; errors are rethrown to
        // the caller.
        latin = fz_new_base14_font(ctx, "Courier");
        cjk = fz_new_cjk_font(ctx, FZ_ADOBE_GB);
        // The size is truncated to a whole number first, so 10.7 is measured as 10.
        w = measure_stamp_string(ctx, latin, cjk, text, float(int(size)));
    }
    fz_always(ctx) {
        fz_drop_font(ctx, cjk);
        fz_drop_font(ctx, latin);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return w;
}

float getFontHeight(fz_context* ctx, float size, float* descent)
{
    fz_font* latin = nullptr;
    fz_font* cjk = nullptr;
    float height = 0;
    fz_var(height);
    fz_var(latin);
    fz_var(cjk);
    fz_try(ctx) {
        cjk = fz_new_cjk_font(ctx, FZ_ADOBE_GB);
        latin = fz_new_base14_font(ctx, "Courier");
        // Descents are made positive, each height is ascender plus descent, and the taller font
        // wins. Example: ascender 0.8 and descender -0.2 at size 10 give height 10 and descent 2.
        float d1 = -fz_font_descender(ctx, cjk) * size;
        float d2 = -fz_font_descender(ctx, latin) * size;
        float h1 = fz_font_ascender(ctx, cjk) * size + d1;
        float h2 = fz_font_ascender(ctx, latin) * size + d2;
        // descent may be null when only the height is wanted.
        if (descent)
            *descent = fz_max(d1, d2);
        height = fz_max(h1, h2);
    }
    fz_always(ctx) {
        fz_drop_font(ctx, cjk);
        fz_drop_font(ctx, latin);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return height;
}

fz_rect get_text_bounds(fz_context* ctx, const char* text, fz_font* latin, fz_font* cjk, float size)
{
    fz_text* t = nullptr;
    fz_rect r = fz_empty_rect;
    fz_var(t);
    fz_try(ctx) {
        // The glyphs are laid on a baseline at y 0, each at size and moved on by its advance, and
        // then the glyph shapes are bounded. Unlike measure_stamp_string, spaces are not widened
        // here.
        t = fz_new_text(ctx);
        float x = 0;
        const char* end = text + strlen(text);
        for (const char* p = text; p && p < end;) {
            int cp = vesk_font_util::vesk_g_utf8_get_char(p);
            p = vesk_font_util::vesk_utf8_find_next_char(p, end);
            if (cp < 0)
                continue;
            fz_font* f = (cp >= 0x4E00 && cp <= 0x9FFF) ? cjk : latin;
            int gid = fz_encode_character(ctx, f, cp);
            fz_matrix trm = fz_make_matrix(size, 0, 0, size, x, 0);
            fz_show_glyph(ctx, t, f, trm, gid, cp, 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
            x += fz_advance_glyph(ctx, f, gid, 0) * size;
        }
        r = fz_bound_text(ctx, t, nullptr, fz_identity);
    }
    fz_always(ctx)
        fz_drop_text(ctx, t);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return r;
}

namespace {

// The reference font "Song" of ordering Adobe-GB1, not embedded: the same objects MuPDF makes
// for its CJK serif font, made directly, since MuPDF's own route first fingerprints the whole
// font file (megabytes) to look for an earlier copy.
pdf_obj* addSongFont(fz_context* ctx, pdf_document* doc)
{
    // The caller owns the returned indirect font. subfont and descriptor are dropped in the always
    // block because the dictionaries naming them keep their own references; font is dropped only
    // when building fails.
    pdf_obj* font = pdf_add_new_dict(ctx, doc, 5);
    pdf_obj* subfont = nullptr;
    pdf_obj* descriptor = nullptr;
    fz_var(subfont);
    fz_var(descriptor);
    fz_try(ctx) {
        pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type0));
        pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), "Song");
        // The UTF-16 encoding matches the hex strings that appendUtf16Hex writes for Song runs,
        // and it is a form isOwnSong accepts for ordering GB1.
        pdf_dict_put_name(ctx, font, PDF_NAME(Encoding), "UniGB-UTF16-H");
        subfont = pdf_add_new_dict(ctx, doc, 5);
        pdf_array_push(ctx, pdf_dict_put_array(ctx, font, PDF_NAME(DescendantFonts), 1), subfont);
        pdf_dict_put(ctx, subfont, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, subfont, PDF_NAME(Subtype), PDF_NAME(CIDFontType0));
        pdf_dict_put_name(ctx, subfont, PDF_NAME(BaseFont), "Song");
        pdf_obj* info = pdf_dict_put_dict(ctx, subfont, PDF_NAME(CIDSystemInfo), 3);
        pdf_dict_put_string(ctx, info, PDF_NAME(Registry), "Adobe", 5);
        pdf_dict_put_string(ctx, info, PDF_NAME(Ordering), "GB1", 3);
        pdf_dict_put_int(ctx, info, PDF_NAME(Supplement), 5);
        descriptor = pdf_add_new_dict(ctx, doc, 8);
        pdf_dict_put(ctx, subfont, PDF_NAME(FontDescriptor), descriptor);
        pdf_dict_put(ctx, descriptor, PDF_NAME(Type), PDF_NAME(FontDescriptor));
        pdf_dict_put_text_string(ctx, descriptor, PDF_NAME(FontName), "Song");
        // Fixed metrics written as they stand. No font file is attached, so the font stays
        // non-embedded.
        pdf_dict_put_rect(ctx, descriptor, PDF_NAME(FontBBox), fz_make_rect(-200, -200, 1200, 1200));
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(Flags), PDF_FD_SYMBOLIC | PDF_FD_SERIF);
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(ItalicAngle), 0);
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(Ascent), 1000);
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(Descent), -200);
        pdf_dict_put_int(ctx, descriptor, PDF_NAME(StemV), 80);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, descriptor);
        pdf_drop_obj(ctx, subfont);
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, font);
        fz_rethrow(ctx);
    }
    return font;
}

} // namespace

void vesk_ensure_stamp_fonts(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, int ordering, char* courier,
                             char* song)
{
    // The same work with no cache: each page gets new font objects unless it already has matching
    // ones.
    vesk_ensure_stamp_fonts_cached(ctx, doc, pageObj, ordering, courier, song, nullptr);
}

void vesk_ensure_stamp_fonts_cached(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, int ordering,
                                    char* courier, char* song, vesk_stamp_cache* cache)
{
    fz_font* latin = nullptr;
    fz_font* cjk = nullptr;
    pdf_obj* ref = nullptr;
    fz_var(latin);
    fz_var(cjk);
    fz_var(ref);
    fz_try(ctx) {
        pdf_obj* fonts = vesk_page_resource_dict(ctx, doc, pageObj, PDF_NAME(Font));
        // courier and song must each hold 64 bytes; they receive the resource names that Tf uses.
        vesk_resource_name_for(ctx, fonts, "Courier", nullptr, courier, 64, isOwnCourier, nullptr);
        if (!pdf_dict_gets(ctx, fonts, courier)) {
            // sizeof counts the terminating zero, so this key is 13 bytes; find and keep both use
            // sizeof, so they agree.
            static const char key[] = "font:Courier";
            pdf_obj* known = cache ? vesk_stamp_cache_find(ctx, cache, key, sizeof key) : nullptr;
            if (known) {
                // The cached object is shared, so this page's dictionary refers to the same font
                // made for an earlier page.
                pdf_dict_puts(ctx, fonts, courier, known);
            } else {
                latin = fz_new_base14_font(ctx, "Courier");
                ref = pdf_add_simple_font(ctx, doc, latin, PDF_SIMPLE_ENCODING_LATIN);
                pdf_dict_puts(ctx, fonts, courier, ref);
                // Kept rather than put, so the per-page ring cannot push the font out.
                if (cache)
                    vesk_stamp_cache_keep(ctx, cache, key, sizeof key, ref);
                pdf_drop_obj(ctx, ref);
                ref = nullptr;
            }
        }
        vesk_resource_name_for(ctx, fonts, "Song", nullptr, song, 64, isOwnSong, &ordering);
        if (!pdf_dict_gets(ctx, fonts, song)) {
            char key[32];
            // The ordering number is part of the key, so fonts of different orderings are cached
            // apart.
            fz_snprintf(key, sizeof key, "font:Song:%d", ordering);
            pdf_obj* known = cache ? vesk_stamp_cache_find(ctx, cache, key, strlen(key)) : nullptr;
            if (known) {
                pdf_dict_puts(ctx, fonts, song, known);
            } else {
                // For Adobe-GB1 the objects are built directly by addSongFont; other orderings go
                // through MuPDF's CJK font loading.
                if (ordering == FZ_ADOBE_GB) {
                    ref = addSongFont(ctx, doc);
                } else {
                    cjk = fz_new_cjk_font(ctx, ordering);
                    ref = pdf_add_cjk_font(ctx, doc, cjk, ordering, 0, 1);
                }
                pdf_dict_puts(ctx, fonts, song, ref);
                if (cache)
                    vesk_stamp_cache_keep(ctx, cache, key, strlen(key), ref);
                pdf_drop_obj(ctx, ref);
                ref = nullptr;
            }
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, ref);
        fz_drop_font(ctx, cjk);
        fz_drop_font(ctx, latin);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

void vesk_append_text_runs(fz_context* ctx, fz_buffer* buf, const char* text, const char* courier, const char* song,
                           int size)
{
    if (!text)
        return;
    size_t n = strlen(text);
    size_t start = 0;
    while (start < n) {
        bool ascii = static_cast<unsigned char>(text[start]) < 0x80;
        size_t end = start;
        while (end < n && (static_cast<unsigned char>(text[end]) < 0x80) == ascii)
            ++end;
        // The same split as in vesk_add_text, but the size is written as an integer: size 12 gives
        // /Courier 12 Tf.
        fz_append_printf(ctx, buf, "/%s %d Tf\n", ascii ? courier : song, size);
        if (ascii)
            appendLiteral(ctx, buf, text + start, end - start);
        else
            appendUtf16Hex(ctx, buf, text + start, end - start);
        fz_append_string(ctx, buf, " Tj\n");
        start = end;
    }
}

void vesk_append_text_string(fz_context* ctx, fz_buffer* buf, const char* text)
{
    if (!text)
        text = "";
    size_t n = strlen(text);
    bool ascii = true;
    for (size_t i = 0; i < n && ascii; ++i)
        ascii = static_cast<unsigned char>(text[i]) < 0x80;
    // All-ASCII text becomes a literal string. Any byte of 0x80 or above makes the whole text a
    // hex UTF-16BE string led by the FEFF byte-order mark. A null text is written as ().
    if (ascii) {
        appendLiteral(ctx, buf, text, n);
        return;
    }
    fz_append_string(ctx, buf, "<feff");
    appendUtf16HexDigits(ctx, buf, text, n);
    fz_append_byte(ctx, buf, '>');
}

float vesk_stamp_text_width(fz_context* ctx, fz_font* latin, fz_font* cjk, const char* text, float size)
{
    float w = 0;
    const char* end = text + strlen(text);
    for (const char* p = text; p && p < end;) {
        int cp = vesk_font_util::vesk_g_utf8_get_char(p);
        p = vesk_font_util::vesk_utf8_find_next_char(p, end);
        if (cp < 0)
            continue;
        // Unlike measure_stamp_string, every non-ASCII character is measured with the CJK font and
        // spaces are not widened.
        fz_font* f = cp < 0x80 ? latin : cjk;
        w += fz_advance_glyph(ctx, f, fz_encode_character(ctx, f, cp), 0);
    }
    return w * size;
}

float vesk_color_component(PackedRgb color, int shift)
{
    // Public copy of component: shift 16, 8 or 0 picks the red, green or blue channel of 0xRRGGBB.
    return ((color >> shift) & 0xff) / 255.0f;
}
