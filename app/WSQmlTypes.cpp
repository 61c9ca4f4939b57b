#include "WSQmlTypes.h"

#include "PdfImageItem.h"
#include "WSAnnotListModel.h"
#include "WSAppRequestRouter.h"
#include "WSAppSettings.h"
#include "WSCommandState.h"
#include "WSCreateFlow.h"
#include "WSDocument.h"
#include "WSFileDialogHelper.h"
#include "WSFileHelper.h"
#include "WSFileStorageManager.h"
#include "WSFontManager.h"
#include "WSFormModel.h"
#include "WSGestureGeometryQml.h"
#include "stamps/WSHeaderFooterSetModel.h"
#include "WSMergeListModel.h"
#include "WSMupdfManager.h"
#include "WSNetworkManager.h"
#include "WSPageGesture.h"
#include "WSRecentFilesModel.h"
#include "WSSignData.h"
#include "WSSignType.h"
#include "WSTabListModel.h"
#include "WSUpdateManager.h"
#include "WSUser.h"
#include "WSUserModel.h"
#include "WSUtil.h"
#include "stamps/WSWaterMarkModel.h"
#include "ZIDedPageLayout.h"

#include <QJSEngine>
#include <qqml.h>

void WSQmlTypes::registerAll(WSUpdateManager* updateManager, const QUrl& viewsFolder)
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    qmlRegisterUncreatableType<WSDocument>("ZIDed", 1, 0, "WSDocument",
                                           QStringLiteral("WSDocument is obtained from WSMupdfManager.addDocument"));
    qmlRegisterType<WSSignData>("ZIDed", 1, 0, "WSSignData");
    qmlRegisterType<WSSignType>("ZIDed", 1, 0, "WSSignType");
    qmlRegisterType<WSFormModel>("ZIDed", 1, 0, "WSFormModel");
    qmlRegisterType<WSWaterMarkModel>("ZIDed", 1, 0, "WSWaterMarkModel");
    qmlRegisterType<WSHeaderFooterSetModel>("ZIDed", 1, 0, "WSHeaderFooterSetModel");
    qmlRegisterType<PdfImageItem>("ZIDed", 1, 0, "PdfImageItem");
    // The rows of the home page.
    qmlRegisterType<WSRecentFilesModel>("ZIDed", 1, 0, "WSRecentFilesModel");
    qmlRegisterType<WSAnnotListModel>("ZIDed", 1, 0, "WSAnnotListModel");
    // The tabs of a main window.
    qmlRegisterType<WSTabListModel>("ZIDed", 1, 0, "WSTabListModel");
    // Geometry helper of the continuous page view.
    qmlRegisterType<ZIDedPageLayout>("ZIDed", 1, 0, "ZIDedPageLayout");
    // The gestures of one page row.
    qmlRegisterType<WSPageGesture>("ZIDed", 1, 0, "WSPageGesture");
    // A window's flows that make new documents, and the merge page's rows.
    qmlRegisterType<WSCreateFlow>("ZIDed", 1, 0, "WSCreateFlow");
    qmlRegisterUncreatableType<WSMergeListModel>("ZIDed", 1, 0, "WSMergeListModel",
                                                 QStringLiteral("WSMergeListModel is a WSCreateFlow's fileMergeModel"));

    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSMupdfManager", WSMupdfManager::instance());
    // The font catalogue is built here, before the first window: one fontconfig listing.
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSFontManager", WSFontManager::instance());
    // Opens the recent-files database.
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSFileStorageManager", WSFileStorageManager::instance());
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSNetworkManager", WSNetworkManager::instance());
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSFileHelper", WSFileHelper::instance());
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSUtil", WSUtil::instance());
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSAppSettings", WSAppSettings::instance());
    qmlRegisterUncreatableType<WSUserModel>("App", 1, 0, "WSUserModel", QStringLiteral("Accessed via WSAppSettings.user"));
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSUser", WSUser::instance());
    qmlRegisterSingletonType(viewsFolder.resolved(QUrl(QStringLiteral("customComponents/WSTheme.qml"))), "ZIDed", 1, 0,
                             "WSTheme");
    // The menu bars' helpers: application-wide requests answered by one window, file dialogs.
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSAppRequestRouter", WSAppRequestRouter::instance());
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSCommandState", WSCommandState::instance());
    // Shape geometry of the drag previews, the same code that places the item made.
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSGestureGeometry", WSGestureGeometryQml::instance());
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSFileDialogHelper", WSFileDialogHelper::instance());
    QJSEngine::setObjectOwnership(updateManager, QJSEngine::CppOwnership);
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSUpdateManager", updateManager);
}
