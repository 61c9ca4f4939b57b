// The one writer for every user file: checked on the files it leaves (and does not leave) behind.
#include "TestSupport.h"
#include "vesk-util/vesk_pages.h"
#include "ws_atomic_save.h"
#include "ws_signature_write.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace folidex::test;

namespace {

// What the write hook saw of the temporary file, and the fault it injects.
int injectedError = 0;
int hookCalls = 0;
mode_t modeWhileWriting = 0;

int faultHook(int fd)
{
    struct stat st;
    if (hookCalls++ == 0 && ::fstat(fd, &st) == 0)
        modeWhileWriting = st.st_mode & 07777;
    return injectedError;
}

// A kill at the worst moment: the new version has its name beside the target, not yet renamed.
void killBeforeRename(const char*)
{
    ::raise(SIGKILL);
}

mode_t modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

class TestAtomicSave : public QObject
{
    Q_OBJECT

    fz_context* ctx = nullptr;
    QTemporaryDir dir;

    QByteArray read(const QString& p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Every name in the folder, hidden ones too: a stray temporary file shows here.
    QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A three-page document written over target through the atomic writer; the errno value of a
    // failure (-1 when MuPDF itself failed), 0 on success.
    int saveOver(const QString& target, const QString& source)
    {
        pdf_document* doc = nullptr;
        int result = 0;
        fz_var(doc);
        fz_var(result);
        const QByteArray src = QFile::encodeName(source);
        const QByteArray dst = QFile::encodeName(target);
        fz_try(ctx) {
            doc = pdf_open_document(ctx, src.constData());
            ws_save_document_atomic(ctx, doc, dst.constData(), nullptr);
        }
        fz_always(ctx)
            pdf_drop_document(ctx, doc);
        fz_catch(ctx)
            result = ws_atomic_last_error() ? ws_atomic_last_error() : -1;
        return result;
    }

private slots:
    void initTestCase()
    {
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        fz_register_document_handlers(ctx);
        QVERIFY(writePdf(dir.filePath("three.pdf"), 3));
    }
    void cleanupTestCase() { fz_drop_context(ctx); }
    void cleanup()
    {
        ws_atomic_set_write_hook(nullptr);
        injectedError = 0;
        hookCalls = 0;
        modeWhileWriting = 0;
    }

    void replacesWithTheTargetsModeFromTheStart()
    {
        // A private file is never readable by others, not even while its copy is being written.
        const QString folder = dir.filePath("mode");
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + "/private.pdf";
        QVERIFY(writePdf(target, 1));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0600) == 0);
        ws_atomic_set_write_hook(faultHook);
        QCOMPARE(saveOver(target, dir.filePath("three.pdf")), 0);
        QVERIFY(hookCalls > 0);
        QCOMPARE(int(modeWhileWriting), 0600);
        QCOMPARE(int(modeOf(target)), 0600);
        QVERIFY(qpdfCheck(target));
        QCOMPARE(pdfToText(target).count("Page "), 3);
        QCOMPARE(entries(folder), QStringList({ "private.pdf" }));

        // A new file gets the default mode of new files.
        const QString fresh = folder + "/fresh.pdf";
        const mode_t mask = ::umask(022);
        QCOMPARE(saveOver(fresh, dir.filePath("three.pdf")), 0);
        ::umask(mask);
        QCOMPARE(int(modeOf(fresh)), 0644);
    }

