/*
 * Answers the document layer's host questions by handing each one to an application singleton:
 * WSUser and WSAppSettings for the signed-in user and sign-in, WSFileHelper for paths and sign
 * templates, WSFileStorageManager for the recent-files record, WSTabListModel for tabs and
 * WSNetworkManager for downloads. requestSaveAs points the router's save-as target at one file
 * only while the settings signal is being handled, then puts the earlier target back. callBack and
 * collectClosedViews need the JS engine that owns the WSMupdfManager singleton, and do nothing
 * when it has none.
 */
#include "WSAppDocumentHost.h"

#include "WSAppRequestRouter.h"
#include "WSAppSettings.h"
#include "WSFileHelper.h"
#include "WSFileStorageManager.h"
#include "WSMupdfManager.h"
#include "WSNetworkManager.h"
#include "WSPathKey.h"
#include "WSTabListModel.h"
#include "WSUser.h"

#include <QGuiApplication>
#include <QJSEngine>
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

void WSAppDocumentHost::requestSaveAs(const QString& path)
{
    // The window that answers asks where to save this document, whichever tab is selected.
    WSAppRequestRouter* router = WSAppRequestRouter::instance();
    // The earlier target is kept so that a save-as already under way gets its own file back once
    // this request has been routed.
    const QString before = router->saveAsFile();
    router->setSaveAsFile(WSFileHelper::instance()->getAbsolutePath(path));
    // The answering menu bar has to read saveAsFile while this emit is being handled, because the
    // next line restores the earlier value.
    emit WSAppSettings::instance()->currentFileSaveAs();
    router->setSaveAsFile(before);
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
    // Both keys are first made absolute. Listeners learn that the old key moved to the new one,
    // and then the new path is recorded as an opened file.
    emit WSFileStorageManager::instance()->renameFile(oldKey, newKey);
    WSFileStorageManager::instance()->saveFileRecord(newKey, QString(), QString(), false, false, QString(),
                                                     WSFileStorageManager::FileRecordTypeOpenFile);
}

void WSAppDocumentHost::collectClosedViews()
{
    // qjsEngine returns null for an object that no JS engine owns, and then no collection runs.
    if (QJSEngine* engine = qjsEngine(WSMupdfManager::instance()))
        engine->collectGarbage();
}

bool WSAppDocumentHost::isShownInAnyTab(const QString& key)
{
    return WSTabListModel::isShownAnywhere(key);
}

QString WSAppDocumentHost::signTmplPath(const QString& tmplId)
{
    return WSFileHelper::instance()->getSignTmplPath(tmplId);
}

QString WSAppDocumentHost::signTmplTempPath()
{
    return WSFileHelper::instance()->getSignTmplTempPath();
}

void WSAppDocumentHost::downloadImage(const QString& url, const QString& savePath, DownloadDone done)
{
    // The reply's code and JSON data are dropped, so done gets only the success flag and the
    // message. A null done is allowed.
    WSNetworkManager::instance()->saveOriginalImage(url, savePath,
                                                    [done](bool success, int, const QString& msg, const QJsonObject&) {
                                                        if (done)
                                                            done(success, msg);
                                                    });
}

void WSAppDocumentHost::callBack(const QVariant& callback, bool success, int code, const QString& msg,
                                 const QVariantMap& data)
{
    // The callback comes from QML as a QVariant. Anything that is not a callable JS value, or any
    // call made while the manager has no engine, is ignored without notice.
    if (!callback.canConvert<QJSValue>())
        return;
    QJSValue function = callback.value<QJSValue>();
    // Converting the data needs the engine that shows the manager to QML.
    QJSEngine* engine = qjsEngine(WSMupdfManager::instance());
    if (!function.isCallable() || !engine)
        return;
    // QML gets the arguments in this order: success, code, message, data (the map converted to a
    // JS object).
    function.call({ QJSValue(success), QJSValue(code), QJSValue(msg), engine->toScriptValue(data) });
}

void WSAppDocumentHost::followSignTmplList()
{
    // UniqueConnection keeps repeated calls from adding a second connection, so each list prunes
    // the cache only once.
    QObject::connect(WSNetworkManager::instance(), &WSNetworkManager::signTmplPicturesToKeep,
                     WSMupdfManager::instance(), &WSMupdfManager::keepSignTmplPictures, Qt::UniqueConnection);
}
