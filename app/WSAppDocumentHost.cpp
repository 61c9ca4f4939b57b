#include "WSAppDocumentHost.h"

#include "WSAppSettings.h"
#include "WSFileHelper.h"
#include "WSFileStorageManager.h"
#include "WSPathKey.h"
#include "WSUser.h"

#include <QGuiApplication>
#include <QJSValue>
#include <QMetaObject>
#include <QWindow>

QString WSAppDocumentHost::annotationAuthor()
{
    return WSUser::getCurrentUserNameOrSysName();
}

bool WSAppDocumentHost::isLogin()
{
    return WSAppSettings::instance()->isLogin();
}

void WSAppDocumentHost::requestSignIn()
{
    emit WSAppSettings::instance()->openPreferenceMenu();
}

void WSAppDocumentHost::requestSaveAs()
{
    emit WSAppSettings::instance()->currentFileSaveAs();
}

bool WSAppDocumentHost::isTemporaryPath(const QString& path)
{
    return WSFileHelper::isTemporaryPath(path);
}

bool WSAppDocumentHost::isSaveTargetAllowed(const QString& path)
{
    return WSFileHelper::instance()->isSaveTargetAllowed(path);
}

void WSAppDocumentHost::documentSavedAs(const QString& oldPath, const QString& newPath)
{
    WSFileHelper* files = WSFileHelper::instance();
    const QString oldKey = files->getAbsolutePath(oldPath);
    const QString newKey = files->getAbsolutePath(newPath);
    emit WSFileStorageManager::instance()->renameFile(oldKey, newKey);
    WSFileStorageManager::instance()->saveFileRecord(newKey, QString(), QString(), false, false, QString(),
                                                     WSFileStorageManager::FileRecordTypeOpenFile);
}

bool WSAppDocumentHost::isShownInAnyTab(const QString& key)
{
    // Each window's tab bar keeps its rows in a model named "tabModel".
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        QObject* tabModel = window->findChild<QObject*>(QStringLiteral("tabModel"));
        if (!tabModel)
            continue;
        const int count = tabModel->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QJSValue row;
            if (!QMetaObject::invokeMethod(tabModel, "get", Q_RETURN_ARG(QJSValue, row), Q_ARG(int, i)))
                continue;
            const QString rowPath = row.property(QStringLiteral("wfilePath")).toString();
            if (WSPathKey::fromText(rowPath) == key)
                return true;
        }
    }
    return false;
}
