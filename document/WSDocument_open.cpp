// Opening, reopening and closing a document, its page geometry and its outline.
#include "WSDocument.h"
#include "WSDocumentHost.h"
#include "WSMupdfManager.h"
#include "WSPathKey.h"
#include "pdf_own_password.h"
#include "pdf_page_objects.h"
#include "ws_nested_object_streams.h"
#include "ws_settled_xref.h"
#include "ws_tolerant_outline.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace {

// Documents of up to this many pages have their page tree walked whole at open: it takes
// less time than a slice of the event loop.
constexpr int kWalkAtOncePages = 64;

// Whether the page tree leads to a page 1 (looked up along the counts, as MuPDF loads pages).
bool firstPageFound(fz_context* ctx, pdf_document* pdf)
{
    bool found = false;
    fz_var(found);
    fz_try(ctx)
        found = pdf_lookup_page_obj(ctx, pdf, 0) != nullptr;
    fz_catch(ctx)
        found = false;
    return found;
}

} // namespace

void WSDocument::dropPages()
{
    if (!fzContext)
        return;
    m_pageTable.drop(fzContext);
}

int WSDocument::openDocument(QUrl url, QString filePWD)
{
    assertMainThread();
    const QString path = WSPathKey::fromUrl(url);
    if (path.isEmpty()) {
        emit errorOccurred(QStringLiteral("非本地文件"));
        return OpenFailed;
    }
    setFilePath(path);
    clearImgCache();

    QByteArray bytes;
    WSFileStamp stamp;
    if (!m_loader.readFileBytes(path, &bytes, &stamp)) {
        qWarning() << "Failed to open file:" << path;
        return OpenFailed;
    }

    QMutexLocker locker(&m_docLock);
    fz_document* candidate = m_loader.openFromBytes(bytes, path);
    if (!candidate) {
        locker.unlock();
        emit errorOccurred(QStringLiteral("无法打开文档"));
        return OpenFailed;
    }

    fz_context* ctx = fzContext;
    const QByteArray pwd = filePWD.toUtf8();
    int needsPassword = 0;
    fz_var(needsPassword);
    int ownerTest = -1;
    fz_var(ownerTest);
    int result = 0;
    fz_var(result);
    int pageCount = -1;
    fz_var(pageCount);
    int mended = 0;
    int missesPacked = 0;
    fz_var(missesPacked);
    int walkLater = 0;
    fz_var(walkLater);
    bool failed = false;
    fz_try(ctx) {
        needsPassword = fz_needs_password(ctx, candidate);
        // The owner test runs on the candidate before the real authentication, which would
        // otherwise be undone by a failed owner test on revision 2-4 files.
        ownerTest = pdf_authenticate_ownPassword(ctx, pdf_specifics(ctx, candidate), "");
        result = fz_authenticate_password(ctx, candidate, pwd.constData());
        // MuPDF sizes its page tables from the root's /Count: a file claiming billions of
        // pages would exhaust memory, one claiming ten million would make every page loop
        // crawl through failing lookups. The pages the tree walk finds are what it has.
        // A long document whose claim is within the objects it holds and whose page 1 is
        // found opens on its claim; the walk, and the mending, follow after the first image.
        if (result != 0) {
            pdf_document* pdf = pdf_specifics(ctx, candidate);
            // A table MuPDF would rebuild later is rebuilt now, before anything is added: a
            // rebuild during a save would forget the user's new objects.
            ws_settle_cross_reference(ctx, pdf);
            // Objects packed into an object stream that is packed into another are not in the
            // rebuilt table: they are given to it before the pages are counted.
            missesPacked = ws_mend_nested_object_streams(ctx, pdf) > 0;
            const int claimed = pdf_count_pages(ctx, pdf);
            if (claimed > kWalkAtOncePages && claimed <= pdf_xref_len(ctx, pdf) && firstPageFound(ctx, pdf)) {
                pageCount = claimed;
                walkLater = 1;
            } else {
                pageCount = ws_repair_page_tree(ctx, pdf, &mended);
            }
        }
    }
    fz_catch(ctx) {
        failed = true;
    }
    if (failed || (result != 0 && pageCount <= 0)) {
        qWarning() << "📄 文档损坏或没有页面:" << path << fz_caught_message(ctx);
        fz_drop_document(ctx, candidate);
        locker.unlock();
        emit errorOccurred(QStringLiteral("无法打开文档"));
        return OpenFailed;
    }

    if (mended)
        qWarning() << "📄 页面树与所写页数不符，已按实际页面修复:" << pageCount << "页";
    qDebug() << "🔐ret:" << result << "needsPassword:" << needsPassword << "ownerTest:" << ownerTest;

    if (result == 0 && m_isOpened && fzDocument) {
        // Another view asked with a wrong password: the document already open stays as it is.
        qDebug() << "🔐密码错误，保持已打开的文档";
        fz_drop_document(ctx, candidate);
        return OpenNeedsPassword;
    }

    m_loader.adoptDocument(candidate, bytes);
    m_loader.setMissesPackedObjects(missesPacked);
    m_fileWatch.remember(stamp);

    if (ownerTest == 0)
        qDebug() << "🔐编辑密码校验失败:需要编辑密码";
    m_passwords.learnEdit(ownerTest == 0, result == OpenOwnerPassword || result == OpenBothPasswords, filePWD);

    if (result == 0) {
        m_isOpened = false;
        return OpenNeedsPassword;
    }

    if (!needsPassword)
        qDebug() << "🔐没有打开密码";
    m_passwords.learnOpen(needsPassword, result == OpenUserPassword || result == OpenBothPasswords, filePWD);
    if (result == OpenBothPasswords)
        m_passwords.dropEditSameAsOpen();

    m_isOpened = true;
    if (!walkLater || !m_pageWalk.start(pageCount)) {
        if (walkLater)
            m_pageWalk.repairTree();
        loadPageSize();
    }
    // The file's own header and watermark are looked for before anything is written into it.
    m_stampEditor.forgetOriginProbe();
    locker.unlock();
    m_renderer.updateCachePrivacy();
    // The first page's annotations now, the other pages' right after (see AnnotationImport::start).
    m_import.start();
    outlineModel();
    return result;
}

