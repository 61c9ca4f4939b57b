#include "WSPrintPages.h"

#include "save/WSSaveWriter.h"
#include "WSByteStorage.h"
#include "pdf_page_objects.h"
#include "ws_nested_object_streams.h"
#include "ws_atomic_save.h"
#include "ws_settled_xref.h"
#include "ws_print_pages.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QThread>
#include <cmath>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

struct WSPrintPages::Source
{
    fz_context* ctx = nullptr;
    pdf_document* doc = nullptr;
    int pageCount = 0;

    ~Source()
    {
        if (ctx) {
            pdf_drop_document(ctx, doc);
            fz_drop_context(ctx);
        }
    }
};

namespace {
using Source = WSPrintPages::Source;

// No page image is larger than this many pixels, whatever the paper: a poster-sized sheet at
// 300 dpi is printed at a lower resolution instead.
constexpr qint64 kMaxPixels = 40ll * 1000 * 1000;

std::mutex g_mupdfLocks[FZ_LOCK_MAX];
void lockMupdf(void*, int lock)
{
    g_mupdfLocks[lock].lock();
}
void unlockMupdf(void*, int lock)
{
    g_mupdfLocks[lock].unlock();
}
fz_locks_context g_lockContext { nullptr, lockMupdf, unlockMupdf };

WSPrintPages::Result openSource(const QString& localPath, const QString& password, Source* source, QString* error)
{
    if (localPath.isEmpty() || !QFileInfo(localPath).isFile()) {
        *error = QStringLiteral("文件不存在，无法打印。");
        return WSPrintPages::Failed;
    }
    source->ctx = fz_new_context(nullptr, &g_lockContext, FZ_STORE_DEFAULT);
    if (!source->ctx) {
        *error = QStringLiteral("无法读取文件，打印失败。");
        return WSPrintPages::Failed;
    }
    fz_context* ctx = source->ctx;
    const QByteArray path = QFile::encodeName(localPath);
    const QByteArray pwd = password.toUtf8();
    enum { Readable,
           Locked,
           Unreadable };
    int state = Readable;
    fz_var(state);
    fz_try(ctx) {
        source->doc = pdf_open_document(ctx, path.constData());
        if (pdf_needs_password(ctx, source->doc) && !pdf_authenticate_password(ctx, source->doc, pwd.constData()))
            state = Locked;
        else {
            // A table MuPDF would rebuild halfway through is rebuilt before the pages are counted.
            ws_settle_cross_reference(ctx, source->doc);
            // The pages the tree really holds, not the count the file claims.
            ws_mend_nested_object_streams(ctx, source->doc);
            source->pageCount = ws_repair_page_tree(ctx, source->doc, nullptr);
        }
    }
    fz_catch(ctx)
        state = Unreadable;
    if (state == Locked) {
        *error = QStringLiteral("文件需要密码，无法打印。");
        return WSPrintPages::Failed;
    }
    if (state == Unreadable || source->pageCount <= 0) {
        *error = QStringLiteral("无法读取文件，打印失败。");
        return WSPrintPages::Failed;
    }
    return WSPrintPages::Printed;
}

// A page recorded for printing (annotations as they print), ready to be rasterised elsewhere.
struct Recorded
{
    fz_display_list* list = nullptr;
    fz_rect bounds = fz_empty_rect;
};

Recorded recordPage(fz_context* ctx, pdf_document* doc, int index)
{
    Recorded recorded;
    pdf_page* page = nullptr;
    fz_device* dev = nullptr;
    fz_display_list* list = nullptr;
    fz_var(page);
    fz_var(dev);
    fz_var(list);
    fz_try(ctx) {
        page = pdf_load_page(ctx, doc, index);
        recorded.bounds = pdf_bound_page(ctx, page);
        list = fz_new_display_list(ctx, recorded.bounds);
        dev = fz_new_list_device(ctx, list);
        pdf_run_page_with_usage(ctx, page, dev, fz_identity, "Print", nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_page(ctx, page ? &page->super : nullptr);
    }
    fz_catch(ctx) {
        qWarning() << "打印页面无法读取:" << index + 1 << fz_caught_message(ctx);
        fz_drop_display_list(ctx, list);
        list = nullptr;
    }
    recorded.list = list;
    return recorded;
}

// Rasterises a recorded page to size on a worker thread; takes over ctx (a clone) and the list.
// A page that cannot be drawn comes out white. reuse, when it is of the size, is drawn into
// instead of a new image: a sheet at 300 dpi is 33 MB, and every page of fresh memory costs a
// page fault on first touch (about 8,000 a sheet), which took longer than drawing the page; a
// new sheet has its memory made present in one request instead.
QImage rasterise(fz_context* ctx, Recorded page, QSize size, QImage reuse)
{
    // Drawn straight in the form the printer's engine takes (blue, green, red, opaque), so it is
    // not converted again while the page is being sent.
    const bool reused = reuse.size() == size && reuse.format() == QImage::Format_RGB32;
    QImage image = reused ? std::move(reuse) : QImage(size, QImage::Format_RGB32);
    reuse = QImage();
    if (!ctx || !page.list || image.isNull() || fz_is_empty_rect(page.bounds)) {
        image.fill(Qt::white);
        if (ctx) {
            fz_drop_display_list(ctx, page.list);
            fz_drop_context(ctx);
        }
        return image;
    }
    // Writing the pixels gives the image a new cache key, so the print engine, which keeps the
    // images it has written by that key, never takes this page for the one drawn here before.
    unsigned char* samples = image.bits();
    if (!reused)
        WSByteStorage::makePresent(reinterpret_cast<char*>(samples), image.sizeInBytes());
    const int stride = int(image.bytesPerLine());
    const float sx = float(size.width()) / (page.bounds.x1 - page.bounds.x0);
    const float sy = float(size.height()) / (page.bounds.y1 - page.bounds.y0);
    fz_pixmap* pixmap = nullptr;
    fz_device* dev = nullptr;
    fz_var(pixmap);
    fz_var(dev);
    fz_try(ctx) {
        pixmap = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), size.width(), size.height(), nullptr, 1, stride,
                                         samples);
        // The sheet is made white once, by MuPDF, as it starts drawing on it (whatever the sheet
        // held before, from the page sent earlier, goes).
        fz_clear_pixmap_with_value(ctx, pixmap, 0xff);
        const fz_matrix ctm = fz_pre_translate(fz_scale(sx, sy), -page.bounds.x0, -page.bounds.y0);
        dev = fz_new_draw_device(ctx, ctm, pixmap);
        fz_run_display_list(ctx, page.list, dev, fz_identity, fz_infinite_rect, nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pixmap);
        fz_drop_display_list(ctx, page.list);
    }
    fz_catch(ctx)
        qWarning() << "打印页面无法绘制:" << fz_caught_message(ctx);
    fz_drop_context(ctx);
    return image;
}

