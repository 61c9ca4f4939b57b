/*
 * Creates new form widgets on a page of a PDF (picture-importing push buttons, signature, text,
 * check box, combo box and radio button fields) and registers each in /Root /AcroForm /Fields.
 * Each vesk_create_* function loads the page, chooses or takes a field name, builds the widget
 * through Lyx_create_widget (radio buttons instead get a parent container that is found or made by
 * name), writes rectangle, border, rotation and flags, and then asks ws_update_widget_appearance
 * for its look. On an error the half-built widget is taken off its page again and null or -1 is
 * returned. Creators that return an int release page and widget themselves, while those that
 * return a widget leave the page loaded.
 */
#include "vesk_form_widgets.h"

#include "vesk_form_appearance.h"
#include "pdf_page_objects.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

namespace {

// Printed to standard error by the check box and choice creators when fieldName or tips is null;
// they then create nothing.
const char* kMissingName = "请设置fieldName和tips\n";

// /BS /W, written directly: MuPDF's border setter does not accept every widget.
void put_border_width(fz_context* ctx, pdf_annot* widget, float width)
{
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    pdf_obj* bs = pdf_dict_get(ctx, obj, PDF_NAME(BS));
    if (!pdf_is_dict(ctx, bs))
        bs = pdf_dict_put_dict(ctx, obj, PDF_NAME(BS), 2);
    pdf_dict_put_real(ctx, bs, PDF_NAME(W), width > 0 ? width : 0);
}

void put_border(fz_context* ctx, pdf_document* doc, pdf_annot* widget, PackedRgb color, float width)
{
    // Written as !(width > 0) so that a zero, negative or NaN width skips the border entirely, and
    // no /MK /BC colour is added either.
    if (!(width > 0))
        return;
    put_border_width(ctx, widget, width);
    // Only rgb[0..2] go into /BC; the fourth slot is room for whatever set_color writes.
    float rgb[4];
    set_color(rgb, color);
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    pdf_obj* mk = pdf_dict_get(ctx, obj, PDF_NAME(MK));
    if (!pdf_is_dict(ctx, mk))
        mk = pdf_dict_put_dict(ctx, obj, PDF_NAME(MK), 2);
    pdf_obj* bc = pdf_dict_put_array(ctx, mk, PDF_NAME(BC), 3);
    for (int i = 0; i < 3; ++i)
        pdf_array_push_real(ctx, bc, rgb[i]);
    (void)doc;
}

// The page's /Rotate, inherited from the page tree too, as a multiple of 90 in 0..270.
int inherited_rotation(fz_context* ctx, pdf_page* page)
{
    // A missing /Rotate reads as 0. Example: -90 becomes -90 % 360 = -90, then 270 after adding
    // 360; 100 becomes 100 - 10 = 90.
    int r = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Rotate)));
    r %= 360;
    if (r < 0)
        r += 360;
    return r - r % 90;
}

// Writes the page's rotation to both the widget's /Rotate and /MK /R. An unrotated page leaves
// both keys absent.
void put_rotation(fz_context* ctx, pdf_annot* widget, pdf_page* page)
{
    const int r = inherited_rotation(ctx, page);
    if (!r)
        return;
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    pdf_dict_put_int(ctx, obj, PDF_NAME(Rotate), r);
    pdf_obj* mk = pdf_dict_get(ctx, obj, PDF_NAME(MK));
    if (!pdf_is_dict(ctx, mk))
        mk = pdf_dict_put_dict(ctx, obj, PDF_NAME(MK), 2);
    pdf_dict_put_int(ctx, mk, PDF_NAME(R), r);
}

fz_rect make_rect(float x0, float y0, float x1, float y1)
{
    // Accepts corners in any order. Example: (100,200,50,20) gives the rectangle (50,20,100,200).
    return fz_make_rect(fz_min(x0, x1), fz_min(y0, y1), fz_max(x0, x1), fz_max(y0, y1));
}

// Takes a failed widget off its page again and releases it with the page. Never throws.
void abandon(fz_context* ctx, pdf_page* page, pdf_annot* widget)
{
    // Deletion errors are swallowed so that the annotation and page references are still dropped.
    // Either pointer may be null when loading or creation failed early.
    if (page && widget) {
        fz_try(ctx)
            pdf_delete_annot(ctx, page, widget);
        fz_catch(ctx) {
        }
    }
    pdf_drop_annot(ctx, widget);
    fz_drop_page(ctx, page ? &page->super : nullptr);
}

