// The application object's handling of quit, close and open-file requests.
#include "TestSupport.h"
#include "MyApplication.h"
#include "WSMupdfManager.h"
#include "WSPrompt.h"

#include <QFileOpenEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {
// Prompt stub that counts how often it is asked about unsaved documents and always answers Cancel,
// so no dialog ever blocks the run.
class CancelPrompt : public WSPrompt
{
public:
    int asked = 0;
    UnsavedChoice askUnsavedDocuments(int) override
    {
        ++asked;
        return Cancel;
    }
};
}

class TestMyApplication : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    CancelPrompt prompt;

private slots:
    // Installs the stub before any test runs; it is a member, so it outlives every test that
    // quits.
    void initTestCase() { WSPrompt::setInstance(&prompt); }

    void closeIsConsumed()
    {
        QEvent close(QEvent::Close);
        QVERIFY(static_cast<MyApplication*>(qApp)->event(&close));
    }

    void quitWaitsForUnsavedDocuments()
    {
        const QString path = dir.filePath("dirty.pdf");
        QVERIFY(folidex::test::writePdf(path, 1));
        WSDocument* doc = WSMupdfManager::instance()->addDocument(QUrl::fromLocalFile(path));
        QCOMPARE(doc->openDocument(QUrl::fromLocalFile(path), ""), 1);
        // A pending crop makes the open document count as unsaved, so the quit request must
        // consult the prompt.
        doc->saver().pageChanges().cropped = true;

        QEvent quit(QEvent::Quit);
        QVERIFY(static_cast<MyApplication*>(qApp)->event(&quit)); // refused: the user chose "取消"
        // Exactly one question is expected for the one dirty document.
        QCOMPARE(prompt.asked, 1);
        QVERIFY(doc->isOpened());
        QVERIFY(doc->haveSignData());
        // Clears the pending change so later quits or teardown do not prompt again.
        doc->saver().pageChanges().cropped = false;
    }

    void fileOpenIsAnnouncedLater()
    {
        QSignalSpy opened(WSMupdfManager::instance(), &WSMupdfManager::fileOpened);
        const QUrl url = QUrl::fromLocalFile(dir.filePath("x.pdf"));
        QFileOpenEvent event(url);
        QVERIFY(static_cast<MyApplication*>(qApp)->event(&event));
        QCOMPARE(opened.count(), 0); // delivered through the event queue, not from the filter
        // Waits up to 2000 ms for the queued emission to arrive.
        QVERIFY(opened.wait(2000));
        QCOMPARE(opened.first().first().toUrl(), url);
    }
};

int main(int argc, char* argv[])
{
    // Runs before MyApplication is constructed so the application starts against the prepared test
    // home and services.
    folidex::test::prepareTestHome();
    folidex::test::installApplicationServices();
    MyApplication app(argc, argv);
    TestMyApplication tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_myapplication.moc"
