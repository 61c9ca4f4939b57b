// Signing generated documents with test keys and a local time-stamp authority, then checking
// the result with pdfsig and qpdf as well as with our own verification.
#include "LocalTsa.h"
#include "TestSupport.h"
#include "pkcs7-openssl/pkcs7_openssl.h"
#include "pkcs7-openssl/ws_digital_sign.h"
#include "urlconnect/urlconnect.h"
#include "ws_signature_verify.h"
#include "ws_signature_write.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

// One signature's description as read by info(): each key/value pair of a ws_signature_info node,
// with "<null>" standing for a pair whose value pointer was null, so that tests can compare absent
// entries like any other string.
struct Info
{
    QMap<QString, QString> values; // key -> value ("<null>" when absent)
};

// A signer certificate of the test CA that expired yesterday, as expired.p12 (password
// "secret"); the openssl command cannot date a certificate in the past.
bool makeExpiredPfx(const QString& dir)
{
    // ca.key and ca.pem must already be in dir; initTestCase calls tsafix::makeKeys before this
    // function for that reason.
    const QByteArray caKeyPath = QDir(dir).filePath("ca.key").toUtf8();
    const QByteArray caPath = QDir(dir).filePath("ca.pem").toUtf8();
    const QByteArray outPath = QDir(dir).filePath("expired.p12").toUtf8();
    // A file that does not open leaves caKey or ca null; ok below then turns false, no certificate
    // is signed, and the function returns false after the frees at the end.
    FILE* f = fopen(caKeyPath.constData(), "r");
    EVP_PKEY* caKey = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
    if (f)
        fclose(f);
    f = fopen(caPath.constData(), "r");
    X509* ca = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f)
        fclose(f);
    // A fresh 2048-bit RSA key for the signer, made here and not read from any file.
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* x = X509_new();
    // ok is false when any read or allocation above failed; every later step depends on it, so a
    // missing input skips straight to the cleanup.
    bool ok = caKey && ca && key && x;
    if (ok) {
        // The version field counts from zero, so 2 gives an X.509 v3 certificate.
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 4242);
        // Valid from 30 days ago until one day ago (86400 seconds a day): the certificate is
        // expired whenever the test runs, yet was valid for a span before that.
        X509_gmtime_adj(X509_getm_notBefore(x), -86400L * 30);
        X509_gmtime_adj(X509_getm_notAfter(x), -86400L);
        X509_set_pubkey(x, key);
        // CN "Expired Signer"; length -1 lets OpenSSL measure the string, and location -1 appends
        // the entry.
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Expired Signer"),
                                   -1, -1, 0);
        // The issuer name is copied from the CA's subject and the signature is made with the CA
        // key, so a verifier can link this certificate to ca.pem.
        X509_set_issuer_name(x, X509_get_subject_name(ca));
        ok = X509_sign(x, caKey, EVP_sha256()) > 0;
    }
    // Key and certificate are bundled under password "secret" with the friendly name "expired"; no
    // CA certificates go in, and the zero arguments leave algorithms and iteration counts to the
    // library.
    PKCS12* p12 = ok ? PKCS12_create("secret", "expired", key, x, nullptr, 0, 0, 0, 0, 0) : nullptr;
    // The output file is opened only when the bundle exists, so ok ends up true only if every step
    // succeeded and the DER write reported 1.
    FILE* out = p12 ? fopen(outPath.constData(), "wb") : nullptr;
    ok = out && i2d_PKCS12_fp(out, p12) == 1;
    if (out)
        fclose(out);
    // The OpenSSL free functions accept null, so the same cleanup runs on every path, whatever
    // failed.
    PKCS12_free(p12);
    X509_free(x);
    EVP_PKEY_free(key);
    X509_free(ca);
    EVP_PKEY_free(caKey);
    return ok;
}

// In dir: chain-root.pem (a root authority), an intermediate authority issued by it, and
// chained.p12 (password "secret"): a signer issued by the intermediate, with both authorities.
bool makeChainedPfx(const QString& dir)
{
    // p turns a file name into a path inside dir; every file this function reads or writes lives
    // there.
    const auto p = [&](const char* name) { return QDir(dir).filePath(QString::fromLatin1(name)); };
    // chain.cnf holds two extension sections: "ca" for the intermediate and "signer" for the end
    // certificate; the two x509 -req steps below select them with -extfile and -extensions.
    if (!tsafix::writeText(p("chain.cnf"),
                           "[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                           "[signer]\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\n"))
        return false;
    const QString ext = p("chain.cnf");
    // The steps are joined by &&, so the first failing openssl call stops the rest. Order: a
    // self-signed root valid ten years with CA constraints given through -addext, a request for
    // the intermediate, the root signing it with the "ca" section, a request for the signer, and
    // the intermediate signing that with the "signer" section.
    const bool ok = tsafix::openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("chain-root.key"),
                                      "-out", p("chain-root.pem"), "-days", "3650", "-subj", "/CN=Chain Root",
                                      "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                      "keyUsage=critical,keyCertSign,cRLSign" },
                                    dir)
        && tsafix::openssl({ "req", "-newkey", "rsa:2048", "-nodes", "-keyout", p("chain-mid.key"), "-out",
                             p("chain-mid.csr"), "-subj", "/CN=Chain Intermediate" },
                           dir)
        && tsafix::openssl({ "x509", "-req", "-in", p("chain-mid.csr"), "-CA", p("chain-root.pem"), "-CAkey",
                             p("chain-root.key"), "-CAcreateserial", "-out", p("chain-mid.pem"), "-days", "365",
                             "-extfile", ext, "-extensions", "ca" },
                           dir)
        && tsafix::openssl({ "req", "-newkey", "rsa:2048", "-nodes", "-keyout", p("chained.key"), "-out",
                             p("chained.csr"), "-subj", "/CN=Chained Signer" },
                           dir)
        && tsafix::openssl({ "x509", "-req", "-in", p("chained.csr"), "-CA", p("chain-mid.pem"), "-CAkey",
                             p("chain-mid.key"), "-CAcreateserial", "-out", p("chained.pem"), "-days", "365",
                             "-extfile", ext, "-extensions", "signer" },
                           dir);
    if (!ok)
        return false;
    // chain-both.pem is the intermediate's PEM text followed by the root's; passed as -certfile,
    // it puts both authorities into the PKCS#12 next to the signer certificate.
    QFile mid(p("chain-mid.pem"));
    QFile root(p("chain-root.pem"));
    if (!mid.open(QIODevice::ReadOnly) || !root.open(QIODevice::ReadOnly)
        || !tsafix::writeText(p("chain-both.pem"), mid.readAll() + root.readAll()))
        return false;
    // The exported bundle uses the password "secret", like every other key file these tests sign
    // with.
    return tsafix::openssl({ "pkcs12", "-export", "-inkey", p("chained.key"), "-in", p("chained.pem"), "-certfile",
                             p("chain-both.pem"), "-out", p("chained.p12"), "-passout", "pass:secret" },
                           dir);
}

} // namespace