// /Root /AcroForm /Fields, created when missing; throws when it exists but is no array.
pdf_obj* fields_array(fz_context* ctx, pdf_document* doc)
{
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
    // A missing or non-dictionary /AcroForm is replaced by a new indirect dictionary. Only a
    // /Fields that exists but is not an array makes this throw.
    if (!pdf_is_dict(ctx, form)) {
        form = pdf_add_new_dict(ctx, doc, 2);
        pdf_dict_put_drop(ctx, root, PDF_NAME(AcroForm), form);
    }
    pdf_obj* fields = pdf_dict_get(ctx, form, PDF_NAME(Fields));
    if (!fields)
        fields = pdf_dict_put_array(ctx, form, PDF_NAME(Fields), 1);
    if (!pdf_is_array(ctx, fields))
        fz_throw(ctx, FZ_ERROR_GENERIC, "AcroForm Fields is not an array");
    return fields;
}

// Counts the nodes under a field that carry both /Type /Annot and /Subtype /Widget. Recursion
// stops past depth 64, and marking stops at any node already on the current path, so a cyclic
// /Kids tree ends instead of looping.
int count_in(fz_context* ctx, pdf_obj* node, int depth)
{
    if (depth > 64 || !pdf_is_dict(ctx, node) || pdf_mark_obj(ctx, node))
        return 0;
    int n = 0;
    fz_try(ctx) {
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, node, PDF_NAME(Type)), PDF_NAME(Annot))
            && pdf_name_eq(ctx, pdf_dict_get(ctx, node, PDF_NAME(Subtype)), PDF_NAME(Widget)))
            ++n;
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        for (int i = 0; i < pdf_array_len(ctx, kids); ++i)
            n += count_in(ctx, pdf_array_get(ctx, kids, i), depth + 1);
    }
    // Unmarking in fz_always keeps the mark from outliving a throw; otherwise a later walk would
    // see the node as already visited.
    fz_always(ctx)
        pdf_unmark_obj(ctx, node);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return n;
}

// snprintf cuts the name to fit the buffer, so a long prefix can give the same truncated name for
// different n.
void set_name_number(char* buffer, size_t size, const char* prefix, int n)
{
    snprintf(buffer, size, "%s%d", prefix, n);
}

} // namespace

// Writes prefix followed by the first free number into buffer, starting at first, or at 1 when
// first is below 1. Example: prefix "t", first 3 and an existing field t3 give t4. Without a
// /Fields array the first candidate is taken unchecked.
void vesk_unused_field_name(fz_context* ctx, pdf_document* doc, const char* prefix, int first, char* buffer,
                            size_t size)
{
    pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
    // Each taken name is a field that exists, so the search ends after at most that many steps.
    for (int n = first < 1 ? 1 : first;; ++n) {
        set_name_number(buffer, size, prefix, n);
        if (!pdf_is_array(ctx, fields) || !pdf_lookup_field(ctx, fields, buffer) || n == INT_MAX)
            return;
    }
}

// Any MuPDF error while walking the tree makes the result 0, not a partial count. n is an fz_var
// because it changes inside fz_try.
int vesk_count_widgets(fz_context* ctx, pdf_document* doc)
{
    int n = 0;
    fz_var(n);
    fz_try(ctx) {
        pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
        for (int i = 0; i < pdf_array_len(ctx, fields); ++i)
            n += count_in(ctx, pdf_array_get(ctx, fields, i), 0);
    }
    fz_catch(ctx)
        return 0;
    return n;
}

