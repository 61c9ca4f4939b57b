/*
 * Adds watermark-like content to every page of a document, walking pages by index from 0 to
 * pdf_count_pages. One function loads each page only for its bounds and a picture test, then
 * writes rows of text through vesk_add_text. The other puts shared font objects into each page's
 * /Font resources. A failure on one page stops the walk, and the pages already handled keep their
 * changes.
 */
#include "vesk_doc_stamps.h"

#include <string>

#include "vesk_image.h"
#include "vesk_resources.h"
#include "vesk_text.h"

int vesk_insert_doc_waterMark_text(fz_context* ctx, pdf_document* doc, const char* text, PackedRgb color, int rows,
                                   int repeats, int textOnlyTest, float size, float rotation)
{
    // A null text or a row count of zero or less writes nothing and returns -1.
    if (!text || rows <= 0)
        return -1;
    std::string line = text;
    // The doubled line is the text, 14 spaces, then the text again.
    if (repeats >= 2)
        line = line + std::string(14, ' ') + text;

    const int count = pdf_count_pages(ctx, doc);
    for (int i = 0; i < count; ++i) {
        fz_rect bounds = fz_empty_rect;
        int hasText = 0;
        fz_page* page = nullptr;
        fz_var(i);
        fz_var(hasText);
        fz_var(page);
        fz_try(ctx) {
            // The page is dropped before any drawing. A page that fails to load or bound ends the
            // whole call with -1.
            page = fz_load_page(ctx, reinterpret_cast<fz_document*>(doc), i);
            bounds = fz_bound_page(ctx, page);
            if (textOnlyTest != 1)
                hasText = vesk_isSinglePicturePage(ctx, page) ? 0 : 1;
        }
        fz_always(ctx)
            fz_drop_page(ctx, page);
        fz_catch(ctx) {
            VESK_REPORT_BROKEN("vesk_insert_doc_waterMark_text");
            return -1;
        }
        const float width = bounds.x1 - bounds.x0;
        const float height = bounds.y1 - bounds.y0;
        // Row pitch spreads the rows over the page height. For height 842 and 3 rows, t = (842 -
        // 30) / 3 + 70 ≈ 340.67, so the rows sit at y 70, 420.67 and 771.33, with x -80, 80 and
        // -80.
        const float t = (height - 10.0f * rows) / rows + 70.0f;
        for (int row = 0; row < rows; ++row) {
            float point[2] = { (row % 2 == 0) ? -80.0f : 80.0f, row * t + (row + 1) * 10.0f + 60.0f };
            float* points[] = { point };
            std::string copy = line;
            // vesk_add_text takes writable char pointers, so each row gets its own copy and line
            // is unchanged for the next row.
            char* strings[] = { &copy[0] };
            if (vesk_add_text(ctx, doc, points, i, strings, 1, color, nullptr, width / 2, point[1] - 5,
                              size / 585.0f * width, rotation, FZ_ADOBE_GB, hasText ? 0 : 1, 1, 0)
                < 0)
                return -1;
        }
    }
    return 0;
}

int vesk_save_watermark(fz_context* ctx, pdf_document* doc, fz_font* latin, fz_font* cjk, const char* cjkName,
                        int ordering)
{
    pdf_obj* latinRef = nullptr;
    pdf_obj* cjkRef = nullptr;
    fz_var(latinRef);
    fz_var(cjkRef);
    fz_try(ctx) {
        const int count = pdf_count_pages(ctx, doc);
        for (int i = 0; i < count; ++i) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
            vesk_prepare_page(ctx, page);
            pdf_obj* fonts = vesk_page_resource_dict(ctx, doc, page, PDF_NAME(Font));
            if (latin && !pdf_dict_gets(ctx, fonts, "Eng")) {
                // The font object is created on the first page that lacks the entry, and that one
                // reference is put into every later page. The dictionary keeps its own reference,
                // so dropping ours in fz_always is balanced.
                if (!latinRef)
                    latinRef = pdf_add_simple_font(ctx, doc, latin, PDF_SIMPLE_ENCODING_LATIN);
                pdf_dict_puts(ctx, fonts, "Eng", latinRef);
            }
            if (cjk && cjkName && !pdf_dict_gets(ctx, fonts, cjkName)) {
                if (!cjkRef)
                    cjkRef = pdf_add_cjk_font(ctx, doc, cjk, ordering, 0, 1);
                pdf_dict_puts(ctx, fonts, cjkName, cjkRef);
            }
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, latinRef);
        pdf_drop_obj(ctx, cjkRef);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return 1;
}
