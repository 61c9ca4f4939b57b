#pragma once

// The application's views loaded from the source tree with the services registered as main does,
// for tests that drive QML windows from C++.

#include "FolidexVersion.h"
#include "WSAnnotListModel.h"
#include "WSAppRequestRouter.h"
#include "WSCommandState.h"
#include "WSAppSettings.h"
#include "WSDocument.h"
#include "WSHeaderFooterSetModel.h"
#include "WSWaterMarkModel.h"
#include "WSFileDialogHelper.h"
#include "WSFileHelper.h"
#include "WSGestureGeometryQml.h"
#include "WSMemorySecretStore.h"
#include "WSMupdfManager.h"
#include "WSNetworkManager.h"
#include "WSRecentFilesModel.h"
#include "WSSignData.h"
#include "WSSignType.h"
#include "WSUserModel.h"
#include "LocalAccountService.h"
#include "WSUpdateManager.h"
#include "WSUtil.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <qqml.h>

namespace folidex::test {

// Types and singletons of the module "ZIDed" the views import. Call once, before any engine.
inline void registerViewTypes()
{
    QCoreApplication::setOrganizationName(QStringLiteral("com.orvelmark.Folidex"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIDEX_VERSION));
    WSSecretStore::setDefaultStore(new WSMemorySecretStore());
    // The application uses the Basic style (tests do not link the style module).
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    qmlRegisterUncreatableType<WSDocument>("ZIDed", 1, 0, "WSDocument", QStringLiteral("no"));
    qmlRegisterType<WSSignData>("ZIDed", 1, 0, "WSSignData");
    qmlRegisterType<WSSignType>("ZIDed", 1, 0, "WSSignType");
    qmlRegisterType<WSRecentFilesModel>("ZIDed", 1, 0, "WSRecentFilesModel");
    qmlRegisterType<WSAnnotListModel>("ZIDed", 1, 0, "WSAnnotListModel");
    qmlRegisterType<WSWaterMarkModel>("ZIDed", 1, 0, "WSWaterMarkModel");
    qmlRegisterType<WSHeaderFooterSetModel>("ZIDed", 1, 0, "WSHeaderFooterSetModel");
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSMupdfManager", WSMupdfManager::instance());
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSNetworkManager", WSNetworkManager::instance());
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSFileHelper", WSFileHelper::instance());
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSUtil", WSUtil::instance());
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSAppSettings", WSAppSettings::instance());
    qmlRegisterUncreatableType<WSUserModel>("App", 1, 0, "WSUserModel", QStringLiteral("Accessed via WSAppSettings.user"));
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSAppRequestRouter", WSAppRequestRouter::instance());
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSCommandState", WSCommandState::instance());
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSGestureGeometry", WSGestureGeometryQml::instance());
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSFileDialogHelper", WSFileDialogHelper::instance());
    // Every main window checks for updates when it loads: the views talk to a local service that
    // offers none (a test may point the client elsewhere afterwards).
    static LocalAccountService* service = nullptr;
    if (!service) {
        service = new LocalAccountService(QCoreApplication::instance());
        service->start();
        WSNetworkManager::instance()->setProductBaseUrl(service->apiBase());
        WSNetworkManager::instance()->setTestBaseUrl(service->apiBase());
        WSNetworkManager::instance()->setProductBaseOssUrl(service->origin());
        WSNetworkManager::instance()->setTestBaseOssUrl(service->origin());
    }
    qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSUpdateManager", new WSUpdateManager(QCoreApplication::instance()));
}

// A URL inside the views folder, so QML text given with it as base URL sees the views as types.
inline QUrl viewUrl(const QString& fileName)
{
    return QUrl::fromLocalFile(QStringLiteral(FOLIDEX_SOURCE_DIR "/qml/") + fileName);
}

} // namespace folidex::test