// Sets /FT and adjusts /Ff bits for the requested kind, keeping the other flag bits. 0x10000 is
// Pushbutton, 0x8000 Radio, 0x4000 NoToggleToOff, 0x20000 Combo. Signature, text and unknown types
// leave /Ff as it was.
void Lyx_set_field_type(fz_context* ctx, pdf_document* doc, pdf_obj* field, int type)
{
    (void)doc;
    const int flags = pdf_dict_get_int(ctx, field, PDF_NAME(Ff));
    switch (type) {
    case VESK_FIELD_PUSHBUTTON:
        pdf_dict_put(ctx, field, PDF_NAME(FT), PDF_NAME(Btn));
        pdf_dict_put_int(ctx, field, PDF_NAME(Ff), flags | 0x10000);
        break;
    case VESK_FIELD_CHECKBOX:
        pdf_dict_put(ctx, field, PDF_NAME(FT), PDF_NAME(Btn));
        // Clears both Pushbutton and Radio (0x18000), which is what makes a Btn a check box.
        pdf_dict_put_int(ctx, field, PDF_NAME(Ff), flags & ~0x18000);
        break;
    case VESK_FIELD_COMBOBOX:
        pdf_dict_put(ctx, field, PDF_NAME(FT), PDF_NAME(Ch));
        pdf_dict_put_int(ctx, field, PDF_NAME(Ff), flags | 0x20000);
        break;
    case VESK_FIELD_LISTBOX:
        pdf_dict_put(ctx, field, PDF_NAME(FT), PDF_NAME(Ch));
        pdf_dict_put_int(ctx, field, PDF_NAME(Ff), flags & ~0x20000);
        break;
    case VESK_FIELD_RADIOBUTTON:
        pdf_dict_put(ctx, field, PDF_NAME(FT), PDF_NAME(Btn));
        pdf_dict_put_int(ctx, field, PDF_NAME(Ff), (flags & ~0x10000) | 0xC000);
        break;
    case VESK_FIELD_SIGNATURE:
        pdf_dict_put(ctx, field, PDF_NAME(FT), PDF_NAME(Sig));
        break;
    case VESK_FIELD_TEXT:
        pdf_dict_put(ctx, field, PDF_NAME(FT), PDF_NAME(Tx));
        break;
    default:
        break;
    }
}

pdf_annot* Lyx_create_widget(fz_context* ctx, pdf_document* doc, pdf_page* page, int type, const char* fieldName)
{
    // The previous /SigFlags and whether it existed are read before anything changes, so that a
    // failed signature widget can restore the exact old state.
    pdf_obj* form = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm");
    const int oldSigFlags = pdf_dict_get_int(ctx, form, PDF_NAME(SigFlags));
    const bool hadSigFlags = pdf_dict_get(ctx, form, PDF_NAME(SigFlags)) != nullptr;
    ws_page_annots_array(ctx, page);
    // Created raw, without MuPDF's defaults; the callers add rectangle, flags and appearance
    // themselves.
    pdf_annot* widget = pdf_create_annot_raw(ctx, page, PDF_ANNOT_WIDGET);
    fz_try(ctx) {
        pdf_obj* obj = pdf_annot_obj(ctx, widget);
        Lyx_set_field_type(ctx, doc, obj, type);
        pdf_dict_put_text_string(ctx, obj, PDF_NAME(T), fieldName ? fieldName : "");
        pdf_obj* fields = fields_array(ctx, doc);
        // For signatures, bits 1 and 2 (SignaturesExist, AppendOnly) are added to the existing
        // /SigFlags.
        if (type == VESK_FIELD_SIGNATURE)
            pdf_dict_putp_drop(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/SigFlags",
                               pdf_new_int(ctx, oldSigFlags | 3));
        pdf_array_push(ctx, fields, obj);
    }
    fz_catch(ctx) {
        // Rollback errors are ignored so that the original error is the one rethrown.
        fz_try(ctx) {
            pdf_delete_annot(ctx, page, widget);
            if (type == VESK_FIELD_SIGNATURE) {
                pdf_obj* f = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm");
                if (hadSigFlags)
                    pdf_dict_put_int(ctx, f, PDF_NAME(SigFlags), oldSigFlags);
                else
                    pdf_dict_del(ctx, f, PDF_NAME(SigFlags));
            }
        }
        fz_catch(ctx) {
        }
        pdf_drop_annot(ctx, widget);
        fz_rethrow(ctx);
    }
    return widget;
}

