// The walk of a long document's page tree, in slices of the event loop.
#include "pages/PageWalk.h"
#include "WSDocument.h"
#include "pdf_page_objects.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThread>

#include <climits>
#include <cmath>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace {

// Pages sized at open before the walk goes on in slices (the first screen's worth).
constexpr int kFirstWalkPages = 8;
// How long one slice of the walk may hold the event loop.
constexpr qint64 kWalkSliceNanoseconds = 4 * 1000 * 1000;

// The walk's next page (kept, in *obj; null at the end) and its bounds; false when the tree
// cannot be walked on.
bool nextWalkedPage(fz_context* ctx, ws_page_walk* walk, pdf_obj** obj, fz_rect* box)
{
    bool ok = true;
    fz_var(ok);
    fz_try(ctx) {
        *obj = ws_page_walk_next(ctx, walk);
        if (*obj && !pdf_is_dict(ctx, *obj)) {
            // A damaged page: no box of its own, it takes the document's default size.
            *box = fz_empty_rect;
            pdf_keep_obj(ctx, *obj);
        } else if (*obj) {
            fz_rect mediabox;
            fz_matrix ctm;
            pdf_page_obj_transform(ctx, *obj, &mediabox, &ctm);
            *box = fz_transform_rect(mediabox, ctm);
            pdf_keep_obj(ctx, *obj);
        }
    }
    fz_catch(ctx) {
        ok = false;
        *obj = nullptr;
        qWarning() << "📄 页面树读取失败:" << fz_caught_message(ctx);
    }
    return ok;
}

} // namespace

PageWalk::PageWalk(WSDocument& doc)
    : m_doc(doc)
{
}

QSizeF PageWalk::usableSize(double width, double height, const QSizeF& fallback)
{
    return std::isfinite(width) && std::isfinite(height) && width >= 1 && height >= 1 ? QSizeF(width, height) : fallback;
}

void PageWalk::repairTree()
{
    QMutexLocker locker(&m_doc.m_docLock);
    if (!m_doc.fzDocument)
        return;
    fz_context* ctx = m_doc.fzContext;
    int mended = 0;
    fz_var(mended);
    fz_try(ctx)
        ws_repair_page_tree(ctx, pdf_specifics(ctx, m_doc.fzDocument), &mended);
    fz_catch(ctx)
        qWarning() << "📄 页面树无法修复:" << fz_caught_message(ctx);
    if (mended)
        qWarning() << "📄 页面树与所写页数不符，已按实际页面修复";
}

bool PageWalk::start(int claimedCount)
{
    QMutexLocker locker(&m_doc.m_docLock);
    cancel();
    if (!m_doc.fzDocument || claimedCount <= 0)
        return false;
    m_doc.dropPages();
    fz_context* ctx = m_doc.fzContext;
    pdf_document* pdf = pdf_specifics(ctx, m_doc.fzDocument);
    ws_page_walk* walk = nullptr;
    fz_var(walk);
    fz_try(ctx)
        walk = pdf ? ws_new_page_walk(ctx, pdf) : nullptr;
    fz_catch(ctx)
        walk = nullptr;
    if (!walk)
        return false;
    m_walk = walk;
    m_doc.m_pageTable.beginWalk(claimedCount);

    bool failed = false;
    const bool ended = step(kFirstWalkPages, -1, &failed);
    if (m_doc.m_pageTable.objects().empty()) {
        cancel();
        m_doc.dropPages();
        m_doc.m_pageTable.setCount(0);
        return false;
    }
    if (ended) {
        // Nobody has been shown anything yet: settled without telling anyone.
        complete(failed, false);
        return true;
    }
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        &m_doc, [this, generation]() { slice(generation); }, Qt::QueuedConnection);
    return true;
}

