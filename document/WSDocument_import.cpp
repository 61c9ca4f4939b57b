// Importing the annotations a file already carries as items of the store.
#include "items/AnnotationKinds.h"
#include "items/FoundAnnotations.h"
#include "WSDocument.h"
#include "WSSignData.h"
#include "pdf_annot_glance.h"
#include "pdf_page_objects.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace {

// Whether an annotation of these /Subtype and /F is one the import reads or reports.
bool worthImporting(const char* subtype, int flags)
{
    if (flags & (PDF_ANNOT_IS_INVISIBLE | PDF_ANNOT_IS_HIDDEN))
        return false;
    return strcmp(subtype, "Link") != 0 && strcmp(subtype, "Popup") != 0 && strcmp(subtype, "Screen") != 0;
}

// Whether a page's /Annots holds anything the import reads or reports, decided from the
// annotation dictionaries alone so that pages of links only (every page of many books) are
// never loaded. An annotation not parsed yet is looked at in the file's bytes: parsing every
// link of a long book would cost more than the rest of the import. Damaged entries count as
// worth a look: loading the page decides then.
bool pageMayHoldImports(fz_context* ctx, pdf_document* pdf, pdf_obj* pageObj)
{
    bool worth = false;
    fz_var(worth);
    fz_try(ctx) {
        pdf_obj* annots = pdf_dict_get(ctx, pageObj, PDF_NAME(Annots));
        const int n = pdf_array_len(ctx, annots);
        for (int i = 0; i < n && !worth; ++i) {
            pdf_obj* annot = pdf_array_get(ctx, annots, i);
            ws_annot_glance glance;
            if (ws_glance_annot(ctx, pdf, annot, &glance)) {
                worth = worthImporting(glance.subtype, glance.flags);
                continue;
            }
            if (!pdf_is_dict(ctx, annot))
                continue;
            pdf_obj* subtype = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
            worth = worthImporting(pdf_is_name(ctx, subtype) ? pdf_to_name(ctx, subtype) : "",
                                   pdf_dict_get_int(ctx, annot, PDF_NAME(F)));
        }
    }
    fz_catch(ctx)
        worth = true;
    return worth;
}

