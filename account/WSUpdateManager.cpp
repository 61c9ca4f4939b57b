#include "WSUpdateManager.h"

#include "WSFileDownload.h"
#include "WSNetworkManager.h"
#include "WSPrivateFiles.h"
#include "WSUpdateInstaller.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>
#include <QThread>

#include <algorithm>

namespace {

// Waits (at most ten minutes) for the application to end, then starts the new build. Its two
// arguments are the process id and the program; nothing is pasted into the text.
const char kRestartScript[] = R"SCRIPT(pid="$1"; program="$2"
for ((i = 0; i < 6000; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && exit 1
exec "$program" < /dev/null > /dev/null 2>&1
)SCRIPT";

const QString kFailedMd5Key = QStringLiteral("update/failedMd5");

const QRegularExpression& md5Pattern()
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{32}$"));
    return re;
}

QString normalisedMd5(const QString& text)
{
    return text.trimmed().toLower();
}

} // namespace

WSUpdateManager::WSUpdateManager(QObject* parent)
    : QObject(parent)
{
}

WSUpdateManager::~WSUpdateManager()
{
    dropDownload();
    if (m_installThread)
        m_installThread->wait();
}

void WSUpdateManager::setContent(const QString& content)
{
    if (m_content == content)
        return;
    m_content = content;
    emit contentChanged();
}

QString WSUpdateManager::downloadDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/update");
}

QString WSUpdateManager::installerFileName(const QUrl& url, const QString& version)
{
    // The last segment of the encoded path, decoded on its own: an encoded "/" stays inside it
    // and is refused below instead of reaching another folder.
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    const QString segment = encodedPath.mid(encodedPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString name = QUrl::fromPercentEncoding(segment.toUtf8());
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+-]{0,199}$"));
    if (plain.match(name).hasMatch() && !name.contains(QLatin1String("..")))
        return name;
    QString digits = version;
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    return QStringLiteral("update_%1.bin").arg(digits.left(20));
}

bool WSUpdateManager::verifyFileChecksum(const QString& filePath, const QString& expectedMd5)
{
    const QString expected = normalisedMd5(expectedMd5);
    if (!md5Pattern().match(expected).hasMatch())
        return false;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return false;
    return QString::fromLatin1(hash.result().toHex()) == expected;
}

void WSUpdateManager::checkForUpdates()
{
    // One check and one download at a time; their end reaches every window through the signals.
    if (m_checking || isDownloading())
        return;
    QString version = QCoreApplication::applicationVersion();
    version.remove(QLatin1Char('.'));
    const QString cpu = QSysInfo::currentCpuArchitecture().toLower();
    const int arch = (cpu.contains(QLatin1String("arm")) || cpu.contains(QLatin1String("aarch64"))) ? 1 : 0;
    m_checking = true;
    QPointer<WSUpdateManager> self(this);
    WSNetworkManager::instance()->getVersion(
        version, 1, arch, [self, version](bool success, int code, const QString& msg, const QJsonObject& data) {
            if (!self)
                return;
            self->m_checking = false;
            if (!success) {
                qWarning().noquote() << QStringLiteral("失败，code:") + QString::number(code) + QStringLiteral(", msg:") + msg;
                return;
            }
            qDebug().noquote() << "获取成功!";
            qDebug().noquote() << "数据：" << QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
            const int offered = data.value(QStringLiteral("version")).toInt();
            const QString content = data.value(QStringLiteral("content")).toString();
            const QString installUrl = data.value(QStringLiteral("installUrl")).toString();
            const QString md5 = data.value(QStringLiteral("md5")).toString();
            qDebug() << "当前版本:" << version.toInt() << "最新版本:" << offered;
            // Whether an update is offered is the service's decision, told by installUrl alone; a
            // bundle that failed to install here is not offered again until the service offers
            // another.
            const bool failedBefore = !md5.isEmpty() && normalisedMd5(md5) == failedBundleMd5();
            if (installUrl.isEmpty() || failedBefore) {
                if (failedBefore)
                    qDebug().noquote() << "此更新包曾安装失败，不再提供:" << normalisedMd5(md5);
                self->clearDownloadDir();
                emit self->updateCheckFinished();
                return;
            }
            self->setContent(content);
            // Where the files cannot be replaced safely nothing is fetched: the window says why.
            const QString blocked = WSUpdateInstaller::blockedReason(self->installRoot());
            if (!blocked.isEmpty()) {
                qWarning().noquote() << "无法自动更新:" << blocked;
                self->clearDownloadDir();
                self->setInstallState(false, blocked);
                emit self->updateReady(QString::number(offered), QString());
                return;
            }
            qDebug().noquote() << "开始下载";
            self->downloadUpdate(QUrl(installUrl), QString::number(offered), md5);
        });
}

