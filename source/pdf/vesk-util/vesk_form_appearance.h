// Changes to the appearance streams MuPDF writes for form widgets: radio buttons get an "on"
// state named after their own object number, so buttons of one group made without export
// names still have distinct on states; list boxes get a highlight band behind each selected row.
// Both are applied after MuPDF has written the appearance (pdf_update_annot).
#pragma once

#include "vesk_common.h"

namespace vesk {

// Cuts text at each occurrence of the first character of delimiter. *pieces receives a new
// array of new strings (free each and the array with fz_free); an empty rest after the last
// delimiter adds no piece, so "" gives none. Throws when memory runs out.
void split_string(fz_context* ctx, const char* text, const char* delimiter, char*** pieces, int* count);
void free_split_string(fz_context* ctx, char** pieces, int count);

} // namespace vesk

// Symbol fonts (ZapfDingbats, Symbol) that are not embedded must be read through their own
// built-in encoding. MuPDF writes the check mark of a check box as the code "3" in ZapfDingbats
// with /Encoding /WinAnsiEncoding, which names the glyph "three": readers with a real
// ZapfDingbats font (the URW fonts on most desktops) find no such glyph and draw an empty box.
// Removes /Encoding from such fonts in every appearance stream of the widget (/AP /N, /D, /R,
// each a stream or a dictionary of states). Returns the number of fonts changed.
int ws_widget_symbol_fonts_builtin(fz_context* ctx, pdf_annot* widget);

// MuPDF's appearance update of a widget followed by the changes of this file that apply to it.
// Returns the result of pdf_update_annot. Throws.
int ws_update_widget_appearance(fz_context* ctx, pdf_annot* widget);

// For a radio button (field flag 0x8000): renames the "on" appearance of /AP /N and /AP /D to the
// widget's object number and moves /AS along when it named the old state. Returns 1 when
// something changed. Other widgets are left alone.
int ws_radio_appearance_by_number(fz_context* ctx, pdf_annot* widget);

// For a list box with a selection and options: rewrites /AP /N so a band in the highlight colour
// lies behind every row whose text (shown or exported) equals a selected value, and, when the
// first selected row lies below the rows the box shows, scrolls the rows so it is shown (its
// index becomes the field's /TI). Returns 1 when bands were drawn. Call it once on a stream
// MuPDF has just written.
int ws_listbox_highlight_selection(fz_context* ctx, pdf_annot* widget);