// Signing tests that share one context, one directory of keys and copies, one local time-stamp
// server and one unsigned two-page source file; each test copies that file before changing it, and
// trust anchors are put back to ca.pem after any test that changes them.
class TestSignature : public QObject
{
    Q_OBJECT

    fz_context* ctx = nullptr;
    // Holds the keys, certificates, plain.pdf and every copy the tests make.
    QTemporaryDir dir;
    // Made in initTestCase and deleted in cleanupTestCase; tests that change its mode set it back
    // to Reply.
    tsafix::Server* server = nullptr;
    // Path of the unsigned source PDF; tests sign copies of it, never the file itself.
    QString plain;

    // Resolves a file name inside dir, where makeKeys, makeExpiredPfx and makeChainedPfx write the
    // key files.
    QString key(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Any earlier file of that name is removed first because QFile::copy does not overwrite; an
    // empty string is returned when the copy fails.
    QString copyOf(const QString& src, const QString& name)
    {
        const QString out = dir.filePath(name);
        QFile::remove(out);
        return QFile::copy(src, out) ? out : QString();
    }

    // Opens path, signs a new field on page 0 and saves over path. Returns the MuPDF error
    // message, empty on success.
    QString sign(const QString& path, const QString& pfx, const char* password, int tsaPort,
                 const QString& image = QString(), pdf_obj* extra = nullptr, fz_rect rect = fz_make_rect(50, 50, 250, 120))
    {
        // The UTF-8 copies are locals that outlive the try block, so the constData pointers passed
        // to MuPDF stay valid throughout.
        const QByteArray p = path.toUtf8();
        const QByteArray k = pfx.toUtf8();
        const QByteArray img = image.toUtf8();
        QString error;
        pdf_document* doc = nullptr;
        // fz_var keeps doc's value reliable after a throw, so fz_always drops whatever document
        // was opened, or null if opening failed.
        fz_var(doc);
        fz_try(ctx) {
            doc = pdf_open_document(ctx, p.constData());
            ws_pdf_digitalSign(ctx, doc, image.isEmpty() ? nullptr : img.constData(), k.constData(), password, 0, extra,
                               "127.0.0.1", rect.x0, rect.y0, rect.x1, rect.y1, tsaPort, "/tsa", nullptr);
            // The save is incremental and over the same file, which is what lets
            // signedFileIsValidEverywhere find the original bytes as an unchanged prefix.
            ws_pdf_save_incremental(ctx, doc, p.constData());
        }
        fz_always(ctx)
            pdf_drop_document(ctx, doc);
        fz_catch(ctx)
            error = QString::fromUtf8(fz_caught_message(ctx));
        return error.isEmpty() ? QString() : error;
    }

    // Reads the signature descriptions of path: longForm picks ws_get_signature_info2, the other
    // form ws_get_signature_info. A file that fails to open only logs a warning, and the list then
    // comes back empty.
    QList<Info> info(const QString& path, bool longForm = true)
    {
        QList<Info> out;
        const QByteArray p = path.toUtf8();
        pdf_document* doc = nullptr;
        ws_signature_info* head = nullptr;
        fz_var(doc);
        fz_var(head);
        fz_try(ctx) {
            doc = pdf_open_document(ctx, p.constData());
            head = longForm ? ws_get_signature_info2(ctx, doc, nullptr) : ws_get_signature_info(ctx, doc, nullptr);
        }
        fz_catch(ctx)
            qWarning("info: %s", fz_caught_message(ctx));
        // The head node itself is not a signature; descriptions start at head->next, one Info per
        // node.
        for (ws_signature_info* n = head ? head->next : nullptr; n; n = n->next) {
            Info i;
            // Each of the node's count pairs is copied; a null value becomes "<null>".
            for (int k = 0; k < n->count; ++k)
                i.values[QString::fromLatin1(n->pairs[k].key)] = n->pairs[k].value ? QString::fromUtf8(n->pairs[k].value) : QStringLiteral("<null>");
            out << i;
        }
        ws_drop_signature_info(ctx, head);
        pdf_drop_document(ctx, doc);
        return out;
    }

    // Runs the pdfsig tool on path and returns its captured output; the exit status is ignored,
    // and tests search the text instead.
    QString pdfsig(const QString& path)
    {
        QString out;
        folidex::test::run(QStringLiteral("pdfsig"), { path }, &out);
        return out;
    }

    // Whether the first signature's container carries a time-stamp token.
    bool hasTimeStamp(const QString& path)
    {
        // Like the other helpers, it takes element 0 of Root/AcroForm/Fields as the signature
        // field.
        const QByteArray p = path.toUtf8();
        bool found = false;
        pdf_document* doc = pdf_open_document(ctx, p.constData());
        pdf_obj* field = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
        field = pdf_array_get(ctx, field, 0);
        char* contents = nullptr;
        // The /Contents bytes are allocated into contents and freed with fz_free below, whether or
        // not they parse.
        const size_t len = pdf_signature_contents(ctx, doc, field, &contents);
        const unsigned char* q = reinterpret_cast<const unsigned char*>(contents);
        // d2i_PKCS7 advances the pointer it is given, hence the copy q instead of contents; it
        // reads one DER object and stops there.
        PKCS7* p7 = d2i_PKCS7(nullptr, &q, static_cast<long>(len));
        if (p7) {
            // The token is looked for among the first signer's unauthenticated attributes, where
            // PKCS7_get_attribute searches, under id-smime-aa-timeStampToken.
            PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);
            found = si && PKCS7_get_attribute(si, NID_id_smime_aa_timeStampToken) != nullptr;
            PKCS7_free(p7);
        }
        fz_free(ctx, contents);
        pdf_drop_document(ctx, doc);
        return found;
    }

