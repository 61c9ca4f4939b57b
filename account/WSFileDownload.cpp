/*
 * Runs one HTTP download on its own QThread and streams it into a QSaveFile, hashing with MD5 as
 * it writes. start() copies the settings into locals, starts the thread and queues a lambda onto a
 * plain worker QObject that lives there. That lambda creates the network manager, file and reply
 * and wires their signals to a shared consume/end pair. Results come back through queued calls
 * guarded by a QPointer, so finished and progress are emitted on the owner's thread. The only
 * state both threads touch is the atomic abort flag in Shared, and setHeadCheck takes effect only
 * if called before start().
 */
#include "WSFileDownload.h"

#include "WSNetworkManager.h"

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QThread>

#include <atomic>

namespace {
// What a reply may hold that this side has not read yet.
constexpr qint64 kReadAhead = 1024 * 1024;
} // namespace

// Held through a shared_ptr by both the owner and the worker's lambdas, so the flag lives as long
// as whichever side ends last.
struct WSFileDownload::Shared
{
    std::atomic<bool> aborted { false };
};

WSFileDownload::WSFileDownload(const QUrl& url, const QString& path, qint64 maxBytes, int timeoutMs, QObject* parent)
    : QObject(parent)
    , m_url(url)
    , m_path(path)
    , m_maxBytes(maxBytes)
    , m_timeoutMs(timeoutMs)
    , m_shared(std::make_shared<Shared>())
{
}

WSFileDownload::~WSFileDownload()
{
    // abort() only raises the flag, and the worker acts on it at its next readyRead or finished.
    // quit() and wait() then block until the thread's event loop has stopped, and the finished
    // connection schedules the worker for deletion.
    abort();
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
    }
}

QString WSFileDownload::sizeText(qint64 bytes)
{
    // Binary units with three significant digits: 1536 MiB gives "1.5 GB" and 512 MiB gives "512
    // MB". Below one MiB the KiB count is rounded up, so 1 byte reads "1 KB", 300*1024 bytes read
    // "300 KB" and 0 reads "0 KB".
    if (bytes >= 1024LL * 1024 * 1024)
        return QStringLiteral("%1 GB").arg(double(bytes) / (1024.0 * 1024 * 1024), 0, 'g', 3);
    if (bytes >= 1024 * 1024)
        return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024), 0, 'g', 3);
    return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
}

void WSFileDownload::abort()
{
    // Takes effect when the worker next handles readyRead or finished. Bytes still buffered at
    // that point are not written, and the temporary file is discarded.
    m_shared->aborted = true;
}