// Reads the importable annotations of one page, with the document locked.
void collectPage(fz_context* ctx, pdf_document* pdf, int p, std::vector<AnnotationKinds::Found>* found)
{
    pdf_page* page = nullptr;
    fz_rect pageBounds = fz_empty_rect;
    pdf_annot* annot = nullptr;
    fz_var(page);
    fz_var(annot);
    fz_try(ctx) {
        page = pdf_load_page(ctx, pdf, p);
        pageBounds = pdf_bound_page(ctx, page);
        annot = pdf_first_annot(ctx, page);
    }
    fz_catch(ctx) {
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
        page = nullptr;
        qWarning() << "📄 无法读取第" << p << "页的注释:" << fz_caught_message(ctx);
    }
    if (!page)
        return;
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

// The number of pages the document has, 0 when it cannot tell.
int countPages(fz_context* ctx, pdf_document* pdf)
{
    int pages = 0;
    fz_var(pages);
    fz_try(ctx)
        pages = pdf_count_pages(ctx, pdf);
    fz_catch(ctx)
        pages = 0;
    return pages;
}

// The object of one page, looked up along the tree's counts; null when it cannot be found.
pdf_obj* lookupPageObject(fz_context* ctx, pdf_document* pdf, int page)
{
    pdf_obj* obj = nullptr;
    fz_var(obj);
    fz_try(ctx)
        obj = pdf_lookup_page_obj(ctx, pdf, page);
    fz_catch(ctx)
        obj = nullptr;
    return obj;
}

// How many pages to load make a map of the page tree worth its making (a walk of the whole tree).
constexpr size_t kMapTreeFromPages = 32;

// Makes MuPDF's map of page numbers to page objects; false when the tree cannot be mapped. The
// tree must not change until dropPageMap.
bool loadPageMap(fz_context* ctx, pdf_document* pdf)
{
    bool loaded = false;
    fz_var(loaded);
    fz_try(ctx) {
        pdf_load_page_tree(ctx, pdf);
        loaded = true;
    }
    fz_catch(ctx)
        loaded = false;
    return loaded;
}

void dropPageMap(fz_context* ctx, pdf_document* pdf)
{
    fz_try(ctx)
        pdf_drop_page_tree(ctx, pdf);
    fz_catch(ctx) {
    }
}

// Reads every importable annotation of pages first .. last that have any and are not marked in
// done (which may be empty), with the document locked. A page whose /Annots holds only links (or
// nothing) is not loaded: on a long document, loading such pages would hold up the first page's
// image. The page objects come from known (the document's table of them, when it has one), a
// lookup for a single page, else one walk of the tree. Returns the pages looked at.
int collectAnnotations(fz_context* ctx, pdf_document* pdf, int first, int last, const std::vector<char>& done,
                       const std::vector<pdf_obj*>& known, std::vector<AnnotationKinds::Found>* found)
{
    const int pages = countPages(ctx, pdf);
    const int end = qMin(last, pages - 1);
    if (first < 0 || first > end)
        return 0;
    std::vector<pdf_obj*> objects;
    const bool haveKnown = known.size() == size_t(pages);
    bool haveObjects = haveKnown;
    fz_var(haveObjects);
    if (!haveKnown && first == end) {
        objects.assign(size_t(end) + 1, nullptr);
        objects[size_t(end)] = lookupPageObject(ctx, pdf, end);
        haveObjects = objects[size_t(end)] != nullptr;
    } else if (!haveKnown) {
        objects.assign(size_t(pages), nullptr);
        fz_try(ctx)
            haveObjects = ws_collect_page_objects(ctx, pdf, objects.data(), pages) == pages;
        fz_catch(ctx)
            haveObjects = false;
    }
    const std::vector<pdf_obj*>& table = haveKnown ? known : objects;
    std::vector<int> toLoad;
    for (int p = first; p <= end; ++p) {
        if (size_t(p) < done.size() && done[size_t(p)])
            continue;
        if (haveObjects && !pageMayHoldImports(ctx, pdf, table[size_t(p)]))
            continue;
        toLoad.push_back(p);
    }
    // Loading a page looks it up by number, a walk down the tree from its root every time; when
    // many pages are loaded, a map of the tree made once answers those lookups at once.
    const bool mapped = toLoad.size() >= kMapTreeFromPages && loadPageMap(ctx, pdf);
    for (int p : toLoad)
        collectPage(ctx, pdf, p, found);
    if (mapped)
        dropPageMap(ctx, pdf);
    return end - first + 1;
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

// Pages the import looks at in one slice of the event loop; a slice also ends after this long.
constexpr int kSlicePages = 64;
constexpr qint64 kSliceNanoseconds = 8 * 1000 * 1000;

} // namespace

void WSDocument::get_annotations()
{
    finishPageWalk();
    cancelImport();
    importPages(0, std::numeric_limits<int>::max());
}

void WSDocument::importPagesIn(const QSet<int>& pages)
{
    finishPageWalk();
    cancelImport();
    const int count = provisionalPageCount();
    if (pages.isEmpty() || count <= 0)
        return;
    // Every other page counts as imported already.
    m_pageImported.assign(size_t(count), 1);
    for (int p : pages) {
        if (p >= 0 && p < count)
            m_pageImported[size_t(p)] = 0;
    }
    importPages(0, count - 1);
    cancelImport();
}

void WSDocument::importPages(int first, int last)
{
    FoundAnnotations found(fzContext);
    {
        QMutexLocker locker(&documentLock());
        if (!fzDocument || !isOpened())
            return;
        pdf_document* pdf = pdf_specifics(fzContext, fzDocument);
        if (!pdf)
            return;
        const int looked = collectAnnotations(fzContext, pdf, first, last, m_pageImported, m_pageTable.objects(), &found.list());
        for (int p = first; p < first + looked; ++p) {
            if (size_t(p) < m_pageImported.size())
                m_pageImported[size_t(p)] = 1;
        }
    }
    makeRecords(&found);
}

void WSDocument::readPagesIn(const QSet<int>& pages, FoundAnnotations* found)
{
    QMutexLocker locker(&documentLock());
    const int count = provisionalPageCount();
    if (pages.isEmpty() || count <= 0 || !fzDocument)
        return;
    pdf_document* pdf = pdf_specifics(fzContext, fzDocument);
    if (!pdf)
        return;
    std::vector<char> done(size_t(count), 1);
    for (int p : pages) {
        if (p >= 0 && p < count)
            done[size_t(p)] = 0;
    }
    collectAnnotations(fzContext, pdf, 0, count - 1, done, m_pageTable.objects(), &found->list());
}

void WSDocument::makeRecords(FoundAnnotations* found)
{
    // Records are made with the document unlocked: inserting them emits signals.
    fz_context* ctx = found->context();
    for (AnnotationKinds::Found& f : found->list()) {
        const WSSignType::Type kind = AnnotationKinds::recordKind(f);
        const bool reply = kind == WSSignType::AnnotData && f.hasIrt;
        // The store keeps one record per kind and object number; one it would refuse is not made.
        if (alreadyHeld(reply ? getRepliesSignDataWithAnnotNum(f.irt, 0) : getSignDataWithPage(f.page), kind, f.num)) {
            AnnotationKinds::release(ctx, &f);
            continue;
        }
        WSSignData* item = nullptr;
        if (kind == WSSignType::AnnotDrawData) {
            // Ink becomes a drawing as the user's strokes do, without touching the tool's own.
            item = newDrawRecord(AnnotationKinds::inkStrokes(f), f.page);
        } else {
            item = new WSSignData(this);
            item->setPageNumber(f.page);
            item->setPageSize(m_pageTable.size(f.page));
        }
        if (item)
            AnnotationKinds::toRecord(f, item);
        AnnotationKinds::release(ctx, &f);
        if (!item)
            continue;
        item->setIsNew(false);
        item->setIsSelect(false);
        item->setHasEdit(false);
        if (reply)
            insertReplySignData(f.irt, item);
        else
            storeSignData(f.page, item, false);
    }
    found->list().clear();
}

void WSDocument::startImport()
{
    cancelImport();
    // The count as opened: the walk of a long page tree may still be under way.
    const int pages = provisionalPageCount();
    if (pages <= 0)
        return;
    m_pageImported.assign(size_t(pages), 0);
    importPages(0, 0);
    if (pages == 1)
        return;
    m_importNext = 1;
    // Records take their page's size: the other pages wait for the walk, which starts the
    // slices when it ends.
    if (pageWalkPending())
        return;
    const quint64 generation = m_importGeneration;
    QMetaObject::invokeMethod(
        this, [this, generation]() { importSlice(generation); }, Qt::QueuedConnection);
}

void WSDocument::importSlice(quint64 generation)
{
    if (generation != m_importGeneration || m_importNext < 0)
        return;
    QElapsedTimer clock;
    clock.start();
    const int pages = int(m_pageImported.size());
    while (m_importNext < pages && clock.nsecsElapsed() < kSliceNanoseconds) {
        const int first = m_importNext;
        const int last = qMin(first + kSlicePages, pages) - 1;
        importPages(first, last);
        // Records of the slice can start a nested event loop (a view's handler); the import
        // may have been finished or cancelled there.
        if (generation != m_importGeneration || m_importNext < 0)
            return;
        m_importNext = last + 1;
    }
    if (m_importNext >= pages) {
        cancelImport();
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, generation]() { importSlice(generation); }, Qt::QueuedConnection);
}

void WSDocument::ensurePageImported(int pageNumber)
{
    // A page the walk has not sized yet would give its records page 1's size.
    if (m_importNext >= 0 && pageWalkPending() && pageNumber >= int(m_pageTable.objects().size()))
        finishPageWalk();
    if (m_importNext < 0 || pageNumber < 0 || size_t(pageNumber) >= m_pageImported.size()
        || m_pageImported[size_t(pageNumber)])
        return;
    importPages(pageNumber, pageNumber);
}

void WSDocument::finishImport()
{
    finishPageWalk();
    if (m_importNext < 0)
        return;
    const int first = m_importNext;
    const int pages = int(m_pageImported.size());
    importPages(first, pages - 1);
    cancelImport();
}

void WSDocument::cancelImport()
{
    ++m_importGeneration;
    m_importNext = -1;
    m_pageImported.clear();
}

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