pdf_obj* Lyx_get_border_style(fz_context* ctx, const char* style)
{
    (void)ctx;
    // Chooses by the first letter only, in either case: "dashed" gives /D. A null, empty or
    // unknown style gives /S.
    switch (style ? style[0] : 0) {
    case 'B':
    case 'b':
        return PDF_NAME(B);
    case 'D':
    case 'd':
        return PDF_NAME(D);
    case 'I':
    case 'i':
        return PDF_NAME(I);
    case 'U':
    case 'u':
        return PDF_NAME(U);
    default:
        return PDF_NAME(S);
    }
}

// Returns a new indirect JavaScript action dictionary that the caller must drop, or null for a
// null script. The script bytes are copied into a new stream under /JS.
pdf_obj* Lyx_new_javascript(fz_context* ctx, pdf_document* doc, const char* script)
{
    if (!script)
        return nullptr;
    pdf_obj* action = pdf_add_new_dict(ctx, doc, 2);
    fz_buffer* buf = nullptr;
    fz_var(buf);
    fz_try(ctx) {
        pdf_dict_put(ctx, action, PDF_NAME(S), PDF_NAME(JavaScript));
        buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(script), strlen(script));
        pdf_dict_put_drop(ctx, action, PDF_NAME(JS), pdf_add_stream(ctx, doc, buf, nullptr, 0));
    }
    fz_always(ctx)
        fz_drop_buffer(ctx, buf);
    fz_catch(ctx) {
        pdf_drop_obj(ctx, action);
        fz_rethrow(ctx);
    }
    return action;
}

// Accepts /JS as a text string or a stream. Stream bytes are copied unchanged with a terminating
// zero added. The result is a new string for the caller to free, or null when the action is not
// JavaScript.
char* Lyx_get_script(fz_context* ctx, pdf_obj* action)
{
    if (!pdf_is_dict(ctx, action) || !pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(JavaScript)))
        return nullptr;
    pdf_obj* js = pdf_dict_get(ctx, action, PDF_NAME(JS));
    if (pdf_is_string(ctx, js))
        return fz_strdup(ctx, pdf_to_text_string(ctx, js));
    if (!pdf_is_stream(ctx, js))
        return nullptr;
    fz_buffer* buf = pdf_load_stream(ctx, js);
    char* out = nullptr;
    fz_try(ctx) {
        unsigned char* data = nullptr;
        const size_t len = fz_buffer_storage(ctx, buf, &data);
        out = static_cast<char*>(fz_malloc(ctx, len + 1));
        if (len)
            memcpy(out, data, len);
        out[len] = 0;
    }
    fz_always(ctx)
        fz_drop_buffer(ctx, buf);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return out;
}

// With subKey, the action goes into the dictionary under key (for example /AA /K), creating that
// holder when needed. A null script deletes the entry instead of writing one. A non-dictionary
// target does nothing.
void Lyx_put_script(fz_context* ctx, pdf_document* doc, pdf_obj* dict, pdf_obj* key, pdf_obj* subKey,
                    const char* script)
{
    if (!pdf_is_dict(ctx, dict))
        return;
    if (!script) {
        if (subKey)
            pdf_dict_del(ctx, pdf_dict_get(ctx, dict, key), subKey);
        else
            pdf_dict_del(ctx, dict, key);
        return;
    }
    pdf_obj* action = Lyx_new_javascript(ctx, doc, script);
    if (subKey) {
        pdf_obj* holder = pdf_dict_get(ctx, dict, key);
        if (!pdf_is_dict(ctx, holder))
            holder = pdf_dict_put_dict(ctx, dict, key, 2);
        pdf_dict_put_drop(ctx, holder, subKey, action);
    } else {
        pdf_dict_put_drop(ctx, dict, key, action);
    }
}