void WSFileDownload::start()
{
    // A second call does nothing, even after the download has ended, because m_thread is never
    // reset.
    if (m_thread)
        return;
    m_running = true;
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("download"));
    // Has no parent, so it can be moved to the thread; the network manager and the file are
    // created as its children on that thread.
    m_worker = new QObject();
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);

    QPointer<WSFileDownload> self(this);
    // Results reach this object on its own thread; after its destruction they are dropped.
    auto report = [self](bool ok, const QString& message, const QByteArray& md5) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, ok, message, md5]() {
                if (!self)
                    return;
                // Quitting here lets the thread end once the result is out, so the destructor's
                // wait() later returns promptly.
                self->m_running = false;
                if (self->m_thread)
                    self->m_thread->quit();
                emit self->finished(ok, message, md5);
            },
            Qt::QueuedConnection);
    };
    auto progress = [self](qint64 received, qint64 total) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, received, total]() {
                if (self)
                    emit self->progress(received, total);
            },
            Qt::QueuedConnection);
    };

    // Copied into locals so the worker lambda captures plain values with [=] and never reads this
    // object's members from the other thread.
    const QUrl url = m_url;
    const QString path = m_path;
    const qint64 maxBytes = m_maxBytes;
    const int timeoutMs = m_timeoutMs;
    const HeadCheck headCheck = m_headCheck;
    const std::shared_ptr<Shared> shared = m_shared;
    QObject* worker = m_worker;
    m_thread->start();
    QMetaObject::invokeMethod(
        worker,
        [=]() {
            // Created inside the queued lambda, so the manager and its replies belong to the
            // download thread.
            auto* network = new QNetworkAccessManager(worker);
            auto* file = new QSaveFile(path, worker);
            if (!file->open(QIODevice::WriteOnly)) {
                report(false, QStringLiteral("无法保存文件：%1").arg(file->errorString()), QByteArray());
                return;
            }
            auto hash = std::make_shared<QCryptographicHash>(QCryptographicHash::Md5);
            // Shared by consume and end. It is a running byte count checked against maxBytes, and
            // -1 marks that end has already run, which turns every later signal into a no-op.
            auto state = std::make_shared<qint64>(0); // bytes received; -1 once the download has ended
            auto head = std::make_shared<QByteArray>();
            // Starts true when no check was set, so no head is ever collected.
            auto headChecked = std::make_shared<bool>(!headCheck);

            QNetworkRequest request(url);
            WSNetworkManager::prepareRequest(request, timeoutMs);
            // HTTP/1.1, whose connection waits while the reply's buffer is full; HTTP/2 here
            // lets the server send on whether or not what came was read.
            request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
            QNetworkReply* reply = network->get(request);
            // The network side reads no further ahead of this thread (which counts, checks and
            // writes) than this: without a bound it reads on into memory, and an answer without
            // a length could fill it long before its cap is seen here.
            reply->setReadBufferSize(kReadAhead);
            // Runs at most once per download. It detaches the reply from the worker before
            // abort(), so the abort's own signals do not come back in. The save file is committed
            // only on success, which puts it in place at the target path; on failure writing is
            // cancelled. A failure without a message, such as a failed commit, takes the file's
            // error text instead.
            auto end = [=](bool ok, const QString& message) {
                if (*state < 0)
                    return;
                *state = -1;
                reply->disconnect(worker);
                reply->abort();
                reply->deleteLater();
                QByteArray md5;
                if (ok) {
                    md5 = hash->result().toHex();
                    if (!file->commit()) {
                        ok = false;
                        md5.clear();
                    } else {
                        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                    }
                } else {
                    file->cancelWriting();
                }
                const QString text = ok || !message.isEmpty() ? message
                                                              : QStringLiteral("无法保存文件：%1").arg(file->errorString());
                delete file;
                network->deleteLater();
                report(ok, text, md5);
            };
            const QString tooLarge = QStringLiteral("下载的文件过大（超过 %1），已中止").arg(sizeText(maxBytes));
            // Refuses an announced Content-Length above the cap before any body is read. A reply
            // without a length is caught chunk by chunk in consume.
            QObject::connect(reply, &QNetworkReply::metaDataChanged, worker, [=]() {
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                if (length.isValid() && length.toLongLong() > maxBytes)
                    end(false, tooLarge);
            });
            auto consume = [=]() {
                if (*state < 0)
                    return false;
                if (shared->aborted) {
                    end(false, QStringLiteral("下载已取消"));
                    return false;
                }
                const QByteArray chunk = reply->readAll();
                // Compares the chunk against the room left rather than the sum against the cap, so
                // the addition cannot overflow. With maxBytes 100 and 90 received, a 20-byte chunk
                // is refused and a 10-byte one fills it exactly.
                if (chunk.size() > maxBytes - *state) {
                    end(false, tooLarge);
                    return false;
                }
                *state += chunk.size();
                // Chunks are copied into head until it holds 64 KiB or the reply has finished, and
                // only then is the check called, once. Each chunk is still hashed and written
                // below; head is only a copy.
                if (!*headChecked) {
                    head->append(chunk);
                    if (head->size() >= 64 * 1024 || reply->isFinished()) {
                        *headChecked = true;
                        const QString refusal = headCheck(*head);
                        head->clear();
                        if (!refusal.isEmpty()) {
                            end(false, refusal);
                            return false;
                        }
                    }
                }
                // Hashed before it is written, so the MD5 covers exactly the bytes handed to the
                // file.
                hash->addData(chunk);
                if (file->write(chunk) != chunk.size()) {
                    end(false, QStringLiteral("无法保存文件：%1").arg(file->errorString()));
                    return false;
                }
                return true;
            };
            QObject::connect(reply, &QNetworkReply::readyRead, worker, [=]() { consume(); });
            QObject::connect(reply, &QNetworkReply::downloadProgress, worker, [=](qint64 received, qint64 total) {
                progress(received, total);
            });
            QObject::connect(reply, &QNetworkReply::finished, worker, [=]() {
                // Drains whatever is still buffered through consume first, so the cap, head check
                // and write also apply to the tail. A false return means end has already run.
                if (!consume())
                    return;
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                // A reply with no HTTP status reads as 0 and passes the status test; only a status
                // outside 200–299 fails.
                const int httpStatus = status.isValid() ? status.toInt() : 0;
                if (reply->error() != QNetworkReply::NoError)
                    end(false, QStringLiteral("下载失败：%1").arg(reply->errorString()));
                else if (httpStatus != 0 && (httpStatus < 200 || httpStatus >= 300))
                    end(false, QStringLiteral("下载失败：HTTP %1").arg(httpStatus));
                else
                    end(true, QString());
            });
        },
        Qt::QueuedConnection);
}
