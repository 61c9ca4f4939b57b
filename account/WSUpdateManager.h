#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QThread;
class WSFileDownload;

// Finds, downloads, verifies and installs a newer build offered by the account service.
//
// The check asks "/version"; an offered installer (a .tar.gz of an installed tree) is downloaded
// off the main thread into the data folder's "update" folder and kept only when its MD5 matches
// the announced one. Installing (WSUpdateInstaller, on a worker thread) replaces exactly the files
// Folidex installed; only when that succeeded does the application quit, and a small detached
// helper starts the new build once this process has ended. A failed install changes nothing,
// says why in the update window, and that bundle is not offered again until the service offers
// another. Where the install cannot be done safely (a distribution package, a prefix without
// Folidex's manifest or not writable) the window says so and nothing is downloaded.
class WSUpdateManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QString filePath READ filePath CONSTANT)
    // The install button is offered.
    Q_PROPERTY(bool canInstall READ canInstall NOTIFY installStateChanged)
    Q_PROPERTY(bool installing READ installing NOTIFY installStateChanged)
    // Why the update cannot be or was not installed (Chinese); empty otherwise.
    Q_PROPERTY(QString installMessage READ installMessage NOTIFY installStateChanged)

public:
    explicit WSUpdateManager(QObject* parent = nullptr);
    ~WSUpdateManager() override;

    QString content() const { return m_content; }
    void setContent(const QString& content);
    QString filePath() const { return m_filePath; }

    bool canInstall() const { return !m_filePath.isEmpty() && m_installMessage.isEmpty() && !m_installing; }
    bool installing() const { return m_installing; }
    QString installMessage() const { return m_installMessage; }

    Q_INVOKABLE void checkForUpdates();
    // Installs filePath on a worker thread; on success starts the new build once this process has
    // ended and quits the application, on failure keeps running and sets installMessage.
    Q_INVOKABLE void startUpdater();

    void clearDownloadDir();
    void downloadUpdate(const QUrl& url, const QString& version, const QString& md5);
    bool isDownloading() const { return m_download != nullptr; }
    // A check or a download is under way.
    bool isBusy() const { return m_checking || isDownloading(); }

    // True when the file's MD5 equals expectedMd5 (case and surrounding white space aside); an
    // empty or malformed expected sum never matches.
    static bool verifyFileChecksum(const QString& filePath, const QString& expectedMd5);

    // The download folder: the data location + "/update".
    static QString downloadDir();
    // The installer's file name for an address: its last path segment when that is a plain
    // name, otherwise "update_<version>.bin".
    static QString installerFileName(const QUrl& url, const QString& version);

    // The installed tree the new build replaces: set by tests; by default the folder above the
    // executable's "bin" folder (empty when the executable does not run from one).
    QString installRoot() const;
    void setInstallRoot(const QString& root) { m_installRoot = root; }

    // Installs the verified bundle now, on the calling thread. False (with installMessage set,
    // the bundle deleted and remembered as failed) when it was not installed.
    bool installNow();
    // Starts program once process waitPid has ended (detached; nothing is written to disk).
    static bool startAfterExit(qint64 waitPid, const QString& program);

    // The most a bundle may be, whatever the server announces (and no more than half the free
    // space of the download folder).
    static constexpr qint64 kMaxBundleBytes = 1024LL * 1024 * 1024;
    void setMaxBundleBytes(qint64 bytes) { m_maxBundleBytes = bytes; }
    // The MD5 of the bundle whose install failed last ("" when none).
    static QString failedBundleMd5();

signals:
    void updateReady(const QString& version, const QString& filePath);
    void updateCheckFinished();
    void contentChanged();
    void installStateChanged();
    // The download or its check failed; message is Chinese.
    void downloadFailed(const QString& message);

private:
    void finishDownload(bool ok, const QString& message, const QByteArray& md5Hex);
    void dropDownload();
    void finishInstall(bool ok, const QString& message);
    void setInstallState(bool installing, const QString& message);

    QString m_content;
    QString m_filePath;
    QString m_expectedMd5;
    QString m_installRoot;
    QString m_installMessage;
    bool m_installing = false;
    bool m_checking = false;
    qint64 m_maxBundleBytes = kMaxBundleBytes;
    QThread* m_installThread = nullptr;

    // The download in progress.
    WSFileDownload* m_download = nullptr;
    QString m_downloadPath;
    QString m_downloadVersion;
    QString m_downloadMd5;
};