    // Builds the caller's extra values: a non-ASCII reason, a location, a name and a Filter entry;
    // the only caller passes a null document.
    pdf_obj* extraValues(pdf_document* doc)
    {
        pdf_obj* extra = pdf_new_dict(ctx, doc, 4);
        pdf_dict_put_text_string(ctx, extra, PDF_NAME(Reason), "审批通过");
        pdf_dict_put_text_string(ctx, extra, PDF_NAME(Location), "Shanghai");
        pdf_dict_put_text_string(ctx, extra, PDF_NAME(Name), "Test Signer");
        // signedFileIsValidEverywhere later expects /Filter to be Adobe.PPKLite, so the signer has
        // to replace this value with its own.
        pdf_dict_put(ctx, extra, PDF_NAME(Filter), PDF_NAME(FlateDecode)); // must not win
        return extra;
    }

private slots:
    // Order matters: the keys must exist before the server, which is given dir, and before
    // makeExpiredPfx, which reads ca.key and ca.pem. The anchors are cleared before ca.pem is
    // added so that only it is trusted, and the expected count of 1 shows the file yields a single
    // anchor.
    void initTestCase()
    {
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        fz_register_document_handlers(ctx);
        QVERIFY(tsafix::makeKeys(dir.path()));
        server = new tsafix::Server(dir.path());
        QVERIFY(server->start());
        QVERIFY(makeExpiredPfx(dir.path()));
        plain = dir.filePath("plain.pdf");
        QVERIFY(folidex::test::writePdf(plain, 2));
        pkcs7_openssl_clear_trust_anchors();
        QCOMPARE(pkcs7_openssl_add_trust_anchors(key("ca.pem").toUtf8().constData()), 1);
    }
    // The server goes first and the context last, after the anchors are cleared.
    void cleanupTestCase()
    {
        delete server;
        pkcs7_openssl_clear_trust_anchors();
        fz_drop_context(ctx);
    }

