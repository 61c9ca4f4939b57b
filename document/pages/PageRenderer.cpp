// Page rendering and the page-image cache.
#include "pages/PageRenderer.h"
#include "pages/PageImageBuffers.h"
#include "pages/PageNote.h"
#include "pages/PageRenderGeometry.h"
#include "pages/RenderCancel.h"
#include "pages/RenderDeadline.h"
#include "WSDocument.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <QUrl>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstring>
#include <vector>

namespace {

// A rendering's cookie reachable by its cancel for as long as the rendering runs.
struct CancelAttachment
{
    CancelAttachment(RenderCancel* cancel, fz_cookie* cookie)
        : m_cancel(cancel)
    {
        if (m_cancel)
            m_cancel->attach(cookie);
    }
    ~CancelAttachment()
    {
        if (m_cancel)
            m_cancel->detach();
    }
    CancelAttachment(const CancelAttachment&) = delete;
    CancelAttachment& operator=(const CancelAttachment&) = delete;
    RenderCancel* m_cancel;
};

// What is taken from the document under its lock: display lists own everything they need, so
// rasterising runs without the lock.
struct PageLists
{
    fz_display_list* contents = nullptr;
    fz_display_list* extras = nullptr; // the annotations and widgets drawn into the image
    fz_rect bound = fz_empty_rect;
    bool cutShort = false; // recording stopped at an error: the lists hold what came before
};

bool isSkipped(const int* skip, int count, int num)
{
    for (int i = 0; i < count; ++i) {
        if (skip[i] == num)
            return true;
    }
    return false;
}

// Records the page's annotations and widgets, except the ones whose object numbers are in skip
// (those the view shows as items). MuPDF leaves out the hidden ones itself.
void recordAnnotations(fz_context* ctx, fz_page* page, fz_device* dev, const int* skip, int skipCount,
                       fz_cookie* cookie)
{
    pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page);
    if (!pdfPage) {
        fz_run_page_annots(ctx, page, dev, fz_identity, cookie);
        fz_run_page_widgets(ctx, page, dev, fz_identity, cookie);
        return;
    }
    for (pdf_annot* a = pdf_first_annot(ctx, pdfPage); a; a = pdf_next_annot(ctx, a)) {
        if (!isSkipped(skip, skipCount, pdf_to_num(ctx, pdf_annot_obj(ctx, a))))
            pdf_run_annot(ctx, a, dev, fz_identity, cookie);
    }
    for (pdf_annot* w = pdf_first_widget(ctx, pdfPage); w; w = pdf_next_widget(ctx, w)) {
        if (!isSkipped(skip, skipCount, pdf_to_num(ctx, pdf_annot_obj(ctx, w))))
            pdf_run_annot(ctx, w, dev, fz_identity, cookie);
    }
}

// Records the page's contents into lists->contents with the cookie, and its annotations and
// widgets (except skip) into lists->extras. A page without a readable object records nothing.
// An error part-way keeps what was recorded before it. Throws when the page cannot be recorded
// at all.
void recordPage(fz_context* ctx, fz_page* page, PageLists* lists, const int* skip, int skipCount, fz_cookie* cookie)
{
    pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page);
    // MuPDF loads a page whose object cannot be read as an empty page of its default size.
    if (pdfPage && !pdf_is_dict(ctx, pdfPage->obj))
        return;
    lists->bound = fz_bound_page(ctx, page);
    lists->contents = fz_new_display_list(ctx, lists->bound);
    fz_device* dev = nullptr;
    fz_var(dev);
    fz_try(ctx) {
        dev = fz_new_list_device(ctx, lists->contents);
        fz_run_page_contents(ctx, page, dev, fz_identity, cookie);
        fz_close_device(ctx, dev);
        fz_drop_device(ctx, dev);
        dev = nullptr;
        lists->extras = fz_new_display_list(ctx, lists->bound);
        dev = fz_new_list_device(ctx, lists->extras);
        recordAnnotations(ctx, page, dev, skip, skipCount, cookie);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
        fz_drop_device(ctx, dev);
    fz_catch(ctx) {
        if (fz_caught(ctx) == FZ_ERROR_TRYLATER)
            fz_rethrow(ctx);
        lists->cutShort = true;
    }
}

