#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "items/ItemColors.h"
#include "items/ItemEditor.h"
#include "items/ItemSelection.h"
#include "items/PageItems.h"
#include "items/WSGestureGeometry.h"
#include "stamps/WSStampInterface.h"

class WSDocument;
class WSSignData;
struct SelectedChar;

// Invokables and signals pass WSSignData*: the meta-object needs the complete type.
Q_MOC_INCLUDE("WSSignData.h")

// What the page views and the annotation list call on a document for its items: the item store,
// the items the tools' gestures make, the selection, deletion and replies, and the signals that
// tell the views of changes. Each call is handed to the part that does the work (PageItems over
// the store, ItemEditor, ItemSelection; see there). The document derives from it, so the views
// reach these names on the document itself. Main thread only, except where a call says otherwise.
class WSItemInterface : public WSStampInterface
{
    Q_OBJECT

public:
    // doc is the document deriving from this interface, still under construction here: the
    // parts only keep the reference.
    WSItemInterface(WSDocument& doc, QObject* parent);

    // ---- Item store (the logic: PageItems over ItemStore) ----
    Q_INVOKABLE WSSignData* createSignData() { return m_pageItems.createSignData(); }
    Q_INVOKABLE void insertSignData(int pageNumber, WSSignData* signData) { m_pageItems.storeSignData(pageNumber, signData, true); }
    void insertReplySignData(qlonglong key, WSSignData* reply) { m_pageItems.insertReplySignData(key, reply); }
    Q_INVOKABLE QObjectList getSignDataWithPage(int pageNumber) { return m_pageItems.store().pageItems(pageNumber); }
    Q_INVOKABLE QObjectList getFormDataWithPage(int pageNumber) { return m_pageItems.store().formItems(pageNumber); }
    Q_INVOKABLE QObjectList getRepliesSignDataWithAnnotNum(qlonglong annotNum, int type) { return m_pageItems.store().replies(annotNum, type); }
    void updateReplyAnnotNum(qlonglong tmpAnnotNum, int realAnnotNum) { m_pageItems.updateReplyAnnotNum(tmpAnnotNum, realAnnotNum); }
    void deleteSignData(int pageNumber) { m_pageItems.deletePage(pageNumber); }
    Q_INVOKABLE void removeSignData(WSSignData* signData) { m_pageItems.removeSignData(signData); }
    Q_INVOKABLE void removeCropData() { m_pageItems.removeCropData(); }
    // Owning copies of a page's items; any thread (the render thread's paint among them).
    QList<std::shared_ptr<WSSignData>> signDataSnapshot(int pageNumber) const { return m_pageItems.store().snapshot(pageNumber); }
    qlonglong newTmpAnnotNum() { return m_pageItems.store().newTmpAnnotNum(); }
    // The item store's mutex, for checks that it is never held across a signal. Any thread.
    QMutex& itemStoreMutex() const { return m_pageItems.store().mutex(); }
    // Colour conversions of the items (see ItemColors).
    static QString colorToQtString(const float* c, int n) { return ItemColors::colorToQtString(c, n); }
    static int hexToIntColor(const QString& hex) { return ItemColors::hexToIntColor(hex); }
    static void hexToRgb(const QString& hex, float rgb[3]) { ItemColors::hexToRgb(hex, rgb); }