// The field name is "b" plus the first unused number from widget count + 1. On success the page
// reference is kept, and the caller gets the widget with its page still loaded.
pdf_annot* vesk_create_imageButton_widget(fz_context* ctx, pdf_document* doc, int page, const char* caption,
                                          PackedRgb borderColor, float x0, float y0, float x1, float y1, float borderWidth)
{
    pdf_page* pg = nullptr;
    pdf_annot* widget = nullptr;
    char name[32];
    fz_var(pg);
    fz_var(widget);
    fz_try(ctx) {
        pg = pdf_load_page(ctx, doc, page);
        vesk_unused_field_name(ctx, doc, "b", vesk_count_widgets(ctx, doc) + 1, name, sizeof name);
        widget = Lyx_create_widget(ctx, doc, pg, VESK_FIELD_PUSHBUTTON, name);
        pdf_obj* obj = pdf_annot_obj(ctx, widget);
        pdf_set_annot_rect(ctx, widget, make_rect(x0, y0, x1, y1));
        put_border_width(ctx, widget, borderWidth);
        if (caption)
            pdf_field_set_button_caption(ctx, obj, caption);
        put_border(ctx, doc, widget, borderColor, borderWidth);
        pdf_obj* mk = pdf_dict_get(ctx, obj, PDF_NAME(MK));
        if (!pdf_is_dict(ctx, mk))
            mk = pdf_dict_put_dict(ctx, obj, PDF_NAME(MK), 2);
        // /MK /TP 1 lays the button out as icon only, with no caption.
        pdf_dict_puts_drop(ctx, mk, "TP", pdf_new_int(ctx, 1));
        pdf_dict_put_int(ctx, obj, PDF_NAME(F), PDF_ANNOT_IS_PRINT);
        // Clicking the button runs VESK_IMPORT_ICON_SCRIPT as its /A action.
        Lyx_put_script(ctx, doc, obj, PDF_NAME(A), nullptr, VESK_IMPORT_ICON_SCRIPT);
        ws_update_widget_appearance(ctx, widget);
    }
    fz_catch(ctx) {
        VESK_REPORT_BROKEN("vesk_create_imageButton_widget");
        abandon(ctx, pg, widget);
        return nullptr;
    }
    return widget;
}

int vesk_create_signature_widget(fz_context* ctx, pdf_document* doc, int page, PackedRgb borderColor, float x0,
                                 float y0, float x1, float y1, float borderWidth)
{
    pdf_page* pg = nullptr;
    pdf_annot* widget = nullptr;
    int rc = -1;
    char name[40];
    fz_var(pg);
    fz_var(widget);
    fz_var(rc);
    fz_try(ctx) {
        pg = pdf_load_page(ctx, doc, page);
        // Names start at "Signature" plus the number of signatures + 1 and move on past any name
        // already taken.
        vesk_unused_field_name(ctx, doc, "Signature", pdf_count_signatures(ctx, doc) + 1, name, sizeof name);
        widget = Lyx_create_widget(ctx, doc, pg, VESK_FIELD_SIGNATURE, name);
        pdf_set_annot_rect(ctx, widget, make_rect(x0, y0, x1, y1));
        put_border(ctx, doc, widget, borderColor, borderWidth);
        pdf_dict_put_int(ctx, pdf_annot_obj(ctx, widget), PDF_NAME(F), PDF_ANNOT_IS_PRINT);
        // The result is the appearance update's return value; widget and page are released below
        // on success too.
        rc = ws_update_widget_appearance(ctx, widget);
    }
    fz_catch(ctx) {
        VESK_REPORT_BROKEN("vesk_create_signature_widget");
        abandon(ctx, pg, widget);
        return -1;
    }
    pdf_drop_annot(ctx, widget);
    fz_drop_page(ctx, &pg->super);
    return rc;
}

int vesk_create_text_widget(fz_context* ctx, pdf_document* doc, int page, int multiLine, int maxLen,
                            PackedRgb borderColor, float x0, float y0, float x1, float y1, float borderWidth)
{
    pdf_page* pg = nullptr;
    pdf_annot* widget = nullptr;
    int rc = -1;
    char name[32];
    fz_var(pg);
    fz_var(widget);
    fz_var(rc);
    fz_try(ctx) {
        pg = pdf_load_page(ctx, doc, page);
        vesk_unused_field_name(ctx, doc, "t", vesk_count_widgets(ctx, doc) + 1, name, sizeof name);
        widget = Lyx_create_widget(ctx, doc, pg, VESK_FIELD_TEXT, name);
        pdf_obj* obj = pdf_annot_obj(ctx, widget);
        pdf_set_annot_language(ctx, widget, FZ_LANG_zh_Hans);
        pdf_set_annot_rect(ctx, widget, make_rect(x0, y0, x1, y1));
        // A maxLen of 0 writes no /MaxLen.
        if (maxLen != 0)
            pdf_dict_put_int(ctx, obj, PDF_NAME(MaxLen), maxLen);
        // 4096 (bit 13) is the Multiline flag. It replaces /Ff as a whole, which is possible
        // because a text field gets no flags from Lyx_create_widget.
        if (multiLine)
            pdf_dict_put_int(ctx, obj, PDF_NAME(Ff), 4096);
        put_border(ctx, doc, widget, borderColor, borderWidth);
        pdf_dict_put_int(ctx, obj, PDF_NAME(F), PDF_ANNOT_IS_PRINT);
        rc = ws_update_widget_appearance(ctx, widget);
    }
    fz_catch(ctx) {
        VESK_REPORT_BROKEN("vesk_create_text_widget");
        abandon(ctx, pg, widget);
        return -1;
    }
    pdf_drop_annot(ctx, widget);
    fz_drop_page(ctx, &pg->super);
    return rc;
}

