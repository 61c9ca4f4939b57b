/*
 * Turns the menu bar's dialog requests into local-file URLs, sending every dialog through a
 * Backend: the one given to setBackend, or a built-in Backend whose base methods show Qt's own
 * file dialogs. Each getter converts its start folder from URL to path with toLocal, asks the
 * backend, and turns a non-empty answer into an absolute local-file URL. An empty answer becomes
 * an empty QUrl or an empty list, which callers read as cancelled. The filters come from
 * pdfFilter, pdfOrPictureFilter, imageFilter or a fixed picture list.
 */
#include "WSFileDialogHelper.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>

namespace {
// Set by setBackend and not owned here; null selects the built-in dialogs.
WSFileDialogHelper::Backend* g_backend = nullptr;

WSFileDialogHelper::Backend* backend()
{
    // The fallback is a plain Backend, whose base implementations open Qt's dialogs.
    static WSFileDialogHelper::Backend qtDialogs;
    return g_backend ? g_backend : &qtDialogs;
}
}

QString WSFileDialogHelper::Backend::openFile(const QString& title, const QString& folder, const QString& filter)
{
    // Qt answers a cancelled dialog with an empty string, which the getters below pass on as an
    // empty URL.
    return QFileDialog::getOpenFileName(nullptr, title, folder, filter);
}

QStringList WSFileDialogHelper::Backend::openFiles(const QString& title, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileNames(nullptr, title, folder, filter);
}

QString WSFileDialogHelper::Backend::saveFile(const QString& title, const QString& preset, const QString& filter)
{
    // The default suffix is added before the overwrite question, so "a" asks about "a.pdf".
    QFileDialog dialog(nullptr, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    // preset may name a folder, an existing file or one not yet created: a folder only sets the
    // start directory; anything else also proposes its name, so "/home/u/a.pdf" opens in /home/u
    // with a.pdf filled in.
    const QFileInfo info(preset);
    if (info.isDir()) {
        dialog.setDirectory(info.absoluteFilePath());
    } else if (!preset.isEmpty()) {
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    // selectedFiles is checked as well, so an accepted dialog with nothing chosen still counts as
    // cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

WSFileDialogHelper::WSFileDialogHelper(QObject* parent)
    : QObject(parent)
{
}

WSFileDialogHelper* WSFileDialogHelper::instance()
{
    static WSFileDialogHelper* helper = new WSFileDialogHelper();
    return helper;
}

void WSFileDialogHelper::setBackend(Backend* b)
{
    g_backend = b;
}

QString WSFileDialogHelper::toLocal(const QString& pathOrUrl)
{
    if (pathOrUrl.startsWith(QLatin1String("file:")))
        return QUrl(pathOrUrl).toLocalFile();
    return pathOrUrl;
}

QUrl WSFileDialogHelper::getOpenFileUrl(const QString& folder)
{
    const QString chosen = backend()->openFile(QStringLiteral("选择文件"), toLocal(folder), pdfFilter());
    return chosen.isEmpty() ? QUrl() : QUrl::fromLocalFile(QFileInfo(chosen).absoluteFilePath());
}

QString WSFileDialogHelper::imageFilter()
{
    QStringList patterns;
    // Formats are lowercased and deduplicated, so a reader listing both "JPG" and "jpg" yields one
    // "*.jpg".
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        const QString pattern = QStringLiteral("*.") + QString::fromLatin1(format).toLower();
        if (!patterns.contains(pattern))
            patterns << pattern;
    }
    // The common ones first, as the filter shows them.
    for (const char* first : { "*.bmp", "*.jpeg", "*.jpg", "*.png" }) {
        const QString p = QString::fromLatin1(first);
        patterns.removeAll(p);
        // Each pattern is prepended in turn, so the result starts "*.png *.jpg *.jpeg *.bmp", and
        // these four appear whether or not the reader lists them.
        patterns.prepend(p);
    }
    return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

QUrl WSFileDialogHelper::getOpenImageUrl(const QString& folder)
{
    const QString chosen = backend()->openFile(QStringLiteral("选择 图片"), toLocal(folder), imageFilter());
    return chosen.isEmpty() ? QUrl() : QUrl::fromLocalFile(QFileInfo(chosen).absoluteFilePath());
}

QUrl WSFileDialogHelper::getOpenSignImageUrl(const QString& folder)
{
    const QString chosen = backend()->openFile(QStringLiteral("选择文件"), toLocal(folder),
                                               QStringLiteral("图片文件 (*.png *.jpg *.jpeg *.bmp *.heic)"));
    return chosen.isEmpty() ? QUrl() : QUrl::fromLocalFile(QFileInfo(chosen).absoluteFilePath());
}

QUrl WSFileDialogHelper::getSaveFileUrl(const QString& preset)
{
    const QString chosen = backend()->saveFile(QStringLiteral("保存文件"), toLocal(preset), pdfFilter());
    return chosen.isEmpty() ? QUrl() : QUrl::fromLocalFile(QFileInfo(chosen).absoluteFilePath());
}

QList<QUrl> WSFileDialogHelper::getOpenFileUrls(const QString& folder)
{
    QList<QUrl> urls;
    const QStringList chosen = backend()->openFiles(QStringLiteral("选择文件"), toLocal(folder), pdfOrPictureFilter());
    // The chosen order is kept; each path becomes an absolute local-file URL.
    for (const QString& path : chosen)
        urls.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    return urls;
}
