// Finding an annotation or widget of the live document by object number.
#include "WSDocument.h"

#include <QMutexLocker>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace {
// Walks one of a page's lists (annotations or widgets) for the entry with this object number.
pdf_annot* findInList(fz_context* ctx, fz_page* loaded, int objNum, pdf_annot* (*first)(fz_context*, pdf_page*),
                      pdf_annot* (*next)(fz_context*, pdf_annot*))
{
    pdf_annot* result = nullptr;
    fz_var(result);
    fz_try(ctx) {
        pdf_page* p = pdf_page_from_fz_page(ctx, loaded);
        for (pdf_annot* a = p ? first(ctx, p) : nullptr; a; a = next(ctx, a)) {
            if (pdf_to_num(ctx, pdf_annot_obj(ctx, a)) == objNum) {
                result = a;
                break;
            }
        }
    }
    fz_catch(ctx)
        result = nullptr;
    return result;
}
} // namespace

pdf_annot* WSDocument::findAnnot(int objNum, int page)
{
    QMutexLocker locker(&documentLock());
    if (!fzDocument || page < 0 || page >= m_pageTable.slotCount() || !getPage(page))
        return nullptr;
    return findInList(fzContext, m_pageTable.loaded(page), objNum, pdf_first_annot, pdf_next_annot);
}

pdf_annot* WSDocument::findWidget(int objNum, int page)
{
    QMutexLocker locker(&documentLock());
    if (!fzDocument || page < 0 || page >= m_pageTable.slotCount() || !getPage(page))
        return nullptr;
    return findInList(fzContext, m_pageTable.loaded(page), objNum, pdf_first_widget, pdf_next_widget);
}
