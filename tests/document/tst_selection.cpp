// One selection across all pages, clearing it drops empty text boxes, and deletion removes new
// items at once but only marks annotations the file holds.
#include "TestSupport.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSPrompt.h"
#include "WSSignData.h"
#include "items/ItemSelection.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

// Answers the edit-password question from a script and counts the questions.
class ScriptedPrompt : public WSPrompt
{
public:
    QString answer;
    bool accept = false;
    int asked = 0;
    // Ignores the title and label, stores accept through ok, which must not be null, and returns
    // answer; asked lets tests count the questions.
    QString askPassword(const QString&, const QString&, bool* ok) override
    {
        ++asked;
        *ok = accept;
        return answer;
    }
    // Warnings are dropped so no dialog can block a test run.
    void warn(const QString&) override { }
    void warning(const QString&, const QString&) override { }
};

class TestSelection : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // A four-page PDF written once in initTestCase; each test opens its own document from it.
    QString pdfPath;

    // Returns null when openDocument reports zero or fewer pages, so callers fail on QVERIFY(doc)
    // instead of dereferencing null.
    std::unique_ptr<WSDocument> openDoc()
    {
        auto doc = std::make_unique<WSDocument>(WSMupdfManager::instance()->baseContext(), nullptr);
        if (doc->openDocument(QUrl::fromLocalFile(pdfPath), QString()) <= 0)
            return nullptr;
        return doc;
    }

    // annotNum 0 marks an item made in the session; a non-zero value, as 12 in deletion, stands
    // for an annotation the file already holds.
    static WSSignData* add(WSDocument* doc, WSSignType::Type type, int page, int annotNum = 0)
    {
        WSSignData* d = doc->createSignData();
        d->setSignType(type);
        d->setPageNumber(page);
        d->setAnnotNum(annotNum);
        doc->insertSignData(page, d);
        return d;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        pdfPath = dir.filePath("four.pdf");
        QVERIFY(folidex::test::writePdf(pdfPath, 4));
    }

    void selectAcrossPages()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        WSSignData* a = add(doc.get(), WSSignType::AnnotRectData, 1);
        WSSignData* b = add(doc.get(), WSSignType::AnnotData, 3);
        a->setIsSelect(true); // inserting deselects everything else
        // The spies are made after the setup, so only the selectSignData call below is counted.
        QSignalSpy changed(doc.get(), &WSDocument::signDataChanged);
        QSignalSpy selected(doc.get(), &WSDocument::selectSignDataChanged);
        doc->selectSignData(b);
        QVERIFY(b->getIsSelect());
        QVERIFY(!a->getIsSelect());
        // Changing the selection reports page 1, where a lost its selection, then page 3, where b
        // gained it, and emits one selection change.
        QCOMPARE(folidex::test::firstIntArgs(changed), QList<int>({ 1, 3 }));
        QCOMPARE(selected.size(), 1);
        // Selecting it again changes nothing.
        changed.clear();
        doc->selectSignData(b);
        QVERIFY(changed.isEmpty());
    }

    void clearingDropsEmptyTexts()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        WSSignData* empty = add(doc.get(), WSSignType::TextData, 0);
        WSSignData* text = add(doc.get(), WSSignType::TextData, 0);
        text->setText("hello");
        WSSignData* freeText = add(doc.get(), WSSignType::AnnotFreeTextData, 2);
        for (WSSignData* d : { empty, text, freeText })
            d->setIsSelect(true);
        QSignalSpy cancelled(doc.get(), &WSDocument::allSignDataCancled);
        // Passing nullptr clears the whole selection across pages, which also removes selected
        // text items with no text.
        doc->selectSignData(nullptr);
        const QObjectList page0 = doc->getSignDataWithPage(0);
        QCOMPARE(page0.size(), 1);
        QCOMPARE(page0.first(), text);
        QVERIFY(!text->getIsSelect());
        QVERIFY(doc->getSignDataWithPage(2).isEmpty());
        // At least one cancel signal is required, not an exact count.
        QVERIFY(cancelled.size() >= 1);
    }

    void deletion()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        WSSignData* imported = add(doc.get(), WSSignType::AnnotRectData, 0, 12);
        WSSignData* fresh = add(doc.get(), WSSignType::AnnotRectData, 0);
        WSSignData* pic = add(doc.get(), WSSignType::ImageData, 0);
        QSignalSpy cancelled(doc.get(), &WSDocument::allSignDataCancled);
        // An annotation from the file is only marked deleted and stays in the page list, so the
        // count stays 3.
        doc->deleteSignData(imported);
        QVERIFY(imported->getHasDelete());
        QCOMPARE(doc->getSignDataWithPage(0).size(), 3);
        doc->deleteSignData(fresh);
        doc->deleteSignData(pic);
        QCOMPARE(doc->getSignDataWithPage(0), QObjectList({ imported }));
        // Each of the three deletions emits the cancel signal once.
        QCOMPARE(cancelled.size(), 3);
    }

    // Deleting reaches the file for the kinds the save writes as annotations (cloud and polygon
    // kinds are never made); clearing the selection throws away text items without text.
    void deletionAndClearingRules()
    {
        // Every type from TextData to CropData is checked against the rule; type 0 is checked
        // apart below.
        for (int type = WSSignType::TextData; type <= WSSignType::CropData; ++type) {
            const bool annotation = type >= WSSignType::AnnotData && type <= WSSignType::AnnotHighlightData
                && type != WSSignType::AnnotCloudData && type != WSSignType::AnnotDuobianData
                && type != WSSignType::AnnotLinesData;
            QCOMPARE(ItemSelection::deletedInFile(type), annotation);
        }
        QVERIFY(!ItemSelection::deletedInFile(0));

        // TextData is judged by its text only and AnnotFreeTextData by its content only; other
        // kinds such as AnnotData never count as empty.
        WSSignData item;
        item.setSignType(WSSignType::TextData);
        QVERIFY(ItemSelection::emptyText(item));
        item.setContent("note text is not the stamp's text");
        QVERIFY(ItemSelection::emptyText(item));
        item.setText("x");
        QVERIFY(!ItemSelection::emptyText(item));
        item.setSignType(WSSignType::AnnotFreeTextData);
        QVERIFY(!ItemSelection::emptyText(item));
        item.setContent(QString());
        QVERIFY(ItemSelection::emptyText(item));
        item.setSignType(WSSignType::AnnotData);
        QVERIFY(!ItemSelection::emptyText(item));
    }

    // A file with an edit password not entered yet asks for it; cancelling keeps the item as it is.
    void editPasswordGate()
    {
        const QString locked = dir.filePath("locked.pdf");
        // An empty user password with an owner password lets the file open without asking while
        // still having an edit password.
        QVERIFY(folidex::test::qpdfEncrypt(pdfPath, locked, QString(), "owner-pw", 256));
        auto doc = std::make_unique<WSDocument>(WSMupdfManager::instance()->baseContext(), nullptr);
        QVERIFY(doc->openDocument(QUrl::fromLocalFile(locked), QString()) > 0);
        QVERIFY(doc->haveEditPassword());
        WSSignData* note = add(doc.get(), WSSignType::AnnotData, 0);

        ScriptedPrompt prompt;
        WSPrompt::setInstance(&prompt);
        // With accept false both the selection and the deletion ask once and are refused, so the
        // item stays unselected and in place.
        doc->selectSignData(note);
        QVERIFY(!note->getIsSelect());
        doc->deleteSignData(note);
        QCOMPARE(doc->getSignDataWithPage(0).size(), 1);
        QCOMPARE(prompt.asked, 2);

        prompt.accept = true;
        prompt.answer = "owner-pw";
        // Accepted with the right password, the fresh item (annotNum 0) is removed at once.
        doc->deleteSignData(note);
        QVERIFY(doc->getSignDataWithPage(0).isEmpty());
        // Cleared because prompt lives on this function's stack and is gone once the test returns.
        WSPrompt::setInstance(nullptr);
    }
};

FOLIDEX_TEST_MAIN(TestSelection)
#include "tst_selection.moc"
