// The reader's tool state: defaults, comparison rules, zoom rounding, panel flags and colour text
// on the state alone; mode changes and their side effects and restyling of the selection on a
// document.
#include "TestSupport.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSSignData.h"
#include "tools/WSToolState.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

// Plain state rules are tested on a standalone WSToolState, while anything that touches items or
// modes is tested on a freshly opened WSDocument. Each document test opens its own document
// through openDoc, so items, selection and mode never carry over from one test to the next.
class TestToolState : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Path of the three-page PDF written once in initTestCase; every openDoc call reopens this
    // same file, so it must be set before any document test runs.
    QString pdfPath;

    // Returns a new document on the test PDF, or null when openDocument reports zero or fewer
    // pages. Callers QVERIFY the result, so a failed open stops the test instead of dereferencing
    // null. The caller owns the document, so it is destroyed when the test returns.
    std::unique_ptr<WSDocument> openDoc()
    {
        auto doc = std::make_unique<WSDocument>(WSMupdfManager::instance()->baseContext(), nullptr);
        if (doc->openDocument(QUrl::fromLocalFile(pdfPath), QString()) <= 0)
            return nullptr;
        return doc;
    }

    // Creates the item through the document, sets its kind and page, and inserts it on that page.
    // The selection flag is set last, after the item is already in the document's store.
    static WSSignData* add(WSDocument* doc, WSSignType::Type type, int page, bool selected)
    {
        WSSignData* d = doc->createSignData();
        d->setSignType(type);
        d->setPageNumber(page);
        doc->insertSignData(page, d);
        d->setIsSelect(selected);
        return d;
    }

