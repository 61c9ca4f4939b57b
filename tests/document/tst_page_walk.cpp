// A long document opens on the page count its file claims and page 1's size; the walk of its
// page tree goes on after the first image, and the views hear only of what turned out otherwise.
// The page table the walk fills is tested on its own too.
#include "FakeDocumentHost.h"
#include "TestSupport.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSSignData.h"
#include "ZIDedPageLayout.h"
#include "pages/PageTable.h"
#include "pages/PageWalk.h"

#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// What a hand-written book holds. Pages sit under intermediate nodes of ten pages each.
struct Book
{
    int pages = 100;
    // The root's /Count; the real count when 0.
    qint64 claim = 0;
    // Pages whose size differs from 612 × 792.
    QMap<int, QSizeF> sizes;
    // The first intermediate node is listed a second time under the root.
    bool nodeTwice = false;
    // Pages carrying one note each.
    QList<int> notes;
    // Empty objects added, so that a claim above the real count stays within the object count.
    int fillers = 0;
};

QByteArray num(qint64 n)
{
    return QByteArray::number(n);
}

QByteArray writeBook(const Book& b)
{
    // 1 catalog, 2 root, 3 font, 4 contents (shared), then nodes, pages, notes and fillers.
    QList<QByteArray> objects { "", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" };
    const QByteArray content = "BT /F1 24 Tf 72 100 Td (Page) Tj ET";
    objects.append("<< /Length " + num(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const int groups = (b.pages + 9) / 10;
    const int firstNode = objects.size() + 1;
    for (int g = 0; g < groups; ++g)
        objects.append(QByteArray());
    const int firstPage = objects.size() + 1;
    for (int p = 0; p < b.pages; ++p)
        objects.append(QByteArray());
    QByteArray rootKids;
    for (int g = 0; g < groups; ++g) {
        QByteArray kids;
        int count = 0;
        for (int p = g * 10; p < qMin(b.pages, g * 10 + 10); ++p, ++count)
            kids += num(firstPage + p) + " 0 R ";
        objects[firstNode + g - 1] = "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " + num(count) + " >>";
        rootKids += num(firstNode + g) + " 0 R ";
    }
    if (b.nodeTwice)
        rootKids += num(firstNode) + " 0 R ";
    for (int p = 0; p < b.pages; ++p) {
        const QSizeF s = b.sizes.value(p, QSizeF(612, 792));
        QByteArray page = "<< /Type /Page /Parent " + num(firstNode + p / 10) + " 0 R /MediaBox [0 0 " + num(qint64(s.width()))
            + " " + num(qint64(s.height())) + "] /Contents 4 0 R /Resources << /Font << /F1 3 0 R >> >>";
        if (b.notes.contains(p)) {
            objects.append("<< /Type /Annot /Subtype /Text /Rect [50 50 70 70] /Contents (note " + num(p) + ") >>");
            page += " /Annots [" + num(objects.size()) + " 0 R]";
        }
        objects[firstPage + p - 1] = page + " >>";
    }
    for (int i = 0; i < b.fillers; ++i)
        objects.append("null");
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + rootKids + "] /Count " + num(b.claim ? b.claim : b.pages) + " >>";

    return folidex::test::pdfFromObjects(objects);
}

} // namespace

class TestPageWalk : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    int files = 0;
    fz_context* ctx() { return WSMupdfManager::instance()->baseContext(); }

    QUrl bookFile(const Book& b)
    {
        const QString path = dir.filePath(QStringLiteral("book%1.pdf").arg(++files));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(writeBook(b)) <= 0)
            return QUrl();
        return QUrl::fromLocalFile(path);
    }

private slots:
    void firstImageBeforeTheWalkEnds()
    {
        Book b;
        b.pages = 300;
        b.notes = { 0, 250 };
        WSDocument doc(ctx(), nullptr);
        QSignalSpy counts(&doc, &WSDocument::pageCountChanged);
        QSignalSpy reloads(&doc, &WSDocument::reloadedFromDisk);
        QCOMPARE(doc.openDocument(bookFile(b), ""), 1);
        // Open returns before the tree is walked whole: what the views lay out from is known.
        QVERIFY(doc.pageWalkPending());
        QCOMPARE(doc.provisionalPageCount(), 300);
        QCOMPARE(doc.loadedPageSlots(), 300);
        QCOMPARE(doc.provisionalPageSize(0), QSizeF(612, 792));
        QCOMPARE(doc.provisionalPageSize(299), QSizeF(612, 792));
        const QImage first = doc.renderPageToImage(0, 1, false, 612, 792, 0, 0, 612, 792);
        QVERIFY(!first.isNull());
        QVERIFY(doc.pageTextStore().page(0));
        QVERIFY(doc.pageWalkPending());
        // Page 1's note is an item at once; the others wait for the walk.
        QCOMPARE(doc.getSignDataWithPage(0).size(), 1);
        QCOMPARE(doc.getSignDataWithPage(250).size(), 0);

        QTRY_VERIFY(!doc.pageWalkPending());
        QTRY_COMPARE(doc.getSignDataWithPage(250).size(), 1);
        QCOMPARE(doc.getPageCount(), 300);
        QCOMPARE(doc.getPageSize(299), QSizeF(612, 792));
        // Everything was as claimed: the views are not told to lay out again.
        QTest::qWait(20);
        QCOMPARE(counts.count(), 0);
        QCOMPARE(reloads.count(), 0);
    }

    void mixedSizesSettleAndTheLayoutFollows()
    {
        Book b;
        b.pages = 200;
        b.sizes = { { 1, QSizeF(300, 400) }, { 150, QSizeF(792, 612) }, { 199, QSizeF(500, 500) } };
        b.notes = { 150 };
        WSDocument doc(ctx(), nullptr);
        QList<QByteArray> order;
        connect(&doc, &WSDocument::reloadedFromDisk, this, [&]() { order.append("reloaded"); });
        connect(&doc, &WSDocument::pageCountChanged, this, [&]() { order.append("count"); });
        QCOMPARE(doc.openDocument(bookFile(b), ""), 1);
        ZIDedPageLayout layout;
        layout.setDocument(&doc);
        QVERIFY(doc.pageWalkPending());
        // The first pages are sized at open; the rest take page 1's size until the walk comes.
        QCOMPARE(doc.provisionalPageSize(1), QSizeF(300, 400));
        QCOMPARE(doc.provisionalPageSize(150), QSizeF(612, 792));
        QCOMPARE(layout.pageSize(150), QSizeF(612, 792));

        QTRY_COMPARE(order, QList<QByteArray>({ "reloaded", "count" }));
        QVERIFY(!doc.pageWalkPending());
        QCOMPARE(doc.provisionalPageSize(150), QSizeF(792, 612));
        QCOMPARE(doc.getPageSize(199), QSizeF(500, 500));
        QCOMPARE(doc.getMaxWidth(), 792.0f);
        // The layout followed on its own.
        QCOMPARE(layout.pageCount(), 200);
        QCOMPARE(layout.pageSize(150), QSizeF(792, 612));
        // The import waited for the sizes: the note's item carries its page's own.
        QTRY_COMPARE(doc.getSignDataWithPage(150).size(), 1);
        auto* note = qobject_cast<WSSignData*>(doc.getSignDataWithPage(150).first());
        QCOMPARE(note->getPageSize(), QSizeF(792, 612));
    }

    void askingForTheCountFinishesTheWalk()
    {
        Book b;
        b.pages = 120;
        b.sizes = { { 100, QSizeF(400, 400) } };
        WSDocument doc(ctx(), nullptr);
        QSignalSpy counts(&doc, &WSDocument::pageCountChanged);
        QCOMPARE(doc.openDocument(bookFile(b), ""), 1);
        QVERIFY(doc.pageWalkPending());
        // Work that needs every page (save, page operations, print, search) gets the truth at once.
        QCOMPARE(doc.getPageSize(100), QSizeF(400, 400));
        QVERIFY(!doc.pageWalkPending());
        // The views are told after the caller has its answer, not in the middle of it.
        QCOMPARE(counts.count(), 0);
        QTRY_COMPARE(counts.count(), 1);
    }

    void searchWhileTheWalkRuns_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<qint64>("claim");
        QTest::addColumn<int>("fillers");
        QTest::newRow("as claimed") << 400 << qint64(0) << 0;
        QTest::newRow("more than claimed") << 150 << qint64(100) << 0;
        QTest::newRow("fewer than claimed") << 40 << qint64(150) << 200;
    }

    void searchWhileTheWalkRuns()
    {
        // A search started while the page tree is still being walked leaves the walk to its
        // slices (the window is not held for a walk of the whole tree) and still searches every
        // page the walk finds, and only those.
        QFETCH(int, pages);
        QFETCH(qint64, claim);
        QFETCH(int, fillers);
        Book b;
        b.pages = pages;
        b.claim = claim;
        b.fillers = fillers;
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(bookFile(b), ""), 1);
        QVERIFY(doc.pageWalkPending());
        doc.search(QStringLiteral("Page"));
        QVERIFY(doc.pageWalkPending());
        QVERIFY(doc.isSearching());
        QTRY_VERIFY_WITH_TIMEOUT(!doc.isSearching(), 20000);
        QVERIFY(!doc.pageWalkPending());
        QCOMPARE(doc.getPageCount(), pages);
        const QList<SearchHit>& hits = doc.find().hits();
        QCOMPARE(int(hits.size()), pages);
        for (int i = 0; i < pages; ++i)
            QCOMPARE(hits.at(i).page, i);
        QVERIFY(doc.find().pagesSearched() >= pages);
        if (claim <= pages)
            QCOMPARE(doc.find().pagesSearched(), pages);
    }

    void treesThatDisagreeWithTheirClaim_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<qint64>("claim");
        QTest::addColumn<int>("fillers");
        QTest::addColumn<bool>("nodeTwice");
        QTest::addColumn<int>("provisional");
        QTest::addColumn<int>("settled");
        // Beyond what the file holds: the tree is walked whole at open, nothing is sized from it.
        QTest::newRow("a million claimed, 3 real") << 3 << qint64(1000000) << 0 << false << 3 << 3;
        QTest::newRow("a million claimed, 300 real") << 300 << qint64(1000000) << 0 << false << 300 << 300;
        // Within the object count: the walk finds out after open.
        QTest::newRow("fewer than claimed, found at open") << 5 << qint64(150) << 200 << false << 5 << 5;
        QTest::newRow("fewer than claimed") << 40 << qint64(150) << 200 << false << 150 << 40;
        QTest::newRow("more than claimed") << 150 << qint64(100) << 0 << false << 100 << 150;
        // A node listed twice shows its pages twice, as other readers count them.
        QTest::newRow("node listed twice") << 120 << qint64(130) << 0 << true << 130 << 130;
    }

    void treesThatDisagreeWithTheirClaim()
    {
        QFETCH(int, pages);
        QFETCH(qint64, claim);
        QFETCH(int, fillers);
        QFETCH(bool, nodeTwice);
        QFETCH(int, provisional);
        QFETCH(int, settled);
        Book b;
        b.pages = pages;
        b.claim = claim;
        b.fillers = fillers;
        b.nodeTwice = nodeTwice;
        b.sizes = { { pages - 1, QSizeF(200, 300) } };
        // The node listed again at the end holds the first ten pages: the last page shown.
        if (nodeTwice)
            b.sizes.insert(9, QSizeF(200, 300));
        WSDocument doc(ctx(), nullptr);
        QSignalSpy counts(&doc, &WSDocument::pageCountChanged);
        QCOMPARE(doc.openDocument(bookFile(b), ""), 1);
        QCOMPARE(doc.provisionalPageCount(), provisional);
        // The page table is never larger than the objects the file holds.
        QCOMPARE(doc.loadedPageSlots(), provisional);
        QVERIFY(!doc.renderPageToImage(0, 1, false, 612, 792, 0, 0, 612, 792).isNull());
        QTRY_VERIFY(!doc.pageWalkPending());
        QCOMPARE(doc.provisionalPageCount(), settled);
        QCOMPARE(doc.loadedPageSlots(), settled);
        QCOMPARE(doc.getPageCount(), settled);
        QCOMPARE(doc.getPageSize(settled - 1), QSizeF(200, 300));
        QCOMPARE(doc.getPageSize(settled), QSizeF(-1, -1));
        QVERIFY(!doc.renderPageToImage(settled - 1, 1, false, 200, 300, 0, 0, 200, 300).isNull());
        // The views lay the pages out again when the count changed or the tree was mended.
        QTRY_COMPARE(counts.count(), provisional == settled && !nodeTwice ? 0 : 1);
    }

    void leavingWhileTheWalkRuns_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("close") << "close";
        QTest::newRow("destroy") << "destroy";
        QTest::newRow("reopen") << "reopen";
        QTest::newRow("delete a page") << "delete";
        QTest::newRow("save") << "save";
    }

    void leavingWhileTheWalkRuns()
    {
        QFETCH(QString, action);
        Book b;
        b.pages = 400;
        b.notes = { 0, 399 };
        b.sizes = { { 300, QSizeF(400, 400) } };
        const QUrl url = bookFile(b);
        auto* doc = new WSDocument(ctx(), nullptr);
        QCOMPARE(doc->openDocument(url, ""), 1);
        QVERIFY(doc->pageWalkPending());
        if (action == "close") {
            doc->closeDocument();
            QCOMPARE(doc->provisionalPageCount(), 0);
        } else if (action == "destroy") {
            delete doc;
            doc = nullptr;
        } else if (action == "reopen") {
            QCOMPARE(doc->openDocument(url, ""), 1);
            QVERIFY(doc->pageWalkPending());
        } else if (action == "delete") {
            doc->deletePage(0, 0);
            QVERIFY(!doc->pageWalkPending());
            QCOMPARE(doc->getPageCount(), 399);
            QCOMPARE(doc->getPageSize(299), QSizeF(400, 400));
        } else if (action == "save") {
            // Saving is for signed-in users.
            folidex::test::documentHost().signedIn = true;
            auto* note = qobject_cast<WSSignData*>(doc->getSignDataWithPage(0).first());
            note->setContent("changed");
            note->setHasEdit(true);
            QVERIFY(doc->haveSignData());
            QCOMPARE(doc->saveDocument(), 0);
            folidex::test::documentHost().signedIn = false;
            QVERIFY(!doc->pageWalkPending());
            QCOMPARE(doc->getPageCount(), 400);
            QCOMPARE(doc->getSignDataWithPage(399).size(), 1);
        }
        // Whatever was queued for the walk finds nothing left to do.
        QTest::qWait(100);
        if (doc) {
            QVERIFY(!doc->pageWalkPending() || action == "reopen");
            QTRY_VERIFY(!doc->pageWalkPending());
            if (action != "close")
                QCOMPARE(doc->getPageSize(action == "delete" ? 299 : 300), QSizeF(400, 400));
        }
        delete doc;
    }
    // A walked page's box: one without area to show (under a point, or no number) takes the
    // fallback, so it never vanishes from the view.
    void usableSizes()
    {
        const QSizeF fallback(612, 792);
        QCOMPARE(PageWalk::usableSize(300, 400, fallback), QSizeF(300, 400));
        QCOMPARE(PageWalk::usableSize(1, 1, fallback), QSizeF(1, 1));
        QCOMPARE(PageWalk::usableSize(0.5, 400, fallback), fallback);
        QCOMPARE(PageWalk::usableSize(300, 0, fallback), fallback);
        QCOMPARE(PageWalk::usableSize(-300, 400, fallback), fallback);
        QCOMPARE(PageWalk::usableSize(qQNaN(), 400, fallback), fallback);
        QCOMPARE(PageWalk::usableSize(300, qInf(), fallback), fallback);
        QVERIFY(!PageWalk::usableSize(0, 0, QSizeF()).isValid());
    }

    // The page table on its own: page 1's size stands in for the pages the walk has not
    // reached, a page of another size or beyond the claim marks the table as differing, and
    // settling on the pages found trims or adds slots.
    void pageTableDuringAWalk()
    {
        PageTable table;
        table.beginWalk(4);
        QCOMPARE(table.known(), 4);
        QCOMPARE(table.slotCount(), 4);
        // A page 1 without area takes US Letter, and the unreached pages take page 1's size.
        table.addWalkedPage(nullptr, QSizeF());
        QCOMPARE(table.size(3), QSizeF(612, 792));
        QVERIFY(!table.sizesDiffer());
        table.addWalkedPage(nullptr, QSizeF(612, 792));
        QVERIFY(!table.sizesDiffer());
        // A later page without area takes page 1's size, without differing.
        table.addWalkedPage(nullptr, QSizeF());
        QCOMPARE(table.size(2), QSizeF(612, 792));
        QVERIFY(!table.sizesDiffer());
        table.addWalkedPage(nullptr, QSizeF(300, 900));
        QVERIFY(table.sizesDiffer());
        QCOMPARE(table.maxWidth(), 612.f);
        QCOMPARE(table.maxHeight(), 900.f);
        QVERIFY(table.complete());

        // Fewer pages found than claimed: slots and sizes beyond them go.
        table.settle(WSMupdfManager::instance()->baseContext(), 2);
        QCOMPARE(table.count(), 2);
        QCOMPARE(table.claimed(), 2);
        QCOMPARE(table.slotCount(), 2);
        QCOMPARE(table.size(3), QSizeF(-1, -1));
        table.forgetMaxima();
        QCOMPARE(table.maxHeight(), 792.f);

        // A page beyond the claim differs too; settling adds its slot.
        PageTable longer;
        longer.beginWalk(1);
        longer.addWalkedPage(nullptr, QSizeF(612, 792));
        QVERIFY(!longer.sizesDiffer());
        longer.addWalkedPage(nullptr, QSizeF(612, 792));
        QVERIFY(longer.sizesDiffer());
        QVERIFY(!longer.complete());
        longer.settle(WSMupdfManager::instance()->baseContext(), 2);
        QCOMPARE(longer.slotCount(), 2);
        QVERIFY(longer.complete());

        // Without a count the sizes tell how many pages there are.
        longer.setCount(0);
        QCOMPARE(longer.known(), 2);
        longer.drop(WSMupdfManager::instance()->baseContext());
        QCOMPARE(longer.known(), 0);
        QVERIFY(longer.objects().empty());
    }
};

FOLIDEX_TEST_MAIN(TestPageWalk)
#include "tst_page_walk.moc"
