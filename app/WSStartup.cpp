#include "WSStartup.h"
#include "WSPrivateFiles.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTranslator>

QList<QUrl> WSStartup::pdfArguments(const QStringList& arguments)
{
    QList<QUrl> result;
    for (const QString& arg : arguments) {
        if (arg.startsWith(QLatin1String("folidex://")))
            continue;
        // A plain path is taken as it stands: parsing it as a URL would cut it at '#' or '?'.
        QString candidate = arg;
        if (arg.startsWith(QLatin1String("file:"))) {
            const QUrl url(arg, QUrl::TolerantMode);
            if (url.isLocalFile())
                candidate = url.toLocalFile();
        }
        const QFileInfo info(candidate);
        if (!info.exists() || !info.isFile())
            continue;
        const QString name = info.fileName();
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QString suffix = dot >= 0 ? name.mid(dot + 1) : QString();
        if (suffix.compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
            continue;
        qDebug() << "📄 有效 PDF 文件:" << info.absoluteFilePath();
        result.append(QUrl::fromLocalFile(info.absoluteFilePath()));
    }
    return result;
}

bool WSStartup::installQtTranslations(QCoreApplication* app, const QLocale& locale)
{
    // "qt_<locale>" brings in qtbase's catalogue (widgets, file dialogs, standard buttons);
    // the Quick controls and dialogs have their own.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool base = false;
    for (const char* catalogue : { "qt", "qtdeclarative" }) {
        auto* translator = new QTranslator(app);
        if (translator->load(locale, QLatin1String(catalogue), QStringLiteral("_"), folder)
            && QCoreApplication::installTranslator(translator)) {
            base = base || qstrcmp(catalogue, "qt") == 0;
        } else {
            delete translator;
        }
    }
    if (!base)
        qWarning() << "未找到 Qt 的中文翻译:" << folder;
    return base;
}

bool WSStartup::makeAppFoldersPrivate()
{
    const QString organisation = QCoreApplication::organizationName();
    bool ok = true;
    // Page images, thumbnails, temporary documents and the database live below these; the
    // organisation folder above each is ours as well, so it is closed too (mkpath made it 0755
    // in earlier versions).
    for (const auto location : { QStandardPaths::CacheLocation, QStandardPaths::AppDataLocation }) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (folder.isEmpty()) {
            ok = false;
            continue;
        }
        const QFileInfo parent(QFileInfo(folder).absolutePath());
        if (!organisation.isEmpty() && parent.fileName() == organisation)
            ok = WSPrivateFiles::makePrivateFolder(parent.absoluteFilePath()) && ok;
        ok = WSPrivateFiles::makePrivateFolder(folder) && ok;
    }
    // The settings file sits in the organisation's folder of the configuration location.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!organisation.isEmpty() && !config.isEmpty())
        ok = WSPrivateFiles::makePrivateFolder(config + QLatin1Char('/') + organisation) && ok;
    return ok;
}
