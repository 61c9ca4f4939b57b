// Filling existing form fields of a page (found by full field name or by the widget's object
// number), describing every widget of a page, and the test whether a file lets its form fields
// be changed.
//
// A widget returned by getWidget/getWidgetWithNum keeps its page loaded; release both with
// vesk_release_annot. The setters release what they load. A page index outside the document
// gives -1 (0 for getFormFieldsInfo) with a message on standard error; other MuPDF errors pass on.
//
// The setters of text, check boxes, radio buttons and choices refuse a read-only field (field
// flag 1) with -1 and change nothing; a text longer than the field's /MaxLen is cut to that many
// characters before it is set.
#pragma once

#include "vesk_common.h"

// One widget of a page. Texts and arrays belong to the record (freeFormFieldsInfo).
struct FormFieldInfo
{
    int type; // 0 unknown, 1 radio button, 2 text, 3 combo box, 4 list box, 5 check box, 6 signature, 7 push button
    int pageIndex;
    int objNum;
    float pageWidth;
    float pageHeight;
    char* rect; // "x0,y0,width,height" in page space
    char* fieldName; // full name
    float fontSize;
    char* textColor; // "r,g,b", 0..255
    char* fillColor; // /MK /BG as "r,g,b", or null
    int checked;
    char* value; // radio buttons: their on-state name
    int multiLine;
    int textFormat; // text: MuPDF's format; push button: 1 when it imports a picture
    int multiSelect;
    int valueCount;
    int isSigned;
    int haveImages;
    int optionCount;
    int maxLen;
    char* formatString;
    char** options; // optionCount entries (choice fields)
    char** selectedValues; // valueCount entries (list boxes)
};

int getFormFieldsInfo(fz_context* ctx, pdf_document* doc, const char* password, int page, FormFieldInfo** out);
void freeFormFieldsInfo(fz_context* ctx, FormFieldInfo* records, int count);

pdf_annot* getWidget(fz_context* ctx, pdf_document* doc, int page, const char* fieldName, const char* onState);
pdf_annot* getWidgetWithNum(fz_context* ctx, pdf_document* doc, int page, int objNum);

int vesk_textFormSetValue(fz_context* ctx, pdf_document* doc, int page, const char* fieldName, const char* value);
int vesk_textFormSetValueWithNum(fz_context* ctx, pdf_document* doc, int page, int objNum, const char* value);

int vesk_toggleForm(fz_context* ctx, pdf_document* doc, int page, const char* fieldName, const char* onState, int on);
int vesk_toggleFormWithNum(fz_context* ctx, pdf_document* doc, int page, int objNum, int on);
void vesk_set_check_box(fz_context* ctx, pdf_document* doc, pdf_obj* field, int on);

// A value that is not among the options of a list or a non-editable combo box gives -2 and
// changes nothing.
int vesk_choiceFormSetValue(fz_context* ctx, pdf_document* doc, int page, const char* fieldName, const char* value);
int vesk_choiceFormSetValueWithNum(fz_context* ctx, pdf_document* doc, int page, int objNum, const char* value);
int vesk_choiceFormSetValues(fz_context* ctx, pdf_document* doc, int page, const char* fieldName,
                             const char* const* values, int count);
int vesk_choiceFormSetValuesWithNum(fz_context* ctx, pdf_document* doc, int page, int objNum,
                                    const char* const* values, int count);

int vesk_imageFormSetImage(fz_context* ctx, pdf_document* doc, int page, const char* fieldName, const char* imagePath);
int vesk_imageFormSetImageWithNum(fz_context* ctx, pdf_document* doc, int page, int objNum, const char* imagePath);
int vesk_insertImage_into_btnForm(fz_context* ctx, pdf_annot* widget, const char* imagePath);

// Signs the signature field; the next incremental save writes the signature, after which the
// document must be reopened before further changes.
int vesk_signatureFormSign(fz_context* ctx, pdf_document* doc, int page, const char* fieldName,
                           const char* imagePath, const char* pfxPath, const char* pfxPassword, pdf_obj* extraValues, const char* tsaHost,
                           int tsaPort, const char* tsaPath, const char* docPassword);
int vesk_signatureFormSignWithNum(fz_context* ctx, pdf_document* doc, int page, int objNum, const char* imagePath,
                                  const char* pfxPath, const char* pfxPassword, pdf_obj* extraValues, const char* tsaHost, int tsaPort,
                                  const char* tsaPath, const char* docPassword);

// 1 when the file's permissions and its signatures allow changing form fields.
int checkDocCanEditForm(fz_context* ctx, const char* path, const char* password);

char* getRadioButtonValue(fz_context* ctx, pdf_annot* widget); // new string or null
char* getTextFieldFormatString(fz_context* ctx, pdf_annot* widget); // new string or null
char* extractString(fz_context* ctx, const char* text); // new string or null
pdf_obj* pdf_field_get_fill_color(fz_context* ctx, pdf_obj* field);
char* get_color_string(fz_context* ctx, pdf_obj* color); // new string or null
