// Opening, reopening and closing a document, its page geometry and its outline.
#include "WSDocument.h"
#include "WSDocumentHost.h"
#include "WSMupdfManager.h"
#include "WSPathKey.h"
#include "pdf_own_password.h"
#include "pdf_page_objects.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace {

// MuPDF picks its document handler by the hint's suffix; anything not named .pdf is still read
// as PDF, since every editing operation needs a PDF document.
QByteArray typeHintFor(const QString& path)
{
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return path.toUtf8();
    return QByteArrayLiteral("application/pdf");
}

} // namespace

bool WSDocument::readFileBytes(const QString& path, QByteArray* bytes, WSFileStamp* stamp) const
{
    QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Taken from the open file: a rename over the path afterwards does not confuse the two.
    if (stamp)
        *stamp = WSFileStamp::ofDescriptor(file.handle());
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

fz_document* WSDocument::openFromBytes(const QByteArray& bytes, const QString& typeHint)
{
    if (!fzContext)
        return nullptr;
    const QByteArray hint = typeHintFor(typeHint);
    fz_context* ctx = fzContext;
    fz_document* doc = nullptr;
    fz_buffer* buf = nullptr;
    fz_stream* stm = nullptr;
    fz_var(doc);
    fz_var(buf);
    fz_var(stm);
    fz_try(ctx)
    {
        // MuPDF reads the caller's bytes in place (no second copy of a large file): every
        // caller keeps them alive, in m_fileBytes or a local, until the document is dropped.
        buf = fz_new_buffer_from_shared_data(ctx, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
        stm = fz_open_buffer(ctx, buf);
        doc = fz_open_document_with_stream(ctx, hint.constData(), stm);
        if (!pdf_specifics(ctx, doc))
            fz_throw(ctx, FZ_ERROR_GENERIC, "not a PDF document");
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stm);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx)
    {
        fz_drop_document(ctx, doc);
        doc = nullptr;
    }
    if (!doc)
        qWarning() << "📄 MuPDF 无法打开文档:" << fz_caught_message(ctx);
    return doc;
}

void WSDocument::dropPages()
{
    if (!fzContext)
        return;
    for (fz_page* page : loadedPages)
        fz_drop_page(fzContext, page);
    loadedPages.clear();
    pageSizes.clear();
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
    if (!readFileBytes(path, &bytes, &stamp)) {
        qWarning() << "Failed to open file:" << path;
        return OpenFailed;
    }

    QMutexLocker locker(&m_docLock);
    fz_document* candidate = openFromBytes(bytes, path);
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
    bool failed = false;
    fz_try(ctx)
    {
        needsPassword = fz_needs_password(ctx, candidate);
        // The owner test runs on the candidate before the real authentication, which would
        // otherwise be undone by a failed owner test on revision 2-4 files.
        ownerTest = pdf_authenticate_ownPassword(ctx, pdf_specifics(ctx, candidate), "");
        result = fz_authenticate_password(ctx, candidate, pwd.constData());
        // MuPDF sizes its page tables from the root's /Count: a file claiming billions of
        // pages would exhaust memory, one claiming ten million would make every page loop
        // crawl through failing lookups. The pages the tree walk finds are what it has.
        if (result != 0)
            pageCount = ws_repair_page_tree(ctx, pdf_specifics(ctx, candidate), &mended);
    }
    fz_catch(ctx)
    {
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

    adoptDocument(candidate, bytes);
    rememberFile(stamp);

    if (ownerTest == 0) {
        qDebug() << "🔐编辑密码校验失败:需要编辑密码";
        haveEditPWD = true;
        editPWD = (result == OpenOwnerPassword || result == OpenBothPasswords) ? filePWD : QString();
    } else {
        haveEditPWD = false;
        editPWD.clear();
    }

    if (result == 0) {
        m_isOpened = false;
        return OpenNeedsPassword;
    }

    if (needsPassword) {
        haveOpenPWD = true;
        openPWD = (result == OpenUserPassword || result == OpenBothPasswords) ? filePWD : QString();
    } else {
        qDebug() << "🔐没有打开密码";
        haveOpenPWD = false;
        openPWD.clear();
    }

    if (result == OpenBothPasswords && openPWD == editPWD) {
        haveEditPWD = false;
        editPWD.clear();
    }

    m_isOpened = true;
    loadPageSize();
    // The file's own header and watermark are looked for before anything is written into it.
    forgetOriginProbe();
    locker.unlock();
    updateCachePrivacy();
    // The first page's annotations now, the other pages' right after (see startImport).
    startImport();
    outlineModel();
    return result;
}

bool WSDocument::replaceFromBytes(const QByteArray& bytes, const QString& typeHint)
{
    QMutexLocker locker(&m_docLock);
    fz_document* doc = openFromBytes(bytes, typeHint);
    if (!doc)
        return false;
    fz_context* ctx = fzContext;
    // A file opened with its edit password alone has no open password on record; the edit
    // password opens it too, and a locked reload would show (and later save) blank pages.
    const QByteArray openPwd = openPWD.toUtf8();
    const QByteArray editPwd = editPWD.toUtf8();
    int auth = 0;
    fz_var(auth);
    fz_try(ctx)
    {
        auth = fz_authenticate_password(ctx, doc, openPwd.constData());
        if (auth == 0 && !editPwd.isEmpty())
            auth = fz_authenticate_password(ctx, doc, editPwd.constData());
    }
    fz_catch(ctx)
        auth = 0;
    if (auth != 0) {
        // As at opening: the page tree is made to agree with the pages it holds.
        fz_try(ctx)
            ws_repair_page_tree(ctx, pdf_specifics(ctx, doc), nullptr);
        fz_catch(ctx)
            auth = 0;
    }
    if (auth == 0) {
        qWarning() << "🔐重新打开时认证失败，保留当前文档";
        fz_drop_document(ctx, doc);
        return false;
    }
    adoptDocument(doc, bytes);
    m_isOpened = true;
    loadPageSize();
    return true;
}

void WSDocument::adoptDocument(fz_document* doc, const QByteArray& bytes)
{
    // The MuPDF document reads the bytes in place: keep them alive with it.
    cancelImport();
    dropPages();
    if (fzDocument)
        fz_drop_document(fzContext, fzDocument);
    fzDocument = doc;
    m_fileBytes = bytes;
    pageCountCache = 0;
    maxPageWidth = 0;
    maxPageHeight = 0;
    bumpContentEpoch();
}

void WSDocument::reopenDocument()
{
    if (!saveAsPath.isEmpty()) {
        // A save-as has just written the new file: the record moves to it, and the document
        // continues on the new file.
        const QString target = saveAsPath;
        saveAsPath.clear();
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

    const QString source = tempFilePath.isEmpty() ? filePath : tempFilePath;
    QByteArray bytes;
    WSFileStamp stamp;
    if (!readFileBytes(source, &bytes, &stamp)) {
        qWarning() << "Failed to open file:" << source;
        return;
    }
    if (reloadFromBytes(bytes, source) && source == filePath)
        rememberFile(stamp);
}

bool WSDocument::reloadFromBytes(const QByteArray& bytes, const QString& typeHint, const QSet<int>* changedPages)
{
    if (!replaceFromBytes(bytes, typeHint)) {
        qWarning() << "Failed to open file:" << typeHint;
        return false;
    }
    forgetOriginProbe();
    get_annotations();
    // Views keep the model they hold; the next request after the cache is cleared builds anew.
    outlineModel();
    if (changedPages)
        clearImgCachePages(*changedPages);
    else
        clearImgCache();
    emit saveChanged();
    emit signDataChanged(0);
    return true;
}

void WSDocument::closeDocument()
{
    assertMainThread();
    // The search worker reads the MuPDF document: it ends before the document goes.
    stopSearch();
    cancelImport();
    {
        QMutexLocker locker(&m_docLock);
        if (!fzDocument)
            return;
        qDebug() << "关闭文档";
    }
    clearImgCache();
    clearAllSignData();
    QMutexLocker locker(&m_docLock);
    dropPages();
    fz_drop_document(fzContext, fzDocument);
    fzDocument = nullptr;
    fz_empty_store(fzContext);
    m_isOpened = false;
    pageCountCache = 0;
    m_fileBytes.clear();
    bumpContentEpoch();
}

void WSDocument::loadPageSize()
{
    QMutexLocker locker(&m_docLock);
    if (!fzDocument || !fzContext)
        return;
    dropPages();
    fz_context* ctx = fzContext;
    int count = 0;
    fz_try(ctx)
        count = fz_count_pages(ctx, fzDocument);
    fz_catch(ctx)
        count = 0;
    pageCountCache = count;

    // Sizes come from the page tree: loading every page of a long document would hold up the
    // first page's image. Pages are loaded when first asked for (getPage).
    std::vector<fz_rect> bounds(size_t(qMax(count, 0)), fz_empty_rect);
    std::vector<char> known(bounds.size(), 0);
    std::vector<pdf_obj*> objects(bounds.size(), nullptr);
    pdf_document* pdf = pdf_specifics(ctx, fzDocument);
    if (pdf && count > 0) {
        fz_try(ctx)
        {
            // A tree that disagrees with the page count is looked up page by page below.
            if (ws_collect_page_objects(ctx, pdf, objects.data(), count) == count) {
                for (int i = 0; i < count; ++i) {
                    fz_rect mediabox;
                    fz_matrix ctm;
                    pdf_page_obj_transform(ctx, objects[size_t(i)], &mediabox, &ctm);
                    bounds[size_t(i)] = fz_transform_rect(mediabox, ctm);
                    known[size_t(i)] = 1;
                }
            }
        }
        fz_catch(ctx)
        {
            qWarning() << "📄 页面树读取失败，逐页加载" << fz_caught_message(ctx);
        }
    }
    for (int i = 0; i < count; ++i) {
        fz_var(i);
        loadedPages.append(nullptr);
        if (!known[size_t(i)]) {
            fz_page* page = getPage(i);
            fz_rect bound = fz_empty_rect;
            if (page) {
                fz_try(ctx)
                    bound = fz_bound_page(ctx, page);
                fz_catch(ctx)
                    bound = fz_empty_rect;
            }
            bounds[size_t(i)] = bound;
        }
        const fz_rect& b = bounds[size_t(i)];
        pageSizes.insert(i, QSizeF(b.x1 - b.x0, b.y1 - b.y0));
    }
}

fz_page* WSDocument::getPage(int pageIndex)
{
    QMutexLocker locker(&m_docLock);
    if (!fzDocument || pageIndex < 0 || pageIndex >= loadedPages.size()) {
        qWarning() << "Page number out of range:" << pageIndex;
        return nullptr;
    }
    if (fz_page* page = loadedPages.at(pageIndex))
        return page;
    fz_context* ctx = fzContext;
    fz_page* page = nullptr;
    fz_try(ctx)
        page = fz_load_page(ctx, fzDocument, pageIndex);
    fz_catch(ctx)
    {
        qWarning() << "📄 无法加载页面" << pageIndex << fz_caught_message(ctx);
        page = nullptr;
    }
    loadedPages[pageIndex] = page;
    return page;
}

QSizeF WSDocument::getPageSize(int pageIndex)
{
    QMutexLocker locker(&m_docLock);
    if (!fzDocument)
        return QSizeF(-1, -1);
    auto it = pageSizes.constFind(pageIndex);
    if (it == pageSizes.constEnd())
        return QSizeF(-1, -1);
    return it.value();
}

int WSDocument::getPageCount()
{
    QMutexLocker locker(&m_docLock);
    if (!fzDocument || !m_isOpened)
        return 0;
    if (pageCountCache > 0)
        return pageCountCache;
    fz_context* ctx = fzContext;
    int count = 0;
    fz_try(ctx)
        count = fz_count_pages(ctx, fzDocument);
    fz_catch(ctx)
        count = 0;
    pageCountCache = count;
    return count;
}

float WSDocument::getMaxWidth()
{
    QMutexLocker locker(&m_docLock);
    if (!fzDocument || !m_isOpened)
        return 0;
    if (maxPageWidth <= 0) {
        for (const QSizeF& size : qAsConst(pageSizes))
            maxPageWidth = qMax(maxPageWidth, float(size.width()));
    }
    return maxPageWidth;
}

float WSDocument::getMaxHeight()
{
    QMutexLocker locker(&m_docLock);
    if (!fzDocument || !m_isOpened)
        return 0;
    if (maxPageHeight <= 0) {
        for (const QSizeF& size : qAsConst(pageSizes))
            maxPageHeight = qMax(maxPageHeight, float(size.height()));
    }
    return maxPageHeight;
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
    fz_outline* outline = nullptr;
    fz_var(outline);
    fz_try(ctx)
        outline = fz_load_outline(ctx, fzDocument);
    fz_catch(ctx)
        outline = nullptr;
    if (!outline) {
        qDebug() << "没有目录，返回空的列表";
        return top;
    }

    // Walk the outline with an explicit stack: a deeply nested (or hostile) outline must not
    // overflow the call stack.
    struct Pending {
        fz_outline* node;
        std::shared_ptr<Item> parent;
        int depth;
    };
    QList<Pending> stack;
    stack.append({ outline, nullptr, 0 });
    while (!stack.isEmpty()) {
        Pending p = stack.takeLast();
        QList<std::shared_ptr<Item>>& siblings = p.parent ? p.parent->children : top;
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
            fz_var(targetX); fz_var(targetY);
            fz_try(ctx) {
                page = (node->uri && node->page.page >= 0) ? fz_page_number_from_location(ctx, fzDocument, node->page) : -1;
                // MuPDF gives a /FitR rectangle in the page's own space (y up from the bottom),
                // unlike the other forms: turn its top-left corner into view space.
                if (page >= 0) {
                    const fz_link_dest dest = fz_resolve_link_dest(ctx, fzDocument, node->uri);
                    pdf_document* pdf = pdf_specifics(ctx, fzDocument);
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
            const QSizeF size = pageSizes.value(page);
            item->x = outlineCoordinate(targetX, size.width());
            item->y = outlineCoordinate(targetY, size.height());
            item->isOpen = node->is_open;
            item->depth = p.depth;
            item->parent = p.parent;
            siblings.append(item);
            if (node->down)
                childChains.append({ node->down, item, p.depth + 1 });
        }
        stack.append(childChains);
    }
    fz_drop_outline(ctx, outline);
    return top;
}

ZIDedOutlineModel* WSDocument::outlineModel()
{
    if (outlineModelInstance)
        return outlineModelInstance;
    auto* model = new ZIDedOutlineModel(this);
    model->setOutlineData(wsGetOutline());
    outlineModelInstance = model;
    return model;
}