WSPrintPages::Result paintOpen(Source& source, QPagedPaintDevice* device, const QList<int>& sheets,
                               const WSPrintPages::Progress& progress, QString* error)
{
    QPainter painter;
    if (!painter.begin(device)) {
        *error = QStringLiteral("无法连接打印机，打印失败。");
        return WSPrintPages::Failed;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // Device pixels: the painter's coordinates start at the printable area's corner.
    const int resolution = qMax(1, device->logicalDpiX());
    const int dpi = qMin(WSPrintPages::kMaxDpi, resolution);
    const QRectF area = QRectF(QPointF(0, 0), QSizeF(device->pageLayout().paintRectPixels(resolution).size()));

    struct Sheet
    {
        QRectF rect; // where on the paper, in device pixels; empty for a blank sheet
        std::future<QImage> image;
    };
    // One sheet is drawn on a worker while the one before it is sent: two sheets at most (an A4
    // page at 300 dpi is 33 MB), each drawn into the memory of the sheet sent before it. Sending
    // (Qt's print engine compresses the sheet) takes longer than drawing, so more sheets ahead
    // would only hold more memory.
    std::deque<Sheet> ahead;
    QImage spare;
    const int total = int(sheets.size());
    int next = 0;
    // Records the next page on this thread (MuPDF's document is used here only) and hands its
    // rasterising to a worker.
    auto startNext = [&] {
        Sheet sheet;
        Recorded page = recordPage(source.ctx, source.doc, sheets.at(next++));
        const float w = page.bounds.x1 - page.bounds.x0;
        const float h = page.bounds.y1 - page.bounds.y0;
        if (page.list && w > 0 && h > 0 && area.width() > 0 && area.height() > 0) {
            // Device pixels per point, the same both ways: the page keeps its proportions.
            const qreal scale = qMin(area.width() / w, area.height() / h);
            const QSizeF target(w * scale, h * scale);
            sheet.rect = QRectF(area.x() + (area.width() - target.width()) / 2,
                                area.y() + (area.height() - target.height()) / 2, target.width(), target.height());
            qreal factor = qreal(dpi) / resolution;
            const qreal pixels = target.width() * factor * target.height() * factor;
            if (pixels > kMaxPixels)
                factor *= std::sqrt(kMaxPixels / pixels);
            const QSize size(qMax(1, int(target.width() * factor)), qMax(1, int(target.height() * factor)));
            fz_context* clone = fz_clone_context(source.ctx);
            if (clone)
                sheet.image = std::async(std::launch::async, rasterise, clone, page, size, std::move(spare));
            else
                fz_drop_display_list(source.ctx, page.list);
            spare = QImage();
        } else {
            fz_drop_display_list(source.ctx, page.list);
        }
        ahead.push_back(std::move(sheet));
    };

    WSPrintPages::Result result = WSPrintPages::Printed;
    for (int i = 0; i < total; ++i) {
        if (ahead.empty())
            startNext();
        Sheet sheet = std::move(ahead.front());
        ahead.pop_front();
        QImage image = sheet.image.valid() ? sheet.image.get() : QImage();
        // The next page is drawn while this one is sent, into the sheet sent last.
        if (next < total)
            startNext();
        if (i > 0 && !device->newPage()) {
            *error = QStringLiteral("打印失败。");
            result = WSPrintPages::Failed;
            break;
        }
        if (!image.isNull()) {
            painter.drawImage(sheet.rect, image);
            spare = std::move(image);
        }
        if (progress && !progress(i + 1, total)) {
            result = WSPrintPages::Cancelled;
            break;
        }
    }
    // Pages still being drawn finish before their document goes away.
    for (Sheet& sheet : ahead) {
        if (sheet.image.valid())
            sheet.image.wait();
    }
    if (!painter.end() && result == WSPrintPages::Printed) {
        *error = QStringLiteral("打印失败。");
        result = WSPrintPages::Failed;
    }
    return result;
}

struct CopyProgress
{
    const WSPrintPages::Progress* progress;
};

int copyProgress(void* opaque, int done, int total)
{
    const auto* state = static_cast<const CopyProgress*>(opaque);
    return (*state->progress)(done, total) ? 1 : 0;
}

WSPrintPages::Result writeOpen(Source& source, const QList<int>& sheets, const QString& target,
                               const WSPrintPages::Progress& progress, QString* error)
{
    fz_context* ctx = source.ctx;
    const std::vector<int> pages(sheets.begin(), sheets.end());
    const QByteArray path = QFile::encodeName(target);
    CopyProgress state { &progress };
    int written = -1;
    int code = 0;
    fz_var(written);
    fz_var(code);
    fz_try(ctx)
        written = ws_write_pages_atomic(ctx, source.doc, pages.data(), int(pages.size()), path.constData(),
                                        progress ? copyProgress : nullptr, &state);
    fz_catch(ctx) {
        code = ws_atomic_last_error();
        qWarning() << "打印到文件失败:" << target << fz_caught_message(ctx);
    }
    if (written == 1)
        return WSPrintPages::Cancelled;
    if (written != 0) {
        *error = code ? QStringLiteral("打印失败：%1，文件“%2”保持不变。").arg(WSSaveWriter::describe(code), QFileInfo(target).fileName())
                      : QStringLiteral("打印失败：无法生成文件“%1”。").arg(QFileInfo(target).fileName());
        return WSPrintPages::Failed;
    }
    return WSPrintPages::Printed;
}

} // namespace

