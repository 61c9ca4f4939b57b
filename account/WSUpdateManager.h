#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
#include <QNetworkReply>
class QSaveFile;

// Finds, downloads, verifies and installs a newer build offered by the account service.
//
// The check asks "/version"; an offered installer (a .tar.gz of an installed tree) is downloaded
// into the data folder's "update" folder and kept only when its MD5 matches the announced one.
// Installing writes a script into a private temporary folder and runs it detached: it waits until
// this process has ended, unpacks the bundle beside the install root, swaps it in by rename and
// starts the new build; a failed step leaves the installed version as it was.
class WSUpdateManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QString filePath READ filePath CONSTANT)

public:
    explicit WSUpdateManager(QObject* parent = nullptr);
    ~WSUpdateManager() override;

    QString content() const { return m_content; }
    void setContent(const QString& content);
    QString filePath() const { return m_filePath; }

    Q_INVOKABLE void checkForUpdates();
    // Starts the installer for filePath and quits the application.
    Q_INVOKABLE void startUpdater();

    void clearDownloadDir();
    void downloadUpdate(const QUrl& url, const QString& version, const QString& md5);
    bool isDownloading() const { return m_reply != nullptr; }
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

    // Writes the installer script into a new private temporary folder and returns its path
    // (empty on failure). Everything it works on reaches it as an argument.
    static QString createLinuxInstallerScript(QString* logPath = nullptr);
    // Runs the installer script for filePath detached, waiting for process waitPid to end. False
    // (and nothing started) when no verified installer or no install root is at hand.
    bool runInstaller(qint64 waitPid);
    // The log file of the installer last started.
    QString installerLog() const { return m_installerLog; }

signals:
    void updateReady(const QString& version, const QString& filePath);
    void updateCheckFinished();
    void contentChanged();

private:
    void finishDownload();
    void dropDownload();

    QNetworkAccessManager* m_network = nullptr;
    QString m_content;
    QString m_filePath;
    QString m_expectedMd5;
    QString m_installRoot;
    QString m_installerLog;
    bool m_checking = false;

    // The download in progress.
    QPointer<QNetworkReply> m_reply;
    QSaveFile* m_file = nullptr;
    QCryptographicHash m_hash { QCryptographicHash::Md5 };
    QString m_downloadPath;
    QString m_downloadVersion;
    QString m_downloadMd5;
};
