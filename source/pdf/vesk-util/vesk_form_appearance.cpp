/*
 * Post-processes widget appearance streams after MuPDF has written them.
 * ws_update_widget_appearance runs pdf_update_annot and, only when that reports a change, makes
 * two changes. It removes /Encoding from non-embedded symbol fonts in every appearance, and it
 * paints highlight bands into a list box's normal stream. ws_radio_appearance_by_number renames a
 * radio button's on state to its object number. split_string and free_split_string are an
 * allocate-and-free pair for cutting text at one character.
 */
#include "vesk_form_appearance.h"

#include <stdio.h>
#include <string.h>

namespace vesk {

void split_string(fz_context* ctx, const char* text, const char* delimiter, char*** pieces, int* count)
{
    *pieces = nullptr;
    *count = 0;
    if (!text || !delimiter || !delimiter[0])
        return;
    // Only the first character of delimiter counts. Empty pieces between two marks are kept, so
    // "a,,b" gives "a", "", "b", while "a," gives only "a" and ",a" gives "" and "a".
    const char mark = delimiter[0];
    char** out = nullptr;
    int n = 0;
    // fz_var keeps out and n readable in fz_catch after a longjmp out of an allocation.
    fz_var(out);
    fz_var(n);
    fz_try(ctx) {
        const char* rest = text;
        for (;;) {
            const char* hit = strchr(rest, mark);
            const size_t len = hit ? static_cast<size_t>(hit - rest) : strlen(rest);
            if (!hit && len == 0)
                break;
            out = static_cast<char**>(fz_realloc(ctx, out, sizeof(char*) * static_cast<size_t>(n + 1)));
            // The new slot is nulled before its string is allocated, so the cleanup in fz_catch
            // can tell whether a string was made for it.
            out[n] = nullptr;
            out[n] = static_cast<char*>(fz_malloc(ctx, len + 1));
            memcpy(out[n], rest, len);
            out[n][len] = 0;
            ++n;
            if (!hit)
                break;
            rest = hit + 1;
        }
    }
    fz_catch(ctx) {
        fprintf(stderr, "内存分配失败\n");
        free_split_string(ctx, out, n + (out && out[n] ? 1 : 0));
        fz_rethrow(ctx);
    }
    *pieces = out;
    *count = n;
}

void free_split_string(fz_context* ctx, char** pieces, int count)
{
    for (int i = 0; i < count; ++i)
        fz_free(ctx, pieces[i]);
    fz_free(ctx, pieces);
}

} // namespace vesk

namespace {

// Renames key `from` of the appearance-state dictionary to `to`.
bool rename_state(fz_context* ctx, pdf_obj* states, pdf_obj* to)
{
    if (!pdf_is_dict(ctx, states))
        return false;
    // The state to rename is the first key other than /Off; nothing happens when there is none or
    // it already has the new name.
    pdf_obj* from = nullptr;
    const int n = pdf_dict_len(ctx, states);
    for (int i = 0; i < n; ++i) {
        pdf_obj* key = pdf_dict_get_key(ctx, states, i);
        if (!pdf_name_eq(ctx, key, PDF_NAME(Off))) {
            from = key;
            break;
        }
    }
    if (!from || pdf_name_eq(ctx, from, to))
        return false;
    // Key and value are both kept before the delete, which drops the dictionary's references to
    // them. This keeps the value alive for the put and the key alive for the delete itself.
    pdf_obj* value = pdf_keep_obj(ctx, pdf_dict_get(ctx, states, from));
    from = pdf_keep_obj(ctx, from);
    fz_try(ctx) {
        pdf_dict_del(ctx, states, from);
        pdf_dict_put(ctx, states, to, value);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, value);
        pdf_drop_obj(ctx, from);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return true;
}

bool is_symbol_font_name(const char* name)
{
    return !strcmp(name, "ZapfDingbats") || !strcmp(name, "Symbol");
}

// Looks only at the stream's own /Resources/Font. A font without /Encoding, with another base font
// or with any embedded font file is left as it is. Returns how many fonts lost their /Encoding.
int symbol_fonts_in_stream(fz_context* ctx, pdf_obj* xobject)
{
    if (!pdf_is_stream(ctx, xobject))
        return 0;
    pdf_obj* fonts = pdf_dict_getp(ctx, xobject, "Resources/Font");
    int changed = 0;
    const int n = pdf_dict_len(ctx, fonts);
    for (int i = 0; i < n; ++i) {
        pdf_obj* font = pdf_dict_get_val(ctx, fonts, i);
        if (!pdf_is_dict(ctx, font) || !pdf_dict_get(ctx, font, PDF_NAME(Encoding)))
            continue;
        if (!is_symbol_font_name(pdf_to_name(ctx, pdf_dict_get(ctx, font, PDF_NAME(BaseFont)))))
            continue;
        // An embedded program brings its own glyph names; its encoding stays as written.
        pdf_obj* descriptor = pdf_dict_get(ctx, font, PDF_NAME(FontDescriptor));
        if (pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile)) || pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile2))
            || pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile3)))
            continue;
        pdf_dict_del(ctx, font, PDF_NAME(Encoding));
        ++changed;
    }
    return changed;
}

