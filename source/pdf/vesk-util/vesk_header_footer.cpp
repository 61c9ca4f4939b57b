/*
 * Turns header and footer texts that may hold one page-number token between "<<" and ">>" into
 * per-page strings and XML settings records, and stamps them on a page as form XObjects drawn
 * inside artifact marked content. vesk_add_header_footer_cached is the main path: it prepares the
 * page's resources, clears an earlier header/footer of the writer, adds a graphics state and
 * fonts, and builds or reuses a PieceInfo record. Then, for each non-null text of the six, it
 * builds a form sized to the text and appends its placement to one fragment, which goes into the
 * page content at the end. A vesk_stamp_cache passed between calls lets pages share equal graphics
 * states, forms and PieceInfo records; vesk_add_header_footer makes and drops one cache per call.
 * Returned strings come from malloc (free) or from MuPDF (fz_free), as each function notes.
 */
#include "vesk_header_footer.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "vesk_artifacts.h"
#include "vesk_contents.h"
#include "vesk_font_util.h"
#include "vesk_resources.h"
#include "vesk_stamp_cache.h"
#include "vesk_text.h"

namespace {

// Byte limit of a filled page text; copyLimited cuts longer results down to it.
const size_t kMaxPageText = 255;
// A span between "<<" and ">>" longer than this is taken as no token, so the text is kept as it
// stands.
const size_t kMaxToken = 63;

// One recognized page-number token: its literal bytes, the printf form that replaces it on a page,
// and the XML fragment that replaces it in the settings record.
struct TokenForm
{
    const char* token;
    const char* pageText; // printf form with the page number, then the page count
    // Nonzero when pageText has a second %d for the page count.
    int withCount;
    const char* xml;
};

// Tokens are matched by exact byte comparison, and the first equal entry wins; any other text
// between the markers leaves the text unchanged.
const TokenForm kTokens[] = {
    { "第 1/页数页", "第 %d/%d页", 1,
      "<Page offset = \"0\"><PageIndex format=\"1\"/>of<PageTotalNum format=\"n\"/></Page>" },
    { "第 1 页，共 页数 页", "第 %d 页，共 %d 页", 1,
      "<Page offset = \"0\">Page<PageIndex format=\"1\"/>of<PageTotalNum format=\"n\"/></Page>" },
    { "第 1 页", "第 %d 页", 0, "<Page offset = \"0\">Page<PageIndex format=\"1\"/></Page>" },
    { "1/页数", "%d/%d", 1, "<Page offset = \"0\"><PageIndex format=\"1\"/>/<PageTotalNum format=\"n\"/></Page>" },
    { "1", "%d", 0, "<Page offset = \"0\"><PageIndex format=\"1\"/></Page>" },
};

// Where the text's token is: the first "<<" and the first ">>" after it, the token at most 63
// bytes. Null when the text has none.
const TokenForm* findToken(const char* text, const char** open, const char** close)
{
    const char* a = strstr(text, "<<");
    if (!a)
        return nullptr;
    // The search for ">>" starts past "<<", so "<<>>" gives an empty span, which matches no entry.
    const char* b = strstr(a + 2, ">>");
    if (!b)
        return nullptr;
    size_t n = size_t(b - (a + 2));
    if (n > kMaxToken)
        return nullptr;
    // Only the first "<<" is tried: if its span matches no entry, a later "<<...>>" pair is never
    // looked at. Example: "Page <<1>>" sets open at "<<" and close just past ">>", and gives the
    // "%d" entry.
    for (const TokenForm& t : kTokens) {
        if (strlen(t.token) == n && memcmp(t.token, a + 2, n) == 0) {
            *open = a;
            *close = b + 2;
            return &t;
        }
    }
    return nullptr;
}

// A copy of at most max bytes of text, never cutting a UTF-8 sequence.
char* copyLimited(const char* text, size_t len, size_t max)
{
    // When cutting, len moves back while text[len] is a continuation byte (10xxxxxx). Example: if
    // bytes 254 to 256 are one three-byte character, text[255] is a continuation, len stops at
    // 254, and the partial character is dropped.
    if (len > max) {
        len = max;
        while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80)
            --len;
    }
    // Null on allocation failure; callers treat null as out of memory.
    char* out = static_cast<char*>(malloc(len + 1));
    if (!out)
        return nullptr;
    memcpy(out, text, len);
    out[len] = 0;
    return out;
}

