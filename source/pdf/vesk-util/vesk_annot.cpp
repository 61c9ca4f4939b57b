/*
 * Creates PDF annotations through MuPDF: text notes, free-text boxes, squares, circles, lines and
 * arrows, ink, polygons, highlights, replies, redactions and an embedded sound. Most creators load
 * the page, call ws_page_annots_array on it, create the annotation, set its entries and build its
 * appearance. If any MuPDF call throws, abandon takes the half-made annotation off the page and
 * releases the annotation and the page. The shape creators pass an argument struct and a matching
 * setter to create_with. A returned annotation still holds the page loaded for it, and
 * vesk_release_annot drops both. vesk_set_freeText_appearance builds a box's appearance stream by
 * hand: Helvetica draws the Windows-1252 characters and an embedded subset font draws the rest.
 */
#include "vesk_annot.h"
#include "vesk_font_util.h"
#include "vesk_text.h"
#include "pdf_page_space.h"
#include "pdf_page_objects.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {

// An embedded subset named as one, its tag from the digest of the subset's bytes.
void tagSubset(fz_context* ctx, fz_font* font, pdf_obj* fontRef)
{
    // 16 bytes is the size fz_font_digest fills. The tag comes from the font's bytes, so identical
    // subsets get identical tags.
    unsigned char digest[16];
    fz_font_digest(ctx, font, digest);
    vesk_tag_subset_font(ctx, font, fontRef, digest, sizeof digest);
}

// Reads 0xRRGGBB into three components in 0..1; for example 0xFF8000 gives (1, 0.502, 0). Bits
// above the low 24 are ignored.
void packed_to_rgb(PackedRgb color, float out[3])
{
    out[0] = ((color >> 16) & 0xff) / 255.0f;
    out[1] = ((color >> 8) & 0xff) / 255.0f;
    out[2] = (color & 0xff) / 255.0f;
}

// Sets the annotation's main colour (/C) as three RGB components.
void set_rgb_color(fz_context* ctx, pdf_annot* annot, PackedRgb color)
{
    float rgb[3];
    packed_to_rgb(color, rgb);
    pdf_set_annot_color(ctx, annot, 3, rgb);
}

// Sets the interior colour (/IC), which fills closed arrowheads and polygons.
void set_rgb_interior(fz_context* ctx, pdf_annot* annot, PackedRgb color)
{
    float rgb[3];
    packed_to_rgb(color, rgb);
    pdf_set_annot_interior_color(ctx, annot, 3, rgb);
}

// Contents and author when given, then a fresh appearance (unless the caller builds it after
// changing the annotation further: building it here too would only be thrown away).
void finish_annot(fz_context* ctx, pdf_annot* annot, const char* contents, const char* author,
                  bool appearance = true)
{
    // A null contents or author leaves the existing entry as it is.
    if (contents)
        pdf_set_annot_contents(ctx, annot, contents);
    if (author)
        pdf_set_annot_author(ctx, annot, author);
    if (appearance)
        pdf_update_annot(ctx, annot);
}

// The object number of the annotation's dictionary, which callers get back as its id.
int annot_num(fz_context* ctx, pdf_annot* annot)
{
    return pdf_to_num(ctx, pdf_annot_obj(ctx, annot));
}

// Undoes a creator that failed half-way: the half-made annotation is taken off the page again so the
// document keeps no broken entry, then the annotation and the page are released. Never throws.
void abandon(fz_context* ctx, pdf_page* page, pdf_annot* annot)
{
    // If creation failed before an annotation existed, only the page is released.
    if (page && annot) {
        fz_try(ctx)
            pdf_delete_annot(ctx, page, annot);
        fz_catch(ctx) {
            // The entry stays; nothing more can be done without MuPDF.
        }
    }
    // The page is released through its fz_page base; a null page stays null.
    pdf_drop_annot(ctx, annot);
    fz_drop_page(ctx, page ? &page->super : nullptr);
}

// True when /Subtype of the object names an annotation kind MuPDF knows.
bool is_annotation_dict(fz_context* ctx, pdf_obj* obj)
{
    // Anything other than a dictionary, such as null or an array, is not an annotation.
    if (!pdf_is_dict(ctx, obj))
        return false;
    const char* subtype = pdf_to_name(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)));
    // pdf_annot_type_from_string gives a negative value for a subtype it does not know.
    return pdf_annot_type_from_string(ctx, subtype) >= 0;
}

// The shape creators share everything but the kind-specific setters.
typedef void (*shape_setter)(fz_context* ctx, pdf_annot* annot, const void* args);

// Order matters: the setter runs before finish_annot, so the appearance reflects the kind's
// settings. objNum is written only after every step succeeded; on failure it stays untouched and
// null is returned. args must point to the struct type that the setter casts it to.
pdf_annot* create_with(fz_context* ctx, pdf_document* doc, int page, enum pdf_annot_type type,
                       const char* contents, const char* author, int* objNum, shape_setter setter, const void* args,
                       bool appearance)
{
    pdf_page* pg = nullptr;
    pdf_annot* annot = nullptr;
    // fz_var keeps pg and annot readable in the catch block after MuPDF's longjmp.
    fz_var(pg);
    fz_var(annot);
    fz_try(ctx) {
        pg = pdf_load_page(ctx, doc, page);
        // Run on the loaded page before the annotation is made, as every creator here does.
        ws_page_annots_array(ctx, pg);
        annot = pdf_create_annot(ctx, pg, type);
        setter(ctx, annot, args);
        finish_annot(ctx, annot, contents, author, appearance);
        if (objNum)
            *objNum = annot_num(ctx, annot);
    }
    fz_catch(ctx) {
        abandon(ctx, pg, annot);
        return nullptr;
    }
    return annot;
}

