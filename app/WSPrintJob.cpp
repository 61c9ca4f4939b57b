#include "WSPrintJob.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageRanges>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace {

// No page image is larger than this many pixels, whatever the paper: a poster-sized sheet at
// 300 dpi is printed at a lower resolution instead.
constexpr qint64 kMaxPixels = 40ll * 1000 * 1000;

// The mode a new file gets from this process (0666 less the umask).
QFile::Permissions newFilePermissions()
{
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(value);
            }
        }
    }
    const mode_t mode = 0666 & ~mask;
    QFile::Permissions permissions;
    if (mode & S_IRUSR) permissions |= QFile::ReadOwner | QFile::ReadUser;
    if (mode & S_IWUSR) permissions |= QFile::WriteOwner | QFile::WriteUser;
    if (mode & S_IRGRP) permissions |= QFile::ReadGroup;
    if (mode & S_IWGRP) permissions |= QFile::WriteGroup;
    if (mode & S_IROTH) permissions |= QFile::ReadOther;
    if (mode & S_IWOTH) permissions |= QFile::WriteOther;
    return permissions;
}

// Paints the pages; the printer is set up and not yet active.
WSPrintJob::Result paintPages(QPrinter* printer, QPdfDocument& document, const QList<int>& pages, int copies,
                              bool collate, const WSPrintJob::Progress& progress, QString* error)
{
    QPainter painter;
    if (!painter.begin(printer)) {
        *error = QStringLiteral("无法连接打印机，打印失败。");
        return WSPrintJob::Failed;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    QList<int> sequence;
    if (collate) {
        for (int c = 0; c < copies; ++c)
            sequence += pages;
    } else {
        for (int page : pages) {
            for (int c = 0; c < copies; ++c)
                sequence << page;
        }
    }

    const int resolution = qMax(1, printer->resolution());
    const int dpi = qMin(WSPrintJob::kMaxDpi, resolution);
    const QRectF area = QRectF(QPointF(0, 0), QSizeF(printer->pageLayout().paintRectPixels(resolution).size()));
    const int total = int(sequence.size());
    for (int i = 0; i < total; ++i) {
        if (i > 0 && !printer->newPage()) {
            painter.end();
            *error = QStringLiteral("打印失败。");
            return WSPrintJob::Failed;
        }
        const QSizeF points = document.pagePointSize(sequence.at(i));
        if (points.width() > 0 && points.height() > 0 && area.width() > 0 && area.height() > 0) {
            // Device pixels per point, the same both ways: the page keeps its proportions.
            const qreal scale = qMin(area.width() / points.width(), area.height() / points.height());
            const QSizeF target(points.width() * scale, points.height() * scale);
            const QRectF rect(area.x() + (area.width() - target.width()) / 2,
                              area.y() + (area.height() - target.height()) / 2, target.width(), target.height());
            qreal factor = qreal(dpi) / resolution;
            const qreal pixels = target.width() * factor * target.height() * factor;
            if (pixels > kMaxPixels)
                factor *= std::sqrt(kMaxPixels / pixels);
            const QSize size(qMax(1, int(target.width() * factor)), qMax(1, int(target.height() * factor)));
            const QImage rendered = document.render(sequence.at(i), size);
            if (!rendered.isNull()) {
                QImage sheet(size, QImage::Format_RGB32);
                sheet.fill(Qt::white);
                {
                    QPainter onSheet(&sheet);
                    onSheet.drawImage(0, 0, rendered);
                }
                painter.drawImage(rect, sheet);
            }
        }
        if (progress && !progress(i + 1, total)) {
            painter.end();
            return WSPrintJob::Cancelled;
        }
    }
    if (!painter.end()) {
        *error = QStringLiteral("打印失败。");
        return WSPrintJob::Failed;
    }
    return WSPrintJob::Printed;
}

} // namespace

WSPrintJob::WSPrintJob(QObject* parent)
    : QObject(parent)
{
}

