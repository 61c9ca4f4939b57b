// Content insertion and the engine's small utilities.
#include "TestSupport.h"
#include "vesk-util/vesk_contents.h"

#include <QTemporaryDir>

// Every test builds its documents on the one fz_context made in initTestCase, so no test may run
// before it or after cleanupTestCase.
class TestEngineContents : public QObject
{
    Q_OBJECT

    fz_context* ctx = nullptr;

    // A one-page document whose page has the given /Contents: null (none), one stream, or an array.
    pdf_document* makeDoc(const QList<QByteArray>& streams, bool asArray, pdf_obj** pageOut)
    {
        // The page is made with pdf_add_page, appended with pdf_insert_page at -1 (the end), then
        // looked up again at index 0, the only page. The page object handed back through pageOut
        // is borrowed from the document and is valid only until the caller drops doc.
        pdf_document* doc = pdf_create_document(ctx);
        pdf_obj* resources = pdf_new_dict(ctx, doc, 1);
        fz_buffer* empty = fz_new_buffer(ctx, 1);
        pdf_obj* pageObj = pdf_add_page(ctx, doc, fz_make_rect(0, 0, 200, 200), 0, resources, empty);
        fz_drop_buffer(ctx, empty);
        pdf_insert_page(ctx, doc, -1, pageObj);
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, 0);
        // Removes whatever /Contents pdf_add_page gave the page, so an empty stream list yields a
        // page with no /Contents key at all.
        pdf_dict_del(ctx, page, PDF_NAME(Contents));
        if (!streams.isEmpty()) {
            // The 4 is only the array's starting capacity; more streams still fit.
            pdf_obj* arr = asArray ? pdf_new_array(ctx, doc, 4) : nullptr;
            for (const QByteArray& s : streams) {
                fz_buffer* b = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(s.constData()), s.size());
                pdf_obj* ref = pdf_add_stream(ctx, doc, b, nullptr, 0);
                fz_drop_buffer(ctx, b);
                // Without asArray, each stream replaces the previous /Contents, so only the last
                // one stays. The data rows pass a single stream in that case.
                if (asArray)
                    pdf_array_push(ctx, arr, ref);
                else
                    pdf_dict_put(ctx, page, PDF_NAME(Contents), ref);
                // The array or page dictionary now holds its own reference, so the one returned by
                // pdf_add_stream is dropped here.
                pdf_drop_obj(ctx, ref);
            }
            if (asArray) {
                pdf_dict_put(ctx, page, PDF_NAME(Contents), arr);
                pdf_drop_obj(ctx, arr);
            }
        }
        // The page tree and the page dictionary keep their own references, so the locals are
        // released.
        pdf_drop_obj(ctx, pageObj);
        pdf_drop_obj(ctx, resources);
        *pageOut = page;
        return doc;
    }

    // Returns the decoded bytes of each /Contents stream in order. A lone stream that is not in an
    // array is preceded by the marker "<single>". No expected list contains that marker, so every
    // case requires insert_contents to leave /Contents as an array.
    QList<QByteArray> contentStreams(pdf_obj* page)
    {
        QList<QByteArray> out;
        pdf_obj* c = pdf_dict_get(ctx, page, PDF_NAME(Contents));
        auto load = [&](pdf_obj* s) {
            fz_buffer* b = pdf_load_stream(ctx, s);
            unsigned char* data = nullptr;
            size_t len = fz_buffer_storage(ctx, b, &data);
            // The copy is taken before the buffer is dropped, because data points into the
            // buffer's storage.
            out.append(QByteArray(reinterpret_cast<const char*>(data), int(len)));
            fz_drop_buffer(ctx, b);
        };
        if (pdf_is_array(ctx, c)) {
            for (int i = 0; i < pdf_array_len(ctx, c); ++i)
                load(pdf_array_get(ctx, c, i));
        } else if (c) {
            out.append("<single>");
            load(c);
        }
        return out;
    }

    // The caller owns the returned buffer and must drop it. The terminating NUL is not copied.
    fz_buffer* buf(const char* s) { return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(s), strlen(s)); }

