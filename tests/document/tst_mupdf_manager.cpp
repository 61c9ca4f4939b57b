// The document registry, closing documents still shown in tabs, and the unsaved-documents prompt.
#include "FakeDocumentHost.h"
#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "WSMupdfManager.h"
#include "WSPathKey.h"
#include "WSPrompt.h"
#include "WSSignData.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/resource.h>

class TestMupdfManager : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    folidex::test::ScriptedPrompt prompt;
    WSMupdfManager* m = nullptr;

    QString makeFile(const QString& name, int pages = 1)
    {
        const QString path = dir.filePath(name);
        if (!QFile::exists(path))
            folidex::test::writePdf(path, pages);
        return path;
    }

private slots:
    void initTestCase()
    {
        m = WSMupdfManager::instance();
        QVERIFY(m->baseContext());
        QCOMPARE(WSMupdfManager::instance(), m);
        WSPrompt::setInstance(&prompt);
    }
    void cleanup()
    {
        m->closeAllDocuments();
        prompt.unsavedAsked.clear();
        prompt.warnings.clear();
    }

    // The engine starts with heap made present in one go: new small allocations on this thread
    // then take no page fault each. (The sanitizer's allocator keeps freed memory aside.)
    void heapReservedAtStart()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's allocator does not hand freed memory out again");
#else
        std::vector<char*> blocks;
        rusage before {};
        getrusage(RUSAGE_SELF, &before);
        for (int i = 0; i < 256; ++i) {
            char* block = static_cast<char*>(std::malloc(4000));
            std::memset(block, 1, 4000);
            blocks.push_back(block);
        }
        rusage after {};
        getrusage(RUSAGE_SELF, &after);
        for (char* block : blocks)
            std::free(block);
        // A megabyte of new heap would take about 250 faults.
        QVERIFY2(after.ru_minflt - before.ru_minflt < 64, qPrintable(QString::number(after.ru_minflt - before.ru_minflt)));
