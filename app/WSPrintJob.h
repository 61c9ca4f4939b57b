#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPrinter;

// Prints a PDF file as it is on disk, through WSPrintPages: to a printer the pages are rendered
// at its resolution, to a PDF file the document's own pages are copied. The page range and the
// copies come from the printer's settings (the print dialog's choices); copies the printer
// cannot make itself are sent again.
class WSPrintJob : public QObject
{
    Q_OBJECT
public:
    enum Result { Printed = 0,
                  Cancelled = 1,
                  Failed = 2 };
    Q_ENUM(Result)

    explicit WSPrintJob(QObject* parent = nullptr);
    ~WSPrintJob() override;

    // Called after each page done with the pages done and the pages in all; false stops.
    using Progress = std::function<bool(int done, int total)>;

    // The work, on the calling thread. error receives a message for the user on failure.
    static Result print(QPrinter* printer, const QString& localPath, const QString& password,
                        const Progress& progress, QString* error);
    // The 0-based pages the printer's range chooses, in order, within the file's pageCount pages.
    static QList<int> pagesToPrint(const QPrinter& printer, int pageCount);
    // The pages in the order they are sent, copies included.
    static QList<int> sheets(const QList<int>& pages, int copies, bool collate);

    // Renders the given pages (0-based, in order) onto any paged device, one page each; the
    // device is not yet being painted on.
    static Result paint(QPagedPaintDevice* device, const QString& localPath, const QString& password,
                        const QList<int>& sheets, const Progress& progress, QString* error);
    // Writes the given pages of the file itself to a PDF file at target.
    static Result writePages(const QString& localPath, const QString& password, const QList<int>& sheets,
                             const QString& target, const Progress& progress, QString* error);

    // Runs print() on a thread of its own; the job owns the printer until finished is emitted.
    void start(std::unique_ptr<QPrinter> printer, const QString& localPath, const QString& password);
    bool isRunning() const { return m_running; }
    // Stops after the page being done.
    void cancel() { m_cancelled = true; }
    // Blocks until the thread has ended (finished is still delivered through the event loop).
    void wait();

signals:
    void progress(int done, int total);
    // result is a Result; message is empty unless it failed.
    void finished(int result, const QString& message);

private:
    std::unique_ptr<QPrinter> m_printer;
    QThread* m_thread = nullptr;
    std::atomic<bool> m_cancelled { false };
    bool m_running = false;
};