void WSUpdateManager::clearDownloadDir()
{
    QDir dir(downloadDir());
    if (!dir.exists()) {
        qDebug().noquote() << "目录不存在:" << dir.path();
        return;
    }
    if (isDownloading())
        return;
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
    m_filePath.clear();
}

void WSUpdateManager::downloadUpdate(const QUrl& url, const QString& version, const QString& md5)
{
    qDebug().noquote() << "开始下载:" << url.toString(QUrl::RemoveUserInfo);
    if (isDownloading()) {
        qDebug().noquote() << "更新正在下载中";
        return;
    }
    // Installers arrive only over verified https (plain http to this machine in tests).
    if (!WSNetworkManager::isAllowedServiceUrl(url)) {
        qWarning().noquote() << "拒绝不安全的更新地址:" << url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
        return;
    }
    const QString dir = downloadDir();
    if (!WSPrivateFiles::makePrivateFolder(dir)) {
        qWarning().noquote() << "无法创建目录:" << dir;
        return;
    }
    const QString path = dir + QLatin1Char('/') + installerFileName(url, version);
    // Without a usable sum nothing can be verified: no download, and no earlier copy kept.
    if (!md5Pattern().match(normalisedMd5(md5)).hasMatch()) {
        qWarning().noquote() << "更新文件的校验和无效:" << md5;
        QFile::remove(path);
        return;
    }
    if (QFileInfo::exists(path) && verifyFileChecksum(path, md5)) {
        qDebug().noquote() << "文件已存在且校验和正确:" << path;
        m_filePath = path;
        m_expectedMd5 = normalisedMd5(md5);
        setInstallState(false, QString());
        emit updateReady(version, path);
        return;
    }
    // A stale or corrupt file of that name goes now; the new one appears only once verified.
    QFile::remove(path);
    // Capped by what the server announces (checked as the reply arrives), by a ceiling of its
    // own and by the free space, keeping some for the unpacked bundle.
    qint64 cap = m_maxBundleBytes;
    const QStorageInfo storage(dir);
    if (storage.isValid() && storage.bytesAvailable() > 0)
        cap = std::min(cap, storage.bytesAvailable() / 2);
    m_downloadPath = path;
    m_downloadVersion = version;
    m_downloadMd5 = normalisedMd5(md5);
    // A stalled transfer ends; a slow but moving one does not.
    m_download = new WSFileDownload(url, path, cap, 60000, this);
    connect(m_download, &WSFileDownload::progress, this, [](qint64 received, qint64 total) {
        qDebug().noquote() << QStringLiteral("下载进度:") + QString::number(received) + QLatin1Char('/') + QString::number(total);
    });
    connect(m_download, &WSFileDownload::finished, this, &WSUpdateManager::finishDownload);
    m_download->start();
}

