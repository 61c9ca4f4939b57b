#pragma once

#include <QList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

#include "items/ItemStore.h"

class WSDocument;
class WSSignData;

// The document's items as its views see them: the store of page items, replies and form records
// (ItemStore), and the changes made through it, each followed by the document's signDataChanged
// for the page once the store's mutex is released. Records taken out of the store are destroyed
// after the views have been told. The main thread writes; the store's readers on other threads
// take its own mutex. Owned by the document (friend access to its thread check).
class PageItems
{
public:
    explicit PageItems(WSDocument& doc);

    ItemStore& store() { return m_store; }
    const ItemStore& store() const { return m_store; }

    // A new empty record owned by nobody yet; insert it to hand it to the store. The document is
    // its parent, so a record a script asked for and dropped goes with the document.
    WSSignData* createSignData();
    // Takes ownership of the record and appends it to the page (an annotation of the file is
    // not added twice); with deselectOthers, every other item is deselected (an imported record
    // leaves the selection alone).
    void storeSignData(int pageNumber, WSSignData* signData, bool deselectOthers);
    // Takes ownership of a reply and files it under its parent's reply key.
    void insertReplySignData(qlonglong key, WSSignData* reply);
    // Moves the replies of a new annotation to the object number the save gave it.
    void updateReplyAnnotNum(qlonglong tmpAnnotNum, int realAnnotNum);
    // Drops the items of a deleted page and the replies of its annotations (no signal).
    void deletePage(int pageNumber);
    // Takes an item out of its page's list, which destroys it.
    void removeSignData(WSSignData* signData);
    // Removes the crop box of every page.
    void removeCropData();
    // Restyles the selected items of the given kinds (every kind for an empty list), one
    // signDataChanged per item.
    void restyleSelected(const QList<int>& kinds, const std::function<void(WSSignData*)>& apply);
    // The store's share of the dirty test: a page item other than an unchanged annotation of
    // the file, or a new or edited reply.
    bool haveItemEdits();
    // Empties the item and reply containers, announcing each page that had items.
    void clearItemStore();

private:
    WSDocument& m_doc;
    ItemStore m_store;
};