void WSDocument::reopenDocument()
{
    if (const QString target = m_saver.takeSaveAsPath(); !target.isEmpty()) {
        // A save-as has just written the new file: the record moves to it, and the document
        // continues on the new file.
        WSDocumentHost::instance()->documentSavedAs(filePath, target);
        // A window answers the rename by re-keying this document; when none did, do it here so
        // the document never stays on the old file with the new file's content.
        if (WSPathKey::fromText(filePath) != WSPathKey::fromText(target)) {
            WSMupdfManager* manager = WSMupdfManager::instance();
            if (manager->getDocWithFileUrl(QUrl::fromLocalFile(filePath)) == this) {
                manager->updateDocument(QUrl::fromLocalFile(filePath), QUrl::fromLocalFile(target));
            } else {
                filePath = target;
                reopenDocument();
            }
        }
        return;
    }

    const QString source = filePath;
    QByteArray bytes;
    WSFileStamp stamp;
    if (!m_loader.readFileBytes(source, &bytes, &stamp)) {
        qWarning() << "Failed to open file:" << source;
        return;
    }
    if (!m_loader.reloadFromBytes(bytes, source))
        return;
    // The file may hold other pages and another outline now.
    refreshShownOutline();
    if (source == filePath)
        m_fileWatch.remember(stamp);
}

void WSDocument::closeDocument()
{
    assertMainThread();
    // The search worker reads the MuPDF document: it ends before the document goes.
    m_find.stop();
    m_import.cancel();
    cancelPageWalk();
    // A document replaced before is freed before this one, and before the context can go.
    m_loader.dropReplaced();
    {
        QMutexLocker locker(&m_docLock);
        if (!fzDocument)
            return;
        qDebug() << "关闭文档";
    }
    clearImgCache();
    clearAllSignData();
    QMutexLocker locker(&m_docLock);
    m_text.lists().clear(fzContext);
    // The pages' text goes with the document (the object itself may outlive its tab).
    m_text.store().clear();
    dropPages();
    fz_drop_document(fzContext, fzDocument);
    fzDocument = nullptr;
    fz_empty_store(fzContext);
    // Cached glyphs keep their fonts: the closed file's embedded fonts would stay in memory until
    // other pages pushed them out. The glyphs of other documents are drawn again when needed.
    fz_purge_glyph_cache(fzContext);
    m_isOpened = false;
    m_pageTable.setCount(0);
    m_fileBytes.clear();
    bumpContentEpoch();
}

