// The main window against real documents: opening once per window in either path form, the
// password queue, the ":n" suffixes across windows, closing tabs and windows through the
// unsaved-documents check, and the drop filter.
#include "TestSupport.h"
#include "../document/ContentPdf.h"
#include "../document/DamagedPdf.h"

#include "PdfImageItem.h"
#include "QmlViews.h"
#include "WSFileDialogHelper.h"
#include "WSFileHelper.h"
#include "WSFileStorageManager.h"
#include "WSPrompt.h"
#include "WSOpenFlow.h"
#include "WSTabListModel.h"
#include "WSWindowManager.h"
#include "ZIDedPageLayout.h"

#include <QColor>
#include <QFileInfo>
#include <QJSValue>
#include <QPrinter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>

namespace {

// Answers every box and records what it was asked.
class FakePrompt : public WSPrompt
{
public:
    int messageBox(MessageKind kind, const QString& title, const QString& text) override
    {
        asked << QStringLiteral("%1|%2|%3").arg(int(kind)).arg(title, text);
        return kind == SaveDiscardCancel ? saveAnswer : 1;
    }
    UnsavedChoice askUnsavedDocuments(int count) override
    {
        asked << QStringLiteral("unsaved|%1").arg(count);
        return unsavedAnswer;
    }
    void warn(const QString& text) override { asked << QStringLiteral("warn|") + text; }
    QStringList asked;
    int saveAnswer = 2;
    UnsavedChoice unsavedAnswer = Cancel;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    FakePrompt prompt;
    QQmlApplicationEngine* engine = nullptr;
    WSWindowManager* manager = nullptr;

