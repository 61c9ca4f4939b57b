#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

class QPrinter;

// Prints a PDF file as it is on disk: each chosen page is rendered with the Qt PDF module at no
// more than 300 dpi, fitted to the printable area of the paper without stretching and centred,
// one page at a time, so memory stays the same whatever the file's length. The page range and
// the copies come from the printer's settings (the print dialog's choices); copies the printer
// cannot make itself are painted here.
//
// Output to a PDF file goes to a temporary file beside the target that replaces it only when
// every page is done: a cancelled or failed print leaves an existing file untouched.
class WSPrintJob : public QObject
{
    Q_OBJECT
public:
    enum Result { Printed = 0, Cancelled = 1, Failed = 2 };
    Q_ENUM(Result)

    // The largest resolution pages are rendered at.
    static constexpr int kMaxDpi = 300;

    explicit WSPrintJob(QObject* parent = nullptr);
    ~WSPrintJob() override;

    // Called after each painted page with the pages done and the pages in all; false stops.
    using Progress = std::function<bool(int done, int total)>;

    // The work, on the calling thread. error receives a message for the user on failure.
    static Result print(QPrinter* printer, const QString& localPath, const QString& password,
                        const Progress& progress, QString* error);
    // The 0-based pages the printer's range chooses, in order, within the file's pageCount pages.
    static QList<int> pagesToPrint(const QPrinter& printer, int pageCount);

    // Runs print() on a thread of its own; the job owns the printer until finished is emitted.
    void start(std::unique_ptr<QPrinter> printer, const QString& localPath, const QString& password);
    bool isRunning() const { return m_running; }
    // Stops after the page being painted.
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
