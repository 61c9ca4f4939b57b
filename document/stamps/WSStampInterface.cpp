/*
 * Builds the tool-state base from parent and the stamp editor from doc.
 */
#include "stamps/WSStampInterface.h"

WSStampInterface::WSStampInterface(WSDocument& doc, QObject* parent)
    : WSToolState(parent)
    , m_stampEditor(doc)
{
}
