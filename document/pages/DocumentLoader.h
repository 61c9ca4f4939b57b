#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <vector>

#include "pages/DocumentReaper.h"

class FoundAnnotations;
class WSDocument;
class WSFileStamp;
struct fz_document;

// Reading a document's file and (re)loading its MuPDF document from bytes: the save, a page
// operation, the header and watermark windows' Cancel and a reload after the file changed on
// disk replace the live document by one read from new bytes, authenticated with the passwords
// the document was opened with. A replaced document is freed on a thread of its own once the
// work that replaced it has returned to the event loop.
// Main thread, under the document lock where said. Owned by the document, it reaches the
// document's MuPDF handles, page table and passwords as a friend.
class DocumentLoader
{
public:
    explicit DocumentLoader(WSDocument& doc);

    // Reads the whole file; stamp (when given) receives what the file was when it was read.
    static bool readFileBytes(const QString& path, QByteArray* bytes, WSFileStamp* stamp = nullptr);
    // Loads bytes into a new MuPDF document; null (with the reason logged) when MuPDF refuses.
    // MuPDF reads the bytes in place: the caller keeps them alive until the document is dropped.
    fz_document* openFromBytes(const QByteArray& bytes, const QString& typeHint);
    // A copy of the document to read the outline from without changing the document (see
    // WSDocument::wsGetOutline), or null when the document itself is to be read: it holds
    // unsaved changes already, or reading its outline changes nothing. Under the document lock.
    fz_document* outlineScratch();
    // Whether the passwords this document was opened with (the open password, else the edit
    // password; none for a file without) open `doc`, a copy read from its bytes. Under the
    // document lock.
    bool authenticateWithOwnPasswords(fz_document* doc);
    // Holds doc, read from bytes by a check of a write (its objects already parsed): the next
    // replaceFromBytes of the very same bytes takes it instead of reading them again. Replaces (and
    // drops) one held before. doc may be null.
    void offerReadBack(fz_document* doc, const QByteArray& bytes);
    // Drops a document offered and not taken.
    void dropReadBack();
    // The document offered for these very bytes, taken over; else one read from them.
    fz_document* readBackOrOpen(const QByteArray& bytes, const QString& typeHint);
    // Replaces the live document by one loaded from bytes (authenticated with the known
    // passwords); false, with the live document untouched, when that fails.
    // writeOfLive: the bytes are a write of the live document that renumbered none of its
    // objects and left its pages as they were; the new document then keeps the live one's
    // table of pages and their sizes.
    bool replaceFromBytes(const QByteArray& bytes, const QString& typeHint, bool writeOfLive = false);
    // Makes doc (read from bytes) the live document, dropping the previous one and its pages.
    void adoptDocument(fz_document* doc, const QByteArray& bytes);
    // Reloads the document from bytes (the file's content) and imports its annotations once.
    // changedPages, when given, are the only pages whose content differs from the document's
    // before (a save's written pages): the other pages keep their cached images. importOnly,
    // when given, are the only pages whose annotations are imported (the store holds the
    // records of the others); null: every page. readBefore, when given with importOnly, holds
    // those pages' annotations as read from the document being replaced, which the bytes are
    // a write of: they become the records instead of an import from the new document.
    bool reloadFromBytes(const QByteArray& bytes, const QString& typeHint, const QSet<int>* changedPages = nullptr,
                         const QSet<int>* importOnly = nullptr, FoundAnnotations* readBefore = nullptr);
    // Closing: frees a document replaced before at once (before the live one, and before the
    // context can go) and waits for the one the reaper is freeing.
    void dropReplaced();
    // Whether the live document misses objects its file packs into an object stream inside
    // another that could not be read (see ws_mend_nested_object_streams): a save would write the
    // document without them, so none is made.
    bool missesPackedObjects() const { return m_missesPackedObjects; }
    void setMissesPackedObjects(bool misses) { m_missesPackedObjects = misses; }
    // Why such a document is not written, in the user's words.
    static QString packedObjectsLostReason()
    {
        return QStringLiteral("文件中有内容存放在嵌套的对象流里，无法完整读取，保存会丢失这些内容，原文件保持不变；"
                              "可以用其他软件修复此文件后再编辑");
    }

private:
    // Makes the live document's page table the pages of these object numbers with these sizes.
    bool takePageTable(const std::vector<int>& pageNums, const QHash<int, QSizeF>& sizes);
    // Hands the replaced document to the reaper (from the event loop).
    void releaseReplacedDocument();
    // Frees the replaced document at once (closing, another reload first).
    void dropReplacedDocument();

    WSDocument& m_doc;
    // A replaced MuPDF document is freed off the main thread; closing waits for it.
    DocumentReaper m_reaper;
    // The document a reload replaced and the bytes it reads, until it goes to the reaper (from
    // the event loop) or is freed at once (closing, another reload first).
    fz_document* m_replacedDocument = nullptr;
    QByteArray m_replacedBytes;
    bool m_missesPackedObjects = false;
    fz_document* m_readBack = nullptr; // offered by offerReadBack, read from m_readBackBytes
    QByteArray m_readBackBytes;
};
