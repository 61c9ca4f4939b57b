#include "FolidexVersion.h"
#include "ImageRenderWorker.h"
#include "WSAppDocumentHost.h"
#include "WSWidgetPrompt.h"
#include "MyApplication.h"
#include "pages/PageImageCache.h"
#include "WSAppSettings.h"
#include "WSFileHelper.h"
#include "WSFileStorageManager.h"
#include "WSFontManager.h"
#include "WSMupdfManager.h"
#include "WSSingleInstance.h"
#include "WSQuickItemHooks.h"
#include "WSQmlTypes.h"
#include "WSSceneGraphBackend.h"
#include "WSStartup.h"
#include "WSUpdateManager.h"
#include "WSWindowManager.h"
#include "ZIDedThumbnailProvider.h"

#include <QDebug>
#include <QIcon>
#include <QWindow>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QSettings>
#include <QTimer>

int main(int argc, char* argv[])
{
    MyApplication app(argc, argv);
    // What the document layer asks of the application: its boxes, the user, files and tabs.
    static WSWidgetPrompt prompt;
    WSPrompt::setInstance(&prompt);
    static WSAppDocumentHost documentHost;
    WSDocumentHost::setInstance(&documentHost);
    // What the item record needs of the script engine and the text editor (also installed
    // while the program loads; said here so the dependency is visible).
    WSQuickItemHooks::install();

    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIDEX_VERSION));
    QCoreApplication::setOrganizationName(QStringLiteral("com.orvelmark.Folidex"));
    // Before Qt or our code writes a cache file: the user's folders are closed to others.
    WSStartup::makeAppFoldersPrivate();
    WSStartup::removeInterruptedWrites();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/icon-1024.png")));
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Qt's own dialogs and buttons speak the application's language, whatever the system's.
    WSStartup::installQtTranslations(&app, QLocale(QLocale::Chinese, QLocale::China));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    // A second launch gives its files to the Folidex already running and ends here; files that
    // are not there go along, so the window that is already open can say so.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QList<QUrl> files = WSStartup::pdfArguments(arguments);
    const QStringList missing = WSStartup::missingFileArguments(arguments);
    QList<QUrl> handed = files;
    for (const QString& path : missing)
        handed.append(QUrl::fromLocalFile(path));
    if (WSSingleInstance::handOff(handed))
        return 0;
    WSSingleInstance singleInstance;
    if (!singleInstance.listen())
        qWarning() << "无法监听单实例套接字:" << WSSingleInstance::socketName();

    // Built before the first window: the font catalogue (one fontconfig listing) and the
    // recent-files database.
    WSMupdfManager::instance();
    WSFontManager::instance();
    WSFileStorageManager::instance();
    // Pictures of templates the service no longer lists leave the local cache.
    WSAppDocumentHost::followSignTmplList();
    // Temporary documents live only until the next start.
    WSFileHelper::instance()->clearAllTempFiles();
    // Page images of an earlier run (a crash leaves them) are never read again.
    PageImageCache::removeOrphans();
    WSAppSettings* appSettings = WSAppSettings::instance();
    {
        // The page-image cache of one document stays within this many MB.
        bool ok = false;
        const qint64 mb = appSettings->settings()->value(QStringLiteral("cache/diskBudgetMB"), 200).toLongLong(&ok);
        if (ok && mb > 0)
            PageImageCache::setDefaultDiskBudget(mb * 1024 * 1024);
    }
    // Certificate authorities the user trusts for signatures besides the system's.
    WSStartup::loadTrustAnchors(*appSettings->settings());
    appSettings->user()->load();
    appSettings->getUserInfo();

    // Last: the update manager, owned here so it outlives the engine and every window.
    WSUpdateManager updateManager;
    WSQmlTypes::registerAll(&updateManager);

    // Before the first window: where GL could only be software, Qt Quick draws without it.
    WSSceneGraphBackend::choose();

    QQmlApplicationEngine engine;
    g_engine = &engine;
    // The views reach it as the singleton WSWindowManager.
    WSWindowManager windowManager(&engine);
    // File thumbnails of the home page; the engine owns the provider.
    engine.addImageProvider(QStringLiteral("pdfthumb"), new ZIDedThumbnailProvider);

    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        []() { QCoreApplication::exit(-1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    WSStartup::watchStalls(&app);
    QGuiApplication::setQuitOnLastWindowClosed(false);

    for (const QUrl& url : files)
        emit WSMupdfManager::instance()->fileOpened(url);
    // Asked for once the event loop runs, over the window that has come up.
    if (!missing.isEmpty())
        QTimer::singleShot(0, &app, [missing]() { WSStartup::reportMissingFiles(missing); });
    // Files of a later launch open in every main window; a launch without files brings the
    // first window forward.
    QObject::connect(&singleInstance, &WSSingleInstance::filesReceived, &app, [&windowManager](const QList<QUrl>& urls) {
        for (const QUrl& url : urls)
            emit WSMupdfManager::instance()->fileOpened(url);
        const QList<QObject*> windows = windowManager.getWindows();
        WSWindowManager::bringToFront(windows.isEmpty() ? nullptr : qobject_cast<QWindow*>(windows.first()));
    });
    QObject::connect(&singleInstance, &WSSingleInstance::missingFilesReceived, &app, [&app](const QStringList& paths) {
        // Not from inside the socket's own signal: the box runs an event loop of its own.
        QTimer::singleShot(0, &app, [paths]() { WSStartup::reportMissingFiles(paths); });
    });

    const int rc = app.exec();
    // The worker stops before the documents close (they close with the manager at exit).
    ImageRenderWorker::shutdown();
    return rc;
}
