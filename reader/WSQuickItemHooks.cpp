#include "WSQuickItemHooks.h"

#include "WSItemViewHooks.h"

#include <QQmlEngine>
#include <QQuickTextDocument>

namespace {

void keepOwnership(QObject* object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
}

QTextDocument* textDocumentOf(QObject* handle)
{
    auto* quickDocument = qobject_cast<QQuickTextDocument*>(handle);
    return quickDocument ? quickDocument->textDocument() : nullptr;
}

void installWhileLoading()
{
    WSQuickItemHooks::install();
}

} // namespace

void WSQuickItemHooks::install()
{
    WSItemViewHooks::install(&keepOwnership, &textDocumentOf);
}

// Every program that links the views gets the hooks, whether or not its main calls install():
// the application, the QML test runner and the tests that build views alike.
Q_CONSTRUCTOR_FUNCTION(installWhileLoading)
