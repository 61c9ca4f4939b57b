// The password window and the page dialogs, driven through their fields against real documents.
#include "TestSupport.h"
#include "WSDocument.h"
#include "WSFileHelper.h"
#include "WSMupdfManager.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace folidex::test;

// Stands in for the application's message boxes.
class FakeMessageBox : public QObject
{
    Q_OBJECT
public:
    // Each call is recorded as "title|text", in order. An empty title leaves the text starting
    // with "|".
    QStringList texts;
    // Callable from QML under the registered singleton name. It always returns 1 and shows
    // nothing.
    Q_INVOKABLE int information(const QString& title, const QString& text)
    {
        texts << title + "|" + text;
        return 1;
    }
};

// One engine and one fake message box serve every test. Each open() writes a new PDF, and counter
// keeps the file names apart (d1.pdf, d2.pdf, ...).
class TestPageDialogs : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QQmlEngine engine;
    FakeMessageBox box;
    int counter = 0;

    fz_context* ctx() { return WSMupdfManager::instance()->baseContext(); }

    // Returns null unless openDocument gives exactly 1. The document is parented to the test
    // object and lives until it goes.
    WSDocument* open(int pages)
    {
        const QString path = dir.filePath(QStringLiteral("d%1.pdf").arg(++counter));
        writePdf(path, pages);
        auto* doc = new WSDocument(ctx(), this);
        if (doc->openDocument(QUrl::fromLocalFile(path), "") != 1)
            return nullptr;
        return doc;
    }

    // Loads the view straight from the source folder. The document is inserted after the extra
    // properties, so it replaces any "document" in extra.
    std::unique_ptr<QObject> window(const QString& name, WSDocument* doc, const QVariantMap& extra = {})
    {
        QQmlComponent component(&engine, QUrl::fromLocalFile(QStringLiteral(FOLIDEX_SOURCE_DIR "/qml/customComponents/") + name + ".qml"));
        QVariantMap props = extra;
        if (doc)
            props.insert("document", QVariant::fromValue<QObject*>(doc));
        std::unique_ptr<QObject> obj(component.createWithInitialProperties(props));
        if (!obj)
            qWarning() << component.errorString();
        return obj;
    }

    // Finds a child by objectName and sets a property on it. setProperty returns false for a
    // property the object does not declare, so a misspelled property name fails the check.
    void set(QObject* win, const char* child, const char* property, const QVariant& value)
    {
        QObject* o = win->findChild<QObject*>(child);
        QVERIFY2(o, child);
        QVERIFY(o->setProperty(property, value));
    }

    // Calls the QML function confirm. If the call fails, ok stays invalid and reads as false.
    bool confirm(QObject* win)
    {
        QVariant ok;
        QMetaObject::invokeMethod(win, "confirm", Q_RETURN_ARG(QVariant, ok));
        return ok.toBool();
    }

    // The message expected when page n does not exist, with an empty title: pageMissing(9) gives
    // |本文档中没有页码为"9"的页面.
    QString pageMissing(int n) { return QStringLiteral("|本文档中没有页码为\"%1\"的页面").arg(n); }

