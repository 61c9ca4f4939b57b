// The annotation tool bar's state: tool buttons and modes, which buttons can be used for the
// selected item, the swatch, and where picked colours and widths go.
#include "TestSupport.h"
#include "WSAnnotBarState.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSSignData.h"

#include <QSignalSpy>
#include <memory>

// Each test function gets a fresh document and tool bar from init, with the bar attached to that
// document, and the bar is destroyed in cleanup. The tests drive the bar through document signals
// and mode changes, then read the mode, button, swatch and enabled flags back.
class TestAnnotBarState : public QObject
{
    Q_OBJECT

    std::unique_ptr<WSDocument> doc;
    std::unique_ptr<WSAnnotBarState> bar;
    // The colour menu's marks, as a view would report them after colourMenuReset.
    QString menuFill = QStringLiteral("#FFD100");
    // The tests change these marks between mode changes. The reset handler in init reads them
    // through this on every colourMenuReset, so a cleared mark takes effect at the next reset.
    QString menuBorder = QStringLiteral("#FF0000");

    // Builds an already selected record of the given kind and colours. The caller owns it, and its
    // raw pointer is what gets emitted, so it must outlive every use the bar makes of it.
    static std::unique_ptr<WSSignData> item(WSSignType::Type kind, const QString& fill, const QString& border)
    {
        auto d = std::make_unique<WSSignData>();
        d->setSignType(kind);
        d->setFillColor(fill);
        d->setBorderColor(border);
        d->setIsSelect(true);
        return d;
    }

private slots:
    // Qt Test runs this before each test function. The document exists before the bar is attached.
    // The lambda plays the view's part, answering each colourMenuReset with the current menu
    // marks.
    void init()
    {
        doc = std::make_unique<WSDocument>(WSMupdfManager::instance()->baseContext(), nullptr);
        bar = std::make_unique<WSAnnotBarState>();
        bar->setDocument(doc.get());
        connect(bar.get(), &WSAnnotBarState::colourMenuReset, this,
                [this](int, const QString&) { bar->menuColours(menuFill, menuBorder); });
    }
    // The bar goes first because it holds a raw pointer to the document. Resetting the document
    // first would leave the bar pointing at a freed object until its own reset.
    void cleanup()
    {
        bar.reset();
        doc.reset();
    }

    // Clicking a button toggles its mode on the document. The shape button asks for the shape list
    // and leaves the exact shape to it. Placing a note raises its button while keeping the mode,
    // but the eraser stays down. Index -1 closes the bar.
    void toolButtonsSetTheMode()
    {
        QSignalSpy shapes(bar.get(), &WSAnnotBarState::shapeListRequested);
        QSignalSpy closed(bar.get(), &WSAnnotBarState::closeRequested);
        const QVariantList tools = bar->tools();
        QCOMPARE(tools.size(), 6);

        bar->click(2); // 高亮
        QCOMPARE(doc->getReaderType(), WSSignType::AnnotHighLight);
        QCOMPARE(bar->selectedTool(), 2);
        bar->click(2); // again: back to reading
        QCOMPARE(doc->getReaderType(), WSSignType::Normal);
        QCOMPARE(bar->selectedTool(), -1);

        bar->click(3);
        // After tool 3 was down, the shape click switches straight to the list's placeholder mode,
        // AnnotDraw, and emits shapeListRequested once.
        bar->click(WSAnnotBarState::ShapeTool); // the list decides the mode
        QCOMPARE(shapes.count(), 1);
        QCOMPARE(doc->getReaderType(), WSSignType::AnnotDraw);
        QCOMPARE(bar->selectedTool(), int(WSAnnotBarState::ShapeTool));
        bar->shapeListClosed();
        QCOMPARE(bar->selectedTool(), -1);

        bar->click(0);
        bar->annotationAdded(); // the note is placed: its button comes up, the mode stays
        QCOMPARE(bar->selectedTool(), -1);
        QCOMPARE(doc->getReaderType(), WSSignType::Annoting);
        bar->click(5);
        bar->annotationAdded(); // the eraser's button stays down
        QCOMPARE(bar->selectedTool(), 5);

        bar->click(-1); // 关闭
        QCOMPARE(closed.count(), 1);
        QCOMPARE(doc->getReaderType(), WSSignType::Normal);
        QCOMPARE(bar->selectedTool(), -1);

        // A mode set elsewhere shows on its button.
        doc->setReaderType(WSSignType::AnnotFreeText);
        QCOMPARE(bar->selectedTool(), int(WSAnnotBarState::FreeTextTool));
        // With no document, clicks are ignored, and the button last shown stays selected rather
        // than falling back to -1.
        bar->setDocument(nullptr);
        bar->click(1); // no document: nothing happens
        QCOMPARE(bar->selectedTool(), int(WSAnnotBarState::FreeTextTool));
    }