void WSDocument::loadPageSize()
{
    QMutexLocker locker(&m_docLock);
    cancelPageWalk();
    if (!fzDocument || !fzContext)
        return;
    dropPages();
    fz_context* ctx = fzContext;
    int count = 0;
    fz_var(count);
    fz_try(ctx)
        count = fz_count_pages(ctx, fzDocument);
    fz_catch(ctx)
        count = 0;
    m_pageTable.setCountAndClaim(count);

    // Sizes come from the page tree: loading every page of a long document would hold up the
    // first page's image. Pages are loaded when first asked for (getPage).
    std::vector<fz_rect> bounds(size_t(qMax(count, 0)), fz_empty_rect);
    std::vector<char> known(bounds.size(), 0);
    // Pages whose object cannot be read: MuPDF would give them its own default size, the view
    // gives them the document's.
    std::vector<char> damaged(bounds.size(), 0);
    std::vector<pdf_obj*> objects(bounds.size(), nullptr);
    pdf_document* pdf = pdf_specifics(ctx, fzDocument);
    if (pdf && count > 0) {
        fz_try(ctx) {
            // A tree that disagrees with the page count is looked up page by page below.
            if (ws_collect_page_objects(ctx, pdf, objects.data(), count) == count) {
                for (int i = 0; i < count; ++i) {
                    if (!pdf_is_dict(ctx, objects[size_t(i)])) {
                        damaged[size_t(i)] = 1;
                        continue;
                    }
                    fz_rect mediabox;
                    fz_matrix ctm;
                    pdf_page_obj_transform(ctx, objects[size_t(i)], &mediabox, &ctm);
                    bounds[size_t(i)] = fz_transform_rect(mediabox, ctm);
                    known[size_t(i)] = 1;
                }
            }
        }
        fz_catch(ctx) {
            qWarning() << "📄 页面树读取失败，逐页加载" << fz_caught_message(ctx);
        }
    }
    // Kept for the annotation import, which would otherwise walk the tree for every range.
    if (count > 0 && (known[0] || damaged[0]) && (known[size_t(count) - 1] || damaged[size_t(count) - 1])) {
        for (pdf_obj* obj : objects)
            m_pageTable.addObject(pdf_keep_obj(ctx, obj));
    }
    // A page whose box gives no area (a box MuPDF could not work out, a zero /UserUnit) would
    // take no room in the view and never be seen: it is loaded and asked again, and if that
    // does not help it is shown at the size of the first page that has one (US Letter, MuPDF's
    // own default, when none has).
    auto usable = [](const fz_rect& r) { return PageWalk::usableSize(r.x1 - r.x0, r.y1 - r.y0, QSizeF()).isValid(); };
    for (int i = 0; i < count; ++i) {
        fz_var(i);
        m_pageTable.addSlots(1);
        if (known[size_t(i)] && !usable(bounds[size_t(i)]))
            known[size_t(i)] = 0;
    }
    for (int i = 0; i < count; ++i) {
        fz_var(i);
        if (!known[size_t(i)] && !damaged[size_t(i)]) {
            fz_page* page = getPage(i);
            fz_rect bound = fz_empty_rect;
            if (page) {
                fz_try(ctx) {
                    pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page);
                    if (!pdfPage || pdf_is_dict(ctx, pdfPage->obj))
                        bound = fz_bound_page(ctx, page);
                }
                fz_catch(ctx)
                    bound = fz_empty_rect;
            }
            bounds[size_t(i)] = bound;
        }
    }
    fz_rect fallback = fz_make_rect(0, 0, 612, 792);
    for (const fz_rect& b : bounds) {
        if (usable(b)) {
            fallback = b;
            break;
        }
    }
    for (int i = 0; i < count; ++i) {
        const fz_rect& b = usable(bounds[size_t(i)]) ? bounds[size_t(i)] : fallback;
        m_pageTable.setSize(i, QSizeF(b.x1 - b.x0, b.y1 - b.y0));
    }
}