// A single stream is handled directly. A dictionary is taken as a set of states with each value
// handled as a stream, so a non-stream value counts zero.
int symbol_fonts_in_appearance(fz_context* ctx, pdf_obj* ap)
{
    if (pdf_is_stream(ctx, ap))
        return symbol_fonts_in_stream(ctx, ap);
    int changed = 0;
    const int n = pdf_is_dict(ctx, ap) ? pdf_dict_len(ctx, ap) : 0;
    for (int i = 0; i < n; ++i)
        changed += symbol_fonts_in_stream(ctx, pdf_dict_get_val(ctx, ap, i));
    return changed;
}

} // namespace

int ws_widget_symbol_fonts_builtin(fz_context* ctx, pdf_annot* widget)
{
    if (!widget)
        return 0;
    pdf_obj* ap = pdf_dict_get(ctx, pdf_annot_obj(ctx, widget), PDF_NAME(AP));
    // Any of /N, /D and /R may be missing; a missing entry is neither stream nor dictionary and
    // adds zero.
    return symbol_fonts_in_appearance(ctx, pdf_dict_get(ctx, ap, PDF_NAME(N)))
        + symbol_fonts_in_appearance(ctx, pdf_dict_get(ctx, ap, PDF_NAME(D)))
        + symbol_fonts_in_appearance(ctx, pdf_dict_get(ctx, ap, PDF_NAME(R)));
}

int ws_update_widget_appearance(fz_context* ctx, pdf_annot* widget)
{
    const int changed = pdf_update_annot(ctx, widget);
    // Only a stream MuPDF has just written gets the changes (a second pass would add a second
    // set of bands).
    if (changed) {
        ws_widget_symbol_fonts_builtin(ctx, widget);
        ws_listbox_highlight_selection(ctx, widget);
    }
    return changed;
}

int ws_radio_appearance_by_number(fz_context* ctx, pdf_annot* widget)
{
    if (!widget)
        return 0;
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    // Field flag 0x8000 marks a radio button; any other widget returns 0 untouched.
    if (!(pdf_field_flags(ctx, obj) & 0x8000))
        return 0;
    char buffer[40];
    // The new state name is the object number in decimal, so object 57 gets the state /57.
    vesk::itoa(pdf_to_num(ctx, obj), buffer, 10);
    pdf_obj* name = pdf_new_name(ctx, buffer);
    int changed = 0;
    fz_try(ctx) {
        pdf_obj* ap = pdf_dict_get(ctx, obj, PDF_NAME(AP));
        pdf_obj* as = pdf_dict_get(ctx, obj, PDF_NAME(AS));
        // oldOn is read from /AP /N before the rename, so /AS can still be compared with the old
        // name.
        pdf_obj* oldOn = nullptr;
        pdf_obj* normal = pdf_dict_get(ctx, ap, PDF_NAME(N));
        if (pdf_is_dict(ctx, normal)) {
            for (int i = 0; i < pdf_dict_len(ctx, normal); ++i) {
                pdf_obj* key = pdf_dict_get_key(ctx, normal, i);
                if (!pdf_name_eq(ctx, key, PDF_NAME(Off))) {
                    oldOn = pdf_keep_obj(ctx, key);
                    break;
                }
            }
        }
        if (rename_state(ctx, normal, name))
            changed = 1;
        if (rename_state(ctx, pdf_dict_get(ctx, ap, PDF_NAME(D)), name))
            changed = 1;
        // A missing /AS becomes /Off. An /AS that named the old on state follows it to the new
        // name, and one naming /Off stays.
        if (!as)
            pdf_dict_put(ctx, obj, PDF_NAME(AS), PDF_NAME(Off));
        else if (oldOn && pdf_name_eq(ctx, as, oldOn))
            pdf_dict_put(ctx, obj, PDF_NAME(AS), name);
        pdf_drop_obj(ctx, oldOn);
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, name);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return changed;
}