// Rectangle, border width and colour of a square or circle, read only by set_box.
struct BoxArgs
{
    fz_rect rect;
    float borderWidth;
    PackedRgb color;
};

void set_box(fz_context* ctx, pdf_annot* annot, const void* p)
{
    const BoxArgs* a = static_cast<const BoxArgs*>(p);
    pdf_set_annot_rect(ctx, annot, a->rect);
    pdf_set_annot_border(ctx, annot, a->borderWidth);
    set_rgb_color(ctx, annot, a->color);
}

// The two end points, stroke width, colour and arrow choice of a line; arrowCode 1 gives an open
// arrow at b, 0 a closed one, and -1 no arrow.
struct LineArgs
{
    fz_point a;
    fz_point b;
    float width;
    PackedRgb color;
    int arrowCode; // -1: plain line
};

void set_line(fz_context* ctx, pdf_annot* annot, const void* p)
{
    const LineArgs* a = static_cast<const LineArgs*>(p);
    pdf_set_annot_line(ctx, annot, a->a, a->b);
    pdf_set_annot_border(ctx, annot, a->width);
    set_rgb_color(ctx, annot, a->color);
    // The interior matches the stroke, so a closed arrowhead is filled in the line's colour.
    set_rgb_interior(ctx, annot, a->color);
    // Only the end at b gets an arrowhead. For -1 no ending styles are set, so MuPDF's defaults
    // stay.
    if (a->arrowCode == 1)
        pdf_set_annot_line_ending_styles(ctx, annot, PDF_ANNOT_LE_NONE, PDF_ANNOT_LE_OPEN_ARROW);
    else if (a->arrowCode == 0)
        pdf_set_annot_line_ending_styles(ctx, annot, PDF_ANNOT_LE_NONE, PDF_ANNOT_LE_CLOSED_ARROW);
}

// points holds all strokes back to back and counts[i] is the length of stroke i. For example
// counts {3, 2} takes points 0–2 as the first stroke and 3–4 as the second, so points must hold at
// least the sum of counts.
struct InkArgs
{
    const fz_point* points;
    const int* counts;
    int strokeCount;
    float width;
    PackedRgb color;
};

void set_ink(fz_context* ctx, pdf_annot* annot, const void* p)
{
    const InkArgs* a = static_cast<const InkArgs*>(p);
    pdf_set_annot_border(ctx, annot, a->width);
    set_rgb_color(ctx, annot, a->color);
    pdf_set_annot_ink_list(ctx, annot, a->strokeCount, a->counts, a->points);
}

// Vertices, count, border width and colour of a polygon, read by set_polygon.
struct PolygonArgs
{
    const fz_point* points;
    int count;
    float width;
    PackedRgb color;
};

void set_polygon(fz_context* ctx, pdf_annot* annot, const void* p)
{
    const PolygonArgs* a = static_cast<const PolygonArgs*>(p);
    // count vertices are read from points; the polygon kind closes the outline itself.
    pdf_set_annot_vertices(ctx, annot, a->count, a->points);
    pdf_set_annot_border(ctx, annot, a->width);
    set_rgb_color(ctx, annot, a->color);
    set_rgb_interior(ctx, annot, a->color);
}

} // namespace

// Creates a text note at (x, y). It returns null on failure and otherwise the annotation, which
// still holds its page.
pdf_annot* vesk_add_text_annot(fz_context* ctx, pdf_document* doc, int page, const char* contents,
                               const char* author, float x, float y)
{
    pdf_page* pg = nullptr;
    pdf_annot* annot = nullptr;
    fz_var(pg);
    fz_var(annot);
    fz_try(ctx) {
        pg = pdf_load_page(ctx, doc, page);
        ws_page_annots_array(ctx, pg);
        annot = pdf_create_annot(ctx, pg, PDF_ANNOT_TEXT);
        // Keep MuPDF's default note size, only move it: its top-left corner where the page
        // shows (x, y), rotated page or not.
        fz_rect r = pdf_annot_rect(ctx, annot);
        // For example a default rect of (0, 0, 20, 20) and (x, y) = (100, 50) give (100, 50, 120,
        // 70).
        ws_set_annot_bounds(ctx, annot, fz_make_rect(x, y, x + (r.x1 - r.x0), y + (r.y1 - r.y0)));
        finish_annot(ctx, annot, contents, author);
    }
    fz_catch(ctx) {
        abandon(ctx, pg, annot);
        return nullptr;
    }
    return annot;
}

