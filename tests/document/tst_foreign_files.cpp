// Files from strangers: damaged, lying or hostile files open, show and save without harm, or are
// refused cleanly; whatever is written opens again.
#include "TestSupport.h"
#include "WSAppSettings.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSSignData.h"
#include "WSUserModel.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

class TestForeignFiles : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    fz_context* ctx() { return WSMupdfManager::instance()->baseContext(); }

    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool write(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
    }
    static QByteArray sha(const QByteArray& data)
    {
        return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    }

    static void addRectangle(WSDocument& doc, int page)
    {
        WSSignData* item = doc.createSignData();
        item->setSignType(WSSignType::AnnotRectData);
        item->setPageNumber(page);
        item->setPageSize(doc.getPageSize(page));
        item->setRectInPDF(QRectF(50, 50, 80, 40));
        item->setFillColor(QStringLiteral("#FF0000"));
        item->setTmpAnnotNum(doc.newTmpAnnotNum());
        doc.insertSignData(page, item);
    }

private slots:
    void initTestCase() { WSAppSettings::instance()->user()->setToken("test-token"); }

    void damagedEncryptedFileIsNeverSavedLocked_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("aes");
        QTest::newRow("AES-256") << 256 << true;
        QTest::newRow("AES-128") << 128 << true;
        QTest::newRow("RC4-128") << 128 << false;
    }

    // An encrypted file with an owner password alone opens without asking. When its
    // cross-reference table is damaged, MuPDF rebuilds it and may write the encryption
    // dictionary back decrypted: the file written would ask for a password nobody has. Such a
    // save must fail and leave the file as it was; a save that works must open again.
    void damagedEncryptedFileIsNeverSavedLocked()
    {
        QFETCH(int, bits);
        QFETCH(bool, aes);
        const QString plain = dir.filePath("plain.pdf");
        const QString locked = dir.filePath(QStringLiteral("locked-%1-%2.pdf").arg(bits).arg(aes));
        QVERIFY(folidex::test::writePdf(plain, 2));
        QVERIFY(folidex::test::qpdfEncrypt(plain, locked, QString(), QStringLiteral("owner"), bits, aes));
        QByteArray bytes = read(locked);
        const int at = bytes.lastIndexOf("startxref");
        QVERIFY(at > 0);
        bytes = bytes.left(at) + "startxref\n%%EOF\n"; // the offset is lost
        QVERIFY(write(locked, bytes));

        WSDocument doc(ctx(), nullptr);
        QVERIFY(doc.openDocument(QUrl::fromLocalFile(locked), QString()) > 0);
        QCOMPARE(doc.getPageCount(), 2);
        addRectangle(doc, 0);
        const int saved = doc.saveDocument();
        QVERIFY(saved != WSDocument::SaveNothing);
        if (saved == WSDocument::SaveOk) {
            WSDocument again(ctx(), nullptr);
            QVERIFY(again.openDocument(QUrl::fromLocalFile(locked), QString()) > 0);
            QCOMPARE(again.getPageCount(), 2);
        } else {
            QCOMPARE(sha(read(locked)), sha(bytes));
            QVERIFY(doc.haveSignData()); // the rectangle is still pending
            QCOMPARE(doc.getPageCount(), 2);
        }
    }
};

FOLIDEX_TEST_MAIN(TestForeignFiles)
#include "tst_foreign_files.moc"
