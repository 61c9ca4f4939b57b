#pragma once

#include <QList>
#include <QString>
#include <functional>

class QPagedPaintDevice;

// The work of printing a PDF file as it is on disk, over MuPDF in a context of the print's own
// (everything it held is given back when the object goes).
//
// On paper (any paged device: a printer, a PDF writer), each page is rendered at the device's
// resolution, never above it and at most kMaxDpi, on a worker thread while the page before it is
// being painted (two sheets in memory at most), and fitted to the printable area without
// stretching, centred; memory stays the same whatever the file's length.
//
// To a PDF file, the chosen pages of the document itself are copied into a new file (text stays
// text, the file stays small), written through the same atomic replacement as every save: an
// existing file is replaced only by a complete one that opens again, and a cancelled or failed
// print leaves it untouched with nothing beside it.
class WSPrintPages
{
public:
    enum Result { Printed = 0,
                  Cancelled = 1,
                  Failed = 2 };
    // Called after each page done with the pages done and the pages in all; false stops.
    using Progress = std::function<bool(int done, int total)>;
    // The largest resolution pages are rendered at.
    static constexpr int kMaxDpi = 300;

    WSPrintPages();
    ~WSPrintPages();
    WSPrintPages(const WSPrintPages&) = delete;
    WSPrintPages& operator=(const WSPrintPages&) = delete;

    // Opens the file (with its open password when it has one). error receives a message for
    // the user on failure.
    Result open(const QString& localPath, const QString& password, QString* error);
    // The pages the file really holds (0 before open()).
    int pageCount() const;

    // The given pages (0-based, in order, repeats allowed), one a sheet, onto a device that is
    // not yet being painted on.
    Result paint(QPagedPaintDevice* device, const QList<int>& sheets, const Progress& progress, QString* error);
    // The given pages into a new PDF file at target.
    Result write(const QList<int>& sheets, const QString& target, const Progress& progress, QString* error);

    // The opened file (its definition stays inside the implementation).
    struct Source;

private:
    Source* m_source;
};
