// The check of a file's cross-reference table at opening: what makes it rebuild the table and what
// must not, for a file read from memory and for one read from the disk block by block.
#include "TestSupport.h"
#include "ws_settled_xref.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// The stream object holding data.
QByteArray streamOf(const QByteArray& data)
{
    return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A file of objects (number, body) in that order whose table and /Size stop at number size: the
// objects numbered size or more are not listed.
QByteArray fileOf(const QList<QPair<int, QByteArray>>& objects, int size)
{
    QByteArray out = "%PDF-1.7\n";
    QList<qint64> offsets(size, -1);
    for (const auto& [num, body] : objects) {
        if (num < size)
            offsets[num] = out.size();
        out += QByteArray::number(num) + " 0 obj\n" + body + "\nendobj\n";
    }
    const qint64 xref = out.size();
    out += "xref\n0 " + QByteArray::number(size) + "\n";
    for (qint64 o : offsets)
        out += o < 0 ? QByteArray("0000000000 65535 f \n") : QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(size) + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref)
        + "\n%%EOF\n";
    return out;
}

// pdf (its table in one section) with object num's entry pointing by bytes past it.
QByteArray entryMoved(const QByteArray& pdf, int num, int by)
{
    const qsizetype line = pdf.indexOf('\n', pdf.lastIndexOf("\nxref\n") + 6) + 1 + 20 * num;
    QByteArray out = pdf;
    out.replace(line, 10, QByteArray::number(pdf.mid(line, 10).toLongLong() + by).rightJustified(10, '0'));
    return out;
}

} // namespace

class TestSettledXref : public QObject
{
    Q_OBJECT

    fz_context* ctx = nullptr;
    QTemporaryDir dir;

    // What ws_settle_cross_reference answers on a document opened from stm; -1 when it did not open.
    int settle(fz_stream* stm)
    {
        pdf_document* doc = nullptr;
        int repaired = -1;
        fz_var(doc);
        fz_var(repaired);
        fz_try(ctx) {
            doc = pdf_open_document_with_stream(ctx, stm);
            repaired = ws_settle_cross_reference(ctx, doc);
            // Every page still opens from the table as it now is.
            for (int i = 0; i < pdf_count_pages(ctx, doc); ++i)
                fz_drop_page(ctx, fz_load_page(ctx, &doc->super, i));
        }
        fz_always(ctx)
            pdf_drop_document(ctx, doc);
        fz_catch(ctx)
            repaired = -1;
        return repaired;
    }

private slots:
    void initTestCase()
    {
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        QVERIFY(ctx);
        QVERIFY(dir.isValid());
    }
    void cleanupTestCase() { fz_drop_context(ctx); }

    void tableRebuiltWhenItMust_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("repaired");
        // Objects 1 to 4: catalog, pages, a page, its contents (a stream holding contents); then
        // objects 5 and 6, which nothing uses.
        auto objects = [](const QByteArray& contents) {
            return QList<QPair<int, QByteArray>> {
                { 1, "<< /Type /Catalog /Pages 2 0 R >>" },
                { 2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>" },
                { 3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>" },
                { 4, streamOf(contents) },
                { 5, "[1 2 3]" },
                { 6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" },
            };
        };
        const QByteArray drawing = "0 0 1 rg 10 10 50 50 re f";
        // The text of a whole small file: a PDF file embedded uncompressed.
        const QByteArray embedded = "%PDF-1.4\n50 0 obj\n<< /A 1 >>\nendobj\n51 0 obj<</B 2>>endobj\n% 52 0 obj\n";
        QByteArray large(1200000, 'x');
        large.replace(600000, embedded.size(), embedded);
        QList<QPair<int, QByteArray>> between = objects(drawing);
        between.move(4, 2); // object 5 written before the page and its contents

        QTest::newRow("sound") << fileOf(objects(drawing), 7) << 0;
        QTest::newRow("entry past its object") << entryMoved(fileOf(objects(drawing), 7), 3, 5) << 1;
        QTest::newRow("headers inside a stream's data") << fileOf(objects(embedded + drawing), 7) << 0;
        // The data ends at its /Length, whatever follows before "endstream".
        QList<QPair<int, QByteArray>> pastLength = objects(drawing);
        pastLength[3].second = "<< /Length 10 >>\nstream\n" + drawing + "\n7 0 obj\n<< >>\nendobj\nendstream";
        QTest::newRow("a header past a stream's length") << fileOf(pastLength, 7) << 1;
        QTest::newRow("headers inside a large stream's data") << fileOf(objects(large), 7) << 0;
        QTest::newRow("table short of the last objects") << fileOf(objects(drawing), 5) << 1;
        QTest::newRow("table short of the last object, right after a listed one") << fileOf(objects(drawing), 6) << 1;
        QTest::newRow("table short, objects after a stream holding headers") << fileOf(objects(embedded + drawing), 5) << 1;
        QTest::newRow("table short, objects after a large stream") << fileOf(objects(large), 5) << 1;
        QTest::newRow("table short, an object between listed ones") << fileOf(between, 5) << 1;
        QTest::newRow("sound, objects out of order") << fileOf(between, 7) << 0;
    }

    // The table is rebuilt when an entry does not point at its object or an object lies beyond the
    // table outside the data of the streams it lists, and only then; the same whether the file was
    // read into memory or is read from the disk.
    void tableRebuiltWhenItMust()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, repaired);
        fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(file.constData()), size_t(file.size()));
        fz_stream* stm = fz_open_buffer(ctx, buf);
        QCOMPARE(settle(stm), repaired);
        fz_drop_stream(ctx, stm);
        fz_drop_buffer(ctx, buf);

        const QString path = dir.filePath(QStringLiteral("table.pdf"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(file), file.size());
        out.close();
        fz_stream* disk = fz_open_file(ctx, QFile::encodeName(path).constData());
        QCOMPARE(settle(disk), repaired);
        fz_drop_stream(ctx, disk);
    }
};

QTEST_GUILESS_MAIN(TestSettledXref)
#include "tst_settled_xref.moc"
