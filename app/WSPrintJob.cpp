/*
 * Splits printing into plain steps: choose the pages from the printer's range, expand copies into
 * a send order, then render or copy them through WSPrintPages. A background runner sits on top.
 * start() takes the printer, runs print() on a QThread and emits progress from that thread. The
 * result is posted back to the job's own thread, where m_running and the printer are released
 * before finished is emitted. cancel() sets an atomic flag that the progress callback reads after
 * each page.
 */
#include "WSPrintJob.h"

#include "WSPrintPages.h"

#include <QPageRanges>
#include <QPrinter>

WSPrintJob::WSPrintJob(QObject* parent)
    : QObject(parent)
{
}

WSPrintJob::~WSPrintJob()
{
    // The worker is told to stop and is joined before deletion, so it never outlives the job or
    // the printer it points at.
    if (m_thread) {
        m_cancelled = true;
        m_thread->wait();
        delete m_thread;
    }
}

void WSPrintJob::wait()
{
    if (m_thread)
        m_thread->wait();
}

QList<int> WSPrintJob::pagesToPrint(const QPrinter& printer, int pageCount)
{
    QList<int> pages;
    // Only PageRange mode reads ranges; every other mode prints all pages.
    if (printer.printRange() == QPrinter::PageRange) {
        const QList<QPageRanges::Range> ranges = printer.pageRanges().toRangeList();
        for (const QPageRanges::Range& range : ranges) {
            // Ranges are 1-based and clipped to 1..pageCount, then stored 0-based. With 10 pages,
            // ranges 3-5 and 9-12 give 2, 3, 4, 8, 9.
            for (int page = qMax(1, range.from); page <= qMin(pageCount, range.to); ++page)
                pages << page - 1;
        }
        // With no range list but fromPage set, the from/to pair is used instead. From 2 to 4 gives
        // 1, 2, 3.
        if (ranges.isEmpty() && printer.fromPage() > 0) {
            for (int page = printer.fromPage(); page <= qMin(pageCount, printer.toPage()); ++page)
                pages << page - 1;
        }
        return pages;
    }
    for (int page = 0; page < pageCount; ++page)
        pages << page;
    return pages;
}

QList<int> WSPrintJob::sheets(const QList<int>& pages, int copies, bool collate)
{
    QList<int> sequence;
    // For pages 0 and 1 with 2 copies, collated gives 0 1 0 1 and uncollated gives 0 0 1 1.
    if (collate) {
        for (int c = 0; c < copies; ++c)
            sequence += pages;
    } else {
        for (int page : pages) {
            for (int c = 0; c < copies; ++c)
                sequence << page;
        }
    }
    return sequence;
}

WSPrintJob::Result WSPrintJob::paint(QPagedPaintDevice* device, const QString& localPath, const QString& password,
                                     const QList<int>& sheets, const Progress& progress, QString* error)
{
    WSPrintPages pages;
    const auto opened = pages.open(localPath, password, error);
    // A failed open is converted to a Result by value and returned before anything is painted.
    if (opened != WSPrintPages::Printed)
        return Result(opened);
    return Result(pages.paint(device, sheets, progress, error));
}

WSPrintJob::Result WSPrintJob::writePages(const QString& localPath, const QString& password, const QList<int>& sheets,
                                          const QString& target, const Progress& progress, QString* error)
{
    WSPrintPages pages;
    const auto opened = pages.open(localPath, password, error);
    if (opened != WSPrintPages::Printed)
        return Result(opened);
    return Result(pages.write(sheets, target, progress, error));
}

WSPrintJob::Result WSPrintJob::print(QPrinter* printer, const QString& localPath, const QString& password,
                                     const Progress& progress, QString* error)
{
    QString ignored;
    // A null error pointer is redirected to a local, so every branch can write its message.
    if (!error)
        error = &ignored;
    if (!printer) {
        *error = QStringLiteral("无法连接打印机，打印失败。");
        return Failed;
    }
    WSPrintPages source;
    const auto opened = source.open(localPath, password, error);
    if (opened != WSPrintPages::Printed)
        return Result(opened);
    const QList<int> pages = pagesToPrint(*printer, source.pageCount());
    if (pages.isEmpty()) {
        *error = QStringLiteral("所选页面范围内没有页面。");
        return Failed;
    }
    // A printer that cannot make copies itself gets each copy sent.
    const int copies = printer->supportsMultipleCopies() ? 1 : qBound(1, printer->copyCount(), 999);
    const QList<int> order = sheets(pages, copies, printer->collateCopies());
    // PDF output to a named file copies the document's pages instead of rendering them.
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty())
        return Result(source.write(order, printer->outputFileName(), progress, error));
    // Nothing of a stopped print reaches the printer: it is aborted before the painter ends.
    const Progress stopping = [printer, &progress](int done, int total) {
        // No callback means continue.
        if (!progress || progress(done, total))
            return true;
        printer->abort();
        return false;
    };
    return Result(source.paint(printer, order, stopping, error));
}

void WSPrintJob::start(std::unique_ptr<QPrinter> printer, const QString& localPath, const QString& password)
{
    // A second start while one is running is ignored.
    if (m_running)
        return;
    // A finished earlier thread is joined and freed before a new one replaces it.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_printer = std::move(printer);
    m_cancelled = false;
    m_running = true;
    QPrinter* target = m_printer.get();
    // The raw printer pointer stays valid while m_printer owns it, which lasts until the posted
    // completion resets it.
    m_thread = QThread::create([this, target, localPath, password] {
        QString error;
        const Result result = print(
            target, localPath, password, [this](int done, int total) {
                emit progress(done, total);
                // Emitted on the worker thread. Returning false once cancelled makes print() stop
                // after the current page.
                return !m_cancelled.load();
            },
            &error);
        // The completion is queued to the job's thread, so m_running and m_printer are only
        // changed there.
        QMetaObject::invokeMethod(
            this, [this, result, error] {
                m_running = false;
                m_printer.reset();
                emit finished(int(result), error);
            },
            Qt::QueuedConnection);
    });
    m_thread->start();
}
