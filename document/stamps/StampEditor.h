#pragma once

#include <QString>
#include <QVariantList>

#include "stamps/StampEditState.h"

class WSDocument;

// Headers, footers and watermarks of one document: both are written into the open MuPDF
// document at once and into the file by the next save. The settings being edited, the copies a
// window goes back to, the probe of the file's own header and watermark, and the writing of them
// into the pages. Main thread only. Owned by the document (friend access to its MuPDF handles
// and lock); the document announces the changes through its own signals.
class StampEditor
{
public:
    explicit StampEditor(WSDocument& doc);

    // The settings being edited (made on first read, its range covering every page) and the
    // copy taken when the window opened. A replaced model stays a child of the document.
    WSHeaderFooterSetModel* headerFooterSetModel();
    void setHeaderFooterSetModel(WSHeaderFooterSetModel* model);
    WSHeaderFooterSetModel* previousHeaderFooterSetModel();
    void setPreviousHeaderFooterSetModel(WSHeaderFooterSetModel* model);
    // The file carried a header or footer when it was opened or last reopened.
    bool haveOrignHeader();
    void setHaveOrignHeader(bool have);
    // The text with its page-number and date tokens filled in for the 1-based page.
    QString getFormatHeadeFootString(QString string, int page);
    // Writes the current settings into every chosen page (nothing when no text is set).
    void updateHeaderFooterToDocument();
    // The 0-based pages the current settings apply to, and the writing of some of them, so a
    // view can write a long document in slices and show progress; finish once at the end.
    QVariantList headerFooterPages();
    bool writeHeaderFooterPages(const QVariantList& pages);
    void finishHeaderFooterWrite();
    // Removes every header and footer the engine recognises, the file's own included.
    void clearHeaderFooter();
    // 1 when the window may open (asks before replacing the file's own header), 0 otherwise.
    int guardHeaderBeforeInSetWindow();
    bool haveHeaderFooter();
    bool havePrviousHeaderFooter();
    void setHaveHeaderFooter(bool haveHeader);

    // Watermark settings and their writing.
    WSWaterMarkModel* waterMarkModel();
    void setWaterMarkModel(WSWaterMarkModel* model);
    WSWaterMarkModel* previousWaterMarkModel();
    void setPreviousWaterMarkModel(WSWaterMarkModel* model);
    bool haveOriginWater();
    bool deleteOriginWater() const { return m_state.flags.deleteOriginWater; }
    // Writes (or clears) the watermark of one 0-based page, or of every page for -1.
    void updateWaterMarkToDocument(int pageNum);
    // The same for some pages, for views that write a long document in slices.
    bool writeWaterMarkPages(const QVariantList& pages);
    float getWaterTextWidth();
    float getWaterFontHeight();
    void clearWaterMark();
    void confirmAfterAddWater();
    bool havePrviousWater();
    bool haveOrinWaterOrNewWater();
    void setHaveWaterMark(bool haveWater);
    bool haveWaterMark() const { return m_state.flags.haveWaterMark; }

    // What a settings window may undo: the document, its flags and settings as they were when
    // the window opened. Cancel restores exactly that, the file's own header or watermark
    // included, whatever the window wrote meanwhile; OK drops it.
    bool beginHeaderFooterEdit();
    void cancelHeaderFooterEdit();
    bool beginWaterMarkEdit();
    void cancelWaterMarkEdit();
    // Before the window's settings are written on every page: back to the document the window
    // opened on (or the one a confirmed removal left), so that what the previews wrote into the
    // shown page is not saved with the file. The window can still be cancelled afterwards.
    bool discardWaterMarkPreview();
    void endSettingsEdit();

    // The user agreed to replace the file's own header or footer.
    bool deleteOriginHeader() const { return m_state.flags.deleteOriginHeader; }
    // Headers, footers or watermarks were taken out of pages or written over (see StampEditState).
    bool stampsTakenOut() const { return m_state.flags.stampsTakenOut; }
    // 1-based page numbers the settings apply to (every page, a range; odd or even numbers).
    static bool shouldUpdatePage(int applicableType, int pageIndex);

    // Every pending edit is dropped (see StampEditState::resetEdits).
    void resetEdits() { m_state.resetEdits(); }
    // Forgets what the probe found: the document was (re)loaded.
    void forgetOriginProbe();

private:
    // Probes the document for its own header and watermark once after each (re)load, before
    // anything is written into it.
    void ensureOriginProbed();
    // Removes the engine's blocks of kind from every page; false when a page failed.
    bool clearArtifactsOnAllPages(int kind);
    // The settings, flags, probe results and the snapshot a settings window goes back to.
    bool takeEditSnapshot();
    bool restoreEditSnapshot();

    WSDocument& m_doc;
    // The settings, flags, probe results and the snapshot a settings window goes back to.
    StampEditState m_state;
};
