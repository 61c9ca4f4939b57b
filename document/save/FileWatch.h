#pragma once

#include "WSFileStamp.h"

class QFileSystemWatcher;
class QTimer;
class WSDocument;

// The document's file on disk: what it was when the document read it, a question before a save
// overwrites a file another program changed, and a reload (or a notice) when it changes while
// open. Main thread only. Owned by the document (friend access to its path and state).
class FileWatch
{
public:
    explicit FileWatch(WSDocument& doc);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Remembers what the file at the document's path was when it was read, and watches it.
    void remember(const WSFileStamp& stamp);
    // True when the file at the document's path is no longer the one the document was read from
    // (another program rewrote it or renamed another file over it). A file that is gone counts
    // as not changed: writing it again loses nothing.
    bool changedOnDisk() const;
    // Before the document's own file is replaced: when another program changed it, asks the user
    // (overwrite / save as... / cancel). True when the save may go on.
    bool confirmReplacing();

private:
    void onChanged();
    // Reloads a document with nothing pending; otherwise tells the user once per change.
    void check();

    WSDocument& m_doc;
    WSFileStamp m_fileStamp;
    WSFileStamp m_noticedStamp;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_changeTimer = nullptr;
};