    QString file(const QString& name, int pages = 2)
    {
        const QString path = dir.filePath(name);
        if (!QFile::exists(path))
            folidex::test::writePdf(path, pages);
        return path;
    }
    QString encrypted(const QString& name, const QString& password)
    {
        const QString plain = file(QStringLiteral("plain-") + name);
        const QString path = dir.filePath(name);
        if (!QFile::exists(path))
            folidex::test::qpdfEncrypt(plain, path, password, password + QStringLiteral("-owner"), 256);
        return path;
    }
    static QString url(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

    QQuickWindow* window(int i) const
    {
        const QList<QObject*> windows = manager->getWindows();
        return i < windows.size() ? qobject_cast<QQuickWindow*>(windows.at(i)) : nullptr;
    }
    static WSTabListModel* tabModel(QQuickWindow* w) { return w->findChild<WSTabListModel*>(QStringLiteral("tabModel")); }
    static QObject* child(QQuickWindow* w, const char* name) { return w->property(name).value<QObject*>(); }

    // Each tab as "title+suffix" (with " (已加密)" when protected).
    static QStringList tabs(QQuickWindow* w)
    {
        QStringList result;
        WSTabListModel* model = tabModel(w);
        for (int i = 0; i < model->count(); ++i) {
            const QVariantMap row = model->get(i);
            result << row.value("wtitle").toString() + (row.value("havePWD").toBool() ? " (已加密)" : "")
                    + row.value("suffix").toString();
        }
        return result;
    }
    static QString tabPath(QQuickWindow* w, int i) { return tabModel(w)->filePath(i); }

    static void open(QQuickWindow* w, const QStringList& files)
    {
        QVariantList list;
        for (const QString& f : files)
            list << f;
        QVERIFY(QMetaObject::invokeMethod(w, "preOpenFile", Q_ARG(QVariant, QVariant(list))));
    }
    static void call(QQuickWindow* w, const char* method, const QVariant& a)
    {
        QVERIFY(QMetaObject::invokeMethod(w, method, Q_ARG(QVariant, a)));
    }
    static void call(QQuickWindow* w, const char* method, const QVariant& a, const QVariant& b)
    {
        QVERIFY(QMetaObject::invokeMethod(w, method, Q_ARG(QVariant, a), Q_ARG(QVariant, b)));
    }

    // Waits for the password dialog to be open on `path`.
    bool waitForPasswordDialog(QQuickWindow* w, const QString& path)
    {
        QObject* dialog = child(w, "pwdDialog");
        return QTest::qWaitFor([&]() {
            return dialog->property("opened").toBool() && dialog->property("data").toString() == url(path);
        });
    }
    void answerPassword(QQuickWindow* w, const QString& text)
    {
        QObject* dialog = child(w, "pwdDialog");
        dialog->setProperty("text", text);
        QMetaObject::invokeMethod(dialog, "confirm");
    }

    static void signIn(bool on) { WSAppSettings::instance()->user()->setToken(on ? QStringLiteral("tok") : QString()); }

    // Closes every tab (discarding) and every window but the first.
    void reset()
    {
        prompt.saveAnswer = 1;
        prompt.unsavedAnswer = WSPrompt::DiscardAll;
        while (manager->getWindows().size() > 1) {
            QQuickWindow* w = window(manager->getWindows().size() - 1);
            w->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QQuickWindow* first = window(0);
        while (tabModel(first)->property("count").toInt() > 0)
            QMetaObject::invokeMethod(first, "closeFile", Q_ARG(QVariant, 0), Q_ARG(QVariant, tabPath(first, 0)));
        // A preferences window a sign-in gate opened is modal: it would take the next test's clicks.
        for (QWindow* other : QGuiApplication::topLevelWindows()) {
            if (other->isVisible() && other->title() == QStringLiteral("首选项"))
                other->close();
        }
        QCoreApplication::processEvents();
        prompt.asked.clear();
        prompt.saveAnswer = 2;
        prompt.unsavedAnswer = WSPrompt::Cancel;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        WSPrompt::setInstance(&prompt);
        folidex::test::registerViewTypes();
        engine = new QQmlApplicationEngine(this);
        manager = new WSWindowManager(engine, this);
        manager->setMainWindowUrl(folidex::test::viewUrl(QStringLiteral("Main.qml")));
        engine->load(folidex::test::viewUrl(QStringLiteral("Main.qml")));
        QCOMPARE(manager->getWindows().size(), 1);
        QCOMPARE(window(0)->title(), QStringLiteral("主页"));
        window(0)->setProperty("keepRunningOnLastClose", true);
    }

    void cleanup() { reset(); }

    void cleanupTestCase()
    {
        reset();
        delete engine;
        engine = nullptr;
    }

    // The flow a window opens files with, on its own tab list: a protected file without its
    // password waits in the queue once, a wrong password is said and the file stays closed, the
    // right one opens it as a locked tab; what cannot be read fails and leaves no registry entry.
    void openFlowOutcomes()
    {
        WSTabListModel tabs;
        WSOpenFlow flow;
        flow.setTabModel(&tabs);
        const QString locked = url(encrypted(QStringLiteral("flow.pdf"), QStringLiteral("pw")));
        const QString other = url(encrypted(QStringLiteral("flow2.pdf"), QStringLiteral("pw2")));
        QCOMPARE(flow.open(locked, QString(), false, QString()), int(WSOpenFlow::NeedsPassword));
        QCOMPARE(flow.open(other, QString(), false, QString()), int(WSOpenFlow::NeedsPassword));
        QCOMPARE(flow.open(locked, QString(), false, QString()), int(WSOpenFlow::NeedsPassword));
        QCOMPARE(flow.waiting(), QStringList({ locked, other }));
        QVERIFY(!WSMupdfManager::instance()->getDocWithFileUrl(QUrl(locked)));

        QCOMPARE(flow.open(locked, QStringLiteral("nope"), false, QString()), int(WSOpenFlow::WrongPassword));
        QCOMPARE(tabs.count(), 0);
        QCOMPARE(flow.open(locked, QStringLiteral("pw"), false, QString()), int(WSOpenFlow::Opened));
        QCOMPARE(flow.openedRow(), 0);
        QCOMPARE(tabs.get(0).value("havePWD").toBool(), true);
        QCOMPARE(tabs.get(0).value("wtitle").toString(), QStringLiteral("flow.pdf"));
        QCOMPARE(flow.nextWaiting(), other);
        QCOMPARE(flow.nextWaiting(), QString());
        QVERIFY(flow.waiting().isEmpty());

        // A temporary file is titled as asked.
        const QString temp = url(file(QStringLiteral("temp-flow.pdf")));
        QCOMPARE(flow.open(temp, QString(), true, QStringLiteral("新建文档")), int(WSOpenFlow::Opened));
        QCOMPARE(tabs.get(flow.openedRow()).value("wtitle").toString(), QStringLiteral("新建文档"));

        const QString missing = url(dir.filePath(QStringLiteral("gone.pdf")));
        QCOMPARE(flow.open(missing, QString(), false, QString()), int(WSOpenFlow::Failed));
        QVERIFY(!WSMupdfManager::instance()->getDocWithFileUrl(QUrl(missing)));

        // Renamed on disk: the tab and the registry follow.
        const QString renamed = url(dir.filePath(QStringLiteral("flow-renamed.pdf")));
        QCOMPARE(flow.renameDocument(locked, renamed), 0);
        QCOMPARE(tabs.rowOf(renamed), 0);
        QCOMPARE(flow.renameDocument(missing, renamed), -1);
        for (const QString& key : { renamed, temp })
            WSMupdfManager::instance()->closeDocument(QUrl(key));
    }

    // "file:///…/a%20b%231.pdf" and "/…/a b#1.pdf" are one file: one tab, one registry entry,
    // one recent-files record; opening it again selects its tab.
    // The tab list on its own: keys in either form, selection and title, the ":n" marks across
    // windows, renaming, and which documents only one window shows.
    void tabListModel()
    {
        WSTabListModel first;
        WSTabListModel second;
        const QString a = dir.filePath("a #1.pdf");
        const QString b = dir.filePath("b.pdf");
        QCOMPARE(first.windowTitle(), QString("主页"));
        QCOMPARE(first.fileKeys({ QUrl::fromLocalFile(a), a, QString("https://example.invalid/x.pdf"), b }),
                 QStringList({ url(a), url(b) }));
        QCOMPARE(first.addDocumentTab(a, "a #1.pdf", false), 0);
        first.append({ { "type", 2 }, { "wfilePath", url(dir.filePath("merge.pdf")) }, { "wtitle", "合并" } });
        QCOMPARE(first.addDocumentTab(url(b), "b.pdf", true), 2);
        QCOMPARE(first.rowOf(a), 0);
        QCOMPARE(first.rowOf(dir.path() + "/./b.pdf"), 2);
        QCOMPARE(first.rowOf(dir.filePath("merge.pdf")), -1); // the merge tab is no document
        QCOMPARE(first.mergeRow(), 1);
        QCOMPARE(first.notOpen({ url(a), url(dir.filePath("c.pdf")) }), QStringList({ url(dir.filePath("c.pdf")) }));
        // Dropped entries: PDF files by suffix in any case, URLs and texts alike.
        QCOMPARE(first.pdfFiles({ QUrl::fromLocalFile(a), QString("file:///x/B.PDF"), QString("file:///x/c.pdf.txt"),
                                  QUrl::fromLocalFile(dir.filePath("pdf")), QString() }),
                 QStringList({ QUrl::fromLocalFile(a).toString(), QString("file:///x/B.PDF") }));

        first.select(2);
        QCOMPARE(first.selectedFilePath(), url(b));
        QCOMPARE(first.windowTitle(), QString("b.pdf (已加密)"));
        first.select(1);
        QCOMPARE(first.windowTitle(), QString("合并"));
        QCOMPARE(first.tabText(1), QString("创建文件..."));
        QCOMPARE(first.selectedFilePath(), QString());

        // The same file in two windows: ":1" in the first, ":2" in the second; the menu lists
        // the document tabs of both.
        second.addDocumentTab(a, "a #1.pdf", false);
        const QVariantList menu = first.refreshSuffixes({ QVariant::fromValue<QObject*>(&first),
                                                          QVariant::fromValue<QObject*>(&second) });
        QCOMPARE(menu.size(), 3);
        QCOMPARE(first.tabText(0), QString("a #1.pdf:1"));
        QCOMPARE(second.tabText(0), QString("a #1.pdf:2"));
        QCOMPARE(menu.at(2).toMap().value("wsection").toInt(), 1);
        QCOMPARE(menu.at(2).toMap().value("suffix").toString(), QString(":2"));
        QVERIFY(first.shownElsewhere(a));
        QVERIFY(!first.shownElsewhere(b));
        QCOMPARE(first.ownDocumentKeys(), QStringList({ b }));
        QVERIFY(WSTabListModel::isShownAnywhere(a));

        // A renamed file keeps its tab; removing rows keeps the selection on its row.
        first.select(2);
        QCOMPARE(first.renameFile(b, dir.filePath("d.pdf")), 2);
        QCOMPARE(first.windowTitle(), QString("d.pdf (已加密)"));
        first.setHavePWD(2, false);
        QCOMPARE(first.windowTitle(), QString("d.pdf"));
        first.remove(0);
        QCOMPARE(first.selectedRow(), 1);
        first.remove(1);
        QCOMPARE(first.selectedRow(), -1);
        QCOMPARE(first.windowTitle(), QString("主页"));
        second.clear();
        QVERIFY(!WSTabListModel::isShownAnywhere(a));
    }

    void opensOncePerWindowInEitherForm()
    {
        QQuickWindow* w = window(0);
        const QString path = file(QStringLiteral("a b#1.pdf"));
        const QString other = file(QStringLiteral("other.pdf"));
        open(w, { url(path) });
        open(w, { other });
        open(w, { path });
        QCOMPARE(tabs(w), (QStringList { "a b#1.pdf", "other.pdf" }));
        QCOMPARE(tabPath(w, 0), url(path));
        QCOMPARE(w->title(), QStringLiteral("a b#1.pdf"));
        QCOMPARE(w->property("currentPageIndex").toInt(), 1);
        QCOMPARE(WSMupdfManager::instance()->registeredPaths().count(path), 1);
        // A save makes every window refresh its tabs and menus.
        QSignalSpy refreshed(manager, &WSWindowManager::windowDidOpenOrCloseFile);
        emit WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(path))->saveChanged();
        QCOMPARE(refreshed.count(), 1);
        int records = 0;
        for (const QVariant& v : WSFileStorageManager::instance()->getAllFiles())
            records += v.toMap().value("filePath").toString() == url(path) ? 1 : 0;
        QCOMPARE(records, 1);
        // The reader shows the document with its pages.
        QVariant reader;
        QVERIFY(QMetaObject::invokeMethod(w, "readerFor", Q_RETURN_ARG(QVariant, reader), Q_ARG(QVariant, path)));
        QObject* readerObject = reader.value<QObject*>();
        QVERIFY(readerObject);
        QCOMPARE(readerObject->property("document").value<QObject*>(),
                 WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(path)));

        // A file announced to the application opens in every window.
        manager->createNewWindow(other);
        QCOMPARE(manager->getWindows().size(), 2);
        const QString third = file(QStringLiteral("third.pdf"));
        emit WSMupdfManager::instance()->fileOpened(QUrl::fromLocalFile(third));
        QCOMPARE(tabs(window(0)), (QStringList { "a b#1.pdf", "other.pdf:1", "third.pdf:1" }));
        QCOMPARE(tabs(window(1)), (QStringList { "other.pdf:2", "third.pdf:2" }));
    }