// Appends text to out as XML character data.
void appendXmlEscaped(std::string* out, const char* text, size_t len)
{
    // Escapes the five XML specials and tab, newline and CR as character references, so the result
    // fits both element text and attribute values.
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '&':
            *out += "&amp;";
            break;
        case '<':
            *out += "&lt;";
            break;
        case '>':
            *out += "&gt;";
            break;
        case '"':
            *out += "&quot;";
            break;
        case '\'':
            *out += "&apos;";
            break;
        case '\t':
            *out += "&#9;";
            break;
        case '\n':
            *out += "&#10;";
            break;
        case '\r':
            *out += "&#13;";
            break;
        // Bytes 0x80 and up pass unchanged, so UTF-8 sequences stay whole.
        default:
            // Other control characters cannot be written in XML 1.0 at all.
            if (c >= 0x20)
                *out += char(c);
        }
    }
}

// A malloc copy with its terminator; null only when allocation fails.
char* dupString(const std::string& s)
{
    char* out = static_cast<char*>(malloc(s.size() + 1));
    if (!out)
        return nullptr;
    memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

} // namespace

// Fills the token with pageNumber (and pageCount for two-number forms) and returns a malloc string
// of at most kMaxPageText bytes. Example: "Page <<1>>" with pageNumber 3 gives "Page 3".
char* generate_real_headerFooter(const char* text, int pageCount, int pageNumber)
{
    // A null text gives an empty string, not null, so a null result only ever means allocation
    // failed.
    if (!text)
        return copyLimited("", 0, kMaxPageText);
    const char* open = nullptr;
    const char* close = nullptr;
    const TokenForm* t = findToken(text, &open, &close);
    if (!t)
        return copyLimited(text, strlen(text), kMaxPageText);
    // snprintf keeps the filled form within the 64 bytes even for large numbers.
    char filled[64];
    if (t->withCount)
        snprintf(filled, sizeof filled, t->pageText, pageNumber, pageCount);
    else
        snprintf(filled, sizeof filled, t->pageText, pageNumber);
    // Text before "<<", the filled form, then everything after ">>"; the whole is then limited, so
    // a long tail can be cut.
    std::string s(text, size_t(open - text));
    s += filled;
    s += close;
    return copyLimited(s.c_str(), s.size(), kMaxPageText);
}

// Escapes the text but writes the token's XML fragment unescaped in its place; a null text gives
// "". The result is a malloc string, null only when allocation fails.
char* generate_page_format_xml(const char* text)
{
    std::string out;
    if (!text)
        return dupString(out);
    const char* open = nullptr;
    const char* close = nullptr;
    const TokenForm* t = findToken(text, &open, &close);
    if (!t) {
        appendXmlEscaped(&out, text, strlen(text));
        return dupString(out);
    }
    appendXmlEscaped(&out, text, size_t(open - text));
    out += t->xml;
    appendXmlEscaped(&out, close, strlen(close));
    return dupString(out);
}

// Writes two uppercase hex digits per byte, so out must hold 2 * strlen(text) + 1 bytes; a null
// text writes just the terminator. Example: "Ab" gives "4162".
void string_to_hex(const char* text, char* out)
{
    size_t n = text ? strlen(text) : 0;
    for (size_t i = 0; i < n; ++i)
        snprintf(out + 2 * i, 3, "%02X", static_cast<unsigned char>(text[i]));
    out[2 * n] = 0;
}

// Returns prefix + k for the first k from max(number, 0) that is not yet a key of dict, as an
// fz_strdup string (fz_free). Example: keys GS0 and GS1 with number 0 give "GS2".
char* vesk_free_numbered_name(fz_context* ctx, pdf_obj* dict, const char* prefix, int number)
{
    char name[64];
    for (int k = number < 0 ? 0 : number;; ++k) {
        fz_snprintf(name, sizeof name, "%s%d", prefix, k);
        if (!pdf_dict_gets(ctx, dict, name))
            return fz_strdup(ctx, name);
    }
}

