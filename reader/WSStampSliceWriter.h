#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>

class WSDocument;

// Writes the header and footer, or the watermark, onto a document's pages a slice at a time,
// one slice per turn of the event loop, so the settings window shows how far it got and stays
// responsive over a long document.
class WSStampSliceWriter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(WSDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
    // Pages to write in all, pages written, and whether a write is under way.
    Q_PROPERTY(int total READ total NOTIFY progressChanged)
    Q_PROPERTY(int done READ done NOTIFY progressChanged)
    Q_PROPERTY(bool writing READ writing NOTIFY progressChanged)

public:
    enum Kind { HeaderFooter,
                WaterMark };
    Q_ENUM(Kind)
    // Pages written in one turn of the event loop.
    static constexpr int kSliceSize = 40;

    explicit WSStampSliceWriter(QObject* parent = nullptr);

    WSDocument* document() const { return m_document; }
    void setDocument(WSDocument* document);
    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    int total() const { return m_total; }
    int done() const { return m_total - int(m_pending.size()); }
    bool writing() const { return m_writing; }

    // Writes `pages` (page indexes), the first slice on the next turn of the event loop; finished
    // follows the last slice, also for an empty list. Ignored while a write is under way.
    Q_INVOKABLE void start(const QVariantList& pages);
    // Every page of a document of `count` pages.
    Q_INVOKABLE void startAllPages(int count);
    // Stops before the next slice; the window that cancels puts the document back.
    Q_INVOKABLE void cancel();

signals:
    void documentChanged();
    void kindChanged();
    void progressChanged();
    void finished();
    // A slice the document could not write; the next ones are still written.
    void sliceFailed();

protected:
    // The document's writer of this kind; a test stands in for it.
    virtual bool writeSlice(const QVariantList& pages);

private:
    void scheduleNext();
    void writeNext();

    QPointer<WSDocument> m_document;
    Kind m_kind = HeaderFooter;
    QVariantList m_pending;
    int m_total = 0;
    bool m_writing = false;
    // Raised by cancel and by each start, so a turn scheduled for an older write does nothing.
    quint64 m_run = 0;
};
