#pragma once

#include "WSDocumentHost.h"

// The application's answers to the document layer: the signed-in user and the settings' requests
// to the window (WSAppSettings), the temporary folders
// and the recent-files record of WSFileHelper and WSFileStorageManager, and the windows' tabs.
class WSAppDocumentHost : public WSDocumentHost
{
public:
    QString annotationAuthor() override;
    bool isLogin() override;
    void requestSignIn() override;
    void requestSaveAs(const QString& path) override;
    bool isTemporaryPath(const QString& path) override;
    bool isSaveTargetAllowed(const QString& path) override;
    void documentSavedAs(const QString& oldPath, const QString& newPath) override;
    bool isShownInAnyTab(const QString& key) override;
    void collectClosedViews() override;
    QString signTmplPath(const QString& tmplId) override;
    QString signTmplTempPath() override;
    void downloadImage(const QString& url, const QString& savePath, DownloadDone done) override;
    void callBack(const QVariant& callback, bool success, int code, const QString& msg, const QVariantMap& data) override;

    // Lets the template list from the account service prune the document layer's cache of
    // template pictures (deleted templates, ones a fresh list no longer has).
    static void followSignTmplList();
};