// Builds the HeaderFooterSettings XML record in a new buffer the caller drops. The texts are
// written with their tokens as XML fragments, not as filled numbers, so the record is the same for
// every page of one call.
fz_buffer* vesk_header_footer_settings_xml(fz_context* ctx, const char* headerLeft, const char* headerRight,
                                           const char* footerLeft, const char* footerRight, const char* headerCenter,
                                           const char* footerCenter, float left, float top, float right,
                                           float bottom, int size, PackedRgb color, int pageIndexFormat)
{
    // The six texts converted before the buffer exists, so nothing leaks when MuPDF throws.
    const char* texts[6] = { headerLeft, headerCenter, headerRight, footerLeft, footerCenter, footerRight };
    // Each text is copied into a std::string and its malloc result freed at once; a null result
    // (allocation failure) leaves that slot empty.
    std::string xml[6];
    for (int i = 0; i < 6; ++i) {
        char* x = generate_page_format_xml(texts[i]);
        if (x)
            xml[i] = x;
        free(x);
    }
    std::string body;
    body += "<Header><Left>" + xml[0] + "</Left><Center>" + xml[1] + "</Center><Right>" + xml[2]
        + "</Right></Header>";
    body += "<Footer><Left>" + xml[3] + "</Left><Center>" + xml[4] + "</Center><Right>" + xml[5]
        + "</Right></Footer>";
    body += "</HeaderFooterSettings>";

    // fz_new_buffer may throw before the try, when nothing else is held yet.
    fz_buffer* buf = fz_new_buffer(ctx, 1024);
    fz_try(ctx) {
        fz_append_string(ctx, buf, "<0xfeff><?xml version = \"1.0\" encoding = \"UTF-8\" ?>");
        fz_append_string(ctx, buf, "<HeaderFooterSettings version = \"8.0\">");
        fz_append_printf(ctx, buf, "<Font name=\"Courier\" type=\"TrueType\" size=\"%.1f\"/>", float(size));
        // Each attribute takes the component at its matching shift: r 16, g 8, b 0.
        fz_append_printf(ctx, buf, "<Color r=\"%.1f\" b=\"%.1f\" g=\"%.1f\"/>", vesk_color_component(color, 16),
                         vesk_color_component(color, 0), vesk_color_component(color, 8));
        fz_append_printf(ctx, buf, "<Margin left=\"%.4f\" right=\"%.4f\" top=\"%.4f\" bottom=\"%.4f\"/>", left, right,
                         top, bottom);
        fz_append_string(ctx, buf, "<Appearance fixedprint=\"0\" shrink=\"0\"/>");
        fz_append_string(ctx, buf, "<PageRange odd=\"1\" even=\"1\" start=\"-1\" end=\"-1\"/>");
        fz_append_printf(ctx, buf, "<Page offset = \"0\"><PageIndex format=\"%d\"/></Page>", pageIndexFormat);
        fz_append_string(ctx, buf, "<Date><Month format=\"1\"/>/<Day format=\"1\"/><Year format=\"0\"/></Date>");
        // body comes last because it carries the closing tag of the root element.
        fz_append_data(ctx, buf, body.data(), body.size());
    }
    fz_catch(ctx) {
        // The buffer is dropped so a failed call leaves the caller nothing to free.
        fz_drop_buffer(ctx, buf);
        fz_rethrow(ctx);
    }
    return buf;
}

// Stores xml as a new stream object and returns a new dictionary the caller owns:
// ADBE_CompoundType holding the time of the call as LastModified, /kind as Private, and the stream
// as DocSettings. The xml buffer itself stays with the caller.
pdf_obj* vesk_new_piece_info(fz_context* ctx, pdf_document* doc, fz_buffer* xml, const char* kind)
{
    pdf_obj* settings = nullptr;
    pdf_obj* piece = nullptr;
    fz_var(settings);
    fz_var(piece);
    fz_try(ctx) {
        settings = pdf_add_stream(ctx, doc, xml, nullptr, 0);
        piece = pdf_new_dict(ctx, doc, 1);
        pdf_obj* compound = pdf_dict_puts_dict(ctx, piece, "ADBE_CompoundType", 3);
        char date[40];
        pdf_format_date(ctx, int64_t(time(nullptr)), date, sizeof date);
        pdf_dict_puts_drop(ctx, compound, "LastModified", pdf_new_text_string(ctx, date));
        pdf_dict_puts_drop(ctx, compound, "Private", pdf_new_name(ctx, kind));
        pdf_dict_puts(ctx, compound, "DocSettings", settings);
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, settings);
    fz_catch(ctx) {
        pdf_drop_obj(ctx, piece);
        fz_rethrow(ctx);
    }
    return piece;
}