    // Three files, two protected: the plain one opens at once, then the dialog asks for the
    // first protected file until it opens (empty and wrong answers ask again), then the second.
    void passwordQueue()
    {
        QQuickWindow* w = window(0);
        const QString plain = file(QStringLiteral("p.pdf"));
        const QString one = encrypted(QStringLiteral("e1.pdf"), QStringLiteral("one"));
        const QString two = encrypted(QStringLiteral("e2.pdf"), QStringLiteral("two"));
        open(w, { url(one), url(plain), url(two) });
        QCOMPARE(tabs(w), QStringList { "p.pdf" });
        QVERIFY(waitForPasswordDialog(w, one));
        QCOMPARE(child(w, "pwdDialog")->property("csSubTitle").toString(), QStringLiteral("e1"));
        // Nothing waits in the registry for a file that did not open.
        QVERIFY(!WSMupdfManager::instance()->registeredPaths().contains(one));

        answerPassword(w, "");
        QCOMPARE(prompt.asked.last(), QStringLiteral("1|提示|请输入密码"));
        QVERIFY(waitForPasswordDialog(w, one));
        answerPassword(w, QStringLiteral("wrong"));
        QCOMPARE(prompt.asked.last(), QStringLiteral("2|提示|密码校验失败"));
        QVERIFY(waitForPasswordDialog(w, one));
        QCOMPARE(tabs(w), QStringList { "p.pdf" });

        answerPassword(w, QStringLiteral("one"));
        QCOMPARE(tabs(w), (QStringList { "p.pdf", "e1.pdf (已加密)" }));
        QCOMPARE(w->title(), QStringLiteral("e1.pdf (已加密)"));
        QVERIFY(waitForPasswordDialog(w, two));
        QMetaObject::invokeMethod(child(w, "pwdDialog"), "cancel");
        QTest::qWait(50);
        QVERIFY(!child(w, "pwdDialog")->property("opened").toBool());
        QCOMPARE(tabs(w).size(), 2);

        // A damaged file: the critical box, no tab, and the queue goes on.
        const QString broken = dir.filePath("broken.pdf");
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a pdf");
        f.close();
        open(w, { broken });
        QCOMPARE(prompt.asked.last(), QStringLiteral("2|提示|非本地文件或文件损坏"));
        QCOMPARE(tabs(w).size(), 2);
    }

