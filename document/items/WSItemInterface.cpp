/*
 * Builds the item interface's three parts around the document reference.
 */
#include "items/WSItemInterface.h"

WSItemInterface::WSItemInterface(WSDocument& doc, QObject* parent)
    : WSStampInterface(doc, parent)
    , m_pageItems(doc)
    , m_itemEditor(doc)
    , m_itemSelection(doc)
{
}
