// Telling the owner password apart from the user password, on files encrypted by qpdf.
#include "TestSupport.h"
#include "pdf_own_password.h"

#include <QTemporaryDir>

class TestOwnerPassword : public QObject
{
    Q_OBJECT

    fz_context* ctx = nullptr;
    QTemporaryDir dir;
    QString plain;

    QString encrypted(const QString& name, const QString& user, const QString& owner, int bits, bool aes)
    {
        const QString out = dir.filePath(name);
        if (!QFile::exists(out) && !folidex::test::qpdfEncrypt(plain, out, user, owner, bits, aes))
            return {};
        return out;
    }

    int ownerTest(const QString& path, const char* password)
    {
        pdf_document* doc = pdf_open_document(ctx, path.toUtf8().constData());
        int r = -2;
        fz_try(ctx)
            r = pdf_authenticate_ownPassword(ctx, doc, password);
        fz_catch(ctx)
            r = -3;
        pdf_drop_document(ctx, doc);
        return r;
    }

private slots:
    void initTestCase()
    {
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        fz_register_document_handlers(ctx);
        plain = dir.filePath("plain.pdf");
        QVERIFY(folidex::test::writePdf(plain, 1));
    }
    void cleanupTestCase() { fz_drop_context(ctx); }

    void notEncrypted()
    {
        QCOMPARE(ownerTest(plain, ""), -1);
        QCOMPARE(ownerTest(plain, nullptr), -1);
        QCOMPARE(ownerTest(plain, "anything"), -1);
    }

    void revisions_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("aes");
        QTest::newRow("R2 RC4-40") << 40 << false;
        QTest::newRow("R3 RC4-128") << 128 << false;
        QTest::newRow("R4 AES-128") << 128 << true;
        QTest::newRow("R6 AES-256") << 256 << true;
    }

    void revisions()
    {
        QFETCH(int, bits);
        QFETCH(bool, aes);
        const QString tag = QString::number(bits) + (aes ? "a" : "r");

        // User and owner password.
        const QString both = encrypted("both" + tag + ".pdf", "user1", "owner1", bits, aes);
        QVERIFY(!both.isEmpty());
        QCOMPARE(ownerTest(both, "owner1"), 1);
        QCOMPARE(ownerTest(both, "user1"), 0);
        QCOMPARE(ownerTest(both, ""), 0);
        QCOMPARE(ownerTest(both, "wrong"), 0);

        // Owner password only: the empty password opens but does not edit.
        const QString ownerOnly = encrypted("owner" + tag + ".pdf", "", "secret", bits, aes);
        QVERIFY(!ownerOnly.isEmpty());
        QCOMPARE(ownerTest(ownerOnly, ""), 0);
        QCOMPARE(ownerTest(ownerOnly, nullptr), 0);
        QCOMPARE(ownerTest(ownerOnly, "secret"), 1);

        // Empty owner password: the empty password is the owner password.
        const QString emptyOwner = encrypted("emptyowner" + tag + ".pdf", "", "", bits, aes);
        QVERIFY(!emptyOwner.isEmpty());
        QCOMPARE(ownerTest(emptyOwner, ""), 1);
        QCOMPARE(ownerTest(emptyOwner, nullptr), 1);
    }

    void testLeavesAuthenticationIntact()
    {
        // A failed owner test must not break decryption with the user password afterwards.
        const QString both = encrypted("intact.pdf", "user1", "owner1", 128, false);
        pdf_document* doc = pdf_open_document(ctx, both.toUtf8().constData());
        QCOMPARE(pdf_authenticate_password(ctx, doc, "user1"), 2);
        QCOMPARE(pdf_authenticate_ownPassword(ctx, doc, "nope"), 0);
        fz_page* page = fz_load_page(ctx, &doc->super, 0);
        fz_stext_page* text = fz_new_stext_page_from_page(ctx, page, nullptr);
        fz_buffer* buf = fz_new_buffer_from_stext_page(ctx, text);
        const QString extracted = QString::fromUtf8(fz_string_from_buffer(ctx, buf));
        fz_drop_buffer(ctx, buf);
        fz_drop_stext_page(ctx, text);
        fz_drop_page(ctx, page);
        pdf_drop_document(ctx, doc);
        QVERIFY2(extracted.contains("Page 1"), qPrintable(extracted));
    }

    void encodedPasswords()
    {
        // Revision 4 and lower: accented Latin is tested as its PDFDocEncoding bytes.
        const QString latin = encrypted("latin.pdf", "u", QString::fromUtf8("café"), 128, true);
        QCOMPARE(ownerTest(latin, "café"), 1);
        QCOMPARE(ownerTest(latin, "cafe"), 0);
        // Characters outside PDFDocEncoding are dropped: a purely Chinese password is tested as "".
        const QString emptyOwner = encrypted("emptyowner_cn.pdf", "", "", 128, false);
        QCOMPARE(ownerTest(emptyOwner, "密码"), 1);
        // Revision 6 takes UTF-8 as it is.
        const QString cjk = encrypted("cjk256.pdf", "u", QString::fromUtf8("密码"), 256, true);
        QCOMPARE(ownerTest(cjk, "密码"), 1);
        QCOMPARE(ownerTest(cjk, ""), 0);
        // Revision 6: only the first 127 bytes of a long password count, as for the user password.
        const QByteArray longPwd(3000, 'x');
        const QString longFile = encrypted("long256.pdf", "u", QString::fromLatin1(longPwd.left(127)), 256, true);
        QCOMPARE(ownerTest(longFile, longPwd.constData()), 1);
    }
};

FOLIDEX_TEST_MAIN(TestOwnerPassword)
#include "tst_owner_password.moc"
