/*
 * Writes tiled text watermarks into pages and removes the document's watermark layer once no page
 * draws one. vesk_add_waterMark_cached clears the page's earlier watermark, encloses its contents,
 * and prepares the fonts and an opacity graphics state. It then builds a settings XML record,
 * reuses or creates its piece-info object and an OCMD for the single "Watermark" optional-content
 * group, and makes one form XObject holding the text. tileWatermark places that form in a grid
 * centred on the page, using copyMatrix for each copy, and inserts all copies as one marked
 * content fragment. A vesk_stamp_cache shared across calls lets the record, the OCMD and the fonts
 * be made once per run.
 */
#include "vesk_watermark.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "vesk_artifacts.h"
#include "vesk_contents.h"
#include "vesk_font_util.h"
#include "vesk_header_footer.h"
#include "vesk_resources.h"
#include "vesk_stamp_cache.h"
#include "vesk_text.h"

namespace {

// More copies than this on one page means the pitches make no sense; nothing is written.
const long kMaxCopies = 20000;

// True for a dictionary whose /Type is /OCG and whose /Name text is exactly "Watermark"; matching
// is by name alone, so any group a file names so counts as the watermark layer.
bool isWatermarkGroup(fz_context* ctx, pdf_obj* ocg)
{
    return pdf_name_eq(ctx, pdf_dict_get(ctx, ocg, PDF_NAME(Type)), PDF_NAME(OCG))
        && strcmp(pdf_to_text_string(ctx, pdf_dict_get(ctx, ocg, PDF_NAME(Name))), "Watermark") == 0;
}

} // namespace

namespace {

// Two indirect references are equal when their object numbers match (generation is not compared);
// otherwise the resolved pointers must match, so a reference equals the direct object it resolves
// to.
bool sameObject(fz_context* ctx, pdf_obj* a, pdf_obj* b)
{
    if (pdf_is_indirect(ctx, a) && pdf_is_indirect(ctx, b))
        return pdf_to_num(ctx, a) == pdf_to_num(ctx, b);
    return pdf_resolve_indirect(ctx, a) == pdf_resolve_indirect(ctx, b);
}

// Removes every entry that is the group from the array and from the arrays nested in it (an
// /Order holds nested arrays for its tree). Depth-bounded: a file may nest arrays in a loop.
void removeFromArray(fz_context* ctx, pdf_obj* array, pdf_obj* group, int depth)
{
    // pdf_mark_obj reports an array already being visited; together with the depth limit this
    // stops reference loops.
    if (!pdf_is_array(ctx, array) || depth > 32 || pdf_mark_obj(ctx, array))
        return;
    fz_try(ctx) {
        // Walking from the end means deleting entry i does not shift entries not yet visited.
        for (int i = pdf_array_len(ctx, array) - 1; i >= 0; --i) {
            pdf_obj* item = pdf_array_get(ctx, array, i);
            if (sameObject(ctx, item, group))
                pdf_array_delete(ctx, array, i);
            else if (pdf_is_array(ctx, item))
                removeFromArray(ctx, item, group, depth + 1);
        }
    }
    // Unmarking happens even on error, so the same array can be walked again by later calls.
    fz_always(ctx)
        pdf_unmark_obj(ctx, array);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// The group out of one optional-content configuration dictionary.
void removeFromConfig(fz_context* ctx, pdf_obj* config, pdf_obj* group)
{
    if (!pdf_is_dict(ctx, config))
        return;
    // Each of these keys holds an array of groups; /Order and /RBGroups nest arrays, which the
    // recursion handles.
    removeFromArray(ctx, pdf_dict_get(ctx, config, PDF_NAME(Order)), group, 0);
    removeFromArray(ctx, pdf_dict_get(ctx, config, PDF_NAME(ON)), group, 0);
    removeFromArray(ctx, pdf_dict_get(ctx, config, PDF_NAME(OFF)), group, 0);
    removeFromArray(ctx, pdf_dict_get(ctx, config, PDF_NAME(Locked)), group, 0);
    removeFromArray(ctx, pdf_dict_get(ctx, config, PDF_NAME(RBGroups)), group, 0);
    // Each /AS usage-application entry lists its groups under its own /OCGs array.
    pdf_obj* as = pdf_dict_get(ctx, config, PDF_NAME(AS));
    for (int i = 0; i < pdf_array_len(ctx, as); ++i)
        removeFromArray(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, as, i), PDF_NAME(OCGs)), group, 0);
}

} // namespace