    void failuresLeaveTheOriginalAndNoStrayFile_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("disk full") << ENOSPC;
        QTest::newRow("quota") << EDQUOT;
        QTest::newRow("i/o error") << EIO;
    }
    void failuresLeaveTheOriginalAndNoStrayFile()
    {
        QFETCH(int, fault);
        const QString folder = dir.filePath(QString("fault-%1").arg(fault));
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + "/t.pdf";
        QVERIFY(writePdf(target, 1));
        const QByteArray before = read(target);
        injectedError = fault;
        ws_atomic_set_write_hook(faultHook);
        QCOMPARE(saveOver(target, dir.filePath("three.pdf")), fault);
        QCOMPARE(read(target), before);
        QCOMPARE(entries(folder), QStringList({ "t.pdf" }));

        // Merging into a new file fails the same way and leaves no file at all.
        const QByteArray a = QFile::encodeName(dir.filePath("three.pdf"));
        const char* paths[] = { a.constData() };
        QCOMPARE(vesk_merge_multi(ctx, paths, 1, QFile::encodeName(folder + "/merged.pdf").constData(), nullptr), -1);
        QCOMPARE(entries(folder), QStringList({ "t.pdf" }));
    }

    void linksAreWrittenThrough()
    {
        const QString folder = dir.filePath("links");
        QVERIFY(QDir().mkpath(folder + "/real"));
        const QString real = folder + "/real/doc.pdf";
        QVERIFY(writePdf(real, 1));
        const QString link = folder + "/link.pdf";
        QVERIFY(QFile::link("real/doc.pdf", link));
        QCOMPARE(saveOver(link, dir.filePath("three.pdf")), 0);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), QFileInfo(real).absoluteFilePath());
        QCOMPARE(pdfToText(real).count("Page "), 3);
        QVERIFY(qpdfCheck(real));
        QCOMPARE(entries(folder + "/real"), QStringList({ "doc.pdf" }));

        // A link to a file that does not exist yet creates that file, and the link stays.
        const QString dangling = folder + "/dangling.pdf";
        QVERIFY(QFile::link("real/new.pdf", dangling));
        QCOMPARE(saveOver(dangling, dir.filePath("three.pdf")), 0);
        QVERIFY(QFileInfo(dangling).isSymLink());
        QCOMPARE(pdfToText(folder + "/real/new.pdf").count("Page "), 3);
    }

    void readOnlyTargetsAreRefused()
    {
        // Refused by its mode even for a process that could write it anyway (root).
        const QString folder = dir.filePath("readonly");
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + "/ro.pdf";
        QVERIFY(writePdf(target, 1));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0444) == 0);
        const QByteArray before = read(target);
        QCOMPARE(saveOver(target, dir.filePath("three.pdf")), EACCES);
        QCOMPARE(read(target), before);
        QCOMPARE(int(modeOf(target)), 0444);
        QCOMPARE(entries(folder), QStringList({ "ro.pdf" }));

        const QByteArray a = QFile::encodeName(dir.filePath("three.pdf"));
        const char* paths[] = { a.constData() };
        QCOMPARE(vesk_merge_multi(ctx, paths, 1, QFile::encodeName(target).constData(), nullptr), -1);
        QCOMPARE(read(target), before);
    }

    void missingFolderAndFolderTargets()
    {
        QCOMPARE(saveOver(dir.filePath("no/such/folder/x.pdf"), dir.filePath("three.pdf")), ENOENT);
        QCOMPARE(saveOver(dir.filePath("three.pdf") + "/x.pdf", dir.filePath("three.pdf")), ENOTDIR);
        QCOMPARE(saveOver(dir.path(), dir.filePath("three.pdf")), EISDIR);
    }

    void unwritableFolder()
    {
        if (::geteuid() == 0)
            QSKIP("permissions do not bind root");
        const QString folder = dir.filePath("locked");
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + "/t.pdf";
        QVERIFY(writePdf(target, 1));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        QCOMPARE(saveOver(target, dir.filePath("three.pdf")), EACCES);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        QCOMPARE(entries(folder), QStringList({ "t.pdf" }));
    }

    void ownerAndGroupAreKept()
    {
        if (::geteuid() != 0)
            QSKIP("only root can give a file away");
        const QString folder = dir.filePath("owner");
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + "/theirs.pdf";
        QVERIFY(writePdf(target, 1));
        QVERIFY(::chown(QFile::encodeName(target).constData(), 65534, 65534) == 0);
        QCOMPARE(saveOver(target, dir.filePath("three.pdf")), 0);
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
        QCOMPARE(int(st.st_uid), 65534);
        QCOMPARE(int(st.st_gid), 65534);
    }

    void incrementalWriteKeepsTheOpenedBytes()
    {
        // The signer's incremental write goes through the same writer: the old bytes come first,
        // a link is written through, a fault leaves the original.
        const QString folder = dir.filePath("incremental");
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + "/doc.pdf";
        QVERIFY(writePdf(target, 2));
        const QString link = folder + "/link.pdf";
        QVERIFY(QFile::link("doc.pdf", link));
        const QByteArray before = read(target);
        const QByteArray path = QFile::encodeName(link);
        pdf_document* doc = nullptr;
        bool ok = true;
        fz_var(doc);
        fz_var(ok);
        fz_try(ctx) {
            doc = pdf_open_document(ctx, path.constData());
            pdf_obj* info = pdf_add_new_dict(ctx, doc, 1);
            pdf_dict_put_text_string(ctx, info, PDF_NAME(Title), "t");
            pdf_dict_put_drop(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info), info);
            ws_pdf_save_incremental(ctx, doc, path.constData());
        }
        fz_always(ctx)
            pdf_drop_document(ctx, doc);
        fz_catch(ctx)
            ok = false;
        QVERIFY2(ok, fz_caught_message(ctx));
        QVERIFY(QFileInfo(link).isSymLink());
        const QByteArray after = read(target);
        QVERIFY(after.size() > before.size());
        QCOMPARE(after.left(before.size()), before);
        QVERIFY(qpdfCheck(target));
        QCOMPARE(entries(folder), QStringList({ "doc.pdf", "link.pdf" }));
    }

    // A process killed between giving its copy a name and renaming it leaves that whole copy
    // beside the document; the next start removes it (and only what a dead process of ours
    // noted), and the document stays as it was.
    void leftoversOfKilledWritersAreRemoved()
    {
        const QString folder = dir.filePath("killed");
        const QString journal = dir.filePath("journal");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(journal));
        const QString target = folder + "/doc.pdf";
        QVERIFY(writePdf(target, 1));
        const QByteArray before = read(target);
        // Someone else's file of the same form, and a note of a process that still runs.
        QFile other(folder + "/.folidex-save-1-0-0");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QFile alive(journal + QString("/%1-7").arg(::getpid()));
        QVERIFY(alive.open(QIODevice::WriteOnly));
        alive.write(QFile::encodeName(folder + "/.folidex-save-1-0-0"));
        alive.close();

        const pid_t child = ::fork();
        if (child == 0) {
            ws_atomic_set_journal(QFile::encodeName(journal).constData());
            ws_atomic_set_rename_hook(killBeforeRename);
            saveOver(target, dir.filePath("three.pdf"));
            ::_exit(0);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        const QString stray = QString(".folidex-save-%1-").arg(child);
        QCOMPARE(entries(folder).filter(stray).size(), 1);
        QCOMPARE(entries(journal).size(), 2);

        QCOMPARE(ws_atomic_remove_leftovers(QFile::encodeName(journal).constData()), 1);
        QCOMPARE(entries(folder), QStringList({ ".folidex-save-1-0-0", "doc.pdf" }));
        QCOMPARE(read(target), before);
        QCOMPARE(entries(journal), QStringList({ QString("%1-7").arg(::getpid()) }));

        // A replacement that completes leaves no note behind.
        ws_atomic_set_journal(QFile::encodeName(journal).constData());
        QVERIFY(alive.remove());
        QCOMPARE(saveOver(target, dir.filePath("three.pdf")), 0);
        ws_atomic_set_journal(nullptr);
        QCOMPARE(entries(journal), QStringList());
        QCOMPARE(pdfToText(target).count("Page "), 3);
    }
};

FOLIDEX_TEST_MAIN(TestAtomicSave)
#include "tst_atomic_save.moc"
