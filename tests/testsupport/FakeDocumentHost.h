#pragma once

#include "WSDocumentHost.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace folidex::test {

// The document layer's view of the application, for tests of the layers below it: a user who is
// signed in or not as the test says, temporary folders and tabs the test names, and a record of
// what the document layer asked the windows to do. Starts as a fresh application does: signed
// out, no temporary folders, nothing shown in a tab.
class FakeDocumentHost : public WSDocumentHost
{
public:
    bool signedIn = false;
    QString author = QStringLiteral("测试用户");
    QStringList temporaryFolders; // files inside these (local paths) are temporary
    QStringList shownKeys; // registry keys some tab shows

    int signInRequests = 0;
    QStringList saveAsRequests; // local paths, in order
    QList<QPair<QString, QString>> savedAs; // (old path, new path) of each save-as

    // Back to the fresh state, keeping nothing a previous test set or recorded.
    void reset();

    QString annotationAuthor() override { return author; }
    bool isLogin() override { return signedIn; }
    void requestSignIn() override { ++signInRequests; }
    void requestSaveAs(const QString& path) override { saveAsRequests << path; }
    bool isTemporaryPath(const QString& path) override;
    bool isSaveTargetAllowed(const QString& path) override;
    void documentSavedAs(const QString& oldPath, const QString& newPath) override { savedAs.append({ oldPath, newPath }); }
    bool isShownInAnyTab(const QString& key) override { return shownKeys.contains(key); }
};

// The host every test of the document and reader layers runs with (installed before the test
// object is made).
FakeDocumentHost& documentHost();

} // namespace folidex::test
