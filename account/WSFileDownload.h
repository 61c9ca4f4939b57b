#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QThread;

// One download from the service into a local file, off the main thread: the reply is streamed
// into a temporary file beside the target (mode 0600) and renamed over it only when it arrived
// whole. What exceeds its cap (announced or received) is aborted, and nothing is left behind.
// The reply buffers little ahead of the thread that writes, so memory stays within a few MB
// whatever the answer's size, with or without a length.
class WSFileDownload : public QObject
{
    Q_OBJECT

public:
    // Looks at the first bytes of the reply (at least 64 KiB, or all of a shorter one) on the
    // worker thread; a non-empty answer aborts the download with that message.
    using HeadCheck = std::function<QString(const QByteArray& head)>;

    WSFileDownload(const QUrl& url, const QString& path, qint64 maxBytes, int timeoutMs, QObject* parent = nullptr);
    // Aborts a download still running and waits for its thread.
    ~WSFileDownload() override;

    void setHeadCheck(HeadCheck check) { m_headCheck = std::move(check); }
    void start();
    void abort();
    bool isRunning() const { return m_running; }
    QString path() const { return m_path; }

    // The cap's text for messages ("2 GB", "512 MB", "300 KB").
    static QString sizeText(qint64 bytes);

signals:
    void progress(qint64 received, qint64 total);
    // ok: the file is in place. md5Hex: the lower-case MD5 of what was written.
    void finished(bool ok, const QString& message, const QByteArray& md5Hex);

private:
    struct Shared;

    QUrl m_url;
    QString m_path;
    qint64 m_maxBytes;
    int m_timeoutMs;
    HeadCheck m_headCheck;
    bool m_running = false;
    QThread* m_thread = nullptr;
    QObject* m_worker = nullptr;
    std::shared_ptr<Shared> m_shared;
};