// Returns how many watermark groups were removed. It returns 0 when there is no /OCGs array, when
// no group is named "Watermark", or when vesk_have_waterMark finds a page still drawing one.
int vesk_remove_unused_watermark_layer(fz_context* ctx, pdf_document* doc)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* props = pdf_dict_get(ctx, root, PDF_NAME(OCProperties));
    pdf_obj* groups = pdf_dict_get(ctx, props, PDF_NAME(OCGs));
    if (!pdf_is_array(ctx, groups))
        return 0;
    bool listed = false;
    for (int i = 0; i < pdf_array_len(ctx, groups) && !listed; ++i)
        listed = isWatermarkGroup(ctx, pdf_array_get(ctx, groups, i));
    // A page still drawing a watermark keeps the layer its copies belong to.
    if (!listed || vesk_have_waterMark(ctx, doc))
        return 0;
    int removed = 0;
    // Runs backward because entries are deleted from the array being walked.
    for (int i = pdf_array_len(ctx, groups) - 1; i >= 0; --i) {
        pdf_obj* group = pdf_array_get(ctx, groups, i);
        if (!isWatermarkGroup(ctx, group))
            continue;
        // An extra reference keeps the group alive while the configurations and the /OCGs array
        // let go of theirs, so sameObject still has a valid object to compare.
        pdf_keep_obj(ctx, group);
        fz_try(ctx) {
            removeFromConfig(ctx, pdf_dict_get(ctx, props, PDF_NAME(D)), group);
            pdf_obj* configs = pdf_dict_get(ctx, props, PDF_NAME(Configs));
            for (int k = 0; k < pdf_array_len(ctx, configs); ++k)
                removeFromConfig(ctx, pdf_array_get(ctx, configs, k), group);
            pdf_array_delete(ctx, groups, i);
        }
        fz_always(ctx)
            pdf_drop_obj(ctx, group);
        fz_catch(ctx)
            fz_rethrow(ctx);
        ++removed;
    }
    // With no groups left, the whole /OCProperties is deleted, taking /D and /Configs with it.
    if (pdf_array_len(ctx, groups) == 0)
        pdf_dict_del(ctx, root, PDF_NAME(OCProperties));
    return removed;
}

namespace {

// The caller owns the returned buffer. Text is XML-escaped and placed as is between the Font and
// Scale elements. The Font element always says Courier, whatever fonts draw the stamp. Colour
// channels are printed as 0..1 values in the order r, b, g, with the arguments ordered to match.
fz_buffer* waterSettingsXml(fz_context* ctx, int rotation, const char* text, PackedRgb color, float opacity, int size)
{
    char* escaped = vesk_xml_escape(text);
    if (!escaped)
        fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
    fz_buffer* xml = nullptr;
    fz_var(xml);
    fz_try(ctx) {
        xml = fz_new_buffer(ctx, 512);
        fz_append_string(ctx, xml, "<?xml version = \"1.0\" encoding = \"UTF-8\" ?>");
        fz_append_string(ctx, xml, "<WatermarkSettings version = \"8.0\">");
        // The integer size is printed with one decimal, e.g. 36 becomes "36.0".
        fz_append_printf(ctx, xml, "<Font name=\"Courier\" type=\"TrueType\" size=\"%.1f\"/>", float(size));
        fz_append_string(ctx, xml, escaped);
        fz_append_string(ctx, xml, "<Scale value=\"1.0\"/>");
        fz_append_printf(ctx, xml, "<Rotation value=\"%d\"/>", rotation);
        fz_append_printf(ctx, xml, "<Opacity value=\"%.1f\"/>", opacity);
        fz_append_string(ctx, xml, "<Location ontop=\"1\"/>");
        fz_append_printf(ctx, xml, "<Color r=\"%.1f\" b=\"%.1f\" g=\"%.1f\"/>", vesk_color_component(color, 16),
                         vesk_color_component(color, 0), vesk_color_component(color, 8));
        fz_append_string(ctx, xml, "<Alignment vertalign=\"1\" horizalign=\"1\" vertvalue=\"0.0\" horizvalue=\"0.0\" "
                                   "unit=\"3\" textalign=\"0\"/>");
        fz_append_string(ctx, xml, "<Appearance fixedprint=\"0\" onprint=\"1\" onscreen=\"1\"/>");
        fz_append_string(ctx, xml, "<PageRange odd=\"1\" even=\"1\" start=\"-1\" end=\"-1\"/>");
        fz_append_string(ctx, xml, "</WatermarkSettings>");
    }
    fz_always(ctx)
        free(escaped);
    // The escaped copy is freed in the always block; only the buffer needs dropping here before
    // the error moves on.
    fz_catch(ctx) {
        fz_drop_buffer(ctx, xml);
        fz_rethrow(ctx);
    }
    return xml;
}

} // namespace

