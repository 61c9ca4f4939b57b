// Importing the annotations a file already carries as items of the store.
#include "AnnotationKinds.h"
#include "WSDocument.h"
#include "WSSignData.h"
#include "pdf_page_objects.h"

#include <QDebug>
#include <QMutexLocker>

#include <cstdio>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace {

// Whether a page's /Annots holds anything the import reads or reports, decided from the
// annotation dictionaries alone so that pages of links only (every page of many books) are
// never loaded. Damaged entries count as worth a look: loading the page decides then.
bool pageMayHoldImports(fz_context* ctx, pdf_obj* pageObj)
{
    bool worth = false;
    fz_var(worth);
    fz_try(ctx)
    {
        pdf_obj* annots = pdf_dict_get(ctx, pageObj, PDF_NAME(Annots));
        const int n = pdf_array_len(ctx, annots);
        for (int i = 0; i < n && !worth; ++i) {
            pdf_obj* annot = pdf_array_get(ctx, annots, i);
            if (!pdf_is_dict(ctx, annot))
                continue;
            if (pdf_dict_get_int(ctx, annot, PDF_NAME(F)) & (PDF_ANNOT_IS_INVISIBLE | PDF_ANNOT_IS_HIDDEN))
                continue;
            pdf_obj* subtype = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
            worth = !pdf_name_eq(ctx, subtype, PDF_NAME(Link)) && !pdf_name_eq(ctx, subtype, PDF_NAME(Popup))
                && !pdf_name_eq(ctx, subtype, PDF_NAME(Screen));
        }
    }
    fz_catch(ctx)
        worth = true;
    return worth;
}

// Reads every importable annotation of the pages that have any, with the document locked.
// A page whose /Annots holds only links (or nothing) is not loaded: on a long document, loading
// such pages would hold up the first page's image. One walk finds the page objects.
void collectAnnotations(fz_context* ctx, pdf_document* pdf, std::vector<AnnotationKinds::Found>* found)
{
    int pages = 0;
    fz_var(pages);
    fz_try(ctx)
        pages = pdf_count_pages(ctx, pdf);
    fz_catch(ctx)
        pages = 0;
    std::vector<pdf_obj*> objects(size_t(qMax(pages, 0)), nullptr);
    bool haveObjects = false;
    fz_var(haveObjects);
    fz_try(ctx)
        haveObjects = pages > 0 && ws_collect_page_objects(ctx, pdf, objects.data(), pages) == pages;
    fz_catch(ctx)
        haveObjects = false;
    for (int p = 0; p < pages; ++p) {
        fz_var(p);
        if (haveObjects && !pageMayHoldImports(ctx, objects[size_t(p)]))
            continue;
        pdf_page* page = nullptr;
        fz_rect pageBounds = fz_empty_rect;
        pdf_annot* annot = nullptr;
        fz_var(page);
        fz_try(ctx)
        {
            page = pdf_load_page(ctx, pdf, p);
            pageBounds = pdf_bound_page(ctx, page);
            annot = pdf_first_annot(ctx, page);
        }
        fz_catch(ctx)
        {
            fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
            page = nullptr;
            qWarning() << "📄 无法读取第" << p << "页的注释:" << fz_caught_message(ctx);
        }
        if (!page)
            continue;
        while (annot) {
            AnnotationKinds::Found f;
            f.page = p;
            const AnnotationKinds::ReadResult read = AnnotationKinds::read(ctx, annot, pageBounds, &f, &annot);
            if (read == AnnotationKinds::ReadOutside)
                qDebug() << "注释超出页面范围，跳过";
            else if (read == AnnotationKinds::ReadUnsupported)
                fputs(AnnotationKinds::unsupportedTypeLine(f.type), stderr);
            else if (read == AnnotationKinds::ReadFailed)
                qWarning() << "📄 注释读取失败，跳过";
            if (read == AnnotationKinds::ReadOk && AnnotationKinds::recordKind(f) != WSSignType::Type(0))
                found->push_back(f);
            else
                AnnotationKinds::release(ctx, &f);
        }
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    }
}

// Whether the store already holds a record of this kind and object number.
bool alreadyHeld(const QObjectList& existing, WSSignType::Type kind, int num)
{
    for (QObject* o : existing) {
        auto* s = qobject_cast<WSSignData*>(o);
        if (s && s->getSignType() == kind && s->getAnnotNum() == num)
            return true;
    }
    return false;
}

} // namespace

void WSDocument::get_annotations()
{
    std::vector<AnnotationKinds::Found> found;
    fz_context* ctx = fzContext;
    {
        QMutexLocker locker(&documentLock());
        if (!fzDocument || !isOpened())
            return;
        pdf_document* pdf = pdf_specifics(ctx, fzDocument);
        if (!pdf)
            return;
        collectAnnotations(ctx, pdf, &found);
    }

    // Records are made after the document is unlocked: inserting them emits signals.
    bool hadInk = false;
    for (AnnotationKinds::Found& f : found) {
        const WSSignType::Type kind = AnnotationKinds::recordKind(f);
        const bool reply = kind == WSSignType::AnnotData && f.hasIrt;
        // The store keeps one record per kind and object number; one it would refuse is not made.
        if (alreadyHeld(reply ? getRepliesSignDataWithAnnotNum(f.irt, 0) : getSignDataWithPage(f.page), kind, f.num)) {
            AnnotationKinds::release(ctx, &f);
            continue;
        }
        WSSignData* item = nullptr;
        if (kind == WSSignType::AnnotDrawData) {
            // Ink becomes a drawing through the same path as the user's strokes.
            if (!hadInk) {
                hadInk = true;
                setDrawPaths({});
            }
            setDrawPaths(AnnotationKinds::inkStrokes(f));
            m_currentDrawPage = f.page;
            item = convertDrawDataToSignData();
            if (item)
                AnnotationKinds::toRecord(f, item);
            setDrawPaths({});
        } else {
            item = new WSSignData(this);
            item->setPageNumber(f.page);
            item->setPageSize(pageSizes.value(f.page, QSizeF(-1, -1)));
            AnnotationKinds::toRecord(f, item);
        }
        AnnotationKinds::release(ctx, &f);
        if (!item)
            continue;
        item->setIsNew(false);
        if (kind == WSSignType::AnnotDrawData) {
            // Already in the store, with the selection state the drawing path gave it.
            item->setHasEdit(false);
            continue;
        }
        item->setIsSelect(false);
        item->setHasEdit(false);
        if (reply)
            insertReplySignData(f.irt, item);
        else
            insertSignData(f.page, item);
    }
}

namespace {
// Walks one of a page's lists (annotations or widgets) for the entry with this object number.
pdf_annot* findInList(fz_context* ctx, fz_page* loaded, int objNum, pdf_annot* (*first)(fz_context*, pdf_page*),
                      pdf_annot* (*next)(fz_context*, pdf_annot*))
{
    pdf_annot* result = nullptr;
    fz_var(result);
    fz_try(ctx)
    {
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
    if (!fzDocument || page < 0 || page >= loadedPages.size() || !getPage(page))
        return nullptr;
    return findInList(fzContext, loadedPages.at(page), objNum, pdf_first_annot, pdf_next_annot);
}

pdf_annot* WSDocument::findWidget(int objNum, int page)
{
    QMutexLocker locker(&documentLock());
    if (!fzDocument || page < 0 || page >= loadedPages.size() || !getPage(page))
        return nullptr;
    return findInList(fzContext, loadedPages.at(page), objNum, pdf_first_widget, pdf_next_widget);
}
