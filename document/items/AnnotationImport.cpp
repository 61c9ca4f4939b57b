// Importing the annotations a file already carries as items of the store.
#include "items/AnnotationImport.h"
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

AnnotationImport::AnnotationImport(WSDocument& doc)
    : m_doc(doc)
{
}

void AnnotationImport::resize(int pageCount)
{
    if (m_next >= 0)
        m_pageImported.resize(size_t(pageCount), 0);
}

void AnnotationImport::resume()
{
    if (m_next < 0)
        return;
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        &m_doc, [this, generation]() { slice(generation); }, Qt::QueuedConnection);
}

void AnnotationImport::all()
{
    m_doc.m_pageWalk.finish();
    cancel();
    importPages(0, std::numeric_limits<int>::max());
}

void AnnotationImport::importPagesIn(const QSet<int>& pages)
{
    m_doc.m_pageWalk.finish();
    cancel();
    const int count = m_doc.provisionalPageCount();
    if (pages.isEmpty() || count <= 0)
        return;
    // Every other page counts as imported already.
    m_pageImported.assign(size_t(count), 1);
    for (int p : pages) {
        if (p >= 0 && p < count)
            m_pageImported[size_t(p)] = 0;
    }
    importPages(0, count - 1);
    cancel();
}

void AnnotationImport::importPages(int first, int last)
{
    FoundAnnotations found(m_doc.fzContext);
    {
        QMutexLocker locker(&m_doc.documentLock());
        if (!m_doc.fzDocument || !m_doc.isOpened())
            return;
        pdf_document* pdf = pdf_specifics(m_doc.fzContext, m_doc.fzDocument);
        if (!pdf)
            return;
        const int looked = collectAnnotations(m_doc.fzContext, pdf, first, last, m_pageImported, m_doc.m_pageTable.objects(), &found.list());
        for (int p = first; p < first + looked; ++p) {
            if (size_t(p) < m_pageImported.size())
                m_pageImported[size_t(p)] = 1;
        }
    }
    makeRecords(&found);
}

void AnnotationImport::readPagesIn(const QSet<int>& pages, FoundAnnotations* found)
{
    QMutexLocker locker(&m_doc.documentLock());
    const int count = m_doc.provisionalPageCount();
    if (pages.isEmpty() || count <= 0 || !m_doc.fzDocument)
        return;
    pdf_document* pdf = pdf_specifics(m_doc.fzContext, m_doc.fzDocument);
    if (!pdf)
        return;
    std::vector<char> done(size_t(count), 1);
    for (int p : pages) {
        if (p >= 0 && p < count)
            done[size_t(p)] = 0;
    }
    collectAnnotations(m_doc.fzContext, pdf, 0, count - 1, done, m_doc.m_pageTable.objects(), &found->list());
}

void AnnotationImport::makeRecords(FoundAnnotations* found)
{
    // Records are made with the document unlocked: inserting them emits signals.
    fz_context* ctx = found->context();
    for (AnnotationKinds::Found& f : found->list()) {
        const WSSignType::Type kind = AnnotationKinds::recordKind(f);
        const bool reply = kind == WSSignType::AnnotData && f.hasIrt;
        // The store keeps one record per kind and object number; one it would refuse is not made.
        if (alreadyHeld(reply ? m_doc.getRepliesSignDataWithAnnotNum(f.irt, 0) : m_doc.getSignDataWithPage(f.page), kind, f.num)) {
            AnnotationKinds::release(ctx, &f);
            continue;
        }
        WSSignData* item = nullptr;
        if (kind == WSSignType::AnnotDrawData) {
            // Ink becomes a drawing as the user's strokes do, without touching the tool's own.
            item = m_doc.m_itemEditor.newDrawRecord(AnnotationKinds::inkStrokes(f), f.page);
        } else {
            item = new WSSignData(&m_doc);
            item->setPageNumber(f.page);
            item->setPageSize(m_doc.m_pageTable.size(f.page));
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
            m_doc.insertReplySignData(f.irt, item);
        else
            m_doc.m_pageItems.storeSignData(f.page, item, false);
    }
    found->list().clear();
}

void AnnotationImport::start()
{
    cancel();
    // The count as opened: the walk of a long page tree may still be under way.
    const int pages = m_doc.provisionalPageCount();
    if (pages <= 0)
        return;
    m_pageImported.assign(size_t(pages), 0);
    importPages(0, 0);
    if (pages == 1)
        return;
    m_next = 1;
    // Records take their page's size: the other pages wait for the walk, which starts the
    // slices when it ends.
    if (m_doc.pageWalkPending())
        return;
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        &m_doc, [this, generation]() { slice(generation); }, Qt::QueuedConnection);
}

void AnnotationImport::slice(quint64 generation)
{
    if (generation != m_generation || m_next < 0)
        return;
    QElapsedTimer clock;
    clock.start();
    const int pages = int(m_pageImported.size());
    while (m_next < pages && clock.nsecsElapsed() < kSliceNanoseconds) {
        const int first = m_next;
        const int last = qMin(first + kSlicePages, pages) - 1;
        importPages(first, last);
        // Records of the slice can start a nested event loop (a view's handler); the import
        // may have been finished or cancelled there.
        if (generation != m_generation || m_next < 0)
            return;
        m_next = last + 1;
    }
    if (m_next >= pages) {
        cancel();
        return;
    }
    QMetaObject::invokeMethod(
        &m_doc, [this, generation]() { slice(generation); }, Qt::QueuedConnection);
}

void AnnotationImport::ensurePage(int pageNumber)
{
    // A page the walk has not sized yet would give its records page 1's size.
    if (m_next >= 0 && m_doc.pageWalkPending() && pageNumber >= int(m_doc.m_pageTable.objects().size()))
        m_doc.m_pageWalk.finish();
    if (m_next < 0 || pageNumber < 0 || size_t(pageNumber) >= m_pageImported.size()
        || m_pageImported[size_t(pageNumber)])
        return;
    importPages(pageNumber, pageNumber);
}

void AnnotationImport::finish()
{
    m_doc.m_pageWalk.finish();
    if (m_next < 0)
        return;
    const int first = m_next;
    const int pages = int(m_pageImported.size());
    importPages(first, pages - 1);
    cancel();
}

void AnnotationImport::cancel()
{
    ++m_generation;
    m_next = -1;
    m_pageImported.clear();
}