pdf_obj* newWaterPice_info_obj(fz_context* ctx, pdf_document* doc, int rotation, const char* text, PackedRgb color,
                               float opacity, int size)
{
    // The XML buffer is dropped whether or not the piece-info object is made; the caller receives
    // the object.
    fz_buffer* xml = waterSettingsXml(ctx, rotation, text, color, opacity, size);
    pdf_obj* piece = nullptr;
    fz_try(ctx)
        piece = vesk_new_piece_info(ctx, doc, xml, "Watermark");
    fz_always(ctx)
        fz_drop_buffer(ctx, xml);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return piece;
}

// Creates /OCProperties, its /OCGs array and its /D configuration when they are missing or of the
// wrong type. It reuses the first group named "Watermark" or makes one. It returns a new OCMD
// referring to that group, which the caller must drop.
pdf_obj* create_watermark_ocg(fz_context* ctx, pdf_document* doc)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* props = pdf_dict_get(ctx, root, PDF_NAME(OCProperties));
    if (!pdf_is_dict(ctx, props))
        props = pdf_dict_put_dict(ctx, root, PDF_NAME(OCProperties), 2);
    pdf_obj* groups = pdf_dict_get(ctx, props, PDF_NAME(OCGs));
    if (!pdf_is_array(ctx, groups))
        groups = pdf_dict_put_array(ctx, props, PDF_NAME(OCGs), 1);
    pdf_obj* config = pdf_dict_get(ctx, props, PDF_NAME(D));
    if (!pdf_is_dict(ctx, config))
        config = pdf_dict_put_dict(ctx, props, PDF_NAME(D), 2);

    // One group for all the watermarks of the document: viewers list one layer to hide.
    pdf_obj* group = nullptr;
    for (int i = 0; i < pdf_array_len(ctx, groups) && !group; ++i) {
        pdf_obj* g = pdf_array_get(ctx, groups, i);
        if (isWatermarkGroup(ctx, g))
            group = g;
    }
    pdf_obj* made = nullptr;
    pdf_obj* ocmd = nullptr;
    fz_var(made);
    fz_var(ocmd);
    fz_try(ctx) {
        if (!group) {
            // The new group is marked as a foreground page element whose export, print and view
            // states are ON. It is added to /OCGs and to the default /Order so viewers show it as
            // a layer.
            made = pdf_add_new_dict(ctx, doc, 3);
            pdf_dict_put_text_string(ctx, made, PDF_NAME(Name), "Watermark");
            pdf_dict_put(ctx, made, PDF_NAME(Type), PDF_NAME(OCG));
            pdf_obj* usage = pdf_dict_put_dict(ctx, made, PDF_NAME(Usage), 4);
            pdf_dict_putp_drop(ctx, usage, "Export/ExportState", pdf_new_name(ctx, "ON"));
            pdf_dict_putp_drop(ctx, usage, "PageElement/Subtype", pdf_new_name(ctx, "FG"));
            pdf_dict_putp_drop(ctx, usage, "Print/PrintState", pdf_new_name(ctx, "ON"));
            pdf_dict_putp_drop(ctx, usage, "View/ViewState", pdf_new_name(ctx, "ON"));
            pdf_array_push(ctx, groups, made);
            pdf_obj* order = pdf_dict_get(ctx, config, PDF_NAME(Order));
            if (!pdf_is_array(ctx, order))
                order = pdf_dict_put_array(ctx, config, PDF_NAME(Order), 1);
            pdf_array_push(ctx, order, made);
            group = made;
        }
        ocmd = pdf_add_new_dict(ctx, doc, 2);
        pdf_dict_put(ctx, ocmd, PDF_NAME(Type), PDF_NAME(OCMD));
        pdf_dict_put(ctx, ocmd, PDF_NAME(OCGs), group);
    }
    // The local reference to a new group is dropped; the /OCGs and /Order arrays still hold it.
    fz_always(ctx)
        pdf_drop_obj(ctx, made);
    // The OCMD is dropped only on failure; on success the caller gets the reference.
    fz_catch(ctx) {
        pdf_drop_obj(ctx, ocmd);
        fz_rethrow(ctx);
    }
    return ocmd;
}