// Builds the settings XML and wraps it as a "Header" PieceInfo; the XML buffer is dropped whether
// or not that succeeds.
pdf_obj* newPice_info_obj(fz_context* ctx, pdf_document* doc, const char* headerLeft, const char* headerRight,
                          const char* footerLeft, const char* footerRight, const char* headerCenter,
                          const char* footerCenter, float left, float top, float right, float bottom, int size,
                          PackedRgb color, int pageIndexFormat)
{
    fz_buffer* xml = vesk_header_footer_settings_xml(ctx, headerLeft, headerRight, footerLeft, footerRight,
                                                     headerCenter, footerCenter, left, top, right, bottom, size,
                                                     color, pageIndexFormat);
    pdf_obj* piece = nullptr;
    fz_try(ctx)
        piece = vesk_new_piece_info(ctx, doc, xml, "Header");
    fz_always(ctx)
        fz_drop_buffer(ctx, xml);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return piece;
}

// The same as vesk_graphics_state_cached with no cache, so each call adds a new ExtGState object.
char* create_graphics_state(fz_context* ctx, pdf_document* doc, pdf_obj* extgstate, int number, float alpha)
{
    return vesk_graphics_state_cached(ctx, doc, extgstate, number, alpha, nullptr);
}

// Finds a free "GS<n>" key in extgstate, starting at number, and points it at an ExtGState with
// fill (ca) and stroke (CA) alpha both set to alpha. Returns the key name (fz_free).
char* vesk_graphics_state_cached(fz_context* ctx, pdf_document* doc, pdf_obj* extgstate, int number, float alpha,
                                 vesk_stamp_cache* cache)
{
    char* name = vesk_free_numbered_name(ctx, extgstate, "GS", number);
    pdf_obj* gs = nullptr;
    fz_var(gs);
    fz_try(ctx) {
        char key[16] = "gs:";
        // The cache key is "gs:" followed by the float's raw bytes, so two pages with the same
        // alpha bits share one object.
        memcpy(key + 3, &alpha, sizeof alpha);
        const size_t keyLen = 3 + sizeof alpha;
        pdf_obj* known = cache ? vesk_stamp_cache_find(ctx, cache, key, keyLen) : nullptr;
        if (known) {
            gs = pdf_keep_obj(ctx, known);
        } else {
            gs = pdf_add_new_dict(ctx, doc, 3);
            pdf_dict_put(ctx, gs, PDF_NAME(Type), PDF_NAME(ExtGState));
            pdf_dict_put_real(ctx, gs, PDF_NAME(ca), alpha);
            pdf_dict_put_real(ctx, gs, PDF_NAME(CA), alpha);
            if (cache)
                vesk_stamp_cache_keep(ctx, cache, key, keyLen, gs);
        }
        // extgstate keeps its own reference, so the local one is dropped in fz_always on both the
        // cached and new paths.
        pdf_dict_puts(ctx, extgstate, name, gs);
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, gs);
    fz_catch(ctx) {
        fz_free(ctx, name);
        fz_rethrow(ctx);
    }
    return name;
}

