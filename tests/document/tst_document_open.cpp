// Opening documents with and without passwords, bad input, geometry, outline and reopening.
#include "FakeDocumentHost.h"
#include "TestSupport.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "pages/DocumentLoader.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

using folidex::test::OutlineEntry;

// QtTest runs these private slots in declaration order, with initTestCase first; the QTemporaryDir
// member lives as long as the object, so files written by one slot are still there for the later
// ones, and it is removed with them when the test object is destroyed.
class TestDocumentOpen : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Path of the three-page unencrypted fixture written in initTestCase; most tests open or copy
    // it and none of them modify it.
    QString plain;

    // Every document in these tests shares the manager's base context; placeholderDocument is the
    // only one that passes null instead.
    fz_context* ctx() { return WSMupdfManager::instance()->baseContext(); }

    // Returns an encrypted copy of the plain fixture, keyed only by file name: if a file with that
    // name already exists it is reused as is, so the user, owner, bits and aes arguments only take
    // effect on the first call for each name.
    QString encrypted(const QString& name, const QString& user, const QString& owner, int bits, bool aes = true)
    {
        const QString out = dir.filePath(name);
        if (!QFile::exists(out))
            folidex::test::qpdfEncrypt(plain, out, user, owner, bits, aes);
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ctx());
        plain = dir.filePath("plain.pdf");
        // Three pages of 612x792, 300x400 and 612x792 points, no outline entries, and a rotation
        // of 90 on the last page only; geometry relies on this list to expect swapped dimensions
        // on page 2.
        QVERIFY(folidex::test::writePdf(plain, 3, { QSizeF(612, 792), QSizeF(300, 400), QSizeF(612, 792) }, {}, { 0, 0, 90 }));
    }

    void openResults_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("given");
        // The values in the rows below are: 1 for an unencrypted file, 0 when the password opens
        // nothing, 2 for the user password, 4 for the owner password, and 6 when one string is
        // both.
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("haveOpen");
        QTest::addColumn<QString>("openPwd");
        QTest::addColumn<bool>("haveEdit");
        QTest::addColumn<QString>("editPwd");

        // The empty owner and user strings in the plain rows are never used, because bits 0
        // selects the plain file rather than an encrypted copy.
        QTest::newRow("plain") << 0 << ""
                               << ""
                               << "" << 1 << false << "" << false << "";
        QTest::newRow("plain, password given") << 0 << ""
                                               << ""
                                               << "x" << 1 << false << "" << false << "";
        for (int bits : { 128, 256 }) {
            // The suffix names the PDF security handler revision that each key length produces,
            // and it also keeps the row names unique across the two passes of the loop.
            const QByteArray r = bits == 256 ? " R6" : " R4";
            QTest::newRow("both, empty" + r) << bits << "user1"
                                             << "owner1"
                                             << "" << 0 << false << "" << false << "";
            QTest::newRow("both, wrong" + r) << bits << "user1"
                                             << "owner1"
                                             << "nope" << 0 << false << "" << false << "";
            QTest::newRow("both, user" + r) << bits << "user1"
                                            << "owner1"
                                            << "user1" << 2 << true << "user1" << true << "";
            QTest::newRow("both, owner" + r) << bits << "user1"
                                             << "owner1"
                                             << "owner1" << 4 << true << "" << true << "owner1";
            QTest::newRow("same password" + r) << bits << "same"
                                               << "same"
                                               << "same" << 6 << true << "same" << false << "";
            // With an empty user password the file opens with no password at all, and the result
            // is then the same as for the user password, 2, while still reporting an edit
            // password.
            QTest::newRow("edit only, empty" + r) << bits << ""
                                                  << "secret"
                                                  << "" << 2 << false << "" << true << "";
            QTest::newRow("edit only, owner" + r) << bits << ""
                                                  << "secret"
                                                  << "secret" << 4 << false << "" << true << "secret";
        }
    }

    void openResults()
    {
        QFETCH(int, bits);
        QFETCH(QString, user);
        QFETCH(QString, owner);
        QFETCH(QString, given);
        QFETCH(int, result);
        QFETCH(bool, haveOpen);
        QFETCH(QString, openPwd);
        QFETCH(bool, haveEdit);
        QFETCH(QString, editPwd);

        // The file name is built from user, owner and bits, so "both, user" at 128 bits gives
        // user1_owner1_128.pdf, the same name the later tests pass to encrypted().
        const QString path = bits == 0 ? plain
                                       : encrypted(QStringLiteral("%1_%2_%3.pdf").arg(user, owner).arg(bits), user, owner, bits);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), given), result);
        QCOMPARE(doc.isOpened(), result != 0);
        // A failed open must leave no pages, and the password getters are not checked for it.
        if (result == 0) {
            QCOMPARE(doc.getPageCount(), 0);
            return;
        }
        QCOMPARE(doc.haveOpenPassword(), haveOpen);
        // The rows expect each password to be remembered only under the role it matched: giving
        // the owner password leaves openPassword empty.
        QCOMPARE(doc.openPassword(), openPwd);
        QCOMPARE(doc.haveEditPassword(), haveEdit);
        QCOMPARE(doc.editPassword(), editPwd);
        QCOMPARE(doc.getPageCount(), 3);
    }

    void lockedThenRightPassword()
    {
        // When openResults has already run, this name reuses the file it encrypted.
        const QString path = encrypted("user1_owner1_128.pdf", "user1", "owner1", 128);
        WSDocument doc(ctx(), nullptr);
        // An empty password fails on this file, and the second call below shows that the same
        // object can still succeed afterwards.
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 0);
        QVERIFY(!doc.isOpened());
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), "user1"), 2);
        QVERIFY(doc.isOpened());
        QCOMPARE(doc.getPageCount(), 3);
    }

    void wrongPasswordKeepsOpenDocument()
    {
        // The same file opened from a second window with a wrong password must not lock the
        // document the first window is showing.
        const QString path = encrypted("user1_owner1_256.pdf", "user1", "owner1", 256);
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), "user1"), 2);
        // The second open must fail without dropping the state from the first: the remembered
        // password and the page sizes stay as they were.
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), "bad"), 0);
        QVERIFY(doc.isOpened());
        QCOMPARE(doc.openPassword(), QString("user1"));
        QCOMPARE(doc.getPageCount(), 3);
        QCOMPARE(doc.getPageSize(1), QSizeF(300, 400));
    }

    void badInput_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("signal");
        // An empty expected text means the open must fail with -1 without emitting errorOccurred
        // at all, as in the directory and missing rows.
        QTest::newRow("zero bytes") << "empty"
                                    << "无法打开文档";
        QTest::newRow("truncated") << "truncated"
                                   << "无法打开文档";
        QTest::newRow("text file") << "text"
                                   << "无法打开文档";
        QTest::newRow("png named pdf") << "png"
                                       << "无法打开文档";
        QTest::newRow("directory") << "dir"
                                   << "";
        QTest::newRow("missing") << "missing"
                                 << "";
        QTest::newRow("not local") << "http"
                                   << "非本地文件";
    }

    void badInput()
    {
        QFETCH(QString, kind);
        QFETCH(QString, signal);
        // Every kind gets its own "<kind>.pdf" path; "missing" creates nothing there and "http"
        // replaces the URL entirely.
        const QString path = dir.filePath(kind + ".pdf");
        QUrl url = QUrl::fromLocalFile(path);
        if (kind == "empty") {
            // Opening for writing and letting f close at the end of the scope leaves a zero-byte
            // file.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == "truncated") {
            QFile src(plain);
            QVERIFY(src.open(QIODevice::ReadOnly));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Only the first 40 bytes of the valid fixture are written, so the file begins like a
            // PDF but stops well before any page.
            f.write(src.read(40));
        } else if (kind == "text") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("This is not a PDF file at all.\n");
        } else if (kind == "png") {
            QImage img(8, 8, QImage::Format_RGB32);
            img.fill(Qt::red);
            // Real PNG data, even though the file name ends in .pdf.
            QVERIFY(img.save(path, "PNG"));
        } else if (kind == "dir") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "http") {
            url = QUrl("https://example.invalid/a.pdf");
        }
        WSDocument doc(ctx(), nullptr);
        QSignalSpy errors(&doc, &WSDocument::errorOccurred);
        QCOMPARE(doc.openDocument(url, ""), -1);
        QVERIFY(!doc.isOpened());
        QCOMPARE(doc.getPageCount(), 0);
        // (-1, -1) is the size reported for any page while no document is open.
        QCOMPARE(doc.getPageSize(0), QSizeF(-1, -1));
        if (signal.isEmpty()) {
            QCOMPARE(errors.count(), 0);
        } else {
            QCOMPARE(errors.count(), 1);
            // The first argument of the first recorded emission holds the message text.
            QCOMPARE(errors.first().first().toString(), signal);
        }
    }

    void awkwardNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces") << "a b c.pdf";
        QTest::newRow("chinese") << "合同 草稿.pdf";
        QTest::newRow("hash") << "a#1.pdf";
        // The literal "%20" in this name must survive the round trip through a file URL instead of
        // turning into a space.
        QTest::newRow("percent") << "100%20off.pdf";
        QTest::newRow("question") << "why?.pdf";
        QTest::newRow("upper suffix") << "UP.PDF";
    }

    void awkwardNames()
    {
        QFETCH(QString, name);
        const QString path = dir.filePath(name);
        // QFile::copy does not overwrite an existing file, so anything already at the destination
        // is removed first.
        QFile::remove(path);
        QVERIFY(QFile::copy(plain, path));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        // getFilePath must return the local path exactly as it was written, with no
        // percent-encoding from the URL left in it.
        QCOMPARE(doc.getFilePath(), path);
        QCOMPARE(doc.getPageCount(), 3);
    }

    void geometry()
    {
        WSDocument doc(ctx(), nullptr);
        // Before any open, the page count and the maximum width are both zero.
        QCOMPARE(doc.getPageCount(), 0);
        QCOMPARE(doc.getMaxWidth(), 0.0f);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(plain), ""), 1);
        QCOMPARE(doc.getPageSize(0), QSizeF(612, 792));
        QCOMPARE(doc.getPageSize(1), QSizeF(300, 400));
        // /Rotate 90 swaps the displayed width and height.
        QCOMPARE(doc.getPageSize(2), QSizeF(792, 612));
        // Index 3 is one past the last page and -1 is negative; both get the same (-1, -1) that a
        // closed document gives.
        QCOMPARE(doc.getPageSize(3), QSizeF(-1, -1));
        QCOMPARE(doc.getPageSize(-1), QSizeF(-1, -1));
        // The width maximum comes from the rotated page (792 wide); the height maximum of 792
        // comes from pages 0 and 1 being unrotated, since the rotated page is only 612 high.
        QCOMPARE(doc.getMaxWidth(), 792.0f);
        QCOMPARE(doc.getMaxHeight(), 792.0f);
        QCOMPARE(doc.loadedPageSlots(), 3);
        doc.closeDocument();
        QVERIFY(!doc.isOpened());
        QCOMPARE(doc.getPageCount(), 0);
        QCOMPARE(doc.getPageSize(0), QSizeF(-1, -1));
        doc.closeDocument(); // a second close does nothing
    }

    void lyingPageCount_data()
    {
        QTest::addColumn<QByteArray>("claim");
        // These values are written into /Count as they stand; 9999999999 does not fit in an int
        // and 2147483647 is INT_MAX.
        QTest::newRow("beyond int") << QByteArray("9999999999");
        QTest::newRow("int max") << QByteArray("2147483647");
        QTest::newRow("ten million") << QByteArray("10000000");
    }

    void lyingPageCount()
    {
        // One real page (with an outline entry, whose loading also sizes a table from the
        // count) under a root that claims far more.
        QFETCH(QByteArray, claim);
        const QByteArray content = "BT /F1 24 Tf 72 700 Td (Only page) Tj ET";
        // The "N 0 R" references in these objects assume objects are numbered from 1 in list
        // order: catalog 1, page tree 2, page 3, content 4, font 5, outline root 6, entry 7.
        const QList<QByteArray> objects {
            "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count " + claim + " >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
            "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
            "<< /Title (One) /Parent 6 0 R /Dest [3 0 R /Fit] >>",
        };
        const QByteArray out = folidex::test::pdfFromObjects(objects);
        const QString path = dir.filePath("claims_" + QString::fromLatin1(claim) + ".pdf");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(out);
        f.close();

        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        // Only the one page that actually exists in /Kids is reported, whatever /Count claims, and
        // its size, rendering and outline target all resolve to it.
        QCOMPARE(doc.getPageCount(), 1);
        QCOMPARE(doc.getPageSize(0), QSizeF(612, 792));
        QCOMPARE(doc.getPageSize(1), QSizeF(-1, -1));
        QCOMPARE(doc.getMaxHeight(), 792.0f);
        QVERIFY(!doc.renderPageToImage(0, 1, false, 612, 792, 0, 0, 612, 792).isNull());
        QCOMPARE(doc.outlineModel()->rowCount(), 1);
        // The outline entry's /Dest names object 3, the only page, so it maps to page index 0.
        QCOMPARE(doc.outlineModel()->data(doc.outlineModel()->index(0, 0), ZIDedOutlineModel::PageRole).toInt(), 0);
    }

    void outline()
    {
        const QString path = dir.filePath("outline.pdf");
        // Entries hold a title, a 0-based target page (-1 for none) and children; the <b> markup
        // is there to confirm that titles come back as plain text and are not interpreted.
        QList<OutlineEntry> entries {
            { "第一章", 0, { { "1.1 小节", 1, {} }, { "1.2 <b>不是粗体</b>", 2, {} } } },
            { "Chapter 2", 2, {} },
            { "No target", -1, {} },
        };
        QVERIFY(folidex::test::writePdf(path, 3, {}, entries));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        ZIDedOutlineModel* model = doc.outlineModel();
        QVERIFY(model);
        QCOMPARE(model->rowCount(), 3);
        const QModelIndex first = model->index(0, 0);
        QCOMPARE(model->data(first, ZIDedOutlineModel::TitleRole).toString(), QString("第一章"));
        QCOMPARE(model->data(first, ZIDedOutlineModel::HasChildrenRole).toBool(), true);
        QCOMPARE(model->rowCount(first), 2);
        const QModelIndex child = model->index(1, 0, first);
        QCOMPARE(model->data(child, ZIDedOutlineModel::TitleRole).toString(), QString("1.2 <b>不是粗体</b>"));
        // The child's page, 2, is the target given in the entry list, and its depth 1 counts from
        // top-level items at depth 0.
        QCOMPARE(model->data(child, ZIDedOutlineModel::PageRole).toInt(), 2);
        QCOMPARE(model->data(child, ZIDedOutlineModel::DepthRole).toInt(), 1);
        QCOMPARE(model->parent(child), first);
        QCOMPARE(model->parent(first), QModelIndex());
        // The third top-level entry had no target, and the model reports it with -1.
        QCOMPARE(model->data(model->index(2, 0), ZIDedOutlineModel::PageRole).toInt(), -1);
        // The raw role ids lie past Qt::UserRole (256); these two checks pin the names that title
        // and depth are exported under.
        QCOMPARE(model->roleNames().value(257), QByteArray("title"));
        QCOMPARE(model->roleNames().value(264), QByteArray("depth"));
        // The same model until the cache is cleared.
        QCOMPARE(doc.outlineModel(), model);
        // Read from the document itself (its links agree): reading it changed nothing.
        QVERIFY(!doc.haveSignData());

        // The plain fixture has no outline at all: the model must exist but be empty, and
        // wsGetOutline must return nothing.
        WSDocument none(ctx(), nullptr);
        QCOMPARE(none.openDocument(QUrl::fromLocalFile(plain), ""), 1);
        QCOMPARE(none.outlineModel()->rowCount(), 0);
        QVERIFY(none.wsGetOutline().isEmpty());
    }

    void brokenOutlineLinksLeaveTheFileUnchanged_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("password");
        // The root's /Last names the first entry, the second's /Parent is a page and it has no
        // /Prev: MuPDF mends all three while reading the outline.
        QTest::newRow("plain") << QByteArray("<< /Title (One) /Parent 6 0 R /Next 8 0 R /Dest [3 0 R /Fit] >>")
                               << QByteArray("<< /Title (Two) /Parent 3 0 R /Dest [3 0 R /XYZ 0 500 null] >>") << QString();
        // The same two broken entries, but the written file is re-encrypted with qpdf using
        // "open-me" as its user password, so the outline has to be read through decryption.
        QTest::newRow("locked") << QByteArray("<< /Title (One) /Parent 6 0 R /Next 8 0 R /Dest [3 0 R /Fit] >>")
                                << QByteArray("<< /Title (Two) /Parent 3 0 R /Dest [3 0 R /XYZ 0 500 null] >>")
                                << QString("open-me");
    }

    void brokenOutlineLinksLeaveTheFileUnchanged()
    {
        // Reading the outline must not count as a change: an untouched file would ask to be
        // saved when its tab closes.
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, password);
        const QByteArray content = "BT /F1 24 Tf 72 700 Td (Outlined) Tj ET";
        const QList<QByteArray> objects {
            "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
            "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 2 >>",
            first,
            second,
        };
        // Not const: the locked row replaces the path with the encrypted copy.
        QString path = dir.filePath("broken_outline.pdf");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(folidex::test::pdfFromObjects(objects));
        }
        if (!password.isEmpty()) {
            const QString locked = dir.filePath("broken_outline_locked.pdf");
            QVERIFY(folidex::test::qpdfEncrypt(path, locked, password, "owner-pw", 256));
            path = locked;
        }
        WSDocument doc(ctx(), nullptr);
        QVERIFY(doc.openDocument(QUrl::fromLocalFile(path), password) > 0);
        // Checked both before and after outlineModel() so that opening alone and reading the
        // outline are each shown to leave the document unchanged.
        QVERIFY(!doc.haveSignData());
        ZIDedOutlineModel* model = doc.outlineModel();
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->data(model->index(1, 0), ZIDedOutlineModel::TitleRole).toString(), QString("Two"));
        // The second entry's /Dest names object 3, the only page, so its target is index 0 despite
        // the broken /Parent.
        QCOMPARE(model->data(model->index(1, 0), ZIDedOutlineModel::PageRole).toInt(), 0);
        QVERIFY(!doc.haveSignData());
    }

    void deepOutline()
    {
        // A chain nested thousands of levels deep must not overflow the stack.
        const int depth = 1000;
        // Builds a single chain of nested entries, one per level: root holds "1", which holds "2",
        // and so on down to 999.
        OutlineEntry root { "0", 0, {} };
        OutlineEntry* cur = &root;
        for (int i = 1; i < depth; ++i) {
            cur->children.append({ QString::number(i), 0, {} });
            // cur moves to the newest child; appending only ever grows that child's own (empty)
            // list, so the parent list that cur points into is never reallocated.
            cur = &cur->children.last();
        }
        const QString path = dir.filePath("deep.pdf");
        QVERIFY(folidex::test::writePdf(path, 1, {}, { root }));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        auto items = doc.wsGetOutline();
        QCOMPARE(items.size(), 1);
        int levels = 0;
        // Follows the first child at each level until an item has no children, counting how many
        // levels came back.
        for (auto item = items.first(); item; item = item->children.isEmpty() ? nullptr : item->children.first())
            ++levels;
        // More than 100 is enough to pass, so the reader may stop short of all 1000 levels; the
        // test mainly needs the open and the walk to finish without crashing.
        QVERIFY2(levels > 100, qPrintable(QString::number(levels)));
    }

    void reopenAfterFileChanged()
    {
        const QString path = dir.filePath("reopen.pdf");
        QVERIFY(folidex::test::writePdf(path, 2));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        QCOMPARE(doc.getPageCount(), 2);
        // The file on disk is replaced with a five-page version while the two-page one is still
        // open.
        QVERIFY(folidex::test::writePdf(path, 5));
        QSignalSpy saved(&doc, &WSDocument::saveChanged);
        const quint64 epoch = doc.contentEpoch();
        doc.reopenDocument();
        QCOMPARE(saved.count(), 1);
        QCOMPARE(doc.getPageCount(), 5);
        // A successful reopen announces itself once through saveChanged and moves contentEpoch
        // forward.
        QVERIFY(doc.contentEpoch() > epoch);

        // An unreadable file keeps the document as it was.
        QVERIFY(QFile::remove(path));
        // With the file gone the reopen must fail quietly: no further signal, and the five pages
        // that were already loaded stay.
        doc.reopenDocument();
        QCOMPARE(saved.count(), 1);
        QCOMPARE(doc.getPageCount(), 5);
    }

    void reopenWithEditPasswordOnly()
    {
        // Opened with the edit password, the open password is unknown: reloading must still
        // decrypt the file instead of leaving a locked document behind.
        const QString path = encrypted("user1_owner1_256.pdf", "user1", "owner1", 256);
        WSDocument doc(ctx(), nullptr);
        // 4 shows the owner password matched, which is why openPassword stays empty below.
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), "owner1"), 4);
        QCOMPARE(doc.openPassword(), QString());
        QSignalSpy saved(&doc, &WSDocument::saveChanged);
        doc.reopenDocument();
        QCOMPARE(saved.count(), 1);
        QVERIFY(doc.isOpened());
        QCOMPARE(doc.getPageCount(), 3);
        QCOMPARE(doc.getPageSize(1), QSizeF(300, 400));
    }

    void documentKeepsNoFileOpen()
    {
        // The whole file is read into memory: the file may be replaced while the document is open.
        const QString path = dir.filePath("replace.pdf");
        QVERIFY(folidex::test::writePdf(path, 2));
        WSDocument doc(ctx(), nullptr);
        QCOMPARE(doc.openDocument(QUrl::fromLocalFile(path), ""), 1);
        // After the file is removed, the page count and the outline must still be answered from
        // what was loaded.
        QVERIFY(QFile::remove(path));
        QCOMPARE(doc.getPageCount(), 2);
        QVERIFY(!doc.wsGetOutline().size());
    }

    void clipboardFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expected");
        // The application names its temporary folders; the document asks it about its own file.
        const QString merge = dir.filePath("tempMergeFiles");
        QTest::newRow("transfer") << dir.filePath("transfer/Ab12Cd/a.pdf") << true;
        QTest::newRow("merge") << merge + QStringLiteral("/m.pdf") << true;
        // A file URL string, including a '#' that it percent-encodes, must still be matched
        // against the folder.
        QTest::newRow("merge as url") << QUrl::fromLocalFile(merge + QStringLiteral("/m #1.pdf")).toString() << true;
        QTest::newRow("merge outside app folder") << "/x/other/tempMergeFiles/m.pdf" << false;
        QTest::newRow("beside the folders") << dir.filePath("a.pdf") << false;
        // Matching is case-sensitive: "tempmergefiles" is not the registered "tempMergeFiles".
        QTest::newRow("case differs") << dir.filePath("tempmergefiles/m.pdf") << false;
    }

    void clipboardFiles()
    {
        QFETCH(QString, path);
        QFETCH(bool, expected);
        folidex::test::FakeDocumentHost& host = folidex::test::documentHost();
        // The fake host is shared with other tests, so the guard clears its folders again when
        // this slot returns, whether or not the checks pass.
        host.temporaryFolders = { dir.filePath("transfer"), dir.filePath("tempMergeFiles") };
        const auto restore = qScopeGuard([&host] { host.temporaryFolders.clear(); });
        WSDocument doc(ctx(), nullptr);
        doc.setFilePath(path);
        QCOMPARE(doc.isFileCreatFromClipBoard(), expected);
    }

    // Reading a file without a document: the whole file, and what it was when read; anything
    // but a regular file is refused without being read (a named pipe would block the reader).
    void readFileBytes()
    {
        const QString path = dir.filePath("bytes.bin");
        // 300000 bytes whose values follow i * 7 truncated to a char, so a dropped, repeated or
        // misordered chunk changes the comparison.
        QByteArray content(300000, '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 7);
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(content), qint64(content.size()));
        }
        QByteArray bytes;
        WSFileStamp stamp;
        QVERIFY(DocumentLoader::readFileBytes(path, &bytes, &stamp));
        QCOMPARE(bytes, content);
        QVERIFY(stamp.isValid());
        // The stamp must match one taken freshly from the path, since the file has not changed
        // since it was read.
        QVERIFY(stamp == WSFileStamp::ofPath(path));

        const QString empty = dir.filePath("empty.bin");
        {
            QFile out(empty);
            QVERIFY(out.open(QIODevice::WriteOnly));
        }
        // bytes still holds the 300000 bytes from the previous read; a true result with an empty
        // array shows that the call replaces them.
        QVERIFY(DocumentLoader::readFileBytes(empty, &bytes));
        QVERIFY(bytes.isEmpty());

        const QString fifo = dir.filePath("pipe");
        // Mode 0600 limits the pipe to the owner; nothing ever writes to it, so reading it would
        // block, and the loop below must refuse it without opening it.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // A missing file, a directory and the named pipe must each return false.
        for (const QString& refused : { dir.filePath("missing.pdf"), dir.path(), fifo })
            QVERIFY2(!DocumentLoader::readFileBytes(refused, &bytes), qPrintable(refused));
    }

    void placeholderDocument()
    {
        // With a null context nothing can be opened: -1 comes back and the page count stays zero.
        WSDocument placeholder(nullptr, nullptr);
        QCOMPARE(placeholder.openDocument(QUrl::fromLocalFile(plain), ""), -1);
        QCOMPARE(placeholder.getPageCount(), 0);
    }
};

FOLIDEX_TEST_MAIN(TestDocumentOpen)
#include "tst_document_open.moc"