namespace {

// The text content is wrapped in q/BT with an identity text matrix and closed by ET/Q.
// vesk_add_named_form turns it into a form XObject listed in xobjects and returns its resource
// name, which callers release with fz_free.
char* waterXobject(fz_context* ctx, pdf_document* doc, pdf_obj* xobjects, const char* text, int number,
                   const char* cjkFont, const char* latinFont, int size, fz_rect box, pdf_obj* fonts, PackedRgb color,
                   pdf_obj* pieceInfo, pdf_obj* oc, vesk_stamp_cache* cache)
{
    fz_buffer* content
        = vesk_text_form_content(ctx, "q\nBT\n1 0 0 1 0 0  Tm\n", "ET\nQ", text, cjkFont, latinFont, size, color);
    return vesk_add_named_form(ctx, doc, xobjects, number, content, box, fonts, pieceInfo, oc, cache);
}

} // namespace

char* create_waterXobject(fz_context* ctx, pdf_document* doc, pdf_obj* xobjects, const char* text, int number,
                          const char* cjkFont, const char* latinFont, int size, float x0, float y0, float x1, float y1,
                          pdf_obj* fonts, PackedRgb color, pdf_obj* pieceInfo, pdf_obj* oc)
{
    // Same form without a stamp cache; the four coordinates become the form's box.
    return waterXobject(ctx, doc, xobjects, text, number, cjkFont, latinFont, size, fz_make_rect(x0, y0, x1, y1),
                        fonts, color, pieceInfo, oc, nullptr);
}

namespace {

// The placement of one copy centred at p (page space) whose bottom-left corner as displayed is
// q, turned clockwise by rotation degrees about p, on a page of /Rotate R.
fz_matrix copyMatrix(fz_matrix toPdf, int R, int rotation, fz_point p, fz_point q)
{
    // toPdf maps displayed page space into PDF space. The linear part turns by R − rotation
    // degrees; subtracting 360 changes nothing modulo a full turn. The translation is the centre d
    // plus the centre-to-corner offset dd turned by theta. Example with R 0 and rotation 90: s is
    // 1 and k is 0, so e is d.x + dd.y and f is d.y − dd.x.
    const float theta = float(rotation * M_PI / 180.0);
    const float s = std::sin(theta);
    const float k = std::cos(theta);
    const fz_point d = fz_transform_point(p, toPdf);
    const fz_point e = fz_transform_point(q, toPdf);
    const fz_point dd = fz_make_point(e.x - d.x, e.y - d.y);
    fz_matrix m = fz_pre_rotate(fz_identity, float(R - rotation - 360));
    m.e = d.x + dd.x * k + dd.y * s;
    m.f = d.y - dd.x * s + dd.y * k;
    return m;
}

} // namespace