#endif
    }

    void oneDocumentPerFile()
    {
        const QString path = makeFile("a b#1.pdf");
        WSDocument* a = m->addDocument(QUrl::fromLocalFile(path));
        QVERIFY(a);
        QCOMPARE(a->parent(), m);
        // The same file in URL form, in plain-path form and with a redundant segment.
        QCOMPARE(m->addDocument(QUrl::fromLocalFile(path)), a);
        QCOMPARE(m->addDocument(QUrl(path)), a);
        QCOMPARE(m->addDocument(QUrl::fromLocalFile(dir.path() + "/./a b#1.pdf")), a);
        QCOMPARE(m->getDocWithFileUrl(QUrl::fromLocalFile(path)), a);
        // Letter case matters: another document.
        WSDocument* upper = m->addDocument(QUrl::fromLocalFile(dir.filePath("A B#1.pdf")));
        QVERIFY(upper && upper != a);
        // Even closed, a registered document is handed back as it is.
        QCOMPARE(a->openDocument(QUrl::fromLocalFile(path), ""), 1);
        a->closeDocument();
        QCOMPARE(m->addDocument(QUrl::fromLocalFile(path)), a);
    }

    void nonLocalUrls()
    {
        QSignalSpy errors(m, &WSMupdfManager::errorOccurred);
        QVERIFY(!m->addDocument(QUrl("https://example.invalid/a.pdf")));
        QVERIFY(!m->getDocWithFileUrl(QUrl("https://example.invalid/a.pdf")));
        m->closeDocument(QUrl("https://example.invalid/a.pdf"));
        QCOMPARE(errors.count(), 3);
        QCOMPARE(errors.first().first().toString(), QString("非本地文件"));
        QVERIFY(!m->getDocWithFileUrl(QUrl::fromLocalFile(dir.filePath("never.pdf"))));
        QVERIFY(!m->docHaveUnsavedData(QUrl::fromLocalFile(dir.filePath("never.pdf"))));
        QCOMPARE(m->saveDoc(QUrl::fromLocalFile(dir.filePath("never.pdf"))), -1);
    }

    void closeKeepsDocumentsShownInTabs()
    {
        const QString path = makeFile("shown.pdf");
        const QUrl url = QUrl::fromLocalFile(path);
        WSDocument* doc = m->addDocument(url);
        QCOMPARE(doc->openDocument(url, ""), 1);

        // The application answers which files its windows' tabs show.
        QStringList& shown = folidex::test::documentHost().shownKeys;
        shown = { WSPathKey::fromUrl(url) };
        const auto restore = qScopeGuard([&shown] { shown.clear(); });
        QPointer<WSDocument> alive(doc);

        m->closeDocument(url);
        QVERIFY(doc->isOpened());
        QCOMPARE(m->getDocWithFileUrl(url), doc);

        shown.clear();
        m->closeDocument(url);
        QVERIFY(!doc->isOpened());
        QVERIFY(!m->getDocWithFileUrl(url));
        // Shown nowhere, the object goes too: a closed tab gives its memory back.
        QTRY_VERIFY(alive.isNull());
        // The file opens again as a new document.
        WSDocument* again = m->addDocument(url);
        QVERIFY(again);
        QCOMPARE(again->openDocument(url, ""), 1);
    }

    void updateDocumentRekeys()
    {
        const QString oldPath = makeFile("old.pdf", 2);
        const QString newPath = makeFile("new.pdf", 4);
        const QString takenPath = makeFile("taken.pdf", 1);
        WSDocument* doc = m->addDocument(QUrl::fromLocalFile(oldPath));
        QCOMPARE(doc->openDocument(QUrl::fromLocalFile(oldPath), ""), 1);
        WSDocument* taken = m->addDocument(QUrl::fromLocalFile(newPath));
        QVERIFY(taken != doc);
        m->updateDocument(QUrl::fromLocalFile(oldPath), QUrl::fromLocalFile(newPath));
        QVERIFY(!m->getDocWithFileUrl(QUrl::fromLocalFile(oldPath)));
        QCOMPARE(m->getDocWithFileUrl(QUrl::fromLocalFile(newPath)), doc);
        QCOMPARE(doc->getFilePath(), newPath);
        QCOMPARE(doc->getPageCount(), 4);
        // An unknown old key does nothing.
        m->updateDocument(QUrl::fromLocalFile(dir.filePath("unknown.pdf")), QUrl::fromLocalFile(takenPath));
        QVERIFY(!m->getDocWithFileUrl(QUrl::fromLocalFile(takenPath)));
    }

    void unsavedPrompt()
    {
        const QString p1 = makeFile("d1.pdf"), p2 = makeFile("d2.pdf"), p3 = makeFile("d3.pdf");
        QList<WSDocument*> docs;
        for (const QString& p : { p1, p2, p3 }) {
            WSDocument* d = m->addDocument(QUrl::fromLocalFile(p));
            QCOMPARE(d->openDocument(QUrl::fromLocalFile(p), ""), 1);
            docs.append(d);
        }
        // Nothing dirty: no box at all.
        QVERIFY(m->checkAllDoc());
        QVERIFY(prompt.unsavedAsked.isEmpty());

        docs[0]->saver().pageChanges().cropped = true;
        docs[2]->saver().pageChanges().blankAdded = true;
        QVERIFY(m->docHaveUnsavedData(QUrl::fromLocalFile(p1)));
        QVERIFY(!m->docHaveUnsavedData(QUrl::fromLocalFile(p2)));

        prompt.unsavedAnswer = WSPrompt::Cancel;
        QVERIFY(!m->checkAllDoc());
        QCOMPARE(prompt.unsavedAsked, QList<int>({ 2 }));
        QVERIFY(docs[0]->haveSignData());

        // A window that alone shows d2 weighs only d2, which is clean.
        QVERIFY(m->checkDocuments({ p2 }));
        QCOMPARE(prompt.unsavedAsked.size(), 1);

        // A save that fails stops the quit instead of losing the edits.
        prompt.unsavedAnswer = WSPrompt::SaveAll;
        QVERIFY(!m->checkAllDoc());
        QCOMPARE(prompt.warnings.size(), 1);
        QVERIFY(docs[0]->haveSignData());

        prompt.unsavedAnswer = WSPrompt::DiscardAll;
        QVERIFY(m->checkDocuments({ p1 }));
        QVERIFY(!docs[0]->haveSignData());
        QVERIFY(docs[2]->haveSignData());
        QVERIFY(m->checkAllDoc());
        QVERIFY(!docs[2]->haveSignData());
    }

    void saveAllThatLeavesItemsPendingStopsTheQuit()
    {
        // The save itself succeeds (0) but cannot write one item, which stays pending: quitting
        // would lose it.
        folidex::test::documentHost().signedIn = true;
        const QString path = makeFile("pending.pdf");
        WSDocument* doc = m->addDocument(QUrl::fromLocalFile(path));
        QCOMPARE(doc->openDocument(QUrl::fromLocalFile(path), ""), 1);
        WSSignData* pic = doc->createSignData();
        pic->setSignType(WSSignType::ImageData);
        pic->setPageNumber(0);
        pic->setPageSize(doc->getPageSize(0));
        pic->setRectInPDF(QRectF(100, 100, 80, 40));
        pic->setPicUrl(QUrl("https://example.invalid/p.png"));
        doc->insertSignData(0, pic);

        prompt.unsavedAnswer = WSPrompt::SaveAll;
        QVERIFY(!m->checkAllDoc());
        QVERIFY(doc->haveSignData());
        QVERIFY(prompt.warnings.contains("有文档保存失败，已取消退出。"));
        folidex::test::documentHost().signedIn = false;
    }

    // Quitting with a new document whose save chooser the user closes: the quit stops, and the
    // box says so without calling it a failure.
    void cancelledSaveAsStopsTheQuitWithoutFailure()
    {
        folidex::test::FakeDocumentHost& host = folidex::test::documentHost();
        auto restore = qScopeGuard([&host] { host.reset(); });
        host.signedIn = true;
        const QString temp = dir.filePath("temporary");
        QVERIFY(QDir().mkpath(temp));
        host.temporaryFolders = QStringList { temp };
        const QString path = temp + "/new.pdf";
        QVERIFY(folidex::test::writePdf(path, 1));
        WSDocument* doc = m->addDocument(QUrl::fromLocalFile(path));
        QCOMPARE(doc->openDocument(QUrl::fromLocalFile(path), ""), 1);
        QVERIFY(doc->haveSignData());

        prompt.unsavedAnswer = WSPrompt::SaveAll;
        QVERIFY(!m->checkAllDoc());
        QCOMPARE(host.saveAsRequests, QStringList { path });
        QCOMPARE(prompt.warnings, QStringList { "文档未保存，已取消退出。" });
        QVERIFY(doc->haveSignData());
        QCOMPARE(doc->saveDocument(), int(WSDocument::SaveCancelled));
    }

    void fileOpenedRelay()
    {
        QSignalSpy opened(m, &WSMupdfManager::fileOpened);
        const QUrl url = QUrl::fromLocalFile(makeFile("relay.pdf"));
        m->handleFile(url);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().first().toUrl(), url);
    }
};

FOLIDEX_TEST_MAIN(TestMupdfManager)
#include "tst_mupdf_manager.moc"
