// Form-field creators: each makes a widget annotation that is also a field of
// /Root /AcroForm /Fields, and lets MuPDF write its appearance.
//
// Rectangles are in page space (points, origin top-left of the displayed page). A creator that
// returns a pdf_annot leaves its page loaded; release both with vesk_release_annot. Creators
// never throw: on a MuPDF error the half-made widget is removed again and null (or -1 for the
// creators that return an int) comes back.
#pragma once

#include "vesk_common.h"

// Field types of Lyx_set_field_type and Lyx_create_widget (MuPDF's widget type numbers).
enum {
    VESK_FIELD_PUSHBUTTON = 1,
    VESK_FIELD_CHECKBOX = 2,
    VESK_FIELD_COMBOBOX = 3,
    VESK_FIELD_LISTBOX = 4,
    VESK_FIELD_RADIOBUTTON = 5,
    VESK_FIELD_SIGNATURE = 6,
    VESK_FIELD_TEXT = 7,
};

// The script that makes a push button ask for a picture.
#define VESK_IMPORT_ICON_SCRIPT "event.target.buttonImportIcon();"

// Push button named "b<n+1>" (n = vesk_count_widgets) that imports a picture when pressed.
pdf_annot* vesk_create_imageButton_widget(fz_context* ctx, pdf_document* doc, int page, const char* caption,
                                          PackedRgb borderColor, float x0, float y0, float x1, float y1, float borderWidth);

// Signature field named "Signature<n+1>" (n = signatures in the document). Returns the result
// of pdf_update_annot, -1 on failure.
int vesk_create_signature_widget(fz_context* ctx, pdf_document* doc, int page, PackedRgb borderColor, float x0,
                                 float y0, float x1, float y1, float borderWidth);

// Text field named "t<n+1>"; maxLen 0 sets no limit. Returns the result of pdf_update_annot, -1
// on failure.
int vesk_create_text_widget(fz_context* ctx, pdf_document* doc, int page, int multiLine, int maxLen,
                            PackedRgb borderColor, float x0, float y0, float x1, float y1, float borderWidth);

// Check box; null fieldName or tips gives null.
pdf_annot* vesk_create_checkbox_widget(fz_context* ctx, pdf_document* doc, int page, PackedRgb borderColor,
                                       const char* fieldName, const char* tips, float x0, float y0, float x1, float y1, float borderWidth);

// Combo box with the options (stopping at a null entry or after count); selected may be null.
pdf_annot* vesk_create_choice_widget(fz_context* ctx, pdf_document* doc, int page, const char* fieldName,
                                     const char* tips, const char* const* opts, int count, const char* selected, float x0, float y0, float x1,
                                     float y1);

// A radio button of the group groupName (made when the form has none of that name).
pdf_annot* vesk_create_or_get_radioBox(fz_context* ctx, pdf_document* doc, const char* groupName,
                                       const char* exportValue, int page, PackedRgb borderColor, float x0, float y0, float x1, float y1,
                                       float borderWidth);

// Widget dictionaries reachable from /Root /AcroForm /Fields through /Kids.
int vesk_count_widgets(fz_context* ctx, pdf_document* doc);

// prefix + n for the smallest n >= first that is no full field name of the document yet, into
// buffer. Two fields of one name would be one field to every reader (one value, one signature).
// Throws.
void vesk_unused_field_name(fz_context* ctx, pdf_document* doc, const char* prefix, int first, char* buffer,
                            size_t size);

// A raw widget of the given field type named fieldName, appended to /Root /AcroForm /Fields.
// Throws; on error nothing of it stays.
pdf_annot* Lyx_create_widget(fz_context* ctx, pdf_document* doc, pdf_page* page, int type, const char* fieldName);

// Radio groups: the first field of /Fields that is a radio button named groupName (its
// reference in *ref), a new container, and adding one to /Fields.
pdf_obj* vesk_find_Radio_Container(fz_context* ctx, pdf_document* doc, const char* groupName, pdf_obj** ref);
pdf_obj* vesk_create_Radio_Container(fz_context* ctx, pdf_document* doc, const char* groupName);
void vesk_add_radioContainer(fz_context* ctx, pdf_document* doc, pdf_obj* container);
pdf_annot* vesk_creat_radioBox(fz_context* ctx, pdf_document* doc, pdf_obj* container, pdf_obj* containerRef,
                               pdf_page* page, PackedRgb borderColor, const char* exportValue, float x0, float y0, float x1, float y1,
                               float borderWidth);

void Lyx_set_field_type(fz_context* ctx, pdf_document* doc, pdf_obj* field, int type);
pdf_obj* Lyx_get_border_style(fz_context* ctx, const char* style);
pdf_obj* Lyx_new_javascript(fz_context* ctx, pdf_document* doc, const char* script);
// The script of a JavaScript action as a new string (fz_free), or null.
char* Lyx_get_script(fz_context* ctx, pdf_obj* action);
// Stores a new JavaScript action at dict[key] (or dict[key][subKey]); a null script deletes it.
void Lyx_put_script(fz_context* ctx, pdf_document* doc, pdf_obj* dict, pdf_obj* key, pdf_obj* subKey,
                    const char* script);