    // Colours follow the mode. Notes use the fill with no width. Shapes use fill, border and the
    // last picked width, and the swatch prefers the border. Text and eraser modes get neither
    // colour nor width.
    void toolColoursAndWidths()
    {
        QSignalSpy reset(bar.get(), &WSAnnotBarState::colourMenuReset);
        doc->setFillColor(QString());
        // An empty fill on entering note mode becomes the yellow default. The reset carries (0,
        // "#FFD100"), and the handler's answer then fixes the swatch and the document's border.
        doc->setReaderType(WSSignType::Annoting); // no colour yet: yellow
        QCOMPARE(doc->getFillColor(), QStringLiteral("#FFD100"));
        QCOMPARE(reset.last().at(0).toInt(), 0);
        QCOMPARE(reset.last().at(1).toString(), QStringLiteral("#FFD100"));
        QVERIFY(bar->colorEnabled());
        QVERIFY(!bar->thicknessEnabled());
        QCOMPARE(bar->swatch(), menuFill);
        QCOMPARE(doc->getBorderColor(), menuBorder);

        // A shape tool: fill and border, the swatch shows the border, the width picked last.
        bar->setProperty("pickedThickness", 9);
        // Both values are set before the switch to AnnotRect. The reset then reports menu 1 with
        // the shape fill, and the picked width of 9 is copied to the document.
        doc->setShapeFillColor(QStringLiteral("#00FF00"));
        doc->setReaderType(WSSignType::AnnotRect);
        QCOMPARE(reset.last().at(0).toInt(), 1);
        QCOMPARE(reset.last().at(1).toString(), QStringLiteral("#00FF00"));
        QCOMPARE(bar->swatch(), menuBorder);
        QVERIFY(bar->thicknessEnabled());
        QCOMPARE(doc->getThickness(), 9);
        menuBorder.clear(); // no border marked: the fill shows
        doc->setReaderType(WSSignType::AnnotCircle);
        QCOMPARE(bar->swatch(), menuFill);
        menuFill.clear();
        doc->setReaderType(WSSignType::AnnotRect);
        // With both marks empty, the swatch falls back to "white".
        QCOMPARE(bar->swatch(), QStringLiteral("white"));

        // A fill picked for a shape tool is the shape fill, not the note colour.
        doc->setFillColor(QStringLiteral("#123456"));
        // In a shape mode, a picked fill lands in shapeFillColor, and the note colour #123456 is
        // left untouched.
        bar->pickFill(QStringLiteral("#FF00FF"));
        QCOMPARE(doc->shapeFillColor(), QStringLiteral("#FF00FF"));
        QCOMPARE(doc->getFillColor(), QStringLiteral("#123456"));
        bar->pickBorder(QStringLiteral("#0000FF"));
        QCOMPARE(doc->getBorderColor(), QStringLiteral("#0000FF"));
        QCOMPARE(bar->swatch(), QStringLiteral("#0000FF"));
        bar->pickThickness(3);
        QCOMPARE(doc->getThickness(), 3);

        for (auto mode : { WSSignType::AnnotErase, WSSignType::AnnotFreeText, WSSignType::EditText }) {
            doc->setReaderType(mode);
            QVERIFY(!bar->colorEnabled());
            QVERIFY(!bar->thicknessEnabled());
            QCOMPARE(bar->swatch(), QStringLiteral("white"));
        }
    }

