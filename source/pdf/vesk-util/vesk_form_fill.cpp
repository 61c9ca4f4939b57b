/*
 * Fills and reads AcroForm fields on one page: text, choices, check and radio states, images in
 * import buttons, and signatures. It also lists a page's fields as records and checks a whole
 * document for whether its forms may be edited. Each setter checks the page and finds the widget
 * through a finder callback, by field name (optionally with an on state) or by object number.
 * Where it changes a value it refuses read-only fields, writes the value, rebuilds the appearance
 * with ws_update_widget_appearance and releases the widget with vesk_release_annot.
 * getFormFieldsInfo fills a caller-owned array of FormFieldInfo records, which freeFormFieldsInfo
 * empties.
 */
#include "vesk_form_fill.h"

#include "pkcs7-openssl/ws_digital_sign.h"
#include "vesk_annot.h"
#include "vesk_form_appearance.h"
#include "vesk_form_widgets.h"
#include "ws_signature_write.h"

#include <stdio.h>
#include <string.h>

namespace {

const char* kNotFound = "未获取到表单对象\n";

// Prints the page number and returns false for any page outside 0 to count - 1.
bool page_in_range(fz_context* ctx, pdf_document* doc, int page)
{
    if (page >= 0 && page < pdf_count_pages(ctx, doc))
        return true;
    fprintf(stderr, "页码超出范围:%d\n", page);
    return false;
}

// Sets the language only when /Lang is absent, so an existing language is kept.
void give_language(fz_context* ctx, pdf_annot* widget)
{
    if (!pdf_dict_get(ctx, pdf_annot_obj(ctx, widget), PDF_NAME(Lang)))
        pdf_set_annot_language(ctx, widget, FZ_LANG_zh_Hans);
}

// The on-state name of a button: the first key of /AP /N other than /Off (MuPDF keeps the keys
// in no particular order), or null.
pdf_obj* first_state(fz_context* ctx, pdf_annot* widget)
{
    pdf_obj* n = pdf_dict_getp(ctx, pdf_annot_obj(ctx, widget), "AP/N");
    // A single appearance stream has no named states, so only a state dictionary is searched.
    if (!pdf_is_dict(ctx, n) || pdf_is_stream(ctx, n))
        return nullptr;
    for (int i = 0; i < pdf_dict_len(ctx, n); ++i) {
        pdf_obj* key = pdf_dict_get_key(ctx, n, i);
        if (!pdf_name_eq(ctx, key, PDF_NAME(Off)))
            return key;
    }
    return nullptr;
}

char* dup_or_null(fz_context* ctx, const char* s)
{
    return s ? fz_strdup(ctx, s) : nullptr;
}

bool holds_import_script(fz_context* ctx, pdf_obj* obj)
{
    // An import button is recognised by VESK_IMPORT_ICON_SCRIPT in the script of /A, /AA or /AA
    // /Fo; the first match ends the search.
    pdf_obj* actions[3] = { pdf_dict_get(ctx, obj, PDF_NAME(A)), pdf_dict_get(ctx, obj, PDF_NAME(AA)),
                            pdf_dict_getp(ctx, obj, "AA/Fo") };
    for (pdf_obj* action : actions) {
        char* script = Lyx_get_script(ctx, action);
        const bool found = script && strstr(script, VESK_IMPORT_ICON_SCRIPT);
        fz_free(ctx, script);
        if (found)
            return true;
    }
    return false;
}

// Maps a MuPDF widget type to the type code of a FormFieldInfo record: 1 to 7 for the listed types
// and 0 for any other.
int info_type(enum pdf_widget_type t)
{
    switch (t) {
    case PDF_WIDGET_TYPE_RADIOBUTTON:
        return 1;
    case PDF_WIDGET_TYPE_TEXT:
        return 2;
    case PDF_WIDGET_TYPE_COMBOBOX:
        return 3;
    case PDF_WIDGET_TYPE_LISTBOX:
        return 4;
    case PDF_WIDGET_TYPE_CHECKBOX:
        return 5;
    case PDF_WIDGET_TYPE_SIGNATURE:
        return 6;
    case PDF_WIDGET_TYPE_BUTTON:
        return 7;
    default:
        return 0;
    }
}

// The dictionary that holds the field's value: the widget itself or the nearest parent with /T.
pdf_obj* value_holder(fz_context* ctx, pdf_obj* widget)
{
    pdf_obj* node = widget;
    // Depth is capped at 32, so a /Parent cycle ends the walk; with no /T in reach, the widget
    // itself holds the value.
    for (int depth = 0; node && depth < 32; ++depth) {
        if (pdf_dict_get(ctx, node, PDF_NAME(T)))
            return node;
        node = pdf_dict_get(ctx, node, PDF_NAME(Parent));
    }
    return widget;
}

// Whether every value is an option of the choice widget (export or shown text); editable combo
// boxes take any text.
bool values_allowed(fz_context* ctx, pdf_annot* widget, const char* const* values, int count)
{
    pdf_obj* obj = pdf_annot_obj(ctx, widget);
    // Field flag 0x40000 marks an editable combo box.
    if (pdf_widget_type(ctx, widget) == PDF_WIDGET_TYPE_COMBOBOX && (pdf_field_flags(ctx, obj) & 0x40000))
        return true;
    const int n = pdf_choice_field_option_count(ctx, obj);
    // Each value must match some option's shown or export text. One unmatched or null value
    // rejects the whole list, while a count of 0 passes.
    for (int v = 0; v < count; ++v) {
        bool found = false;
        for (int i = 0; i < n && !found; ++i) {
            const char* shown = pdf_choice_field_option(ctx, obj, 0, i);
            const char* exported = pdf_choice_field_option(ctx, obj, 1, i);
            found = values[v] && ((shown && !strcmp(shown, values[v])) || (exported && !strcmp(exported, values[v])));
        }
        if (!found)
            return false;
    }
    return true;
}

// A finder looks up a widget on a page from an opaque key: a ByName for field names or an int for
// object numbers.
typedef pdf_annot* (*finder)(fz_context*, pdf_document*, int, const void*);

// Key for find_by_name; onState, when set, must equal the button's first non-/Off state.
struct ByName
{
    const char* name;
    const char* onState;
};

pdf_annot* find_by_name(fz_context* ctx, pdf_document* doc, int page, const void* key)
{
    const ByName* k = static_cast<const ByName*>(key);
    return getWidget(ctx, doc, page, k->name, k->onState);
}

pdf_annot* find_by_num(fz_context* ctx, pdf_document* doc, int page, const void* key)
{
    return getWidgetWithNum(ctx, doc, page, *static_cast<const int*>(key));
}

// Fields marked read-only (field flag 1) keep their value: other readers refuse to change them.
bool refuse_read_only(fz_context* ctx, pdf_annot* widget)
{
    if (!(pdf_field_flags(ctx, pdf_annot_obj(ctx, widget)) & PDF_FIELD_IS_READ_ONLY))
        return false;
    fprintf(stderr, "表单域为只读,不能修改\n");
    return true;
}

// The value cut to the field's /MaxLen characters (not bytes); null when it fits as it is.
char* cut_to_max_len(fz_context* ctx, pdf_annot* widget, const char* value)
{
    // Counts runes with fz_chartorune, not bytes. With /MaxLen 3, "abcd" is cut to "abc", while
    // "abc", or any value when /MaxLen is 0, gives null.
    const int maxLen = pdf_text_widget_max_len(ctx, widget);
    if (maxLen <= 0)
        return nullptr;
    const char* end = value;
    int chars = 0;
    while (*end && chars < maxLen) {
        int rune = 0;
        end += fz_chartorune(&rune, end);
        ++chars;
    }
    // Reaching the terminating zero within the limit means the value already fits.
    if (!*end)
        return nullptr;
    const size_t len = static_cast<size_t>(end - value);
    char* cut = static_cast<char*>(fz_malloc(ctx, len + 1));
    memcpy(cut, value, len);
    cut[len] = 0;
    fprintf(stderr, "超出最大长度,只保留前%d个字符\n", maxLen);
    return cut;
}

void report_missing(const void* key, bool byNum)
{
    if (byNum)
        fprintf(stderr, "未找到对象:%d\n", *static_cast<const int*>(key));
    else
        fprintf(stderr, "%s", kNotFound);
}

int set_text(fz_context* ctx, pdf_document* doc, int page, finder find, const void* key, bool byNum,
             const char* value)
{
    // Returns -1 for a bad page or a missing widget. Otherwise rc is the result of
    // pdf_set_text_field_value, or -1 when the field is read-only.
    if (!page_in_range(ctx, doc, page))
        return -1;
    pdf_annot* widget = find(ctx, doc, page, key);
    if (!widget) {
        report_missing(key, byNum);
        return -1;
    }
    int rc = -1;
    char* cut = nullptr;
    fz_var(rc);
    fz_var(cut);
    fz_try(ctx) {
        if (!refuse_read_only(ctx, widget)) {
            // Like other readers, a text longer than the field allows is cut, so a comb field
            // shows all of what its value holds.
            cut = cut_to_max_len(ctx, widget, value ? value : "");
            // Uses the cut text when there is one, otherwise the value, and "" for a null value.
            rc = pdf_set_text_field_value(ctx, widget, cut ? cut : value ? value
                                                                         : "");
            ws_update_widget_appearance(ctx, widget);
        }
    }
    fz_always(ctx) {
        fz_free(ctx, cut);
        // The widget is released on every path, including a throw.
        vesk_release_annot(ctx, widget);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return rc;
}

int set_choice(fz_context* ctx, pdf_document* doc, int page, finder find, const void* key, bool byNum,
               const char* const* values, int count)
{
    if (!page_in_range(ctx, doc, page))
        return -1;
    pdf_annot* widget = find(ctx, doc, page, key);
    if (!widget) {
        report_missing(key, byNum);
        return -1;
    }
    // rc is 1 on success and -1 for a wrong widget type or a read-only field. It is -2 for a
    // negative count, a null list with entries, or a value that is not an option.
    int rc = 1;
    fz_var(rc);
    fz_try(ctx) {
        const enum pdf_widget_type t = pdf_widget_type(ctx, widget);
        if (t != PDF_WIDGET_TYPE_COMBOBOX && t != PDF_WIDGET_TYPE_LISTBOX) {
            fprintf(stderr, "表单类型错误:%d\n", t);
            rc = -1;
        } else if (refuse_read_only(ctx, widget)) {
            rc = -1;
        } else if (count < 0 || (!values && count > 0) || !values_allowed(ctx, widget, values, count)) {
            fprintf(stderr, "选项不存在\n");
            rc = -2;
        } else {
            pdf_choice_widget_set_value(ctx, widget, count, const_cast<const char**>(values));
            ws_update_widget_appearance(ctx, widget);
        }
    }
    fz_always(ctx)
        vesk_release_annot(ctx, widget);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return rc;
}

int set_image(fz_context* ctx, pdf_document* doc, int page, finder find, const void* key, bool byNum,
              const char* imagePath)
{
    if (!page_in_range(ctx, doc, page))
        return -1;
    pdf_annot* widget = find(ctx, doc, page, key);
    if (!widget) {
        report_missing(key, byNum);
        return -1;
    }
    // vesk_insertImage_into_btnForm checks the widget type and catches its own errors, so the
    // widget can be released right after.
    const int rc = vesk_insertImage_into_btnForm(ctx, widget, imagePath);
    vesk_release_annot(ctx, widget);
    return rc;
}

int sign_widget(fz_context* ctx, pdf_document* doc, int page, finder find, const void* key, bool byNum,
                const char* imagePath, const char* pfxPath, const char* pfxPassword, pdf_obj* extraValues, const char* tsaHost,
                int tsaPort, const char* tsaPath, const char* docPassword)
{
    if (!page_in_range(ctx, doc, page))
        return -1;
    pdf_annot* widget = find(ctx, doc, page, key);
    if (!widget) {
        report_missing(key, byNum);
        return -1;
    }
    // rc stays 1 unless the widget is not a signature field; anything ws_pdf_digitalSignWithWidget
    // throws is rethrown after the widget is released.
    int rc = 1;
    fz_var(rc);
    fz_try(ctx) {
        const enum pdf_widget_type t = pdf_widget_type(ctx, widget);
        if (t != PDF_WIDGET_TYPE_SIGNATURE) {
            fprintf(stderr, "表单类型错误:%d\n", t);
            rc = -1;
        } else {
            ws_pdf_digitalSignWithWidget(ctx, doc, imagePath, pfxPath, pfxPassword, page, widget, extraValues, tsaHost,
                                         tsaPort, tsaPath, docPassword);
        }
    }
    fz_always(ctx)
        vesk_release_annot(ctx, widget);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return rc;
}

} // namespace

// Loads the page and returns the first widget whose full field name equals fieldName and, when
// onState is given, whose first non-/Off state is named onState. The page reference is dropped
// here only when no widget is found or on a throw. A found widget is given a language by
// give_language.
pdf_annot* getWidget(fz_context* ctx, pdf_document* doc, int page, const char* fieldName, const char* onState)
{
    if (!fieldName)
        return nullptr;
    pdf_page* pg = pdf_load_page(ctx, doc, page);
    pdf_annot* found = nullptr;
    fz_var(found);
    fz_try(ctx) {
        for (pdf_annot* w = pdf_first_widget(ctx, pg); w && !found; w = pdf_next_widget(ctx, w)) {
            char* name = pdf_field_name(ctx, pdf_annot_obj(ctx, w));
            bool match = name && strcmp(name, fieldName) == 0;
            fz_free(ctx, name);
            if (match && onState) {
                pdf_obj* state = first_state(ctx, w);
                match = state && strcmp(pdf_to_name(ctx, state), onState) == 0;
            }
            if (match)
                found = pdf_keep_annot(ctx, w);
        }
        if (found)
            give_language(ctx, found);
    }
    fz_catch(ctx) {
        pdf_drop_annot(ctx, found);
        fz_drop_page(ctx, &pg->super);
        fz_rethrow(ctx);
    }
    if (!found)
        fz_drop_page(ctx, &pg->super);
    return found;
}

// The same walk as getWidget, matching on the widget's object number instead of its name.
pdf_annot* getWidgetWithNum(fz_context* ctx, pdf_document* doc, int page, int objNum)
{
    pdf_page* pg = pdf_load_page(ctx, doc, page);
    pdf_annot* found = nullptr;
    fz_var(found);
    fz_try(ctx) {
        for (pdf_annot* w = pdf_first_widget(ctx, pg); w && !found; w = pdf_next_widget(ctx, w))
            if (pdf_to_num(ctx, pdf_annot_obj(ctx, w)) == objNum)
                found = pdf_keep_annot(ctx, w);
        if (found)
            give_language(ctx, found);
    }
    fz_catch(ctx) {
        pdf_drop_annot(ctx, found);
        fz_drop_page(ctx, &pg->super);
        fz_rethrow(ctx);
    }
    if (!found)
        fz_drop_page(ctx, &pg->super);
    return found;
}

int vesk_textFormSetValue(fz_context* ctx, pdf_document* doc, int page, const char* fieldName, const char* value)
{
    const ByName key = { fieldName, nullptr };
    return set_text(ctx, doc, page, find_by_name, &key, false, value);
}

int vesk_textFormSetValueWithNum(fz_context* ctx, pdf_document* doc, int page, int objNum, const char* value)
{
    return set_text(ctx, doc, page, find_by_num, &objNum, true, value);
}

// Turning on uses the on state from pdf_button_field_on_state, or /Yes when there is none, and
// turning off uses /Off. The state goes to the widget's /AS and to /V of the dictionary chosen by
// value_holder. doc is not used.
void vesk_set_check_box(fz_context* ctx, pdf_document* doc, pdf_obj* field, int on)
{
    (void)doc;
    pdf_obj* state = on ? pdf_button_field_on_state(ctx, field) : PDF_NAME(Off);
    if (!state)
        state = PDF_NAME(Yes);
    pdf_dict_put(ctx, field, PDF_NAME(AS), state);
    pdf_dict_put(ctx, value_holder(ctx, field), PDF_NAME(V), state);
}

namespace {

// Takes over the widget reference and releases it on every path. rc is 1 on success and -1 for a
// read-only button or another widget type.
int toggle(fz_context* ctx, pdf_document* doc, pdf_annot* widget, int on, bool byNum)
{
    int rc = -1;
    fz_var(rc);
    fz_try(ctx) {
        const enum pdf_widget_type t = pdf_widget_type(ctx, widget);
        pdf_obj* obj = pdf_annot_obj(ctx, widget);
        if ((t == PDF_WIDGET_TYPE_CHECKBOX || t == PDF_WIDGET_TYPE_RADIOBUTTON) && refuse_read_only(ctx, widget)) {
            rc = -1;
        } else if (t == PDF_WIDGET_TYPE_CHECKBOX) {
            vesk_set_check_box(ctx, doc, obj, on);
            pdf_dirty_annot(ctx, widget);
            ws_update_widget_appearance(ctx, widget);
            rc = 1;
        } else if (t == PDF_WIDGET_TYPE_RADIOBUTTON) {
            pdf_obj* as = pdf_dict_get(ctx, obj, PDF_NAME(AS));
            // A radio button that is already on stays on and reports 1, whatever on asks for; on
            // only matters for check boxes.
            if (as && !pdf_name_eq(ctx, as, PDF_NAME(Off))) {
                rc = 1;
            } else {
                // pdf_toggle_widget is given an explicit /Off when /AS is missing.
                if (!as)
                    pdf_dict_put(ctx, obj, PDF_NAME(AS), PDF_NAME(Off));
                rc = pdf_toggle_widget(ctx, widget);
                ws_update_widget_appearance(ctx, widget);
                // Found by object number, the toggle reports 1; found by name, it reports what
                // pdf_toggle_widget returned.
                if (byNum)
                    rc = 1;
            }
        } else {
            fprintf(stderr, "表单类型错误:%d\n", t);
        }
    }
    fz_always(ctx)
        vesk_release_annot(ctx, widget);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return rc;
}

} // namespace

// onState picks one button out of a group that shares a field name.
int vesk_toggleForm(fz_context* ctx, pdf_document* doc, int page, const char* fieldName, const char* onState, int on)
{
    if (!page_in_range(ctx, doc, page))
        return -1;
    pdf_annot* widget = getWidget(ctx, doc, page, fieldName, onState);
    if (!widget) {
        fprintf(stderr, "%s", kNotFound);
        return -1;
    }
    return toggle(ctx, doc, widget, on, false);
}

int vesk_toggleFormWithNum(fz_context* ctx, pdf_document* doc, int page, int objNum, int on)
{
    if (!page_in_range(ctx, doc, page))
        return -1;
    pdf_annot* widget = getWidgetWithNum(ctx, doc, page, objNum);
    if (!widget) {
        fprintf(stderr, "未找到对象:%d\n", objNum);
        return -1;
    }
    return toggle(ctx, doc, widget, on, true);
}

int vesk_choiceFormSetValue(fz_context* ctx, pdf_document* doc, int page, const char* fieldName, const char* value)
{
    const ByName key = { fieldName, nullptr };
    // A single value is passed as a one-entry list, so the same option check and setter serve both
    // forms.
    const char* one[1] = { value };
    return set_choice(ctx, doc, page, find_by_name, &key, false, one, 1);
}

int vesk_choiceFormSetValueWithNum(fz_context* ctx, pdf_document* doc, int page, int objNum, const char* value)
{
    const char* one[1] = { value };
    return set_choice(ctx, doc, page, find_by_num, &objNum, true, one, 1);
}

int vesk_choiceFormSetValues(fz_context* ctx, pdf_document* doc, int page, const char* fieldName,
                             const char* const* values, int count)
{
    const ByName key = { fieldName, nullptr };
    return set_choice(ctx, doc, page, find_by_name, &key, false, values, count);
}

int vesk_choiceFormSetValuesWithNum(fz_context* ctx, pdf_document* doc, int page, int objNum,
                                    const char* const* values, int count)
{
    return set_choice(ctx, doc, page, find_by_num, &objNum, true, values, count);
}

int vesk_imageFormSetImage(fz_context* ctx, pdf_document* doc, int page, const char* fieldName, const char* imagePath)
{
    const ByName key = { fieldName, nullptr };
    return set_image(ctx, doc, page, find_by_name, &key, false, imagePath);
}

int vesk_imageFormSetImageWithNum(fz_context* ctx, pdf_document* doc, int page, int objNum, const char* imagePath)
{
    return set_image(ctx, doc, page, find_by_num, &objNum, true, imagePath);
}

// Returns 0 after drawing the image. It returns -1 when the widget is null, is not a push button
// carrying the import script, or when anything throws; a throw is printed here and not passed on.
int vesk_insertImage_into_btnForm(fz_context* ctx, pdf_annot* widget, const char* imagePath)
{
    if (!widget) {
        fprintf(stderr, "入参annot为空\n");
        return -1;
    }
    int rc = -1;
    fz_var(rc);
    fz_try(ctx) {
        pdf_obj* obj = pdf_annot_obj(ctx, widget);
        if (pdf_widget_type(ctx, widget) != PDF_WIDGET_TYPE_BUTTON || !holds_import_script(ctx, obj)) {
            fprintf(stderr, "类型错误,请确认按钮是导入图片类型\n");
        } else {
            fz_rect r = pdf_bound_widget(ctx, widget);
            float b = pdf_dict_get_real(ctx, pdf_dict_get(ctx, obj, PDF_NAME(BS)), PDF_NAME(W));
            // The image box is shrunk by the border width on each side only when it is larger than
            // both borders: 0,0,100,50 with /W 2 becomes 2,2,98,48.
            if (b > 0 && r.x1 - r.x0 > 2 * b && r.y1 - r.y0 > 2 * b)
                r = fz_make_rect(r.x0 + b, r.y0 + b, r.x1 - b, r.y1 - b);
            ws_pdf_set_btn_appearance_with_image(ctx, pdf_annot_page(ctx, widget)->doc, widget, imagePath, r.x0, r.y0,
                                                 r.x1, r.y1);
            rc = 0;
        }
    }
    fz_catch(ctx) {
        fprintf(stderr, "%s\n", fz_caught_message(ctx));
        rc = -1;
    }
    return rc;
}

int vesk_signatureFormSign(fz_context* ctx, pdf_document* doc, int page, const char* fieldName,
                           const char* imagePath, const char* pfxPath, const char* pfxPassword, pdf_obj* extraValues, const char* tsaHost,
                           int tsaPort, const char* tsaPath, const char* docPassword)
{
    const ByName key = { fieldName, nullptr };
    return sign_widget(ctx, doc, page, find_by_name, &key, false, imagePath, pfxPath, pfxPassword, extraValues,
                       tsaHost, tsaPort, tsaPath, docPassword);
}

int vesk_signatureFormSignWithNum(fz_context* ctx, pdf_document* doc, int page, int objNum, const char* imagePath,
                                  const char* pfxPath, const char* pfxPassword, pdf_obj* extraValues, const char* tsaHost, int tsaPort,
                                  const char* tsaPath, const char* docPassword)
{
    return sign_widget(ctx, doc, page, find_by_num, &objNum, true, imagePath, pfxPath, pfxPassword, extraValues,
                       tsaHost, tsaPort, tsaPath, docPassword);
}

// Returns the button's on-state name whether or not the button is selected; null without a state
// dictionary. The caller frees it.
char* getRadioButtonValue(fz_context* ctx, pdf_annot* widget)
{
    pdf_obj* state = widget ? first_state(ctx, widget) : nullptr;
    return state ? fz_strdup(ctx, pdf_to_name(ctx, state)) : nullptr;
}

// Copies what lies between the first '(' and the next ')', so "f(abc)x" gives "abc"; null unless
// both are found. The caller frees it with fz_free.
char* extractString(fz_context* ctx, const char* text)
{
    const char* open = text ? strchr(text, '(') : nullptr;
    const char* close = open ? strchr(open + 1, ')') : nullptr;
    if (!close)
        return nullptr;
    const size_t len = static_cast<size_t>(close - open - 1);
    char* out = static_cast<char*>(fz_malloc(ctx, len + 1));
    memcpy(out, open + 1, len);
    out[len] = 0;
    return out;
}

char* getTextFieldFormatString(fz_context* ctx, pdf_annot* widget)
{
    if (!widget)
        return nullptr;
    // The format string is taken from the field's keystroke action, /AA /K.
    char* script = Lyx_get_script(ctx, pdf_dict_getp(ctx, pdf_annot_obj(ctx, widget), "AA/K"));
    char* out = nullptr;
    fz_try(ctx)
        out = extractString(ctx, script);
    fz_always(ctx)
        fz_free(ctx, script);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return out;
}

pdf_obj* pdf_field_get_fill_color(fz_context* ctx, pdf_obj* field)
{
    return pdf_dict_getp(ctx, field, "MK/BG");
}

// Turns a gray or RGB colour array into "r,g,b", each component times 255 and truncated, so [0.5]
// gives "127,127,127". Arrays of any other length give null.
char* get_color_string(fz_context* ctx, pdf_obj* color)
{
    if (!pdf_is_array(ctx, color))
        return nullptr;
    int c[3];
    const int n = pdf_array_len(ctx, color);
    if (n == 1) {
        c[0] = c[1] = c[2] = static_cast<int>(pdf_array_get_real(ctx, color, 0) * 255);
    } else if (n == 3) {
        for (int i = 0; i < 3; ++i)
            c[i] = static_cast<int>(pdf_array_get_real(ctx, color, i) * 255);
    } else {
        return nullptr;
    }
    char buf[64];
    fz_snprintf(buf, sizeof buf, "%d,%d,%d", c[0], c[1], c[2]);
    return fz_strdup(ctx, buf);
}

// Frees every string and list inside each record and zeroes the record, but not the array itself,
// which the caller frees.
void freeFormFieldsInfo(fz_context* ctx, FormFieldInfo* records, int count)
{
    if (!records)
        return;
    for (int i = 0; i < count; ++i) {
        FormFieldInfo& r = records[i];
        fz_free(ctx, r.rect);
        fz_free(ctx, r.fieldName);
        fz_free(ctx, r.textColor);
        fz_free(ctx, r.fillColor);
        fz_free(ctx, r.value);
        fz_free(ctx, r.formatString);
        for (int k = 0; r.options && k < r.optionCount; ++k)
            fz_free(ctx, r.options[k]);
        fz_free(ctx, r.options);
        for (int k = 0; r.selectedValues && k < r.valueCount; ++k)
            fz_free(ctx, r.selectedValues[k]);
        fz_free(ctx, r.selectedValues);
        r = FormFieldInfo();
    }
}

namespace {

// Fills one record; the record already belongs to the caller's array, so what is set stays
// freeable even when MuPDF throws half-way.
void describe(fz_context* ctx, pdf_annot* w, int page, fz_rect bounds, FormFieldInfo* r)
{
    pdf_obj* obj = pdf_annot_obj(ctx, w);
    const enum pdf_widget_type t = pdf_widget_type(ctx, w);
    r->type = info_type(t);
    r->pageIndex = page;
    r->objNum = pdf_to_num(ctx, obj);
    // The page size is taken from the upper corner of the page bounds.
    r->pageWidth = bounds.x1;
    r->pageHeight = bounds.y1;
    fz_rect box = pdf_bound_widget(ctx, w);
    // A widget without a usable /Rect has no place on the page.
    if (!pdf_is_array(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Rect))) || !fz_is_valid_rect(box) || fz_is_infinite_rect(box))
        box = fz_make_rect(0, 0, 0, 0);
    char buf[128];
    // The rectangle string is x, y, width and height with two decimals.
    fz_snprintf(buf, sizeof buf, "%.2f,%.2f,%.2f,%.2f", box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    r->rect = fz_strdup(ctx, buf);
    r->fieldName = pdf_field_name(ctx, obj);
    {
        const char* font = nullptr;
        float size = 0;
        int n = 0;
        float color[4] = { 0, 0, 0, 0 };
        // A default appearance that cannot be read leaves size 0 and black text instead of failing
        // the record.
        fz_try(ctx)
            pdf_annot_default_appearance(ctx, w, &font, &size, &n, color);
        fz_catch(ctx) {
            size = 0;
            n = 0;
        }
        // Gray is copied to all three components. CMYK becomes (1 - c)(1 - k) per component, so a
        // k of 1 gives black whatever c is.
        float rgb[3] = { 0, 0, 0 };
        if (n == 1)
            rgb[0] = rgb[1] = rgb[2] = color[0];
        else if (n == 3)
            rgb[0] = color[0], rgb[1] = color[1], rgb[2] = color[2];
        else if (n == 4)
            for (int i = 0; i < 3; ++i)
                rgb[i] = (1 - color[i]) * (1 - color[3]);
        r->fontSize = size;
        fz_snprintf(buf, sizeof buf, "%.0f,%.0f,%.0f", rgb[0] * 255, rgb[1] * 255, rgb[2] * 255);
        r->textColor = fz_strdup(ctx, buf);
    }
    r->fillColor = get_color_string(ctx, pdf_field_get_fill_color(ctx, obj));
    if (t == PDF_WIDGET_TYPE_CHECKBOX || t == PDF_WIDGET_TYPE_RADIOBUTTON) {
        pdf_obj* as = pdf_dict_get(ctx, obj, PDF_NAME(AS));
        // A button without /AS gets /Off written into the document. checked uses the state read
        // before that write, so it is 0.
        if (!as)
            pdf_dict_put(ctx, obj, PDF_NAME(AS), PDF_NAME(Off));
        r->checked = as && !pdf_name_eq(ctx, as, PDF_NAME(Off)) ? 1 : 0;
    }
    if (t == PDF_WIDGET_TYPE_RADIOBUTTON)
        r->value = getRadioButtonValue(ctx, w);
    else
        r->value = dup_or_null(ctx, pdf_field_value(ctx, obj));
    if (t == PDF_WIDGET_TYPE_TEXT) {
        // multiLine is 1 only when the field flags equal 4096 exactly.
        r->multiLine = pdf_field_flags(ctx, obj) == 4096 ? 1 : 0;
        r->textFormat = pdf_text_widget_format(ctx, w);
        r->maxLen = pdf_text_widget_max_len(ctx, w);
        r->formatString = getTextFieldFormatString(ctx, w);
    }
    if (t == PDF_WIDGET_TYPE_BUTTON) {
        r->textFormat = holds_import_script(ctx, obj) ? 1 : 0;
        pdf_obj* n = pdf_dict_getp(ctx, obj, "AP/N");
        // haveImages is 1 when the normal appearance is a stream with an XObject resource
        // dictionary.
        r->haveImages = pdf_is_stream(ctx, n) && pdf_dict_getp(ctx, n, "Resources/XObject") ? 1 : 0;
    }
    if (t == PDF_WIDGET_TYPE_SIGNATURE)
        r->isSigned = pdf_widget_is_signed(ctx, w) ? 1 : 0;
    if (t == PDF_WIDGET_TYPE_COMBOBOX || t == PDF_WIDGET_TYPE_LISTBOX) {
        r->multiSelect = pdf_choice_widget_is_multiselect(ctx, w);
        const int no = pdf_choice_widget_options(ctx, w, 0, nullptr);
        if (no > 0) {
            r->options = static_cast<char**>(fz_calloc(ctx, static_cast<size_t>(no), sizeof(char*)));
            r->optionCount = no;
            for (int i = 0; i < no; ++i)
                r->options[i] = dup_or_null(ctx, pdf_choice_field_option(ctx, obj, 0, i));
        }
        // Only list boxes get their selected values copied; for combo boxes valueCount still
        // records how many values there are. When fewer values come back than were counted, the
        // remaining slots stay null.
        const int nv = pdf_choice_widget_value(ctx, w, nullptr);
        if (nv > 0 && t == PDF_WIDGET_TYPE_LISTBOX) {
            const char** vals = static_cast<const char**>(fz_calloc(ctx, static_cast<size_t>(nv), sizeof(char*)));
            fz_try(ctx) {
                const int got = pdf_choice_widget_value(ctx, w, vals);
                r->selectedValues = static_cast<char**>(fz_calloc(ctx, static_cast<size_t>(nv), sizeof(char*)));
                r->valueCount = nv;
                for (int i = 0; i < got && i < nv; ++i)
                    r->selectedValues[i] = dup_or_null(ctx, vals[i]);
            }
            fz_always(ctx)
                fz_free(ctx, vals);
            fz_catch(ctx)
                fz_rethrow(ctx);
        } else {
            r->valueCount = nv > 0 ? nv : 0;
        }
    }
}

} // namespace

