// The states behind the reader's bars and panels: what they show and enable for a document, and
// what their commands write to it.
#include "TestSupport.h"
#include "WSAnnotListEditor.h"
#include "WSAnnotListModel.h"
#include "WSAnnotShapeItem.h"
#include "WSBottomBarState.h"
#include "WSDocument.h"
#include "WSFontManager.h"
#include "WSGesturePreview.h"
#include "WSMupdfManager.h"
#include "WSPageGesture.h"
#include "WSReaderMode.h"
#include "WSReaderState.h"
#include "WSRightBarState.h"
#include "WSSignData.h"
#include "WSStampSliceWriter.h"
#include "WSTextFormat.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

// Records the slices instead of writing them; the slice of `failAt` (0-based) fails.
struct RecordingSliceWriter : WSStampSliceWriter
{
    QList<QVariantList> slices;
    int failAt = -1;
    bool writeSlice(const QVariantList& pages) override
    {
        slices.append(pages);
        return slices.size() - 1 != failAt;
    }
};

class TestViewStates : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    WSDocument* openPdf(const QString& name, int pages)
    {
        const QString path = dir.filePath(name);
        if (!folidex::test::writePdf(path, pages))
            return nullptr;
        const QUrl url = QUrl::fromLocalFile(path);
        WSDocument* doc = WSMupdfManager::instance()->addDocument(url);
        return doc && doc->openDocument(url, QString()) > 0 ? doc : nullptr;
    }