// Returns a new reference to a Form XObject the caller drops. With a cache, a form whose key
// matches an earlier one is reused instead of added again.
pdf_obj* vesk_add_form_cached(fz_context* ctx, pdf_document* doc, fz_buffer* content, fz_rect bbox, pdf_obj* fonts,
                              pdf_obj* pieceInfo, pdf_obj* oc, vesk_stamp_cache* cache)
{
    // The form's bytes, box and fonts decide whether an earlier page's form can be drawn here.
    fz_buffer* key = nullptr;
    pdf_obj* dict = nullptr;
    pdf_obj* ref = nullptr;
    fz_var(key);
    fz_var(dict);
    fz_var(ref);
    fz_try(ctx) {
        if (cache) {
            key = fz_new_buffer(ctx, 256);
            // The key is "form:", the bbox, each font key name with its object number, the oc
            // object number, and then the raw content bytes; only an exact match of all of these
            // reuses a form.
            fz_append_printf(ctx, key, "form:%g %g %g %g:", bbox.x0, bbox.y0, bbox.x1, bbox.y1);
            int n = pdf_dict_len(ctx, fonts);
            for (int i = 0; i < n; ++i)
                fz_append_printf(ctx, key, "%s=%d,", pdf_to_name(ctx, pdf_dict_get_key(ctx, fonts, i)),
                                 pdf_to_num(ctx, pdf_dict_get_val(ctx, fonts, i)));
            // A null oc gives object number 0 in the key.
            fz_append_printf(ctx, key, ":%d:", pdf_to_num(ctx, oc));
            unsigned char* data = nullptr;
            size_t len = fz_buffer_storage(ctx, content, &data);
            fz_append_data(ctx, key, data, len);
            unsigned char* k = nullptr;
            size_t klen = fz_buffer_storage(ctx, key, &k);
            pdf_obj* known = vesk_stamp_cache_find(ctx, cache, k, klen);
            if (known)
                ref = pdf_keep_obj(ctx, known);
        }
        if (!ref) {
            // The form has an identity matrix, and its Resources /Font is the fonts dictionary
            // passed in.
            dict = pdf_new_dict(ctx, doc, 8);
            pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
            pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Form));
            pdf_dict_put_rect(ctx, dict, PDF_NAME(BBox), bbox);
            pdf_dict_put_matrix(ctx, dict, PDF_NAME(Matrix), fz_identity);
            pdf_obj* res = pdf_dict_put_dict(ctx, dict, PDF_NAME(Resources), 1);
            pdf_dict_put(ctx, res, PDF_NAME(Font), fonts);
            if (pieceInfo)
                pdf_dict_puts(ctx, dict, "PieceInfo", pieceInfo);
            if (oc)
                pdf_dict_put(ctx, dict, PDF_NAME(OC), oc);
            // pdf_add_stream writes the content bytes as the stream with this dictionary and
            // returns the indirect reference that is cached and returned.
            ref = pdf_add_stream(ctx, doc, content, dict, 0);
            if (cache) {
                unsigned char* k = nullptr;
                size_t klen = fz_buffer_storage(ctx, key, &k);
                vesk_stamp_cache_put(ctx, cache, k, klen, ref);
            }
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, dict);
        fz_drop_buffer(ctx, key);
    }
    fz_catch(ctx) {
        // On failure the reference, cached or new, is released, and the caller gets nothing.
        pdf_drop_obj(ctx, ref);
        fz_rethrow(ctx);
    }
    return ref;
}

// Adds or reuses a form and registers it in xobjects under a free "Fm<n>" key from number,
// returning that name (fz_free). This function owns content: the buffer is dropped on every path,
// so callers must not drop it themselves.
char* vesk_add_named_form(fz_context* ctx, pdf_document* doc, pdf_obj* xobjects, int number, fz_buffer* content,
                          fz_rect bbox, pdf_obj* fonts, pdf_obj* pieceInfo, pdf_obj* oc, vesk_stamp_cache* cache)
{
    pdf_obj* ref = nullptr;
    char* name = nullptr;
    fz_var(ref);
    fz_var(name);
    fz_try(ctx) {
        ref = vesk_add_form_cached(ctx, doc, content, bbox, fonts, pieceInfo, oc, cache);
        name = vesk_free_numbered_name(ctx, xobjects, "Fm", number);
        pdf_dict_puts(ctx, xobjects, name, ref);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, ref);
        fz_drop_buffer(ctx, content);
    }
    fz_catch(ctx) {
        fz_free(ctx, name);
        fz_rethrow(ctx);
    }
    return name;
}

// A content stream: before, the fill colour as "r g b rg" with two decimals from shifts 16, 8 and
// 0, the text runs, which pick between the Latin and CJK font names, then after. The caller owns
// the buffer; it is dropped here only on error.
fz_buffer* vesk_text_form_content(fz_context* ctx, const char* before, const char* after, const char* text,
                                  const char* cjkFont, const char* latinFont, int size, PackedRgb color)
{
    fz_buffer* content = fz_new_buffer(ctx, 256);
    fz_try(ctx) {
        fz_append_string(ctx, content, before);
        fz_append_printf(ctx, content, "%.2f %.2f %.2f rg\n", vesk_color_component(color, 16),
                         vesk_color_component(color, 8), vesk_color_component(color, 0));
        vesk_append_text_runs(ctx, content, text, latinFont, cjkFont, size);
        fz_append_string(ctx, content, after);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, content);
        fz_rethrow(ctx);
    }
    return content;
}