// Returns the number of records in *out. It returns 0, with *out null, when out is null, the
// password is missing or wrong, the page is out of range, the page has no widgets, or the array
// cannot be allocated.
int getFormFieldsInfo(fz_context* ctx, pdf_document* doc, const char* password, int page, FormFieldInfo** out)
{
    if (out)
        *out = nullptr;
    if (!out)
        return 0;
    if (pdf_needs_password(ctx, doc)) {
        if (!password || !*password) {
            fprintf(stderr, "Password invalid.\n");
            return 0;
        }
        if (!pdf_authenticate_password(ctx, doc, password)) {
            fprintf(stderr, "cannot authenticate password. \n");
            return 0;
        }
    }
    if (!page_in_range(ctx, doc, page))
        return 0;
    pdf_page* pg = pdf_load_page(ctx, doc, page);
    FormFieldInfo* records = nullptr;
    int count = 0;
    fz_var(records);
    fz_var(count);
    fz_try(ctx) {
        const fz_rect bounds = pdf_bound_page(ctx, pg);
        int n = 0;
        // Widgets are counted first, so the array is allocated at its final size before any record
        // is filled.
        for (pdf_annot* w = pdf_first_widget(ctx, pg); w; w = pdf_next_widget(ctx, w))
            ++n;
        if (n > 0) {
            records = static_cast<FormFieldInfo*>(fz_calloc_no_throw(ctx, static_cast<size_t>(n), sizeof(FormFieldInfo)));
            if (records) {
                for (pdf_annot* w = pdf_first_widget(ctx, pg); w && count < n; w = pdf_next_widget(ctx, w)) {
                    // count grows before describe, so a record left half-filled by a throw is
                    // still freed in fz_catch.
                    ++count;
                    describe(ctx, w, page, bounds, &records[count - 1]);
                }
            }
        }
    }
    fz_always(ctx)
        fz_drop_page(ctx, &pg->super);
    fz_catch(ctx) {
        freeFormFieldsInfo(ctx, records, count);
        fz_free(ctx, records);
        fz_rethrow(ctx);
    }
    *out = records;
    return records ? count : 0;
}

