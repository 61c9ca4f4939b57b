/*
 * Gathers the application's file chores behind one instance made on first use. It converts between
 * file URLs and paths via localForm and WSPathKey, sorts files by suffix, and hands out temporary
 * PDF and picture paths inside private folders of the cache location. Those same cache folders
 * bound what clearTempFiles may empty, and isTemporaryPath keeps saves out of them by proposing
 * the desktop instead. It also reads the clipboard for pastable files and text, checks open
 * passwords through QPdfDocument, and prints: printPDF probes the page count, asks the print
 * dialog or an injected runner, and hands the accepted printer to one reused WSPrintJob whose
 * signals it forwards.
 */
#include "WSFileHelper.h"
#include "WSPrivateFiles.h"

#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSPathKey.h"
#include "WSPrintJob.h"
#include "WSPrintPages.h"
#include "WSPrivateFiles.h"
#include "WSPrompt.h"
#include "WSUtil.h"
#include "ws_atomic_save.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace {
// A name typed by the user (a document title) becomes one plain file name: no separators, no
// control characters, never "." or "..".
QString safeFileName(const QString& name)
{
    QString result;
    result.reserve(name.size());
    // Each separator or control character becomes one underscore, so "a/b" gives "a_b"; a name
    // left empty after trimming, or made only of dots such as "..", falls back to 未标题.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            result.append(QLatin1Char('_'));
        else
            result.append(c);
    }
    result = result.trimmed();
    bool onlyDots = true;
    for (const QChar c : qAsConst(result))
        onlyDots = onlyDots && c == QLatin1Char('.');
    if (result.isEmpty() || onlyDots)
        result = QStringLiteral("未标题");
    return result;
}

bool isInside(const QString& path, const QString& folder)
{
    // The separator check keeps siblings out: "/c/tempMergeFilesX" is not inside
    // "/c/tempMergeFiles".
    return !path.isEmpty() && !folder.isEmpty()
        && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

// The canonical form of a path whose last components may not exist yet.
QString canonicalOf(const QString& path)
{
    QString rest;
    QString probe = path;
    // Walks up one component at a time until a prefix exists, then appends the unresolved tail:
    // with /a existing and /a/b/c.pdf not, the canonical form of /a gets "/b/c.pdf" added. When no
    // prefix but "/" exists, the path comes back unchanged.
    while (!probe.isEmpty() && probe != QLatin1String("/")) {
        const QString canonical = QFileInfo(probe).canonicalFilePath();
        if (!canonical.isEmpty())
            return rest.isEmpty() ? canonical : canonical + rest;
        const int slash = probe.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        rest.prepend(probe.mid(slash));
        probe = probe.left(slash);
    }
    return path;
}

// Removes everything inside folder (files first, then subfolders), leaving folder itself.
// Links are removed as links; their targets are never entered.
void emptyFolder(const QString& folder)
{
    QDir dir(folder);
    // Links to files are listed here too; removing one removes the link, not its target.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : files) {
        if (!QFile::remove(info.absoluteFilePath()))
            qWarning() << "文件删除失败:" << info.absoluteFilePath();
    }
    const QFileInfoList dirs = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : dirs) {
        // A link to a folder is removed as a single entry, so its target is never entered.
        const bool removed = info.isSymLink() ? QFile::remove(info.absoluteFilePath())
                                              : QDir(info.absoluteFilePath()).removeRecursively();
        if (!removed)
            qWarning() << "文件夹删除失败:" << info.absoluteFilePath();
    }
}

WSFileHelper::PrintDialogRunner& printDialogRunner()
{
    // A function-local static, so the runner given to setPrintDialogRunner holds for every later
    // printPDF; an empty runner means Qt's print dialog.
    static WSFileHelper::PrintDialogRunner runner;
    return runner;
}

void tellUser(WSPrompt::MessageKind kind, const QString& text)
{
    WSPrompt::instance()->messageBox(kind, QStringLiteral("提示"), text);
}

const QMimeData* clipboardData()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // With no clipboard the result is null, which each clipboard reader below treats as empty.
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