int ws_listbox_highlight_selection(fz_context* ctx, pdf_annot* widget)
{
    if (!widget || pdf_widget_type(ctx, widget) != PDF_WIDGET_TYPE_LISTBOX)
        return 0;
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    pdf_obj* stream = pdf_dict_getp(ctx, obj, "AP/N");
    if (!pdf_is_stream(ctx, stream))
        return 0;
    // This first call, with no array, only counts the selected values; an array of that size is
    // filled below.
    const int selectedCount = pdf_choice_widget_value(ctx, widget, nullptr);
    const int optionCount = pdf_choice_field_option_count(ctx, obj);
    if (selectedCount <= 0 || optionCount <= 0)
        return 0;

    const char** selected = nullptr;
    unsigned char* rows = nullptr;
    fz_buffer* old = nullptr;
    fz_buffer* out = nullptr;
    fz_buffer* bands = nullptr;
    int drawn = 0;
    fz_var(selected);
    fz_var(rows);
    fz_var(old);
    fz_var(out);
    fz_var(bands);
    fz_var(drawn);
    fz_try(ctx) {
        selected = static_cast<const char**>(fz_calloc(ctx, static_cast<size_t>(selectedCount), sizeof(char*)));
        const int ns = pdf_choice_widget_value(ctx, widget, selected);
        // Rows are the options in order; a value names a row by its export or its shown text.
        rows = static_cast<unsigned char*>(fz_calloc(ctx, static_cast<size_t>(optionCount), 1));
        int first = -1;
        for (int i = 0; i < optionCount; ++i) {
            const char* shown = pdf_choice_field_option(ctx, obj, 0, i);
            const char* exported = pdf_choice_field_option(ctx, obj, 1, i);
            // A row is marked when its shown text or its export value equals any selected value;
            // the inner loop stops at the first match.
            for (int v = 0; v < ns && !rows[i]; ++v)
                rows[i] = selected[v] && ((shown && !strcmp(shown, selected[v])) || (exported && !strcmp(exported, selected[v])));
            if (rows[i] && first < 0)
                first = i;
        }
        // break leaves the fz_try block, so the fz_always cleanup still runs and the stream stays
        // as it was.
        if (first < 0)
            break;

        // MuPDF writes the options as lines of text: the first baseline one line below the top
        // of the box inside its border, each next one 1.116 font sizes lower (size 12 when the
        // default appearance asks for an automatic size).
        const char* font = nullptr;
        float size = 12;
        int n = 0;
        float color[4];
        pdf_annot_default_appearance(ctx, widget, &font, &size, &n, color);
        // A zero, negative or NaN size falls back to 12, which gives a line height of 13.392.
        if (!(size > 0))
            size = 12;
        const float line = size * 1.116f;
        const fz_rect bbox = pdf_dict_get_rect(ctx, stream, PDF_NAME(BBox));
        const float w = bbox.x1 - bbox.x0;
        const float h = bbox.y1 - bbox.y0;
        // The border width is 1 unless /BS /W gives one; a box no wider or taller than both
        // borders gets no bands.
        float b = 1;
        pdf_obj* bs = pdf_dict_get(ctx, obj, PDF_NAME(BS));
        if (pdf_is_dict(ctx, bs) && pdf_dict_get(ctx, bs, PDF_NAME(W)))
            b = pdf_dict_get_real(ctx, bs, PDF_NAME(W));
        if (!(h - 2 * b > 0) || !(w - 2 * b > 0))
            break;

        // The rows shown start at the top index: the file's own while it shows the first
        // selected row, else scrolled so that row is the first one shown (or the list ends at
        // the bottom of the box).
        int visible = static_cast<int>((h - 2 * b) / line + 0.01f);
        // The 0.01 absorbs rounding when the inner height is an exact multiple of the line. With h
        // 100, b 1 and size 12, 98 / 13.392 gives 7 rows; at least one row always counts as
        // visible.
        if (visible < 1)
            visible = 1;
        int top = pdf_dict_get_int(ctx, obj, PDF_NAME(TI));
        // With 20 options and 7 visible rows, a first selected row of 3 gives top 0, row 9 gives
        // top 9, and row 18 gives top 13, so the last option sits at the bottom.
        if (top < 0 || top >= optionCount || first < top || first >= top + visible)
            top = first < visible ? 0 : (first < optionCount - visible ? first : optionCount - visible);

        bands = fz_new_buffer(ctx, 256);
        // Bands are computed as if the first option were at the top; shifting them up by top lines
        // puts them on the rows as scrolled.
        if (top > 0)
            fz_append_printf(ctx, bands, "1 0 0 1 0 %g cm\n", top * line);
        fz_append_string(ctx, bands, "0.600006 0.756866 0.854904 rg\n");
        // k counts from 1, and each band lies one line below the one before. With h 100, b 1 and
        // size 12, row 1's band starts at 100 - 1 - 13.392 - 2.64 = 82.968.
        for (int k = 1; k <= optionCount; ++k)
            if (rows[k - 1]) {
                // From below the descenders of row k to above its capitals.
                fz_append_printf(ctx, bands, "%g %g %g %g re\nf\n", b, h - b - k * line - 0.22f * size, w - 2 * b, line);
                ++drawn;
            }
        // Puts the fill colour back to black after the bands.
        fz_append_string(ctx, bands, "0 g\n");

        old = pdf_load_stream(ctx, stream);
        unsigned char* data = nullptr;
        const size_t len = fz_buffer_storage(ctx, old, &data);
        const char* text = reinterpret_cast<const char*>(data);
        // The bands go right after the clip ("W n") that follows "/Tx BMC", so they are clipped to
        // the inner box and drawn before the option text. A stream without both marks is left
        // unchanged and reports no bands.
        const char* start = static_cast<const char*>(memmem(text, len, "/Tx BMC", 7));
        const char* clip = start ? static_cast<const char*>(memmem(start, len - static_cast<size_t>(start - text), "W\nn\n", 4)) : nullptr;
        if (!clip) {
            drawn = 0;
            break;
        }
        const size_t at = static_cast<size_t>(clip - text) + 4;
        unsigned char* bandData = nullptr;
        const size_t bandLen = fz_buffer_storage(ctx, bands, &bandData);
        out = fz_new_buffer(ctx, len + bandLen);
        fz_append_data(ctx, out, data, at);
        fz_append_data(ctx, out, bandData, bandLen);
        fz_append_data(ctx, out, data + at, len - at);
        // The rebuilt stream replaces the old one. /TI records the scroll position when top is
        // above 0 and is removed when the list is shown from its first row.
        pdf_update_stream(ctx, pdf_annot_page(ctx, widget)->doc, stream, out, 0);
        if (top > 0)
            pdf_dict_put_int(ctx, obj, PDF_NAME(TI), top);
        else if (pdf_dict_get(ctx, obj, PDF_NAME(TI)))
            pdf_dict_del(ctx, obj, PDF_NAME(TI));
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, out);
        fz_drop_buffer(ctx, bands);
        fz_drop_buffer(ctx, old);
        fz_free(ctx, rows);
        fz_free(ctx, selected);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return drawn ? 1 : 0;
}