fz_page* WSDocument::getPage(int pageIndex)
{
    QMutexLocker locker(&m_docLock);
    if (!fzDocument || pageIndex < 0 || pageIndex >= m_pageTable.slotCount()) {
        qWarning() << "Page number out of range:" << pageIndex;
        return nullptr;
    }
    if (fz_page* page = m_pageTable.loaded(pageIndex))
        return page;
    fz_context* ctx = fzContext;
    fz_page* page = nullptr;
    fz_var(page);
    fz_try(ctx)
        page = fz_load_page(ctx, fzDocument, pageIndex);
    fz_catch(ctx) {
        qWarning() << "📄 无法加载页面" << pageIndex << fz_caught_message(ctx);
        page = nullptr;
    }
    m_pageTable.setLoaded(pageIndex, page);
    return page;
}

QSizeF WSDocument::getPageSize(int pageIndex)
{
    finishPageWalk();
    return provisionalPageSize(pageIndex);
}

QSizeF WSDocument::provisionalPageSize(int pageIndex)
{
    QMutexLocker locker(&m_docLock);
    if (!fzDocument)
        return QSizeF(-1, -1);
    return m_pageTable.size(pageIndex);
}

int WSDocument::provisionalPageCount()
{
    QMutexLocker locker(&m_docLock);
    if (!fzDocument || !m_isOpened)
        return 0;
    return knownPageCount();
}

int WSDocument::getPageCount()
{
    finishPageWalk();
    QMutexLocker locker(&m_docLock);
    if (!fzDocument || !m_isOpened)
        return 0;
    if (m_pageTable.count() > 0)
        return m_pageTable.count();
    fz_context* ctx = fzContext;
    int count = 0;
    fz_var(count);
    fz_try(ctx)
        count = fz_count_pages(ctx, fzDocument);
    fz_catch(ctx)
        count = 0;
    m_pageTable.setCount(count);
    return count;
}

float WSDocument::getMaxWidth()
{
    finishPageWalk();
    QMutexLocker locker(&m_docLock);
    if (!fzDocument || !m_isOpened)
        return 0;
    return m_pageTable.maxWidth();
}

float WSDocument::getMaxHeight()
{
    finishPageWalk();
    QMutexLocker locker(&m_docLock);
    if (!fzDocument || !m_isOpened)
        return 0;
    return m_pageTable.maxHeight();
}

namespace {

// One coordinate of an outline target in page points: 0 when not given, within 0..extent when the
// page's extent is known.
Q_NEVER_INLINE float outlineCoordinate(float value, qreal extent)
{
    if (!std::isfinite(value))
        return 0;
    if (extent > 0)
        return float(std::clamp(qreal(value), 0.0, extent));
    return std::max(value, 0.0f);
}

} // namespace