private slots:
    void initTestCase()
    {
        // Registered under ZIDed 1.0, so QML that imports that module gets the real file helper
        // and the fake message box.
        qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSFileHelper", WSFileHelper::instance());
        qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSMessageBox", &box);
    }
    // Runs before each test, so each comparison sees only that test's messages.
    void init() { box.texts.clear(); }

    void deleteWindow()
    {
        WSDocument* one = open(1);
        auto win = window("WSDeletePageWindow", one);
        QVERIFY(win);
        // A one-page document can never lose a page, so confirm refuses it with a message.
        QVERIFY(!confirm(win.get()));
        QCOMPARE(box.texts, QStringList { "|只有一页不能删除" });

        WSDocument* doc = open(5);
        win = window("WSDeletePageWindow", doc);
        set(win.get(), "rangeChoice", "checked", true);
        set(win.get(), "startField", "text", "1");
        set(win.get(), "endField", "text", "5");
        // Range 1–5 covers every page of five and is refused.
        QVERIFY(!confirm(win.get()));
        set(win.get(), "startField", "text", "4");
        set(win.get(), "endField", "text", "2");
        // A start after the end (4–2) is refused as a wrong range.
        QVERIFY(!confirm(win.get()));
        set(win.get(), "startField", "text", "2");
        set(win.get(), "endField", "text", "9");
        // End 9 is past page 5: the field is reset to 5 and the missing page is reported.
        QVERIFY(!confirm(win.get()));
        QCOMPARE(win->findChild<QObject*>("endField")->property("text").toString(), QString("5"));
        // Messages accumulate from the start of this test, in the order the refusals happened.
        QCOMPARE(box.texts, (QStringList { "|只有一页不能删除", "|不能删除所有页", "|请输入正确的页面范围", pageMissing(9) }));
        QCOMPARE(doc->getPageCount(), 5);

        set(win.get(), "endField", "text", "3");
        // Range 2–3 removes two pages: 5 − (3 − 2 + 1) = 3.
        QVERIFY(confirm(win.get()));
        QCOMPARE(doc->getPageCount(), 3);

        // The current page alone.
        WSDocument* other = open(4);
        // With no range chosen, only the current page is deleted: 4 pages become 3.
        other->setCurrentPage(2);
        win = window("WSDeletePageWindow", other);
        QVERIFY(confirm(win.get()));
        QCOMPARE(other->getPageCount(), 3);
    }

    void pageFieldResets()
    {
        WSDocument* doc = open(3);
        auto win = window("WSDeletePageWindow", doc);
        QObject* start = win->findChild<QObject*>("startField");
        QObject* end = win->findChild<QObject*>("endField");
        start->setProperty("text", "0");
        // check() pulls an out-of-range number back into 1..page count and reports the page it
        // could not find: 0 becomes 1 and 7 becomes 3.
        QMetaObject::invokeMethod(start, "check");
        end->setProperty("text", "7");
        QMetaObject::invokeMethod(end, "check");
        QCOMPARE(start->property("text").toString(), QString("1"));
        QCOMPARE(end->property("text").toString(), QString("3"));
        QCOMPARE(box.texts, (QStringList { pageMissing(0), pageMissing(7) }));
    }

    void rotateWindow()
    {
        WSDocument* doc = open(4);
        auto win = window("WSRotatePageWindow", doc);
        set(win.get(), "ccw180", "checked", true);
        set(win.get(), "rangeChoice", "checked", true);
        set(win.get(), "oddPages", "checked", true);
        set(win.get(), "startField", "text", "1");
        set(win.get(), "endField", "text", "4");
        // Odd pages of 1–4 are pages 1 and 3, which are indices 0 and 2. They turn −180 and index
        // 1 keeps 0.
        QVERIFY(confirm(win.get()));
        QCOMPARE(doc->getPageRotate(0), -180);
        QCOMPARE(doc->getPageRotate(1), 0);
        QCOMPARE(doc->getPageRotate(2), -180);

        // Empty range fields are refused.
        WSDocument* other = open(2);
        win = window("WSRotatePageWindow", other);
        set(win.get(), "rangeChoice", "checked", true);
        // Empty range fields read as page 0, which is reported as missing.
        QVERIFY(!confirm(win.get()));
        QCOMPARE(box.texts, QStringList { pageMissing(0) });
        // The current page, whatever the page set says.
        other->setCurrentPage(1);
        win = window("WSRotatePageWindow", other);
        set(win.get(), "oddPages", "checked", true);
        // With no range chosen, only the current page (index 1) turns, by the default −90, even
        // though oddPages is checked.
        QVERIFY(confirm(win.get()));
        QCOMPARE(other->getPageRotate(1), -90);
    }

    void insertWindow()
    {
        WSDocument* doc = open(2);
        // kind 2 inserts a blank page.
        auto win = window("WSInsertPage", doc, { { "kind", 2 }, { "subtitle", "插入：空白页面" } });
        QSignalSpy confirmed(win.get(), SIGNAL(confirmClicked()));
        set(win.get(), "pageField", "text", "5");
        // Page 5 does not exist in a two-page document, so the field falls back to 1.
        QVERIFY(!confirm(win.get()));
        QCOMPARE(box.texts, QStringList { pageMissing(5) });
        QCOMPARE(win->findChild<QObject*>("pageField")->property("text").toString(), QString("1"));
        set(win.get(), "beforeChoice", "checked", true);
        // Inserting before page 1 succeeds, emits confirmClicked once, and gives 3 pages.
        QVERIFY(confirm(win.get()));
        QCOMPARE(confirmed.count(), 1);
        QCOMPARE(doc->getPageCount(), 3);

        const QString source = dir.filePath("source.pdf");
        writePdf(source, 3, { QSizeF(200, 200), QSizeF(200, 200), QSizeF(200, 200) });
        WSDocument* target = open(2);
        // kind 0 inserts all three 200x200 pages of the source after page 1: 2 + 3 = 5 pages.
        win = window("WSInsertPage", target, { { "kind", 0 }, { "sourcePath", QUrl::fromLocalFile(source) } });
        set(win.get(), "pageField", "text", "1");
        QVERIFY(confirm(win.get()));
        QCOMPARE(target->getPageCount(), 5);
        // Index 1 is the first inserted page; index 0 is the original first page.
        QCOMPARE(target->getPageSize(1), QSizeF(200, 200));
        QCOMPARE(target->getPageSize(0), QSizeF(612, 792));
    }

    void passwordWindow()
    {
        WSDocument* doc = open(2);
        auto win = window("WSPasswordSetWindow", doc);
        QVERIFY(win);
        // 314 is the height with no open password; 354 below adds the old-password row.
        QCOMPARE(win->property("height").toInt(), 314);
        QSignalSpy messages(win.get(), SIGNAL(showMsg(QString, QString)));
        QObject* hint = win->findChild<QObject*>("hintLabel");

        set(win.get(), "openChoice", "checked", true);
        set(win.get(), "newField", "text", "abcde");
        set(win.get(), "repeatField", "text", "abcde");
        // Five characters are below the six-character minimum, so the hint shows that rule.
        QVERIFY(!confirm(win.get()));
        QCOMPARE(hint->property("text").toString(), QString("密码长度不得少于6个字符"));
        set(win.get(), "repeatField", "text", "abcdef");
        QVERIFY(!confirm(win.get()));
        QCOMPARE(hint->property("text").toString(), QString("2次密码输入不一致"));
        set(win.get(), "newField", "text", "abcdef");
        // Matching six-character entries set the password, send one showMsg and write it to the
        // file, which qpdf then opens with that password.
        QVERIFY(confirm(win.get()));
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.first().at(1).toString(), QString("已设置查看文件密码。"));
        QVERIFY(doc->haveOpenPassword());
        QCOMPARE(run("qpdf", { "--check", "--password=abcdef", doc->getFilePath() }), 0);

        // Removing it again asks for the old password first.
        win = window("WSPasswordSetWindow", doc);
        QCOMPARE(win->property("height").toInt(), 354);
        QSignalSpy again(win.get(), SIGNAL(showMsg(QString, QString)));
        QObject* oldError = win->findChild<QObject*>("oldError");
        set(win.get(), "openChoice", "checked", true);
        QVERIFY(!confirm(win.get()));
        QCOMPARE(oldError->property("text").toString(), QString("请输入旧密码"));
        set(win.get(), "oldField", "text", "wrong!");
        // The old password is checked: an empty entry and a wrong entry each set their own error
        // text.
        QVERIFY(!confirm(win.get()));
        QCOMPARE(oldError->property("text").toString(), QString("密码不正确"));
        set(win.get(), "oldField", "text", "abcdef");
        QVERIFY(confirm(win.get()));
        QCOMPARE(again.first().at(1).toString(), QString("已清除查看文件密码。"));
        QVERIFY(!doc->haveOpenPassword());
        QString out;
        // After clearing, qpdf must report the file as not encrypted.
        run("qpdf", { "--show-encryption", doc->getFilePath() }, &out);
        QVERIFY2(out.contains("File is not encrypted"), qPrintable(out));
    }

    void cropWindow()
    {
        const QString path = dir.filePath("crop.pdf");
        writePdf(path, 4, { QSizeF(400, 600), QSizeF(400, 600), QSizeF(400, 600), QSizeF(400, 600) });
        auto* doc = new WSDocument(ctx(), this);
        QCOMPARE(doc->openDocument(QUrl::fromLocalFile(path), ""), 1);
        // A rectangle of 100,60 200x300 on a 400x600 page gives margins left 100, top 60, right
        // 400 − 100 − 200 = 100, and bottom 600 − 60 − 300 = 240. pageNumber 1 shows as page 2.
        const QVariantMap item { { "rectInPDF", QRectF(100, 60, 200, 300) }, { "pageNumber", 1 } };
        auto win = window("WSCropSetWindow", doc, { { "cropItem", item } });
        QVERIFY(win);
        // The margins are page points, as the crop box is written (the preview is 360 pixels wide).
        QCOMPARE(win->findChild<QObject*>("leftBox")->property("value").toInt(), 100);
        QCOMPARE(win->findChild<QObject*>("topBox")->property("value").toInt(), 60);
        QCOMPARE(win->findChild<QObject*>("rightBox")->property("value").toInt(), 100);
        QCOMPARE(win->findChild<QObject*>("bottomBox")->property("value").toInt(), 240);
        QCOMPARE(win->findChild<QObject*>("startField")->property("text").toString(), QString("2"));
        // A margin typed in points crops that many points.
        set(win.get(), "bottomBox", "value", 200);
        QVERIFY(confirm(win.get()));
        // Bottom margin 200 leaves 400 − 100 − 100 = 200 by 600 − 60 − 200 = 340. Page index 0 is
        // untouched.
        QCOMPARE(doc->getPageSize(1), QSizeF(200, 340));
        QCOMPARE(doc->getPageSize(0), QSizeF(400, 600));

        // All pages, odd indices only.
        win = window("WSCropSetWindow", doc, { { "cropItem", QVariantMap { { "rectInPDF", QRectF(0, 0, 200, 300) }, { "pageNumber", 0 } } } });
        set(win.get(), "allChoice", "checked", true);
        set(win.get(), "evenPages", "checked", true);
        QVERIFY(confirm(win.get()));
        QCOMPARE(doc->getPageSize(0), QSizeF(400, 600));
        // With evenPages, page numbers 2 and 4 (indices 1 and 3) are cropped. Index 3 becomes the
        // 200x300 rectangle, while indices 0 and 2 stay 400x600.
        QCOMPARE(doc->getPageSize(3), QSizeF(200, 300));
        QCOMPARE(doc->getPageSize(2), QSizeF(400, 600));

        // A margin that leaves no rectangle is walked back; the ratio box moves all four.
        win = window("WSCropSetWindow", doc, { { "cropItem", QVariantMap { { "rectInPDF", QRectF(100, 60, 200, 300) }, { "pageNumber", 2 } } } });
        QObject* left = win->findChild<QObject*>("leftBox");
        left->setProperty("value", 450);
        // A left margin of 450 leaves no width; it is walked back to 400 − right 100 = 300.
        QCOMPARE(left->property("value").toInt(), 300);
        set(win.get(), "keepRatio", "checked", true);
        left->setProperty("value", 40);
        // With keepRatio checked, changing the left margin to 40 sets the top and bottom margins
        // to 40 as well.
        QCOMPARE(win->findChild<QObject*>("bottomBox")->property("value").toInt(), 40);
        QCOMPARE(win->findChild<QObject*>("topBox")->property("value").toInt(), 40);
    }

    // The preview reads the page picture from the cache folder, wherever the user's cache is.
    void cropPreviewInAnOddlyNamedCache()
    {
        const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
        // Puts the cache variable back when the test ends, so later tests use the usual cache.
        const auto restore = qScopeGuard([oldCache] { qputenv("XDG_CACHE_HOME", oldCache); });
        // The folder name holds CJK text, a space and characters that have meaning in URLs, so the
        // image source must be built as a real file URL for the file to be found.
        const QString cache = dir.filePath(QStringLiteral("缓存 #1 %41 ?x"));
        QVERIFY(QDir().mkpath(cache));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));

        auto* doc = open(2);
        QVERIFY(doc);
        const QVariantMap item { { "rectInPDF", QRectF(10, 10, 100, 100) }, { "pageNumber", 1 } };
        auto win = window("WSCropSetWindow", doc, { { "cropItem", item } });
        QVERIFY(win);
        auto* image = win->findChild<QObject*>("previewImage");
        QVERIFY(image);
        const QUrl source = image->property("source").toUrl();
        QVERIFY2(source.isLocalFile(), qPrintable(source.toString()));
        // The preview file must be inside the chosen cache folder and must exist.
        QVERIFY2(source.toLocalFile().startsWith(cache + '/'), qPrintable(source.toLocalFile()));
        QVERIFY(QFileInfo(source.toLocalFile()).isFile());
        QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
        QVERIFY(image->property("sourceSize").toSize().width() > 0);

        // Another page: the picture of that page.
        QVERIFY(win->setProperty("previewPage", 0));
        const QUrl other = image->property("source").toUrl();
        QVERIFY2(other.toLocalFile().endsWith("/page_0_thum.jpg"), qPrintable(other.toString()));
        QTRY_COMPARE(image->property("status").toInt(), 1);
    }

    void saveSmallerWindow()
    {
        // Made without a document: this window needs none, and only its title is checked.
        auto win = window("WSSaveSmallerFile", nullptr);
        QVERIFY(win);
        QCOMPARE(win->property("title").toString(), QString("减小文件大小"));
    }
};

FOLIDEX_TEST_MAIN(TestPageDialogs)
#include "tst_page_dialogs.moc"