// The raw create sets no defaults, so every entry is set here: rect, border, contents, alignment,
// language, default appearance, colours, page link, flags and author, and only then the
// appearance. The fifth argument is ignored. The text uses Helv unless fontPath names a font to
// embed.
pdf_annot* vesk_add_freeText_annot(fz_context* ctx, pdf_document* doc, int page, const char* contents,
                                   PackedRgb textColor, const char* author, int unused, PackedRgb borderColor,
                                   float x0, float y0, float x1, float y1, float fontSize, float borderWidth,
                                   int alignment, const char* fontPath)
{
    (void)unused;
    pdf_page* pg = nullptr;
    pdf_annot* annot = nullptr;
    fz_font* font = nullptr;
    pdf_obj* fontRef = nullptr;
    fz_var(pg);
    fz_var(annot);
    fz_var(font);
    fz_var(fontRef);
    fz_try(ctx) {
        pg = pdf_load_page(ctx, doc, page);
        ws_page_annots_array(ctx, pg);
        annot = pdf_create_annot_raw(ctx, pg, PDF_ANNOT_FREE_TEXT);
        pdf_obj* obj = pdf_annot_obj(ctx, annot);

        // A box on a turned page is turned with it, so its text reads the same way as the page.
        int pageRotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, pg->obj, PDF_NAME(Rotate)));
        if (pageRotate != 0)
            pdf_dict_put_int(ctx, obj, PDF_NAME(Rotate), pageRotate);

        pdf_set_annot_rect(ctx, annot, fz_make_rect(x0, y0, x1, y1));
        pdf_set_annot_border(ctx, annot, borderWidth);
        if (contents)
            pdf_set_annot_contents(ctx, annot, contents);
        // alignment is written as /Q: 0 left, 1 centred, 2 right in PDF's terms.
        pdf_set_annot_quadding(ctx, annot, alignment);
        // The language is always Simplified Chinese, whatever the contents hold.
        pdf_set_annot_language(ctx, annot, fz_text_language_from_string("zh-Hans"));

        // 40 bytes holds "Ft" followed by the digits of any int object number.
        char fontName[40] = "Helv";
        if (fontPath) {
            // The font, reduced to the box's text, is embedded as a CID font in the page's own
            // resources under "Ft" + its number.
            char text[2048];
            size_t textLength = contents ? strlen(contents) : 0;
            // Example: a 3-byte character at bytes 2045–2047 puts a continuation byte at 2047 and
            // at 2046. The loop stops at its lead byte, textLength becomes 2045, and the character
            // is left out whole.
            if (textLength > sizeof text - 1) {
                textLength = sizeof text - 1;
                // Never cut a UTF-8 sequence in two.
                while (textLength > 0 && (static_cast<unsigned char>(contents[textLength]) & 0xC0) == 0x80)
                    --textLength;
            }
            if (textLength)
                memcpy(text, contents, textLength);
            text[textLength] = 0;
            size_t subsetLength = 0;
            // The subset comes back in memory that is released with free.
            unsigned char* subset = vesk_subSetFont(ctx, fontPath, text, textLength, 0, &subsetLength);
            if (!subset)
                fz_throw(ctx, FZ_ERROR_GENERIC, "cannot subset font");
            // MuPDF keeps reading the font's bytes until the document is written: hand it its
            // own copy in a buffer it holds a reference to.
            fz_buffer* fontData = nullptr;
            fz_var(fontData);
            // Both paths drop the local buffer reference and free the subset; the font keeps its
            // own reference to the buffer.
            fz_try(ctx) {
                fontData = fz_new_buffer_from_copied_data(ctx, subset, subsetLength);
                font = fz_new_font_from_buffer(ctx, nullptr, fontData, 0, 0);
            }
            fz_always(ctx) {
                fz_drop_buffer(ctx, fontData);
                free(subset);
            }
            fz_catch(ctx)
                fz_rethrow(ctx);
            // The returned reference is dropped in the outer fz_always; the resource dictionary
            // keeps its own.
            fontRef = pdf_add_cid_font(ctx, doc, font);
            tagSubset(ctx, font, fontRef);
            char digits[40];
            // For example font object 42 is named "Ft42".
            snprintf(fontName, sizeof fontName, "Ft%s", vesk::itoa(pdf_to_num(ctx, fontRef), digits, 10));
            // Only a /Resources stored directly on the page is used. If there is none, an
            // inherited one included, a new dictionary is put on the page.
            pdf_obj* resources = pdf_dict_get(ctx, pg->obj, PDF_NAME(Resources));
            if (!pdf_is_dict(ctx, resources))
                resources = pdf_dict_put_dict(ctx, pg->obj, PDF_NAME(Resources), 2);
            pdf_obj* fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
            if (!pdf_is_dict(ctx, fonts))
                fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 2);
            pdf_dict_puts(ctx, fonts, fontName, fontRef);
        }
        float rgb[3];
        packed_to_rgb(textColor, rgb);
        // /DA names the font, size and RGB text colour that MuPDF's appearance builder uses.
        pdf_set_annot_default_appearance(ctx, annot, fontName, fontSize, 3, rgb);

        // A borderColor of 0 leaves /C unset, so 0 means no border colour rather than black.
        if (borderColor != 0)
            set_rgb_color(ctx, annot, borderColor);
        // /P links the box back to its page, and /F is replaced by Print alone.
        pdf_dict_put(ctx, obj, PDF_NAME(P), pg->obj);
        pdf_dict_put_int(ctx, obj, PDF_NAME(F), PDF_ANNOT_IS_PRINT);
        // Contents were set earlier, so only the author is passed before the appearance is built.
        finish_annot(ctx, annot, nullptr, author);
    }
    fz_always(ctx) {
        // Released on both paths; on success the document and the page resources hold their own
        // references.
        pdf_drop_obj(ctx, fontRef);
        fz_drop_font(ctx, font);
    }
    fz_catch(ctx) {
        abandon(ctx, pg, annot);
        return nullptr;
    }
    return annot;
}

