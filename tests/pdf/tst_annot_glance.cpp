// Reading an annotation's /Subtype and /F from its bytes in the file, and knowing when not to.
#include "TestSupport.h"
#include "pdf_annot_glance.h"

// Each test builds a one-page PDF in memory whose object 4 is written exactly as a row gives it,
// then checks that ws_glance_annot either reads the same /Subtype and /F that MuPDF's parse gives,
// or declines.
class TestAnnotGlance : public QObject
{
    Q_OBJECT

    fz_context* ctx = nullptr;

    // Objects: 1 catalog, 2 pages, 3 the page, 4 the annotation with the given bytes (written as
    // they are, so that the row decides the object's header too). The page lists 4 0 R.
    pdf_document* load(const QByteArray& annotObject)
    {
        // Each offset is taken just before its object's header, so the xref entry points at the "n
        // 0 obj" line.
        QByteArray out = "%PDF-1.7\n";
        QList<qint64> offsets;
        auto obj = [&](int n, const QByteArray& body) {
            offsets.append(out.size());
            out += QByteArray::number(n) + " 0 obj\n" + body + "\nendobj\n";
        };
        obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Annots [4 0 R] >>");
        // Object 4's offset is recorded before its raw bytes, so its xref entry points wherever
        // the row starts, even at a wrong header or at no header.
        offsets.append(out.size());
        out += annotObject + "\n";
        const qint64 xref = out.size();
        // Four offsets plus the free entry 0 give "xref 0 5" and /Size 5.
        out += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
        for (qint64 o : offsets)
            out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
        out += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
            + QByteArray::number(xref) + "\n%%EOF\n";
        // The bytes are copied into the buffer, so the local QByteArray may go when load returns.
        fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(out.constData()), out.size());
        fz_stream* stm = fz_open_buffer(ctx, buf);
        pdf_document* doc = pdf_open_document_with_stream(ctx, stm);
        // The stream and buffer are dropped here because the opened document keeps its own
        // reference to the stream.
        fz_drop_stream(ctx, stm);
        fz_drop_buffer(ctx, buf);
        return doc;
    }

    pdf_obj* annotRef(pdf_document* doc)
    {
        // The /Annots entry is returned unresolved, so the glance receives the indirect 4 0 R
        // rather than a parsed dictionary.
        return pdf_array_get(ctx, pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, 0), PDF_NAME(Annots)), 0);
    }

