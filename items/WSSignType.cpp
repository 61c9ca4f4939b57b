/*
 * Carries only the shared item and reader-state enumerations for QML.
 */
#include "WSSignType.h"

WSSignType::WSSignType(QObject* parent)
    : QObject(parent)
{
}