pdf_annot* vesk_create_checkbox_widget(fz_context* ctx, pdf_document* doc, int page, PackedRgb borderColor,
                                       const char* fieldName, const char* tips, float x0, float y0, float x1, float y1, float borderWidth)
{
    // The name is used as given, unlike the generated names of other creators, so duplicates are
    // not checked.
    if (!fieldName || !tips) {
        fprintf(stderr, "%s", kMissingName);
        return nullptr;
    }
    pdf_page* pg = nullptr;
    pdf_annot* widget = nullptr;
    fz_var(pg);
    fz_var(widget);
    fz_try(ctx) {
        pg = pdf_load_page(ctx, doc, page);
        widget = Lyx_create_widget(ctx, doc, pg, VESK_FIELD_CHECKBOX, fieldName);
        pdf_obj* obj = pdf_annot_obj(ctx, widget);
        pdf_dict_put_text_string(ctx, obj, PDF_NAME(TU), tips);
        put_rotation(ctx, widget, pg);
        pdf_set_annot_rect(ctx, widget, make_rect(x0, y0, x1, y1));
        pdf_obj* bs = pdf_dict_get(ctx, obj, PDF_NAME(BS));
        if (!pdf_is_dict(ctx, bs))
            bs = pdf_dict_put_dict(ctx, obj, PDF_NAME(BS), 2);
        // /BS /S /B asks for a beveled border. put_border then sets width and colour only when
        // borderWidth is positive.
        pdf_dict_put(ctx, bs, PDF_NAME(S), PDF_NAME(B));
        put_border(ctx, doc, widget, borderColor, borderWidth);
        pdf_dict_put_int(ctx, obj, PDF_NAME(F), PDF_ANNOT_IS_PRINT);
        ws_update_widget_appearance(ctx, widget);
    }
    fz_catch(ctx) {
        VESK_REPORT_BROKEN("vesk_create_checkbox_widget");
        abandon(ctx, pg, widget);
        return nullptr;
    }
    return widget;
}

pdf_annot* vesk_create_choice_widget(fz_context* ctx, pdf_document* doc, int page, const char* fieldName,
                                     const char* tips, const char* const* opts, int count, const char* selected, float x0, float y0, float x1,
                                     float y1)
{
    if (!fieldName || !tips) {
        fprintf(stderr, "%s", kMissingName);
        return nullptr;
    }
    // At least one option is required. Copying below stops at count or at the first null entry,
    // whichever comes first.
    if (!opts || count <= 0) {
        fprintf(stderr, "num_opts <= 0或 opts == NULL\n");
        return nullptr;
    }
    pdf_page* pg = nullptr;
    pdf_annot* widget = nullptr;
    fz_var(pg);
    fz_var(widget);
    fz_try(ctx) {
        pg = pdf_load_page(ctx, doc, page);
        widget = Lyx_create_widget(ctx, doc, pg, VESK_FIELD_COMBOBOX, fieldName);
        pdf_obj* obj = pdf_annot_obj(ctx, widget);
        pdf_set_annot_language(ctx, widget, FZ_LANG_zh_Hans);
        pdf_dict_put_text_string(ctx, obj, PDF_NAME(TU), tips);
        put_rotation(ctx, widget, pg);
        pdf_set_annot_rect(ctx, widget, make_rect(x0, y0, x1, y1));
        pdf_obj* list = pdf_dict_put_array(ctx, obj, PDF_NAME(Opt), count);
        for (int i = 0; i < count && opts[i]; ++i)
            pdf_array_push_text_string(ctx, list, opts[i]);
        // The initial choice is passed to MuPDF's setter as a one-entry list.
        if (selected) {
            const char* one[1] = { selected };
            pdf_choice_widget_set_value(ctx, widget, 1, one);
        }
        pdf_dict_put_int(ctx, obj, PDF_NAME(F), PDF_ANNOT_IS_PRINT);
        ws_update_widget_appearance(ctx, widget);
    }
    fz_catch(ctx) {
        VESK_REPORT_BROKEN("vesk_create_choice_widget");
        abandon(ctx, pg, widget);
        return nullptr;
    }
    return widget;
}

