// Password tests, the editing gate, and setting and removing passwords, checked with qpdf.
#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSPrompt.h"
#include "passwords/DocumentPasswords.h"

#include "ws_atomic_save.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

using namespace folidex::test;

// Qt test case for document passwords: each slot opens fixtures through WSDocument or
// DocumentPasswords, answers dialogs through the scripted prompt, and then inspects the files with
// the qpdf command-line tool or directly with mupdf.
class TestDocumentPasswords : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Path of the unprotected 3-page source PDF, written once in initTestCase; every fixture is
    // copied or encrypted from it.
    QString plain;
    // Installed as the global prompt in initTestCase, so dialogs raised through WSPrompt are
    // answered from its passwords and messageAnswer and recorded in asked, warnings and questions.
    ScriptedPrompt prompt;
    // It only grows, so the f, r and after_ file names built from it never collide within one run.
    int counter = 0;

    // Shared base context from the mupdf manager; every WSDocument here is built on it, and the
    // raw mupdf calls in the last slots run on it.
    fz_context* ctx() { return WSMupdfManager::instance()->baseContext(); }

    // A fresh copy of a 3-page file with the given protection (empty passwords: none).
    QString fixture(const QString& user, const QString& owner)
    {
        // The counter is incremented before use, so the first fixture is f1.pdf.
        const QString path = dir.filePath(QStringLiteral("f%1.pdf").arg(++counter));
        // Protected fixtures are always encrypted with key length 256, which is why the changes
        // rows expect qpdf to report R = 6.
        if (user.isEmpty() && owner.isEmpty())
            QFile::copy(plain, path);
        else
            qpdfEncrypt(plain, path, user, owner, 256);
        return path;
    }

    // Returns the text of qpdf --show-encryption, which callers search for revision, P value,
    // permission lines and the owner-password notice; the exit code is ignored, so callers judge
    // by the text alone.
    QString showEncryption(const QString& path, const QString& password)
    {
        QString out;
        QStringList args { "--show-encryption" };
        // An empty password is left off the command line rather than passed as an empty value.
        if (!password.isEmpty())
            args << "--password=" + password;
        args << path;
        run("qpdf", args, &out);
        return out;
    }

    // True when qpdf --check can open and read the file with the given password, or with none when
    // it is empty.
    bool opensWith(const QString& path, const QString& password)
    {
        QString out;
        QStringList args { "--check" };
        if (!password.isEmpty())
            args << "--password=" + password;
        args << path;
        const int rc = run("qpdf", args, &out);
        // qpdf exits 0 on success and 3 when it finished with warnings only; both mean the file
        // opened with this password.
        return rc == 0 || rc == 3;
    }

    // What the save pipeline does: a full rewrite keeping the file's encryption, here into a
    // separate file so the check does not depend on the save pipeline itself.
    bool normalSave(WSDocument& doc, const QString& out)
    {
        // The document's own lock guards its mupdf context and document while the save runs, as it
        // does for the rotation edit in changes.
        QMutexLocker locker(&doc.documentLock());
        fz_context* c = doc.context();
        bool ok = true;
        // mupdf reports failure by throwing inside fz_try; any error during the write becomes
        // false instead of unwinding the test.
        fz_try(c)
            pdf_save_document(c, pdf_specifics(c, doc.document()), out.toUtf8().constData(), &pdf_default_write_options);
        fz_catch(c)
            ok = false;
        return ok;
    }

    // Text is extracted once, with the password (empty for an unprotected file), and must contain
    // "Page 1", "Page 2" and "Page 3"; a failure prints the path and the extracted text.
    void expectAllPagesText(const QString& path, const QString& password)
    {
        const QString text = pdfToText(path, password);
        for (int i = 1; i <= 3; ++i)
            QVERIFY2(text.contains(QStringLiteral("Page %1").arg(i)), qPrintable(path + ": " + text));
    }