// Opens the document, checks the password and prints whether modification is permitted. It returns
// 0 when form filling is not permitted, or when a signed signature field has a /TransformParams
// with /P 1, or with no /P but /Action /All; otherwise it returns 1. The document is dropped on
// every path.
int checkDocCanEditForm(fz_context* ctx, const char* path, const char* password)
{
    pdf_document* doc = pdf_open_document(ctx, path);
    int result = 1;
    fz_var(result);
    fz_try(ctx) {
        if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, password ? password : "")) {
            fprintf(stderr, "文件密码校验失败");
            result = 0;
            // break leaves the fz_try block, so fz_always still drops the document.
            break;
        }
        const int perms = pdf_document_permissions(ctx, doc);
        printf("%s", (perms & PDF_PERM_MODIFY) ? "可以编辑" : "禁止编辑");
        fflush(stdout);
        if (!(perms & PDF_PERM_FORM)) {
            result = 0;
            break;
        }
        const int pages = pdf_count_pages(ctx, doc);
        // The page, widget and reference loops all end as soon as result turns 0.
        for (int p = 0; p < pages && result; ++p) {
            fz_var(p);
            pdf_page* pg = pdf_load_page(ctx, doc, p);
            fz_try(ctx) {
                for (pdf_annot* w = pdf_first_widget(ctx, pg); w && result; w = pdf_next_widget(ctx, w)) {
                    if (pdf_widget_type(ctx, w) != PDF_WIDGET_TYPE_SIGNATURE || !pdf_widget_is_signed(ctx, w))
                        continue;
                    pdf_obj* refs = pdf_dict_getp(ctx, pdf_annot_obj(ctx, w), "V/Reference");
                    if (!pdf_is_array(ctx, refs)) {
                        printf("references不是数组");
                        fflush(stdout);
                        continue;
                    }
                    for (int i = 0; i < pdf_array_len(ctx, refs) && result; ++i) {
                        pdf_obj* params = pdf_dict_get(ctx, pdf_array_get(ctx, refs, i), PDF_NAME(TransformParams));
                        // A reference without a /TransformParams dictionary does not change the
                        // result.
                        if (!pdf_is_dict(ctx, params))
                            continue;
                        pdf_obj* perm = pdf_dict_get(ctx, params, PDF_NAME(P));
                        if (perm) {
                            if (pdf_to_int(ctx, perm) == 1)
                                result = 0;
                        } else if (pdf_name_eq(ctx, pdf_dict_get(ctx, params, PDF_NAME(Action)), PDF_NAME(All))) {
                            printf("不允许更改所有表单域!!!");
                            fflush(stdout);
                            result = 0;
                        }
                    }
                }
            }
            fz_always(ctx)
                fz_drop_page(ctx, &pg->super);
            fz_catch(ctx)
                fz_rethrow(ctx);
        }
    }
    fz_always(ctx)
        pdf_drop_document(ctx, doc);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return result;
}
