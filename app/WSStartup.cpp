#include "WSStartup.h"
#include "WSPrivateFiles.h"
#include "WSPrompt.h"
#include "pkcs7-openssl/pkcs7_openssl.h"
#include "ws_atomic_save.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <memory>

Q_LOGGING_CATEGORY(lcStall, "folidex.stall", QtWarningMsg)

void WSStartup::watchStalls(QObject* parent)
{
    if (!lcStall().isInfoEnabled())
        return;
    constexpr int kTickMs = 5;
    constexpr qint64 kReportMs = 30;
    auto* timer = new QTimer(parent);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(kTickMs);
    auto* clock = new QElapsedTimer;
    clock->start();
    auto last = std::make_shared<qint64>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [clock, last]() {
        const qint64 now = clock->elapsed();
        const qint64 held = now - *last - kTickMs;
        *last = now;
        if (held >= kReportMs)
            qCInfo(lcStall, "stall %lld ms at %lld ms", held, now);
    });
    QObject::connect(timer, &QObject::destroyed, [clock]() { delete clock; });
    timer->start();
}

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

QStringList WSStartup::missingFileArguments(const QStringList& arguments)
{
    QStringList missing;
    for (const QString& arg : arguments) {
        if (arg.isEmpty() || arg.startsWith(QLatin1String("folidex://")) || arg.startsWith(QLatin1Char('-')))
            continue;
        QString candidate = arg;
        if (arg.startsWith(QLatin1String("file:"))) {
            const QUrl url(arg, QUrl::TolerantMode);
            if (!url.isLocalFile())
                continue;
            candidate = url.toLocalFile();
        }
        const QFileInfo info(candidate);
        if (info.exists())
            continue;
        const QString path = info.absoluteFilePath();
        if (!missing.contains(path))
            missing.append(path);
    }
    return missing;
}

void WSStartup::reportMissingFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // The recent list's own words, then the files, so the user sees which ones (a long list of
    // them, from a pattern the shell did not expand, say, is cut short).
    constexpr int kListed = 10;
    QStringList lines;
    for (int i = 0; i < paths.size() && i < kListed; ++i)
        lines << QDir::toNativeSeparators(paths.at(i));
    if (paths.size() > kListed)
        lines << QStringLiteral("等 %1 个文件").arg(paths.size());
    WSPrompt::instance()->messageBox(WSPrompt::Information, QString(),
                                     QStringLiteral("您尝试打开的文件已不再可用，无法打开：\n") + lines.join(QLatin1Char('\n')));
}

namespace {

// Texts Qt 6 asks under a context its Chinese catalogue does not have yet (the type column of
// the file dialog would read "Folder" and "PDF File").
class QtGapTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        if (qstrcmp(source, "Folder") == 0)
            return QStringLiteral("文件夹");
        if (qstrcmp(source, "Drive") == 0)
            return QStringLiteral("驱动器");
        if (qstrcmp(source, "File") == 0)
            return QStringLiteral("文件");
        if (qstrcmp(source, "%1 File") == 0)
            return QStringLiteral("%1 文件");
        return QString();
    }
};

} // namespace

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
    if (locale.language() == QLocale::Chinese)
        QCoreApplication::installTranslator(new QtGapTranslator(app));
    if (!base)
        qWarning() << "未找到 Qt 的中文翻译:" << folder;
    return base;
}

namespace {

// Qt keeps compiled QML and built shaders in folders of its own inside our cache folder and makes
// them with the umask's mode (0755). Made first, 0700, they are used as they are; folders that
// earlier runs (or another Qt version) left open are closed as well.
bool makeQtCacheFoldersPrivate(const QString& cache)
{
    bool ok = true;
    const QString shaders = QStringLiteral("_qt_QGfxShaderBuilder_") + QString::fromLatin1(qVersion());
    for (const QString& name : { QStringLiteral("qmlcache"), shaders })
        ok = WSPrivateFiles::makePrivateFolder(cache + QLatin1Char('/') + name) && ok;
    const QFileInfoList existing = QDir(cache).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& folder : existing)
        ok = WSPrivateFiles::makePrivateFolder(folder.absoluteFilePath()) && ok;
    return ok;
}

} // namespace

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
        if (location == QStandardPaths::CacheLocation)
            ok = makeQtCacheFoldersPrivate(folder) && ok;
    }
    // The settings file sits in the organisation's folder of the configuration location.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!organisation.isEmpty() && !config.isEmpty())
        ok = WSPrivateFiles::makePrivateFolder(config + QLatin1Char('/') + organisation) && ok;
    return ok;
}

QString WSStartup::trustAnchorFolder(const QSettings& settings)
{
    const QString set = settings.value(QStringLiteral("signature/trustAnchorFolder")).toString();
    if (!set.isEmpty())
        return QDir::cleanPath(QDir::fromNativeSeparators(set));
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/trust-anchors");
}

int WSStartup::loadTrustAnchors(const QSettings& settings)
{
    pkcs7_openssl_clear_trust_anchors();
    const QString folder = trustAnchorFolder(settings);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return 0;
    const int added = pkcs7_openssl_add_trust_anchor_folder(QFile::encodeName(folder).constData());
    qInfo() << "签名信任证书:" << folder << added;
    return added;
}

int WSStartup::removeInterruptedWrites()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (data.isEmpty())
        return 0;
    const QString journal = data + QStringLiteral("/unfinished-writes");
    if (!WSPrivateFiles::makePrivateFolder(journal))
        return 0;
    const QByteArray folder = QFile::encodeName(journal);
    ws_atomic_set_journal(folder.constData());
    const int removed = ws_atomic_remove_leftovers(folder.constData());
    if (removed > 0)
        qInfo() << "已删除中断的保存留下的临时文件:" << removed;
    return removed;
}
