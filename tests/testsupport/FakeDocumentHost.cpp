/*
 * Implements the fake host's reset and path checks, and keeps one process-wide fake host that
 * installFakeDocumentHost makes the global instance.
 */
#include "FakeDocumentHost.h"

#include "TestSupport.h"
#include "WSPathKey.h"

#include <QDir>

namespace folidex::test {

void FakeDocumentHost::reset()
{
    signedIn = false;
    author = QStringLiteral("测试用户");
    temporaryFolders.clear();
    shownKeys.clear();
    signInRequests = 0;
    saveAsRequests.clear();
    savedAs.clear();
}

bool FakeDocumentHost::isTemporaryPath(const QString& path)
{
    // Documents name their files as paths or as file URLs: both reach the same key.
    const QString key = WSPathKey::fromText(path);
    if (key.isEmpty())
        return false;
    for (const QString& folder : temporaryFolders) {
        const QString root = QDir::cleanPath(folder);
        // The added slash stops a sibling such as /tmp/ab from matching folder /tmp/a, and the
        // folder itself from counting as inside.
        if (key.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

bool FakeDocumentHost::isSaveTargetAllowed(const QString& path)
{
    // An empty path is refused even when no temporary folders are set.
    return !path.isEmpty() && !isTemporaryPath(path);
}

FakeDocumentHost& documentHost()
{
    static FakeDocumentHost host;
    return host;
}

void installFakeDocumentHost()
{
    WSDocumentHost::setInstance(&documentHost());
}

} // namespace folidex::test
