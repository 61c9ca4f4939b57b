#include "WSUpdateManager.h"

#include "WSNetworkManager.h"
#include "WSPrivateFiles.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>

namespace {

// The installer. Arguments: the PID to wait for, the bundle (.tar.gz of an installed tree), the
// install root, the log file. Nothing outside is pasted into this text.
const char kLinuxInstallerScript[] = R"SCRIPT(#!/bin/bash
# Folidex update installer.
set -u
APP_PID="$1"
BUNDLE="$2"
ROOT="${3%/}"
LOG="$4"
log() { echo "$(date '+%F %T') $*" >> "$LOG"; }

PARENT=$(dirname -- "$ROOT")
NAME=$(basename -- "$ROOT")
log "开始安装: $BUNDLE -> $ROOT"

# The application must have ended before its files are replaced (at most two minutes).
if ! [[ "$APP_PID" =~ ^[1-9][0-9]*$ ]]; then
    log "无效的进程号: $APP_PID"
    exit 1
fi
for ((i = 0; i < 1200; i++)); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$APP_PID" 2>/dev/null; then
    log "应用仍在运行，安装中止"
    exit 1
fi

# Unpack beside the install root, so the swap below is a rename on the same file system.
STAGE=$(mktemp -d -- "$PARENT/.$NAME.new.XXXXXX") || { log "无法创建暂存目录"; exit 1; }
if ! tar -xzf "$BUNDLE" -C "$STAGE" --no-same-owner 2>> "$LOG"; then
    rm -rf -- "$STAGE"
    log "解包失败，保留当前版本"
    exit 1
fi
if [ ! -f "$STAGE/bin/folidex" ] || [ ! -x "$STAGE/bin/folidex" ]; then
    rm -rf -- "$STAGE"
    log "更新包中没有 bin/folidex，保留当前版本"
    exit 1
fi
chmod 755 -- "$STAGE"

# Swap: the old tree is kept until the new one is in place, and put back when that fails.
OLD=""
if [ -e "$ROOT" ]; then
    OLD=$(mktemp -d -- "$PARENT/.$NAME.old.XXXXXX") || { log "无法创建备份目录"; rm -rf -- "$STAGE"; exit 1; }
    if ! mv -- "$ROOT" "$OLD/$NAME"; then
        log "无法移走当前版本，安装中止"
        rm -rf -- "$STAGE" "$OLD"
        exit 1
    fi
fi
if ! mv -- "$STAGE" "$ROOT"; then
    log "无法放入新版本，恢复当前版本"
    [ -n "$OLD" ] && mv -- "$OLD/$NAME" "$ROOT"
    rm -rf -- "$STAGE" "$OLD"
    exit 1
fi
[ -n "$OLD" ] && rm -rf -- "$OLD"
rm -f -- "$BUNDLE"
log "安装完成，启动新版本"
setsid "$ROOT/bin/folidex" < /dev/null > /dev/null 2>&1 &
exit 0
)SCRIPT";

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
    , m_network(new QNetworkAccessManager(this))
{
}

WSUpdateManager::~WSUpdateManager()
{
    dropDownload();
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
            // Whether an update is offered is the service's decision, told by installUrl alone.
            if (installUrl.isEmpty()) {
                self->clearDownloadDir();
                emit self->updateCheckFinished();
                return;
            }
            qDebug().noquote() << "开始下载";
            self->setContent(content);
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
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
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
        emit updateReady(version, path);
        return;
    }
    // A stale or corrupt file of that name goes now; the new one appears only once verified.
    QFile::remove(path);
    m_file = new QSaveFile(path, this);
    if (!m_file->open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "无法保存更新文件:" << path;
        delete m_file;
        m_file = nullptr;
        return;
    }
    m_hash.reset();
    m_downloadPath = path;
    m_downloadVersion = version;
    m_downloadMd5 = normalisedMd5(md5);

    QNetworkRequest request(url);
    // A stalled transfer ends; a slow but moving one does not.
    WSNetworkManager::prepareRequest(request, 60000);
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, [this]() {
        if (!m_reply || !m_file)
            return;
        const QByteArray chunk = m_reply->readAll();
        m_hash.addData(chunk);
        if (m_file->write(chunk) != chunk.size()) {
            qWarning().noquote() << "无法保存更新文件:" << m_downloadPath;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::downloadProgress, this, [](qint64 received, qint64 total) {
        qDebug().noquote() << QStringLiteral("下载进度:") + QString::number(received) + QLatin1Char('/') + QString::number(total);
    });
    connect(m_reply, &QNetworkReply::finished, this, &WSUpdateManager::finishDownload);
}

