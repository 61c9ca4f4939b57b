// Whole-document text stamps and font set-up for watermark-like stamps on every page.
#pragma once

#include "vesk_common.h"

// Stamps the text in rows on every page with the built-in fonts: rows alternate between x -80
// and 80, the size scales with the page width (size / 585 x width), the stamp turns by rotation.
// With repeats >= 2 the text is doubled. Pages holding text get the stamp underneath their
// content, others on top; textOnlyTest 1 skips that test (stamp on top). 0 or -1.
int vesk_insert_doc_waterMark_text(fz_context* ctx, pdf_document* doc, const char* text, PackedRgb color, int rows,
                                   int repeats, int textOnlyTest, float size, float rotation);

// Makes sure every page's /Font resources hold latin under "Eng" and cjk under cjkName, each font
// object added once for the whole document; existing entries of those names are left alone.
// Returns 1.
int vesk_save_watermark(fz_context* ctx, pdf_document* doc, fz_font* latin, fz_font* cjk, const char* cjkName,
                        int ordering);
