// Geometry of the continuous page view, and of the text boxes typed on its pages.
#include "TestSupport.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSSignData.h"
#include "WSTextBoxLayout.h"
#include "ZIDedPageLayout.h"
#include "items/FreeTextLayout.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <limits>

class TestPageLayout : public QObject
{
    Q_OBJECT

    // Mixed sizes: tall, small, landscape, tall, narrow and very tall.
    const QList<QSizeF> mixed { QSizeF(612, 792), QSizeF(300, 400), QSizeF(842, 595), QSizeF(612, 792),
                                QSizeF(200, 1000) };

private slots:
    void topsAndHeights()
    {
        ZIDedPageLayout layout;
        layout.setPageSizes(mixed);
        QCOMPARE(layout.pageCount(), 5);
        QCOMPARE(layout.originContentHeight(), 792.0 + 400 + 595 + 792 + 1000);
        QCOMPARE(layout.maxWidth(), 842.0);
        QCOMPARE(layout.pageTop(0, 2), 0.0);
        QCOMPARE(layout.pageTop(1, 2), 792.0 * 2 + 6);
        QCOMPARE(layout.pageTop(3, 0.5), (792.0 + 400 + 595) * 0.5 + 3 * 6);
        QCOMPARE(layout.contentHeight(1.5), (792.0 + 400 + 595 + 792 + 1000) * 1.5 + 4 * 6);
        QCOMPARE(layout.contentWidth(2), 1684.0);
        QCOMPARE(layout.locationY(2, 100, 2), layout.pageTop(2, 2) + 200);

        ZIDedPageLayout empty;
        QCOMPARE(empty.contentHeight(1), 0.0);
        QCOMPARE(empty.pageAt(10, 1), -1);
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("currentPage");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QPointF>("position"); // (-1, -1): no scrolling
        QTest::addColumn<int>("page");
        // A view of 800 x 600 at (100, 1000) over a column 5000 high (1000 wide when wide).
        QTest::newRow("down") << int(Qt::Key_Down) << false << false << 0 << true << QPointF(0, 1040) << -1;
        QTest::newRow("up") << int(Qt::Key_Up) << false << false << 0 << true << QPointF(0, 960) << -1;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << false << false << 0 << true << QPointF(0, 1560) << -1;
        QTest::newRow("page up") << int(Qt::Key_PageUp) << false << false << 0 << true << QPointF(0, 440) << -1;
        QTest::newRow("space") << int(Qt::Key_Space) << false << false << 0 << true << QPointF(0, 1560) << -1;
        QTest::newRow("shift space") << int(Qt::Key_Space) << true << false << 0 << true << QPointF(0, 440) << -1;
        QTest::newRow("home") << int(Qt::Key_Home) << false << true << 0 << true << QPointF(100, 0) << -1;
        QTest::newRow("end") << int(Qt::Key_End) << false << true << 0 << true << QPointF(100, 4400) << -1;
        QTest::newRow("left while wide") << int(Qt::Key_Left) << false << true << 2 << true << QPointF(60, 1000) << -1;
        QTest::newRow("right while wide") << int(Qt::Key_Right) << false << true << 2 << true << QPointF(140, 1000) << -1;
        QTest::newRow("previous page") << int(Qt::Key_Left) << false << false << 2 << true << QPointF(-1, -1) << 1;
        QTest::newRow("before the first") << int(Qt::Key_Left) << false << false << 0 << true << QPointF(-1, -1) << -1;
        QTest::newRow("next page") << int(Qt::Key_Right) << false << false << 2 << true << QPointF(-1, -1) << 3;
        QTest::newRow("after the last") << int(Qt::Key_Right) << false << false << 4 << true << QPointF(-1, -1) << -1;
        QTest::newRow("other key") << int(Qt::Key_A) << false << false << 0 << false << QPointF(-1, -1) << -1;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(bool, wide);
        QFETCH(int, currentPage);
        QFETCH(bool, handled);
        QFETCH(QPointF, position);
        QFETCH(int, page);
        ZIDedPageLayout layout;
        layout.setPageSizes(mixed);
        const QPointF at(wide ? 100 : 0, 1000);
        const QVariantMap move = layout.keyMove(key, shift ? int(Qt::ShiftModifier) : 0, at, QSizeF(800, 600),
                                                QSizeF(wide ? 1000 : 800, 5000), currentPage);
        QCOMPARE(move.value("handled").toBool(), handled);
        QCOMPARE(move.value("page").toInt(), page);
        if (position.x() < 0) {
            QVERIFY(!move.value("scroll").toBool());
        } else {
            QVERIFY(move.value("scroll").toBool());
            QCOMPARE(QPointF(move.value("x").toDouble(), move.value("y").toDouble()), position);
        }
    }