private slots:
    // The temporary directory must be valid before the PDF is written into it. Three pages give
    // pages 0, 1 and 2, which restyleSelection spreads its items over with kind % 3.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        pdfPath = dir.filePath(QStringLiteral("three.pdf"));
        QVERIFY(folidex::test::writePdf(pdfPath, 3));
    }

    // Pins the values a fresh state starts with: reading mode, zoom 1, no page being drawn on
    // (-1), empty shape colours, every bar shown and every side panel hidden. A changed default
    // shows up here first.
    void defaults()
    {
        WSToolState state;
        QCOMPARE(state.getCurrentPage(), 0);
        QCOMPARE(state.getRenderScale(), 1.0f);
        QCOMPARE(state.lastScale(), 1.0f);
        QCOMPARE(state.getFitWithScale(), 1.0f);
        QCOMPARE(state.getReaderType(), WSSignType::Normal);
        QCOMPARE(state.getAlpha(), 1.0f);
        QCOMPARE(state.annotDrawAlpha(), 0.5f);
        QCOMPARE(state.annotHighlightAlpha(), 1.0f);
        QCOMPARE(state.annotShapeAlpha(), 1.0f);
        QCOMPARE(state.getThickness(), 5);
        QCOMPARE(state.getCurrentDrawPage(), -1);
        QCOMPARE(state.getTextFontSize(), 14);
        QCOMPARE(state.getTextColor(), QStringLiteral("#000000"));
        QCOMPARE(state.getTextFontName(), QStringLiteral("STSong"));
        QCOMPARE(state.getTextFontPath(), QStringLiteral("qrc:/icons/resources/PingFangSCRegular.ttf"));
        QVERIFY(state.getShowToolBar() && state.getShowEdgeBar() && state.getShowLeftBar() && state.getShowRightBar());
        QVERIFY(!state.getShowThumbnail() && !state.getShowOutline() && !state.getShowBookmark());
        QVERIFY(state.getFillColor().isEmpty() && state.getBorderColor().isEmpty() && state.shapeFillColor().isEmpty());
    }

    // Each property stores and announces a change once and ignores the same value; the float
    // tool settings ignore differences in the sixth significant digit, the zoom values do not.
    void propertyNotifies_data()
    {
        // nearlySame is an invalid QVariant where no near value is tested; nearlySameNotifies says
        // whether setting it after value must emit a second change.
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("nearlySame");
        QTest::addColumn<bool>("nearlySameNotifies");
        // An invalid QVariant, which propertyNotifies reads as "skip the near-value step".
        const QVariant none;
        QTest::newRow("currentPage") << "currentPage" << QVariant(2) << none << false;
        // 1.5000001f is a different float from 1.5, and fitWithScale counts it as a change, so it
        // notifies a second time.
        QTest::newRow("fitWithScale") << "fitWithScale" << QVariant(1.5f) << QVariant(1.5000001f) << true;
        // lastScale treats 2.000001f as equal to 2.0 and stays silent, unlike fitWithScale above.
        QTest::newRow("lastScale") << "lastScale" << QVariant(2.0f) << QVariant(2.000001f) << false;
        // Each opacity setting treats a difference of 0.000001 as no change, so the second set
        // emits nothing.
        QTest::newRow("alpha") << "alpha" << QVariant(0.4f) << QVariant(0.400001f) << false;
        QTest::newRow("annotDrawAlpha") << "annotDrawAlpha" << QVariant(0.3f) << QVariant(0.300001f) << false;
        QTest::newRow("annotHighlightAlpha") << "annotHighlightAlpha" << QVariant(0.3f) << QVariant(0.300001f) << false;
        QTest::newRow("annotShapeAlpha") << "annotShapeAlpha" << QVariant(0.3f) << QVariant(0.300001f) << false;
        QTest::newRow("fillColor") << "fillColor" << QVariant(QStringLiteral("#FF0000")) << none << false;
        QTest::newRow("borderColor") << "borderColor" << QVariant(QStringLiteral("#00FF00")) << none << false;
        QTest::newRow("shapeFillColor") << "shapeFillColor" << QVariant(QStringLiteral("#0000FF")) << none << false;
        QTest::newRow("thickness") << "thickness" << QVariant(2) << none << false;
        QTest::newRow("straightLineType") << "straightLineType" << QVariant(1) << none << false;
        // List-valued properties are compared as whole lists; setting an equal list again must not
        // notify.
        QTest::newRow("authorFilters") << "authorFilters" << QVariant(QVariantList { "a", "b" }) << none << false;
        QTest::newRow("annotTypeFilters") << "annotTypeFilters" << QVariant(QVariantList { 3, 4 }) << none << false;
        QTest::newRow("currentPath") << "currentPath" << QVariant(QVariantList { QPointF(1, 2) }) << none << false;
        QTest::newRow("textFontSize") << "textFontSize" << QVariant(20) << none << false;
        QTest::newRow("textColor") << "textColor" << QVariant(QStringLiteral("#112233")) << none << false;
        QTest::newRow("textAlign") << "textAlign" << QVariant(3) << none << false;
        QTest::newRow("textFontName") << "textFontName" << QVariant(QStringLiteral("Noto")) << none << false;
        QTest::newRow("textFontPath") << "textFontPath" << QVariant(QStringLiteral("/f.ttf")) << none << false;
        QTest::newRow("textDegree") << "textDegree" << QVariant(45) << none << false;
        QTest::newRow("textBold") << "textBold" << QVariant(true) << none << false;
        QTest::newRow("textItalic") << "textItalic" << QVariant(true) << none << false;
        QTest::newRow("textUnderLine") << "textUnderLine" << QVariant(true) << none << false;
        QTest::newRow("showToolBar") << "showToolBar" << QVariant(false) << none << false;
        QTest::newRow("showBookmark") << "showBookmark" << QVariant(true) << none << false;
    }

    // Drives each property by name through the meta-object, so one body covers every row. A
    // property that has no notify signal, or is missing from WSDocument, fails the first checks.
    void propertyNotifies()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(QVariant, nearlySame);
        QFETCH(bool, nearlySameNotifies);
        WSToolState state;
        const QByteArray name = property.toLatin1();
        const QMetaObject* mo = state.metaObject();
        // indexOfProperty gives -1 for an unknown name, and property(-1) is an invalid
        // QMetaProperty, so a mistyped row name fails at isValid.
        const QMetaProperty p = mo->property(mo->indexOfProperty(name.constData()));
        QVERIFY(p.isValid() && p.hasNotifySignal());
        // The views find every tool property on the document itself.
        QVERIFY(WSDocument::staticMetaObject.indexOfProperty(name.constData()) >= 0);
        // Spying on the property's own notify signal counts only that property, even if its setter
        // emits other signals too.
        QSignalSpy spy(&state, p.notifySignal());
        QVERIFY(state.setProperty(name.constData(), value));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(state.property(name.constData()), value);
        // Setting the same value a second time must leave the count at 1.
        QVERIFY(state.setProperty(name.constData(), value));
        QCOMPARE(spy.count(), 1);
        // Only rows with a near value reach this step. The expected count is 2 where the near
        // value counts as different and 1 where it is ignored.
        if (nearlySame.isValid()) {
            QVERIFY(state.setProperty(name.constData(), nearlySame));
            QCOMPARE(spy.count(), nearlySameNotifies ? 2 : 1);
        }
    }

    // The expected stored zoom is the input rounded to two decimals and clamped to 0.1..10.
    // Halfway cases round up even where the float sits just under the half: 2.675f is held as
    // about 2.67499995, yet it must be stored as 2.68.
    void renderScaleRounding_data()
    {
        QTest::addColumn<float>("input");
        QTest::addColumn<float>("stored");
        QTest::newRow("1.234") << 1.234f << 1.23f;
        QTest::newRow("1.235") << 1.235f << 1.24f;
        QTest::newRow("1.236") << 1.236f << 1.24f;
        QTest::newRow("2.675") << 2.675f << 2.68f;
        QTest::newRow("1.005") << 1.005f << 1.01f;
        QTest::newRow("0.115") << 0.115f << 0.12f;
        QTest::newRow("4.445") << 4.445f << 4.45f;
        // 9.995 rounds to 10.00, which is exactly the upper bound.
        QTest::newRow("9.995") << 9.995f << 10.0f;
        QTest::newRow("10.004") << 10.004f << 10.0f;
        // Any input above the range, infinity included, is clamped to 10.
        QTest::newRow("25") << 25.0f << 10.0f;
        QTest::newRow("infinity") << float(qInf()) << 10.0f;
        // 0.05 stays 0.05 after rounding and is then raised to the minimum 0.1; 0.094 rounds to
        // 0.09 and is raised as well.
        QTest::newRow("0.05") << 0.05f << 0.1f;
        QTest::newRow("0.104") << 0.104f << 0.1f;
        QTest::newRow("0.094") << 0.094f << 0.1f;
        // Zero and negative input are not rejected; they land on the minimum 0.1.
        QTest::newRow("0") << 0.0f << 0.1f;
        QTest::newRow("negative") << -3.0f << 0.1f;
        // 1.4142135 rounds down to 1.41. The product 1.1f * 1.1f comes out just above 1.21 and is
        // stored as 1.21.
        QTest::newRow("sqrt2 step") << 1.4142135f << 1.41f;
        QTest::newRow("wheel step") << 1.1f * 1.1f << 1.21f;
    }

    // Setting 3.0 first puts the state at a scale that no row expects, so each stored value comes
    // from the row's own input and not from the default.
    void renderScaleRounding()
    {
        QFETCH(float, input);
        QFETCH(float, stored);
        WSToolState state;
        state.setRenderScale(3.0f);
        state.setRenderScale(input);
        QCOMPARE(state.getRenderScale(), stored);
    }

    // Rounding happens before the unchanged check: 1.004 rounds to 1.00, which equals the current
    // 1.0, so renderScaleChanged stays silent and lastScale does not move.
    void renderScaleSignals()
    {
        WSToolState state;
        QSignalSpy scaleSpy(&state, &WSToolState::renderScaleChanged);
        QSignalSpy lastSpy(&state, &WSToolState::lastScaleChanged);
        state.setRenderScale(1.0f);
        state.setRenderScale(1.004f); // rounds to the current value
        QCOMPARE(scaleSpy.count(), 0);
        QCOMPARE(state.lastScale(), 1.0f);

        // A real change records the previous scale in lastScale. Going from 1.0 to 2.0 leaves
        // lastScale at 1.0; then going from 2.0 to 0.5 makes it 2.0.
        state.setRenderScale(2.0f);
        QCOMPARE(scaleSpy.count(), 1);
        QCOMPARE(scaleSpy.at(0).at(0).toFloat(), 2.0f);
        QCOMPARE(state.lastScale(), 1.0f);
        state.setRenderScale(0.5f);
        QCOMPARE(state.lastScale(), 2.0f);
        // When driven through setRenderScale, lastScale is updated without emitting
        // lastScaleChanged.
        QCOMPARE(lastSpy.count(), 0);

        // Not a number is no zoom.
        state.setRenderScale(float(qQNaN()));
        // The NaN is dropped and the previous 0.5 stays.
        QCOMPARE(state.getRenderScale(), 0.5f);
    }

    // setZoomType emits on every call, repeats included, so the spy sees 2 twice.
    // readerScaleToFitWidth emits fitWidthChanged once and leaves the render scale at 1.
    void zoomRequests()
    {
        WSToolState state;
        QSignalSpy zoom(&state, &WSToolState::zoomTypeChanged);
        QSignalSpy fit(&state, &WSToolState::fitWidthChanged);
        state.setZoomType(2);
        state.setZoomType(2);
        state.readerScaleToFitWidth();
        QCOMPARE(folidex::test::firstIntArgs(zoom), (QList<int> { 2, 2 }));
        QCOMPARE(fit.count(), 1);
        QCOMPARE(state.getRenderScale(), 1.0f);
    }

    // Picking a colour, width or opacity restyles the selected items of the matching kinds, one
    // signDataChanged per item.
    void restyleSelection_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("itemProperty");
        QTest::addColumn<QList<int>>("restyledKinds");
        // Kinds are WSSignType values by number. Kinds 6 and 14 are absent here, so selected items
        // of those kinds keep their fill colour.
        const QList<int> allAnnotsButFreeText { 3, 4, 5, 7, 8, 9, 10, 11, 12, 13 };
        QTest::newRow("fillColor") << "fillColor" << QVariant(QStringLiteral("#ABCDEF")) << "fillColor" << allAnnotsButFreeText;
        QTest::newRow("borderColor") << "borderColor" << QVariant(QStringLiteral("#ABCDEF")) << "borderColor" << QList<int> { 4, 5 };
        // The general opacity reaches every kind from 1 to 14.
        QTest::newRow("alpha") << "alpha" << QVariant(0.25f) << "alpha" << QList<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 };
        // Each per-tool opacity restyles one kind only. annotShapeAlpha and shapeFillColor restyle
        // no selected item at all, so they expect no signal.
        QTest::newRow("annotDrawAlpha") << "annotDrawAlpha" << QVariant(0.25f) << "alpha" << QList<int> { 12 };
        QTest::newRow("annotHighlightAlpha") << "annotHighlightAlpha" << QVariant(0.25f) << "alpha" << QList<int> { 13 };
        QTest::newRow("annotShapeAlpha") << "annotShapeAlpha" << QVariant(0.25f) << "alpha" << QList<int> {};
        QTest::newRow("shapeFillColor") << "shapeFillColor" << QVariant(QStringLiteral("#ABCDEF")) << "fillColor" << QList<int> {};
        // Width reaches kinds 4, 5, 7, 8 and 12 only; line style (539) reaches 7, 8 and 12.
        QTest::newRow("thickness") << "thickness" << QVariant(9) << "thickness" << QList<int> { 4, 5, 7, 8, 12 };
        QTest::newRow("straightLineType") << "straightLineType" << QVariant(1) << "lineType" << QList<int> { 7, 8, 12 };
    }

    // Sets one tool setting on the document, then checks three things. The setting must restyle
    // exactly the selected items of the row's kinds, mark them edited and leave every unselected
    // item alone.
    void restyleSelection()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(QString, itemProperty);
        QFETCH(QList<int>, restyledKinds);
        auto doc = openDoc();
        QVERIFY(doc);
        // One selected item of every kind, spread over the pages, plus unselected ones.
        QList<WSSignData*> selected, unselected;
        // Kind k goes on page k % 3, so all three pages get items; for example kind 4 lands on
        // page 1 and kind 5 on page 2.
        for (int kind = 1; kind <= 14; ++kind) {
            selected << add(doc.get(), WSSignType::Type(kind), kind % 3, false);
            unselected << add(doc.get(), WSSignType::Type(kind), kind % 3, false);
        }
        for (WSSignData* d : selected)
            d->setIsSelect(true);
        const QByteArray itemName = itemProperty.toLatin1();
        // Each item's value before the change, so untouched items can be compared against it
        // afterwards.
        QHash<WSSignData*, QVariant> before;
        for (WSSignData* d : selected + unselected)
            before.insert(d, d->property(itemName.constData()));

        QSignalSpy changed(doc.get(), &WSDocument::signDataChanged);
        QVERIFY(doc->setProperty(property.toLatin1().constData(), value));
        // One page number per restyled selected item, ordered by page and then by insertion within
        // the page. For borderColor, kinds 4 and 5 sit on pages 1 and 2, which gives {1, 2}.
        QList<int> expectedPages;
        for (int page = 0; page < 3; ++page)
            for (WSSignData* d : selected)
                if (d->getPageNumber() == page && restyledKinds.contains(int(d->getSignType())))
                    expectedPages << page;
        QCOMPARE(folidex::test::firstIntArgs(changed), expectedPages);
        for (WSSignData* d : selected) {
            const bool restyled = restyledKinds.contains(int(d->getSignType()));
            QCOMPARE(d->property(itemName.constData()), restyled ? value : before.value(d));
            // A restyled item must be flagged as edited; an item that was not restyled must not
            // be.
            QCOMPARE(d->getHasEdit(), restyled); // so the save rewrites a restyled annotation
        }
        for (WSSignData* d : unselected)
            QCOMPARE(d->property(itemName.constData()), before.value(d));

        // The same value again restyles nothing, even where the items differ from it.
        for (WSSignData* d : selected)
            d->setProperty(itemName.constData(), before.value(d));
        // The items now hold their old values again, but the document's setting already holds
        // value. Setting it again counts as no change and restyles nothing.
        changed.clear();
        QVERIFY(doc->setProperty(property.toLatin1().constData(), value));
        QCOMPARE(changed.count(), 0);
    }

    // Opacity and colours are announced before the items change; width and line style after.
    void restyleSignalOrder()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        // A single selected ink item on page 1. All four setters below restyle it, as the "items"
        // entries in the expected order show.
        add(doc.get(), WSSignType::AnnotDrawData, 1, true);
        QStringList order;
        connect(doc.get(), &WSDocument::signDataChanged, this, [&](int) { order << "items"; });
        connect(doc.get(), &WSDocument::thicknessChanged, this, [&](int) { order << "thickness"; });
        connect(doc.get(), &WSDocument::straightLineTypeChanged, this, [&](int) { order << "lineType"; });
        connect(doc.get(), &WSDocument::annotDrawAlphaChanged, this, [&](float) { order << "drawAlpha"; });
        connect(doc.get(), &WSDocument::alphaChanged, this, [&](float a) { order << QStringLiteral("alpha %1").arg(a); });
        connect(doc.get(), &WSDocument::fillColorChanged, this, [&](const QString&) { order << "fill"; });
        doc->setThickness(8);
        doc->setStraightLineType(1);
        doc->setAnnotDrawAlpha(0.75f);
        doc->setFillColor(QStringLiteral("#000001"));
        // Width and line style each restyle the item and then announce. The draw opacity announces
        // annotDrawAlpha and alphaChanged with 0.75 before the item changes, and the fill colour
        // also announces before the item.
        QCOMPARE(order, (QStringList { "items", "thickness", "items", "lineType", "drawAlpha", "alpha 0.75", "items", "fill", "items" }));
        // The draw opacity is announced through alphaChanged but is not the general opacity.
        QCOMPARE(doc->getAlpha(), 1.0f);
        // Drops the lambdas, which capture the local list by reference, before that list goes out
        // of scope.
        doc->disconnect(this);
    }

    void readerTypeSideEffects()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        QSignalSpy modeSpy(doc.get(), &WSDocument::readerTypeChanged);

        // Leaving the crop tool drops the crop box.
        doc->setReaderType(WSSignType::EditCrop);
        // A QPointer turns null when its object is deleted, which is how the test sees the
        // document destroy the crop item.
        QPointer<WSSignData> crop = add(doc.get(), WSSignType::CropData, 1, false);
        doc->setReaderType(WSSignType::Normal);
        QVERIFY(!crop);

        // Entering a tool clears the selection as a click on empty paper does: an empty new text
        // stamp is thrown away and the cleared selection is announced; going back to reading
        // keeps the selection.
        QPointer<WSSignData> emptyStamp = add(doc.get(), WSSignType::TextData, 1, true);
        QSignalSpy cancelled(doc.get(), &WSDocument::allSignDataCancled);
        doc->setReaderType(WSSignType::Annoting);
        QVERIFY(!emptyStamp);
        // Only at least one cancel announcement is required on this switch; the later switch
        // checks for exactly one.
        QVERIFY(cancelled.count() >= 1);
        doc->setReaderType(WSSignType::Normal);

        // With a selected rectangle on page 2, entering a tool deselects it, announces the cancel
        // once and reports page 2 as changed.
        WSSignData* rect = add(doc.get(), WSSignType::AnnotRectData, 2, true);
        QSignalSpy changed(doc.get(), &WSDocument::signDataChanged);
        cancelled.clear();
        doc->setReaderType(WSSignType::Annoting);
        QVERIFY(!rect->getIsSelect());
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(folidex::test::firstIntArgs(changed), QList<int> { 2 });
        // The rectangle is reselected, and switching back to reading must keep that selection.
        rect->setIsSelect(true);
        doc->setReaderType(WSSignType::Normal);
        QVERIFY(rect->getIsSelect());

        // The same mode again does nothing.
        modeSpy.clear();
        doc->setReaderType(WSSignType::Normal);
        QCOMPARE(modeSpy.count(), 0);
    }

    // Strokes still pending when the tool changes become one ink item, before the mode is
    // announced.
    void pendingInkBecomesAnItem()
    {
        // Strokes drawn in draw mode stay pending on the current draw page until the mode changes.
        // The change must turn them into an ink item with normalised points and clear the pending
        // list.
        auto doc = openDoc();
        QVERIFY(doc);
        doc->setReaderType(WSSignType::AnnotDraw);
        doc->setCurrentDrawPage(1);
        doc->setDrawPaths({ QVariant(QVariantList { QPointF(100, 100), QPointF(200, 150) }) });
        int itemsWhenAnnounced = -1;
        // Counting page 1's items inside the readerTypeChanged handler shows that the conversion
        // is finished before the mode is announced.
        connect(doc.get(), &WSDocument::readerTypeChanged, this,
                [&]() { itemsWhenAnnounced = int(doc->getSignDataWithPage(1).size()); });
        doc->setReaderType(WSSignType::Normal);
        doc->disconnect(this);
        QCOMPARE(itemsWhenAnnounced, 1);
        QVERIFY(doc->getDrawPaths().isEmpty());
        auto* ink = qobject_cast<WSSignData*>(doc->getSignDataWithPage(1).value(0));
        QVERIFY(ink);
        QCOMPARE(ink->getSignType(), WSSignType::AnnotDrawData);
        // The strokes' bounding box is 100..200 by 100..150. Widened by 12.5 on every side it
        // becomes x 87.5, width 125 and height 75.
        QCOMPARE(ink->getRectInPDF(), QRectF(87.5, 87.5, 125, 75));
        const QVariantList stroke = ink->getDrawPaths().value(0).toList();
        QCOMPARE(stroke.size(), 2);
        // Points are stored relative to that rectangle. (100 - 87.5) / 125 gives 0.1 and (100 -
        // 87.5) / 75 gives 12.5 / 75; (200 - 87.5) / 125 gives 0.9.
        QCOMPARE(stroke[0].toPointF(), QPointF(0.1, 12.5 / 75));
        QCOMPARE(stroke[1].toPointF(), QPointF(0.9, 62.5 / 75));
        // Matches the default draw opacity of 0.5 checked in defaults, not the general opacity of
        // 1.
        QCOMPARE(ink->getAlpha(), 0.5f);
        QVERIFY(ink->getTmpAnnotNum() > 0);
        QVERIFY(!ink->getIsSelect());
        // Ink is an annotation like the others: it carries the user's name as author.
        QVERIFY(!WSDocument::newAnnotationAuthor().isEmpty());
        QCOMPARE(ink->getAuthor(), WSDocument::newAnnotationAuthor());

        // Drawing on another page first turns the strokes of the previous one into its item.
        doc->setReaderType(WSSignType::AnnotDraw);
        // This single-point stroke is still pending on page 1. Moving to page 2 converts it, so
        // page 1 now holds two ink items.
        doc->setDrawPaths({ QVariant(QVariantList { QPointF(10, 10) }) });
        doc->setCurrentDrawPage(2);
        QCOMPARE(doc->getSignDataWithPage(1).size(), 2);
        QCOMPARE(doc->getCurrentDrawPage(), 2);
        // Strokes without points stay pending.
        doc->setDrawPaths({ QVariant(QVariantList {}) });
        // A stroke with no points makes convertDrawDataToSignData return false and stays in the
        // pending list.
        QVERIFY(!doc->convertDrawDataToSignData());
        QCOMPARE(doc->getDrawPaths().size(), 1);
    }

    // Hiding the right bar alone keeps the edge flag. Hiding the edge then also hides the left
    // bar, and the left bar's signal comes before the edge's.
    void sideBars()
    {
        WSToolState state;
        QStringList order;
        connect(&state, &WSToolState::showLeftBarChanged, this, [&](bool v) { order << QStringLiteral("left %1").arg(v ? "true" : "false"); });
        connect(&state, &WSToolState::showRightBarChanged, this, [&](bool v) { order << QStringLiteral("right %1").arg(v ? "true" : "false"); });
        connect(&state, &WSToolState::showEdgeBarChanged, this, [&](bool v) { order << QStringLiteral("edge %1").arg(v ? "true" : "false"); });
        state.setShowRightBar(false);
        QVERIFY(state.getShowEdgeBar());
        state.setShowEdgeBar(false);
        QCOMPARE(order, (QStringList { "right false", "left false", "edge false" }));
        QVERIFY(!state.getShowLeftBar() && !state.getShowRightBar());
        // Showing one side bar brings the edge flag back, silently.
        order.clear();
        state.setShowLeftBar(true);
        QVERIFY(state.getShowEdgeBar());
        QCOMPARE(order, QStringList { "left true" });
    }

    // The two panels exclude each other. Showing thumbnails hides the outline with one signal, and
    // showing the outline hides thumbnails with one signal. Hiding the outline then leaves both
    // off.
    void thumbnailsAndOutlineExcludeEachOther()
    {
        WSToolState state;
        QSignalSpy outlineSpy(&state, &WSToolState::showOutlineChanged);
        QSignalSpy thumbSpy(&state, &WSToolState::showThumbnailChanged);
        state.setShowOutline(true);
        state.setShowThumbnail(true);
        QVERIFY(state.getShowThumbnail());
        QVERIFY(!state.getShowOutline());
        QCOMPARE(outlineSpy.count(), 1);
        state.setShowOutline(true);
        QVERIFY(!state.getShowThumbnail());
        QCOMPARE(thumbSpy.count(), 1);
        state.setShowOutline(false);
        QVERIFY(!state.getShowThumbnail() && !state.getShowOutline());
    }

    void hexColorToRgba_data()
    {
        // warns marks inputs that must log a parse warning. Every other row must pass without any
        // warning.
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("alpha");
        QTest::addColumn<QColor>("expected");
        QTest::addColumn<bool>("warns");
        QColor halfRed(255, 0, 0);
        halfRed.setAlphaF(0.5f);
        const QColor transparent(0, 0, 0, 0);
        QTest::newRow("#RRGGBB") << "#FF0000" << 0.5f << halfRed << false;
        QTest::newRow("lower case") << "#ff0000" << 0.5f << halfRed << false;
        // In #AARRGGBB text the leading alpha byte is replaced by the alpha argument, so 0x10
        // gives way to 0.5.
        QTest::newRow("#AARRGGBB alpha replaced") << "#10FF0000" << 0.5f << halfRed << false;
        // Text without "#", with three digits, or with a name gives transparent black silently.
        // Only the six- and eight-digit junk rows warn.
        QTest::newRow("no hash") << "FF0000" << 0.5f << transparent << false;
        QTest::newRow("three digits") << "#F00" << 0.5f << transparent << false;
        QTest::newRow("empty") << "" << 1.0f << transparent << false;
        QTest::newRow("named colour") << "#red" << 1.0f << transparent << false;
        QTest::newRow("junk") << "#GGGGGG" << 1.0f << transparent << true;
        QTest::newRow("junk long") << "#12345Z78" << 1.0f << transparent << true;
        QColor opaqueBlue(0, 0, 255);
        // An alpha of 7 is clamped to fully opaque.
        QTest::newRow("alpha clamped") << "#0000FF" << 7.0f << opaqueBlue << false;
    }

    void hexColorToRgba()
    {
        QFETCH(QString, text);
        QFETCH(float, alpha);
        QFETCH(QColor, expected);
        QFETCH(bool, warns);
        WSToolState state;
        // Warning rows expect the exact message. All other rows fail on any warning, so a silent
        // rejection must stay silent.
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Failed to parse color: \"%1\"").arg(text)));
        else
            QTest::failOnWarning(QRegularExpression(".*"));
        const QColor c = state.hexColorToRgba(text, alpha);
        // Comparing rgba values checks the alpha too, so transparent black must come back with
        // alpha 0.
        QCOMPARE(c.rgba(), expected.rgba());
    }

    // QML names modes and kinds through WSSignType and drives the document and records with them.
    void qmlAccess()
    {
        // Registers both types under the module the QML text imports, so WSSignType.AnnotRect and
        // the item kinds resolve in script.
        qmlRegisterType<WSSignData>("ZIDed", 1, 0, "WSSignData");
        qmlRegisterType<WSSignType>("ZIDed", 1, 0, "WSSignType");
        auto doc = openDoc();
        QVERIFY(doc);
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("doc"), doc.get());
        QQmlComponent component(&engine);
        // The script switches mode, creates and inserts a rectangle item on page 1, and sets
        // renderScale to 2.675. It returns five checks that the C++ side then compares one by one.
        component.setData("import QtQuick\nimport ZIDed 1.0\nQtObject {\n"
                          "  property var result: {\n"
                          "    doc.readerType = WSSignType.AnnotRect;\n"
                          "    var item = doc.createSignData();\n"
                          "    item.signType = WSSignType.AnnotRectData;\n"
                          "    item.pageNumber = 1;\n"
                          "    doc.insertSignData(1, item);\n"
                          "    doc.renderScale = 2.675;\n"
                          "    return [doc.readerType === WSSignType.AnnotRect, doc.getSignDataWithPage(1).length,\n"
                          "            doc.getSignDataWithPage(1)[0].signType === WSSignType.AnnotRectData,\n"
                          "            doc.hexColorToRgba(\"#FF0000\", 0.5).a, doc.renderScale];\n"
                          "  }\n}\n",
                          QUrl());
        std::unique_ptr<QObject> obj(component.create());
        QVERIFY2(obj, qPrintable(component.errorString()));
        const QVariantList result = obj->property("result").toList();
        QCOMPARE(result.size(), 5);
        QCOMPARE(result[0].toBool(), true);
        QCOMPARE(result[1].toInt(), 1);
        QCOMPARE(result[2].toBool(), true);
        QVERIFY(qAbs(result[3].toDouble() - 0.5) < 0.001);
        // 2.675 set from QML goes through the same rounding, so it is stored as 2.68.
        QCOMPARE(result[4].toFloat(), 2.68f);
        QCOMPARE(doc->getReaderType(), WSSignType::AnnotRect);
        obj.reset();
        // The engine did not take the record: the store still owns it.
        engine.collectGarbage();
        // Runs pending events after the collection, so the count below is taken once the
        // collection has fully run.
        QCoreApplication::processEvents();
        QCOMPARE(doc->getSignDataWithPage(1).size(), 1);
    }

    // Reads the text back through the system clipboard, which relies on a QGuiApplication being
    // present.
    void copyTextToClipboard()
    {
        WSToolState state;
        state.copyTextToClipboard(QStringLiteral("复制的文字"));
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("复制的文字"));
    }
};

FOLIDEX_TEST_MAIN(TestToolState)
#include "tst_toolstate.moc"