// Searches only the top-level /Fields entries for a radio field whose full name equals groupName.
// It returns the resolved dictionary, and *ref gets the array entry as stored, which may be an
// indirect reference. *ref is null whenever nothing matches.
pdf_obj* vesk_find_Radio_Container(fz_context* ctx, pdf_document* doc, const char* groupName, pdf_obj** ref)
{
    if (ref)
        *ref = nullptr;
    if (!groupName)
        return nullptr;
    pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
    for (int i = 0; i < pdf_array_len(ctx, fields); ++i) {
        pdf_obj* entry = pdf_array_get(ctx, fields, i);
        pdf_obj* field = pdf_resolve_indirect(ctx, entry);
        if (!pdf_is_dict(ctx, field) || pdf_field_type(ctx, field) != PDF_WIDGET_TYPE_RADIOBUTTON)
            continue;
        char* full = pdf_field_name(ctx, field);
        const bool same = full && strcmp(full, groupName) == 0;
        fz_free(ctx, full);
        if (same) {
            if (ref)
                *ref = entry;
            return field;
        }
    }
    return nullptr;
}

// Returns a new direct dictionary with empty /Kids and /Opt arrays. It becomes part of the file
// only after being added as an object and pushed into /Fields, as vesk_create_or_get_radioBox
// does.
pdf_obj* vesk_create_Radio_Container(fz_context* ctx, pdf_document* doc, const char* groupName)
{
    pdf_obj* container = pdf_new_dict(ctx, doc, 6);
    fz_try(ctx) {
        pdf_dict_put_text_string(ctx, container, PDF_NAME(Lang), "zh-Hans");
        pdf_dict_put_array(ctx, container, PDF_NAME(Kids), 2);
        pdf_dict_put_array(ctx, container, PDF_NAME(Opt), 2);
        pdf_dict_put(ctx, container, PDF_NAME(FT), PDF_NAME(Btn));
        // Ff 0xC000 = Radio (0x8000) and NoToggleToOff (0x4000): a group with one button on cannot
        // be switched back to none.
        pdf_dict_put_int(ctx, container, PDF_NAME(Ff), (0 & ~0x1C000) | 0xC000);
        pdf_dict_put_text_string(ctx, container, PDF_NAME(T), groupName ? groupName : "");
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, container);
        fz_rethrow(ctx);
    }
    return container;
}

void vesk_add_radioContainer(fz_context* ctx, pdf_document* doc, pdf_obj* container)
{
    pdf_array_push(ctx, fields_array(ctx, doc), container);
}