    // The same key in two PKCS#12 encodings; both must produce a signature that passes every check
    // below.
    void signedFileIsValidEverywhere_data()
    {
        QTest::addColumn<QString>("pfx");
        QTest::newRow("modern PKCS#12") << QStringLiteral("signer.p12");
        QTest::newRow("legacy PKCS#12 (RC2/3DES)") << QStringLiteral("signer-legacy.p12");
    }
    void signedFileIsValidEverywhere()
    {
        QFETCH(QString, pfx);
        const QString path = copyOf(plain, "signed.pdf");
        QFile f(plain);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray original = f.readAll();

        // In Reply mode the server answers with a token; the request count must rise by exactly
        // one, so each signing asks the authority once.
        server->setMode(tsafix::Server::Reply);
        const int before = server->requests();
        pdf_obj* extra = extraValues(nullptr);
        const QString err = sign(path, key(qPrintable(pfx)), "secret", server->port(), QString(), extra);
        pdf_drop_obj(ctx, extra);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        QCOMPARE(server->requests(), before + 1);
        QVERIFY(hasTimeStamp(path));

        // A new revision after the untouched original bytes.
        QFile s(path);
        QVERIFY(s.open(QIODevice::ReadOnly));
        QVERIFY(s.readAll().startsWith(original));

        // pdfsig must find the whole file covered, the detached PKCS#7 subfilter and a SHA-256
        // digest.
        const QString sig = pdfsig(path);
        QVERIFY2(sig.contains("Signature Validation: Signature is Valid."), qPrintable(sig));
        QVERIFY2(sig.contains("Total document signed"), qPrintable(sig));
        QVERIFY2(sig.contains("adbe.pkcs7.detached"), qPrintable(sig));
        QVERIFY2(sig.contains("SHA-256") || sig.contains("SHA256"), qPrintable(sig));
        QString check;
        QVERIFY2(folidex::test::qpdfCheck(path, &check), qPrintable(check));

        const QList<Info> all = info(path);
        QCOMPARE(all.size(), 1);
        const auto& v = all[0].values;
        // The extra /Name "Test Signer" shows up under "signer", not under "name".
        QCOMPARE(v["name"], QStringLiteral("测试签名人"));
        QCOMPARE(v["reason"], QStringLiteral("审批通过"));
        QCOMPARE(v["location"], QStringLiteral("Shanghai"));
        // The extras carry no contact, so its value is absent.
        QCOMPARE(v["contact"], QStringLiteral("<null>"));
        QCOMPARE(v["signer"], QStringLiteral("Test Signer"));
        // "num" follows the page index given to sign (0 here); existingFieldWithPicture signs page
        // 1 and reads "1".
        QCOMPARE(v["num"], QStringLiteral("0"));
        // With ca.pem trusted, "check" is 0; revisionsAfterSigning shows 1 for a self-signed key
        // file.
        QCOMPARE(v["check"], QStringLiteral("0"));
        QCOMPARE(v["change"], QStringLiteral("0"));
        QCOMPARE(v["cer_issuer"], QStringLiteral("Folidex Test CA"));
        QCOMPARE(v["cer_sigalg"], QStringLiteral("sha256WithRSAEncryption"));
        QCOMPARE(v["o"], QStringLiteral("Folidex Test"));
        QVERIFY(v["imgBase64"].startsWith("data:image/png;base64,"));
        // Start and end of the certificate come as second counts; the lower bound rules out zero
        // or tiny values, and the end must come after the start.
        QVERIFY(v["cer_start"].toLongLong() > 1600000000 && v["cer_end"].toLongLong() > v["cer_start"].toLongLong());
        // The signing time is given to the minute in local time and must lie within 300 seconds of
        // now.
        const QDateTime when = QDateTime::fromString(v["time"], QStringLiteral("yyyy-MM-dd HH:mm"));
        QVERIFY2(when.isValid() && qAbs(when.secsTo(QDateTime::currentDateTime())) < 300, qPrintable(v["time"]));

        // The value dictionary: our filter, the caller's extras, the field and form flags.
        pdf_document* doc = pdf_open_document(ctx, path.toUtf8().constData());
        pdf_obj* form = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm");
        // 3 sets both SigFlags bits the PDF standard defines: SignaturesExist (1) and AppendOnly
        // (2).
        QCOMPARE(pdf_dict_get_int(ctx, form, PDF_NAME(SigFlags)), 3);
        pdf_obj* field = pdf_array_get(ctx, pdf_dict_get(ctx, form, PDF_NAME(Fields)), 0);
        // The first field made on a file without signatures is named Signature1;
        // revisionsAfterSigning reads Signature2 for the second.
        QCOMPARE(QByteArray(pdf_dict_get_text_string(ctx, field, PDF_NAME(T))), QByteArray("Signature1"));
        pdf_obj* value = pdf_dict_get(ctx, field, PDF_NAME(V));
        QVERIFY(pdf_name_eq(ctx, pdf_dict_get(ctx, value, PDF_NAME(Filter)), PDF_NAME(Adobe_PPKLite)));
        QVERIFY(pdf_name_eq(ctx, pdf_dict_get(ctx, value, PDF_NAME(SubFilter)), PDF_NAME(adbe_pkcs7_detached)));
        // The field carries a /P entry pointing to its page.
        QVERIFY(pdf_dict_get(ctx, field, PDF_NAME(P)) != nullptr);
        // Layered appearance: N draws FRM, which draws the blank n0 and the former look n2.
        pdf_obj* n = pdf_dict_getp(ctx, field, "AP/N");
        pdf_obj* frm = pdf_dict_getp(ctx, n, "Resources/XObject/FRM");
        QVERIFY(pdf_is_stream(ctx, frm));
        QVERIFY(pdf_is_stream(ctx, pdf_dict_getp(ctx, frm, "Resources/XObject/n0")));
        QVERIFY(pdf_is_stream(ctx, pdf_dict_getp(ctx, frm, "Resources/XObject/n2")));
        pdf_drop_document(ctx, doc);
    }