private slots:
    void initTestCase()
    {
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        QVERIFY(ctx);
        // Rows such as "unclosed" or "no header" make MuPDF repair the file, and these empty
        // callbacks keep its warnings and errors out of the test output.
        fz_set_warning_callback(
            ctx, [](void*, const char*) {}, nullptr);
        fz_set_error_callback(
            ctx, [](void*, const char*) {}, nullptr);
    }
    void cleanupTestCase() { fz_drop_context(ctx); }

    // Whenever the bytes are read, they give what the parsed dictionary gives; whatever is not
    // plain is left to the parse.
    void agreesWithTheParseOrDeclines_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QByteArray>("subtype");
        QTest::addColumn<int>("flags");
        auto row = [](const char* name, const QByteArray& body, bool read, const char* subtype, int flags) {
            // Every row gets the "4 0 obj" header here; the last two rows call newRow directly so
            // that they can give another header or none.
            QTest::newRow(name) << QByteArray("4 0 obj\n" + body + "\nendobj") << read << QByteArray(subtype) << flags;
        };
        row("link", "<</Type/Annot/Subtype/Link/Rect[72 730 300 760]/A<</S/URI/URI(https://example.org/x)>>>>", true, "Link", 0);
        row("spaced, flags last", "<< /Type /Annot /Subtype /Square /Rect [ 1 2 3 4 ] /F 2 >>", true, "Square", 2);
        row("flags then a key", "<</F 34/Subtype/Link>>", true, "Link", 34);
        row("no subtype, no flags", "<</Type/Annot/Rect[0 0 1 1]>>", true, "", 0);
        row("last of twice wins", "<</Subtype/Link/F 2/Subtype/Text/F 4>>", true, "Text", 4);
        row("nested values skipped", "<</Border[0 0 1[3 2]]/P 3 0 R/C[1 0.5 .25]/AP<</N 7 0 R/D<</On 8 0 R>>>>"
                                     "/Contents(a (nested) \\) string)/NM<41 42>/Open true/Q null/Subtype/Text>>",
            true, "Text", 0);
        row("negative flags", "<</Subtype/Link/F -1>>", true, "Link", -1);
        // From here on, each row expects a decline, and its subtype and flags are never compared.
        row("flags by reference", "<</Subtype/Link/F 9 0 R>>", false, "", 0);
        row("flags as a real", "<</Subtype/Link/F 2.0>>", false, "", 0);
        // 4294967298 is 2^32 + 2, which is too large for a 32-bit int.
        row("flags too large for an int", "<</Subtype/Link/F 4294967298>>", false, "", 0);
        row("subtype by reference", "<</Subtype 9 0 R>>", false, "", 0);
        row("subtype as a string", "<</Subtype(Link)>>", false, "", 0);
        row("escaped name", "<</Subtype/L#69nk>>", false, "", 0);
        row("comment", "<</Subtype/Square % a note\n/F 0>>", false, "", 0);
        row("not a dictionary", "[/Link]", false, "", 0);
        row("reference with no R", "<</P 3 0/Subtype/Link>>", false, "", 0);
        row("unclosed", "<</Subtype/Link/Rect[0 0 1 1]", false, "", 0);
        row("unknown keyword", "<</Subtype/Link/X foo>>", false, "", 0);
        QTest::newRow("another object's header") << QByteArray("5 0 obj\n<</Subtype/Link>>\nendobj") << false << QByteArray() << 0;
        QTest::newRow("no header") << QByteArray("<</Subtype/Link>>") << false << QByteArray() << 0;
    }
    void agreesWithTheParseOrDeclines()
    {
        QFETCH(QByteArray, object);
        QFETCH(bool, read);
        QFETCH(QByteArray, subtype);
        QFETCH(int, flags);
        pdf_document* doc = load(object);
        QVERIFY(doc);
        pdf_obj* ref = annotRef(doc);
        QVERIFY(pdf_is_indirect(ctx, ref));
        ws_annot_glance g;
        // The return value is compared with the row's flag: 1 when the bytes were read and 0 when
        // the glance declined.
        QCOMPARE(ws_glance_annot(ctx, doc, ref, &g), int(read));
        if (read) {
            QCOMPARE(QByteArray(g.subtype), subtype);
            QCOMPARE(g.flags, flags);
            // The same as the parsed object says.
            pdf_obj* parsedSubtype = pdf_dict_get(ctx, ref, PDF_NAME(Subtype));
            // A missing or non-name /Subtype counts as "", which matches the "no subtype, no
            // flags" row.
            QCOMPARE(QByteArray(pdf_is_name(ctx, parsedSubtype) ? pdf_to_name(ctx, parsedSubtype) : ""), subtype);
            // pdf_dict_get_int gives 0 for a missing /F, which matches rows that have no flags.
            QCOMPARE(pdf_dict_get_int(ctx, ref, PDF_NAME(F)), flags);
        }
        pdf_drop_document(ctx, doc);
    }

    // What MuPDF already holds (parsed, or changed in memory) is not read again from the file:
    // the file may no longer say what the document does.
    void heldObjectsAreLeftToTheDocument()
    {
        pdf_document* doc = load("4 0 obj\n<</Subtype/Link>>\nendobj");
        QVERIFY(doc);
        pdf_obj* ref = annotRef(doc);
        ws_annot_glance g;
        // The first glance succeeds while the object exists only in the file.
        QCOMPARE(ws_glance_annot(ctx, doc, ref, &g), 1);
        // Putting a key loads the object into the document and changes it in memory, so the next
        // glance must decline.
        pdf_dict_put(ctx, ref, PDF_NAME(Subtype), PDF_NAME(Square));
        QCOMPARE(ws_glance_annot(ctx, doc, ref, &g), 0);
        // Direct dictionaries and numbers outside the table are declined as well.
        pdf_obj* direct = pdf_new_dict(ctx, doc, 1);
        QCOMPARE(ws_glance_annot(ctx, doc, direct, &g), 0);
        pdf_drop_obj(ctx, direct);
        // Object 9999 lies beyond the five-entry xref.
        pdf_obj* far = pdf_new_indirect(ctx, doc, 9999, 0);
        QCOMPARE(ws_glance_annot(ctx, doc, far, &g), 0);
        pdf_drop_obj(ctx, far);
        pdf_drop_document(ctx, doc);
    }
};

QTEST_GUILESS_MAIN(TestAnnotGlance)
#include "tst_annot_glance.moc"