pdf_annot* vesk_creat_radioBox(fz_context* ctx, pdf_document* doc, pdf_obj* container, pdf_obj* containerRef,
                               pdf_page* page, PackedRgb borderColor, const char* exportValue, float x0, float y0, float x1, float y1,
                               float borderWidth)
{
    ws_page_annots_array(ctx, page);
    // Unlike Lyx_create_widget, this uses MuPDF's ordinary creation with its defaults, and it does
    // not add the button to /Fields; the button reaches the form only as a kid of the container.
    pdf_annot* widget = pdf_create_annot(ctx, page, PDF_ANNOT_WIDGET);
    pdf_obj* white = nullptr;
    fz_var(white);
    fz_try(ctx) {
        pdf_obj* obj = pdf_annot_obj(ctx, widget);
        pdf_set_annot_rect(ctx, widget, make_rect(x0, y0, x1, y1));
        pdf_dict_put_int(ctx, obj, PDF_NAME(F), PDF_ANNOT_IS_PRINT);
        // Only the Radio bit is set on the kid; NoToggleToOff sits on the container.
        pdf_dict_put_int(ctx, obj, PDF_NAME(Ff), 0x8000);
        pdf_dict_put(ctx, obj, PDF_NAME(FT), PDF_NAME(Btn));
        put_border_width(ctx, widget, borderWidth);
        white = pdf_new_array(ctx, doc, 3);
        for (int i = 0; i < 3; ++i)
            pdf_array_push_real(ctx, white, 1);
        pdf_field_set_fill_color(ctx, obj, white);
        float rgb[4];
        set_color(rgb, borderColor);
        pdf_obj* mk = pdf_dict_get(ctx, obj, PDF_NAME(MK));
        if (!pdf_is_dict(ctx, mk))
            mk = pdf_dict_put_dict(ctx, obj, PDF_NAME(MK), 2);
        pdf_obj* bc = pdf_dict_put_array(ctx, mk, PDF_NAME(BC), 3);
        for (int i = 0; i < 3; ++i)
            pdf_array_push_real(ctx, bc, rgb[i]);
        // Kids and Opt grow together, so entry i of /Opt is the export value of kid i.
        pdf_array_push(ctx, pdf_dict_get(ctx, container, PDF_NAME(Kids)), obj);
        pdf_array_push_text_string(ctx, pdf_dict_get(ctx, container, PDF_NAME(Opt)), exportValue ? exportValue : "");
        // Points back through the indirect reference when one is given, so that the container is
        // shared rather than copied into the kid.
        pdf_dict_put(ctx, obj, PDF_NAME(Parent), containerRef ? containerRef : container);
        ws_update_widget_appearance(ctx, widget);
        // MuPDF names every new button's on state alike; the group needs them distinct.
        if (ws_radio_appearance_by_number(ctx, widget))
            ws_update_widget_appearance(ctx, widget);
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, white);
    fz_catch(ctx) {
        // Only the annotation is removed here; the page stays with the caller, who loaded it.
        fz_try(ctx)
            pdf_delete_annot(ctx, page, widget);
        fz_catch(ctx) {
        }
        pdf_drop_annot(ctx, widget);
        fz_rethrow(ctx);
    }
    return widget;
}

pdf_annot* vesk_create_or_get_radioBox(fz_context* ctx, pdf_document* doc, const char* groupName,
                                       const char* exportValue, int page, PackedRgb borderColor, float x0, float y0, float x1, float y1,
                                       float borderWidth)
{
    // made holds the new container's indirect reference and is dropped in fz_always, since /Fields
    // and the kid's /Parent then hold their own references.
    pdf_page* pg = nullptr;
    pdf_annot* widget = nullptr;
    pdf_obj* made = nullptr;
    fz_var(pg);
    fz_var(widget);
    fz_var(made);
    fz_try(ctx) {
        pg = pdf_load_page(ctx, doc, page);
        pdf_obj* ref = nullptr;
        pdf_obj* container = vesk_find_Radio_Container(ctx, doc, groupName, &ref);
        if (!container) {
            pdf_obj* fresh = vesk_create_Radio_Container(ctx, doc, groupName);
            made = pdf_add_object_drop(ctx, doc, fresh);
            fields_array(ctx, doc); // refuse a broken /Fields before anything is added
            vesk_add_radioContainer(ctx, doc, made);
            container = pdf_resolve_indirect(ctx, made);
            ref = made;
        }
        widget = vesk_creat_radioBox(ctx, doc, container, ref, pg, borderColor, exportValue, x0, y0, x1, y1,
                                     borderWidth);
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, made);
    // On failure only the page is released; the radio button has already cleaned itself up inside
    // vesk_creat_radioBox. On success the page stays loaded with the returned widget.
    fz_catch(ctx) {
        VESK_REPORT_BROKEN("vesk_create_or_get_radioBox");
        fz_drop_page(ctx, pg ? &pg->super : nullptr);
        return nullptr;
    }
    return widget;
}