WSPrintJob::~WSPrintJob()
{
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
    if (printer.printRange() == QPrinter::PageRange) {
        const QList<QPageRanges::Range> ranges = printer.pageRanges().toRangeList();
        for (const QPageRanges::Range& range : ranges) {
            for (int page = qMax(1, range.from); page <= qMin(pageCount, range.to); ++page)
                pages << page - 1;
        }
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

WSPrintJob::Result WSPrintJob::print(QPrinter* printer, const QString& localPath, const QString& password,
                                     const Progress& progress, QString* error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (!printer || localPath.isEmpty() || !QFileInfo(localPath).isFile()) {
        *error = QStringLiteral("文件不存在，无法打印。");
        return Failed;
    }
    QPdfDocument document;
    if (!password.isEmpty())
        document.setPassword(password);
    const QPdfDocument::Error loadError = document.load(localPath);
    if (loadError == QPdfDocument::Error::IncorrectPassword) {
        *error = QStringLiteral("文件需要密码，无法打印。");
        return Failed;
    }
    if (loadError != QPdfDocument::Error::None || document.pageCount() <= 0) {
        *error = QStringLiteral("无法读取文件，打印失败。");
        return Failed;
    }
    const QList<int> pages = pagesToPrint(*printer, document.pageCount());
    if (pages.isEmpty()) {
        *error = QStringLiteral("所选页面范围内没有页面。");
        return Failed;
    }
    // A printer that cannot make copies itself gets each copy painted.
    const int copies = printer->supportsMultipleCopies() ? 1 : qBound(1, printer->copyCount(), 999);
    const bool collate = printer->collateCopies();

    const bool toFile = printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty();
    if (!toFile)
        return paintPages(printer, document, pages, copies, collate, progress, error);

    // Printing to a file: written beside the target, renamed over it when complete.
    const QString target = printer->outputFileName();
    const QFileInfo targetInfo(target);
    const QString real = targetInfo.isSymLink() && targetInfo.exists() ? targetInfo.canonicalFilePath()
                                                                        : targetInfo.absoluteFilePath();
    const QFileInfo realInfo(real);
    if (realInfo.exists() && !realInfo.isWritable()) {
        *error = QStringLiteral("文件“%1”是只读的，无法写入。").arg(realInfo.fileName());
        return Failed;
    }
    QTemporaryFile temp(realInfo.absolutePath() + QStringLiteral("/.") + realInfo.fileName()
                        + QStringLiteral(".XXXXXX.pdf"));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        *error = QStringLiteral("无法写入“%1”所在的文件夹。").arg(realInfo.fileName());
        return Failed;
    }
    const QString tempName = temp.fileName();
    temp.close();
    printer->setOutputFileName(tempName);
    Result result = paintPages(printer, document, pages, copies, collate, progress, error);
    printer->setOutputFileName(target);
    if (result == Printed) {
        const QFile::Permissions mode = realInfo.exists() ? QFile::permissions(real) : newFilePermissions();
        QFile::setPermissions(tempName, mode);
        if (std::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(real).constData()) != 0) {
            qWarning() << "打印文件改名失败:" << real << std::strerror(errno);
            *error = QStringLiteral("无法写入“%1”。").arg(realInfo.fileName());
            result = Failed;
        }
    }
    if (result != Printed)
        QFile::remove(tempName);
    return result;
}

void WSPrintJob::start(std::unique_ptr<QPrinter> printer, const QString& localPath, const QString& password)
{
    if (m_running)
        return;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    m_printer = std::move(printer);
    m_cancelled = false;
    m_running = true;
    QPrinter* target = m_printer.get();
    m_thread = QThread::create([this, target, localPath, password] {
        QString error;
        const Result result = print(target, localPath, password, [this](int done, int total) {
            emit progress(done, total);
            return !m_cancelled.load();
        }, &error);
        QMetaObject::invokeMethod(this, [this, result, error] {
            m_running = false;
            m_printer.reset();
            emit finished(int(result), error);
        }, Qt::QueuedConnection);
    });
    m_thread->start();
}
