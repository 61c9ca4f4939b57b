#pragma once

// The application's views loaded from the source tree with the services registered as main does,
// for tests that drive QML windows from C++.

#include "FolidexVersion.h"
#include "WSAnnotListModel.h"
#include "WSAppRequestRouter.h"
#include "WSCommandState.h"
#include "WSAppSettings.h"
#include "WSDocument.h"
#include "stamps/WSHeaderFooterSetModel.h"
#include "stamps/WSWaterMarkModel.h"
#include "WSFileDialogHelper.h"
#include "WSFileHelper.h"
#include "WSMemorySecretStore.h"
#include "WSMupdfManager.h"
#include "WSNetworkManager.h"
#include "WSRecentFilesModel.h"
#include "WSSignData.h"
#include "WSSignType.h"
#include "WSUserModel.h"
#include "LocalAccountService.h"
#include "WSQmlTypes.h"
#include "WSUpdateManager.h"
#include "WSUtil.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <qqml.h>

namespace folidex::test {

inline QUrl viewUrl(const QString& fileName);

// The services as main sets them up, with the views' types registered. Call before any engine.
inline void registerViewTypes()
{
    QCoreApplication::setOrganizationName(QStringLiteral("com.orvelmark.Folidex"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIDEX_VERSION));
    WSSecretStore::setDefaultStore(new WSMemorySecretStore());
    // The application uses the Basic style (tests do not link the style module).
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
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
    static auto* updateManager = new WSUpdateManager(QCoreApplication::instance());
    WSQmlTypes::registerAll(updateManager);
}

// A URL inside the views folder, so QML text given with it as base URL sees the views as types.
inline QUrl viewUrl(const QString& fileName)
{
    return QUrl::fromLocalFile(QStringLiteral(FOLIDEX_SOURCE_DIR "/qml/") + fileName);
}

} // namespace folidex::test
