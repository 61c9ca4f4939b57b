// The check of an outline's links before it is read: it must answer "they agree" exactly when
// MuPDF reads the outline without mending (and so without changing) the document.
#include "TestSupport.h"
#include "ws_outline_links.h"

class TestOutlineLinks : public QObject
{
    Q_OBJECT

    fz_context* ctx = nullptr;

    pdf_document* open(const QByteArray& file)
    {
        pdf_document* doc = nullptr;
        fz_buffer* buf = nullptr;
        fz_stream* stm = nullptr;
        fz_var(doc);
        fz_var(buf);
        fz_var(stm);
        fz_try(ctx) {
            buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(file.constData()), size_t(file.size()));
            stm = fz_open_buffer(ctx, buf);
            doc = pdf_open_document_with_stream(ctx, stm);
        }
        fz_always(ctx) {
            fz_drop_stream(ctx, stm);
            fz_drop_buffer(ctx, buf);
        }
        fz_catch(ctx)
            doc = nullptr;
        return doc;
    }

private slots:
    void initTestCase()
    {
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        QVERIFY(ctx);
        fz_register_document_handlers(ctx);
    }
    void cleanupTestCase() { fz_drop_context(ctx); }

    void agreesExactlyWhenMuPdfMendsNothing_data()
    {
        // Objects 1-3 are the catalog, the page tree and its page; 4 the outline's root; 5 on its
        // entries: two at the top, 5 and 6, and two below 5, 7 and 8.
        QTest::addColumn<QList<QByteArray>>("outline");
        QTest::addColumn<bool>("agree");
        const QList<QByteArray> sound {
            "<< /Type /Outlines /First 5 0 R /Last 6 0 R /Count 4 >>",
            "<< /Title (A) /Parent 4 0 R /Next 6 0 R /First 7 0 R /Last 8 0 R /Count 2 /Dest [3 0 R /Fit] >>",
            "<< /Title (B) /Parent 4 0 R /Prev 5 0 R /Dest [3 0 R /Fit] >>",
            "<< /Title (A1) /Parent 5 0 R /Next 8 0 R /Dest [3 0 R /Fit] >>",
            "<< /Title (A2) /Parent 5 0 R /Prev 7 0 R /Dest [3 0 R /Fit] >>",
        };
        auto with = [&](int num, const QByteArray& from, const QByteArray& to) {
            QList<QByteArray> out = sound;
            out[num - 4].replace(from, to);
            return out;
        };
        QTest::newRow("sound") << sound << true;
        QTest::newRow("no entries") << QList<QByteArray> { "<< /Type /Outlines >>" } << true;
        QTest::newRow("top entry's parent elsewhere") << with(6, "/Parent 4 0 R", "/Parent 3 0 R") << false;
        QTest::newRow("child's parent missing") << with(8, "/Parent 5 0 R ", "") << false;
        QTest::newRow("child's prev missing") << with(8, "/Prev 7 0 R", "") << false;
        QTest::newRow("first entry has a prev") << with(7, "/Next 8 0 R", "/Prev 8 0 R /Next 8 0 R") << false;
        QTest::newRow("root's last names the first") << with(4, "/Last 6 0 R", "/Last 5 0 R") << false;
        QTest::newRow("root's last missing") << with(4, "/Last 6 0 R", "") << false;
        QTest::newRow("inner last names the first") << with(5, "/Last 8 0 R", "/Last 7 0 R") << false;
        // The entry after a child chain: its /Prev must still be its own sibling.
        QTest::newRow("sibling after children has a wrong prev") << with(6, "/Prev 5 0 R", "/Prev 8 0 R") << false;
        QTest::newRow("children loop back") << with(8, "/Prev 7 0 R", "/Prev 7 0 R /Next 7 0 R") << false;
    }

    void agreesExactlyWhenMuPdfMendsNothing()
    {
        QFETCH(QList<QByteArray>, outline);
        QFETCH(bool, agree);
        QList<QByteArray> objects {
            "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        };
        objects += outline;
        const QByteArray file = folidex::test::pdfFromObjects(objects);

        pdf_document* checked = open(file);
        QVERIFY(checked);
        QCOMPARE(ws_outline_links_agree(ctx, checked) != 0, agree);
        // The check itself changes nothing.
        QVERIFY(!pdf_has_unsaved_changes(ctx, checked));
        pdf_drop_document(ctx, checked);

        pdf_document* read = open(file);
        QVERIFY(read);
        fz_outline* loaded = nullptr;
        fz_var(loaded);
        int failed = 0;
        fz_var(failed);
        fz_try(ctx)
            loaded = fz_load_outline(ctx, &read->super);
        fz_catch(ctx)
            failed = 1;
        fz_drop_outline(ctx, loaded);
        // A loop is refused by MuPDF; the check answers "no" for it all the same.
        if (!failed)
            QCOMPARE(pdf_has_unsaved_changes(ctx, read) == 0, agree);
        pdf_drop_document(ctx, read);
    }
};

QTEST_GUILESS_MAIN(TestOutlineLinks)
#include "tst_outline_links.moc"