    // ---- Items made by the tools' gestures, pending ink and the eraser (the logic: ItemEditor) ----
    Q_INVOKABLE int addTextData(int pageNumber, QSize viewSize, QPointF pointInView) { return m_itemEditor.addTextData(pageNumber, viewSize, pointInView); }
    Q_INVOKABLE int addPicData(int pageNumber, QUrl picUrl, QPointF pointInView, QSize viewSize) { return m_itemEditor.addPicData(pageNumber, picUrl, pointInView, viewSize); }
    Q_INVOKABLE QString pictureProblem(QUrl picUrl) const { return ItemEditor::problemOfPicture(picUrl); }
    Q_INVOKABLE QSizeF getImageShowSize(QUrl picUrl, double tableViewWidth) const { return ItemEditor::getImageShowSize(picUrl, tableViewWidth); }
    Q_INVOKABLE int addAnnotData(int pageNumber, QSize viewSize, QPointF pointInView) { return m_itemEditor.addAnnotData(pageNumber, viewSize, pointInView); }
    Q_INVOKABLE int addFreeTextAnnot(int pageNumber, QSize viewSize, QPointF pointInView) { return m_itemEditor.addFreeTextAnnot(pageNumber, viewSize, pointInView); }
    Q_INVOKABLE int addAnnotRectData(int pageNumber, QSize viewSize, QPointF startPointInView, QPointF endPointInView, bool shiftPressed) { return m_itemEditor.addAnnotRectData(pageNumber, viewSize, startPointInView, endPointInView, shiftPressed); }
    Q_INVOKABLE int addAnnotCircleData(int pageNumber, QSize viewSize, QPointF startPointInView, QPointF endPointInView, bool shiftPressed) { return m_itemEditor.addAnnotCircleData(pageNumber, viewSize, startPointInView, endPointInView, shiftPressed); }
    Q_INVOKABLE int addAnnotLineData(int pageNumber, QSize viewSize, QPointF startPointInView, QPointF endPointInView, bool shiftPressed, int arrowType) { return m_itemEditor.addAnnotLineData(pageNumber, viewSize, startPointInView, endPointInView, shiftPressed, arrowType); }
    Q_INVOKABLE int addCropData(int pageNumber, QSize viewSize, QPointF startPointInView, QPointF endPointInView) { return m_itemEditor.addCropData(pageNumber, viewSize, startPointInView, endPointInView); }
    void addHighlightData(int pageNumber, const QList<SelectedChar>& chars) { m_itemEditor.addHighlightData(pageNumber, chars); }
    Q_INVOKABLE QRectF calculateArrowBoundingRect(QPointF start, QPointF end, float lineWidth) { return WSGestureGeometry::arrowBoundingRect(start, end, lineWidth); }
    static QString newAnnotationAuthor() { return ItemEditor::newAnnotationAuthor(); }
    WSSignData* convertDrawDataToSignData() { return m_itemEditor.convertDrawDataToSignData(); }
    Q_INVOKABLE void eraserLine(QPointF point, int page) { m_itemEditor.eraserLine(point, page); }

    // ---- Selection, deletion and replies (the logic: ItemSelection) ----
    Q_INVOKABLE void selectSignData(WSSignData* signData) { m_itemSelection.selectSignData(signData); }
    Q_INVOKABLE void selectReplySignData(WSSignData* signData) { m_itemSelection.selectReplySignData(signData); }
    Q_INVOKABLE void deleteSignData(WSSignData* signData) { m_itemSelection.deleteSignData(signData); }
    Q_INVOKABLE void finishAddAnnot() { emit addAnnotFinished(); }
    Q_INVOKABLE bool haveSelectedReplySignData(WSSignData* signData) { return m_itemSelection.haveSelectedReplySignData(signData); }
    Q_INVOKABLE void replyAnnot(WSSignData* signData, QString content) { m_itemSelection.replyAnnot(signData, content); }
    Q_INVOKABLE void deleteReplyAnnot(WSSignData* signData) { m_itemSelection.deleteReplyAnnot(signData); }

signals:
    // An item was made or picked: the views select it.
    void selectSignDataChanged(WSSignData* data);
    void addAnnotFinished();
    void allSignDataCancled();
    // The annotation list picked an item: the page view shows it.
    void annotListSelectSignData(WSSignData* data);
    // The annotation list's author or kind filter changed.
    void annotFilterChanged();
    // The items of a page changed; the views of that page and the lists of items reload them.
    void signDataChanged(int page);

protected:
    // The store's share of the dirty test, and emptying the store.
    bool haveItemEdits() { return m_pageItems.haveItemEdits(); }
    void clearItemStore() { m_pageItems.clearItemStore(); }

    // What the tool state's changes do to the items.
    void restyleSelected(const QList<int>& kinds, const std::function<void(WSSignData*)>& apply) override { m_pageItems.restyleSelected(kinds, apply); }
    void leaveReaderType(WSSignType::ReaderState mode) override { m_itemEditor.leaveMode(mode); }
    void enterReaderType(WSSignType::ReaderState mode) override { m_itemEditor.enterMode(mode); }
    void endPendingInk() override { m_itemEditor.convertDrawDataToSignData(); }

    // The page items, replies and form records. Main thread writes; readers on other threads
    // go through the store's own mutex. Lock order: the document lock, then the store's mutex.
    PageItems m_pageItems;
    // Items made and changed by the tools' gestures.
    ItemEditor m_itemEditor;
    // The selection, deletion and replies.
    ItemSelection m_itemSelection;
};