    // Signs, then changes a single byte of page text and checks that pdfsig and the short-form
    // description both report the change.
    void changedBytesAreDetected()
    {
        const QString path = copyOf(plain, "tampered.pdf");
        QVERIFY(sign(path, key("signer.p12"), "secret", server->port()).isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // at > 0 means the text was found and is not at the very start of the file.
        const int at = bytes.indexOf("(Page 1)");
        QVERIFY(at > 0);
        // In "(Page 1)" the byte at offset 6 is the digit; turning it into '7' keeps the length,
        // so the byte ranges stay aligned and only the digest breaks.
        bytes[at + 6] = '7'; // inside the first signed range
        f.seek(0);
        // The same number of bytes is written back from offset 0, so the file is changed in place
        // and keeps its size.
        f.write(bytes);
        f.close();

        const QString sig = pdfsig(path);
        QVERIFY2(!sig.contains("Signature is Valid"), qPrintable(sig));
        QVERIFY2(sig.contains("Digest Mismatch") || sig.contains("Invalid"), qPrintable(sig));
        const QList<Info> all = info(path, false);
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0].values["change"], QStringLiteral("1"));
    }

    void revisionsAfterSigning()
    {
        // A later unsigned revision counts as a change of the last signature; a second
        // signature in a new revision leaves the first one intact.
        const QString path = copyOf(plain, "revisions.pdf");
        // The copy is signed once; the unsigned revision is added to a second copy, so path can
        // still take a second signature below.
        QVERIFY(sign(path, key("signer.p12"), "secret", 0).isEmpty());
        const QString changed = copyOf(path, "revisions-changed.pdf");
        {
            pdf_document* doc = pdf_open_document(ctx, changed.toUtf8().constData());
            pdf_dict_put_int(ctx, pdf_lookup_page_obj(ctx, doc, 1), PDF_NAME(Rotate), 90);
            // The Rotate edit on page 1 must register as a change, or the save would add no
            // revision.
            QVERIFY(pdf_has_unsaved_changes(ctx, doc));
            ws_pdf_save_incremental(ctx, doc, changed.toUtf8().constData());
            pdf_drop_document(ctx, doc);
        }
        QList<Info> all = info(changed, false);
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0].values["change"], QStringLiteral("1"));
        QVERIFY(pdfsig(changed).contains("Not total document signed"));

        // The second signature uses a self-signed key file and lies at y 200 to 260, above the
        // first one at 50 to 120 on the same page.
        QVERIFY(sign(path, key("self.p12"), "secret", 0, QString(), nullptr, fz_make_rect(50, 200, 250, 260)).isEmpty());
        all = info(path, false);
        // Each signature covers the file up to its own revision, so neither reports a change; only
        // "check" differs, since the second key is self-signed.
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].values["change"], QStringLiteral("0"));
        QCOMPARE(all[1].values["change"], QStringLiteral("0"));
        QCOMPARE(all[0].values["check"], QStringLiteral("0"));
        QCOMPARE(all[1].values["check"], QStringLiteral("1")); // self-signed
        QCOMPARE(all[1].values["name"], QStringLiteral("Self Signer"));
        pdf_document* doc = pdf_open_document(ctx, path.toUtf8().constData());
        pdf_obj* second = pdf_array_get(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields"), 1);
        QCOMPARE(QByteArray(pdf_dict_get_text_string(ctx, second, PDF_NAME(T))), QByteArray("Signature2"));
        pdf_drop_document(ctx, doc);
        const QString sig = pdfsig(path);
        QCOMPARE(sig.count("Signature is Valid"), 2);
        QString check;
        QVERIFY2(folidex::test::qpdfCheck(path, &check), qPrintable(check));
    }

    // certificate is a pdf_signature_error value; trust() expects it in flags multiplied by 16,
    // with the low four bits zero.
    void trust_data()
    {
        QTest::addColumn<QString>("pfx");
        QTest::addColumn<bool>("anchored");
        QTest::addColumn<int>("certificate");
        QTest::newRow("CA-issued, CA trusted") << QStringLiteral("signer.p12") << true << int(PDF_SIGNATURE_ERROR_OKAY);
        // The key file holds the CA: it travels in the signature, and is not trusted for that.
        QTest::newRow("CA-issued, CA unknown") << QStringLiteral("signer.p12") << false
                                               << int(PDF_SIGNATURE_ERROR_SELF_SIGNED_IN_CHAIN);
        QTest::newRow("self-signed") << QStringLiteral("self.p12") << true << int(PDF_SIGNATURE_ERROR_SELF_SIGNED);
        // The expired signer still reports OKAY: expiry does not show in the certificate result
        // checked here.
        QTest::newRow("expired, CA trusted") << QStringLiteral("expired.p12") << true << int(PDF_SIGNATURE_ERROR_OKAY);
    }
    void trust()
    {
        QFETCH(QString, pfx);
        QFETCH(bool, anchored);
        QFETCH(int, certificate);
        // Every row reuses trust.pdf; copyOf replaces the previous row's file.
        const QString path = copyOf(plain, "trust.pdf");
        QVERIFY(sign(path, key(qPrintable(pfx)), "secret", 0).isEmpty());
        // Anchors are set per row: ca.pem only when anchored is true, and none otherwise.
        pkcs7_openssl_clear_trust_anchors();
        if (anchored)
            pkcs7_openssl_add_trust_anchors(key("ca.pem").toUtf8().constData());
        pdf_document* doc = pdf_open_document(ctx, path.toUtf8().constData());
        pdf_pkcs7_verifier* verifier = pkcs7_openssl_new_verifier(ctx);
        pdf_obj* field = pdf_array_get(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields"), 0);
        // 99 is not a possible result of the expected form, so a flags value left untouched fails
        // the comparison.
        unsigned flags = 99;
        char* text = ws_verify_signature(ctx, doc, field, verifier, nullptr, &flags);
        QCOMPARE(QByteArray(text), QByteArray("OK:The document is unchanged since signing."));
        QCOMPARE(flags, unsigned(certificate) * 16);
        fz_free(ctx, text);
        pdf_drop_verifier(ctx, verifier);
        pdf_drop_document(ctx, doc);
        pkcs7_openssl_clear_trust_anchors();
        pkcs7_openssl_add_trust_anchors(key("ca.pem").toUtf8().constData());
    }

    // Only the root is trusted: the intermediate must travel in the signature for pdfsig and for
    // our own verification to reach it.
    void chainedKeyFileIsTrustedThroughItsRoot()
    {
        // Builds the root, the intermediate and chained.p12 inside dir.
        QVERIFY(makeChainedPfx(dir.path()));
        const QString path = copyOf(plain, "chained.pdf");
        QVERIFY(sign(path, key("chained.p12"), "secret", 0).isEmpty());

        // A fresh NSS database for pdfsig, with an empty password and only the chain root added,
        // trusted as a CA through "CT,C,C".
        const QString nss = dir.filePath("nss");
        QVERIFY(QDir().mkpath(nss));
        QCOMPARE(folidex::test::run("certutil", { "-N", "-d", "sql:" + nss, "--empty-password" }), 0);
        QCOMPARE(folidex::test::run("certutil", { "-A", "-d", "sql:" + nss, "-n", "root", "-t", "CT,C,C", "-i", key("chain-root.pem") }),
                 0);
        QString out;
        // -nssdir makes pdfsig use that database, so "Trusted" can only come through the root.
        folidex::test::run("pdfsig", { "-nssdir", "sql:" + nss, path }, &out);
        QVERIFY2(out.contains("Signature is Valid."), qPrintable(out));
        QVERIFY2(out.contains("Certificate is Trusted."), qPrintable(out));

        pkcs7_openssl_clear_trust_anchors();
        // Only the chain root is trusted; 1 is the count of anchors expected from its file.
        QCOMPARE(pkcs7_openssl_add_trust_anchors(key("chain-root.pem").toUtf8().constData()), 1);
        pdf_document* doc = pdf_open_document(ctx, path.toUtf8().constData());
        pdf_pkcs7_verifier* verifier = pkcs7_openssl_new_verifier(ctx);
        pdf_obj* field = pdf_array_get(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields"), 0);
        unsigned flags = 99;
        char* text = ws_verify_signature(ctx, doc, field, verifier, nullptr, &flags);
        fz_free(ctx, text);
        pdf_drop_verifier(ctx, verifier);
        pdf_drop_document(ctx, doc);
        // The anchors go back to ca.pem before flags is compared, so a failing comparison still
        // leaves later tests with the usual trust.
        pkcs7_openssl_clear_trust_anchors();
        pkcs7_openssl_add_trust_anchors(key("ca.pem").toUtf8().constData());
        QCOMPARE(flags, 0u);
    }

    void authorityTrouble_data()
    {
        // Negative rows never reach the server; the others set the server's mode for one signing.
        QTest::addColumn<int>("mode"); // -1: nothing listens; -2: no authority configured
        QTest::newRow("no authority configured") << -2;
        QTest::newRow("authority down") << -1;
        QTest::newRow("authority silent") << int(tsafix::Server::Silent);
        QTest::newRow("authority answers garbage") << int(tsafix::Server::Garbage);
    }
    void authorityTrouble()
    {
        QFETCH(int, mode);
        const QString path = copyOf(plain, "notoken.pdf");
        if (mode >= 0)
            server->setMode(static_cast<tsafix::Server::Mode>(mode));
        // With no authority configured the settings are reset, and port 0 is passed below.
        if (mode == -2)
            ws_tsa_reset_settings();
        const int requests = server->requests();
        QElapsedTimer t;
        t.start();
        // -2 gives port 0, -1 a port where nothing listens, and a server mode gives the server's
        // own port.
        const int port = mode == -2 ? 0 : mode == -1 ? tsafix::closedPort()
                                                     : server->port();
        const QString err = sign(path, key("signer.p12"), "secret", port);
        // The mode goes back to Reply before any check, so a failing row does not leave the server
        // silent or answering garbage.
        server->setMode(tsafix::Server::Reply);
        // When nothing should reach the server, its request count must not move.
        if (mode < 0)
            QCOMPARE(server->requests(), requests);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        // Signing must end within the authority deadline plus 2000 ms of slack, even when the
        // server never answers.
        QVERIFY(t.elapsed() < WS_TSA_DEADLINE_MS + 2000);
        // A failed time stamp still yields a valid signature, only without a token.
        QVERIFY(!hasTimeStamp(path));
        QVERIFY(pdfsig(path).contains("Signature is Valid"));
    }

    // Each row names a key file, a password and the start of the expected error message.
    void keyFileErrorsChangeNothing_data()
    {
        QTest::addColumn<QString>("pfx");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong password") << QStringLiteral("signer.p12") << QByteArray("wrong")
                                        << QStringLiteral("Invalid pfx password");
        QTest::newRow("missing file") << QStringLiteral("absent.p12") << QByteArray("secret")
                                      << QStringLiteral("Can't open pfx file");
        QTest::newRow("not PKCS#12") << QStringLiteral("ca.pem") << QByteArray("secret")
                                     << QStringLiteral("Invalid pfx file");
    }
    void keyFileErrorsChangeNothing()
    {
        QFETCH(QString, pfx);
        QFETCH(QByteArray, password);
        QFETCH(QString, error);
        // The document is opened from plain and never saved, so the source file stays untouched.
        pdf_document* doc = pdf_open_document(ctx, plain.toUtf8().constData());
        QString caught;
        // ws_pdf_digitalSign is called without a save, so the checks below see only what the
        // failed call left in the open document.
        fz_try(ctx)
            ws_pdf_digitalSign(ctx, doc, nullptr, key(qPrintable(pfx)).toUtf8().constData(), password.constData(), 0,
                               nullptr, nullptr, 10, 10, 100, 100, 0, nullptr, nullptr);
        fz_catch(ctx)
            caught = QString::fromUtf8(fz_caught_message(ctx));
        // Only the start of the message is compared, since it may carry more text.
        QVERIFY2(caught.startsWith(error), qPrintable(caught));
        // After the throw the document must hold no signature and report no unsaved change.
        QCOMPARE(pdf_count_signatures(ctx, doc), 0);
        QVERIFY(!pdf_has_unsaved_changes(ctx, doc));
        pdf_drop_document(ctx, doc);
    }

    void transparentPictureKeepsItsMask()
    {
        // A 40 by 20 image: the left 20 by 20 square is opaque red, the right half fully
        // transparent.
        QImage img(40, 20, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter(&img).fillRect(0, 0, 20, 20, Qt::red);
        const QString png = dir.filePath("sig.png");
        QVERIFY(img.save(png));
        const QString path = copyOf(plain, "picture.pdf");
        QVERIFY(sign(path, key("signer.p12"), "secret", 0, png).isEmpty());
        QVERIFY(pdfsig(path).contains("Signature is Valid"));

        pdf_document* doc = pdf_open_document(ctx, path.toUtf8().constData());
        pdf_obj* field = pdf_array_get(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields"), 0);
        pdf_obj* n2 = pdf_dict_getp(ctx, field, "AP/N/Resources/XObject/FRM/Resources/XObject/n2");
        pdf_obj* xobjects = pdf_dict_getp(ctx, n2, "Resources/XObject");
        bool masked = false;
        QList<pdf_obj*> images;
        // Image XObjects are collected both directly from n2's resources and one level deeper,
        // from the resources of any XObject found there.
        for (int i = 0; i < pdf_dict_len(ctx, xobjects); ++i) {
            pdf_obj* x = pdf_dict_get_val(ctx, xobjects, i);
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, x, PDF_NAME(Subtype)), PDF_NAME(Image)))
                images << x;
            pdf_obj* inner = pdf_dict_getp(ctx, x, "Resources/XObject");
            for (int j = 0; j < pdf_dict_len(ctx, inner); ++j)
                images << pdf_dict_get_val(ctx, inner, j);
        }
        // masked becomes true if any collected image has an /SMask.
        for (pdf_obj* image : images) {
            pdf_obj* mask = pdf_dict_get(ctx, image, PDF_NAME(SMask));
            masked = masked || mask;
            // The picture's samples and its mask are stored compressed, not as raw pixels.
            QVERIFY(pdf_name_eq(ctx, pdf_dict_get(ctx, image, PDF_NAME(Filter)), PDF_NAME(FlateDecode)));
            if (mask)
                QVERIFY(pdf_name_eq(ctx, pdf_dict_get(ctx, mask, PDF_NAME(Filter)), PDF_NAME(FlateDecode)));
        }
        QVERIFY(masked);

        // Rendered: the opaque half is red, the transparent half shows the white page.
        fz_pixmap* pix = fz_new_pixmap_from_page_number(ctx, reinterpret_cast<fz_document*>(doc), 0, fz_identity,
                                                        fz_device_rgb(ctx), 0);
        // Byte address of pixel (x, y): row y times the row stride plus x times the component
        // count; with RGB and no alpha, [0] is red and [1] green.
        auto at = [&](int x, int y) { return pix->samples + y * pix->stride + x * pix->n; };
        // At one pixel per point, x 100 and x 200 fall in the left and right parts of the field,
        // which spans x 50 to 250.
        QVERIFY(at(100, 85)[0] > 200 && at(100, 85)[1] < 80);
        QVERIFY(at(200, 85)[0] > 200 && at(200, 85)[1] > 200);
        fz_drop_pixmap(ctx, pix);
        pdf_drop_document(ctx, doc);
    }

    void clearingRemovesLockedFlag_data()
    {
        // after is the /F value expected once the signature is cleared.
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("after"); // -1: F removed
        // 132 is Locked (128) plus Print (4); clearing drops the Locked bit and leaves 4.
        QTest::newRow("print and locked") << 132 << 4;
        // With Locked alone nothing is left, and /F is expected to disappear rather than stay at
        // 0.
        QTest::newRow("locked only") << 128 << -1;
    }
    void clearingRemovesLockedFlag()
    {
        QFETCH(int, flags);
        QFETCH(int, after);
        pdf_document* doc = pdf_open_document(ctx, plain.toUtf8().constData());
        pdf_page* page = pdf_load_page(ctx, doc, 0);
        pdf_annot* w = pdf_create_widget(ctx, doc, page, "Signature1", 10, 10, 100, 60);
        pdf_obj* obj = pdf_annot_obj(ctx, w);
        pdf_dict_put_int(ctx, obj, PDF_NAME(F), flags);
        // A dummy /V makes the widget look signed before ws_pdf_clear_signature runs.
        pdf_dict_put_dict(ctx, obj, PDF_NAME(V), 1);
        ws_pdf_clear_signature(ctx, w);
        QCOMPARE(pdf_dict_get(ctx, obj, PDF_NAME(V)), nullptr);
        if (after < 0)
            QCOMPARE(pdf_dict_get(ctx, obj, PDF_NAME(F)), nullptr);
        else
            QCOMPARE(pdf_dict_get_int(ctx, obj, PDF_NAME(F)), after);
        // After clearing, the widget still has an appearance with an FRM form.
        QVERIFY(pdf_is_stream(ctx, pdf_dict_getp(ctx, obj, "AP/N/Resources/XObject/FRM")));
        pdf_drop_annot(ctx, w);
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
        pdf_drop_document(ctx, doc);
    }

    void signatureTooLargeFailsTheSave()
    {
        // A certificate bigger than the reserved room: the save must fail and leave the file as
        // it was, not write a signature of zeros.
        const QString k = key("big.key"), c = key("big.pem"), pfx = key("big.p12");
        // An nsComment of 9000 characters swells the certificate beyond the room reserved for the
        // signature.
        QVERIFY(tsafix::openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", k, "-out", c, "-days", "30",
                                  "-subj", "/CN=Big", "-addext", "nsComment=" + QString(9000, 'x') },
                                dir.path()));
        QVERIFY(tsafix::openssl({ "pkcs12", "-export", "-inkey", k, "-in", c, "-out", pfx, "-passout", "pass:secret" },
                                dir.path()));
        const QString path = copyOf(plain, "big.pdf");
        const QString err = sign(path, pfx, "secret", 0);
        // The error text must mention "too large"; the file must match plain byte for byte.
        QVERIFY2(err.contains("too large"), qPrintable(err));
        QFile a(path), b(plain);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), b.readAll());
        // No file matching .folidex-* may be left in dir after the failed save.
        QCOMPARE(QDir(dir.path()).entryList({ ".folidex-*" }, QDir::Files | QDir::Hidden).size(), 0);
    }

    void existingFieldWithPicture()
    {
        // An unsigned field saved earlier is signed later, with a picture.
        const QString path = copyOf(plain, "field.pdf");
        const QByteArray p = path.toUtf8();
        {
            // First revision: an unsigned field "Approval" on page 1, at 300,600 to 500,700, saved
            // incrementally and closed.
            pdf_document* doc = pdf_open_document(ctx, p.constData());
            pdf_page* page = pdf_load_page(ctx, doc, 1);
            pdf_drop_annot(ctx, pdf_create_widget(ctx, doc, page, "Approval", 300, 600, 500, 700));
            fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
            ws_pdf_save_incremental(ctx, doc, p.constData());
            pdf_drop_document(ctx, doc);
        }
        QImage img(30, 30, QImage::Format_RGB32);
        img.fill(Qt::blue);
        const QString png = dir.filePath("blue.png");
        QVERIFY(img.save(png));
        QString error;
        pdf_document* doc = pdf_open_document(ctx, p.constData());
        pdf_page* page = pdf_load_page(ctx, doc, 1);
        // The field is found again through the reopened page, so signing works on the saved
        // widget, not a fresh one.
        pdf_annot* widget = pdf_first_widget(ctx, page);
        QVERIFY(widget);
        fz_try(ctx) {
            ws_pdf_digitalSignWithWidget(ctx, doc, png.toUtf8().constData(), key("signer.p12").toUtf8().constData(),
                                         "secret", 1, widget, nullptr, nullptr, 0, nullptr, nullptr);
            ws_pdf_save_incremental(ctx, doc, p.constData());
        }
        fz_catch(ctx)
            error = QString::fromUtf8(fz_caught_message(ctx));
        fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
        pdf_drop_document(ctx, doc);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString sig = pdfsig(path);
        QVERIFY2(sig.contains("Signature is Valid"), qPrintable(sig));
        const QList<Info> all = info(path);
        QCOMPARE(all.size(), 1);
        // The field sits on page 1, so "num" is 1, and "rect" holds four space-separated numbers.
        QCOMPARE(all[0].values["num"], QStringLiteral("1"));
        QCOMPARE(all[0].values["rect"].split(' ').size(), 4);
        QCOMPARE(all[0].values["change"], QStringLiteral("0"));
    }

    void encryptedWithoutPassword()
    {
        const QString path = dir.filePath("locked.pdf");
        // The copy is encrypted with a 256-bit key, user password "user" and owner password
        // "owner".
        QVERIFY(folidex::test::qpdfEncrypt(plain, path, "user", "owner", 256));
        pdf_document* doc = pdf_open_document(ctx, path.toUtf8().constData());
        // With no password or a wrong one nothing is described and the result is null.
        QCOMPARE(ws_get_signature_info(ctx, doc, nullptr), nullptr);
        QCOMPARE(ws_get_signature_info(ctx, doc, "wrong"), nullptr);
        QCOMPARE(ws_get_signature_info(ctx, doc, "user"), nullptr); // opens, but nothing is signed
        pdf_drop_document(ctx, doc);
    }

    // An encrypted file signed with its password comes out readable by other readers without
    // repairs, and its signature is valid.
    void encryptedFileSignsCleanly()
    {
        const QString path = dir.filePath("encrypted-signed.pdf");
        QFile::remove(path);
        QVERIFY(folidex::test::qpdfEncrypt(plain, path, "user", "owner", 256));
        const QByteArray p = path.toUtf8();
        const QByteArray k = key("signer.p12").toUtf8();
        pdf_document* doc = nullptr;
        QString error;
        fz_var(doc);
        fz_try(ctx) {
            doc = pdf_open_document(ctx, p.constData());
            // The owner password is given as the last argument; no time stamp is asked for, since
            // port 0 is passed.
            ws_pdf_digitalSign(ctx, doc, nullptr, k.constData(), "secret", 0, nullptr, "127.0.0.1", 50, 50, 250, 120, 0,
                               "/tsa", "owner");
            ws_pdf_save_incremental(ctx, doc, p.constData());
        }
        fz_always(ctx)
            pdf_drop_document(ctx, doc);
        fz_catch(ctx)
            error = QString::fromUtf8(fz_caught_message(ctx));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QString out;
        // qpdf --check must exit with 0 when given the user password, and pdfsig with the same
        // password must call the signature valid.
        QCOMPARE(folidex::test::run("qpdf", { "--check", "--password=user", path }, &out), 0);
        folidex::test::run("pdfsig", { "-upw", "user", path }, &out);
        QVERIFY2(out.contains("Signature is Valid"), qPrintable(out));
    }

    void invisibleSignatureHasNoAppearance()
    {
        const QString path = copyOf(plain, "invisible.pdf");
        // A zero rectangle makes the signature invisible: /V is written, but no FRM appearance.
        QVERIFY(sign(path, key("signer.p12"), "secret", 0, QString(), nullptr, fz_make_rect(0, 0, 0, 0)).isEmpty());
        QVERIFY(pdfsig(path).contains("Signature is Valid"));
        pdf_document* doc = pdf_open_document(ctx, path.toUtf8().constData());
        pdf_obj* field = pdf_array_get(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields"), 0);
        QVERIFY(pdf_dict_get(ctx, field, PDF_NAME(V)) != nullptr);
        QCOMPARE(pdf_dict_getp(ctx, field, "AP/N/Resources/XObject/FRM"), nullptr);
        pdf_drop_document(ctx, doc);

        // The long form describes it without a picture (it has none to draw).
        const QList<Info> all = info(path);
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0].values.value("imgBase64"), QStringLiteral("<null>"));
        QCOMPARE(all[0].values.value("change"), QStringLiteral("0"));
    }

    void signingThroughALinkKeepsTheLink()
    {
        const QString target = copyOf(plain, "target.pdf");
        const QString link = dir.filePath("link.pdf");
        QFile::remove(link);
        // link.pdf is a symbolic link to target.pdf; signing goes through the link.
        QVERIFY(QFile::link(target, link));
        QVERIFY(sign(link, key("signer.p12"), "secret", 0).isEmpty());
        // After the save the link is still a link, and target.pdf holds the signature pdfsig
        // validates.
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(pdfsig(target).contains("Signature is Valid"));
    }

    void garbageCollectLeavesSignedFilesAlone()
    {
        const QString unsignedCopy = copyOf(plain, "gc.pdf");
        // On an unsigned file the call returns 1, the result passes qpdf's check and both pages
        // still hold the text "Page".
        QCOMPARE(ws_garbage_collectWithFilePath(ctx, unsignedCopy.toUtf8().constData(), nullptr), 1);
        QVERIFY(folidex::test::qpdfCheck(unsignedCopy));
        QCOMPARE(folidex::test::pdfToText(unsignedCopy).count("Page"), 2);
        // No file matching .folidex-* may be left in dir afterwards.
        QCOMPARE(QDir(dir.path()).entryList({ ".folidex-*" }, QDir::Files | QDir::Hidden).size(), 0);

        const QString signedCopy = copyOf(plain, "gc-signed.pdf");
        QVERIFY(sign(signedCopy, key("signer.p12"), "secret", 0).isEmpty());
        QFile f(signedCopy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        // On a signed file the call returns 0 and the bytes stay exactly as they were.
        QCOMPARE(ws_garbage_collectWithFilePath(ctx, signedCopy.toUtf8().constData(), nullptr), 0);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
};

FOLIDEX_TEST_MAIN(TestSignature)
#include "tst_signature.moc"
