/*
 * Puts the document's stamp editor before QML. Each accessor and invokable passes its arguments to
 * the StampEditor member unchanged and keeps no state of its own. The property setters only
 * forward, so the change signals declared here are emitted by the document, not by these
 * forwarders. Writing in slices needs headerFooterPages first, then writeHeaderFooterPages once
 * per slice, and finishHeaderFooterWrite once at the end.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include "stamps/StampEditor.h"
#include "stamps/WSHeaderFooterSetModel.h"
#include "stamps/WSWaterMarkModel.h"
#include "tools/WSToolState.h"

class WSDocument;

// What the header/footer and watermark windows call on a document: its properties, invokables
// and change signals, each handed to the document's StampEditor (see there for what they do).
// Both are written into the open MuPDF document at once and into the file by the next save.
// The document derives from it, so the views reach these names on the document itself. Main
// thread only.
class WSStampInterface : public WSToolState
{
    Q_OBJECT
    Q_PROPERTY(WSHeaderFooterSetModel* headerFooterSetModel READ headerFooterSetModel WRITE setHeaderFooterSetModel NOTIFY headerFooterSetModelChanged)
    Q_PROPERTY(WSHeaderFooterSetModel* previousHeaderFooterSetModel READ previousHeaderFooterSetModel WRITE setPreviousHeaderFooterSetModel NOTIFY previousHeaderFooterSetModelChanged)
    Q_PROPERTY(bool haveOriginHeader READ haveOrignHeader WRITE setHaveOrignHeader NOTIFY haveOriginHeaderChanged)
    Q_PROPERTY(WSWaterMarkModel* waterMarkModel READ waterMarkModel WRITE setWaterMarkModel NOTIFY waterMarkModelChanged)
    Q_PROPERTY(WSWaterMarkModel* previousWaterMarkModel READ previousWaterMarkModel WRITE setPreviousWaterMarkModel NOTIFY previousWaterMarkModelChanged)
    Q_PROPERTY(bool haveOriginWater READ haveOriginWater NOTIFY haveOriginWaterChanged)
    Q_PROPERTY(bool deleteOriginWater READ deleteOriginWater)

public:
    // doc is the document deriving from this interface, still under construction here: the
    // editor only keeps the reference.
    WSStampInterface(WSDocument& doc, QObject* parent);

    // The editor makes the model on first read with its range covering every page, so this getter
    // does not hand QML a null model.
    WSHeaderFooterSetModel* headerFooterSetModel() { return m_stampEditor.headerFooterSetModel(); }
    // Forwards only. The replaced model is not deleted here; it stays a child of the document.
    void setHeaderFooterSetModel(WSHeaderFooterSetModel* model) { m_stampEditor.setHeaderFooterSetModel(model); }
    WSHeaderFooterSetModel* previousHeaderFooterSetModel() { return m_stampEditor.previousHeaderFooterSetModel(); }
    void setPreviousHeaderFooterSetModel(WSHeaderFooterSetModel* model) { m_stampEditor.setPreviousHeaderFooterSetModel(model); }
    // The property is named haveOriginHeader while the C++ accessors keep the spelling haveOrign,
    // and QML has to use the property name.
    bool haveOrignHeader() { return m_stampEditor.haveOrignHeader(); }
    void setHaveOrignHeader(bool have) { m_stampEditor.setHaveOrignHeader(have); }
    // page is 1-based. string is taken by value and the filled-in copy is returned.
    Q_INVOKABLE QString getFormatHeadeFootString(QString string, int page) { return m_stampEditor.getFormatHeadeFootString(string, page); }
    Q_INVOKABLE void updateHeaderFooterToDocument() { m_stampEditor.updateHeaderFooterToDocument(); }
    // Example: for a 25-page document written in slices of 10, call writeHeaderFooterPages with
    // pages 0 to 9, then 10 to 19, then 20 to 24, and call finishHeaderFooterWrite after the last
    // slice.
    Q_INVOKABLE QVariantList headerFooterPages() { return m_stampEditor.headerFooterPages(); }
    Q_INVOKABLE bool writeHeaderFooterPages(const QVariantList& pages) { return m_stampEditor.writeHeaderFooterPages(pages); }
    Q_INVOKABLE void finishHeaderFooterWrite() { m_stampEditor.finishHeaderFooterWrite(); }
    Q_INVOKABLE void clearHeaderFooter() { m_stampEditor.clearHeaderFooter(); }
    // Returns an int rather than a bool: 1 lets the window open and 0 keeps it closed.
    Q_INVOKABLE int guardHeaderBeforeInSetWindow() { return m_stampEditor.guardHeaderBeforeInSetWindow(); }
    Q_INVOKABLE bool haveHeaderFooter() { return m_stampEditor.haveHeaderFooter(); }
    Q_INVOKABLE bool havePrviousHeaderFooter() { return m_stampEditor.havePrviousHeaderFooter(); }
    Q_INVOKABLE void setHaveHeaderFooter(bool haveHeader) { m_stampEditor.setHaveHeaderFooter(haveHeader); }
    WSWaterMarkModel* waterMarkModel() { return m_stampEditor.waterMarkModel(); }
    void setWaterMarkModel(WSWaterMarkModel* model) { m_stampEditor.setWaterMarkModel(model); }
    WSWaterMarkModel* previousWaterMarkModel() { return m_stampEditor.previousWaterMarkModel(); }
    void setPreviousWaterMarkModel(WSWaterMarkModel* model) { m_stampEditor.setPreviousWaterMarkModel(model); }
    bool haveOriginWater() { return m_stampEditor.haveOriginWater(); }
    // The property has no NOTIFY signal, so a QML binding on deleteOriginWater reads it once and
    // does not update when the value changes.
    bool deleteOriginWater() const { return m_stampEditor.deleteOriginWater(); }
    // pageNum is 0-based, and -1 means every page.
    Q_INVOKABLE void updateWaterMarkToDocument(int pageNum) { m_stampEditor.updateWaterMarkToDocument(pageNum); }
    Q_INVOKABLE bool writeWaterMarkPages(const QVariantList& pages) { return m_stampEditor.writeWaterMarkPages(pages); }
    Q_INVOKABLE float getWaterTextWidth() { return m_stampEditor.getWaterTextWidth(); }
    Q_INVOKABLE float getWaterFontHeight() { return m_stampEditor.getWaterFontHeight(); }
    Q_INVOKABLE void clearWaterMark() { m_stampEditor.clearWaterMark(); }
    Q_INVOKABLE void confirmAfterAddWater() { m_stampEditor.confirmAfterAddWater(); }
    Q_INVOKABLE bool havePrviousWater() { return m_stampEditor.havePrviousWater(); }
    Q_INVOKABLE bool haveOrinWaterOrNewWater() { return m_stampEditor.haveOrinWaterOrNewWater(); }
    Q_INVOKABLE void setHaveWaterMark(bool haveWater) { m_stampEditor.setHaveWaterMark(haveWater); }
    Q_INVOKABLE bool haveWaterMark() const { return m_stampEditor.haveWaterMark(); }
    Q_INVOKABLE bool beginHeaderFooterEdit() { return m_stampEditor.beginHeaderFooterEdit(); }
    Q_INVOKABLE void cancelHeaderFooterEdit() { m_stampEditor.cancelHeaderFooterEdit(); }
    // Order for the watermark window: call beginWaterMarkEdit when it opens, preview through
    // updateWaterMarkToDocument, and call discardWaterMarkPreview before writing every page.
    // cancelWaterMarkEdit still restores the opening state after that.
    Q_INVOKABLE bool beginWaterMarkEdit() { return m_stampEditor.beginWaterMarkEdit(); }
    Q_INVOKABLE void cancelWaterMarkEdit() { m_stampEditor.cancelWaterMarkEdit(); }
    Q_INVOKABLE bool discardWaterMarkPreview() { return m_stampEditor.discardWaterMarkPreview(); }
    Q_INVOKABLE void endSettingsEdit() { m_stampEditor.endSettingsEdit(); }
    // These two are plain C++ only: neither is a property nor invokable, so QML cannot reach them.
    bool deleteOriginHeader() const { return m_stampEditor.deleteOriginHeader(); }
    bool stampsTakenOut() const { return m_stampEditor.stampsTakenOut(); }

signals:
    // Emitted by the document, not by the forwarders above.
    void headerFooterSetModelChanged();
    void previousHeaderFooterSetModelChanged();
    void haveOriginHeaderChanged();
    void waterMarkModelChanged();
    void previousWaterMarkModelChanged();
    void haveOriginWaterChanged();

protected:
    // Built in the constructor from the deriving document. Derived classes reach it directly.
    StampEditor m_stampEditor;
};
