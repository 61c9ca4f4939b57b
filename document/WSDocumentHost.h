#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// What the document layer needs to know from the application above it: who the user is and
// whether one is signed in, which folders are temporary, where the recent-files record lives and
// which tabs are open. The application installs its own at start-up; without one the answers are
// the neutral ones here (saving needs no sign-in, no author, no temporary folders, no record, no
// tabs, and requests to the windows go nowhere).
class WSDocumentHost
{
public:
    virtual ~WSDocumentHost() = default;

    // The author written into new annotations.
    virtual QString annotationAuthor();
    // Saving is offered to signed-in users only.
    virtual bool isLogin();
    // Asks the window to show the sign-in preferences (a save was refused for want of a sign-in).
    virtual void requestSignIn();
    // Asks the window to run "save as" for the document of path (a local path): it lives in a
    // temporary folder, or its file was changed by another program. The question may come while
    // another tab is selected (closing a tab, quitting), so it names the document.
    virtual void requestSaveAs(const QString& path);
    // True for files in the application's temporary folders (merged or clipboard documents),
    // which are deleted at the next start.
    virtual bool isTemporaryPath(const QString& path);
    // True when a save-as may write to the path.
    virtual bool isSaveTargetAllowed(const QString& path);
    // A save-as has written the document at oldPath to newPath: the recent-files record follows it.
    virtual void documentSavedAs(const QString& oldPath, const QString& newPath);
    // True while a tab of some window still shows the file with this registry key.
    virtual bool isShownInAnyTab(const QString& key);
    // A document was closed for good: the script objects its tab's views left behind are
    // collected now rather than at the script engine's next collection, so that their memory is
    // free when the heaps give back what they can.
    virtual void collectClosedViews();

    // The signature-template cache: the file URL text of a template's picture (the id is never used
    // as a path unless it is plain), and a new temporary one for a signature used once. Empty text
    // when there is no cache.
    virtual QString signTmplPath(const QString& tmplId);
    virtual QString signTmplTempPath();
    // Downloads a picture from the service's file host to the local file URL text savePath (the
    // write is atomic); done runs later on the main thread. Without a network it fails.
    using DownloadDone = std::function<void(bool success, const QString& msg)>;
    virtual void downloadImage(const QString& url, const QString& savePath, DownloadDone done);
    // Calls a callback handed over from QML with (success, code, msg, data); anything that is not a
    // callable function is left alone.
    virtual void callBack(const QVariant& callback, bool success, int code, const QString& msg, const QVariantMap& data);

    static WSDocumentHost* instance();
    // Installs the host; the caller keeps ownership. nullptr restores the neutral one.
    static void setInstance(WSDocumentHost* host);
};
