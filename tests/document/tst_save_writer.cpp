// Atomic replacement of a user's file.
#include "TestSupport.h"
#include "WSMupdfManager.h"
#include "save/WSSaveWriter.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <mupdf/pdf.h>

class TestSaveWriter : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    QByteArray read(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList entries() { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }

    // The bytes but the file identifier, which each write renews, and its trailer's tail.
    static QByteArray withoutId(const QByteArray& bytes)
    {
        const qsizetype id = bytes.lastIndexOf("/ID[");
        const qsizetype tail = bytes.lastIndexOf("startxref");
        return id < 0 || tail < id ? bytes : bytes.left(id) + bytes.mid(tail);
    }

private slots:
    void replacesAndKeepsMode()
    {
        const QString target = dir.filePath("a #1.pdf");
        QVERIFY(folidex::test::writePdf(target, 1));
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        const QFileDevice::Permissions mode = QFile::permissions(target);
        // A user's own "x.pdf.tmp" is never touched.
        QFile own(target + ".tmp");
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write("mine");
        own.close();

        QString error;
        QVERIFY2(WSSaveWriter::replaceFile("new content", target, &error), qPrintable(error));
        QCOMPARE(read(target), QByteArray("new content"));
        QCOMPARE(QFile::permissions(target), mode);
        QVERIFY(!(mode & QFileDevice::ReadOther));
        QCOMPARE(read(target + ".tmp"), QByteArray("mine"));
        QCOMPARE(entries(), QStringList({ "a #1.pdf", "a #1.pdf.tmp" }));
        QFile::remove(target + ".tmp");
    }

    void unwritableFolderLeavesOriginal()
    {
        // A folder the process cannot create files in (made so by replacing the folder with a
        // path through a regular file) fails without touching anything.
        const QString blocker = dir.filePath("file-not-dir");
        QFile b(blocker);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.close();
        QString error;
        QVERIFY(!WSSaveWriter::replaceFile("x", blocker + "/x.pdf", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!WSSaveWriter::replaceFile("x", dir.path(), &error));
        QCOMPARE(read(blocker), QByteArray());
    }

    void serializesADocument()
    {
        const QString src = dir.filePath("src.pdf");
        QVERIFY(folidex::test::writePdf(src, 2));
        fz_context* ctx = WSMupdfManager::instance()->baseContext();
        pdf_document* doc = pdf_open_document(ctx, src.toUtf8().constData());
        pdf_write_options opts {};
        QByteArray bytes;
        QString error;
        QVERIFY(WSSaveWriter::serialize(ctx, doc, opts, &bytes, &error));
        pdf_drop_document(ctx, doc);
        const QString out = dir.filePath("out.pdf");
        QVERIFY(WSSaveWriter::replaceFile(bytes, out, &error));
        QVERIFY(folidex::test::qpdfCheck(out));
        QVERIFY(folidex::test::pdfToText(out).contains("Page 2"));
        QVERIFY(!WSSaveWriter::serialize(ctx, nullptr, opts, &bytes, &error));
    }

    // MuPDF writes an empty stream of an AES-encrypted document as a length without bytes:
    // what is written, with the file's encryption kept or a new one, needs no repair elsewhere.
    void emptyStreamsOfEncryptedFiles_data()
    {
        QTest::addColumn<bool>("encryptedBefore");
        QTest::newRow("encryption kept") << true;
        QTest::newRow("encryption added") << false;
    }
    void emptyStreamsOfEncryptedFiles()
    {
        QFETCH(bool, encryptedBefore);
        const QString plain = dir.filePath("empty-stream.pdf");
        QFile f(plain);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(folidex::test::pdfFromObjects({
            "<</Type/Catalog/Pages 2 0 R>>",
            "<</Type/Pages/Kids[3 0 R]/Count 1>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents[4 0 R 5 0 R]"
            "/Resources<</Font<</F1 6 0 R>>>>>>",
            "<</Length 0>>\nstream\n\nendstream",
            "<</Length 34>>\nstream\nBT /F1 12 Tf 10 10 Td (Kept) Tj ET\nendstream",
            "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
        }));
        f.close();
        const QString src = dir.filePath("empty-stream-src.pdf");
        QFile::remove(src);
        if (encryptedBefore)
            QVERIFY(folidex::test::qpdfEncrypt(plain, src, "user", "owner", 256));
        else
            QVERIFY(QFile::copy(plain, src));
        fz_context* ctx = WSMupdfManager::instance()->baseContext();
        pdf_document* doc = pdf_open_document(ctx, src.toUtf8().constData());
        QVERIFY(!encryptedBefore || pdf_authenticate_password(ctx, doc, "owner"));
        pdf_write_options opts {};
        if (!encryptedBefore) {
            opts.do_encrypt = PDF_ENCRYPT_AES_256;
            opts.permissions = -1;
            qstrcpy(opts.upwd_utf8, "user");
            qstrcpy(opts.opwd_utf8, "owner");
        }
        QByteArray bytes;
        QString error;
        QVERIFY2(WSSaveWriter::serialize(ctx, doc, opts, &bytes, &error), qPrintable(error));
        pdf_drop_document(ctx, doc);
        const QString out = dir.filePath("empty-stream-out.pdf");
        QVERIFY(WSSaveWriter::replaceFile(bytes, out, &error));
        QString check;
        QCOMPARE(folidex::test::run("qpdf", { "--check", "--password=user", out }, &check), 0);
        QVERIFY(!check.contains("WARNING"));
        QVERIFY(folidex::test::pdfToText(out, "user").contains("Kept"));
    }

    // The document goes straight into the byte array the caller receives, in room sized from
    // the file it was read from: what comes out is exactly what MuPDF writes into a buffer of its
    // own, whether it fits that room, outgrows it many times over, or starts from nothing.
    void serializesWhatMuPDFWrites_data()
    {
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<int>("addedStreams");
        QTest::addColumn<bool>("garbage");
        QTest::newRow("read from a file, unchanged") << true << 0 << false;
        QTest::newRow("read from a file, grown past its room") << true << 400 << false;
        QTest::newRow("read from a file, collected") << true << 20 << true;
        QTest::newRow("made in memory") << false << 40 << false;
    }

    void serializesWhatMuPDFWrites()
    {
        QFETCH(bool, fromFile);
        QFETCH(int, addedStreams);
        QFETCH(bool, garbage);
        fz_context* ctx = WSMupdfManager::instance()->baseContext();
        const QString src = dir.filePath("grow.pdf");
        QVERIFY(folidex::test::writePdf(src, 3));
        const QByteArray path = src.toUtf8();
        pdf_document* doc = nullptr;
        fz_buffer* reference = nullptr;
        fz_output* output = nullptr;
        fz_var(doc);
        fz_var(reference);
        fz_var(output);
        bool built = true;
        char key[16];
        pdf_write_options opts {};
        opts.do_garbage = garbage ? 1 : 0;
        fz_try(ctx) {
            doc = fromFile ? pdf_open_document(ctx, path.constData()) : pdf_create_document(ctx);
            if (!fromFile) {
                pdf_obj* page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, 200, 200), 0, nullptr, nullptr);
                pdf_insert_page(ctx, doc, -1, page);
                pdf_drop_obj(ctx, page);
            }
            // Streams of 4 KB that do not compress, each its own object.
            for (int i = 0; i < addedStreams; ++i) {
                fz_buffer* data = fz_new_buffer(ctx, 4096);
                for (int k = 0; k < 4096; ++k)
                    fz_append_byte(ctx, data, (k * 7919 + i * 104729) >> 3 & 0xff);
                pdf_obj* ref = pdf_add_stream(ctx, doc, data, nullptr, 0);
                fz_drop_buffer(ctx, data);
                // Kept by the catalog, so a collecting write keeps them too.
                snprintf(key, sizeof key, "X%d", i);
                pdf_dict_puts_drop(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), key, ref);
            }
            reference = fz_new_buffer(ctx, 1024);
            output = fz_new_output_with_buffer(ctx, reference);
            pdf_write_options copy = opts;
            pdf_write_document(ctx, doc, output, &copy);
            fz_close_output(ctx, output);
        }
        fz_always(ctx)
            fz_drop_output(ctx, output);
        fz_catch(ctx)
            built = false;
        QVERIFY(built);
        unsigned char* data = nullptr;
        const size_t len = fz_buffer_storage(ctx, reference, &data);
        const QByteArray expected(reinterpret_cast<const char*>(data), qsizetype(len));
        fz_drop_buffer(ctx, reference);

        QByteArray bytes;
        QString error;
        const bool written = WSSaveWriter::serialize(ctx, doc, opts, &bytes, &error);
        pdf_drop_document(ctx, doc);
        QVERIFY2(written, qPrintable(error));
        if (addedStreams >= 400)
            QVERIFY(bytes.size() > 2 * QFileInfo(src).size()); // outgrew the room it started with
        // But for the head of the free list, which MuPDF gives a generation above the largest a
        // table may hold.
        QByteArray meant = expected;
        meant.replace("0000000000 65536 f \n", "0000000000 65535 f \n");
        QVERIFY(!bytes.contains(" 65536 f"));
        QVERIFY(withoutId(bytes) == withoutId(meant));
        const QString out = dir.filePath("grown.pdf");
        QVERIFY(WSSaveWriter::replaceFile(bytes, out, &error));
        QVERIFY(folidex::test::qpdfCheck(out));
    }
};

FOLIDEX_TEST_MAIN(TestSaveWriter)
#include "tst_save_writer.moc"
