#include "WSQmlTypes.h"

#include "WSQmlForeignTypes.h"

// Generated from the declarations in WSQmlForeignTypes.h.
extern void qml_register_types_ZIDed();

void WSQmlTypes::registerAll(WSUpdateManager* updateManager)
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    WSUpdateManagerForeign::s_instance = updateManager;
    // The engine registers the module's types when a view first imports it; taking the function's
    // address keeps the generated registration in a program linked from static libraries.
    volatile auto registration = &qml_register_types_ZIDed;
    Q_UNUSED(registration);
}