QList<std::shared_ptr<ZIDedOutlineModel::OutlineItem>> WSDocument::wsGetOutline()
{
    using Item = ZIDedOutlineModel::OutlineItem;
    QList<std::shared_ptr<Item>> top;
    QMutexLocker locker(&m_docLock);
    if (!fzDocument || !m_isOpened)
        return top;
    fz_context* ctx = fzContext;
    // MuPDF mends broken links between outline entries (parents, siblings, counts) in the
    // document it reads them from, which counts as an unsaved change: opening an untouched
    // file would ask to be saved. While the document holds nothing unsaved it is the file's
    // bytes, so such an outline is read from a copy opened from them.
    fz_document* scratch = m_loader.outlineScratch();
    fz_document* source = scratch ? scratch : fzDocument;
    fz_outline* outline = nullptr;
    bool unreadable = false;
    fz_var(outline);
    fz_var(unreadable);
    fz_try(ctx)
        outline = fz_load_outline(ctx, source);
    fz_catch(ctx) {
        outline = nullptr;
        unreadable = true;
    }
    // MuPDF gives up on the whole outline when one bookmark cannot be resolved (one to a page
    // deleted from the page tree, whose page object the file still holds): the others are
    // shown, that one without a page, as other readers show them.
    if (unreadable) {
        if (pdf_document* pdf = pdf_specifics(ctx, source))
            outline = ws_load_outline_tolerant(ctx, pdf);
    }
    if (!outline) {
        fz_drop_document(ctx, scratch);
        qDebug() << "没有目录，返回空的列表";
        return top;
    }

    // Walk the outline with an explicit stack: a deeply nested (or hostile) outline must not
    // overflow the call stack.
    struct Pending
    {
        fz_outline* node;
        std::shared_ptr<Item> parent;
        int depth;
    };
    QList<Pending> stack;
    stack.append({ outline, nullptr, 0 });
    while (!stack.isEmpty()) {
        Pending p = stack.takeLast();
        // A pointer, not a reference: it lives across the fz_try below, which may longjmp.
        QList<std::shared_ptr<Item>>* siblings = p.parent ? &p.parent->children : &top;
        fz_var(siblings);
        QList<Pending> childChains;
        for (fz_outline* node = p.node; node; node = node->next) {
            fz_var(node);
            auto item = std::make_shared<Item>();
            item->title = node->title ? QString::fromUtf8(node->title) : QString();
            item->uri = node->uri ? QString::fromUtf8(node->uri) : QString();
            // An entry without a destination has no page to jump to, whatever MuPDF resolved.
            int page = -1;
            fz_var(page);
            float targetX = node->x, targetY = node->y;
            fz_var(targetX);
            fz_var(targetY);
            fz_try(ctx) {
                page = (node->uri && node->page.page >= 0) ? fz_page_number_from_location(ctx, source, node->page) : -1;
                // MuPDF gives a /FitR rectangle in the page's own space (y up from the bottom),
                // unlike the other forms: turn its top-left corner into view space.
                if (page >= 0) {
                    const fz_link_dest dest = fz_resolve_link_dest(ctx, source, node->uri);
                    pdf_document* pdf = pdf_specifics(ctx, source);
                    if (dest.type == FZ_LINK_DEST_FIT_R && pdf) {
                        fz_matrix ctm;
                        pdf_page_obj_transform(ctx, pdf_lookup_page_obj(ctx, pdf, page), nullptr, &ctm);
                        const fz_rect r = fz_transform_rect(fz_make_rect(dest.x, dest.y, dest.x + dest.w, dest.y + dest.h), ctm);
                        targetX = r.x0;
                        targetY = r.y0;
                    }
                }
            }
            fz_catch(ctx)
                page = -1;
            item->page = page;
            // MuPDF leaves the coordinates a destination does not give as NaN (/Fit, /FitB, /XYZ
            // with null left or top): those mean the page's edge. A point beyond the page is
            // brought back onto it.
            const QSizeF size = m_pageTable.size(page);
            item->x = outlineCoordinate(targetX, size.width());
            item->y = outlineCoordinate(targetY, size.height());
            item->isOpen = node->is_open;
            item->depth = p.depth;
            item->parent = p.parent;
            siblings->append(item);
            if (node->down)
                childChains.append({ node->down, item, p.depth + 1 });
        }
        stack.append(childChains);
    }
    fz_drop_outline(ctx, outline);
    fz_drop_document(ctx, scratch);
    return top;
}

ZIDedOutlineModel* WSDocument::outlineModel()
{
    if (outlineModelInstance)
        return outlineModelInstance;
    auto* model = new ZIDedOutlineModel(this);
    model->setOutlineData(wsGetOutline());
    outlineModelInstance = model;
    outlineModelShown = model;
    return model;
}

void WSDocument::refreshShownOutline()
{
    if (!outlineModelShown)
        return;
    outlineModelShown->setOutlineData(wsGetOutline());
    outlineModelInstance = outlineModelShown;
}
