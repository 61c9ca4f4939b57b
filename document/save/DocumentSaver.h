#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <memory>

#include "WSFileStamp.h"

class WSDocument;
class WSSignData;
struct fz_context;
struct pdf_document;

// The save of one document: every pending item and reply written into its MuPDF document, the
// file (or the save-as target) replaced safely, and the document taking what was written without
// reading it back; and the dirty test, with the page changes since the last load it reads.
// Main thread only. Owned by the document, it reaches the document's MuPDF handles, lock and item
// store as a friend; the document's lock is taken before the item store's mutex, as everywhere.
class DocumentSaver
{
public:
    explicit DocumentSaver(WSDocument& doc);

    // Page operations that changed the document in place since it was last loaded (a save or a
    // reload forgets them): the document is dirty, and a save that fails goes back to a copy of
    // the document as it stands rather than to the bytes it was read from.
    struct PageChanges
    {
        bool deleted = false;
        bool cropped = false;
        bool blankAdded = false;
        bool any() const { return deleted || cropped || blankAdded; }
    };
    PageChanges& pageChanges() { return m_pageChanges; }
    const PageChanges& pageChanges() const { return m_pageChanges; }

    // Writes every pending edit into the file (or the save-as target) and reloads it; a
    // WSDocument::SaveResult.
    int save();
    // Saves into the file named by a file URL; other text gives a plain save.
    int saveAs(const QString& fileUrl);
    // The target of the save-as under way, which the reopen after its write takes; empty for a
    // plain save.
    QString takeSaveAsPath();
    // Anything the next save would write: items, replies, headers, watermarks, page changes, a
    // document made from the clipboard, engine changes.
    bool isDirty();

private:
    // After a save asked for "save as": the document now lives in another file than before and
    // has nothing pending.
    bool savedElsewhere(const QString& before);
    // Whether the live document holds changes its file bytes do not (pages deleted, cropped,
    // added or rotated in place): a failed save must then go back to a copy of it as it stands.
    bool changedSinceRead();
    // Whether the save appends its changes to the file as a new revision (the file carries
    // signatures), so what the file held stays in it.
    bool signedRevisionStays();
    // MuPDF's own record of unsaved changes in the open document; `fallback` when there is no
    // document or MuPDF cannot tell.
    int engineUnsaved(int fallback);
    // True when writePendingItems would leave the document as it is: every item is an annotation
    // of the file that was not edited, and every reply was written before and not edited.
    bool pendingItemsWriteNothing();
    // The page pass and the reply pass of a save; true when an annotation was deleted. Items
    // that could not be written are collected in failed, replies the engine refused in
    // refusedReplies with their parent's key.
    bool writePendingItems(QList<std::shared_ptr<WSSignData>>* failed,
                           QList<QPair<qlonglong, std::shared_ptr<WSSignData>>>* refusedReplies);
    // One record of a page's list; false when it could not be written.
    bool writePageItem(fz_context* ctx, pdf_document* pdf, int page, const WSSignData& item, qint64 now, bool* removed);
    // New replies, and edited or deleted replies of the file.
    void writeReplies(fz_context* ctx, pdf_document* pdf, qint64 now, bool* removed,
                      QList<QPair<qlonglong, std::shared_ptr<WSSignData>>>* refused);
    // Before a save: text whose font cannot show it (no Chinese glyphs, missing glyphs, a font
    // file gone) moves to the bundled font, and the user hears of it once.
    void fallBackFontsBeforeSave();
    // After a successful write: the document takes what the file now holds (without reading it
    // back), and items the write refused become pending again. changedPages: the only pages
    // whose content differs from the document's before (null: every page).
    void loadWhatWasWritten(const QString& target, const QByteArray& bytes, const WSFileStamp& writtenStamp,
                            const QList<std::shared_ptr<WSSignData>>& failed,
                            const QList<QPair<qlonglong, std::shared_ptr<WSSignData>>>& refusedReplies,
                            const QSet<int>* changedPages);
    // After a save that wrote into changedPages only, numbering every other object as before:
    // the records of the other pages stay when each is what the import would make of the file
    // again (an annotation of the file, untouched). Takes out the records of the pages whose
    // annotations must be imported again and puts those pages in reimport. False, with the
    // store untouched, when the records cannot be sorted so (the caller imports every page).
    bool keepRecordsOfUnchangedPages(const QSet<int>& changedPages, QSet<int>* reimport);
    // Puts a copy of a reply a save could not write back under its parent's key.
    void restoreUnwrittenReply(qlonglong parentKey, const WSSignData* reply);
    // Puts copies of items a save could not write back into the store, with their replies.
    void restoreUnwrittenItems(const QList<std::shared_ptr<WSSignData>>& failed,
                               const QHash<qlonglong, QList<std::shared_ptr<WSSignData>>>& replies);

    WSDocument& m_doc;
    PageChanges m_pageChanges;
    QString m_saveAsPath;
    // Save-as requests so far: a "save as" the save asked the window for that made none was
    // cancelled by the user.
    int m_saveAsCalls = 0;
    // The pages the last writePendingItems wrote into (items, replies).
    QSet<int> m_writtenPages;
    // The objects of the annotations the last writePendingItems created: the written
    // file must hold each in use.
    QList<int> m_newObjects;
};
