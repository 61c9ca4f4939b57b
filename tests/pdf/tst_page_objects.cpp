// Collecting the page objects of a document in one walk of its page tree, or a few at a time.
#include "TestSupport.h"
#include "pdf_page_objects.h"

#include <QTemporaryDir>

class TestPageObjects : public QObject
{
    Q_OBJECT

    fz_context* ctx = nullptr;

    // Objects: 1 catalog, 2 root Pages, then the given bodies from 3 on.
    pdf_document* load(const QList<QByteArray>& bodies, const QByteArray& rootKids, int count)
    {
        QList<QByteArray> objects { "<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [" + rootKids + "] /Count " + QByteArray::number(count)
                                        + " /MediaBox [0 0 100 200] >>" };
        objects += bodies;
        const QByteArray out = folidex::test::pdfFromObjects(objects);
        fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(out.constData()), out.size());
        fz_stream* stm = fz_open_buffer(ctx, buf);
        pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
        fz_drop_stream(ctx, stm);
        fz_drop_buffer(ctx, buf);
        return doc;
    }

private slots:
    void initTestCase()
    {
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        QVERIFY(ctx);
    }
    void cleanupTestCase() { fz_drop_context(ctx); }

    void nestedTreeInOrderWithInheritance()
    {
        // Root: [Pages(5: page 3, page 4), page 6]; the middle node passes on /Rotate 90.
        pdf_document* doc = load({ "<< /Type /Page /Parent 5 0 R >>", "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 300 400] >>",
                                   "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 2 /Rotate 90 >>",
                                   "<< /Type /Page /Parent 2 0 R >>" },
                                 "5 0 R 6 0 R", 3);
        pdf_obj* pages[8] = {};
        QCOMPARE(ws_collect_page_objects(ctx, doc, pages, 8), 3);
        QCOMPARE(pdf_to_num(ctx, pages[0]), 3);
        QCOMPARE(pdf_to_num(ctx, pages[1]), 4);
        QCOMPARE(pdf_to_num(ctx, pages[2]), 6);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(pdf_to_num(ctx, pdf_lookup_page_obj(ctx, doc, i)), pdf_to_num(ctx, pages[i]));
            fz_rect box;
            fz_matrix ctm;
            pdf_page_obj_transform(ctx, pages[i], &box, &ctm);
            const fz_rect r = fz_transform_rect(box, ctm);
            const QSizeF expected[] = { QSizeF(200, 100), QSizeF(400, 300), QSizeF(100, 200) };
            QCOMPARE(QSizeF(r.x1 - r.x0, r.y1 - r.y0), expected[i]);
        }
        // Room for fewer: counted all the same.
        QCOMPARE(ws_collect_page_objects(ctx, doc, pages, 1), 3);
        pdf_drop_document(ctx, doc);
    }

    void repairMakesCountsTrue_data()
    {
        QTest::addColumn<QList<QByteArray>>("bodies");
        QTest::addColumn<QByteArray>("rootKids");
        QTest::addColumn<qint64>("rootCount");
        QTest::addColumn<QList<int>>("pages"); // object numbers in page order after the repair
        QTest::addColumn<bool>("changed");

        const QByteArray page = "<< /Type /Page /Parent 2 0 R >>";
        QTest::newRow("sound tree") << QList<QByteArray> { page, page } << QByteArray("3 0 R 4 0 R") << qint64(2)
                                    << QList<int> { 3, 4 } << false;
        for (qint64 lie : { qint64(9999999999), qint64(2147483647), qint64(10000000), qint64(-5) })
            QTest::newRow(qPrintable("root claims " + QString::number(lie)))
                << QList<QByteArray> { page } << QByteArray("3 0 R") << lie << QList<int> { 3 } << true;
        // A middle node claiming 1000 pages would make every lookup after it miss.
        QTest::newRow("middle node lies") << QList<QByteArray> { "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1000 >>", page, page }
                                          << QByteArray("3 0 R 5 0 R") << qint64(2) << QList<int> { 4, 5 } << true;
        // A node listed twice shows its pages twice, as other readers count them; the second
        // place gets a copy of its own, so the tree is walked as a tree.
        QTest::newRow("node listed twice") << QList<QByteArray> { "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>", page }
                                           << QByteArray("3 0 R 3 0 R") << qint64(2) << QList<int> { 4, 4 } << true;
        QTest::newRow("page listed twice") << QList<QByteArray> { page } << QByteArray("3 0 R 3 0 R") << qint64(2)
                                           << QList<int> { 3, 3 } << false;
        QTest::newRow("node inside itself") << QList<QByteArray> { "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 3 0 R] /Count 2 >>", page }
                                            << QByteArray("3 0 R") << qint64(2) << QList<int> { 4 } << true;
        QTest::newRow("root inside a kid") << QList<QByteArray> { "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 4 0 R] /Count 2 >>", page }
                                           << QByteArray("3 0 R") << qint64(2) << QList<int> { 4 } << true;
        QTest::newRow("kid that is no page") << QList<QByteArray> { "42", page } << QByteArray("3 0 R 4 0 R") << qint64(2)
                                             << QList<int> { 4 } << true;
    }

    void repairMakesCountsTrue()
    {
        QFETCH(QList<QByteArray>, bodies);
        QFETCH(QByteArray, rootKids);
        QFETCH(qint64, rootCount);
        QFETCH(QList<int>, pages);
        QFETCH(bool, changed);

        pdf_document* doc = load(bodies, rootKids, 0);
        // The fixture writer takes an int; the claim is put in afterwards.
        pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
        pdf_dict_put_int(ctx, root, PDF_NAME(Count), rootCount);
        int mended = -1;
        QCOMPARE(ws_repair_page_tree(ctx, doc, &mended), int(pages.size()));
        QCOMPARE(mended != 0, changed);
        // MuPDF's own count and lookups now agree with the walk.
        QCOMPARE(pdf_count_pages(ctx, doc), int(pages.size()));
        for (int i = 0; i < pages.size(); ++i)
            QCOMPARE(pdf_to_num(ctx, pdf_lookup_page_obj(ctx, doc, i)), pages.at(i));
        pdf_obj* collected[8] = {};
        QCOMPARE(ws_collect_page_objects(ctx, doc, collected, 8), int(pages.size()));
        // A second repair finds nothing left to mend.
        QCOMPARE(ws_repair_page_tree(ctx, doc, &mended), int(pages.size()));
        QCOMPARE(mended, 0);
        pdf_drop_document(ctx, doc);
    }

    // Nodes each listing the next one twice, 40 levels deep, would hold 2^40 pages: the copies
    // stop at the objects the file holds, and the tree that is left agrees with itself.
    void sharedNodesDoublingAtEveryLevel()
    {
        QList<QByteArray> chain;
        for (int level = 0; level < 40; ++level) {
            const QByteArray next = QByteArray::number(level + 4) + " 0 R";
            chain << "<< /Type /Pages /Kids [" + next + " " + next + "] /Count 2 >>";
        }
        chain << "<< /Type /Page /Parent 2 0 R >>";
        pdf_document* doc = load(chain, "3 0 R", 1);
        int mended = 0;
        const int pages = ws_repair_page_tree(ctx, doc, &mended);
        QVERIFY(mended);
        QVERIFY(pages >= 2);
        QVERIFY2(pages < (1 << 12), qPrintable(QString::number(pages)));
        QCOMPARE(pdf_count_pages(ctx, doc), pages);
        QCOMPARE(ws_repair_page_tree(ctx, doc, &mended), pages);
        QCOMPARE(mended, 0);
        pdf_drop_document(ctx, doc);
    }

    // Long lists of kids get intermediate nodes: the pages keep their order, numbers, counts and
    // what they inherit, every page's /Parent leads to the root, and other readers accept it.
    void balancingKeepsPagesAsTheyWere()
    {
        // Root: 150 pages, a node of 40 pages passing on /Rotate 90, 30 more pages.
        QList<QByteArray> bodies;
        QByteArray rootKids, middleKids;
        for (int i = 0; i < 150; ++i) {
            bodies << "<< /Type /Page /Parent 2 0 R >>";
            rootKids += QByteArray::number(bodies.size() + 2) + " 0 R ";
        }
        const int middle = bodies.size() + 3;
        bodies << QByteArray();
        rootKids += QByteArray::number(middle) + " 0 R ";
        for (int i = 0; i < 40; ++i) {
            bodies << "<< /Type /Page /Parent " + QByteArray::number(middle) + " 0 R >>";
            middleKids += QByteArray::number(bodies.size() + 2) + " 0 R ";
        }
        bodies[middle - 3] = "<< /Type /Pages /Parent 2 0 R /Rotate 90 /Count 40 /Kids [" + middleKids + "] >>";
        for (int i = 0; i < 30; ++i) {
            bodies << "<< /Type /Page /Parent 2 0 R >>";
            rootKids += QByteArray::number(bodies.size() + 2) + " 0 R ";
        }
        pdf_document* doc = load(bodies, rootKids, 220);
        QCOMPARE(ws_repair_page_tree(ctx, doc, nullptr), 220);
        QList<int> before;
        QList<fz_rect> boxes;
        for (int i = 0; i < 220; ++i) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
            before << pdf_to_num(ctx, page);
            fz_rect box;
            fz_matrix ctm;
            pdf_page_obj_transform(ctx, page, &box, &ctm);
            boxes << fz_transform_rect(box, ctm);
        }
        // A short tree is left alone.
        QCOMPARE(ws_balance_page_tree(ctx, doc, 200), 0);

        QVERIFY(ws_balance_page_tree(ctx, doc, 8) > 0);
        QCOMPARE(pdf_count_pages(ctx, doc), 220);
        int mended = -1;
        QCOMPARE(ws_repair_page_tree(ctx, doc, &mended), 220);
        QCOMPARE(mended, 0);
        for (int i = 0; i < 220; ++i) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
            QCOMPARE(pdf_to_num(ctx, page), before.at(i));
            // The page's number found through its /Parent chain.
            QCOMPARE(pdf_lookup_page_number(ctx, doc, page), i);
            fz_rect box;
            fz_matrix ctm;
            pdf_page_obj_transform(ctx, page, &box, &ctm);
            const fz_rect b = fz_transform_rect(box, ctm);
            QCOMPARE(b.x1 - b.x0, boxes.at(i).x1 - boxes.at(i).x0);
            QCOMPARE(b.y1 - b.y0, boxes.at(i).y1 - boxes.at(i).y0);
            QCOMPARE(pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate))), (i >= 150 && i < 190) ? 90 : 0);
        }
        // No node holds more than twice the fan-out.
        QList<pdf_obj*> nodes { pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages") };
        while (!nodes.isEmpty()) {
            pdf_obj* kids = pdf_dict_get(ctx, nodes.takeLast(), PDF_NAME(Kids));
            QVERIFY(pdf_array_len(ctx, kids) <= 16);
            for (int i = 0; i < pdf_array_len(ctx, kids); ++i) {
                if (pdf_dict_get(ctx, pdf_array_get(ctx, kids, i), PDF_NAME(Kids)))
                    nodes << pdf_array_get(ctx, kids, i);
            }
        }
        QTemporaryDir dir;
        const QByteArray out = dir.filePath("balanced.pdf").toUtf8();
        pdf_write_options opts {};
        pdf_save_document(ctx, doc, out.constData(), &opts);
        pdf_drop_document(ctx, doc);
        QVERIFY(folidex::test::qpdfCheck(QString::fromUtf8(out)));
    }

    void damagedTreesThrow()
    {
        // A node that lists itself, and a kid that is neither a page nor a node.
        const QList<QPair<QList<QByteArray>, QByteArray>> cases {
            { { "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>" }, "3 0 R" },
            { { "42" }, "3 0 R" },
        };
        for (const auto& c : cases) {
            pdf_document* doc = load(c.first, c.second, 1);
            pdf_obj* pages[4] = {};
            bool threw = false;
            fz_try(ctx)
                ws_collect_page_objects(ctx, doc, pages, 4);
            fz_catch(ctx)
                threw = true;
            QVERIFY(threw);
            pdf_drop_document(ctx, doc);
        }
    }

    // A page MuPDF loads although its object is missing takes no annotation: the preparation
    // refuses it before MuPDF's creator is reached (which would release an annotation it never
    // made). A sound page gets its /Annots array.
    void annotationsOnlyOnPageDictionaries()
    {
        for (const QByteArray& body : { QByteArray("null"), QByteArray("<< /Type /Page /Parent 2 0 R >>") }) {
            pdf_document* doc = load({ body }, "3 0 R", 1);
            pdf_page* page = nullptr;
            bool threw = false;
            fz_var(page);
            fz_var(threw);
            fz_try(ctx) {
                page = pdf_load_page(ctx, doc, 0);
                ws_page_annots_array(ctx, page);
            }
            fz_catch(ctx)
                threw = true;
            QVERIFY(page);
            QCOMPARE(threw, body == "null");
            if (!threw)
                QVERIFY(!pdf_dict_get(ctx, page->obj, PDF_NAME(Annots)));
            fz_drop_page(ctx, &page->super);
            pdf_drop_document(ctx, doc);
        }
    }

    // The object numbers of the pages (resolved objects) a resumable walk returns, until it
    // ends (true) or throws (false).
    bool walkAll(pdf_document* doc, QList<int>* nums)
    {
        ws_page_walk* walk = ws_new_page_walk(ctx, doc);
        bool ended = true;
        for (;;) {
            pdf_obj* page = nullptr;
            fz_try(ctx)
                page = ws_page_walk_next(ctx, walk);
            fz_catch(ctx)
                ended = false;
            if (!ended || !page)
                break;
            nums->append(pdf_obj_parent_num(ctx, page));
        }
        // Done either way: no more pages after the end or a throw.
        const bool quiet = ws_page_walk_next(ctx, walk) == nullptr;
        ws_drop_page_walk(ctx, walk);
        return ended && quiet;
    }

    void resumableWalk_data()
    {
        QTest::addColumn<QList<QByteArray>>("bodies");
        QTest::addColumn<QByteArray>("rootKids");
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<bool>("ends");
        QTest::newRow("nested, in order")
            << QList<QByteArray> { "<< /Type /Page /Parent 5 0 R >>", "<< /Type /Page /Parent 5 0 R >>",
                                   "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 2 >>",
                                   "<< /Type /Page /Parent 2 0 R >>" }
            << QByteArray("5 0 R 6 0 R") << QList<int> { 3, 4, 6 } << true;
        QTest::newRow("empty node") << QList<QByteArray> { "<< /Type /Pages /Kids [] /Count 0 >>" } << QByteArray("3 0 R")
                                    << QList<int> {} << true;
        QTest::newRow("node listing itself")
            << QList<QByteArray> { "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 3 0 R] /Count 1 >>", "<< /Type /Page >>" }
            << QByteArray("3 0 R") << QList<int> { 4 } << false;
        QTest::newRow("node listed twice")
            << QList<QByteArray> { "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>", "<< /Type /Page >>" }
            << QByteArray("3 0 R 3 0 R") << QList<int> { 4 } << false;
        QTest::newRow("neither page nor node") << QList<QByteArray> { "<< /Type /Page >>", "42" } << QByteArray("3 0 R 4 0 R")
                                               << QList<int> { 3 } << false;
        // A chain of 70 nodes, each the only kid of the one before, with a page at the bottom.
        QList<QByteArray> chain;
        for (int i = 0; i < 70; ++i)
            chain.append("<< /Type /Pages /Kids [" + QByteArray::number(i + 4) + " 0 R] /Count 1 >>");
        chain.append("<< /Type /Page >>");
        QTest::newRow("nesting deeper than 64") << chain << QByteArray("3 0 R") << QList<int> {} << false;
    }

    void resumableWalk()
    {
        QFETCH(QList<QByteArray>, bodies);
        QFETCH(QByteArray, rootKids);
        QFETCH(QList<int>, pages);
        QFETCH(bool, ends);
        pdf_document* doc = load(bodies, rootKids, pages.size());
        QList<int> nums;
        QCOMPARE(walkAll(doc, &nums), ends);
        QCOMPARE(nums, pages);
        pdf_drop_document(ctx, doc);
    }

    void walkOutlivesAChangedTree()
    {
        // Root: [node 5: pages 3, 4]. After page 3 the node is replaced and the root emptied: the
        // walk goes on in the node it holds, which stays alive however the tree changed.
        pdf_document* doc = load({ "<< /Type /Page /Parent 5 0 R >>", "<< /Type /Page /Parent 5 0 R >>",
                                   "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 2 >>" },
                                 "5 0 R", 2);
        ws_page_walk* walk = ws_new_page_walk(ctx, doc);
        QCOMPARE(pdf_obj_parent_num(ctx, ws_page_walk_next(ctx, walk)), 3);
        pdf_obj* replacement = pdf_new_dict(ctx, doc, 1);
        pdf_update_object(ctx, doc, 5, replacement);
        pdf_drop_obj(ctx, replacement);
        pdf_dict_put_array(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages"), PDF_NAME(Kids), 0);
        QCOMPARE(pdf_obj_parent_num(ctx, ws_page_walk_next(ctx, walk)), 4);
        QVERIFY(!ws_page_walk_next(ctx, walk));
        QCOMPARE(ws_page_walk_count(walk), 2);
        ws_drop_page_walk(ctx, walk);
        pdf_drop_document(ctx, doc);
    }
};

FOLIDEX_TEST_MAIN(TestPageObjects)
#include "tst_page_objects.moc"