// Rasterises the lists into image (Format_RGB32, already sized). Drops nothing.
bool rasterise(fz_context* ctx, const PageLists& lists, float zoom, const QRectF& clip, QImage* image, fz_cookie* cookie)
{
    unsigned char* samples = image->bits();
    const int w = image->width();
    const int h = image->height();
    const int stride = int(image->bytesPerLine());
    const float dx = float(clip.left()) * zoom;
    const float dy = float(clip.top()) * zoom;
    fz_matrix ctm = fz_concat(fz_translate(-lists.bound.x0, -lists.bound.y0), fz_scale(zoom, zoom));
    ctm = fz_concat(ctm, fz_translate(-dx, -dy));
    const fz_rect area = fz_make_rect(0, 0, float(w), float(h));
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    bool ok = true;
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx) {
        // BGRA with alpha is the byte order of QImage::Format_RGB32; opaque white underneath.
        // Every byte of opaque white is 0xFF: one memset over the image's own rows, where MuPDF's
        // clear of a pixmap with alpha goes pixel by pixel (a tenth of a page's drawing time).
        std::memset(samples, 0xFF, size_t(stride) * size_t(h));
        pix = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), w, h, nullptr, 1, stride, samples);
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        fz_run_display_list(ctx, lists.contents, dev, ctm, area, cookie);
        if (lists.extras)
            fz_run_display_list(ctx, lists.extras, dev, ctm, area, cookie);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        ok = false;
    }
    return ok;
}

void dropLists(fz_context* ctx, PageLists& lists)
{
    fz_drop_display_list(ctx, lists.contents);
    fz_drop_display_list(ctx, lists.extras);
    lists.contents = nullptr;
    lists.extras = nullptr;
}

} // namespace

PageRenderer::PageRenderer(WSDocument& doc)
    : m_doc(doc)
{
}

QString PageRenderer::cacheFolder(bool isTmp)
{
    QString path;
    {
        QMutexLocker locker(&m_pathMutex);
        path = m_doc.filePath;
    }
    return PageImageCache::folderFor(path, isTmp);
}