namespace {

// Wraps the text in BT/ET and makes a form whose box runs from (0, 0) to (width, height), with no
// optional-content entry.
char* headerFooterXobject(fz_context* ctx, pdf_document* doc, float width, float height, pdf_obj* xobjects,
                          const char* text, int number, const char* cjkFont, const char* latinFont, int size,
                          pdf_obj* fonts, PackedRgb color, pdf_obj* pieceInfo, vesk_stamp_cache* cache)
{
    fz_buffer* content = vesk_text_form_content(ctx, "BT\n", "ET", text, cjkFont, latinFont, size, color);
    return vesk_add_named_form(ctx, doc, xobjects, number, content, fz_make_rect(0, 0, width, height), fonts,
                               pieceInfo, nullptr, cache);
}

} // namespace

// The uncached form of headerFooterXobject.
char* create_headerFooterXobject(fz_context* ctx, pdf_document* doc, float width, float height, pdf_obj* xobjects,
                                 const char* text, int number, const char* cjkFont, const char* latinFont, int size,
                                 pdf_obj* fonts, PackedRgb color, pdf_obj* pieceInfo)
{
    return headerFooterXobject(ctx, doc, width, height, xobjects, text, number, cjkFont, latinFont, size, fonts, color,
                               pieceInfo, nullptr);
}

// Emits "properties BDC q a b c d e f cm rise Ts /gs gs /xobj Do Q EMC", with origin as the
// translation. The properties string must end with the tag and property list that BDC takes, and
// q/Q keep the cm from reaching later content.
void vesk_append_placement(fz_context* ctx, fz_buffer* fragment, const char* properties, fz_matrix m,
                           fz_point origin, float rise, const char* gsName, const char* xobjName)
{
    fz_append_string(ctx, fragment, properties);
    fz_append_string(ctx, fragment, "BDC\nq\n");
    const float numbers[6] = { m.a, m.b, m.c, m.d, origin.x, origin.y };
    for (float v : numbers) {
        vesk_append_fixed6(ctx, fragment, v);
        fz_append_byte(ctx, fragment, ' ');
    }
    fz_append_string(ctx, fragment, "cm\n");
    // The text rise is part of the graphics state the form's text inherits. With the font descent
    // as rise, as the header writer passes, the baseline sits above the form's bottom edge at 0,
    // so descenders fall inside its box.
    vesk_append_fixed6(ctx, fragment, rise);
    fz_append_string(ctx, fragment, " Ts\n/");
    fz_append_string(ctx, fragment, gsName);
    fz_append_string(ctx, fragment, " gs\n/");
    fz_append_string(ctx, fragment, xobjName);
    fz_append_string(ctx, fragment, " Do\nQ\nEMC\n");
}

namespace {

// One placement of a header/footer text, upright on the displayed page, its origin at (x, y) in
// page space; toPdf is the page's page-space-to-PDF matrix and R its /Rotate.
void appendHeaderPlacement(fz_context* ctx, fz_buffer* fragment, const char* text, const char* gsName,
                           const char* xobjName, fz_matrix toPdf, int R, float x, float y, float rise)
{
    // The origin goes from page space to PDF space, and the form turns by R - 360 degrees, the
    // same angle as R. Example: R 90 gives -270, which is a quarter turn like 90.
    fz_point o = fz_transform_point(fz_make_point(x, y), toPdf);
    fz_matrix m = fz_pre_rotate(fz_identity, float(R) - 360.0f);
    fz_append_string(ctx, fragment, "/Artifact <</Contents ");
    // The plain text is stored as the artifact's /Contents in the marked-content property list.
    vesk_append_text_string(ctx, fragment, text);
    vesk_append_placement(ctx, fragment, "/Subtype /Header /Type /Pagination >>", m, o, rise, gsName, xobjName);
}

} // namespace

void add_Pagination(fz_context* ctx, pdf_document* doc, pdf_page* page, fz_buffer* fragment, const char* text,
                    const char* gsName, const char* xobjName, float x, float y, float rise, float centreX,
                    float centreY)
{
    (void)doc;
    (void)centreX;
    (void)centreY;
    // The matrix and rotation come from the page's own dictionary.
    appendHeaderPlacement(ctx, fragment, text, gsName, xobjName, vesk_page_to_pdf(ctx, page),
                          vesk_page_rotation(ctx, page->obj), x, y, rise);
}