bool holdsTextOnly(const QMimeData* data)
{
    // Text counts only when neither URLs nor a picture come with it.
    return data && data->hasText() && !data->hasUrls() && !data->hasImage();
}

// The local path of a clipboard URL when it names an existing regular file, else empty.
QString regularFileOf(const QUrl& url)
{
    // Remote URLs, folders and missing files all give empty text, so callers only test isEmpty.
    if (!url.isLocalFile())
        return {};
    const QString local = url.toLocalFile();
    const QFileInfo info(local);
    return info.exists() && info.isFile() ? local : QString();
}
}

WSFileHelper::WSFileHelper(QObject* parent)
    : QObject(parent)
{
}

WSFileHelper* WSFileHelper::instance()
{
    static WSFileHelper* helper = new WSFileHelper();
    return helper;
}

QString WSFileHelper::localForm(const QString& path)
{
    if (path.startsWith(QLatin1String("file:///"))) {
        const QString key = WSPathKey::fromText(path);
        return key.isEmpty() ? QUrl(path).toLocalFile() : key;
    }
    return path;
}

QString WSFileHelper::getLocalPath(QString path) const
{
    return localForm(path);
}

QString WSFileHelper::getAbsolutePath(QString path) const
{
    QString key;
    if (path.startsWith(QLatin1String("file:///")))
        key = WSPathKey::fromText(path);
    else if (path.startsWith(QLatin1String("//")))
        // "//server/x" is read as the local path "/server/x", never as a host name.
        key = WSPathKey::fromText(path.mid(1));
    else
        key = WSPathKey::fromText(path);
    // Each branch feeds a single path text to WSPathKey, whose key is turned back into file URL
    // text.
    return WSPathKey::toUrlText(key);
}

QString WSFileHelper::processFilePath(QVariant path) const
{
    // A QUrl comes back fully percent-encoded, a string unchanged, and any other variant as empty
    // text.
    if (path.metaType() == QMetaType::fromType<QUrl>())
        return path.toUrl().toString(QUrl::FullyEncoded);
    if (path.metaType() == QMetaType::fromType<QString>())
        return path.toString();
    return QString();
}

QString WSFileHelper::getFileName(QString path) const
{
    return QFileInfo(localForm(path)).fileName();
}

QString WSFileHelper::getBaseName(QString path) const
{
    return QFileInfo(localForm(path)).completeBaseName();
}

QString WSFileHelper::getSuffix(QString path) const
{
    return QFileInfo(localForm(path)).suffix();
}

QString WSFileHelper::getPdfFilePath(QString path) const
{
    const QFileInfo info(localForm(path));
    // The folder and complete base name are kept: "/d/report.v2.docx" gives "/d/report.v2.pdf",
    // returned as file URL text.
    const QString pdf = QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral(".pdf"));
    return WSPathKey::toUrlText(WSPathKey::fromText(pdf));
}

