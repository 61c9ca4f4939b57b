/*
 * Default answers for the document host, and the one installed-host pointer. instance() returns
 * whatever setInstance() last stored, or a function-local static of this class when that is
 * nullptr.
 */
#include "WSDocumentHost.h"

namespace {
// Not owned: setInstance stores the pointer as given, so the host must outlive its installation or
// be replaced by nullptr first.
WSDocumentHost* g_host = nullptr;
}

QString WSDocumentHost::annotationAuthor()
{
    return QString();
}

bool WSDocumentHost::isLogin()
{
    return true;
}

void WSDocumentHost::requestSignIn()
{ }

void WSDocumentHost::requestSaveAs(const QString&)
{ }

bool WSDocumentHost::isTemporaryPath(const QString&)
{
    return false;
}

bool WSDocumentHost::isSaveTargetAllowed(const QString& path)
{
    // Any non-empty path is accepted, and only the empty one is refused.
    return !path.isEmpty();
}

void WSDocumentHost::documentSavedAs(const QString&, const QString&)
{ }

void WSDocumentHost::collectClosedViews()
{ }

bool WSDocumentHost::isShownInAnyTab(const QString&)
{
    return false;
}

QString WSDocumentHost::signTmplPath(const QString&)
{
    return QString();
}

QString WSDocumentHost::signTmplTempPath()
{
    return QString();
}

void WSDocumentHost::downloadImage(const QString&, const QString&, DownloadDone done)
{
    // Here done runs before downloadImage returns, reporting failure. An empty function is
    // skipped.
    if (done)
        done(false, QStringLiteral("no network"));
}

void WSDocumentHost::callBack(const QVariant&, bool, int, const QString&, const QVariantMap&)
{ }

WSDocumentHost* WSDocumentHost::instance()
{
    // Built on first use and kept until exit, so the returned pointer is valid whenever no host is
    // installed.
    static WSDocumentHost neutral;
    return g_host ? g_host : &neutral;
}

void WSDocumentHost::setInstance(WSDocumentHost* host)
{
    g_host = host;
}