    // Each row gives a record kind and the expected colour flag, width flag and swatch. Rectangle
    // and circle show their border, #00BB00. The other coloured kinds show their fill, #AA0000.
    // The text stamp has neither and shows "white".
    void selectedItems_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("color");
        QTest::addColumn<bool>("width");
        QTest::addColumn<QString>("swatch");
        QTest::newRow("note") << int(WSSignType::AnnotData) << true << false << "#AA0000";
        QTest::newRow("highlight") << int(WSSignType::AnnotHighlightData) << true << false << "#AA0000";
        QTest::newRow("rectangle") << int(WSSignType::AnnotRectData) << true << true << "#00BB00";
        QTest::newRow("circle") << int(WSSignType::AnnotCircleData) << true << true << "#00BB00";
        QTest::newRow("line") << int(WSSignType::AnnotLineData) << true << true << "#AA0000";
        QTest::newRow("arrow") << int(WSSignType::AnnotArrowLineData) << true << true << "#AA0000";
        QTest::newRow("ink") << int(WSSignType::AnnotDrawData) << true << true << "#AA0000";
        QTest::newRow("text stamp") << int(WSSignType::TextData) << false << false << "white";
    }
    // Selecting through the document signal makes the bar show the item once via itemShown. No row
    // here enables the text format button.
    void selectedItems()
    {
        QFETCH(int, kind);
        QFETCH(bool, color);
        QFETCH(bool, width);
        QFETCH(QString, swatch);
        QSignalSpy shown(bar.get(), &WSAnnotBarState::itemShown);
        auto d = item(WSSignType::Type(kind), QStringLiteral("#AA0000"), QStringLiteral("#00BB00"));
        emit doc->selectSignDataChanged(d.get());
        QCOMPARE(bar->selectedItem(), d.get());
        QCOMPARE(bar->colorEnabled(), color);
        QCOMPARE(bar->thicknessEnabled(), width);
        QCOMPARE(bar->swatch(), swatch);
        QVERIFY(!bar->formatEnabled());
        QCOMPARE(shown.count(), 1);

        // A fill picked for a selected shape goes to the shape and the shape tool, else to the
        // note colour.
        bar->pickFill(QStringLiteral("#345678"));
        // Only rectangle and circle take the picked fill onto the record and the shape tool. Every
        // other kind sends it to the document's note colour.
        const bool shape = kind == WSSignType::AnnotRectData || kind == WSSignType::AnnotCircleData;
        QCOMPARE(d->getFillColor(), shape ? QStringLiteral("#345678") : QStringLiteral("#AA0000"));
        QCOMPARE(doc->shapeFillColor() == QStringLiteral("#345678"), shape);
        QCOMPARE(doc->getFillColor() == QStringLiteral("#345678"), !shape);

        // Cancelling all selections clears the item and both flags and resets the swatch to
        // "white".
        emit doc->allSignDataCancled();
        QCOMPARE(bar->selectedItem(), nullptr);
        QVERIFY(!bar->colorEnabled());
        QVERIFY(!bar->thicknessEnabled());
        QCOMPARE(bar->swatch(), QStringLiteral("white"));
    }

    // A selected free-text box turns the format popup on and selects it, passing the box through
    // textFormatShown. Hiding the popup emits a null item, and showing it again emits the box.
    void freeTextFormat()
    {
        QSignalSpy format(bar.get(), &WSAnnotBarState::textFormatShown);
        auto box = item(WSSignType::AnnotFreeTextData, QString(), QString());
        emit doc->selectSignDataChanged(box.get());
        QVERIFY(bar->formatEnabled());
        QVERIFY(bar->formatSelected());
        QVERIFY(!bar->colorEnabled());
        QCOMPARE(format.last().at(0).value<WSSignData*>(), box.get());
        bar->showFormat(false);
        QVERIFY(!bar->formatSelected());
        QCOMPARE(format.last().at(0).value<WSSignData*>(), nullptr);
        bar->showFormat(true);
        QCOMPARE(format.last().at(0).value<WSSignData*>(), box.get());

        // While signing, the format popup is not offered.
        bar->setProperty("freeTextAvailable", false);
        // The selection is re-sent because freeTextAvailable is read when an item is selected.
        // Afterwards the format button is off and the popup gets null.
        emit doc->selectSignDataChanged(box.get());
        QVERIFY(!bar->formatEnabled());
        QVERIFY(!bar->formatSelected());
        QCOMPARE(format.last().at(0).value<WSSignData*>(), nullptr);
    }

    // Leaving a highlighting mode for reading keeps the highlight selected, so its colour stays
    // editable from the bar.
    void backToReadingKeepsTheSelection()
    {
        // The highlighter leaves its last highlight selected: back to reading, the bar shows it.
        auto mark = item(WSSignType::AnnotHighlightData, QStringLiteral("#AA0000"), QString());
        doc->setReaderType(WSSignType::AnnotHighLight);
        emit doc->selectSignDataChanged(mark.get());
        doc->setReaderType(WSSignType::Normal);
        QCOMPARE(bar->selectedItem(), mark.get());
        QVERIFY(bar->colorEnabled());
        QCOMPARE(bar->swatch(), QStringLiteral("#AA0000"));

        // An item deleted meanwhile is forgotten, not read.
        doc->setReaderType(WSSignType::AnnotHighLight);
        emit doc->selectSignDataChanged(mark.get());
        // The record is freed while the bar still remembers it. The bar is expected to report no
        // item afterwards rather than read the freed record.
        mark.reset();
        doc->setReaderType(WSSignType::Normal);
        QCOMPARE(bar->selectedItem(), nullptr);
        QVERIFY(!bar->colorEnabled());
    }
};

FOLIDEX_TEST_MAIN(TestAnnotBarState)
#include "tst_annot_bar_state.moc"
