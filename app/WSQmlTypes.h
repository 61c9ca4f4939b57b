#pragma once

#include <QUrl>

class WSUpdateManager;

// The C++ types and singletons the views import (modules "ZIDed" and "App"), registered in one
// place for the application and for every test that loads views, so tests see the same types
// as the application.
class WSQmlTypes
{
public:
    // Registers everything once per process; later calls do nothing. The update manager is the
    // caller's: the application owns one that outlives every window, tests their own. The views
    // folder is where the QML singletons are read from: the resources in the application, the
    // source tree in tests that load the views from there.
    static void registerAll(WSUpdateManager* updateManager,
                            const QUrl& viewsFolder = QUrl(QStringLiteral("qrc:/qml/")));
};