private slots:
    // The context is checked first because every fixture and document depends on it; the prompt is
    // installed before any slot can raise a dialog.
    void initTestCase()
    {
        QVERIFY(ctx());
        plain = dir.filePath("plain.pdf");
        QVERIFY(writePdf(plain, 3));
        WSPrompt::setInstance(&prompt);
    }
    // Clears the global prompt so nothing keeps pointing at this object's prompt member after the
    // test ends.
    void cleanupTestCase() { WSPrompt::setInstance(nullptr); }

    // New passwords are refused before the file is touched when they repeat the other
    // password, when none is given, or when the rewrite would drop a password nobody typed.
    void resetChecks_data()
    {
        // Columns: whether the file has each password and its text, empty when the password exists
        // but its text is unknown; then the requested new passwords and the expected checkReset
        // result.
        QTest::addColumn<bool>("haveOpen");
        QTest::addColumn<QString>("open");
        QTest::addColumn<bool>("haveEdit");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("newOpen");
        QTest::addColumn<QString>("newEdit");
        QTest::addColumn<int>("problem");
        QTest::newRow("plain file, open") << false << "" << false << ""
                                          << "o"
                                          << "" << int(DocumentPasswords::ResetOk);
        QTest::newRow("nothing") << false << "" << false << ""
                                 << ""
                                 << "" << int(DocumentPasswords::NothingGiven);
        QTest::newRow("open repeats edit") << false << "" << true << "e"
                                           << "e"
                                           << "" << int(DocumentPasswords::OpenSameAsEdit);
        QTest::newRow("edit repeats open") << true << "o" << false << ""
                                           << ""
                                           << "o" << int(DocumentPasswords::EditSameAsOpen);
        // Worked case: the file has an edit password of unknown text and only a new open password
        // is asked for, so the rewrite would drop the edit password; the result is
        // KnownPasswordMissing.
        QTest::newRow("unknown edit kept") << false << "" << true << ""
                                           << "o"
                                           << "" << int(DocumentPasswords::KnownPasswordMissing);
        QTest::newRow("unknown open kept") << true << "" << false << ""
                                           << ""
                                           << "e" << int(DocumentPasswords::KnownPasswordMissing);
        // Both existing passwords are unknown, but both are replaced, so nothing is lost and
        // ResetOk follows.
        QTest::newRow("both replaced") << true << "" << true << ""
                                       << "o"
                                       << "e" << int(DocumentPasswords::ResetOk);
    }

    void resetChecks()
    {
        QFETCH(bool, haveOpen);
        QFETCH(QString, open);
        QFETCH(bool, haveEdit);
        QFETCH(QString, edit);
        QFETCH(QString, newOpen);
        QFETCH(QString, newEdit);
        QFETCH(int, problem);
        DocumentPasswords passwords;
        // The second argument is true in every row, so each given text is taken as the file's own
        // password; learnedPasswords shows false discarding it.
        passwords.learnOpen(haveOpen, true, open);
        passwords.learnEdit(haveEdit, true, edit);
        // checkReset judges only the learned state and the new texts; no file is read or written.
        QCOMPARE(int(passwords.checkReset(newOpen, newEdit)), problem);
    }

    // What opening tells: a typed password is kept only when it is the one the file has, two
    // equal passwords are an open password alone, and the editing gate needs a known edit password.
    void learnedPasswords()
    {
        // An empty set allows editing, since nothing guards changes.
        DocumentPasswords p;
        QVERIFY(p.editAllowed());
        // With false as the second argument the typed text is not kept: the edit password is
        // recorded as present but unknown, which closes the gate until rememberEdit supplies it.
        p.learnEdit(true, false, QStringLiteral("typed"));
        QVERIFY(p.haveEdit() && p.edit().isEmpty() && !p.editAllowed());
        p.rememberEdit(QStringLiteral("owner"));
        QVERIFY(p.editAllowed());
        p.learnOpen(true, true, QStringLiteral("same"));
        p.learnEdit(true, true, QStringLiteral("same"));
        // Open and edit are equal, so the pair counts as an open password alone: the edit password
        // is dropped and the open text kept.
        p.dropEditSameAsOpen();
        QVERIFY(!p.haveEdit() && p.edit().isEmpty());
        QCOMPARE(p.open(), QStringLiteral("same"));
        // An empty first argument leaves the open password as it was; only the edit password
        // becomes "new", and the set now counts as encrypted.
        p.setNew(QString(), QStringLiteral("new"));
        QVERIFY(p.encrypted() && p.haveEdit() && p.haveOpen());
        QCOMPARE(p.open(), QStringLiteral("same"));
        // Forgetting the open password leaves the edit password untouched.
        p.forgetOpen();
        QVERIFY(!p.haveOpen() && p.open().isEmpty() && p.edit() == QStringLiteral("new"));
    }
    // Runs before each slot so counts and warnings checked in a slot come from that slot alone;
    // questions and messageAnswer are not reset here, which is why signedFileAsksFirst sets them
    // itself.
    void init()
    {
        prompt.passwords.clear();
        prompt.asked = 0;
        prompt.warnings.clear();
    }

    void passwordTests()
    {
        // Nothing is opened yet, so every password check and the quiet edit check fail.
        WSDocument doc(ctx(), nullptr);
        QVERIFY(!doc.authOpenPWD("x"));
        QVERIFY(!doc.authEditPWD("x"));
        QVERIFY(!doc.editPermissiOnlyCheck());

        const QString path = fixture("user1", "owner1");
        // Opening with the user password returns 2; refusals opens the same kind of fixture with
        // the owner password and gets 4, and a plain file gives 1.
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), "user1"), 2);
        // authOpenPWD accepts only the user password, not the owner password; authEditPWD accepts
        // only the owner password.
        QVERIFY(doc.authOpenPWD("user1"));
        QVERIFY(!doc.authOpenPWD("owner1"));
        QVERIFY(!doc.authOpenPWD("wrong"));
        QVERIFY(doc.authEditPWD("owner1"));
        QVERIFY(!doc.authEditPWD("user1"));
        // The failed tests ran on scratch copies: the document in use still reads its pages.
        QVERIFY(normalSave(doc, dir.filePath("after_tests.pdf")));
        expectAllPagesText(dir.filePath("after_tests.pdf"), "user1");

        WSDocument open(ctx(), nullptr);
        QCOMPARE(open.openDocument(QUrl::fromLocalFile(plain), ""), 1);
        // An unprotected file accepts any open password, while authEditPWD fails even for the
        // empty text.
        QVERIFY(open.authOpenPWD(""));
        QVERIFY(open.authOpenPWD("anything"));
        QVERIFY(!open.authEditPWD(""));
    }

    // Page images of a document that needs a password to open never reach the disk; those of
    // a plain file do. Setting an open password takes the written ones away.
    void protectedPagesStayInMemory()
    {
        // Lists regular and hidden files in the document's temp directory; the lambda relies on
        // createUniqueTempDirForFilePath(false) naming the same directory at each call.
        auto filesIn = [](WSDocument& doc) {
            return QDir(doc.createUniqueTempDirForFilePath(false))
                .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        WSDocument locked(ctx(), nullptr);
        QCOMPARE(locked.openDocument(QUrl::fromLocalFile(fixture("user1", "owner1")), "user1"), 2);
        // The cache key of page 0 at 612 by 792 is taken first so the cache can be asked for that
        // exact entry after rendering.
        const QString path = locked.getImageCachePath(0, 1.0f, false, 612, 792, 0, 0);
        QVERIFY(!locked.getCachedPageImage(0, 1.0f, false, 612, 792, 0, 0, 612, 792).isNull());
        // A second page with the other flag and another size, so more than one render goes through
        // the cache.
        QVERIFY(!locked.getCachedPageImage(1, 1.0f, true, 100, 130, 0, 0, 100, 130).isNull());
        // The render is held and loadable in pageImageCache, yet the temp directory must stay
        // empty.
        QVERIFY(locked.pageImageCache().contains(path));
        QVERIFY(!locked.pageImageCache().load(path).isNull());
        QVERIFY2(filesIn(locked).isEmpty(), qPrintable(filesIn(locked).join(' ')));

        WSDocument plainDoc(ctx(), nullptr);
        QCOMPARE(plainDoc.openDocument(QUrl::fromLocalFile(fixture("", "")), ""), 1);
        QVERIFY(!plainDoc.getCachedPageImage(0, 1.0f, false, 612, 792, 0, 0, 612, 792).isNull());
        // The same render of an unprotected file leaves exactly one file on disk.
        QCOMPARE(filesIn(plainDoc).size(), 1);
        // Adding an open password removes the image already written, and the next render of that
        // page stays off the disk.
        QVERIFY(plainDoc.resetPWD("new-open", ""));
        QVERIFY(filesIn(plainDoc).isEmpty());
        QVERIFY(!plainDoc.getCachedPageImage(0, 1.0f, false, 612, 792, 0, 0, 612, 792).isNull());
        QVERIFY(filesIn(plainDoc).isEmpty());
    }

    void editGate()
    {
        // Only an owner password: the file opens with no password, but editing is gated.
        const QString path = fixture("", "secret");
        WSDocument doc(ctx(), nullptr);
        QVERIFY(doc.openDocument(QUrl::fromLocalFile(path), "") > 0);
        // The quiet check never prompts, so it fails while the edit password is unknown.
        QVERIFY(!doc.editPermissiOnlyCheck());

        // Cancel, then a wrong password (warned each time), then the right one, remembered.
        QVERIFY(!doc.editPermissionCheck());
        prompt.passwords = QStringList { "wrong" };
        QVERIFY(!doc.editPermissionCheck());
        prompt.passwords = QStringList { "wrong" };
        QVERIFY(!doc.editPermissionCheck());
        // One warning per wrong password and none for the cancel.
        QCOMPARE(prompt.warnings, QStringList({ "错误|密码错误,无法编辑文件", "错误|密码错误,无法编辑文件" }));
        prompt.passwords = QStringList { "secret" };
        // The right password is kept, so the next two checks pass without asking and asked stays
        // at 4.
        QVERIFY(doc.editPermissionCheck());
        QCOMPARE(doc.editPassword(), QString("secret"));
        QCOMPARE(prompt.asked, 4);
        QVERIFY(doc.editPermissionCheck());
        QVERIFY(doc.editPermissiOnlyCheck());
        QCOMPARE(prompt.asked, 4);

        WSDocument free(ctx(), nullptr);
        QCOMPARE(free.openDocument(QUrl::fromLocalFile(plain), ""), 1);
        // A file with no edit password passes the gate without a question.
        QVERIFY(free.editPermissionCheck());
        QCOMPARE(prompt.asked, 4);
    }

    void changes_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("action"); // "open:X", "edit:X", "both:X:Y", "clear:1", "clear:2"
        QTest::addColumn<QString>("opensWith"); // the password that opens the result ("" none needed)
        QTest::addColumn<QString>("ownerPwd"); // the password qpdf reports as owner password ("" none)
        QTest::addColumn<bool>("modifyAllowed"); // for a user who knows only the open password
        QTest::addColumn<bool>("haveOpen");
        QTest::addColumn<bool>("haveEdit");

        // Each row: fixture passwords, the password typed at opening, the change, then what qpdf
        // must report and what the document must believe afterwards.
        QTest::newRow("set open") << ""
                                  << ""
                                  << ""
                                  << "open:opensesame"
                                  << "opensesame"
                                  << "" << true << true << false;
        QTest::newRow("set edit") << ""
                                  << ""
                                  << ""
                                  << "edit:editsesame"
                                  << ""
                                  << "editsesame" << false << false << true;
        QTest::newRow("set both") << ""
                                  << ""
                                  << ""
                                  << "both:opensesame:editsesame"
                                  << "opensesame"
                                  << "editsesame"
                                  << false << true << true;
        // Only an owner password, opened with it; adding an open password keeps owner1 as the
        // owner password, and modify stays allowed for an open-password user.
        QTest::newRow("set open, edit kept") << ""
                                             << "owner1"
                                             << "owner1"
                                             << "open:opensesame"
                                             << "opensesame"
                                             << "owner1" << true << true << true;
        QTest::newRow("remove open, edit kept") << "user1"
                                                << "owner1"
                                                << "owner1"
                                                << "clear:1"
                                                << ""
                                                << "owner1"
                                                << false << false << true;
        // Equal user and owner passwords count as an open password alone, so removing it leaves an
        // unencrypted file.
        QTest::newRow("remove open only") << "user1"
                                          << "user1"
                                          << "user1"
                                          << "clear:1"
                                          << ""
                                          << "" << true << false
                                          << false;
        QTest::newRow("remove edit, open kept") << "user1"
                                                << "owner1"
                                                << "user1"
                                                << "clear:2"
                                                << "user1"
                                                << ""
                                                << true << true << false;
        // Removing the only password, an owner password, also leaves an unencrypted file.
        QTest::newRow("remove edit only") << ""
                                          << "owner1"
                                          << "owner1"
                                          << "clear:2"
                                          << ""
                                          << "" << true << false
                                          << false;
    }

    void changes()
    {
        QFETCH(QString, user);
        QFETCH(QString, owner);
        QFETCH(QString, given);
        QFETCH(QString, action);
        QFETCH(QString, opensWith);
        QFETCH(QString, ownerPwd);
        QFETCH(bool, modifyAllowed);
        QFETCH(bool, haveOpen);
        QFETCH(bool, haveEdit);

        const QString path = fixture(user, owner);
        WSDocument doc(ctx(), nullptr);
        // given is the password typed at opening; in several rows it is the owner password rather
        // than the user password.
        QVERIFY(doc.openDocument(QUrl::fromLocalFile(path), given) > 0);
        // The password window is reached through the editing gate.
        prompt.passwords = QStringList { owner };
        QVERIFY(doc.editPermissionCheck());
        // The spy is attached after the gate so only signals from the password change count; the
        // "both" action rewrites twice, hence at least one.
        QSignalSpy saved(&doc, &WSDocument::saveChanged);
        const QStringList parts = action.split(':');
        bool ok = false;
        // "both" sets the open password, then the edit password in a second call whose empty open
        // argument must leave the new open password in place.
        if (parts[0] == "open")
            ok = doc.resetPWD(parts[1], "");
        else if (parts[0] == "edit")
            ok = doc.resetPWD("", parts[1]);
        else if (parts[0] == "both")
            ok = doc.resetPWD(parts[1], "") && doc.resetPWD("", parts[2]);
        else
            ok = doc.clearPWD(parts[1].toInt());
        QVERIFY(ok);
        QVERIFY(saved.count() >= 1);
        QCOMPARE(doc.haveOpenPassword(), haveOpen);
        QCOMPARE(doc.haveEditPassword(), haveEdit);

        // The original path is inspected because resetPWD and clearPWD rewrite the file in place.
        const QString encryption = showEncryption(path, opensWith);
        if (opensWith.isEmpty() && ownerPwd.isEmpty()) {
            QVERIFY2(encryption.contains("File is not encrypted"), qPrintable(encryption));
        } else {
            // Any remaining protection must use revision 6, and the modify permission seen without
            // the owner password must match the row.
            QVERIFY2(encryption.contains("R = 6"), qPrintable(encryption));
            QVERIFY2(encryption.contains(modifyAllowed ? "modify anything: allowed" : "modify anything: not allowed"),
                     qPrintable(encryption));
        }
        // A protected result must refuse the empty password and accept opensWith; otherwise the
        // empty password must open it.
        if (!opensWith.isEmpty())
            QVERIFY(!opensWith.isEmpty() && !this->opensWith(path, "") && this->opensWith(path, opensWith));
        else
            QVERIFY(this->opensWith(path, ""));
        // The row's owner password must be recognised by qpdf as the owner password.
        if (!ownerPwd.isEmpty()) {
            QVERIFY2(showEncryption(path, ownerPwd).contains("Supplied password is owner password"),
                     qPrintable(showEncryption(path, ownerPwd)));
            // The empty password must not be the owner password of a protected file.
            QVERIFY(!showEncryption(path, "").contains("Supplied password is owner password"));
        }
        // A structural check, or at least a successful open with whichever password the result
        // needs.
        QVERIFY(qpdfCheck(path) || this->opensWith(path, opensWith.isEmpty() ? ownerPwd : opensWith));

        // An edit in memory and a normal save afterwards keep every page readable.
        {
            QMutexLocker locker(&doc.documentLock());
            fz_context* c = doc.context();
            pdf_document* pdf = pdf_specifics(c, doc.document());
            // Rotating page 2 in memory, under the lock, gives the following save a real change on
            // top of the rewritten file.
            pdf_dict_put_int(c, pdf_lookup_page_obj(c, pdf, 1), PDF_NAME(Rotate), 90);
        }
        const QString after = dir.filePath("after_" + QString::number(counter) + ".pdf");
        QVERIFY(normalSave(doc, after));
        // Both the fresh save and the rewritten original must still show all three pages' text
        // with the row's open password.
        expectAllPagesText(after, opensWith);
        expectAllPagesText(path, opensWith);
        QCOMPARE(doc.getPageCount(), 3);
    }

    // An open password added to a file whose edit password restricts users keeps those
    // restrictions: P stays what it was, and the edit password still guards changes.
    void openPasswordKeepsRestrictions_data()
    {
        QTest::addColumn<QStringList>("restrictions"); // qpdf's, empty: set by Folidex's edit password
        QTest::addColumn<QString>("permissions"); // the P that qpdf shows afterwards
        // The P values are matched as qpdf prints them; the second row's restriction is set by
        // qpdf itself rather than by the document.
        QTest::newRow("edit password set here") << QStringList() << "P = -3904";
        QTest::newRow("printing forbidden only") << QStringList { "--print=none" } << "P = -2056";
    }
    void openPasswordKeepsRestrictions()
    {
        QFETCH(QStringList, restrictions);
        QFETCH(QString, permissions);
        QString path = fixture("", "");
        if (!restrictions.isEmpty()) {
            const QString restricted = dir.filePath(QStringLiteral("r%1.pdf").arg(++counter));
            // qpdf --encrypt takes the user password (empty here), the owner password and the key
            // length, then the permission options, then "--" before input and output.
            QCOMPARE(run("qpdf", QStringList { "--encrypt", "", "editsesame", "256" } + restrictions + QStringList { "--", path, restricted }), 0);
            path = restricted;
        }
        WSDocument doc(ctx(), nullptr);
        QVERIFY(doc.openDocument(QUrl::fromLocalFile(path), "") > 0);
        // The document must know the edit password before an open password is added, or the
        // rewrite would drop it (KnownPasswordMissing in resetChecks); the first row sets it here,
        // the second types it at the gate.
        if (restrictions.isEmpty()) {
            QVERIFY(doc.resetPWD("", "editsesame"));
        } else {
            prompt.passwords = QStringList { "editsesame" };
            QVERIFY(doc.editPermissionCheck());
        }
        // Read from the same path, since the first row's resetPWD has already rewritten it in
        // place.
        const QString before = showEncryption(path, "");
        QVERIFY2(before.contains(permissions), qPrintable(before));
        QVERIFY(doc.resetPWD("opensesame", ""));
        const QString after = showEncryption(path, "opensesame");
        QVERIFY2(after.contains(permissions), qPrintable(after));
        // The open password must be only a user password, while editsesame stays the owner
        // password.
        QVERIFY2(!after.contains("Supplied password is owner password"), qPrintable(after));
        QVERIFY2(showEncryption(path, "editsesame").contains("Supplied password is owner password"),
                 qPrintable(showEncryption(path, "editsesame")));
        QVERIFY(!opensWith(path, ""));
    }

    // A password that cannot be written says why, as the save does, and leaves the file.
    void unwritablePasswordSaysWhy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("read-only file") << "read-only"
                                        << "密码设置失败，因为没有写入权限，文件保持不变";
        QTest::newRow("disk full") << "full"
                                   << "密码设置失败，因为磁盘空间不足，文件保持不变";
    }
    void unwritablePasswordSaysWhy()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        const QString path = fixture("", "");
        // The bytes are read before the document opens the file, to prove afterwards that the
        // failed change left it unchanged byte for byte.
        const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        WSDocument doc(ctx(), nullptr);
        QVERIFY(doc.openDocument(QUrl::fromLocalFile(path), "") > 0);
        if (fault == "read-only")
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        else
            ws_atomic_set_write_hook([](int) { return ENOSPC; });
        const bool set = doc.resetPWD("opensesame", "");
        // Hook and permissions are restored before any check, because a failing QVERIFY returns
        // from the slot and would leave later slots with failing writes or a read-only file.
        ws_atomic_set_write_hook(nullptr);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(!set);
        // Exactly one warning, the text for this fault, and the document still believes the file
        // has no open password.
        QCOMPARE(prompt.warnings, QStringList { message });
        QVERIFY(!doc.haveOpenPassword());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // Setting or removing a password rewrites the file, which breaks its signatures: asked
    // first, and a cancel leaves the file as it was.
    void signedFileAsksFirst()
    {
        const QString path = dir.filePath("signed.pdf");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // A one-page file with a signature field: SigFlags 3 sets both the signatures-exist
            // and append-only flags, and the widget's /V points at a signature dictionary.
            f.write(pdfFromObjects({
                "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
                "<< /Type /Annot /Subtype /Widget /FT /Sig /T (S) /Rect [0 0 0 0] /P 3 0 R /F 132 /V 5 0 R >>",
                "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 0 0 0] /Contents <00> >>",
            }));
        }
        const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        WSDocument doc(ctx(), nullptr);
        QVERIFY(doc.openDocument(QUrl::fromLocalFile(path), "") > 0);
        // init does not clear questions, so it is cleared here before the first question.
        prompt.questions.clear();
        // Answer 1 declines: resetPWD fails and neither the file nor the document's state changes.
        prompt.messageAnswer = 1;
        QVERIFY(!doc.resetPWD("opensesame", ""));
        QCOMPARE(prompt.questions, QStringList { "提示|设置密码会使文件中的数字签名失效，是否继续？" });
        QVERIFY(!doc.haveOpenPassword());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        f.close();

        // Answer 0 continues, and the open password is written.
        prompt.messageAnswer = 0;
        QVERIFY(doc.resetPWD("opensesame", ""));
        // -1 answers the next question; the clear below fails with it, so the open password stays.
        prompt.messageAnswer = -1;
        QVERIFY(doc.haveOpenPassword());
        QVERIFY(showEncryption(path, "opensesame").contains("R = 6"));
        // Removing it asks too.
        QVERIFY(!doc.clearPWD(1));
        QCOMPARE(prompt.questions.last(), QString("提示|清除密码会使文件中的数字签名失效，是否继续？"));
        QVERIFY(doc.haveOpenPassword());
    }

    void refusals()
    {
        const QString path = fixture("user1", "owner1");
        WSDocument doc(ctx(), nullptr);
        // Opened with the owner password, which returns 4 here.
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), "owner1"), 4);
        const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        // owner1 as the new open password equals the edit password and is refused with one
        // warning; the empty pair is refused too but adds no warning, as the one-entry list shows.
        QVERIFY(!doc.resetPWD("owner1", ""));
        QVERIFY(!doc.resetPWD("", ""));
        QCOMPARE(prompt.warnings, QStringList { "|查看密码不能与编辑密码相同" });

        WSDocument other(ctx(), nullptr);
        // Same file opened with the user password only, which leaves the edit password unknown.
        QCOMPARE(other.openDocument(QUrl::fromLocalFile(path), "user1"), 2);
        QVERIFY(!other.resetPWD("", "user1"));
        QCOMPARE(prompt.warnings.last(), QString("|编辑密码不能与查看密码相同"));
        // Opened with the open password only, the edit password is unknown: clearing the open
        // password would silently drop the edit password too.
        QVERIFY(!other.clearPWD(1));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        f.close();

        // A rewrite that cannot be written leaves the file and the document as they were.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const bool cleared = doc.clearPWD(2);
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!cleared);
        // The failed clear leaves the document still believing the edit password is there.
        QVERIFY(doc.haveEditPassword());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void annotationsListedOnceAfterRewrite()
    {
        const QString path = fixture("", "");
        {
            // The square annotation is added with raw mupdf and saved in place before WSDocument
            // opens the file, so it comes from the file itself.
            pdf_document* d = pdf_open_document(ctx(), path.toUtf8().constData());
            pdf_page* p = pdf_load_page(ctx(), d, 0);
            pdf_annot* a = pdf_create_annot(ctx(), p, PDF_ANNOT_SQUARE);
            pdf_set_annot_rect(ctx(), a, fz_make_rect(10, 10, 60, 60));
            pdf_update_annot(ctx(), a);
            pdf_drop_annot(ctx(), a);
            // The pdf_page is released through its embedded fz_page.
            fz_drop_page(ctx(), &p->super);
            pdf_save_document(ctx(), d, path.toUtf8().constData(), &pdf_default_write_options);
            pdf_drop_document(ctx(), d);
        }
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        // One entry before and after each rewrite: reloading the rewritten file must not list the
        // square twice.
        QCOMPARE(doc.getSignDataWithPage(0).size(), 1);
        QVERIFY(doc.resetPWD("opensesame", ""));
        QCOMPARE(doc.getSignDataWithPage(0).size(), 1);
        QVERIFY(doc.clearPWD(1));
        QCOMPARE(doc.getSignDataWithPage(0).size(), 1);
        // The square is listed by getSignDataWithPage, yet haveSignData stays false.
        QVERIFY(!doc.haveSignData());
    }

    void editPasswordRememberedAfterSet()
    {
        const QString path = fixture("", "");
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        // Setting the edit password makes it known, so the gate below passes with no question;
        // init reset asked to 0.
        QVERIFY(doc.resetPWD("", "editsesame"));
        QCOMPARE(doc.editPassword(), QString("editsesame"));
        QVERIFY(doc.isEncrypted());
        QVERIFY(doc.editPermissionCheck());
        QCOMPARE(prompt.asked, 0);
    }

    void longPasswordIsCut()
    {
        // 200 bytes of UTF-8: the file takes the first 127, and typing the whole text still opens it.
        const QString longPwd = QString(66, QChar(0x5BC6)) + "xx";
        QCOMPARE(longPwd.toUtf8().size(), 200);
        const QString path = fixture("", "");
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QVERIFY(doc.resetPWD(longPwd, ""));
        // 127 bytes are 42 whole characters (126 bytes) plus the first byte of the 43rd, so the
        // cut ends mid-character.
        const QByteArray cut = longPwd.toUtf8().left(127);
        // The file is reopened straight with mupdf, apart from the document, to test which texts
        // the saved key accepts.
        pdf_document* check = pdf_open_document(ctx(), path.toUtf8().constData());
        QVERIFY(pdf_authenticate_password(ctx(), check, cut.constData()) != 0);
        // The full 200-byte text authenticates too, since only its first 127 bytes count; 126
        // bytes is one short and fails.
        QVERIFY(pdf_authenticate_password(ctx(), check, longPwd.toUtf8().constData()) != 0);
        QCOMPARE(pdf_authenticate_password(ctx(), check, cut.left(126).constData()), 0);
        pdf_drop_document(ctx(), check);
        // The document still reports its three pages after the rewrite.
        QCOMPARE(doc.getPageCount(), 3);
    }
};

FOLIDEX_TEST_MAIN(TestDocumentPasswords)
#include "tst_document_passwords.moc"