private slots:
    void initTestCase()
    {
        // Null allocator and lock arguments select MuPDF's default allocator and single-threaded
        // use.
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        QVERIFY(ctx);
    }
    void cleanupTestCase() { fz_drop_context(ctx); }

    void enclosing_data()
    {
        // Each row gives the starting /Contents and the streams expected after insertion. Old
        // content counts as enclosed only when its first byte is 'q' and its last byte is 'Q'.
        // Otherwise a "q\n" stream goes before it and a "\nQ" stream after it, so that state the
        // old content changes, such as a cm, is restored before the fragment runs.
        QTest::addColumn<QList<QByteArray>>("streams");
        QTest::addColumn<bool>("asArray");
        QTest::addColumn<QList<QByteArray>>("expected");
        // No /Contents: only the fragment, no q/Q streams.
        QTest::newRow("no contents") << QList<QByteArray>() << false << QList<QByteArray> { "FRAG" };
        // Already enclosed: the stream plus the fragment.
        QTest::newRow("enclosed single") << QList<QByteArray> { "q 1 0 0 1 0 0 cm Q" } << false
                                         << QList<QByteArray> { "q 1 0 0 1 0 0 cm Q", "FRAG" };
        // Ends in a newline: the last byte is not 'Q', so it is enclosed again.
        QTest::newRow("trailing newline") << QList<QByteArray> { "q 0 g Q\n" } << false
                                          << QList<QByteArray> { "q\n", "q 0 g Q\n", "\nQ", "FRAG" };
        // An empty stream has no first or last byte, so it counts as open and is wrapped like any
        // other.
        QTest::newRow("empty stream") << QList<QByteArray> { "" } << false << QList<QByteArray> { "q\n", "", "\nQ", "FRAG" };
        // An array counts as a whole: "q" in the first stream, "Q" at the end of the last.
        QTest::newRow("array enclosed") << QList<QByteArray> { "q 0 g", "1 g Q" } << true
                                        << QList<QByteArray> { "q 0 g", "1 g Q", "FRAG" };
        // Neither stream begins with q, so the whole array is wrapped: q first, Q after the last
        // old stream, then the fragment.
        QTest::newRow("array open") << QList<QByteArray> { "0 g", "1 g" } << true
                                    << QList<QByteArray> { "q\n", "0 g", "1 g", "\nQ", "FRAG" };
    }

    void enclosing()
    {
        QFETCH(QList<QByteArray>, streams);
        QFETCH(bool, asArray);
        QFETCH(QList<QByteArray>, expected);
        pdf_obj* page = nullptr;
        pdf_document* doc = makeDoc(streams, asArray, &page);
        fz_buffer* frag = buf("FRAG");
        // Each case requires Lyx_read_contents to return 0 on the page before anything is
        // inserted.
        QCOMPARE(Lyx_read_contents(ctx, doc, page), 0);
        // Overlay is 1 here, so the fragment lands after the old content. Of the returned number,
        // only that it is positive is checked.
        const int num = insert_contents(ctx, doc, page, frag, 1, 0);
        fz_drop_buffer(ctx, frag);
        QVERIFY(num > 0);
        QCOMPARE(contentStreams(page), expected);
        pdf_drop_document(ctx, doc);
    }

    void overlayOrder()
    {
        // Overlay 1 appends the new stream and 0 puts it first. Unlike enclosing(), no
        // Lyx_read_contents call precedes these insertions, and the expected lists hold no q/Q
        // streams.
        for (int overlay : { 0, 1 }) {
            pdf_obj* page = nullptr;
            pdf_document* doc = makeDoc({ "OLD" }, false, &page);
            fz_buffer* frag = buf("NEW");
            insert_contents(ctx, doc, page, frag, overlay, 0);
            fz_drop_buffer(ctx, frag);
            const QList<QByteArray> expected = overlay ? QList<QByteArray> { "OLD", "NEW" } : QList<QByteArray> { "NEW", "OLD" };
            QCOMPARE(contentStreams(page), expected);
            // Into an existing array: appended or put first.
            frag = buf("THIRD");
            insert_contents(ctx, doc, page, frag, overlay, 0);
            fz_drop_buffer(ctx, frag);
            // After the second insertion /Contents holds three streams, so THIRD sits at index 2
            // when appended and at index 0 when put first.
            QCOMPARE(contentStreams(page).at(overlay ? 2 : 0), QByteArray("THIRD"));
            pdf_drop_document(ctx, doc);
        }
    }

    void itoaRadix_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("radix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("-255 hex") << -255 << 16 << "-ff";
        // Radix 37 and radix 1 both yield an empty string rather than digits.
        QTest::newRow("radix 37") << 10 << 37 << "";
        QTest::newRow("radix 1") << 10 << 1 << "";
        QTest::newRow("zero") << 0 << 10 << "0";
        QTest::newRow("decimal") << 1234 << 10 << "1234";
        QTest::newRow("base 36") << 35 << 36 << "z";
        // -INT_MIN does not fit in an int, so this row checks that the most negative value still
        // prints all ten digits and its sign.
        QTest::newRow("int min") << INT_MIN << 10 << "-2147483648";
        QTest::newRow("binary") << 5 << 2 << "101";
    }

    void itoaRadix()
    {
        QFETCH(int, value);
        QFETCH(int, radix);
        QFETCH(QString, expected);
        // Forty bytes hold every result tested. Even INT_MIN in base 2 would need only 32 digits,
        // a sign and the terminator.
        char buffer[40];
        QCOMPARE(QString::fromLatin1(vesk::itoa(value, buffer, radix)), expected);
    }

    void kmp_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<int>("expected");
        // vesk::KMP gives the start of the last match, or -1 if there is none. "aa" matches "aaaa"
        // at 0, 1 and 2, so the result is 2.
        QTest::newRow("overlapping") << QByteArray("aaaa") << QByteArray("aa") << 2;
        QTest::newRow("absent") << QByteArray("abcdef") << QByteArray("xyz") << -1;
        QTest::newRow("last of several") << QByteArray("ab--ab--ab") << QByteArray("ab") << 8;
        // The partial matches "aab" at 0 and 3 fail on their third byte, and the search must fall
        // back without skipping the full match that starts at 6.
        QTest::newRow("partial restart") << QByteArray("aabaabaaab") << QByteArray("aaab") << 6;
        // Lengths are passed explicitly, so the embedded zero bytes are searched like any others.
        QTest::newRow("binary bytes") << QByteArray("\x00\x01\x00\x01\x02", 5) << QByteArray("\x01\x02", 2) << 3;
        QTest::newRow("pattern longer") << QByteArray("ab") << QByteArray("abc") << -1;
    }

    void kmp()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, pattern);
        QFETCH(int, expected);
        QCOMPARE(vesk::KMP(text.constData(), text.size(), pattern.constData(), pattern.size()), expected);
    }

    void failureTable()
    {
        // Each entry is the index where the longest proper prefix that also ends at that position
        // stops, or -1 if there is none. For "abab": a gives -1, ab gives -1, aba ends with "a"
        // (0) and abab ends with "ab" (1).
        const char* p = "abab";
        int next[4];
        vesk::cal_next(p, next, 4);
        QCOMPARE(QList<int>({ next[0], next[1], next[2], next[3] }), QList<int>({ -1, -1, 0, 1 }));
    }

    void rotationAndColour()
    {
        float x = 0, y = 0;
        // The result must lie within 1e-4 of (0, 10), leaving room for float rounding in the
        // computation.
        rotate_point(&x, &y, 10, 0, 0, 0, 90);
        QVERIFY(qAbs(x) < 1e-4 && qAbs(y - 10) < 1e-4);
        float c[4];
        // QCOMPARE on floats is a fuzzy comparison, so 128/255 need not match bit for bit.
        set_color(c, 0xFF80FF00u);
        QCOMPARE(c[0], 128 / 255.0f);
        QCOMPARE(c[1], 1.0f);
        QCOMPARE(c[2], 0.0f);
        QCOMPARE(c[3], 0.0f);
    }

    void pageRotation()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("r.pdf");
        // The last list sets the turn of each of the two pages, which rotate_with_page must read
        // back as 90 and 0.
        QVERIFY(folidex::test::writePdf(path, 2, {}, {}, { 90, 0 }));
        pdf_document* doc = pdf_open_document(ctx, path.toUtf8().constData());
        pdf_page* p0 = pdf_load_page(ctx, doc, 0);
        pdf_page* p1 = pdf_load_page(ctx, doc, 1);
        QCOMPARE(rotate_with_page(ctx, p0), 90);
        QCOMPARE(rotate_with_page(ctx, p1), 0);
        // A pdf_page embeds its fz_page as super, which fz_drop_page takes. Both pages are dropped
        // before their document.
        fz_drop_page(ctx, &p0->super);
        fz_drop_page(ctx, &p1->super);
        pdf_drop_document(ctx, doc);
    }
};

FOLIDEX_TEST_MAIN(TestEngineContents)
#include "tst_engine_contents.moc"