fz_matrix get_water_mark_matrix(fz_context* ctx, int unused, pdf_page* page, int rotation, float x, float y,
                                float centreX, float centreY)
{
    (void)unused;
    // (x, y) is the copy's corner and (centreX, centreY) the point it turns about; the int
    // argument is ignored.
    return copyMatrix(vesk_page_to_pdf(ctx, page), vesk_page_rotation(ctx, page->obj), rotation,
                      fz_make_point(centreX, centreY), fz_make_point(x, y));
}

int add_waterPagination(fz_context* ctx, pdf_document* doc, pdf_page* page, int unused, const char* gsName,
                        const char* xobjName, float x, float y, float rise, float centreX, float centreY)
{
    (void)unused;
    (void)centreX;
    (void)centreY;
    // One copy is placed at (x, y) mapped into PDF space. Its linear part follows only the page's
    // /Rotate, i.e. copyMatrix with rotation 0. The centre arguments are ignored, and the return
    // value is whatever insert_contents reports.
    const fz_point origin = fz_transform_point(fz_make_point(x, y), vesk_page_to_pdf(ctx, page));
    const fz_matrix upright = fz_pre_rotate(fz_identity, float(vesk_page_rotation(ctx, page->obj) - 360));
    int num = 0;
    fz_buffer* fragment = fz_new_buffer(ctx, 256);
    fz_try(ctx) {
        vesk_append_placement(ctx, fragment, "/Artifact <</Subtype /Watermark /Type /Pagination >>", upright, origin,
                              rise, gsName, xobjName);
        num = insert_contents(ctx, doc, page->obj, fragment, 1, 0);
    }
    fz_always(ctx)
        fz_drop_buffer(ctx, fragment);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return num;
}

