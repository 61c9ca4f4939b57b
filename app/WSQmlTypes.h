#pragma once

class WSUpdateManager;

// The C++ types and singletons the views import (module "ZIDed"), registered in one
// place for the application and for every test that loads views, so tests see the same types
// as the application.
class WSQmlTypes
{
public:
    // Registers everything once per process; later calls do nothing. The update manager is the
    // caller's: the application owns one that outlives every window, tests their own.
    static void registerAll(WSUpdateManager* updateManager);
};