namespace {

// fz_runetochar writes at most four bytes, so eight leaves room.
void append_utf8(fz_context* ctx, fz_buffer* buf, int c)
{
    char bytes[8];
    int n = fz_runetochar(bytes, c);
    fz_append_data(ctx, buf, bytes, size_t(n));
}

// The font of the box's non-Latin characters: a subset of the face holding just them, loaded
// from its own copy of the bytes (MuPDF reads them until the document is written).
fz_font* load_subset(fz_context* ctx, const char* fontPath, long faceIndex, const char* text, size_t length)
{
    size_t subsetLength = 0;
    unsigned char* subset = vesk_subSetFont(ctx, fontPath, text, length, faceIndex, &subsetLength);
    if (!subset)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot subset font");
    fz_buffer* data = nullptr;
    fz_font* font = nullptr;
    fz_var(data);
    fz_try(ctx) {
        data = fz_new_buffer_from_copied_data(ctx, subset, subsetLength);
        font = fz_new_font_from_buffer(ctx, nullptr, data, 0, 0);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, data);
        free(subset);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return font;
}

} // namespace

// Replaces /Rect and /AP of a free-text box with a form that draws each placed character where the
// view put it. Characters flagged latin that have a Windows-1252 code are drawn with Helvetica as
// single bytes. All others are drawn as glyph ids of a subset of fontPath named FtE, which holds
// just those characters. Throws after releasing everything; it also throws when such characters
// exist but fontPath is null.
void vesk_set_freeText_appearance(fz_context* ctx, pdf_annot* annot, fz_rect bounds, const vesk_placed_char* chars,
                                  int count, float size, const float rgb[3], const char* fontPath, long faceIndex)
{
    pdf_page* page = pdf_annot_page(ctx, annot);
    pdf_document* doc = page->doc;
    pdf_obj* obj = pdf_annot_obj(ctx, annot);
    // A negative count counts as none, and a size of zero or less becomes 12.
    const int n = count > 0 ? count : 0;
    const float fontSize = size > 0 ? size : 12;
    fz_var(size);

    fz_font* latin = nullptr;
    fz_font* other = nullptr;
    fz_buffer* otherText = nullptr;
    fz_buffer* content = nullptr;
    pdf_obj* res = nullptr;
    pdf_obj* form = nullptr;
    pdf_obj* otherRef = nullptr;
    pdf_obj* helv = nullptr;
    fz_var(helv);
    fz_var(latin);
    fz_var(other);
    fz_var(otherText);
    fz_var(content);
    fz_var(res);
    fz_var(form);
    fz_var(otherRef);
    fz_try(ctx) {
        // The page's matrix maps the PDF space onto the displayed page; its rotation turns the
        // form so its text stands upright there, its scale (a user unit) is taken out of the
        // form's own units.
        fz_matrix ctm;
        pdf_page_transform(ctx, page, nullptr, &ctm);
        // bounds are in displayed-page space; the inverse matrix brings them back to PDF space for
        // /Rect.
        const fz_rect rect = fz_transform_rect(bounds, fz_invert_matrix(ctm));
        pdf_dict_put_rect(ctx, obj, PDF_NAME(Rect), rect);
        // The length of the matrix's first column, so a=0, b=2 gives 2 whatever the turn. Zero or
        // NaN falls back to 1.
        float scale = sqrtf(ctm.a * ctm.a + ctm.b * ctm.b);
        if (!(scale > 0))
            scale = 1;
        // The box's own /Rotate turns its text on the unrotated page (a box made on a turned page
        // carries the page's turn, so its text stands upright there; a box whose page was turned
        // later, or that was written turned, keeps its text turned as it was).
        const int rotate = ws_quarter_turn(pdf_dict_get_int(ctx, obj, PDF_NAME(Rotate)));
        const int pageRotate = ws_quarter_turn(pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Rotate))));
        // The text's own width and height: across the displayed box when turned a quarter.
        const bool across = (pageRotate - rotate + 360) % 180 != 0;
        const float width = (across ? bounds.y1 - bounds.y0 : bounds.x1 - bounds.x0) / scale;
        const float height = (across ? bounds.x1 - bounds.x0 : bounds.y1 - bounds.y0) / scale;

        otherText = fz_new_buffer(ctx, 64);
        // Uses the same test as the drawing loop, so the subset holds exactly the characters drawn
        // with FtE.
        for (int i = 0; i < n; ++i) {
            if (!chars[i].latin || fz_windows_1252_from_unicode(chars[i].c) < 0)
                append_utf8(ctx, otherText, chars[i].c);
        }
        // The resource dictionary is dropped at the end; the form keeps its own reference.
        res = pdf_new_dict(ctx, doc, 1);
        pdf_obj* fonts = pdf_dict_put_dict(ctx, res, PDF_NAME(Font), 2);
        latin = fz_new_base14_font(ctx, "Helvetica");
        // A font of its own object: readers list fonts by object (pdffonts stumbles over one
        // held directly in a resource dictionary).
        helv = pdf_add_new_dict(ctx, doc, 4);
        pdf_dict_put(ctx, helv, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, helv, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, helv, PDF_NAME(BaseFont), "Helvetica");
        pdf_dict_put(ctx, helv, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
        pdf_dict_put(ctx, fonts, PDF_NAME(Helv), helv);
        // Text that is all Latin embeds no font, and FtE is then never named in the stream.
        if (fz_buffer_storage(ctx, otherText, nullptr) > 0) {
            if (!fontPath)
                fz_throw(ctx, FZ_ERROR_GENERIC, "no font for the text");
            unsigned char* text = nullptr;
            const size_t length = fz_buffer_storage(ctx, otherText, &text);
            other = load_subset(ctx, fontPath, faceIndex, reinterpret_cast<const char*>(text), length);
            otherRef = pdf_add_cid_font(ctx, doc, other);
            tagSubset(ctx, other, otherRef);
            pdf_dict_puts(ctx, fonts, "FtE", otherRef);
        }

        content = fz_new_buffer(ctx, 256);
        // q and Q keep the fill colour and text state inside the form.
        fz_append_printf(ctx, content, "q\n%g %g %g rg\nBT\n", rgb[0], rgb[1], rgb[2]);
        int current = -1; // font of the open TJ array: 1 Helvetica, 0 embedded
        float penX = 0, penY = 0;
        for (int i = 0; i < n; ++i) {
            const vesk_placed_char& ch = chars[i];
            const int code = fz_windows_1252_from_unicode(ch.c);
            const int isLatin = ch.latin && code >= 0;
            const float x = ch.x / scale;
            // Character positions run down from the top of the box, while PDF's run up. For
            // example height 100 and ch.y 20 at scale 1 give y = 80.
            const float y = height - ch.y / scale;
            fz_font* font = isLatin ? latin : other;
            const int glyph = fz_encode_character(ctx, font, ch.c);
            // fz_advance_glyph gives the advance in ems, so multiplying by the size gives
            // text-space units.
            const float advance = fz_advance_glyph(ctx, font, glyph, 0) * fontSize;
            // Two characters are on the same line when their baselines differ by less than 0.01.
            const bool sameLine = current >= 0 && fabsf(y - penY) < 0.01f;
            // A new TJ array starts when the font or the line changes. Tf is written only when the
            // font changes, and the first character always writes one because current starts at
            // -1. Tm places each array absolutely.
            if (current != isLatin || !sameLine) {
                if (current >= 0)
                    fz_append_string(ctx, content, "] TJ\n");
                if (current != isLatin)
                    fz_append_printf(ctx, content, "/%s %g Tf\n", isLatin ? "Helv" : "FtE", fontSize);
                fz_append_printf(ctx, content, "1 0 0 1 %g %g Tm\n[", x, y);
                current = isLatin;
            } else if (fabsf(x - penX) > 0.001f) {
                // Where the view put the character rather than where the font's advance would:
                // kerning and the layout's own rounding.
                fz_append_printf(ctx, content, " %g ", (penX - x) * 1000 / fontSize);
            }
            if (isLatin) {
                // A literal string must escape parentheses and backslash.
                char c = char(code);
                fz_append_byte(ctx, content, '(');
                if (c == '(' || c == ')' || c == '\\')
                    fz_append_byte(ctx, content, '\\');
                fz_append_byte(ctx, content, c);
                fz_append_byte(ctx, content, ')');
            } else {
                // Two bytes per character: the glyph id in the subset font.
                fz_append_printf(ctx, content, "<%04x>", glyph & 0xffff);
            }
            // The pen moves to where the font's advance puts the next character, so only
            // deviations from that are written.
            penX = x + advance;
            penY = y;
        }
        if (current >= 0)
            fz_append_string(ctx, content, "] TJ\n");
        fz_append_string(ctx, content, "ET\nQ\n");

        // The box is in form units; the form's matrix turns it by the box's own /Rotate.
        const fz_rect bbox = fz_make_rect(0, 0, width, height);
        form = pdf_new_xobject(ctx, doc, bbox, fz_rotate(float(rotate)), res, content);
        // Any existing /AP is replaced by one holding only /N.
        pdf_obj* ap = pdf_dict_put_dict(ctx, obj, PDF_NAME(AP), 1);
        pdf_dict_put(ctx, ap, PDF_NAME(N), form);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, form);
        pdf_drop_obj(ctx, otherRef);
        pdf_drop_obj(ctx, helv);
        pdf_drop_obj(ctx, res);
        fz_drop_buffer(ctx, content);
        fz_drop_buffer(ctx, otherText);
        fz_drop_font(ctx, other);
        fz_drop_font(ctx, latin);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// The square's border is twice the given width.
