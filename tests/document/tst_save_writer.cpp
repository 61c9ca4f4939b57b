// Atomic replacement of a user's file.
#include "TestSupport.h"
#include "WSMupdfManager.h"
#include "WSSaveWriter.h"

#include <QTemporaryDir>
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
};

FOLIDEX_TEST_MAIN(TestSaveWriter)
#include "tst_save_writer.moc"