    // A launch with several protected files announces them one by one; each is asked for in
    // order, whether its dialog is answered, escaped or left by a click outside.
    void passwordQueueSurvivesAnyClose()
    {
        QQuickWindow* w = window(0);
        const QString one = encrypted(QStringLiteral("q1.pdf"), QStringLiteral("one"));
        const QString two = encrypted(QStringLiteral("q2.pdf"), QStringLiteral("two"));
        const QString three = encrypted(QStringLiteral("q3.pdf"), QStringLiteral("three"));
        for (const QString& path : { one, two, three })
            emit WSMupdfManager::instance()->fileOpened(QUrl::fromLocalFile(path));
        QObject* dialog = child(w, "pwdDialog");
        QVERIFY(waitForPasswordDialog(w, one));
        // Announced again while waiting: asked once.
        emit WSMupdfManager::instance()->fileOpened(QUrl::fromLocalFile(one));

        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(waitForPasswordDialog(w, two));
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, w->height() - 5));
        QVERIFY(waitForPasswordDialog(w, three));
        answerPassword(w, QStringLiteral("three"));
        QCOMPARE(tabs(w), QStringList { "q3.pdf (已加密)" });
        QTest::qWait(50);
        QVERIFY(!dialog->property("opened").toBool());
        QCOMPARE(w->property("pwdFiles").toList().size(), 0);
    }

    // The same file in two windows: ":1" and ":2"; closing the second window's last tab closes
    // that window and the suffix goes; closing the first window's last tab leaves it home.
    void suffixesAcrossWindows()
    {
        const QString path = file(QStringLiteral("shared.pdf"));
        QQuickWindow* first = window(0);
        open(first, { path });
        manager->createNewWindow(path);
        QQuickWindow* second = window(1);
        QVERIFY(second);
        second->setProperty("keepRunningOnLastClose", true);
        QCOMPARE(tabs(second), QStringList { "shared.pdf:2" });
        QCOMPARE(tabs(first), QStringList { "shared.pdf:1" });
        QCOMPARE(first->title(), QStringLiteral("shared.pdf:1"));
        QCOMPARE(second->title(), QStringLiteral("shared.pdf:2"));
        QCOMPARE(child(first, "menuFileModel")->property("count").toInt(), 2);
        QCOMPARE(child(second, "appMenuBar")->property("section").toInt(), 1);

        QPointer<QQuickWindow> guard(second);
        call(second, "closeFile", 0, tabPath(second, 0));
        QTRY_VERIFY(guard.isNull() || !guard->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(manager->getWindows().size(), 1);
        QCOMPARE(tabs(first), QStringList { "shared.pdf" });
        QVERIFY(WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(path)));

        call(first, "closeFile", 0, tabPath(first, 0));
        QCOMPARE(tabs(first), QStringList {});
        QCOMPARE(first->title(), QStringLiteral("主页"));
        QVERIFY(first->isVisible());
        QVERIFY(!WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(path)));
    }

    // Closing a tab with unsaved changes: cancel keeps it; a failed save keeps it; discard
    // closes it and drops the edits with the document.
    void closeTabWithUnsavedChanges()
    {
        QQuickWindow* w = window(0);
        const QString path = file(QStringLiteral("dirty.pdf"));
        const QByteArray before = [&]() { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        open(w, { path });
        WSDocument* doc = WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(path));
        QVERIFY(doc);
        doc->saver().pageChanges().cropped = true;

        prompt.saveAnswer = 2;
        call(w, "closeFile", 0, tabPath(w, 0));
        QCOMPARE(prompt.asked.last(), QStringLiteral("5|提示|文档已修改, 是否保存？"));
        QCOMPARE(tabs(w).size(), 1);

        // Not signed in: the save refuses (-1) and the tab stays.
        signIn(false);
        prompt.saveAnswer = 0;
        call(w, "closeFile", 0, tabPath(w, 0));
        QCOMPARE(tabs(w).size(), 1);
        QVERIFY(doc->haveSignData());

        prompt.saveAnswer = 1;
        call(w, "closeFile", 0, tabPath(w, 0));
        QCOMPARE(tabs(w).size(), 0);
        QVERIFY(!WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(path)));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // A temporary document (a merge or clipboard result) is saved by choosing a place for it. The
    // save that closing its tab or quitting asks for names that document, not the selected tab's,
    // and a save made that way counts as saved.
    void savingTemporaryDocumentAsksWhereForIt()
    {
        struct SaveDialog : WSFileDialogHelper::Backend
        {
            QString saveFile(const QString&, const QString& preset, const QString&) override
            {
                presets << preset;
                return answers.isEmpty() ? QString() : answers.takeFirst();
            }
            QStringList presets, answers;
        } dialog;
        auto pages = [](const QString& path) {
            QString info;
            folidex::test::run(QStringLiteral("pdfinfo"), { path }, &info);
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        QQuickWindow* w = window(0);
        signIn(true);
        const QString folder = WSFileHelper::tempMergeFolder();
        QVERIFY(QDir().mkpath(folder));
        const QString mergedA = folder + QStringLiteral("/合并 A.pdf"), mergedB = folder + QStringLiteral("/合并 B.pdf");
        QVERIFY(folidex::test::writePdf(mergedA, 3));
        QVERIFY(folidex::test::writePdf(mergedB, 2));
        const QString plain = file(QStringLiteral("selected.pdf"), 1);
        for (const QString& merged : { mergedA, mergedB })
            QVERIFY(QMetaObject::invokeMethod(w, "openFile", Q_ARG(QVariant, url(merged)), Q_ARG(QVariant, QString()),
                                              Q_ARG(QVariant, true), Q_ARG(QVariant, QFileInfo(merged).fileName())));
        open(w, { plain });
        QCOMPARE(tabs(w), (QStringList { "合并 A.pdf", "合并 B.pdf", "selected.pdf" }));
        WSFileDialogHelper::setBackend(&dialog);

        // The first tab is closed while the last one is selected.
        const QString keptA = dir.filePath(QStringLiteral("kept A.pdf"));
        dialog.answers = QStringList { keptA };
        prompt.saveAnswer = 0;
        call(w, "closeFile", 0, tabPath(w, 0));
        QCOMPARE(dialog.presets.size(), 1);
        QVERIFY2(dialog.presets.first().endsWith(QStringLiteral("/合并 A.pdf")), qPrintable(dialog.presets.first()));
        QCOMPARE(pages(keptA), 3);
        QCOMPARE(tabs(w), (QStringList { "合并 B.pdf", "selected.pdf" }));

        // Quitting with "保存并退出" saves the other one where the user says and lets the quit go on.
        const QString keptB = dir.filePath(QStringLiteral("kept B.pdf"));
        dialog.answers = QStringList { keptB };
        call(w, "updateSelection", 2);
        prompt.unsavedAnswer = WSPrompt::SaveAll;
        QVERIFY(WSMupdfManager::instance()->checkAllDoc());
        QCOMPARE(dialog.presets.size(), 2);
        QVERIFY2(dialog.presets.last().endsWith(QStringLiteral("/合并 B.pdf")), qPrintable(dialog.presets.last()));
        QCOMPARE(pages(keptB), 2);
        QCOMPARE(pages(plain), 1);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("selected.pdf.tmp"))));
        WSFileDialogHelper::setBackend(nullptr);
    }

    // Printing a document with unsaved changes asks first; "取消" prints nothing, "不保存" prints
    // the file as it is on disk and keeps the edits pending. The window is covered while it prints.
    void printAsksAboutUnsavedChanges()
    {
        QQuickWindow* w = window(0);
        const QString path = file(QStringLiteral("print-dirty.pdf"), 3);
        const QString out = dir.filePath(QStringLiteral("printed.pdf"));
        open(w, { path });
        WSDocument* doc = WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(path));
        QVERIFY(doc);
        doc->saver().pageChanges().cropped = true;
        int dialogs = 0;
        WSFileHelper::setPrintDialogRunner([&](QPrinter* printer, int) {
            ++dialogs;
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(out);
            return true;
        });

        prompt.saveAnswer = 2;
        call(w, "printFile", 0, tabPath(w, 0));
        QCOMPARE(prompt.asked.last(), QStringLiteral("5|提示|文档已修改, 是否保存？"));
        QCOMPARE(dialogs, 0);

        prompt.saveAnswer = 1;
        QSignalSpy finished(WSFileHelper::instance(), &WSFileHelper::printFinished);
        call(w, "printFile", 0, tabPath(w, 0));
        QCOMPARE(dialogs, 1);
        QObject* overlay = w->findChild<QObject*>(QStringLiteral("printProgress"));
        QVERIFY(overlay);
        QVERIFY(overlay->property("visible").toBool());
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().at(0).toInt(), 0);
        QTRY_VERIFY(!overlay->property("visible").toBool());
        QString info;
        QCOMPARE(folidex::test::run(QStringLiteral("pdfinfo"), { out }, &info), 0);
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3"))), qPrintable(info));
        QVERIFY(doc->haveSignData());
        WSFileHelper::setPrintDialogRunner({});
    }

    // A window's close weighs only the documents no other window shows; refused, the window
    // stays as it was.
    void windowCloseAsksForItsOwnDocuments()
    {
        const QString shared = file(QStringLiteral("w-shared.pdf"));
        const QString own = file(QStringLiteral("w-own.pdf"));
        QQuickWindow* first = window(0);
        open(first, { shared });
        manager->createNewWindow(shared);
        QQuickWindow* second = window(1);
        second->setProperty("keepRunningOnLastClose", true);
        open(second, { own });
        auto* sharedDoc = WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(shared));
        auto* ownDoc = WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(own));
        sharedDoc->saver().pageChanges().cropped = true;

        // Only the shared document is dirty: the second window closes without a question.
        // (Checked on a third window so the second one stays for the next step.)
        manager->createNewWindow(shared);
        QQuickWindow* third = window(2);
        third->setProperty("keepRunningOnLastClose", true);
        QPointer<QQuickWindow> thirdGuard(third);
        third->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(thirdGuard.isNull() || !thirdGuard->isVisible());
        QVERIFY(prompt.asked.isEmpty());
        QCOMPARE(manager->getWindows().size(), 2);

        ownDoc->saver().pageChanges().cropped = true;
        prompt.unsavedAnswer = WSPrompt::Cancel;
        second->close();
        QCOMPARE(prompt.asked, QStringList { "unsaved|1" });
        QVERIFY(second->isVisible());
        QCOMPARE(tabs(second), (QStringList { "w-shared.pdf:2", "w-own.pdf" }));

        prompt.unsavedAnswer = WSPrompt::DiscardAll;
        QPointer<QQuickWindow> guard(second);
        second->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard.isNull() || !guard->isVisible());
        QVERIFY(!WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(own)));
        QCOMPARE(WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(shared)), sharedDoc);
        QVERIFY(sharedDoc->haveSignData());
        QCOMPARE(tabs(first), QStringList { "w-shared.pdf" });
        QCOMPARE(child(first, "menuFileModel")->property("count").toInt(), 1);
        sharedDoc->saver().pageChanges().cropped = false;
    }

    // The reader's bars on real documents: page buttons, zoom display and limits, the side bar
    // panels and the gated page commands.
    void readerBars()
    {
        QQuickWindow* w = window(0);
        const QString single = file(QStringLiteral("one-page.pdf"), 1);
        const QString three = file(QStringLiteral("three.pdf"), 3);
        open(w, { single, three });
        auto reader = [&](const QString& path) {
            QVariant r;
            QMetaObject::invokeMethod(w, "readerFor", Q_RETURN_ARG(QVariant, r), Q_ARG(QVariant, path));
            return r.value<QObject*>();
        };
        auto part = [](QObject* o, const char* name) { return o->property(name).value<QObject*>(); };
        auto enabled = [&](QObject* bar, const char* name) { return part(bar, name)->property("btnEnable").toBool(); };

        QObject* small = reader(single);
        QVERIFY(small);
        QObject* smallBar = part(small, "bottomBar");
        for (const char* b : { "firstButton", "previousButton", "nextButton", "finalButton" })
            QVERIFY2(!enabled(smallBar, b), b);
        QVERIFY(!part(small, "deletePageButton")->property("btnEnable").toBool());

        QObject* r = reader(three);
        QObject* bar = part(r, "bottomBar");
        WSDocument* doc = WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(three));
        QVERIFY(part(r, "deletePageButton")->property("btnEnable").toBool());
        QVERIFY(!enabled(bar, "firstButton") && !enabled(bar, "previousButton"));
        QVERIFY(enabled(bar, "nextButton") && enabled(bar, "finalButton"));
        QMetaObject::invokeMethod(bar, "finalPageClicked");
        QCOMPARE(doc->getCurrentPage(), 2);
        QVERIFY(enabled(bar, "firstButton") && !enabled(bar, "nextButton") && !enabled(bar, "finalButton"));
        QMetaObject::invokeMethod(bar, "lastPageClicked");
        QCOMPARE(doc->getCurrentPage(), 1);
        QMetaObject::invokeMethod(bar, "firstPageClicked");
        QCOMPARE(doc->getCurrentPage(), 0);

        // Zoom display: presets select their entry, other values show their percentage only.
        QObject* box = part(bar, "zoomBox");
        const struct
        {
            float scale;
            const char* text;
            int index;
        } zooms[] = {
            { 0.8f, "80", -1 }, { 1.25f, "125", 3 }, { 0.33f, "33", -1 }, { 2.0f, "200", 5 }
        };
        for (const auto& z : zooms) {
            doc->setRenderScale(z.scale);
            QCOMPARE(bar->property("percentText").toString(), QString::fromLatin1(z.text));
            QCOMPARE(box->property("currentIndex").toInt(), z.index);
            QCOMPARE(box->property("displayText").toString(), QString::fromLatin1(z.text) + "%");
        }
        // Choosing an entry sets the zoom; shrinking stops at 10 %.
        QMetaObject::invokeMethod(bar->property("barState").value<QObject*>(), "choose", Q_ARG(int, 1));
        QCOMPARE(doc->getRenderScale(), 0.75f);
        doc->setRenderScale(0.12f);
        QMetaObject::invokeMethod(r->property("readerState").value<QObject*>(), "zoomIn");
        QCOMPARE(doc->getRenderScale(), 0.1f);
        QVERIFY(!enabled(bar, "shrinkButton"));
        QMetaObject::invokeMethod(r->property("readerState").value<QObject*>(), "zoomIn");
        QCOMPARE(doc->getRenderScale(), 0.1f);
        QMetaObject::invokeMethod(r->property("readerState").value<QObject*>(), "zoomOut");
        QCOMPARE(doc->getRenderScale(), 0.14f);
        QVERIFY(enabled(bar, "shrinkButton"));

        // The shortcuts reach the reader on screen only (the other tab's reader is hidden).
        w->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(part(r, "searchView")->property("shown").toBool());
        QVERIFY(!part(small, "searchView")->property("shown").toBool());
        doc->setRenderScale(0.14f);
        QTest::keyClick(w, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(doc->getRenderScale(), 0.2f);

        // Side bar: one panel at a time, the bar widens while one shows.
        QObject* left = part(r, "leftBar");
        QCOMPARE(left->property("width").toInt(), 48);
        doc->setShowThumbnail(true);
        QCOMPARE(left->property("width").toInt(), 308);
        // The strip is made the first time it is shown.
        QTRY_VERIFY(part(left, "thumbnail") && part(left, "thumbnail")->property("visible").toBool());
        doc->setShowOutline(true);
        QVERIFY(!left->property("thumbMark").toBool());
        QVERIFY(left->property("outlineMark").toBool());
        doc->setShowOutline(false);
        QCOMPARE(left->property("width").toInt(), 48);

        // Right side bar: 编辑 shows the edit bar, 注释 the annotation bar (and only one of them)
        // and the annotation list; the hide bar folds the list, the bottom bar's button hides
        // the whole bar.
        QObject* right = part(r, "rightBar");
        QCOMPARE(right->property("width").toInt(), 48);
        QVERIFY(!part(r, "annotBar")->property("visible").toBool());
        QVERIFY(!part(r, "editBar")->property("visible").toBool());
        QMetaObject::invokeMethod(part(right, "editButton"), "clicked");
        QVERIFY(part(r, "editBar")->property("visible").toBool());
        QCOMPARE(right->property("width").toInt(), 48);
        // Placing text shows the text format panel beside the buttons.
        doc->setReaderType(WSSignType::EditText);
        QCOMPARE(right->property("width").toInt(), 288);
        QVERIFY(part(right, "textOptions")->property("visible").toBool());
        doc->setReaderType(WSSignType::Normal);
        QMetaObject::invokeMethod(part(right, "annotButton"), "clicked");
        QVERIFY(part(r, "annotBar")->property("visible").toBool());
        QVERIFY(!part(r, "editBar")->property("visible").toBool());
        QCOMPARE(right->property("width").toInt(), 378);
        QTRY_VERIFY(part(right, "annotList") && part(right, "annotList")->property("visible").toBool());
        right->property("barState").value<QObject*>()->setProperty("listShown", false);
        QCOMPARE(right->property("width").toInt(), 68);
        QVERIFY(right->property("visible").toBool());
        doc->setShowRightBar(false);
        QVERIFY(!right->property("visible").toBool());
        doc->setShowRightBar(true);
        // The chosen button of the column is blue with its white picture; the other stays white.
        auto picture = [&](const char* button) {
            return part(right, button)->findChild<QObject*>(QStringLiteral("picture"))->property("source").toUrl();
        };
        QCOMPARE(part(right, "annotButton")->property("color").value<QColor>(), QColor("#1890FF"));
        QCOMPARE(picture("annotButton"), QUrl("qrc:/icons/resources/reader_annot_select.png"));
        QCOMPARE(part(right, "editButton")->property("color").value<QColor>(), QColor(Qt::white));
        QCOMPARE(picture("editButton"), QUrl("qrc:/icons/resources/reader_edit.png"));

        // 签名 ▸ 添加签名 presses the edit bar's 签名 while that bar shows, else the top bar's.
        auto editMarks = [&] { return part(r, "editBar")->property("selected").toList(); };
        QMetaObject::invokeMethod(part(right, "editButton"), "clicked");
        QCOMPARE(part(right, "editButton")->property("color").value<QColor>(), QColor("#1890FF"));
        QCOMPARE(picture("editButton"), QUrl("qrc:/icons/resources/reader_edit_select.png"));
        QMetaObject::invokeMethod(r, "addSignFromMenuBar");
        QVERIFY(editMarks().at(0).toBool());
        QVERIFY(!r->property("signPickerOpen").toBool());
        QVERIFY(part(r, "signPicker"));
        QMetaObject::invokeMethod(part(r, "signPicker"), "close");
        QTRY_VERIFY(!part(r, "signPicker"));
        QVERIFY(!editMarks().at(0).toBool());
        QMetaObject::invokeMethod(part(r, "editBar"), "buttonClick", Q_ARG(QVariant, -1));
        QVERIFY(!part(r, "editBar")->property("visible").toBool());
        QMetaObject::invokeMethod(r, "addSignFromMenuBar");
        QVERIFY(r->property("signPickerOpen").toBool());
        QVERIFY(part(r, "signPicker"));
        QMetaObject::invokeMethod(part(r, "signPicker"), "close");
        QTRY_VERIFY(!r->property("signPickerOpen").toBool());

        // Page commands need a signed-in user: without one the sign-in page is asked for.
        signIn(false);
        QSignalSpy prefs(WSAppSettings::instance(), &WSAppSettings::openPreferenceMenu);
        QMetaObject::invokeMethod(part(r, "deletePageButton"), "clicked");
        QMetaObject::invokeMethod(part(r, "rotateButton"), "clicked");
        QCOMPARE(prefs.count(), 2);
        QCOMPARE(doc->getPageCount(), 3);
    }

    // The bottom bar keeps every control on screen and apart from the others, in the smallest
    // window as in a wide one; the middle row keeps its full size where there is room.
    void bottomBarFitsTheWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("fullSize");
        QTest::newRow("smallest window") << 400 << false;
        QTest::newRow("narrow") << 480 << false;
        QTest::newRow("wide") << 1000 << true;
    }
    void bottomBarFitsTheWindow()
    {
        QFETCH(int, width);
        QFETCH(bool, fullSize);
        QQuickWindow* w = window(0);
        const QString path = file(QStringLiteral("bar.pdf"), 3);
        open(w, { path });
        QVariant r;
        QMetaObject::invokeMethod(w, "readerFor", Q_RETURN_ARG(QVariant, r), Q_ARG(QVariant, path));
        QVERIFY(r.value<QObject*>());
        auto* bar = r.value<QObject*>()->property("bottomBar").value<QQuickItem*>();
        QVERIFY(bar);
        const QSize before = w->size();
        w->resize(width, 400);
        QTRY_COMPARE(int(bar->width()), width);

        auto rect = [&](QQuickItem* item) { return item->mapRectToItem(bar, QRectF(0, 0, item->width(), item->height())); };
        QList<QQuickItem*> controls { bar->findChild<QQuickItem*>("leftBarButton") };
        auto* row = bar->findChild<QQuickItem*>("middleRow");
        QVERIFY(controls.first() && row);
        for (QQuickItem* c : row->childItems())
            controls << c;
        controls << bar->findChild<QQuickItem*>("rightBarButton");
        QVERIFY(controls.last());
        QCOMPARE(controls.size(), 2 + 7 + 2);
        for (int i = 0; i < controls.size(); ++i) {
            const QRectF c = rect(controls.at(i));
            QVERIFY2(controls.at(i)->isVisible() && c.left() >= 0 && c.right() <= width,
                     qPrintable(QStringLiteral("control %1 at %2..%3").arg(i).arg(c.left()).arg(c.right())));
            if (i > 0)
                QVERIFY2(c.left() >= rect(controls.at(i - 1)).right(), qPrintable(QString::number(i)));
            if (controls.at(i)->objectName() != QLatin1String("zoomBox") && c.width() > 2)
                QVERIFY(c.width() >= 28 && c.height() >= 28);
        }
        QQuickItem* box = bar->findChild<QQuickItem*>("zoomBox");
        QVERIFY(box && box->width() >= 72);
        if (fullSize) {
            QCOMPARE(box->width(), 103.0);
            QCOMPARE(row->property("spacing").toReal(), 8.0);
        }

        // The tool bars above the pages keep all their buttons inside the window too: the mode
        // buttons of the top bar beside the file buttons, the annotation and edit bars whole.
        auto* reader = r.value<QObject*>();
        auto* top = reader->findChild<QQuickItem*>("modeRow");
        QVERIFY(top);
        const QRectF modes = top->mapRectToScene(QRectF(0, 0, top->width(), top->height()));
        QVERIFY2(modes.left() >= 0 && modes.right() <= width, qPrintable(QString::number(modes.right())));
        for (const char* name : { "annotBar", "editBar" }) {
            auto* toolBar = reader->property(name).value<QQuickItem*>();
            QVERIFY(toolBar);
            toolBar->setVisible(true);
            QTRY_COMPARE(int(toolBar->width()), width);
            auto* tools = toolBar->findChild<QQuickItem*>(QLatin1String(name) == "annotBar" ? "annotRow" : "editRow");
            QVERIFY(tools);
            const QRectF all = tools->mapRectToItem(toolBar, QRectF(0, 0, tools->width(), tools->height()));
            QVERIFY2(all.left() >= 0 && all.right() <= width,
                     qPrintable(QStringLiteral("%1 %2..%3").arg(name).arg(all.left()).arg(all.right())));
            // Still big enough to hit.
            QVERIFY2(tools->scale() >= 0.75, qPrintable(QString::number(tools->scale())));
            toolBar->setVisible(false);
        }
        w->resize(before);
    }

    // The thumbnail strip's page commands: gated like the menu's, the same windows.
    // A page that cannot be shown is named in the reader's toast, once for the document.
    void damagedPageIsShownToTheUser()
    {
        QQuickWindow* w = window(0);
        const QString path = dir.filePath(QStringLiteral("damaged.pdf"));
        // The page that cannot be read comes first (the same bytes, the kids in another order).
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(folidex::test::deeplyNestedSecondPage().replace("/Kids [3 0 R 4 0 R", "/Kids [4 0 R 3 0 R"));
        file.close();
        open(w, { path });
        QVariant r;
        QVERIFY(QTest::qWaitFor([&] {
            QMetaObject::invokeMethod(w, "readerFor", Q_RETURN_ARG(QVariant, r), Q_ARG(QVariant, path));
            return r.value<QObject*>() != nullptr;
        }));
        QObject* toast = r.value<QObject*>()->property("toast").value<QObject*>();
        QVERIFY(toast);
        QTRY_VERIFY_WITH_TIMEOUT(toast->property("opened").toBool(), 10000);
        QCOMPARE(toast->property("title").toString(), QStringLiteral("提示"));
        QCOMPARE(toast->property("message").toString(), QStringLiteral("第 1 页已损坏，无法显示"));
        QVERIFY(!toast->property("icon").toUrl().toString().contains(QLatin1String("success")));
    }

    void thumbnailCommands()
    {
        QQuickWindow* w = window(0);
        const QString three = file(QStringLiteral("thumbs.pdf"), 3);
        open(w, { three });
        QVariant r;
        QMetaObject::invokeMethod(w, "readerFor", Q_RETURN_ARG(QVariant, r), Q_ARG(QVariant, three));
        QObject* reader = r.value<QObject*>();
        QVERIFY(reader);
        auto part = [](QObject* o, const char* name) { return o->property(name).value<QObject*>(); };
        WSDocument* doc = WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(three));
        QVERIFY(doc);
        doc->setShowThumbnail(true);
        QTRY_VERIFY(part(part(reader, "leftBar"), "thumbnail"));
        QObject* strip = part(part(reader, "leftBar"), "thumbnail");
        QVERIFY(part(strip, "deleteButton")->property("btnEnable").toBool());
        auto press = [&](const char* button) { QMetaObject::invokeMethod(part(strip, button), "clicked"); };
        auto windows = [&]() {
            QStringList names;
            for (QWindow* t : QGuiApplication::topLevelWindows())
                if (t->isVisible() && (t->title() == QStringLiteral("旋转页面") || t->title() == QStringLiteral("删除页面")))
                    names << t->title();
            return names;
        };

        signIn(false);
        QSignalSpy prefs(WSAppSettings::instance(), &WSAppSettings::openPreferenceMenu);
        press("addButton");
        press("rotateButton");
        press("deleteButton");
        QCOMPARE(prefs.count(), 3);
        QCOMPARE(doc->getPageCount(), 3);
        QVERIFY(windows().isEmpty());

        signIn(true);
        doc->setCurrentPage(1);
        press("addButton");
        QCOMPARE(doc->getPageCount(), 4);
        QCOMPARE(doc->getPageSize(2), doc->getPageSize(1));
        doc->setReaderType(WSSignType::AnnotHighLight);
        press("rotateButton");
        QCOMPARE(doc->getReaderType(), WSSignType::Normal);
        QTRY_COMPARE(windows(), QStringList { QStringLiteral("旋转页面") });
        press("deleteButton");
        QTRY_COMPARE(windows().size(), 2);
        QVERIFY(windows().contains(QStringLiteral("删除页面")));
        for (QWindow* t : QGuiApplication::topLevelWindows())
            if (windows().contains(t->title()))
                t->close();
        signIn(false);
    }

    // Renaming a tab's file: the tab, the registry and the file follow the new name.
    void renameFollowsTheFile()
    {
        QQuickWindow* w = window(0);
        const QString path = file(QStringLiteral("before.pdf"));
        open(w, { path });
        WSDocument* doc = WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(path));
        call(w, "openRenameDialog", url(path));
        QObject* dialog = child(w, "renameDialog");
        QTRY_VERIFY(dialog->property("opened").toBool());
        dialog->setProperty("text", QStringLiteral("after"));
        QMetaObject::invokeMethod(dialog, "confirm");
        const QString renamed = dir.filePath("after.pdf");
        QVERIFY(QFile::exists(renamed));
        QCOMPARE(tabs(w), QStringList { "after.pdf" });
        QCOMPARE(tabPath(w, 0), url(renamed));
        QCOMPARE(w->title(), QStringLiteral("after.pdf"));
        QCOMPARE(WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(renamed)), doc);
    }

    // A recent file gone from disk: the box, its record removed, the others open.
    void missingRecentFile()
    {
        QQuickWindow* w = window(0);
        const QString gone = file(QStringLiteral("gone.pdf"));
        const QString here = file(QStringLiteral("here.pdf"));
        QVERIFY(WSFileStorageManager::instance()->saveFileRecord(url(gone), "", "", false, false, ""));
        QVERIFY(QFile::remove(gone));
        call(w, "openSelectFiles", QVariantList { url(gone), url(here) });
        QCOMPARE(prompt.asked, QStringList { "0||您尝试打开的文件已不再可用，无法打开。" });
        QCOMPARE(tabs(w), QStringList { "here.pdf" });
        for (const QVariant& v : WSFileStorageManager::instance()->getAllFiles())
            QVERIFY(v.toMap().value("filePath").toString() != url(gone));
    }

    // With more tabs than the bar shows, the selected one is scrolled into view: the file just
    // opened, and a tab selected again from the window menu.
    void selectedTabIsShownInTheBar()
    {
        QQuickWindow* w = window(0);
        QStringList files;
        for (int i = 0; i < 12; ++i)
            files << file(QStringLiteral("标签页 %1.pdf").arg(i, 2, 10, QLatin1Char('0')), 1);
        open(w, files);
        QQuickItem* bar = w->findChild<QQuickItem*>(QStringLiteral("tabList"));
        QVERIFY(bar);
        QTRY_VERIFY2(bar->property("contentWidth").toReal() > bar->width(),
                     qPrintable(QStringLiteral("%1 %2").arg(bar->property("contentWidth").toReal()).arg(bar->width())));
        auto shown = [&](int row) {
            QQuickItem* tab = nullptr;
            QMetaObject::invokeMethod(bar, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, tab), Q_ARG(int, row));
            const qreal left = bar->property("contentX").toReal();
            return tab && tab->x() >= left - 0.5 && tab->x() + tab->width() <= left + bar->width() + 0.5;
        };
        QTRY_VERIFY(shown(11));
        open(w, { files.first() });
        QTRY_VERIFY(shown(0));
        call(w, "updateSelection", 12);
        QTRY_VERIFY(shown(11));
    }

    // Eight files in a small window: the selected tab stays shown when the window gets
    // narrower, and every tab can be reached by the arrows at the bar's ends and by the wheel.
    void everyTabReachableInASmallWindow()
    {
        QQuickWindow* w = window(0);
        const QSize before = w->size();
        auto restore = qScopeGuard([&] { w->resize(before); });
        w->resize(1024, 768);
        QTRY_COMPARE(w->width(), 1024);
        QStringList files;
        for (int i = 0; i < 8; ++i)
            files << file(QStringLiteral("%1-季度财务报告-第%2版.pdf").arg(i).arg(i + 1), 1);
        open(w, files);
        QQuickItem* bar = w->findChild<QQuickItem*>(QStringLiteral("tabList"));
        QVERIFY(bar);
        auto shown = [&](int row) {
            QQuickItem* tab = nullptr;
            QMetaObject::invokeMethod(bar, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, tab), Q_ARG(int, row));
            const qreal x = bar->property("contentX").toReal();
            return tab && tab->x() >= x - 0.5 && tab->x() + tab->width() <= x + bar->width() + 0.5;
        };
        QTRY_VERIFY(shown(7));
        QVERIFY(!shown(0));
        // Narrower still (the window dragged smaller): the selected tab stays in view.
        w->resize(700, 768);
        QTRY_COMPARE(w->width(), 700);
        QTRY_VERIFY(shown(7));
        QQuickItem* left = w->findChild<QQuickItem*>(QStringLiteral("tabScrollLeft"));
        QQuickItem* right = w->findChild<QQuickItem*>(QStringLiteral("tabScrollRight"));
        QVERIFY(left && right);
        QVERIFY(left->isVisible() && right->isVisible());

        // The arrows step through the tabs to either end.
        auto click = [&](QQuickItem* item) {
            const QPoint c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
            QTest::mouseClick(w, Qt::LeftButton, {}, c);
        };
        for (int i = 0; i < 10 && !shown(0); ++i)
            click(left);
        QVERIFY(shown(0));
        QVERIFY(!left->isEnabled());
        for (int i = 0; i < 10 && !shown(7); ++i)
            click(right);
        QVERIFY(shown(7));
        QVERIFY(!right->isEnabled());

        // The wheel over the tabs scrolls them as well.
        const qreal end = bar->property("contentX").toReal();
        const QPointF over = bar->mapToScene(QPointF(bar->width() / 2, bar->height() / 2));
        for (int i = 0; i < 20; ++i) {
            QWheelEvent wheel(over, w->mapToGlobal(over), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(w, &wheel);
        }
        QVERIFY2(bar->property("contentX").toReal() < end - 100, qPrintable(QString::number(bar->property("contentX").toReal())));
        QTRY_VERIFY(shown(0));
        // Selecting a tab from the window menu brings it back.
        call(w, "updateSelection", 8);
        QTRY_VERIFY(shown(7));

        // All the tabs fit again: no arrows.
        w->resize(2400, 768);
        QTRY_COMPARE(w->width(), 2400);
        QTRY_VERIFY(!left->isVisible() && !right->isVisible());
    }

    // A password set on an open file puts the lock mark on its tab and in the window title; a
    // long title is cut, the mark is shown whole inside the tab.
    void lockMarkFollowsPassword()
    {
        QQuickWindow* w = window(0);
        const QString path = file(QStringLiteral("二〇二六年度第三季度合并财务报表及附注.pdf"));
        open(w, { path });
        QCOMPARE(tabs(w), QStringList { QFileInfo(path).fileName() });
        WSDocument* doc = WSMupdfManager::instance()->getDocWithFileUrl(QUrl::fromLocalFile(path));
        QVERIFY(doc);
        QVERIFY(doc->resetPWD(QString(), QStringLiteral("edit-secret")));
        QCOMPARE(tabs(w), QStringList { QFileInfo(path).fileName() + QStringLiteral(" (已加密)") });
        QCOMPARE(w->title(), QFileInfo(path).fileName() + QStringLiteral(" (已加密)"));

        QQuickItem* bar = w->findChild<QQuickItem*>(QStringLiteral("tabList"));
        QVERIFY(bar);
        QQuickItem* tab = nullptr;
        QTRY_VERIFY(QMetaObject::invokeMethod(bar, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, tab), Q_ARG(int, 0)) && tab);
        QCOMPARE(tab->width(), 178.0);
        QQuickItem* title = tab->findChild<QQuickItem*>(QStringLiteral("tabText"));
        QQuickItem* mark = tab->findChild<QQuickItem*>(QStringLiteral("tabMark"));
        QVERIFY(title && mark);
        QVERIFY(title->property("truncated").toBool());
        QCOMPARE(mark->property("text").toString(), QStringLiteral(" (已加密)"));
        QVERIFY(mark->isVisible() && !mark->property("truncated").toBool());
        QVERIFY(mark->width() >= mark->implicitWidth());
        const QRectF shown = mark->mapRectToItem(tab, QRectF(0, 0, mark->width(), mark->height()));
        QVERIFY2(shown.left() >= 0 && shown.right() <= tab->width(), qPrintable(QString::number(shown.right())));
    }

    // Drops: only names ending in ".pdf", in any case, are taken.
    void dropFilter()
    {
        QQuickWindow* w = window(0);
        const QString upper = file(QStringLiteral("x.PDF"));
        const QString text = dir.filePath("x.pdf.txt");
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello");
        f.close();
        QVariantList urls { QUrl::fromLocalFile(upper), QUrl::fromLocalFile(text) };
        QVERIFY(QMetaObject::invokeMethod(w, "dropFiles", Q_ARG(QVariant, QVariant(urls))));
        QCOMPARE(tabs(w), QStringList { "x.PDF" });
        prompt.asked.clear();
        QVariantList onlyText { QUrl::fromLocalFile(text) };
        QVERIFY(QMetaObject::invokeMethod(w, "dropFiles", Q_ARG(QVariant, QVariant(onlyText))));
        QCOMPARE(tabs(w), QStringList { "x.PDF" });
        QVERIFY(prompt.asked.isEmpty());
    }
};

FOLIDEX_TEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