    void currentPage_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("centre");
        QTest::addColumn<int>("page");
        // The gap between page 0 and 1 at zoom 1 spans 792 … 798; its middle is 795.
        QTest::newRow("top") << 1.0 << 0.0 << 0;
        QTest::newRow("above the first page") << 1.0 << -40.0 << 0;
        QTest::newRow("just before gap middle") << 1.0 << 794.99 << 0;
        QTest::newRow("gap middle") << 1.0 << 795.0 << 1;
        QTest::newRow("inside page 1") << 1.0 << 900.0 << 1;
        QTest::newRow("zoom 2 gap middle") << 2.0 << 792.0 * 2 + 3 << 1;
        QTest::newRow("zoom 2 before it") << 2.0 << 792.0 * 2 + 2.9 << 0;
        QTest::newRow("last page") << 1.0 << 792.0 + 400 + 595 + 792 + 24 + 10 << 4;
        QTest::newRow("beyond the end") << 1.0 << 1e9 << 4;
    }
    void currentPage()
    {
        QFETCH(qreal, scale);
        QFETCH(qreal, centre);
        QFETCH(int, page);
        ZIDedPageLayout layout;
        layout.setPageSizes(mixed);
        QCOMPARE(layout.pageAt(centre, scale), page);
    }

    void invalidInput()
    {
        ZIDedPageLayout layout;
        layout.setPageSizes(mixed);
        QTest::ignoreMessage(QtWarningMsg, "无效的 contentY 或 flickable.height");
        QCOMPARE(layout.pageAt(std::numeric_limits<qreal>::quiet_NaN(), 1), -1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^无效的 renderScale:"));
        QCOMPARE(layout.pageAt(10, 0), -1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^无效的 renderScale:"));
        QCOMPARE(layout.pageAt(10, std::numeric_limits<qreal>::quiet_NaN()), -1);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^宽度异常:"));
        QCOMPARE(layout.fitWidthScale(0), -1.0);
        QCOMPARE(layout.fitWidthScale(1224), 2.0);
        // Wider than page 0's aspect: the height decides; narrower: the width.
        QCOMPARE(layout.fitPageScale(2000, 396), 0.5);
        QCOMPARE(layout.fitPageScale(306, 2000), 0.5);
    }

    void nearViewport()
    {
        ZIDedPageLayout layout;
        layout.setPageSizes(mixed);
        // Page 1 spans 798 … 1198 at zoom 1.
        QVERIFY(layout.isPageNearViewport(1, 0, 749, 1)); // top 798 < 0 + 749 + 50
        QVERIFY(!layout.isPageNearViewport(1, 0, 748, 1));
        QVERIFY(layout.isPageNearViewport(1, 1247, 100, 1)); // bottom 1198 > 1247 − 50
        QVERIFY(!layout.isPageNearViewport(1, 1248, 100, 1));
        QVERIFY(!layout.isPageNearViewport(-1, 0, 1000, 1));
        QVERIFY(!layout.isPageNearViewport(5, 0, 1e9, 1));
    }

    // Zooming keeps the content point under the view's centre in place.
    void zoomKeepsCentre_data()
    {
        QTest::addColumn<qreal>("oldScale");
        QTest::addColumn<qreal>("newScale");
        QTest::addColumn<qreal>("contentY");
        QTest::newRow("in, page 3") << 1.0 << 1.41 << 2000.0;
        QTest::newRow("out, page 4") << 2.0 << 1.1 << 6000.0;
        QTest::newRow("in, in a gap") << 1.0 << 3.0 << 795.0 - 300;
    }
    void zoomKeepsCentre()
    {
        QFETCH(qreal, oldScale);
        QFETCH(qreal, newScale);
        QFETCH(qreal, contentY);
        ZIDedPageLayout layout;
        layout.setPageSizes(mixed);
        const QSizeF view(800, 600);
        const QSizeF oldContainer(layout.contentWidth(oldScale), layout.contentHeight(oldScale));
        const QSizeF newContainer(layout.contentWidth(newScale), layout.contentHeight(newScale));
        const QPointF pos = layout.zoomedContentPos(view, QPointF(100, contentY), 0, oldContainer, newContainer,
                                                    oldScale, newScale);
        // The page and the point on it (in page points) at the centre are the same after the zoom.
        const qreal oldCentre = contentY + 300;
        const qreal newCentre = pos.y() + 300;
        const int page = layout.pageAt(oldCentre, oldScale);
        QCOMPARE(layout.pageAt(newCentre, newScale), page);
        const qreal pageHeight = layout.pageSize(page).height();
        const qreal oldOffset = std::clamp<qreal>((oldCentre - layout.pageTop(page, oldScale)) / oldScale, 0, pageHeight);
        QVERIFY(std::abs(oldOffset - (newCentre - layout.pageTop(page, newScale)) / newScale) < 1e-6);
        QCOMPARE(pos.x(), std::max<qreal>(0, (100 + 400) * newScale / oldScale - 400));
    }

    void zoomPinsNarrowAxesToZero()
    {
        ZIDedPageLayout layout;
        layout.setPageSizes({ QSizeF(400, 300) });
        const QSizeF view(800, 600);
        // Narrower and lower than the view before and after: both 0.
        QCOMPARE(layout.zoomedContentPos(view, QPointF(0, 0), 0, QSizeF(400, 300), QSizeF(600, 450), 1, 1.5),
                 QPointF(0, 0));
        // Was narrower, now wider: back to 0 on that axis.
        QCOMPARE(layout.zoomedContentPos(view, QPointF(0, 0), 0, QSizeF(400, 300), QSizeF(1200, 900), 1, 3),
                 QPointF(0, 0));
        // Zoomed out until narrower than the view: contentX pinned to 0.
        QCOMPARE(layout.zoomedContentPos(view, QPointF(500, 700), 0, QSizeF(1600, 1200), QSizeF(400, 300), 4, 1)
                     .x(),
                 0.0);
    }

    void fromDocumentAndLargeDocumentsAreCheap()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("many.pdf");
        QList<QSizeF> sizes;
        for (int i = 0; i < 500; ++i)
            sizes.append(i % 3 ? QSizeF(612, 792) : QSizeF(842, 595));
        QVERIFY(folidex::test::writePdf(path, 500, sizes));
        const QUrl url = QUrl::fromLocalFile(path);
        WSDocument* doc = WSMupdfManager::instance()->addDocument(url);
        QVERIFY(doc && doc->openDocument(url, QString()) > 0);
        ZIDedPageLayout layout;
        QSignalSpy changed(&layout, &ZIDedPageLayout::layoutChanged);
        layout.setDocument(doc);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(layout.pageCount(), 500);
        QCOMPARE(layout.maxWidth(), 842.0);
        // Pages beyond the first few are sized by the walk of the page tree after open; the
        // layout follows on its own.
        QTRY_COMPARE(layout.pageTop(499, 1), 167 * 595.0 + 332 * 792.0 + 499 * 6);

        // A scroll of every pixel of the column: each lookup is a binary search.
        QElapsedTimer timer;
        timer.start();
        const qreal height = layout.contentHeight(1.5);
        int last = 0;
        for (qreal y = 0; y < height; y += 1) {
            const int page = layout.pageAt(y, 1.5);
            QVERIFY(page >= last);
            last = page;
        }
        QCOMPARE(last, 499);
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        WSMupdfManager::instance()->closeDocument(url);
    }

    // A box typed in grows to its longest line and wraps at the page's right edge; it never gets
    // smaller than its minimum nor leaves the page at the bottom.
    void textBoxFitsItsText()
    {
        WSTextBoxLayout layout;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(20);
        const qreal oneLine = QFontMetricsF(font).boundingRect(QStringLiteral("Hello world")).width() + 2 + 5;
        QCOMPARE(layout.fitWidth(QStringLiteral("Hello world"), font, 10, 600), oneLine);
        QVERIFY(!layout.wraps(QStringLiteral("Hello world"), font, 10, 600));
        QVERIFY(layout.wraps(QStringLiteral("Hello\nworld"), font, 10, 600));
        QVERIFY(layout.wraps(QStringLiteral("Hello\u2029world"), font, 10, 600));
        // Near the right edge: wrapped, as wide as what is left of the page.
        QVERIFY(layout.wraps(QStringLiteral("Hello world"), font, 590, 600));
        QCOMPARE(layout.fitWidth(QStringLiteral("Hello world"), font, 590, 600), 15.0);
        QCOMPARE(layout.fitWidth(QString(), font, 0, 600), 15.0);

        QCOMPARE(layout.fitHeight(40, 100, 800), 42.0);
        QCOMPARE(layout.fitHeight(400, 700, 800), 100.0);
        QCOMPARE(WSTextBoxLayout::topOnPage(700, 100, 800), 700.0);
        layout.setMinSide(120);
        QCOMPARE(layout.fitHeight(10, 750, 800), 120.0);
        QCOMPARE(WSTextBoxLayout::topOnPage(750, 120, 800), 680.0);
        QCOMPARE(WSTextBoxLayout::topOnPage(750, 120, 100), 0.0);
        QCOMPARE(layout.resized(QSizeF(200, 200), -500, 50, QPointF(100, 700), QSizeF(600, 800)), QSizeF(120, 120));
        QCOMPARE(layout.resized(QSizeF(200, 50), 1000, 30, QPointF(100, 100), QSizeF(600, 800)), QSizeF(500, 120));
    }

    // A free-text box near the page's right edge grows into the page; its lines, in the view as
    // in the save, break between words, and only a word wider than the box is broken.
    void freeTextKeepsItsWords()
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(20);
        const qreal width = WSTextBoxLayout(nullptr).fitWidth(QStringLiteral("Hello world"), font, 0, 10000);
        QCOMPARE(WSTextBoxLayout::leftOnPage(QStringLiteral("Hello world"), font, 590, 600), 600 - width);
        QCOMPARE(WSTextBoxLayout::leftOnPage(QStringLiteral("Hello world"), font, 10, 600), 10.0);
        QCOMPARE(WSTextBoxLayout::leftOnPage(QStringLiteral("Hello world"), font, 50, 40), 0.0);

        // The lines the save draws: each starts at a word, unless one word fills a line alone.
        const QString text = QStringLiteral("Rotated words wrap between words Unbreakablewordwiderthanthebox");
        const QList<FreeTextLayout::Char> placed = FreeTextLayout::layout(text, QStringLiteral("Helv"), 14, 90, true);
        QCOMPARE(placed.size(), text.size());
        QStringList lines;
        for (int i = 0; i < placed.size(); ++i) {
            if (i == 0 || placed.at(i).pen.y() > placed.at(i - 1).pen.y() + 1)
                lines << QString();
            lines.last() += QChar(placed.at(i).c);
        }
        QVERIFY2(lines.size() >= 4, qPrintable(lines.join('|')));
        for (int i = 1; i < lines.size(); ++i)
            QVERIFY2(lines.at(i - 1).endsWith(' ') || !lines.at(i - 1).contains(' '), qPrintable(lines.join('|')));
        QVERIFY2(lines.join(QString()).remove(' ') == QString(text).remove(' '), qPrintable(lines.join('|')));
    }

    void textBoxTurnsAndShows_data()
    {
        QTest::addColumn<qreal>("start");
        QTest::addColumn<qreal>("from");
        QTest::addColumn<qreal>("to");
        QTest::addColumn<int>("degree");
        QTest::newRow("still") << 0.0 << 30.0 << 30.0 << 0;
        QTest::newRow("quarter clockwise") << 0.0 << 0.0 << 90.0 << -270;
        QTest::newRow("back to upright") << -90.0 << 10.0 << 100.0 << 0;
        QTest::newRow("anticlockwise") << 0.0 << 0.0 << -45.0 << -45;
        QTest::newRow("more than a turn") << -10.0 << -170.0 << 180.0 << -20;
        QTest::newRow("half degree rounds up") << 0.0 << 0.0 << -0.5 << 0;
    }
    void textBoxTurnsAndShows()
    {
        QFETCH(qreal, start);
        QFETCH(qreal, from);
        QFETCH(qreal, to);
        QFETCH(int, degree);
        QCOMPARE(WSTextBoxLayout::turnedDegree(start, from, to), degree);
        QCOMPARE(WSTextBoxLayout::angleDegrees(QPointF(10, 10), QPointF(10, 30)), 90.0);
        QCOMPARE(WSTextBoxLayout::pixelSize(12, 1.5), 18);
        QCOMPARE(WSTextBoxLayout::pixelSize(0.1, 1), 1);
        QCOMPARE(WSTextBoxLayout::familyShown(QStringLiteral("Helv"), true), QStringLiteral("Helvetica"));
        QCOMPARE(WSTextBoxLayout::familyShown(QStringLiteral("Helv"), false), QStringLiteral("Helv"));
        QCOMPARE(WSTextBoxLayout::horizontalAlignment(2, false), int(Qt::AlignRight));
        QCOMPARE(WSTextBoxLayout::horizontalAlignment(2, true), int(Qt::AlignLeft));
        QCOMPARE(WSTextBoxLayout::horizontalAlignment(9, false), int(Qt::AlignLeft));
    }

    // Changes to the record lay the box out once per turn of the event loop, however many came;
    // a free-text box follows only its size.
    // A box whose font grew needs the width that keeps each line it showed: wider by the growth,
    // and never narrower than the widest of those lines at the new size.
    void textBoxGrowsWithItsFont()
    {
        WSTextBoxLayout layout;
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(14);
        const QString text = QStringLiteral("Hello FreeText 中文测试");
        const qreal oneLine = layout.fitWidth(text, font, 0, 10000);
        font.setPixelSize(24);
        const qreal grown = layout.grownWidth(text, font, 14, oneLine, false);
        QVERIFY2(grown >= layout.fitWidth(text, font, 0, 10000), qPrintable(QString::number(grown)));
        QVERIFY(grown >= oneLine * 24 / 14 - 0.01);
        // A wrapped box keeps its two lines: as wide as the wider of them is now.
        font.setPixelSize(14);
        const qreal firstLine = layout.fitWidth(QStringLiteral("Hello FreeText"), font, 0, 10000);
        font.setPixelSize(24);
        const qreal wrapped = layout.grownWidth(text, font, 14, firstLine, true);
        QVERIFY(wrapped >= layout.fitWidth(QStringLiteral("Hello FreeText"), font, 0, 10000));
        QVERIFY(wrapped < layout.fitWidth(text, font, 0, 10000));
        // A smaller font: the box shrinks with it, no narrower than its lines need.
        font.setPixelSize(10);
        const qreal shrunk = layout.grownWidth(text, font, 14, oneLine, false);
        QVERIFY(shrunk < oneLine && shrunk >= layout.fitWidth(text, font, 0, 10000));
        // Nothing known of the old size: the width stays.
        QCOMPARE(layout.grownWidth(text, font, 0, 80, true), 80.0);
    }

    void textBoxRelayoutFollowsTheRecord()
    {
        WSSignData data;
        data.setFontSizeInPDF(14);
        WSTextBoxLayout layout;
        layout.setSignData(&data);
        QSignalSpy relayout(&layout, &WSTextBoxLayout::relayout);
        // The third value is the size the box was laid out for before.
        const qreal size = data.getFontSizeInPDF();
        data.setAlign(2);
        QTRY_COMPARE(relayout.count(), 1);
        QCOMPARE(relayout.takeFirst(), QVariantList({ false, true, size }));
        data.setAlign(1);
        data.setBold(!data.getBold());
        data.setFontSizeInPDF(size + 3);
        QTRY_COMPARE(relayout.count(), 1);
        QCOMPARE(relayout.takeFirst(), QVariantList({ true, true, size }));

        layout.setFreeText(true);
        data.setAlign(0);
        data.setFontName(QStringLiteral("Cour"));
        data.setFontSizeInPDF(size + 4);
        QTRY_COMPARE(relayout.count(), 1);
        QCOMPARE(relayout.takeFirst(), QVariantList({ true, false, size + 3 }));
        layout.layoutAfterPaste();
        QTRY_COMPARE(relayout.count(), 1);
        QCOMPARE(relayout.takeFirst(), QVariantList({ false, true, size + 4 }));

        // Another record: the first one's changes no longer reach the box.
        WSSignData other;
        layout.setSignData(&other);
        data.setFontSizeInPDF(data.getFontSizeInPDF() + 1);
        QTest::qWait(20);
        QCOMPARE(relayout.count(), 0);
    }
};

FOLIDEX_TEST_MAIN(TestPageLayout)
#include "tst_page_layout.moc"