QString PageRenderer::cachePath(int pageNum, float scale, bool isThum, float width, float height, float pdfX,
                                float pdfY)
{
    const QString folder = cacheFolder(false);
    const QString name = PageImageCache::fileName(pageNum, scale, isThum, width, height, pdfX, pdfY);
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

void PageRenderer::clear()
{
    qDebug() << "clearImgCache";
    // The epoch is raised under the cache's lock: a rendering of the old state can then neither
    // land in the folder nor be drawn.
    QMutexLocker locker(&m_doc.m_docLock);
    const QString folder = PageImageCache::folderPathFor(m_doc.filePath, false);
    m_cache.clear(folder, [this]() { m_doc.bumpContentEpoch(); });
}

void PageRenderer::clearPages(const QSet<int>& pages)
{
    // As clear(): the epoch goes up under the cache's lock, so a rendering of the old
    // state neither lands nor is drawn; the other pages' images stay and are found again.
    QMutexLocker locker(&m_doc.m_docLock);
    const QString folder = PageImageCache::folderPathFor(m_doc.filePath, false);
    m_cache.removePages(folder, pages, [this]() { m_doc.bumpContentEpoch(); });
}

void PageRenderer::updateCachePrivacy()
{
    const bool memoryOnly = m_doc.m_passwords.haveOpen();
    if (m_cache.memoryOnly() == memoryOnly)
        return;
    // Pages of a document that needs a password to open stay in memory; what was written
    // before it needed one goes with the folder.
    m_cache.setMemoryOnly(memoryOnly);
    m_doc.clearImgCache();
}

quint32 PageRenderer::kindMask(const QList<int>& kinds)
{
    quint32 mask = 0;
    for (int kind : kinds) {
        if (kind > 0 && kind < 32)
            mask |= 1u << kind;
    }
    return mask;
}

void PageRenderer::setPageItemKinds(const QList<int>& kinds)
{
    const quint32 mask = kindMask(kinds);
    if (m_pageItemKinds.exchange(mask) == mask)
        return;
    // Images drawn for the old kinds would show some annotations twice, or not at all.
    QMutexLocker locker(&m_doc.m_docLock);
    const QString folder = PageImageCache::folderPathFor(m_doc.filePath, false);
    m_cache.clear(folder, [this]() { m_doc.bumpContentEpoch(); });
}

QString PageRenderer::previewImageUrl(int page, float scale, bool isThumb, int width, int height, bool fresh)
{
    if (width <= 0 || height <= 0)
        return QString();
    const QString path = cachePath(page, scale, isThumb, width, height, 0, 0);
    if (fresh)
        deleteFile(path);
    if (getCachedPageImage(page, scale, isThumb, width, height, 0, 0, width, height).isNull() || !QFile::exists(path))
        return QString();
    QUrl url = QUrl::fromLocalFile(path);
    if (fresh)
        url.setQuery(QStringLiteral("v=%1").arg(++m_previewVersion));
    return url.toString();
}

void PageRenderer::deleteFile(const QString& path)
{
    QFile file(path);
    if (!file.exists()) {
        qDebug() << "文件不存在:" << path;
        return;
    }
    if (m_cache.remove(path)) {
        qDebug() << "文件删除成功:" << path;
        return;
    }
    const bool writable = QFileInfo(path).permissions() & QFileDevice::WriteOwner;
    qWarning() << "无法删除文件:" << path << ", 错误码:" << file.error() << ", 是否可写:"
               << (writable ? "true" : "false");
}

QString PageRenderer::saveImageToFile(const QImage& image, int pageNum, float scale, bool isThumb, float width, float height,
                                      float pdfX, float pdfY)
{
    const QString path = cachePath(pageNum, scale, isThumb, width, height, pdfX, pdfY);
    switch (m_cache.store(path, image)) {
    case PageImageCache::Stored:
        return path;
    case PageImageCache::AlreadyExists:
        qWarning() << "文件已存在，跳过保存操作" << path;
        return path;
    case PageImageCache::Stale:
    case PageImageCache::Failed:
        break;
    }
    emit m_doc.errorOccurred(QStringLiteral("保存图像失败"));
    return QString();
}

QImage PageRenderer::renderImage(int pageNumber, bool isThumb, float width, float height, float pdfX, float pdfY,
                                 float pdfWidth, float pdfHeight, const quint64* epoch, bool* stale,
                                 QString* errorOut, RenderCancel* cancel)
{
    // A page view shows the file's annotations that became items as those items; every other
    // annotation and widget of the page is drawn into the image, as other readers show it.
    // Thumbnails have no items over them and show everything.
    std::vector<int> skip;
    if (!isThumb)
        skip = m_doc.m_pageItems.store().annotNums(pageNumber, pageItemKinds());
    const int* skipData = skip.data();
    const int skipCount = int(skip.size());

    // Under the document lock: the page's display lists. Everything after runs without it.
    // Recording and drawing each have a deadline: a page whose contents never end gives back the
    // lock, and then the worker, with what was drawn by then.
    QString error;
    fz_context* ctx = nullptr;
    PageLists lists;
    fz_cookie cookie = {};
    fz_cookie* cookiePtr = &cookie;
    const CancelAttachment attachment(cancel, &cookie);
    bool abandoned = false;
    QSizeF tableSize;
    {
        QMutexLocker locker(&m_doc.m_docLock);
        RenderDeadline deadline(&cookie, RenderDeadline::lockedLimit());
        if (epoch && m_doc.contentEpoch() != *epoch) {
            *stale = true;
            return QImage();
        }
        if (!m_doc.m_isOpened || !m_doc.fzDocument || !m_doc.fzContext)
            error = QStringLiteral("文档未打开: ") + m_doc.filePath;
        else if (pageNumber < 0 || pageNumber >= m_doc.knownPageCount())
            error = QStringLiteral("页面编号超出范围: ") + QString::number(pageNumber);
        else
            ctx = fz_clone_context(m_doc.fzContext);
        tableSize = m_doc.m_pageTable.size(pageNumber);
        if (ctx) {
            fz_page* page = nullptr;
            fz_var(page);
            fz_var(ctx);
            fz_var(skipData);
            fz_var(cookiePtr);
            fz_try(ctx) {
                page = fz_load_page(ctx, m_doc.fzDocument, pageNumber);
                recordPage(ctx, page, &lists, skipData, isThumb ? 0 : skipCount, cookiePtr);
                // The page's text, when it is asked for next, comes from this recording (that
                // of a page abandoned at its deadline too: reading it again would take as long).
                if (lists.contents && !lists.cutShort && !isThumb && !m_doc.m_text.store().contains(pageNumber))
                    m_doc.m_text.lists().keep(ctx, pageNumber, m_doc.contentEpoch(), lists.contents);
            }
            fz_always(ctx)
                fz_drop_page(ctx, page);
            fz_catch(ctx) {
                dropLists(ctx, lists);
                lists.cutShort = false;
            }
        }
        abandoned = deadline.expired();
    }
    if (cancel && cancel->cancelled()) {
        // Nobody wants this page any more: what was recorded is not drawn.
        if (ctx) {
            dropLists(ctx, lists);
            fz_drop_context(ctx);
        }
        *stale = true;
        return QImage();
    }
    if (!error.isEmpty()) {
        if (errorOut)
            *errorOut = error;
        else
            emit m_doc.errorOccurred(error);
        return QImage();
    }
    // A page MuPDF cannot load or record at all (a damaged page object) is shown as an empty page
    // of the size the page table gives it, which says so; the user is also told which page, once.
    const bool damaged = ctx && !lists.contents;
    if (damaged)
        lists.bound = fz_make_rect(0, 0, float(tableSize.width()), float(tableSize.height()));
    QImage result;
    if (ctx) {
        const double pageW = double(lists.bound.x1) - lists.bound.x0;
        const double pageH = double(lists.bound.y1) - lists.bound.y0;
        // Thumbnails are drawn at their own size; page views never below 72 dpi.
        const float zoom = isThumb ? PageRenderGeometry::thumbZoomFor(pageW, pageH, pdfWidth)
                                   : PageRenderGeometry::zoomFor(pageW, pageH, pdfWidth);
        const QRectF clip = PageRenderGeometry::clipRect(pageW, pageH, width, height, pdfX, pdfY, pdfWidth, pdfHeight);
        const QSize size = PageRenderGeometry::pixelSize(clip, zoom);
        if (pageW > 0 && pageH > 0 && size.width() > 0 && size.height() > 0) {
            QImage image = PageImageBuffers::take(size);
            if (!image.isNull()) {
                bool drawn = true;
                if (damaged) {
                    image.fill(Qt::white);
                } else {
                    cookie.abort = 0; // what was recorded is drawn, whatever the recording's end
                    if (cancel)
                        cancel->rearm();
                    RenderDeadline deadline(&cookie);
                    drawn = rasterise(ctx, lists, zoom, clip, &image, &cookie);
                    abandoned = abandoned || deadline.expired();
                }
                if (cancel && cancel->cancelled()) {
                    // Stopped half drawn: neither shown nor cached.
                    dropLists(ctx, lists);
                    fz_drop_context(ctx);
                    *stale = true;
                    return QImage();
                }
                PageNote::Kind note = PageNote::None;
                if (damaged)
                    note = PageNote::Damaged;
                else if (abandoned)
                    note = PageNote::Abandoned;
                else if (!drawn || lists.cutShort || cookie.errors > 0)
                    note = PageNote::Partial;
                if (note != PageNote::None) {
                    qWarning() << "📄 页面未能完整绘制:" << pageNumber + 1 << PageNote::text(note) << "错误数:" << cookie.errors;
                    PageNote::draw(&image, note, QSizeF(pageW, pageH), clip, zoom, isThumb);
                }
                result = image;
            }
        }
        dropLists(ctx, lists);
        fz_drop_context(ctx);
    }
    if (damaged) {
        const QString message = damagedPageText(pageNumber);
        if (errorOut)
            *errorOut = message;
        else
            emit m_doc.errorOccurred(message);
        noticePageFailure(message);
    }
    return result;
}

QString PageRenderer::damagedPageText(int pageNumber)
{
    return QStringLiteral("第 %1 页已损坏，无法显示").arg(pageNumber + 1);
}

void PageRenderer::noticePageFailure(const QString& message)
{
    if (m_pageFailureNoticed.exchange(true))
        return;
    if (QThread::currentThread() == m_doc.thread()) {
        emit m_doc.pageFailureNotice(message);
        return;
    }
    // From the render worker: the document outlives its running request, and a call queued to
    // a document that is gone is dropped with it.
    QMetaObject::invokeMethod(
        &m_doc, [this, message]() { emit m_doc.pageFailureNotice(message); }, Qt::QueuedConnection);
}

PageRenderer::RenderOutcome PageRenderer::renderCached(int pageNumber, float scale, bool isThumb, float width, float height,
                                                       float pdfX, float pdfY, float pdfWidth, float pdfHeight,
                                                       quint64 epoch, bool hold, RenderCancel* cancel)
{
    RenderOutcome out;
    if (m_doc.contentEpoch() != epoch) {
        out.stale = true;
        return out;
    }
    const QString path = cachePath(pageNumber, scale, isThumb, width, height, pdfX, pdfY);
    if (m_cache.contains(path)) {
        out.image = m_cache.load(path, 500);
        if (out.image.isNull()) {
            qWarning() << "加载缓存图像失败，路径:" << path;
            out.failed = true;
        }
        return out;
    }

    out.image = renderImage(pageNumber, isThumb, width, height, pdfX, pdfY, pdfWidth, pdfHeight, &epoch, &out.stale,
                            &out.error, cancel);
    if (out.stale)
        return out;
    if (out.image.isNull()) {
        out.failed = true;
        return out;
    }
    if (hold) {
        if (m_cache.hold(path, out.image, [this, epoch]() { return m_doc.contentEpoch() == epoch; }))
            out.heldPath = path;
        else
            out.stale = true;
        return out;
    }
    switch (m_cache.store(path, out.image, [this, epoch]() { return m_doc.contentEpoch() == epoch; })) {
    case PageImageCache::Stored:
    case PageImageCache::AlreadyExists:
        break;
    case PageImageCache::Stale:
        out.stale = true;
        break;
    case PageImageCache::Failed:
        out.error = QStringLiteral("保存图像失败");
        break;
    }
    return out;
}

QString PageRenderer::storeHeldImage(const QString& path, quint64 epoch)
{
    const auto result = m_cache.storeHeld(path, [this, epoch]() { return m_doc.contentEpoch() == epoch; });
    return result == PageImageCache::Failed ? QStringLiteral("保存图像失败") : QString();
}

QImage PageRenderer::getCachedPageImage(int pageNumber, float scale, bool isThumb, float width, float height, float pdfX,
                                        float pdfY, float pdfWidth, float pdfHeight)
{
    if (!isThumb && QThread::currentThread() == m_doc.thread())
        m_doc.ensurePageImported(pageNumber);
    const RenderOutcome out
        = renderCached(pageNumber, scale, isThumb, width, height, pdfX, pdfY, pdfWidth, pdfHeight, m_doc.contentEpoch());
    reportError(out.error);
    // Text after the image, so the first image of a page is not held up by it.
    if (!out.failed && !out.stale)
        reportError(m_doc.tryLoadTextInfo(nullptr, pageNumber));
    return out.image;
}

QImage PageRenderer::renderPageToImage(int pageNumber, double scale, bool isThumb, float width, float height, float pdfX,
                                       float pdfY, float pdfWidth, float pdfHeight)
{
    Q_UNUSED(scale);
    // The image leaves out the annotations shown as items: the page's are made first.
    if (!isThumb && QThread::currentThread() == m_doc.thread())
        m_doc.ensurePageImported(pageNumber);
    const QImage image = renderImage(pageNumber, isThumb, width, height, pdfX, pdfY, pdfWidth, pdfHeight, nullptr, nullptr, nullptr);
    if (!image.isNull())
        reportError(m_doc.tryLoadTextInfo(nullptr, pageNumber));
    return image;
}

void PageRenderer::reportError(const QString& error)
{
    if (!error.isEmpty())
        emit m_doc.errorOccurred(error);
}