void WSUpdateManager::finishDownload()
{
    if (!m_reply || !m_file)
        return;
    QNetworkReply* reply = m_reply;
    const QByteArray rest = reply->readAll();
    m_hash.addData(rest);
    const bool written = m_file->write(rest) == rest.size();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString path = m_downloadPath;
    const QString version = m_downloadVersion;
    const QString md5 = m_downloadMd5;
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300 || !written) {
        qWarning().noquote() << "下载失败:"
                             << (reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                          : QStringLiteral("HTTP %1").arg(status));
        dropDownload();
        return;
    }
    if (QString::fromLatin1(m_hash.result().toHex()) != md5) {
        qWarning().noquote() << "文件校验和不匹配:" << path;
        dropDownload();
        return;
    }
    const bool committed = m_file->commit();
    delete m_file;
    m_file = nullptr;
    reply->deleteLater();
    m_reply = nullptr;
    if (!committed) {
        qWarning().noquote() << "无法保存更新文件:" << path;
        return;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    qDebug().noquote() << "下载完成且校验和正确，文件路径:" << path;
    m_filePath = path;
    m_expectedMd5 = md5;
    emit updateReady(version, path);
}

void WSUpdateManager::dropDownload()
{
    // Nothing of an unfinished or rejected download stays on disk.
    if (m_file) {
        m_file->cancelWriting();
        delete m_file;
        m_file = nullptr;
    }
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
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

QString WSUpdateManager::createLinuxInstallerScript(QString* logPath)
{
    // A fresh folder of our own (0700), never a fixed name another user could prepare.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/folidex-update-XXXXXX"));
    if (!dir.isValid())
        return QString();
    dir.setAutoRemove(false);
    const QString scriptPath = dir.filePath(QStringLiteral("linux_installer.sh"));
    QFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || script.write(kLinuxInstallerScript) != qint64(sizeof(kLinuxInstallerScript) - 1)) {
        dir.remove();
        return QString();
    }
    script.close();
    QFile::setPermissions(scriptPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (logPath)
        *logPath = dir.filePath(QStringLiteral("installer.log"));
    return scriptPath;
}

bool WSUpdateManager::runInstaller(qint64 waitPid)
{
    if (m_filePath.isEmpty()) {
        qWarning().noquote() << "没有可安装的更新";
        return false;
    }
    // The file sat in the data folder since it was checked: check it again before it runs.
    if (!verifyFileChecksum(m_filePath, m_expectedMd5)) {
        qWarning().noquote() << "文件校验和不匹配:" << m_filePath;
        QFile::remove(m_filePath);
        m_filePath.clear();
        return false;
    }
    const QString root = installRoot();
    if (root.isEmpty()) {
        qWarning().noquote() << "无法确定安装目录，跳过安装";
        return false;
    }
    QString logPath;
    const QString script = createLinuxInstallerScript(&logPath);
    if (script.isEmpty()) {
        qWarning().noquote() << "无法写入安装脚本";
        return false;
    }
    const QStringList arguments { script, QString::number(waitPid), m_filePath, root, logPath };
    if (!QProcess::startDetached(QStringLiteral("/bin/bash"), arguments, QString())) {
        qWarning().noquote() << "无法启动安装脚本:" << script;
        return false;
    }
    m_installerLog = logPath;
    qDebug().noquote() << "安装脚本已启动，日志:" << logPath;
    return true;
}

void WSUpdateManager::startUpdater()
{
    runInstaller(QCoreApplication::applicationPid());
    // The script waits for this process to end before it touches the installed files.
    QCoreApplication::quit();
}