QString WSFileHelper::getModifiedName(QString path) const
{
    const QFileInfo info(localForm(path));
    if (!info.exists())
        return QString();
    return info.lastModified().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

qint64 WSFileHelper::getFileSize(QString path) const
{
    const QFileInfo info(localForm(path));
    // Folders and missing paths report a size of 0.
    return info.isFile() ? info.size() : 0;
}

WSFileHelper::FileType WSFileHelper::getFileType(QString path) const
{
    // Built once, on the first call, by the lambda.
    static const QHash<QString, FileType> bySuffix = [] {
        QHash<QString, FileType> table;
        table.insert(QStringLiteral("pdf"), Pdf);
        for (const char* s : { "jpg", "png", "jpeg", "bmp", "gif", "tif", "tiff", "webp", "heic" })
            table.insert(QLatin1String(s), Pic);
        for (const char* s : { "doc", "docx", "dotx", "xls", "xlsx", "xltx", "ppt", "pptx", "potx" })
            table.insert(QLatin1String(s), Office);
        for (const char* s : { "wps", "wpt", "et", "ett", "dps", "dpt", "txt", "odp", "otp", "ods", "ots",
                               "odt", "ott", "otg", "odg", "odf" })
            table.insert(QLatin1String(s), WsAndOdf);
        table.insert(QStringLiteral("ofd"), Ofd);
        return table;
    }();
    // Case-sensitive on purpose: "PDF" and "HEIC" are not in the table.
    return bySuffix.value(getSuffix(path), Unsupported);
}

QString WSFileHelper::cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QString WSFileHelper::tempMergeFolder()
{
    return cacheFolder() + QStringLiteral("/tempMergeFiles");
}

QString WSFileHelper::tempTransferFolder()
{
    return cacheFolder() + QStringLiteral("/tempTransferFiles");
}

QString WSFileHelper::thumbnailFolder()
{
    return cacheFolder() + QStringLiteral("/thumbnails");
}

QString WSFileHelper::getTempMergeFilePath(QString fileName)
{
    const QString folder = tempMergeFolder();
    // This folder is shared across calls, so equal safe names map to one path: "a/b" and "a_b"
    // both give a_b.pdf.
    WSPrivateFiles::makePrivateFolder(folder);
    const QString result = WSPathKey::toUrlText(folder + QLatin1Char('/') + safeFileName(fileName) + QStringLiteral(".pdf"));
    qDebug() << "创建文件地址:" << result;
    return result;
}

QString WSFileHelper::getTempTransferFilePath(QString fileName)
{
    // A folder of its own per call, so equal names never collide.
    QString folder;
    // A random six-character folder name is drawn again while that folder already exists.
    do {
        folder = tempTransferFolder() + QLatin1Char('/') + WSUtil::instance()->getRandomString(6);
    } while (QFileInfo::exists(folder));
    WSPrivateFiles::makePrivateFolder(folder);
    const QString result = WSPathKey::toUrlText(folder + QLatin1Char('/') + safeFileName(fileName) + QStringLiteral(".pdf"));
    qDebug() << "创建文件地址:" << result;
    return result;
}

QString WSFileHelper::getSignTmplPath(QString tmplId)
{
    // The id comes from the account service: a plain one names the file, anything else is hashed.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    // "tmpl_01" is used as the file name as it is; an id with other characters, or longer than
    // 128, becomes its 32-hex-digit MD5.
    const QString name = plain.match(tmplId).hasMatch()
        ? tmplId
        : QString::fromLatin1(QCryptographicHash::hash(tmplId.toUtf8(), QCryptographicHash::Md5).toHex());
    const QString folder = cacheFolder() + QStringLiteral("/signTmpls");
    WSPrivateFiles::makePrivateFolder(folder);
    return WSPathKey::toUrlText(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QString WSFileHelper::getSignTmplTempPath()
{
    const QString folder = cacheFolder() + QStringLiteral("/tempSignTmpls");
    WSPrivateFiles::makePrivateFolder(folder);
    return WSPathKey::toUrlText(folder + QLatin1Char('/') + WSUtil::instance()->getRandomString(6) + QStringLiteral(".png"));
}

void WSFileHelper::clearAllTempFiles()
{
    // Only the merge and transfer folders are emptied; signature templates and thumbnails stay.
    clearTempFiles(QStringLiteral("/tempMergeFiles"));
    clearTempFiles(QStringLiteral("/tempTransferFiles"));
}

void WSFileHelper::clearTempFiles(QString folder)
{
    const QString root = QDir::cleanPath(cacheFolder());
    // cleanPath folds ".." before the check: with root "/c", "/../x" becomes "/x" and is refused,
    // and an empty folder gives "/c" itself, also refused.
    const QString target = QDir::cleanPath(root + QLatin1Char('/') + folder);
    // Only ever a folder strictly inside the cache location.
    if (root.isEmpty() || !target.startsWith(root + QLatin1Char('/')))
        return;
    const QFileInfo info(target);
    // A link is refused even inside the cache, so its target is never emptied.
    if (!info.isDir() || info.isSymLink())
        return;
    emptyFolder(target);
}

void WSFileHelper::deleteTempFilePath(QString path)
{
    const QString local = localForm(path);
    // A missing file still goes on to the folder cleanup below; only a failed removal stops here.
    if (!QFileInfo::exists(local)) {
        qDebug() << "文件不存在:" << local;
    } else if (QFile::remove(local)) {
        qDebug() << "文件删除成功:" << local;
    } else {
        qDebug() << "文件删除失败:" << local;
        return;
    }
    // A converted input has a transfer folder of its own: it goes with its last file.
    const QString transfer = QDir::cleanPath(tempTransferFolder());
    const QString folder = QFileInfo(QDir::cleanPath(local)).absolutePath();
    // Only a folder directly under the transfer folder matches the layout getTempTransferFilePath
    // makes; rmdir removes it only when empty, so a folder still holding files stays.
    if (QFileInfo(folder).absolutePath() == transfer && !QFileInfo(folder).isSymLink())
        QDir(transfer).rmdir(QFileInfo(folder).fileName());
}

bool WSFileHelper::moveFile(QString source, QString target)
{
    const QString from = localForm(source);
    const QString to = localForm(target);
    auto fail = [&]() {
        qWarning() << "复制失败：" << from << " -> " << to;
        return false;
    };
    const QFileInfo sourceInfo(from);
    if (!sourceInfo.isFile())
        return fail();
    // When source and target are the same file, copying would be pointless, so it counts as
    // success.
    if (QFileInfo::exists(to) && QFileInfo(to).canonicalFilePath() == sourceInfo.canonicalFilePath())
        return true;

    // Written beside the target and renamed over it, as every user file is: the old target stays
    // whole until the copy is complete, a link is written through, a read-only target refused.
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return fail();
    const QByteArray toPath = QFile::encodeName(to);
    ws_atomic_file out;
    if (ws_atomic_begin(toPath.constData(), &out) != 0)
        return fail();
    QByteArray chunk;
    // Copied in 1 MiB chunks; an empty read ends the loop, and the error check after it tells end
    // of file from a failed read.
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (ws_atomic_write(&out, chunk.constData(), size_t(chunk.size())) != 0) {
            ws_atomic_abort(&out);
            return fail();
        }
    }
    if (in.error() != QFileDevice::NoError) {
        ws_atomic_abort(&out);
        return fail();
    }
    if (ws_atomic_commit(&out) != 0)
        return fail();
    return true;
}

bool WSFileHelper::pathExists(QString path) const
{
    return QFileInfo::exists(localForm(path));
}

bool WSFileHelper::fileIsExists(QString path) const
{
    // Same test as pathExists.
    return QFileInfo::exists(localForm(path));
}

QString WSFileHelper::thumbnailKey(const QString& path)
{
    // The WSPathKey form is hashed when it exists, so a URL and its plain path give the same MD5
    // name.
    QString local = WSPathKey::fromText(path);
    if (local.isEmpty())
        local = localForm(path);
    return QString::fromLatin1(QCryptographicHash::hash(local.toUtf8(), QCryptographicHash::Md5).toHex());
}

void WSFileHelper::removeThumbnailsForFiles(QStringList paths)
{
    const QDir dir(thumbnailFolder());
    if (!dir.exists())
        return;
    for (const QString& path : qAsConst(paths)) {
        // Each thumbnail of a file is named by its key followed by "_", so this pattern finds all
        // of them.
        const QStringList names = dir.entryList({ thumbnailKey(path) + QStringLiteral("_*") }, QDir::Files);
        for (const QString& name : names) {
            if (!QFile::remove(dir.filePath(name)))
                qWarning() << "Failed to remove:" << dir.filePath(name);
        }
    }
}

void WSFileHelper::deletePdfThumbnails(QString path)
{
    const QDir dir(thumbnailFolder());
    if (!dir.exists())
        return;
    const QString key = thumbnailKey(path);
    const QStringList names = dir.entryList(QDir::Files);
    for (const QString& name : names) {
        if (!name.startsWith(key))
            continue;
        if (!QFile::remove(dir.filePath(name)))
            qWarning() << "Failed to delete:" << dir.filePath(name);
    }
}

void WSFileHelper::openLocalPath(QString path)
{
    const QString local = localForm(path);
    // Only folders are opened; a file path does nothing.
    if (QFileInfo(local).isDir())
        QDesktopServices::openUrl(QUrl::fromLocalFile(local));
}

bool WSFileHelper::isTemporaryPath(const QString& path)
{
    QString key = WSPathKey::fromText(path);
    if (key.isEmpty())
        return false;
    // Both the cleaned and the canonical forms are compared, so a path reached through a link into
    // the cache, or one not yet created there, still counts as temporary.
    const QString folders[] = { QDir::cleanPath(tempMergeFolder()), QDir::cleanPath(tempTransferFolder()) };
    const QString canonicalKey = canonicalOf(key);
    for (const QString& folder : folders) {
        if (isInside(key, folder) || isInside(canonicalKey, canonicalOf(folder)))
            return true;
    }
    return false;
}

QString WSFileHelper::adjustSavePath(QString path) const
{
    const QString local = localForm(path);
    if (!isTemporaryPath(local))
        return path;
    QString desktop = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).value(0);
    if (desktop.isEmpty())
        desktop = QDir::homePath();
    // A temporary document is proposed on the desktop under its own name: …/tempMergeFiles/a.pdf
    // becomes <Desktop>/a.pdf, with the home folder used when there is no desktop.
    return QDir::cleanPath(desktop + QLatin1Char('/') + QFileInfo(local).fileName());
}

bool WSFileHelper::isSaveTargetAllowed(QString path) const
{
    const QString local = localForm(path);
    // An empty path is refused as well as any path in the temporary folders.
    return !local.isEmpty() && !isTemporaryPath(local);
}

bool WSFileHelper::checkFileOpenPWD(QString path, QString pwd) const
{
    QPdfDocument document;
    document.setPassword(pwd);
    const QPdfDocument::Error error = document.load(localForm(path));
    document.close();
    // Any outcome but a wrong password gives true, so a missing or unreadable file passes this
    // check.
    return error != QPdfDocument::Error::IncorrectPassword;
}

bool WSFileHelper::isPasteEnabled() const
{
    const QMimeData* data = clipboardData();
    if (!data)
        return false;
    if (holdsTextOnly(data))
        return true;
    const QList<QUrl> urls = data->hasUrls() ? data->urls() : QList<QUrl>();
    // Exactly one URL is accepted, and it must name an existing picture; a PDF file or two
    // pictures leave paste disabled.
    if (urls.size() != 1)
        return false;
    const QString local = regularFileOf(urls.first());
    return !local.isEmpty() && getFileType(local) == Pic;
}

void WSFileHelper::copyToClipboard(QString text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

QString WSFileHelper::getPasteContent() const
{
    const QMimeData* data = clipboardData();
    if (!data)
        return QString();
    if (holdsTextOnly(data))
        return data->text();
    const QList<QUrl> urls = data->hasUrls() ? data->urls() : QList<QUrl>();
    if (urls.size() == 1) {
        const QString local = regularFileOf(urls.first());
        if (!local.isEmpty())
            return QFileInfo(local).fileName();
    }
    return QString();
}

QVariantList WSFileHelper::getClipboardItems() const
{
    QVariantList items;
    const QMimeData* data = clipboardData();
    if (!data)
        return items;
    // holdsTextOnly rules out URLs, so the list holds either one trimmed text or the PDF files and
    // pictures in clipboard order; blank text gives an empty list.
    if (holdsTextOnly(data)) {
        const QString text = data->text().trimmed();
        if (!text.isEmpty()) {
            // The text itself stays out of the log: a clipboard may hold anything.
            qDebug() << "Added plain text:" << text.size() << "characters";
            items.append(text);
        }
    }
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        for (const QUrl& url : urls) {
            const QString local = regularFileOf(url);
            if (local.isEmpty())
                continue;
            const FileType type = getFileType(local);
            if (type != Pdf && type != Pic)
                continue;
            qDebug() << "Added file path:" << url.toString();
            items.append(url);
        }
    }
    return items;
}

void WSFileHelper::setPrintDialogRunner(PrintDialogRunner runner)
{
    printDialogRunner() = std::move(runner);
}

bool WSFileHelper::isPrinting() const
{
    return m_printJob && m_printJob->isRunning();
}

void WSFileHelper::cancelPrint()
{
    if (m_printJob)
        m_printJob->cancel();
}

void WSFileHelper::printPDF(QString filePath)
{
    const QString local = localForm(filePath);
    qDebug() << "filePath:" << filePath;
    qDebug() << "localPath:" << local;
    if (local.isEmpty()) {
        qDebug() << "Invalid PDF file path.";
        return;
    }
    if (QFileInfo::exists(filePath))
        qDebug() << "filePath";
    if (QFileInfo::exists(local))
        qDebug() << "localPath存在";
    // One print at a time: a request while the job runs is refused with a message.
    if (isPrinting()) {
        tellUser(WSPrompt::Information, QStringLiteral("正在打印另一个文件，请稍候。"));
        return;
    }
    // Recorded before the existence check, so a missing file is still remembered as the last print
    // request.
    m_lastPrintPath = local;
    if (!QFileInfo(local).isFile()) {
        tellUser(WSPrompt::Warning, QStringLiteral("文件不存在，无法打印。"));
        return;
    }

    // A protected file prints with the password its open document was opened with.
    QString password;
    // The open document is found by its local-file URL; a file not open here prints with an empty
    // password.
    if (WSDocument* document = WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(local)))
        password = document->openPassword();
    int pageCount = 0;
    {
        // Opened as the print will open it, for the dialog's page range.
        WSPrintPages probe;
        QString error;
        // Any result but Printed carries its reason in error, shown as it is; the probe closes at
        // the end of this block.
        if (probe.open(local, password, &error) != WSPrintPages::Printed) {
            tellUser(WSPrompt::Warning, error);
            return;
        }
        pageCount = probe.pageCount();
    }

    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(QFileInfo(local).fileName());
    bool accepted = false;
    // An injected runner replaces the dialog and alone decides whether printing goes ahead.
    if (printDialogRunner()) {
        accepted = printDialogRunner()(printer.get(), pageCount);
    } else {
        // Without a printer the dialog still offers printing to a PDF file.
        if (QPrinterInfo::availablePrinterNames().isEmpty())
            tellUser(WSPrompt::Information, QStringLiteral("未找到已安装的打印机，只能打印到 PDF 文件。"));
        QPrintDialog dialog(printer.get());
        dialog.setWindowTitle(QStringLiteral("打印"));
        // The range spans the probed page count, 1 to 12 for a twelve-page file.
        dialog.setMinMax(1, pageCount);
        dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange
                          | QAbstractPrintDialog::PrintCollateCopies | QAbstractPrintDialog::PrintShowPageSize);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted)
        return;

    // The job is created once and reused; its connections are made only here, so they never
    // double.
    if (!m_printJob) {
        m_printJob = new WSPrintJob(this);
        connect(m_printJob, &WSPrintJob::progress, this, &WSFileHelper::printProgress);
        connect(m_printJob, &WSPrintJob::finished, this, [this](int result, const QString& message) {
            emit printingChanged();
            qDebug() << "打印结束:" << result;
            if (result == WSPrintJob::Failed)
                tellUser(WSPrompt::Critical, message.isEmpty() ? QStringLiteral("打印失败。") : message);
            // printingChanged fires at start and at finish, so isPrinting readers see both
            // changes.
            emit printFinished(result, message);
        });
        // Quitting while a print renders stops it first: nothing paints once the application ends.
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_printJob, [job = m_printJob] {
            job->cancel();
            // wait holds the quit until the job has stopped after its cancel.
            job->wait();
        });
    }
    // The printer is moved into the job, which keeps it for the whole print.
    m_printJob->start(std::move(printer), local, password);
    emit printingChanged();
}