pdf_annot* vesk_add_rect_annot(fz_context* ctx, pdf_document* doc, int page, const char* contents,
                               PackedRgb color, const char* author, int* objNum,
                               float x0, float y0, float x1, float y1, float width, bool appearance)
{
    BoxArgs a = { fz_make_rect(x0, y0, x1, y1), 2 * width, color };
    return create_with(ctx, doc, page, PDF_ANNOT_SQUARE, contents, author, objNum, set_box, &a, appearance);
}

// The circle's border is the given width.
pdf_annot* vesk_add_circle_annot(fz_context* ctx, pdf_document* doc, int page, const char* contents,
                                 PackedRgb color, const char* author, int* objNum,
                                 float x0, float y0, float x1, float y1, float width, bool appearance)
{
    BoxArgs a = { fz_make_rect(x0, y0, x1, y1), width, color };
    return create_with(ctx, doc, page, PDF_ANNOT_CIRCLE, contents, author, objNum, set_box, &a, appearance);
}

// A line with no arrowheads.
pdf_annot* vesk_add_Line_annot(fz_context* ctx, pdf_document* doc, int page, const char* contents,
                               PackedRgb color, const char* author, int* objNum,
                               float x1, float y1, float x2, float y2, float width, bool appearance)
{
    LineArgs a = { fz_make_point(x1, y1), fz_make_point(x2, y2), width, color, -1 };
    return create_with(ctx, doc, page, PDF_ANNOT_LINE, contents, author, objNum, set_line, &a, appearance);
}

// Arrow codes other than 0 and 1 give a plain line.
pdf_annot* vesk_add_arrowLine_annot(fz_context* ctx, pdf_document* doc, int page, const char* contents,
                                    PackedRgb color, const char* author, int* objNum, int arrowCode,
                                    float x1, float y1, float x2, float y2, float width, bool appearance)
{
    LineArgs a = { fz_make_point(x1, y1), fz_make_point(x2, y2), width, color,
                   (arrowCode == 0 || arrowCode == 1) ? arrowCode : -1 };
    return create_with(ctx, doc, page, PDF_ANNOT_LINE, contents, author, objNum, set_line, &a, appearance);
}