// One page with a fresh cache, which is dropped even when writing fails.
void vesk_add_header_footer(fz_context* ctx, pdf_document* doc, int pageIndex, const char* headerLeft,
                            const char* headerCenter, const char* headerRight, const char* footerLeft,
                            const char* footerCenter, float left, float right, float top, float bottom,
                            const char* footerRight, int size, PackedRgb color)
{
    vesk_stamp_cache* cache = vesk_new_stamp_cache(ctx, doc);
    fz_try(ctx)
        vesk_add_header_footer_cached(ctx, doc, cache, pageIndex, headerLeft, headerCenter, headerRight, footerLeft,
                                      footerCenter, left, right, top, bottom, footerRight, size, color);
    fz_always(ctx)
        vesk_drop_stamp_cache(ctx, cache);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// The caching path: several calls with one cache let the pages of a document share graphics
// states, forms and PieceInfo.
void vesk_add_header_footer_cached(fz_context* ctx, pdf_document* doc, vesk_stamp_cache* cache, int pageIndex,
                                   const char* headerLeft, const char* headerCenter, const char* headerRight,
                                   const char* footerLeft, const char* footerCenter, float left, float right,
                                   float top, float bottom, const char* footerRight, int size, PackedRgb color)
{
    const char* texts[6] = { headerLeft, headerCenter, headerRight, footerLeft, footerCenter, footerRight };
    fz_buffer* fragment = nullptr;
    fz_buffer* xml = nullptr;
    pdf_obj* piece = nullptr;
    pdf_obj* formFonts = nullptr;
    char* gsName = nullptr;
    char* xobjName = nullptr;
    char* pageText = nullptr;
    fz_var(fragment);
    fz_var(xml);
    fz_var(piece);
    fz_var(formFonts);
    fz_var(gsName);
    fz_var(xobjName);
    fz_var(pageText);
    fz_try(ctx) {
        int n = pdf_count_pages(ctx, doc);
        // The page's dictionary is all the writer needs; loading the page would also load its
        // links and annotations.
        pdf_obj* pageObj = pdf_lookup_page_obj(ctx, doc, pageIndex);
        vesk_prepare_page_resources(ctx, pageObj);
        fz_rect mediabox;
        fz_matrix ctm;
        // ctm maps the PDF mediabox to page space; bounds is the page-space rectangle, and toPdf
        // maps placements back.
        pdf_page_obj_transform(ctx, pageObj, &mediabox, &ctm);
        const fz_rect bounds = fz_transform_rect(mediabox, ctm);
        const fz_matrix toPdf = fz_invert_matrix(ctm);
        const int R = vesk_page_rotation(ctx, pageObj);
        float w = bounds.x1 - bounds.x0;
        float h = bounds.y1;

        // An earlier header of the writer's goes first. Only a page whose resources hold its
        // marks is read for one: inflating every page's content to find none was a fifth of the
        // time of a header over a long document. (A file's own headers in general are found by
        // vesk_probe_artifacts and removed before writing, on the user's word.)
        if (vesk_page_has_stamp_marks(ctx, pageObj, VESK_ARTIFACT_HEADER_FOOTER))
            vesk_clear_artifacts(ctx, doc, pageObj, VESK_ARTIFACT_HEADER_FOOTER);
        // Enclosing reads every content stream of the page: long documents get the pair of
        // streams without that reading.
        vesk_enclose_for_artifacts(ctx, doc, pageObj, n <= 100);

        pdf_obj* extg = vesk_page_resource_dict(ctx, doc, pageObj, PDF_NAME(ExtGState));
        pdf_obj* xobjects = vesk_page_resource_dict(ctx, doc, pageObj, PDF_NAME(XObject));
        char courier[64];
        char song[64];
        // Fills courier and song with the page's font resource names for the two fonts, which are
        // later used as Latin and CJK.
        vesk_ensure_stamp_fonts_cached(ctx, doc, pageObj, FZ_ADOBE_GB, courier, song, cache);
        // The search for a free name starts at the dictionary's length; with three entries it
        // tries GS3 first.
        gsName = vesk_graphics_state_cached(ctx, doc, extg, pdf_dict_len(ctx, extg), 1.0f, cache);

        fz_font* latin = vesk_stamp_cache_latin(ctx, cache);
        fz_font* cjk = vesk_stamp_cache_cjk(ctx, cache);
        const float fsize = float(size);
        // Both values take the larger of the two fonts. Example at size 10 with descenders -0.2
        // (CJK) and -0.25 (Latin): descent is 2.5. With ascenders 0.9 and 0.8, lineHeight is
        // max(11, 10.5) = 11.
        float descent = fz_max(-fz_font_descender(ctx, cjk) * fsize, -fz_font_descender(ctx, latin) * fsize);
        float lineHeight = fz_max(fz_font_ascender(ctx, cjk) * fsize - fz_font_descender(ctx, cjk) * fsize,
                                  fz_font_ascender(ctx, latin) * fsize - fz_font_descender(ctx, latin) * fsize);

        // Pages whose texts give the same record share one.
        xml = vesk_header_footer_settings_xml(ctx, headerLeft, headerRight, footerLeft, footerRight, headerCenter,
                                              footerCenter, left, top, right, bottom, size, color, 1);
        unsigned char* xmlData = nullptr;
        size_t xmlLen = fz_buffer_storage(ctx, xml, &xmlData);
        // The XML bytes themselves are the key. Since the record holds tokens, not filled numbers,
        // every page with the same texts and settings gets the same PieceInfo.
        pdf_obj* knownPiece = vesk_stamp_cache_find(ctx, cache, xmlData, xmlLen);
        if (knownPiece) {
            piece = pdf_keep_obj(ctx, knownPiece);
        } else {
            piece = vesk_new_piece_info(ctx, doc, xml, "Header");
            vesk_stamp_cache_put(ctx, cache, xmlData, xmlLen, piece);
        }
        // The forms see the page's two fonts under the same names.
        pdf_obj* pageFonts = vesk_page_resource_dict(ctx, doc, pageObj, PDF_NAME(Font));
        // A dictionary with just the two page fonts, under the names the content uses; it is part
        // of each form's cache key.
        formFonts = pdf_new_dict(ctx, doc, 2);
        pdf_dict_puts(ctx, formFonts, courier, pdf_dict_gets(ctx, pageFonts, courier));
        pdf_dict_puts(ctx, formFonts, song, pdf_dict_gets(ctx, pageFonts, song));

        fragment = fz_new_buffer(ctx, 2048);
        for (int i = 0; i < 6; ++i) {
            if (!texts[i])
                continue;
            // Page numbers are 1-based: index 4 of a 12-page document fills a two-number token
            // with 5 and 12.
            pageText = generate_real_headerFooter(texts[i], n, pageIndex + 1);
            // Null only comes from allocation failure; throwing sends control to fz_always, which
            // frees what is held.
            if (!pageText)
                fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
            float textWidth = vesk_stamp_text_width(ctx, latin, cjk, pageText, fsize);
            // The form is textWidth by lineHeight, its "Fm" search starts at the xobjects length,
            // and song is passed as the CJK font and courier as the Latin one.
            xobjName = headerFooterXobject(ctx, doc, textWidth, lineHeight, xobjects, pageText,
                                           pdf_dict_len(ctx, xobjects), song, courier, size, formFonts, color, piece,
                                           cache);
            const bool header = i < 3;
            const int column = i % 3;
            // Headers sit at top; footers at h - bottom + fsize. Example: h 842, bottom 36, size
            // 10 gives 816. For x with w 595, textWidth 100 and right 36 (with bounds.x1 equal to
            // w): centre gives 247.5 and right gives 459.
            float y = header ? top : h - bottom + fsize;
            float x = column == 0 ? left : column == 1 ? (w - textWidth) / 2
                                                       : bounds.x1 - right - textWidth;
            appendHeaderPlacement(ctx, fragment, pageText, gsName, xobjName, toPdf, R, x, y, descent);
            // Each name is released and nulled within the loop, so fz_always frees only what the
            // last iteration still held.
            free(pageText);
            pageText = nullptr;
            fz_free(ctx, xobjName);
            xobjName = nullptr;
        }
        // With all six texts null, nothing goes into the page content, though the earlier
        // clearing, enclosing and resource entries still apply.
        if (fz_buffer_storage(ctx, fragment, nullptr) > 0)
            insert_contents(ctx, doc, pageObj, fragment, 1, 0);
    }
    fz_always(ctx) {
        // Each pointer is null or still held here, so this block releases exactly what the try
        // left behind on either path.
        free(pageText);
        fz_free(ctx, xobjName);
        fz_free(ctx, gsName);
        pdf_drop_obj(ctx, formFonts);
        pdf_drop_obj(ctx, piece);
        fz_drop_buffer(ctx, xml);
        fz_drop_buffer(ctx, fragment);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// Escapes a whole string into a new malloc string; null text gives "", and null comes back only
// when allocation fails.
char* vesk_xml_escape(const char* text)
{
    std::string out;
    if (text)
        appendXmlEscaped(&out, text, strlen(text));
    return dupString(out);
}