namespace {

void tileWatermark(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, fz_rect b, fz_matrix toPdf, int R,
                   const char* gsName, const char* xobjName, float width, float height, float horizontalGap,
                   float verticalGap, int rotation, float rise)
{
    // Pitches are centre-to-centre distances. A pitch that is not positive, including NaN, leaves
    // the page untouched.
    const float pitchX = width + horizontalGap;
    const float pitchY = height + verticalGap;
    if (!(pitchX > 0) || !(pitchY > 0))
        return;
    // Copies run from −rows to rows about the centre, enough to reach past the box edge. Example:
    // height 842 with pitch 200 gives ceil(421/200) = 3, so 7 rows span ±600.
    const long rows = long(std::ceil((b.y1 - b.y0) / 2 / pitchY));
    const long cols = long(std::ceil((b.x1 - b.x0) / 2 / pitchX));
    // rows is bounded on its own before the product is tested against kMaxCopies.
    if (rows < 0 || cols < 0 || (2 * rows + 1) > kMaxCopies || (2 * rows + 1) * (2 * cols + 1) > kMaxCopies)
        fz_throw(ctx, FZ_ERROR_GENERIC, "watermark pitch too small");

    const float cx = (b.x0 + b.x1) / 2;
    const float cy = (b.y0 + b.y1) / 2;

    fz_buffer* fragment = fz_new_buffer(ctx, 4096);
    fz_try(ctx) {
        for (long i = -rows; i <= rows; ++i) {
            for (long j = -cols; j <= cols; ++j) {
                const fz_point p = fz_make_point(cx + j * pitchX, cy + i * pitchY);
                // Page space runs y downward, so p.y + height/2 is the displayed bottom edge: q is
                // the copy's bottom-left corner.
                const fz_point q = fz_make_point(p.x - width / 2, p.y + height / 2);
                const fz_matrix m = copyMatrix(toPdf, R, rotation, p, q);
                // Each copy is placed at its own translation (m.e, m.f), the turned corner.
                vesk_append_placement(ctx, fragment, "/Artifact <</Subtype /Watermark /Type /Pagination >>", m,
                                      fz_make_point(m.e, m.f), rise, gsName, xobjName);
            }
        }
        // An empty fragment inserts nothing into the page.
        if (fz_buffer_storage(ctx, fragment, nullptr) > 0)
            insert_contents(ctx, doc, pageObj, fragment, 1, 0);
    }
    fz_always(ctx)
        fz_drop_buffer(ctx, fragment);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

} // namespace

void add_waterPagination1(fz_context* ctx, pdf_document* doc, pdf_page* page, int unused, const char* gsName,
                          const char* xobjName, float width, float height, float horizontalGap, float verticalGap,
                          int rotation, float rise)
{
    (void)unused;
    // The grid covers the page's bounds from pdf_bound_page, and copies are mapped into PDF space
    // with the page's own transform.
    tileWatermark(ctx, doc, page->obj, pdf_bound_page(ctx, page), vesk_page_to_pdf(ctx, page),
                  vesk_page_rotation(ctx, page->obj), gsName, xobjName, width, height, horizontalGap, verticalGap,
                  rotation, rise);
}

void vesk_add_waterMark(fz_context* ctx, pdf_document* doc, int pageIndex, const char* text, int size,
                        PackedRgb color, int rotation, int onTop, float opacity, float horizontalPitch,
                        float verticalPitch)
{
    // A cache made for this one call; to share the piece info, OCMD and fonts across pages, call
    // vesk_add_waterMark_cached with one cache for the whole run.
    vesk_stamp_cache* cache = vesk_new_stamp_cache(ctx, doc);
    fz_try(ctx)
        vesk_add_waterMark_cached(ctx, doc, cache, pageIndex, text, size, color, rotation, onTop, opacity,
                                  horizontalPitch, verticalPitch);
    fz_always(ctx)
        vesk_drop_stamp_cache(ctx, cache);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

void vesk_add_waterMark_cached(fz_context* ctx, pdf_document* doc, vesk_stamp_cache* cache, int pageIndex,
                               const char* text, int size, PackedRgb color, int rotation, int onTop, float opacity,
                               float horizontalPitch, float verticalPitch)
{
    (void)onTop;
    fz_buffer* xml = nullptr;
    pdf_obj* piece = nullptr;
    pdf_obj* oc = nullptr;
    pdf_obj* formFonts = nullptr;
    char* gsName = nullptr;
    char* xobjName = nullptr;
    fz_var(xml);
    fz_var(piece);
    fz_var(oc);
    fz_var(formFonts);
    fz_var(gsName);
    fz_var(xobjName);
    fz_try(ctx) {
        // The page count only decides whether enclosing reads the existing content streams.
        int n = pdf_count_pages(ctx, doc);
        pdf_obj* pageObj = pdf_lookup_page_obj(ctx, doc, pageIndex);
        vesk_prepare_page_resources(ctx, pageObj);
        fz_rect mediabox;
        fz_matrix ctm;
        // The media box and page matrix give the displayed box for the grid; its inverse maps
        // copies back into PDF space.
        pdf_page_obj_transform(ctx, pageObj, &mediabox, &ctm);
        // An earlier watermark of the writer's goes first; only pages whose resources hold its
        // marks are read for one.
        if (vesk_page_has_stamp_marks(ctx, pageObj, VESK_ARTIFACT_WATERMARK))
            vesk_clear_artifacts(ctx, doc, pageObj, VESK_ARTIFACT_WATERMARK);
        // Enclosing reads every content stream of the page: long documents get the pair of
        // streams without that reading.
        vesk_enclose_for_artifacts(ctx, doc, pageObj, n <= 100);

        pdf_obj* extg = vesk_page_resource_dict(ctx, doc, pageObj, PDF_NAME(ExtGState));
        pdf_obj* xobjects = vesk_page_resource_dict(ctx, doc, pageObj, PDF_NAME(XObject));
        char courier[64];
        char song[64];
        vesk_ensure_stamp_fonts_cached(ctx, doc, pageObj, FZ_ADOBE_GB, courier, song, cache);
        // The dictionary length is passed as a numbering hint for the opacity graphics state's
        // name.
        gsName = vesk_graphics_state_cached(ctx, doc, extg, pdf_dict_len(ctx, extg), opacity, cache);

        // With null text, the earlier watermark is still cleared and the resources prepared, but
        // no copies are drawn.
        if (text) {
            fz_font* latin = vesk_stamp_cache_latin(ctx, cache);
            fz_font* cjk = vesk_stamp_cache_cjk(ctx, cache);
            const float fsize = float(size);
            const float width = vesk_stamp_text_width(ctx, latin, cjk, text, fsize);
            // Descent and height take the larger of the two fonts. Example at size 40 with
            // ascender 0.8 and descender −0.2: height 40, descent 8. The descent becomes each
            // copy's rise.
            const float descent
                = fz_max(-fz_font_descender(ctx, cjk) * fsize, -fz_font_descender(ctx, latin) * fsize);
            const float height = fz_max(fz_font_ascender(ctx, cjk) * fsize - fz_font_descender(ctx, cjk) * fsize,
                                        fz_font_ascender(ctx, latin) * fsize - fz_font_descender(ctx, latin) * fsize);
            // Every page of the run shares the record and the group membership.
            xml = waterSettingsXml(ctx, rotation, text, color, opacity, size);
            unsigned char* xmlData = nullptr;
            size_t xmlLen = fz_buffer_storage(ctx, xml, &xmlData);
            // Cache entries are keyed by the exact XML bytes, so identical settings reuse one
            // piece-info object.
            pdf_obj* knownPiece = vesk_stamp_cache_find(ctx, cache, xmlData, xmlLen);
            if (knownPiece) {
                piece = pdf_keep_obj(ctx, knownPiece);
            } else {
                piece = vesk_new_piece_info(ctx, doc, xml, "Watermark");
                vesk_stamp_cache_keep(ctx, cache, xmlData, xmlLen, piece);
            }
            // sizeof includes the terminating NUL in the key; the cache holds one OCMD per run.
            static const char ocKey[] = "ocmd:Watermark";
            pdf_obj* knownOc = vesk_stamp_cache_find(ctx, cache, ocKey, sizeof ocKey);
            if (knownOc) {
                oc = pdf_keep_obj(ctx, knownOc);
            } else {
                oc = create_watermark_ocg(ctx, doc);
                vesk_stamp_cache_keep(ctx, cache, ocKey, sizeof ocKey, oc);
            }
            pdf_obj* pageFonts = vesk_page_resource_dict(ctx, doc, pageObj, PDF_NAME(Font));
            // The form gets its own /Font dictionary with the two stamp fonts under their page
            // resource names, so its Tf operators resolve.
            formFonts = pdf_new_dict(ctx, doc, 2);
            pdf_dict_puts(ctx, formFonts, courier, pdf_dict_gets(ctx, pageFonts, courier));
            pdf_dict_puts(ctx, formFonts, song, pdf_dict_gets(ctx, pageFonts, song));
            // The current number of XObjects is passed as the number used for naming the new form.
            xobjName = waterXobject(ctx, doc, xobjects, text, pdf_dict_len(ctx, xobjects), song, courier, size,
                                    fz_make_rect(0, -0.5f, width, height), formFonts, color, piece, oc, cache);
            // Gaps are the pitches minus the text size, so tileWatermark's pitch equals the
            // requested one. Example: horizontalPitch 300 with width 200 gives gap 100 and pitchX
            // 300.
            tileWatermark(ctx, doc, pageObj, fz_transform_rect(mediabox, ctm), fz_invert_matrix(ctm),
                          vesk_page_rotation(ctx, pageObj), gsName, xobjName, width, height,
                          horizontalPitch - width, verticalPitch - height, rotation, descent);
        }
    }
    // Each of these was set to null first, so the cleanup runs at whatever step an error stopped.
    fz_always(ctx) {
        fz_free(ctx, xobjName);
        fz_free(ctx, gsName);
        pdf_drop_obj(ctx, formFonts);
        pdf_drop_obj(ctx, oc);
        pdf_drop_obj(ctx, piece);
        fz_drop_buffer(ctx, xml);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
}