private slots:
    void zoomPercentages_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("preset");
        QTest::newRow("preset") << 1.25 << "125" << 3;
        QTest::newRow("whole") << 0.8 << "80" << -1;
        QTest::newRow("float noise") << double(0.33f) << "33" << -1;
        QTest::newRow("one decimal") << 0.125 << "12.5" << -1;
        QTest::newRow("rounded to a tenth") << 0.33333 << "33.3" << -1;
        QTest::newRow("smallest") << 0.1 << "10" << -1;
        QTest::newRow("largest") << 10.0 << "1000" << -1;
        QTest::newRow("half") << double(0.5f) << "50" << 0;
    }
    void zoomPercentages()
    {
        QFETCH(double, scale);
        QFETCH(QString, text);
        QFETCH(int, preset);
        QCOMPARE(WSBottomBarState::percentOf(scale), text);
        QCOMPARE(WSBottomBarState::presetIndex(text), preset);
    }

    void bottomBarFollowsTheDocument()
    {
        WSDocument* doc = openPdf("three.pdf", 3);
        QVERIFY(doc);
        WSBottomBarState bar;
        bar.setDocument(doc);
        QSignalSpy zoom(&bar, &WSBottomBarState::zoomChanged);

        // Page buttons: nothing before the first page, nothing after the last.
        QVERIFY(!bar.canGoBack() && bar.canGoForward());
        doc->setCurrentPage(1);
        QVERIFY(bar.canGoBack() && bar.canGoForward());
        doc->setCurrentPage(2);
        QVERIFY(bar.canGoBack() && !bar.canGoForward());

        // The zoom box: presets, the fitted zoom, anything else.
        doc->setRenderScale(2.0f);
        QCOMPARE(bar.percentText(), QStringLiteral("200"));
        QCOMPARE(bar.zoomIndex(), 5);
        doc->setFitWithScale(0.87f);
        doc->setRenderScale(0.87f);
        QCOMPARE(bar.zoomIndex(), int(WSBottomBarState::FitWidthEntry));
        doc->setRenderScale(0.9f);
        QCOMPARE(bar.zoomIndex(), -1);
        QVERIFY(zoom.count() >= 3);

        // Shrinking and enlarging stop at 10 % and 1000 %.
        doc->setRenderScale(0.1f);
        QVERIFY(!bar.canShrink() && bar.canEnlarge());
        doc->setRenderScale(10.0f);
        QVERIFY(bar.canShrink() && !bar.canEnlarge());

        // Choosing entries.
        bar.choose(1);
        QCOMPARE(doc->getRenderScale(), 0.75f);
        bar.choose(WSBottomBarState::ActualSizeEntry);
        QCOMPARE(doc->getRenderScale(), 1.0f);
        QSignalSpy fit(doc, &WSDocument::fitWidthChanged);
        bar.choose(WSBottomBarState::FitWidthEntry);
        QCOMPARE(fit.count(), 1);
        bar.choose(-1); // no entry: nothing changes
        QCOMPARE(doc->getRenderScale(), 1.0f);

        // A single page has nowhere to go.
        WSDocument* one = openPdf("one.pdf", 1);
        QVERIFY(one);
        bar.setDocument(one);
        QVERIFY(!bar.canGoBack() && !bar.canGoForward());
    }

    void rightBarChoices()
    {
        WSRightBarState bar;
        QSignalSpy annot(&bar, &WSRightBarState::annotClicked);
        QSignalSpy edit(&bar, &WSRightBarState::editClicked);
        // Without an open file nothing can be edited.
        bar.clickAnnot();
        QVERIFY(!bar.annotSelected() && annot.isEmpty());

        WSDocument* doc = openPdf("right.pdf", 1);
        QVERIFY(doc);
        bar.setDocument(doc);
        bar.clickEdit();
        QVERIFY(bar.editSelected() && !bar.annotSelected() && !bar.listShown());
        QCOMPARE(edit.count(), 1);
        // Placing text shows the format panel; its close button hides it.
        doc->setReaderType(WSSignType::EditText);
        QVERIFY(bar.textOptionsShown());
        bar.setTextOptionsShown(false);
        doc->setReaderType(WSSignType::Normal);

        // 注释 hides the edit bar, whose hiding keeps the list open.
        bar.clickAnnot();
        QCOMPARE(annot.count(), 1);
        bar.editBarHidden();
        QVERIFY(bar.annotSelected() && !bar.editSelected() && bar.listShown());
        // The hide bar folds the list; the annotation bar hidden ends 注释.
        bar.setListShown(false);
        QVERIFY(bar.annotSelected() && !bar.listShown());
        bar.annotBarHidden();
        QVERIFY(!bar.annotSelected() && !bar.listShown());

        // The edit bar hidden while 编辑 is chosen takes its list and format panel with it.
        bar.clickEdit();
        doc->setReaderType(WSSignType::EditText);
        bar.editBarHidden();
        QVERIFY(!bar.editSelected() && !bar.textOptionsShown() && !bar.listShown());
        doc->setReaderType(WSSignType::Normal);

        // Picking an annotation on a page chooses 注释; other items do not.
        WSSignData text;
        text.setSignType(WSSignType::TextData);
        emit doc->selectSignDataChanged(&text);
        QVERIFY(!bar.annotSelected());
        WSSignData note;
        note.setSignType(WSSignType::AnnotRectData);
        emit doc->selectSignDataChanged(&note);
        QVERIFY(bar.annotSelected() && bar.listShown());
        emit doc->selectSignDataChanged(nullptr);
        QVERIFY(bar.annotSelected());
    }

    // What an annotation's view draws: the arrow with the head the document stores, the ink
    // strokes scaled with the box, nothing without a colour.
    void annotationShapes()
    {
        WSSignData arrow;
        arrow.setSignType(WSSignType::AnnotArrowLineData);
        arrow.setPageSize(QSizeF(600, 800));
        arrow.setRectInPDF(QRectF(100, 100, 100, 50));
        arrow.setStartP(QPointF(0, 25));
        arrow.setEndP(QPointF(100, 25));
        arrow.setFillColor(QStringLiteral("#FF0000"));
        arrow.setAlpha(1);
        WSAnnotShapeItem item;
        item.setSize(QSizeF(200, 100)); // zoom 2
        item.setLineWidth(4);
        item.setRecord(&arrow);
        QCOMPARE(item.startInView(), QPointF(0, 50));
        QCOMPARE(item.endInView(), QPointF(200, 50));
        const QVariantList head = item.arrowHead();
        QCOMPARE(head.size(), 3);
        QCOMPARE(head.first().toPointF(), QPointF(200, 50));
        QCOMPARE(head.at(1).toPointF().x(), 200 - 8.8 * 4);

        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            item.paint(&painter);
        }
        QCOMPARE(image.pixelColor(100, 50), QColor(Qt::red));
        QCOMPARE(image.pixelColor(100, 40).alpha(), 0);
        // The head is wider than the line.
        QCOMPARE(image.pixelColor(185, 46), QColor(Qt::red));

        // Dragged ends are stored as drawn: the box is made again around them.
        QSignalSpy ends(&item, &WSAnnotShapeItem::endsChanged);
        item.storeEnds(QPointF(60, 80), QPointF(260, 80), QSizeF(1200, 1600));
        QVERIFY(!ends.isEmpty());
        const QRectF box = arrow.getRectInPDF();
        QCOMPARE(arrow.getStartP() + box.topLeft(), QPointF(30, 40));
        QCOMPARE(arrow.getEndP() + box.topLeft(), QPointF(130, 40));

        // Ink: strokes normalised to the box; a single point is a dot.
        WSSignData ink;
        ink.setSignType(WSSignType::AnnotDrawData);
        ink.setRectInPDF(QRectF(0, 0, 100, 100));
        ink.setFillColor(QStringLiteral("#0000FF"));
        ink.setAlpha(1);
        ink.setDrawPaths({ QVariantList { QPointF(0.1, 0.5), QPointF(0.9, 0.5) }, QVariantList { QPointF(0.5, 0.9) } });
        item.setRecord(&ink);
        item.setSize(QSizeF(200, 200));
        item.setLineWidth(6);
        image = QImage(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            item.paint(&painter);
        }
        QCOMPARE(image.pixelColor(100, 100), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(100, 180), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(100, 140).alpha(), 0);
        QVERIFY(item.arrowHead().isEmpty());

        // A line without a colour draws nothing.
        WSSignData bare;
        bare.setSignType(WSSignType::AnnotLineData);
        bare.setRectInPDF(QRectF(0, 0, 100, 100));
        bare.setEndP(QPointF(100, 100));
        item.setRecord(&bare);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            item.paint(&painter);
        }
        QCOMPARE(image, [] {
            QImage empty(200, 200, QImage::Format_ARGB32_Premultiplied);
            empty.fill(Qt::transparent);
            return empty;
        }());
    }

    // The annotation list's editors: typed text is stored or published whatever ends the
    // editing (another editor, a rebuild of the list, 发布), and the menus act on their record.
    void annotationListEditing()
    {
        WSDocument* doc = openPdf("notes.pdf", 2);
        QVERIFY(doc);
        WSAnnotListModel model;
        model.setDocument(doc);
        WSAnnotListEditor editor;
        editor.setDocument(doc);
        editor.setModel(&model);
        auto note = [doc](int page, const QString& content, qlonglong key) {
            WSSignData* d = doc->createSignData();
            d->setSignType(page == 1 ? WSSignType::AnnotHighlightData : WSSignType::AnnotData);
            d->setPageNumber(page);
            d->setPageSize(doc->getPageSize(page));
            d->setRectInPDF(QRectF(50, 50, 40, 30));
            d->setContent(content);
            d->setTmpAnnotNum(key);
            doc->insertSignData(page, d);
            return d;
        };
        WSSignData* first = note(0, QStringLiteral("first"), 7001);
        WSSignData* second = note(1, QStringLiteral("second"), 7002);
        model.reload(true);
        QCOMPARE(model.entryCount(), 2);

        // Opening another editor stores the text typed into the first.
        editor.startEdit(first, false);
        QCOMPARE(editor.editText(), QStringLiteral("first"));
        editor.setEditText(QStringLiteral("first, changed"));
        editor.startEdit(second, false);
        QCOMPARE(first->getContent(), QStringLiteral("first, changed"));
        QCOMPARE(editor.editTarget(), second);

        // A rebuild of the list stores the open editor's text and publishes a typed reply.
        editor.setEditText(QStringLiteral("second, changed"));
        editor.typeReply(first, QStringLiteral("a reply"));
        editor.typeReply(second, QString()); // an empty input elsewhere takes nothing away
        QCOMPARE(editor.replyTarget(), first);
        model.reload(true);
        QCOMPARE(second->getContent(), QStringLiteral("second, changed"));
        QVERIFY(!editor.editTarget() && !editor.replyTarget());
        const QObjectList replies = model.repliesOf(first);
        QCOMPARE(replies.size(), 1);
        auto* reply = qobject_cast<WSSignData*>(replies.first());
        QCOMPARE(reply->getContent(), QStringLiteral("a reply"));

        // A reply's editor emptied keeps the reply's text; deleting is what removes it.
        editor.command(WSAnnotListEditor::Edit, reply, true);
        QCOMPARE(editor.editTarget(), reply);
        QVERIFY(editor.editIsReply());
        editor.setEditText(QString());
        editor.commitPending();
        QCOMPARE(reply->getContent(), QStringLiteral("a reply"));
        // A blank reply is not published.
        editor.publishReply(first, QStringLiteral("   "));
        QCOMPARE(model.repliesOf(first).size(), 1);
        editor.command(WSAnnotListEditor::Delete, reply, true);
        QCOMPARE(model.repliesOf(first).size(), 0);

        // 发布 of a highlight's text redraws its page and the first page (the save mark).
        QSignalSpy changed(doc, &WSDocument::signDataChanged);
        editor.startEdit(second, false);
        editor.setEditText(QStringLiteral("published"));
        editor.publishEdit();
        QCOMPARE(second->getContent(), QStringLiteral("published"));
        QCOMPARE(folidex::test::firstIntArgs(changed), (QList<int> { 1, 0 }));

        // Picking selects the entry on its page and asks the view to show it.
        QSignalSpy shown(doc, &WSDocument::annotListSelectSignData);
        editor.pick(first, nullptr);
        QVERIFY(first->getIsSelect());
        QCOMPARE(shown.count(), 1);

        // A new annotation selected is the row the list goes to, once.
        first->setIsNew(true);
        emit doc->selectSignDataChanged(first);
        QCOMPARE(editor.takeNewEntryRow(), model.rowOf(first));
        QVERIFY(editor.takeNewEntryRow() < 0);

        editor.command(WSAnnotListEditor::Delete, second, false);
        QTRY_COMPARE(model.entryCount(), 1);
    }

    // The reader's commands: the save and delete-page enable rules, the zoom steps and the menu's
    // zoom requests, the annotation modes and the checks before a picture is placed.
    void readerCommands()
    {
        WSReaderState state;
        state.zoomIn(); // no document: nothing happens
        QVERIFY(!state.canSave() && !state.canDeletePage());
        WSDocument* doc = openPdf("reader.pdf", 2);
        QVERIFY(doc);
        state.setDocument(doc);
        QVERIFY(!state.canSave() && state.canDeletePage());

        // Zoom steps of √2, never below 10 %; the menu's requests.
        doc->setRenderScale(1.0f);
        state.zoomOut();
        QCOMPARE(doc->getRenderScale(), 1.41f); // zooms are kept to hundredths
        state.zoomIn();
        QCOMPARE(doc->getRenderScale(), 1.0f);
        doc->setRenderScale(0.12f);
        state.zoomIn();
        QCOMPARE(doc->getRenderScale(), 0.1f);
        state.zoomIn();
        QCOMPARE(doc->getRenderScale(), 0.1f);
        QSignalSpy fit(&state, &WSReaderState::fitPageRequested);
        doc->setZoomType(0);
        QCOMPARE(doc->getRenderScale(), 1.0f);
        doc->setZoomType(1);
        QCOMPARE(fit.count(), 1);
        doc->setZoomType(2);
        QCOMPARE(doc->getRenderScale(), 1.41f); // zooms are kept to hundredths

        // 注释 and 荧光笔 toggle their mode; the picture tool asks for a picture.
        state.toggleMode(WSSignType::Annoting);
        QCOMPARE(doc->getReaderType(), WSSignType::Annoting);
        state.toggleMode(WSSignType::Annoting);
        QCOMPARE(doc->getReaderType(), WSSignType::Normal);
        QSignalSpy wanted(&state, &WSReaderState::pictureWanted);
        doc->setReaderType(WSSignType::EditImage);
        QCOMPARE(wanted.count(), 1);

        // A cancelled dialog or a file that is no picture ends the mode; the problem is named.
        QSignalSpy problem(&state, &WSReaderState::problem);
        QVERIFY(!state.acceptPicture(QUrl(), QStringLiteral("无法添加图片")));
        QCOMPARE(doc->getReaderType(), WSSignType::Normal);
        QVERIFY(problem.isEmpty());
        doc->setReaderType(WSSignType::EditImage);
        const QString text = dir.filePath("not-a-picture.png");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("plain text");
        file.close();
        QVERIFY(!state.acceptPicture(QUrl::fromLocalFile(text), QStringLiteral("无法添加图片")));
        QCOMPARE(problem.count(), 1);
        QCOMPARE(problem.first().at(0).toString(), QStringLiteral("无法添加图片"));
        QVERIFY(!problem.first().at(1).toString().isEmpty());
        QCOMPARE(doc->getReaderType(), WSSignType::Normal);
        const QString png = dir.filePath("picture.png");
        QImage picture(20, 10, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(png));
        QVERIFY(state.acceptPicture(QUrl::fromLocalFile(png), QStringLiteral("无法添加图片")));

        // The watermark window goes back to reading first; an edit enables saving.
        doc->setReaderType(WSSignType::Annoting);
        QVERIFY(state.prepareWaterMark());
        QCOMPARE(doc->getReaderType(), WSSignType::Normal);
        QSignalSpy canSave(&state, &WSReaderState::canSaveChanged);
        doc->setReaderType(WSSignType::Annoting);
        doc->addAnnotData(0, doc->getPageSize(0).toSize(), QPointF(100, 100));
        QVERIFY(state.canSave());
        QCOMPARE(canSave.count(), 1);
        // A page that cannot be shown is told.
        emit doc->pageFailureNotice(QStringLiteral("第 2 页无法显示"));
        QCOMPARE(problem.last().at(0).toString(), QStringLiteral("提示"));
    }

    // What each reader mode asks of the page view.
    void readerModes()
    {
        WSDocument* doc = openPdf("modes.pdf", 1);
        QVERIFY(doc);
        WSReaderMode mode;
        QSignalSpy scrolling(&mode, &WSReaderMode::scrollingSet);
        mode.setDocument(doc);
        QCOMPARE(scrolling.count(), 1);
        QVERIFY(scrolling.first().first().toBool());
        QVERIFY(!mode.mouseAreaOnTop() && !mode.hidesSystemCursor());
        QCOMPARE(mode.pointerCursor(), QString());

        doc->setReaderType(WSSignType::AnnotDraw);
        QVERIFY(mode.mouseAreaOnTop() && mode.hidesSystemCursor());
        QCOMPARE(mode.pointerCursor(), QStringLiteral("qrc:/icons/resources/reader_annot_draw.png"));
        QCOMPARE(scrolling.last().first().toBool(), false);
        // Text placing keeps the scrolling as it was and shows its own pointer.
        scrolling.clear();
        doc->setReaderType(WSSignType::EditText);
        QVERIFY(scrolling.isEmpty());
        QCOMPARE(mode.pointerCursor(), QStringLiteral("qrc:/icons/resources/cursor_text.png"));
        // A picture keeps the system pointer; the signature-drawing mode takes the last custom one.
        doc->setReaderType(WSSignType::EditImage);
        QVERIFY(!mode.hidesSystemCursor());
        QCOMPARE(mode.pointerCursor(), QString());
        doc->setReaderType(WSSignType::EditDraw);
        QCOMPARE(mode.pointerCursor(), QStringLiteral("qrc:/icons/resources/cursor_text.png"));
        QVERIFY(mode.hidesSystemCursor());
        // The crop box leaves the gesture area where the previous mode put it.
        doc->setReaderType(WSSignType::Normal);
        doc->setReaderType(WSSignType::EditCrop);
        QVERIFY(!mode.mouseAreaOnTop());
        QCOMPARE(scrolling.last().first().toBool(), false);
        QCOMPARE(mode.pointerCursor(), QStringLiteral("qrc:/icons/resources/cursor_shape.png"));
    }

    // A page row's gestures follow the document: its own page's item changes, the pen of the
    // ink preview, the line form of the shape previews, and the end of the text selection when
    // an item is selected.
    void pageGestureFollowsTheDocument()
    {
        WSDocument* doc = openPdf("gestures.pdf", 2);
        QVERIFY(doc);
        WSPageGesture gesture;
        gesture.setDocument(doc);
        gesture.setPageNumber(1);
        QSignalSpy items(&gesture, &WSPageGesture::itemsChanged);
        QSignalSpy preview(&gesture, &WSPageGesture::previewChanged);
        emit doc->signDataChanged(0);
        QVERIFY(items.isEmpty());
        emit doc->signDataChanged(1);
        QCOMPARE(items.count(), 1);

        doc->setThickness(4); // reading: no preview to draw again
        QVERIFY(preview.isEmpty());
        doc->setReaderType(WSSignType::AnnotDraw);
        doc->setThickness(6);
        doc->setFillColor(QStringLiteral("#FF0000"));
        QCOMPARE(preview.count(), 2);
        doc->setStraightLineType(1); // the ink preview has no line form
        QCOMPARE(preview.count(), 2);
        doc->setReaderType(WSSignType::AnnotArrowLine);
        doc->setStraightLineType(2);
        QCOMPARE(preview.count(), 3);

        QSignalSpy unselect(doc, &WSDocument::unSelectText);
        WSSignData item;
        emit doc->selectSignDataChanged(&item);
        QCOMPARE(unselect.count(), 1);
        emit doc->selectSignDataChanged(nullptr);
        QCOMPARE(unselect.count(), 1);

        // Another document: the first is no longer followed.
        WSDocument* other = openPdf("other.pdf", 2);
        QVERIFY(other);
        gesture.setDocument(other);
        emit doc->signDataChanged(1);
        QCOMPARE(items.count(), 1);
    }

    // The text format panel's picks: into the document's style for new text, or into the
    // selected text item, with the font file the save embeds.
    void textFormatPicks()
    {
        WSDocument* doc = openPdf("text.pdf", 1);
        QVERIFY(doc);
        WSFontManager* fonts = WSFontManager::instance();
        WSTextFormat format;
        format.setDocument(doc);
        QSignalSpy shown(&format, &WSTextFormat::shown);

        // The list: the Chinese families first; new text starts in one with Latin letters.
        const QVariantList entries = format.fontEntries();
        QCOMPARE(entries.size(), fonts->chineseFonts().size() + fonts->systemFonts().size());
        QVERIFY(fonts->coversLatin(format.defaultFamily()));
        QVERIFY(!fonts->coversLatin(QStringLiteral("Droid Sans Fallback")));

        // Nothing selected: the document's style.
        const QString sans = QStringLiteral("Liberation Sans");
        format.pickFamily(sans);
        QCOMPARE(doc->getTextFontName(), sans);
        QCOMPARE(doc->getTextFontPath(), fonts->systemFonts().value(sans).toString());
        QVERIFY(format.boldAvailable() && format.italicAvailable());
        format.toggleStyle(QStringLiteral("bold"));
        QVERIFY(doc->getTextBold());
        QCOMPARE(doc->getTextFontPath(), fonts->resolveFontFile(sans, true, false));
        const int size = doc->getTextFontSize();
        format.pickSize(0);
        format.pickSize(101);
        QCOMPARE(doc->getTextFontSize(), size);
        format.pickSize(20);
        QCOMPARE(doc->getTextFontSize(), 20);
        format.pickAngle(30);
        QCOMPARE(doc->getTextDegree(), -30);

        // A text stamp selected: its own style.
        doc->addTextData(0, doc->getPageSize(0).toSize(), QPointF(20, 20));
        auto* stamp = qobject_cast<WSSignData*>(doc->getSignDataWithPage(0).first());
        QVERIFY(stamp);
        shown.clear();
        emit doc->selectSignDataChanged(stamp);
        QCOMPARE(format.item(), stamp);
        QCOMPARE(shown.count(), 1);
        format.pickFamily(sans);
        format.toggleStyle(QStringLiteral("italic"));
        QVERIFY(stamp->getItalic());
        QCOMPARE(stamp->getCustomFontPath(), fonts->resolveFontFile(sans, stamp->getBold(), true));
        format.toggleStyle(QStringLiteral("underline"));
        QVERIFY(stamp->getUnderline());
        format.pickColor(QStringLiteral("#0000FF"));
        QCOMPARE(stamp->getTextColor(), QStringLiteral("#0000FF"));
        QCOMPARE(doc->getTextDegree(), -30); // the document's style is left alone
        // A family without a bold face.
        format.pickFamily(QStringLiteral("WenQuanYi Micro Hei"));
        QVERIFY(!format.boldAvailable());
        QCOMPARE(stamp->getFontName(), QStringLiteral("WenQuanYi Micro Hei"));
        // The stamp turned on the page is shown again.
        stamp->setDegree(45);
        QCOMPARE(shown.count(), 2);

        // Other items are no text items; a cleared selection goes back to the document's style.
        WSSignData rect;
        rect.setSignType(WSSignType::AnnotRectData);
        emit doc->selectSignDataChanged(&rect);
        QVERIFY(!format.item());
        emit doc->selectSignDataChanged(stamp);
        emit doc->allSignDataCancled();
        QVERIFY(!format.item());
        QCOMPARE(shown.count(), 5);
    }

    // The views a page row makes for its items: which file shows each kind, where, and with
    // which properties.
    void pageItemViews()
    {
        WSDocument* doc = openPdf("views.pdf", 1);
        QVERIFY(doc);
        const QSizeF page = doc->getPageSize(0);
        auto add = [doc, page](WSSignType::Type kind, const QRectF& box) {
            WSSignData* d = doc->createSignData();
            d->setSignType(kind);
            d->setPageNumber(0);
            d->setPageSize(page);
            d->setRectInPDF(box);
            doc->insertSignData(0, d);
            return d;
        };
        WSSignData* rect = add(WSSignType::AnnotRectData, QRectF(10, 20, 30, 40));
        WSSignData* note = add(WSSignType::AnnotData, QRectF(100, 100, 20, 20));
        WSSignData* line = add(WSSignType::AnnotArrowLineData, QRectF(50, 50, 100, 10));
        WSSignData* gone = add(WSSignType::AnnotCircleData, QRectF(0, 0, 10, 10));
        gone->setHasDelete(true);
        WSSignData* marked = add(WSSignType::AnnotHighlightData, QRectF(0, 0, 200, 40));
        marked->setHighlightRects({ QRectF(10, 10, 100, 10), QRectF(10, 25, 50, 10) });
        marked->setContent(QStringLiteral("note"));

        WSPageGesture gesture;
        gesture.setDocument(doc);
        const QSizeF view = page * 2;
        const QVariantList views = gesture.itemViews(view, 2);
        QStringList files;
        for (const QVariant& v : views)
            files << v.toMap().value("file").toString();
        QCOMPARE(files,
                 (QStringList { "../customComponents/WSAnnotRectView.qml", "../customComponents/WSAnnotView.qml",
                                "../customComponents/WSAnnotLineView.qml", "../customComponents/WSHighlightView.qml",
                                "../customComponents/WSHighlightView.qml" }));
        const auto props = [&views](int i) { return views.at(i).toMap().value("props").toMap(); };
        QCOMPARE(props(0).value("x").toDouble(), 20.0);
        QCOMPARE(props(0).value("height").toDouble(), 80.0);
        QCOMPARE(props(0).value("m_scale").toDouble(), 2.0);
        QCOMPARE(props(0).value("document").value<QObject*>(), doc);
        QCOMPARE(views.at(0).toMap().value("record").value<QObject*>(), rect);
        QVERIFY(!props(1).contains("m_scale")); // a note keeps its size at every zoom
        QCOMPARE(props(1).value("m_signData").value<QObject*>(), note);
        QCOMPARE(props(2).value("m_margin").toInt(), 0);
        QCOMPARE(views.at(2).toMap().value("record").value<QObject*>(), line);
        // A highlight: a view per rectangle with a pixel around it, the marker on the first.
        QCOMPARE(props(3).value("x").toDouble(), 19.0);
        QCOMPARE(props(3).value("width").toDouble(), 202.0);
        QVERIFY(props(3).value("showYellowContent").toBool());
        QVERIFY(!props(4).value("showYellowContent").toBool());
        QVERIFY(views.at(4).toMap().value("highlight").toBool());
        QVERIFY(!views.at(0).toMap().value("highlight").toBool());
    }

    // The preview of a gesture draws what the release will store: the shape from the gesture's
    // geometry in the document's colours, the pending ink of its own page only.
    // The settings windows' writes: a slice per turn of the event loop, progress between them,
    // finished once at the end (for no pages too), and nothing more once cancelled.
    void stampSliceWriter()
    {
        RecordingSliceWriter writer;
        QSignalSpy finished(&writer, &WSStampSliceWriter::finished);
        QSignalSpy failed(&writer, &WSStampSliceWriter::sliceFailed);
        writer.failAt = 1;
        writer.startAllPages(100);
        QVERIFY(writer.writing());
        QCOMPARE(writer.total(), 100);
        QCOMPARE(writer.done(), 0);
        QVERIFY(writer.slices.isEmpty()); // nothing before the next turn
        writer.start({ 7 }); // ignored while writing
        QCoreApplication::processEvents();
        QCOMPARE(writer.slices.size(), 1);
        QCOMPARE(writer.done(), WSStampSliceWriter::kSliceSize);
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!writer.writing());
        QCOMPARE(writer.done(), 100);
        QCOMPARE(failed.size(), 1); // the failed slice did not stop the rest
        QCOMPARE(writer.slices.size(), 3);
        QCOMPARE(writer.slices.at(0).first().toInt(), 0);
        QCOMPARE(writer.slices.at(1).first().toInt(), 40);
        QCOMPARE(writer.slices.at(2).size(), 20);
        QCOMPARE(writer.slices.at(2).last().toInt(), 99);

        writer.slices.clear();
        writer.start({});
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(writer.slices.size(), 1);
        QVERIFY(writer.slices.first().isEmpty());

        writer.slices.clear();
        writer.startAllPages(200);
        QCoreApplication::processEvents();
        writer.cancel();
        QVERIFY(!writer.writing());
        QCOMPARE(writer.total(), 0);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(writer.slices.size(), 1);
        QCOMPARE(finished.size(), 2);

        // Without a document nothing is written and each slice says so.
        WSStampSliceWriter alone;
        QSignalSpy aloneFailed(&alone, &WSStampSliceWriter::sliceFailed);
        QSignalSpy aloneFinished(&alone, &WSStampSliceWriter::finished);
        alone.startAllPages(3);
        QTRY_COMPARE(aloneFinished.size(), 1);
        QCOMPARE(aloneFailed.size(), 1);
    }

    void gesturePreview()
    {
        WSDocument* doc = openPdf("preview.pdf", 2);
        QVERIFY(doc);
        WSPageGesture gesture;
        gesture.setDocument(doc);
        gesture.setPageNumber(1);
        WSGesturePreview preview;
        preview.setGesture(&gesture);
        preview.setSize(QSizeF(200, 200));
        const auto picture = [&preview] {
            QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            preview.paint(&painter);
            return image;
        };
        doc->setRenderScale(1.0f);
        doc->setThickness(4);
        doc->setBorderColor(QStringLiteral("#0000FF"));
        doc->setReaderType(WSSignType::AnnotRect);
        QVERIFY(gesture.press(20, 30));
        gesture.moveTo(120, 90);
        QImage image = picture();
        QCOMPARE(image.pixelColor(20, 60), QColor(Qt::blue)); // the left edge
        QCOMPARE(image.pixelColor(70, 60), doc->hexColorToRgba(doc->shapeFillColor(), doc->annotShapeAlpha()));
        QCOMPARE(image.pixelColor(150, 60).alpha(), 0);

        // Ink: the pending strokes of this page; another page's are not drawn here.
        doc->setReaderType(WSSignType::AnnotDraw);
        doc->setFillColor(QStringLiteral("#FF0000"));
        doc->setAnnotDrawAlpha(1.0f);
        doc->setCurrentDrawPage(1);
        // One stroke (a one-element brace list would be taken for the stroke itself).
        doc->setDrawPaths(QVariantList { QVariant(QVariantList { QPointF(10, 100), QPointF(190, 100) }) });
        gesture.setShouldPaint(true);
        image = picture();
        QCOMPARE(image.pixelColor(100, 100), QColor(Qt::red));
        doc->setCurrentDrawPage(0);
        image = picture();
        QCOMPARE(image.pixelColor(100, 100).alpha(), 0);
    }
};

QTEST_MAIN(TestViewStates)
#include "tst_view_states.moc"