void WSUpdateManager::finishDownload(bool ok, const QString& message, const QByteArray& md5Hex)
{
    if (!m_download)
        return;
    m_download->deleteLater();
    m_download = nullptr;
    const QString path = m_downloadPath;
    if (!ok) {
        qWarning().noquote() << "下载失败:" << message;
        emit downloadFailed(message);
        return;
    }
    if (QString::fromLatin1(md5Hex) != m_downloadMd5) {
        qWarning().noquote() << "文件校验和不匹配:" << path;
        QFile::remove(path);
        emit downloadFailed(QStringLiteral("更新包校验失败"));
        return;
    }
    qDebug().noquote() << "下载完成且校验和正确，文件路径:" << path;
    m_filePath = path;
    m_expectedMd5 = m_downloadMd5;
    setInstallState(false, QString());
    emit updateReady(m_downloadVersion, path);
}

void WSUpdateManager::dropDownload()
{
    // Nothing of an unfinished download stays on disk: its temporary file goes with it.
    if (m_download) {
        WSFileDownload* download = m_download;
        m_download = nullptr;
        download->disconnect(this);
        delete download;
    }
}

QString WSUpdateManager::installRoot() const
{
    if (!m_installRoot.isEmpty())
        return m_installRoot;
    const QDir binDir(QCoreApplication::applicationDirPath());
    if (binDir.dirName() != QLatin1String("bin"))
        return QString();
    return QFileInfo(binDir.absolutePath()).absolutePath();
}

QString WSUpdateManager::failedBundleMd5()
{
    return QSettings().value(kFailedMd5Key).toString();
}

void WSUpdateManager::setInstallState(bool installing, const QString& message)
{
    // Emitted also when only filePath changed: canInstall follows it.
    m_installing = installing;
    m_installMessage = message;
    emit installStateChanged();
}

bool WSUpdateManager::installNow()
{
    if (m_filePath.isEmpty())
        return false;
    setInstallState(true, QString());
    // The file sat in the data folder since it was checked: check it again before it is used.
    WSUpdateInstaller::Result result;
    if (!verifyFileChecksum(m_filePath, m_expectedMd5))
        result.message = QStringLiteral("更新包校验失败");
    else
        result = WSUpdateInstaller::install(m_filePath, installRoot());
    finishInstall(result.ok, result.message);
    return result.ok;
}

void WSUpdateManager::finishInstall(bool ok, const QString& message)
{
    const QString bundle = m_filePath;
    QFile::remove(bundle);
    m_filePath.clear();
    if (ok) {
        qDebug().noquote() << "更新已安装";
        setInstallState(false, QString());
        return;
    }
    // Never offered again until the service offers another bundle: no loop of failing installs.
    QSettings().setValue(kFailedMd5Key, m_expectedMd5);
    const QString text = QStringLiteral("安装失败：%1。当前版本保持不变。").arg(message);
    qWarning().noquote() << text;
    setInstallState(false, text);
}

bool WSUpdateManager::startAfterExit(qint64 waitPid, const QString& program)
{
    return QProcess::startDetached(QStringLiteral("/bin/bash"),
                                   { QStringLiteral("-c"), QString::fromLatin1(kRestartScript),
                                     QStringLiteral("folidex-restart"), QString::number(waitPid), program },
                                   QString());
}

void WSUpdateManager::startUpdater()
{
    if (!canInstall())
        return;
    setInstallState(true, QString());
    const QString bundle = m_filePath;
    const QString md5 = m_expectedMd5;
    const QString root = installRoot();
    m_installThread = QThread::create([this, bundle, md5, root]() {
        WSUpdateInstaller::Result result;
        if (!verifyFileChecksum(bundle, md5))
            result.message = QStringLiteral("更新包校验失败");
        else
            result = WSUpdateInstaller::install(bundle, root);
        QMetaObject::invokeMethod(
            this,
            [this, result, root]() {
                m_installThread->wait();
                m_installThread->deleteLater();
                m_installThread = nullptr;
                finishInstall(result.ok, result.message);
                if (!result.ok)
                    return;
                const QString program = root + QStringLiteral("/bin/folidex");
                if (!startAfterExit(QCoreApplication::applicationPid(), program))
                    qWarning().noquote() << "无法启动新版本:" << program;
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    });
    m_installThread->start();
}