WSPrintPages::WSPrintPages()
    : m_source(new Source)
{
}

WSPrintPages::~WSPrintPages()
{
    delete m_source;
}

int WSPrintPages::pageCount() const
{
    return m_source->pageCount;
}

WSPrintPages::Result WSPrintPages::open(const QString& localPath, const QString& password, QString* error)
{
    QString ignored;
    delete m_source;
    m_source = new Source;
    return openSource(localPath, password, m_source, error ? error : &ignored);
}

namespace {

bool validSheets(const QList<int>& sheets, int pageCount, QString* error)
{
    for (int page : sheets) {
        if (page < 0 || page >= pageCount) {
            *error = QStringLiteral("所选页面范围内没有页面。");
            return false;
        }
    }
    if (sheets.isEmpty()) {
        *error = QStringLiteral("所选页面范围内没有页面。");
        return false;
    }
    return true;
}

} // namespace

WSPrintPages::Result WSPrintPages::paint(QPagedPaintDevice* device, const QList<int>& sheets, const Progress& progress,
                                         QString* error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (!m_source->doc) {
        *error = QStringLiteral("无法读取文件，打印失败。");
        return Failed;
    }
    if (!validSheets(sheets, m_source->pageCount, error))
        return Failed;
    if (!device) {
        *error = QStringLiteral("无法连接打印机，打印失败。");
        return Failed;
    }
    return paintOpen(*m_source, device, sheets, progress, error);
}

WSPrintPages::Result WSPrintPages::write(const QList<int>& sheets, const QString& target, const Progress& progress,
                                         QString* error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (!m_source->doc) {
        *error = QStringLiteral("无法读取文件，打印失败。");
        return Failed;
    }
    if (!validSheets(sheets, m_source->pageCount, error))
        return Failed;
    return writeOpen(*m_source, sheets, target, progress, error);
}