// See InkArgs for how points and counts pair up.
pdf_annot* vesk_add_ink_annot(fz_context* ctx, pdf_document* doc, int page, const char* contents,
                              const fz_point* points, const int* counts, int strokeCount,
                              PackedRgb color, float width, const char* author, int* objNum, bool appearance)
{
    InkArgs a = { points, counts, strokeCount, width, color };
    return create_with(ctx, doc, page, PDF_ANNOT_INK, contents, author, objNum, set_ink, &a, appearance);
}

pdf_annot* vesk_add_polygon_annot(fz_context* ctx, pdf_document* doc, int page, const char* contents,
                                  const fz_point* points, int pointCount, PackedRgb color,
                                  const char* author, float width, int* objNum, bool appearance)
{
    PolygonArgs a = { points, pointCount, width, color };
    return create_with(ctx, doc, page, PDF_ANNOT_POLYGON, contents, author, objNum, set_polygon, &a, appearance);
}

// Returns the highlight's object number, or -1 on failure. Unlike the other creators, it releases
// the annotation and the page itself.
int vesk_add_highlight(fz_context* ctx, pdf_document* doc, int page, const fz_quad* quads, int quadCount,
                       const char* author, const char* contents, PackedRgb color, float opacity)
{
    pdf_page* pg = nullptr;
    pdf_annot* annot = nullptr;
    int rotate = 0;
    int num = -1;
    fz_var(pg);
    fz_var(annot);
    fz_var(rotate);
    fz_var(num);
    fz_try(ctx) {
        pg = pdf_load_page(ctx, doc, page);
        // The turn is restored in fz_always, which runs before fz_catch, so it happens on failure
        // too.
        rotate = rotate_with_page(ctx, pg);
        // The quadrilaterals come in the space of the unrotated page: turn the page back for the time
        // MuPDF maps them.
        if (rotate != 0)
            pdf_dict_put_int(ctx, pg->obj, PDF_NAME(Rotate), 0);

        ws_page_annots_array(ctx, pg);
        annot = pdf_create_annot(ctx, pg, PDF_ANNOT_HIGHLIGHT);
        if (author)
            pdf_set_annot_author(ctx, annot, author);
        if (contents)
            pdf_set_annot_contents(ctx, annot, contents);
        // An opacity of 1 or more leaves /CA unset.
        if (opacity < 1.0f)
            pdf_set_annot_opacity(ctx, annot, opacity);
        set_rgb_color(ctx, annot, color);
        pdf_set_annot_modification_date(ctx, annot, (int64_t)time(nullptr));
        // Each quad is added in order; a quadCount of 0 adds none.
        for (int i = 0; i < quadCount; ++i)
            pdf_add_annot_quad_point(ctx, annot, quads[i]);
        // The appearance is built while the page still reads as unturned.
        pdf_update_annot(ctx, annot);
        // A highlight is no form field, so it is not listed in /AcroForm /Fields.
        num = annot_num(ctx, annot);
    }
    fz_always(ctx) {
        if (pg && rotate != 0)
            pdf_dict_put_int(ctx, pg->obj, PDF_NAME(Rotate), rotate);
    }
    fz_catch(ctx) {
        abandon(ctx, pg, annot);
        return -1;
    }
    pdf_drop_annot(ctx, annot);
    fz_drop_page(ctx, &pg->super);
    return num;
}

// Links annot to the annotation with object number parentNum through /IRT. Returns 0 on success
// and -1 when parentNum is out of range, is no annotation, or a MuPDF call throws.
int vesk_set_annot_irt_xref(fz_context* ctx, pdf_annot* annot, int parentNum)
{
    pdf_document* doc = pdf_annot_page(ctx, annot)->doc;
    pdf_obj* ref = nullptr;
    int rc = 0;
    fz_var(ref);
    fz_var(rc);
    fz_try(ctx) {
        // Numbers outside 1 to xref length − 1 make no reference and fail the check below.
        if (parentNum > 0 && parentNum < pdf_xref_len(ctx, doc))
            ref = pdf_new_indirect(ctx, doc, parentNum, 0);
        if (!ref || !is_annotation_dict(ctx, ref)) {
            fprintf(stderr, "%s:MSG_IS_NO_ANNOT", "vesk_set_annot_irt_xref");
            rc = -1;
        } else {
            pdf_dict_put(ctx, pdf_annot_obj(ctx, annot), PDF_NAME(IRT), ref);
        }
        // The appearance is refreshed whether or not /IRT was set.
        pdf_update_annot(ctx, annot);
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, ref);
    fz_catch(ctx)
        rc = -1;
    return rc;
}

