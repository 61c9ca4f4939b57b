/*
 * Writes pages in slices of kSliceSize, each slice on its own event-loop turn through a zero-delay
 * single-shot timer. A run counter raised by start and cancel tags each scheduled turn, so a turn
 * left from an older run does nothing. m_pending shrinks as slices are written, and done is total
 * minus what remains.
 */
#include "WSStampSliceWriter.h"

#include "WSDocument.h"

#include <QTimer>

WSStampSliceWriter::WSStampSliceWriter(QObject* parent)
    : QObject(parent)
{
}

void WSStampSliceWriter::setDocument(WSDocument* document)
{
    if (m_document == document)
        return;
    m_document = document;
    emit documentChanged();
}

void WSStampSliceWriter::setKind(Kind kind)
{
    if (m_kind == kind)
        return;
    m_kind = kind;
    emit kindChanged();
}

void WSStampSliceWriter::start(const QVariantList& pages)
{
    // A start while writing is dropped, not queued.
    if (m_writing)
        return;
    m_pending = pages;
    m_total = int(pages.size());
    m_writing = true;
    ++m_run;
    emit progressChanged();
    scheduleNext();
}

void WSStampSliceWriter::startAllPages(int count)
{
    QVariantList pages;
    pages.reserve(qMax(0, count));
    for (int i = 0; i < count; ++i)
        pages.append(i);
    start(pages);
}

void WSStampSliceWriter::cancel()
{
    // Raised even when idle, so any turn still queued is ignored.
    ++m_run;
    if (!m_writing)
        return;
    m_writing = false;
    m_pending.clear();
    m_total = 0;
    emit progressChanged();
}

void WSStampSliceWriter::scheduleNext()
{
    const quint64 run = m_run;
    QTimer::singleShot(0, this, [this, run]() {
        if (run == m_run && m_writing)
            writeNext();
    });
}

void WSStampSliceWriter::writeNext()
{
    // Takes up to 40 pages: 100 pages go as 40, 40 and 20 over three turns.
    const QVariantList slice = m_pending.mid(0, kSliceSize);
    m_pending = m_pending.mid(slice.size());
    const quint64 run = m_run;
    const bool ok = writeSlice(slice);
    // A slot of the signals below may have cancelled or started another write.
    if (run != m_run)
        return;
    emit progressChanged();
    // The failed slice's pages are already removed from m_pending, so they are not retried while
    // the rest continue.
    if (!ok)
        emit sliceFailed();
    if (run != m_run)
        return;
    if (!m_pending.isEmpty()) {
        scheduleNext();
        return;
    }
    // writing turns false before finished is emitted, so a slot of finished may start another
    // write.
    m_writing = false;
    emit progressChanged();
    emit finished();
}

bool WSStampSliceWriter::writeSlice(const QVariantList& pages)
{
    // Without a document every slice fails, so each remaining slice emits sliceFailed and the run
    // still finishes.
    if (!m_document)
        return false;
    return m_kind == WaterMark ? m_document->writeWaterMarkPages(pages) : m_document->writeHeaderFooterPages(pages);
}
