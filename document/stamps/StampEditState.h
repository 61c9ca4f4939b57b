#pragma once

#include <QByteArray>
#include <QPointer>

#include "stamps/WSHeaderFooterSetModel.h"
#include "stamps/WSWaterMarkModel.h"

// What the header/footer and watermark windows work with on one document, beside the pages
// themselves: the settings being edited and the copies taken when a window opened, the flags
// the dirty test and the save read, what the probe found of the file's own header and watermark,
// and the document as it was when a window opened, which its Cancel goes back to. Plain state;
// the document writes the pages.
class StampEditState
{
public:
    // The flags a settings window changes and its Cancel puts back.
    struct Flags
    {
        // The user agreed to replace the file's own header or footer.
        bool deleteOriginHeader = false;
        // New header and footer settings were written into the document.
        bool haveHeaderFooter = false;
        bool haveWaterMark = false;
        // The file's own watermark goes (at the next save).
        bool deleteOriginWater = false;
        // Headers, footers or watermarks were taken out of pages, or written over: what they
        // drew with is left unused in the document, and the save leaves it out of the file.
        bool stampsTakenOut = false;
    };

    // The settings being edited, and the copies taken when the window opened. Children of the
    // document, which makes them on first use.
    QPointer<WSHeaderFooterSetModel> headerFooter;
    QPointer<WSHeaderFooterSetModel> previousHeaderFooter;
    QPointer<WSWaterMarkModel> waterMark;
    QPointer<WSWaterMarkModel> previousWaterMark;

    Flags flags;

    // The probe of the file's own header and watermark, made once after each (re)load before
    // anything is written into the document.
    bool probed = false;
    bool originHeader = false;
    bool originWater = false;

    // The document (its bytes) and the flags as a settings window found them.
    struct Snapshot
    {
        bool active = false;
        QByteArray bytes;
        Flags flags;
    };
    // Keeps bytes and the current flags as what a Cancel goes back to.
    void takeSnapshot(const QByteArray& bytes);
    // The snapshot, forgotten here (inactive when none was taken).
    Snapshot takeBackSnapshot();
    const Snapshot& snapshot() const { return m_snapshot; }
    // Keeps a snapshot again (after it was taken back and restored).
    void keepSnapshot(const Snapshot& snapshot) { m_snapshot = snapshot; }
    bool haveSnapshot() const { return m_snapshot.active; }
    void dropSnapshot() { m_snapshot = Snapshot(); }

    // Every pending edit is dropped: the flags but the removal of the file's own watermark, the
    // header settings (made afresh on next use; the watermark settings stay), the snapshot and
    // the probe (what the document holds now is what the next probe calls the file's own).
    void resetEdits();

private:
    Snapshot m_snapshot;
};