bool PageWalk::step(int maxPages, qint64 budgetNs, bool* failed)
{
    QMutexLocker locker(&m_doc.m_docLock);
    *failed = false;
    if (!m_walk)
        return true;
    fz_context* ctx = m_doc.fzContext;
    QElapsedTimer clock;
    clock.start();
    for (int stepped = 0; stepped < maxPages; ++stepped) {
        if (budgetNs >= 0 && (stepped & 15) == 15 && clock.nsecsElapsed() >= budgetNs)
            return false;
        pdf_obj* obj = nullptr;
        fz_rect box = fz_empty_rect;
        if (!nextWalkedPage(ctx, m_walk, &obj, &box)) {
            *failed = true;
            return true;
        }
        if (!obj)
            return true;
        // A box without area stands for page 1's size, as when the sizes are read at once.
        m_doc.m_pageTable.addWalkedPage(obj, usableSize(box.x1 - box.x0, box.y1 - box.y0, QSizeF()));
    }
    return false;
}

void PageWalk::slice(quint64 generation)
{
    if (generation != m_generation || !m_walk)
        return;
    bool failed = false;
    if (step(INT_MAX, kWalkSliceNanoseconds, &failed)) {
        complete(failed, true);
        return;
    }
    QMetaObject::invokeMethod(
        &m_doc, [this, generation]() { slice(generation); }, Qt::QueuedConnection);
}

void PageWalk::finish()
{
    // Other threads take what is known: the walk changes the document and tells the views.
    if (QThread::currentThread() != m_doc.thread())
        return;
    QMutexLocker locker(&m_doc.m_docLock);
    if (!m_walk)
        return;
    qDebug() << "📄 页面树在后台读完之前即需要全部页面，立即读完";
    bool failed = false;
    step(INT_MAX, -1, &failed);
    complete(failed, true);
}

void PageWalk::complete(bool failed, bool announce)
{
    QMutexLocker locker(&m_doc.m_docLock);
    if (!m_walk || !m_doc.fzDocument)
        return;
    fz_context* ctx = m_doc.fzContext;
    const int found = int(m_doc.m_pageTable.objects().size());
    ws_drop_page_walk(ctx, m_walk);
    m_walk = nullptr;
    // The claim and the counts of the nodes on the way are now made to agree with the pages
    // found. Every object is parsed by now, so this costs little.
    int mended = 0;
    int repaired = -1;
    fz_var(mended);
    fz_var(repaired);
    fz_try(ctx)
        repaired = ws_repair_page_tree(ctx, pdf_specifics(ctx, m_doc.fzDocument), &mended);
    fz_catch(ctx)
        repaired = -1;
    const bool redo = failed || mended || repaired != found;
    const bool differs = redo || found != m_doc.m_pageTable.claimed() || m_doc.m_pageTable.sizesDiffer();
    if (redo) {
        // A damaged tree: a page number may have meant another page before it was mended.
        qWarning() << "📄 页面树与所写页数不符，已按实际页面修复:" << repaired << "页";
        m_doc.loadPageSize();
    } else if (found != m_doc.m_pageTable.count()) {
        m_doc.m_pageTable.settle(ctx, found);
    }
    m_doc.m_pageTable.forgetMaxima();
    m_doc.m_import.resize(m_doc.m_pageTable.count());
    const quint64 generation = m_generation;
    locker.unlock();

    if (redo) {
        m_doc.clearImgCache();
        m_doc.m_text.store().clear();
    }
    if (differs && announce) {
        // The views lay out again, keeping their zoom and place (as after a reload).
        QMetaObject::invokeMethod(
            &m_doc,
            [this, generation]() {
                if (generation != m_generation)
                    return;
                m_doc.refreshShownOutline();
                emit m_doc.reloadedFromDisk();
                emit m_doc.pageCountChanged();
            },
            Qt::QueuedConnection);
    }
    // The import of the other pages' annotations waited for their sizes.
    m_doc.m_import.resume();
}

void PageWalk::cancel()
{
    QMutexLocker locker(&m_doc.m_docLock);
    ++m_generation;
    if (m_walk) {
        ws_drop_page_walk(m_doc.fzContext, m_walk);
        m_walk = nullptr;
    }
}