// Returns 0 when a linked reply note was made and -1 otherwise. The parent is checked first, so a
// bad parentNum makes nothing.
int vesk_replyAnnot(fz_context* ctx, pdf_document* doc, int page, int parentNum, const char* contents,
                    const char* author)
{
    // The parent must be one of this page's annotations (a popup is no parent); a reply to anything
    // else would leave a stray note on the page.
    pdf_page* pg = nullptr;
    int found = 0;
    fz_rect parentRect = fz_empty_rect;
    fz_var(pg);
    fz_var(found);
    fz_var(parentRect);
    fz_try(ctx) {
        pg = pdf_load_page(ctx, doc, page);
        pdf_obj* annots = pdf_dict_get(ctx, pg->obj, PDF_NAME(Annots));
        int n = pdf_array_len(ctx, annots);
        // The search stops at the first matching entry.
        for (int i = 0; i < n && !found; ++i) {
            pdf_obj* entry = pdf_array_get(ctx, annots, i);
            // A parentNum of zero or less never matches.
            if (parentNum > 0 && pdf_to_num(ctx, entry) == parentNum && is_annotation_dict(ctx, entry)
                && !pdf_name_eq(ctx, pdf_dict_get(ctx, entry, PDF_NAME(Subtype)), PDF_NAME(Popup))) {
                found = 1;
                parentRect = pdf_dict_get_rect(ctx, entry, PDF_NAME(Rect));
            }
        }
    }
    fz_always(ctx)
        fz_drop_page(ctx, pg ? &pg->super : nullptr);
    fz_catch(ctx)
        return -1;
    if (!found) {
        fprintf(stderr, "%s:MSG_IS_NO_ANNOT", "vesk_set_annot_irt_xref");
        return -1;
    }

    // (0, 0) is only where the note starts; on success it takes the parent's rectangle instead.
    pdf_annot* note = vesk_add_text_annot(ctx, doc, page, contents, author, 0, 0);
    if (!note)
        return -1;
    // Without a date a reply reads back as written at the start of the epoch; a date that cannot
    // be set still leaves the reply itself worth keeping.
    fz_try(ctx)
        pdf_set_annot_modification_date(ctx, note, (int64_t)time(nullptr));
    fz_catch(ctx)
        fprintf(stderr, "vesk_replyAnnot: %s\n", fz_caught_message(ctx));
    int rc = vesk_set_annot_irt_xref(ctx, note, parentNum);
    fz_var(rc);
    // A reply belongs to its parent's thread, not to the page: it takes the parent's place and is
    // hidden, so other readers list it with the parent's comments and draw no note icon for it.
    // Set after the last appearance update, which would fit the rectangle to the icon again.
    if (rc >= 0) {
        fz_try(ctx) {
            pdf_obj* obj = pdf_annot_obj(ctx, note);
            // If the parent has no usable rectangle, the note keeps its own.
            if (!fz_is_empty_rect(parentRect))
                pdf_dict_put_rect(ctx, obj, PDF_NAME(Rect), parentRect);
            // These flags replace every flag the note had.
            pdf_dict_put_int(ctx, obj, PDF_NAME(F), PDF_ANNOT_IS_HIDDEN | PDF_ANNOT_IS_NO_ZOOM | PDF_ANNOT_IS_NO_ROTATE);
        }
        fz_catch(ctx)
            rc = -1;
    }
    // Releases the note and the page it holds in every case after it was made.
    vesk_release_annot(ctx, note);
    return rc;
}

// Marks the rectangle and at once applies the page's redactions. Images under them are handled
// pixel by pixel, and the other options stay at zero.
pdf_annot* vesk_add_redact_annot(fz_context* ctx, pdf_document* doc, int page,
                                 float x0, float y0, float x1, float y1)
{
    pdf_page* pg = nullptr;
    pdf_annot* annot = nullptr;
    fz_var(pg);
    fz_var(annot);
    fz_try(ctx) {
        pg = pdf_load_page(ctx, doc, page);
        ws_page_annots_array(ctx, pg);
        annot = pdf_create_annot(ctx, pg, PDF_ANNOT_REDACT);
        pdf_set_annot_rect(ctx, annot, fz_make_rect(x0, y0, x1, y1));
        pdf_update_annot(ctx, annot);
        pdf_redact_options opts;
        // Zeroing gives every option that is not set here the value 0.
        memset(&opts, 0, sizeof opts);
        opts.image_method = PDF_REDACT_IMAGE_PIXELS;
        pdf_redact_page(ctx, doc, pg, &opts);
    }
    fz_catch(ctx) {
        abandon(ctx, pg, annot);
        return nullptr;
    }
    return annot;
}

// Collects the /NM strings of the page's annotations; entries without a string /NM are skipped.
// The caller owns and must drop the array.
pdf_obj* Lyx_get_annot_id_list(fz_context* ctx, pdf_page* page)
{
    pdf_obj* annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
    int n = pdf_array_len(ctx, annots);
    pdf_obj* list = pdf_new_array(ctx, page->doc, n > 0 ? n : 1);
    fz_try(ctx) {
        for (int i = 0; i < n; ++i) {
            pdf_obj* nm = pdf_dict_gets(ctx, pdf_array_get(ctx, annots, i), "NM");
            if (pdf_is_string(ctx, nm))
                pdf_array_push(ctx, list, nm);
        }
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, list);
        fz_rethrow(ctx);
    }
    return list;
}

