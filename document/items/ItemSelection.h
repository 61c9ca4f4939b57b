#pragma once

#include <QString>
#include <QtGlobal>

class WSDocument;
class WSSignData;

// The selection of a document's items (one across all pages, and one among the replies), the
// deletion of items and replies, and new replies. Deleting removes what exists only in memory
// and marks what the file holds, so the next save deletes it there. Main thread only. Owned by
// the document (friend access to its item store); the views hear of changes through the
// document's signals, emitted with the store's mutex released.
class ItemSelection
{
public:
    explicit ItemSelection(WSDocument& doc);

    // Selects that item alone (after the edit-permission check), or clears the selection when
    // null, which also drops text stamps and free-text boxes left empty.
    void selectSignData(WSSignData* signData);
    // Selects that reply alone (after the edit-permission check), or deselects every reply when null.
    void selectReplySignData(WSSignData* signData);
    // Removes a new item at once; an annotation the file holds is marked for deletion at the save.
    // The replies of a deleted annotation go with it (those of the file are marked likewise).
    void deleteSignData(WSSignData* signData);
    // Drops the unsaved replies under a reply key and marks those of the file for deletion.
    void deleteRepliesOf(qlonglong key);
    // Whether one of the item's replies is selected.
    bool haveSelectedReplySignData(WSSignData* signData);
    // Adds a reply by the current user under the annotation (text of only white space is refused).
    void replyAnnot(WSSignData* signData, const QString& content);
    // After the edit-permission check, removes an unsaved reply; a reply the file holds is marked
    // for deletion at the save.
    void deleteReplyAnnot(WSSignData* signData);

    // What the work above decides without a document.
    // Kinds that exist in the file once saved, so deleting them must reach the file.
    static bool deletedInFile(int type);
    // A text stamp or free-text box without text: clearing the selection throws it away.
    static bool emptyText(const WSSignData& item);

private:
    WSDocument& m_doc;
};