// Gives the annotation the first free name "Annot-" + kind + counter. For example, with Annot-RM0
// and Annot-RM1 taken, kind "RM" gets Annot-RM2.
void Lyx_add_annot_id(fz_context* ctx, pdf_annot* annot, const char* kind)
{
    pdf_obj* list = Lyx_get_annot_id_list(ctx, pdf_annot_page(ctx, annot));
    fz_try(ctx) {
        char name[128];
        int n = pdf_array_len(ctx, list);
        for (int counter = 0;; ++counter) {
            snprintf(name, sizeof name, "%s-%s%d", "Annot", kind, counter);
            int taken = 0;
            for (int i = 0; i < n && !taken; ++i)
                taken = strcmp(pdf_to_text_string(ctx, pdf_array_get(ctx, list, i)), name) == 0;
            if (!taken)
                break;
        }
        pdf_dict_puts_drop(ctx, pdf_annot_obj(ctx, annot), "NM", pdf_new_text_string(ctx, name));
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, list);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// Embeds the file at soundPath and turns a new sound annotation into a RichMedia one that plays
// it, with its default size moved to (x, y).
pdf_annot* vesk_add_sound_annot(fz_context* ctx, pdf_document* doc, int page, const char* soundPath,
                                float x, float y)
{
    pdf_page* pg = nullptr;
    pdf_annot* annot = nullptr;
    fz_buffer* data = nullptr;
    pdf_obj* filespec = nullptr;
    fz_var(pg);
    fz_var(annot);
    fz_var(data);
    fz_var(filespec);
    fz_try(ctx) {
        pg = pdf_load_page(ctx, doc, page);
        ws_page_annots_array(ctx, pg);
        annot = pdf_create_annot(ctx, pg, PDF_ANNOT_SOUND);
        fz_rect r = pdf_annot_rect(ctx, annot);
        pdf_set_annot_rect(ctx, annot, fz_make_rect(x, y, x + (r.x1 - r.x0), y + (r.y1 - r.y0)));
        // Flags are Print and ReadOnly, replacing the defaults.
        pdf_set_annot_flags(ctx, annot, PDF_ANNOT_IS_PRINT | PDF_ANNOT_IS_READ_ONLY);
        // The appearance is built while the subtype is still Sound, before it becomes RichMedia.
        pdf_update_annot(ctx, annot);

        // The embedded name is the part after the last / or \; for example "a/b.mp3" gives
        // "b.mp3".
        const char* name = soundPath;
        for (const char* p = soundPath; *p; ++p)
            if (*p == '/' || *p == '\\')
                name = p + 1;
        data = fz_read_file(ctx, soundPath);
        // The filespec reference is dropped at the end; the Names array and Instances keep their
        // own.
        filespec = pdf_add_embedded_file(ctx, doc, name, nullptr, data, 0, 0, 0);

        pdf_obj* obj = pdf_annot_obj(ctx, annot);
        pdf_dict_put_name(ctx, obj, PDF_NAME(Subtype), "RichMedia");
        Lyx_add_annot_id(ctx, annot, "RM");

        pdf_obj* content = pdf_dict_puts_dict(ctx, obj, "RichMediaContent", 2);
        pdf_obj* assets = pdf_dict_puts_dict(ctx, content, "Assets", 1);
        pdf_obj* names = pdf_dict_put_array(ctx, assets, PDF_NAME(Names), 2);
        pdf_array_push_text_string(ctx, names, name);
        pdf_array_push(ctx, names, filespec);

        pdf_obj* configurations = pdf_dict_puts_dict(ctx, content, "Configurations", 2);
        pdf_dict_put(ctx, configurations, PDF_NAME(Subtype), PDF_NAME(Sound));
        pdf_obj* instances = pdf_dict_puts_dict(ctx, configurations, "Instances", 2);
        pdf_dict_puts(ctx, instances, "Asset", filespec);
        pdf_obj* params = pdf_dict_puts_dict(ctx, instances, "Params", 2);
        pdf_obj* background = pdf_new_name(ctx, "Background");
        pdf_dict_puts_drop(ctx, params, "Binding", background);
        // snprintf cuts the variables short if a long name overflows 1200 bytes.
        char vars[1200];
        snprintf(vars, sizeof vars, "source=%s&autoPlay=true&volume=1.00", name);
        pdf_dict_puts_drop(ctx, params, "FlashVars", pdf_new_text_string(ctx, vars));

        pdf_obj* settings = pdf_dict_puts_dict(ctx, obj, "RichMediaSettings", 2);
        pdf_obj* activation = pdf_dict_puts_dict(ctx, settings, "Activation", 4);
        pdf_dict_puts_drop(ctx, activation, "Condition", pdf_new_name(ctx, "XA"));
        // Activation and the content dictionary share the same configuration dictionary.
        pdf_dict_puts(ctx, activation, "Configuration", configurations);
        pdf_dict_put_name(ctx, activation, PDF_NAME(Type), "RichMediaActivation");
        pdf_obj* presentation = pdf_dict_puts_dict(ctx, activation, "Presentation", 5);
        pdf_dict_puts_drop(ctx, presentation, "NavigationPane", PDF_FALSE);
        pdf_dict_puts_drop(ctx, presentation, "PassContextClick", PDF_FALSE);
        pdf_dict_puts_drop(ctx, presentation, "Style", pdf_new_name(ctx, "Embedded"));
        pdf_dict_puts_drop(ctx, presentation, "Toolbar", PDF_FALSE);
        pdf_dict_puts_drop(ctx, presentation, "Transparent", PDF_FALSE);
        pdf_obj* deactivation = pdf_dict_puts_dict(ctx, settings, "Deactivation", 2);
        pdf_dict_puts_drop(ctx, deactivation, "Condition", pdf_new_name(ctx, "XD"));
        pdf_dict_put_name(ctx, deactivation, PDF_NAME(Type), "RichMediaDeactivation");
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, filespec);
        fz_drop_buffer(ctx, data);
    }
    fz_catch(ctx) {
        abandon(ctx, pg, annot);
        return nullptr;
    }
    return annot;
}

// Null is ignored. The page is found before the annotation is dropped, then released too.
void vesk_release_annot(fz_context* ctx, pdf_annot* annot)
{
    if (!annot)
        return;
    pdf_page* page = pdf_annot_page(ctx, annot);
    pdf_drop_annot(ctx, annot);
    fz_drop_page(ctx, page ? &page->super : nullptr);
}
