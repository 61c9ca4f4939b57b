// The menu bar in a window: commands and shortcuts with the sign-in and edit gates, enabled
// states, the window menu, the save dialogs and the application-wide requests answered once.
#include "TestSupport.h"

#include "QmlViews.h"
#include "WSCommandState.h"
#include "WSMenuBarState.h"
#include "WSPrompt.h"

#include <QClipboard>
#include <QDirIterator>
#include <QImage>
#include <QMimeData>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Replaces the file dialogs. Each call records "title|folder" or "title|preset" and returns the
// answer the test chose, so a test can check what a dialog was offered and pick the file without a
// user.
class FakeDialogs : public WSFileDialogHelper::Backend
{
public:
    // The third argument, the filter, is ignored and not recorded.
    QString openFile(const QString& title, const QString& folder, const QString&) override
    {
        calls.append(title + QLatin1Char('|') + folder);
        return openAnswer;
    }
    QString saveFile(const QString& title, const QString& preset, const QString&) override
    {
        calls.append(title + QLatin1Char('|') + preset);
        return saveAnswer;
    }
    QStringList calls;
    QString openAnswer;
    QString saveAnswer;
};

// Answers the edit-password question with `answer`; an empty answer is a cancel.
class PasswordPrompt : public WSPrompt
{
public:
    QString askPassword(const QString&, const QString&, bool* ok) override
    {
        ++asked;
        *ok = !answer.isEmpty();
        return answer;
    }
    // Counts every question, answered or cancelled, so a test can check that each pass through the
    // gate asks once.
    int asked = 0;
    QString answer;
};

// The QML window each test builds. Every command signal of the menu bar appends a "name;" token to
// `log`, so tests compare the log to see which command ran and with which arguments. `selected`
// feeds the bar's selected file path. `windowHandles` names the signals this window answers
// itself. When the about entry's action runs, its handler records whether the application menu was
// still visible and how many titles looked pressed.
const char* kHarness = R"(
import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

ApplicationWindow {
    id: win
    width: 800
    height: 600
    visible: true
    property string selected: ""
    property string log: ""
    property bool menuShownAtAction: false
    // How many titles of the bar looked pressed when the about entry's action ran.
    property int litAtAction: -1
    function litTitles() {
        var n = 0
        for (var i = 0; i < bar.count; ++i)
            n += bar.itemAt(i).highlighted ? 1 : 0
        return n
    }
    property alias bar: bar
    menuBar: WSAppMenuBar {
        id: bar
        objectName: "menuBar"
        appWindow: win
        section: 0
        selectedFileIndex: 0
        selectedFilePath: win.selected
        windowHandles: ["fileSaveClicked", "filePrintClicked", "fileCloseClicked", "screenClicked"]
        onFileSaveClicked: function(index, path) { win.log += "save:" + index + ";" }
        onFilePrintClicked: function(index, path) { win.log += "print;" }
        onFileSaveAsClicked: function(index, path) { win.log += "saveAs;" }
        onPreferencesClicked: win.log += "preferences;"
        onAboutFolidexClicked: {
            win.log += "about;"
            win.menuShownAtAction = bar.folidexMenu.visible
            win.litAtAction = win.litTitles()
        }
        onActualSizeClicked: win.log += "actualSize;"
        onScreenClicked: function(name) { win.log += "screen:" + name + ";" }
        onSelectFileWithFilePath: function(section, index, path) { win.log += "select:" + section + "," + index + ";" }
        creationFlows: flows
    }
    WSCreateFlows {
        id: flows
        objectName: "createFlows"
        window: win
        overlayParent: win.contentItem
    }
})";

// Records the message boxes instead of showing them.
class BoxPrompt : public WSPrompt
{
public:
    // Returns button 1 for every box and records its text, so a test can check that exactly one
    // message was shown and how it begins.
    int messageBox(MessageKind, const QString&, const QString& text) override
    {
        texts.append(text);
        return 1;
    }
    QStringList texts;
};

// Every file and folder below `root`, relative to it.
QStringList treeOf(const QString& root)
{
    // Lists everything below root, hidden entries included, with root's prefix removed from each
    // path. A test compares two such lists to show that a flow left a temporary folder exactly as
    // it found it.
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(it.next().mid(root.size()));
    // Sorted, so the order in which the iterator walks the tree cannot make two equal trees
    // compare unequal.
    entries.sort();
    return entries;
}

// The visible 插入页面 window, if any.
QWindow* insertWindow()
{
    // Returns the first visible top-level window titled 插入页面 (insert pages), or nullptr when there
    // is none.
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (w->isVisible() && w->title() == QStringLiteral("插入页面"))
            return w;
    }
    return nullptr;
}

} // namespace

class TestAppMenuBar : public QObject
{
    Q_OBJECT

    QQmlEngine* engine = nullptr;
    // Holds the PDFs written by the tests; all of it is removed with the test object.
    QTemporaryDir dir;
    // URL string of the two-page PDF that initTestCase opens once. Most tests select this
    // document.
    QString pdfUrl;
    // Installed as the file-dialog backend for the whole run; each test's cleanup empties its call
    // list.
    FakeDialogs dialogs;

    // Builds one harness window. The base URL names a file among the views, so the harness's
    // relative imports resolve there. On failure it prints the component's errors and returns
    // null, which each test's QVERIFY(window) then catches. The caller owns the window.
    QQuickWindow* makeWindow()
    {
        QQmlComponent component(engine);
        component.setData(kHarness, folidex::test::viewUrl(QStringLiteral("MenuBarHarness.qml")));
        QObject* object = component.create();
        if (!object)
            qWarning() << component.errorString();
        return qobject_cast<QQuickWindow*>(object);
    }

    // Finds an action by objectName anywhere under the window, including entries of menus that
    // have not been opened yet.
    static QObject* action(QQuickWindow* window, const char* name)
    {
        return window->findChild<QObject*>(QLatin1String(name));
    }
    // The menu bar is reached through the harness window's `bar` alias property.
    static QObject* bar(QQuickWindow* window) { return window->property("bar").value<QObject*>(); }
    static QString log(QQuickWindow* window) { return window->property("log").toString(); }

    // Open windows titled "首选项".
    static int preferenceWindows()
    {
        // Counts the visible preferences windows, so a test can check that repeated requests still
        // give exactly one.
        int n = 0;
        for (QWindow* w : QGuiApplication::topLevelWindows())
            n += (w->isVisible() && w->title() == QStringLiteral("首选项")) ? 1 : 0;
        return n;
    }

    // Closes each open preferences window, then delivers pending deferred deletions, so a closed
    // window is gone before the next count.
    static void closePreferences()
    {
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (w->isVisible() && w->title() == QStringLiteral("首选项"))
                w->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Many shortcuts reach only the active window. The helper fails the test if activation does
    // not happen in time.
    static void activate(QQuickWindow* window)
    {
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // Moves the pointer to the item's centre, in scene coordinates, before clicking, so hover and
    // press states follow as they would for a real click.
    static void clickItem(QQuickWindow* window, QQuickItem* item)
    {
        QVERIFY(item);
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseMove(window, centre);
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    }

    // Signing in here means only giving the shared user record a non-empty token, which is what
    // the gates test.
    static void signIn(bool on)
    {
        WSAppSettings::instance()->user()->setToken(on ? QStringLiteral("tok") : QString());
    }

private slots:
    // Registers the view types and installs the fake dialogs before any window exists. It then
    // writes a two-page PDF and opens it in the document manager; openDocument returning 1 means
    // it opened without a password.
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("tst_app_menu_bar"));
        folidex::test::registerViewTypes();
        WSFileDialogHelper::setBackend(&dialogs);
        engine = new QQmlEngine(this);
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("a.pdf"));
        QVERIFY(folidex::test::writePdf(path, 2));
        pdfUrl = QUrl::fromLocalFile(path).toString();
        WSDocument* doc = WSMupdfManager::instance()->addDocument(QUrl(pdfUrl));
        QVERIFY(doc);
        // The document stays open in the manager for the whole run, so later tests find it again
        // by URL.
        QCOMPARE(doc->openDocument(QUrl(pdfUrl), QString()), 1);
    }

    // Runs after each test: closes preferences, signs out and forgets the dialog calls, so each
    // test starts with zero counts.
    void cleanup()
    {
        closePreferences();
        signIn(false);
        dialogs.calls.clear();
    }

    // Protected commands and shortcuts: not signed in they open the preferences window on its
    // sign-in page (one window however often they are asked), signed in they run.
    void signInGate()
    {
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        window->setProperty("selected", pdfUrl);
        activate(window.get());

        // Ctrl+P (print) is gated. Not signed in, it opens preferences instead of printing: the
        // log holds only "preferences;".
        QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
        QTRY_COMPARE(preferenceWindows(), 1);
        QCOMPARE(log(window.get()), QStringLiteral("preferences;"));
        // Fetches the preferences window to inspect it. Its page must be "login", and it must
        // contain the sign-in panel.
        QObject* prefs = WSAppRequestRouter::instance()->openWindow(QStringLiteral("preferences"));
        QVERIFY(prefs);
        QCOMPARE(prefs->property("currentPage").toString(), QStringLiteral("login"));
        QVERIFY(prefs->findChild<QObject*>(QStringLiteral("loginPanel")));

        // Asked again (from code: the modal window blocks the keyboard): still one window.
        QMetaObject::invokeMethod(action(window.get(), "printAction"), "trigger");
        emit WSAppSettings::instance()->openPreferenceMenu();
        // The gated print trigger and a second preferences request still leave one window, and
        // print never ran.
        QCOMPARE(preferenceWindows(), 1);
        QVERIFY(!log(window.get()).contains(QStringLiteral("print")));
        closePreferences();
        QCOMPARE(preferenceWindows(), 0);
        activate(window.get());

        // Signed in, the same shortcut prints and opens no preferences window.
        signIn(true);
        QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
        QTRY_VERIFY(log(window.get()).endsWith(QStringLiteral("print;")));
        QCOMPARE(preferenceWindows(), 0);

        // The application menu's shortcut opens the preferences window, signed in or not.
        QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
        QTRY_COMPARE(preferenceWindows(), 1);
        // Signed in, preferences opens on the "account" page instead of "login".
        QObject* signedIn = WSAppRequestRouter::instance()->openWindow(QStringLiteral("preferences"));
        QCOMPARE(signedIn->property("currentPage").toString(), QStringLiteral("account"));
    }

    // Ctrl+S acts only on a document with unsaved data, also though the entry is enabled again
    // when the file menu closes.
    void saveNeedsUnsavedData()
    {
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        window->setProperty("selected", pdfUrl);
        activate(window.get());
        signIn(true);
        QObject* fileMenu = bar(window.get())->property("fileMenu").value<QObject*>();
        QObject* save = action(window.get(), "saveAction");

        // While the file menu is open, save is disabled because the document has no unsaved data.
        // Once the menu closes, the entry is enabled again, yet Ctrl+S still does nothing. The
        // shortcut path therefore checks for unsaved data itself.
        QMetaObject::invokeMethod(fileMenu, "open");
        QTRY_VERIFY(fileMenu->property("opened").toBool());
        QVERIFY(!save->property("enabled").toBool());
        QMetaObject::invokeMethod(fileMenu, "close");
        QTRY_VERIFY(save->property("enabled").toBool());
        // The 50 ms wait is fixed because nothing is expected to happen.
        QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
        QTest::qWait(50);
        QCOMPARE(log(window.get()), QString());

        WSDocument* doc = WSMupdfManager::instance()->getDocWithFileUrl(QUrl(pdfUrl));
        // Inserting a sign item gives the document unsaved data, and Ctrl+S then emits save for
        // file index 0.
        WSSignData* item = doc->createSignData();
        doc->insertSignData(0, item);
        QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(log(window.get()), QStringLiteral("save:0;"));
        // The item is removed, so the shared document has no unsaved data again for later tests.
        doc->removeSignData(item);
    }

    // Without a selected document the document entries are disabled. With one, an entry is enabled
    // exactly when what it runs works in the application: the expected states are spelled out
    // here, not asked of the code that decides them.
    void enabledStates()
    {
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        activate(window.get());
        // Each row names an action and whether it must be enabled once a document is selected.
        // Without a document, every row must be disabled.
        const struct
        {
            const char* action;
            bool withDocument;
        } entries[] = {
            { "saveAction", true },
            { "printAction", true },
            { "closeAction", true },
            { "toolbarAction", true },
            { "actualSizeAction", true },
            { "insertFromFileAction", true },
            { "insertBlankAction", true },
            { "saveAsAction", true },
            { "saveAsReducedAction", true },
            { "protectAction", true },
            { "deletePageAction", true },
            { "rotateLeftAction", true },
            { "rotateRightAction", true },
            { "insertFromClipboardAction", true },
            { "addTextAction", true },
            // Copy needs selected text, cut and paste an on-page text editor being typed in.
            { "cutAction", false },
            { "copyAction", false },
            { "pasteAction", false },
            { "addImageAction", true },
            { "addSignEditAction", true },
            { "addSignAction", true },
            // Commands the window does not perform are not offered.
            { "openAction", false },
            { "renameAction", false },
            { "newWindowAction", false },
        };
        // With no document selected, every listed entry is disabled, while about, which needs no
        // document, stays enabled.
        for (const auto& entry : entries)
            QVERIFY2(!action(window.get(), entry.action)->property("enabled").toBool(), entry.action);
        QVERIFY(action(window.get(), "aboutAction")->property("enabled").toBool());

        window->setProperty("selected", pdfUrl);
        // With the PDF selected, each entry must match its withDocument value.
        for (const auto& entry : entries)
            QVERIFY2(action(window.get(), entry.action)->property("enabled").toBool() == entry.withDocument, entry.action);

        // Cut, copy and paste follow an on-page text editor being typed in (paste also the
        // clipboard).
        bar(window.get())->setProperty("textEditing", true);
        // Editing text turns on cut and copy. Paste also needs pasteAllowed, and turning editing
        // off disables all three again.
        QVERIFY(action(window.get(), "cutAction")->property("enabled").toBool());
        QVERIFY(action(window.get(), "copyAction")->property("enabled").toBool());
        bar(window.get())->setProperty("pasteAllowed", true);
        QVERIFY(action(window.get(), "pasteAction")->property("enabled").toBool());
        bar(window.get())->setProperty("textEditing", false);
        QVERIFY(!action(window.get(), "cutAction")->property("enabled").toBool());
        QVERIFY(!action(window.get(), "copyAction")->property("enabled").toBool());
        QVERIFY(!action(window.get(), "pasteAction")->property("enabled").toBool());

        // Copy follows the text selection and puts exactly the selected text on the clipboard.
        WSDocument* doc = WSMupdfManager::instance()->getDocWithFileUrl(QUrl(pdfUrl));
        // The selected text has CJK characters and a newline, so copy is checked to put it on the
        // clipboard unchanged.
        QString text = QStringLiteral("选中的文字\nsecond line");
        doc->setSelectedText(text);
        QVERIFY(bar(window.get())->property("facts").toMap().value(QStringLiteral("textSelected")).toBool());
        QObject* copy = action(window.get(), "copyAction");
        QVERIFY(copy->property("enabled").toBool());
        // The clipboard is emptied first, so the comparison shows that the trigger itself wrote
        // the text.
        QGuiApplication::clipboard()->clear();
        QMetaObject::invokeMethod(copy, "trigger");
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        // Setting an empty selection turns copy off again.
        text.clear();
        doc->setSelectedText(text);
        QVERIFY(!action(window.get(), "copyAction")->property("enabled").toBool());
    }

    // Preconditions: nothing without a document; copy needs selected text or a text editor being
    // typed in, cut that editor, paste also something on the clipboard; the rest need the
    // document only.
    void commandPreconditions()
    {
        using C = WSCommandState;
        // The Facts are set by position. `none` is the default. `doc` sets the first field, `text`
        // also the second, `paste` the first and third, and `editing` the first and fourth;
        // `editingPaste` sets the third and fourth on top of the first.
        const C::Facts none, doc { true, false, false }, text { true, true, false }, paste { true, false, true },
            editing { true, false, false, true }, editingPaste { true, false, true, true };
        const struct
        {
            C::Command command;
            bool none, doc, text, paste, editing, editingPaste;
        } table[] = {
            { C::Copy, false, false, true, false, true, true },
            { C::Cut, false, false, false, false, true, true },
            { C::Paste, false, false, false, false, false, true },
            { C::AddText, false, true, true, true, true, true },
            { C::Protect, false, true, true, true, true, true },
            { C::DeletePage, false, true, true, true, true, true },
            { C::InsertFromClipboard, false, true, true, true, true, true },
        };
        // Each row gives the expected result for the six fact sets. For example, Paste holds only
        // for editingPaste, which has both the editor and something to paste.
        for (const auto& row : table) {
            // The enum key's name becomes the failure message, so a failing row names its command.
            const QByteArray name = QMetaEnum::fromType<C::Command>().valueToKey(row.command);
            QVERIFY2(C::preconditionsHold(row.command, none) == row.none, name);
            QVERIFY2(C::preconditionsHold(row.command, doc) == row.doc, name);
            QVERIFY2(C::preconditionsHold(row.command, text) == row.text, name);
            QVERIFY2(C::preconditionsHold(row.command, paste) == row.paste, name);
            QVERIFY2(C::preconditionsHold(row.command, editing) == row.editing, name);
            QVERIFY2(C::preconditionsHold(row.command, editingPaste) == row.editingPaste, name);
        }
        // Besides the preconditions, isEnabled is checked for a few commands: each needs a
        // document.
        QVERIFY(!C::isEnabled(C::AddImage, none));
        QVERIFY(C::isEnabled(C::AddImage, doc));
        QVERIFY(C::isEnabled(C::AddSign, doc));
        QVERIFY(C::isEnabled(C::Protect, doc));
    }

    // The protect entry opens the password window of the selected document.
    void protectOpensPasswordWindow()
    {
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        window->setProperty("selected", pdfUrl);
        activate(window.get());
        signIn(true);
        WSDocument* doc = WSMupdfManager::instance()->getDocWithFileUrl(QUrl(pdfUrl));
        // Triggering protect must make the selected document emit pwdSet, which opens its password
        // window, exactly once.
        QSignalSpy asked(doc, &WSDocument::pwdSet);
        QMetaObject::invokeMethod(action(window.get(), "protectAction"), "trigger");
        // The count is checked straight after the trigger, so the signal must be emitted
        // synchronously.
        QCOMPARE(asked.count(), 1);
    }

    // View commands act on the selected document's tool state; zoom shortcuts reach it.
    void viewCommands()
    {
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        window->setProperty("selected", pdfUrl);
        activate(window.get());
        WSDocument* doc = WSMupdfManager::instance()->getDocWithFileUrl(QUrl(pdfUrl));
        QObject* toolbar = action(window.get(), "toolbarAction");
        // The toolbar entry's text follows the document's state: 隐藏工具栏 (hide) while the toolbar is
        // shown, 显示工具栏 (show) otherwise. Triggering flips both the state and the text.
        const bool before = doc->getShowToolBar();
        QCOMPARE(toolbar->property("text").toString(), before ? QStringLiteral("隐藏工具栏") : QStringLiteral("显示工具栏"));
        QMetaObject::invokeMethod(toolbar, "trigger");
        QCOMPARE(doc->getShowToolBar(), !before);
        QCOMPARE(toolbar->property("text").toString(), !before ? QStringLiteral("隐藏工具栏") : QStringLiteral("显示工具栏"));

        // The left bar is hidden first. The thumbnail entry must then also show the left bar
        // besides toggling the thumbnails, and its checked state must mirror the thumbnail state.
        doc->setShowLeftBar(false);
        const bool thumbs = doc->getShowThumbnail();
        QObject* thumbnail = action(window.get(), "thumbnailAction");
        QMetaObject::invokeMethod(thumbnail, "trigger");
        QVERIFY(doc->getShowLeftBar());
        QCOMPARE(doc->getShowThumbnail(), !thumbs);
        QCOMPARE(thumbnail->property("checked").toBool(), !thumbs);

        // Ctrl+1 reaches the actual-size command.
        QTest::keyClick(window.get(), Qt::Key_1, Qt::ControlModifier);
        QTRY_COMPARE(log(window.get()), QStringLiteral("actualSize;"));
    }

    // Two windows: one request, one answer (by the active window), one preferences window; the
    // quit entry asks the engine to quit.
    void requestsAnsweredOnce()
    {
        std::unique_ptr<QQuickWindow> first(makeWindow());
        std::unique_ptr<QQuickWindow> second(makeWindow());
        QVERIFY(first && second);
        // Only the active second window answers application-wide requests. The first window's log
        // stays empty.
        activate(second.get());

        // A repeated request still gives one preferences window.
        emit WSAppSettings::instance()->openPreferenceMenu();
        QCOMPARE(preferenceWindows(), 1);
        QCOMPARE(log(first.get()), QString());
        QCOMPARE(log(second.get()), QStringLiteral("preferences;"));
        emit WSAppSettings::instance()->openPreferenceMenu();
        QCOMPARE(preferenceWindows(), 1);
        closePreferences();

        // Two about requests open a single about window.
        emit WSAppSettings::instance()->openAboutMenu();
        emit WSAppSettings::instance()->openAboutMenu();
        int about = 0;
        QWindow* aboutWindow = nullptr;
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (w->isVisible() && w->title() == QStringLiteral("关于 Folidex")) {
                ++about;
                aboutWindow = w;
            }
        }
        QCOMPARE(about, 1);
        QObject* version = aboutWindow->findChild<QObject*>(QStringLiteral("versionText"));
        QVERIFY(version);
        // The about window's text is "版本 " followed by the build's version macro.
        QCOMPARE(version->property("text").toString(), QStringLiteral("版本 " FOLIDEX_VERSION));
        aboutWindow->close();

        // A closed window no longer answers.
        second.reset();
        // Once the second window is destroyed, the remaining first window answers the request.
        emit WSAppSettings::instance()->openPreferenceMenu();
        QCOMPARE(log(first.get()), QStringLiteral("preferences;"));
        closePreferences();

        // The quit entry must ask the QML engine to quit, exactly once.
        QSignalSpy quit(engine, &QQmlEngine::quit);
        QMetaObject::invokeMethod(action(first.get(), "quitAction"), "trigger");
        QCOMPARE(quit.count(), 1);
    }

    // The save-as request of the save pipeline: sign-in gate, then the save dialog preset to the
    // selected file, a temporary file being offered on the Desktop.
    void saveAsRequest()
    {
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        const QString temp = WSFileHelper::instance()->getTempTransferFilePath(QStringLiteral("剪贴板"));
        QVERIFY(temp.startsWith(QStringLiteral("file:///")));
        window->setProperty("selected", temp);
        activate(window.get());

        // Not signed in, a save-as request opens preferences and no dialog.
        emit WSAppSettings::instance()->currentFileSaveAs();
        QCOMPARE(preferenceWindows(), 1);
        QVERIFY(dialogs.calls.isEmpty());
        closePreferences();

        signIn(true);
        emit WSAppSettings::instance()->currentFileSaveAs();
        // The log keeps the "preferences;" from the gated attempt, followed by "saveAs;".
        QCOMPARE(log(window.get()), QStringLiteral("preferences;saveAs;"));
        QCOMPARE(dialogs.calls.size(), 1);
        // The dialog is preset to adjustSavePath of the temporary file, which must lie outside the
        // temporary transfer folder. The preset is shown as a local path after the "保存文件|" (save
        // file) title.
        const QString expected = WSFileHelper::instance()->adjustSavePath(temp);
        QVERIFY(!expected.contains(QStringLiteral("tempTransferFiles")));
        QCOMPARE(dialogs.calls.first(), QStringLiteral("保存文件|") + WSFileHelper::instance()->getLocalPath(expected));
    }

    // Editing commands ask for a missing edit password first and stop when it is not given.
    void editGate()
    {
        // The plain PDF is encrypted with an empty user password and the owner password "own" at
        // 128 bits. It therefore opens without a password (openDocument > 0), while editing needs
        // "own".
        const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
        const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
        QVERIFY(folidex::test::writePdf(plain, 1));
        QVERIFY(folidex::test::qpdfEncrypt(plain, locked, QString(), QStringLiteral("own"), 128));
        const QUrl url = QUrl::fromLocalFile(locked);
        WSDocument* doc = WSMupdfManager::instance()->addDocument(url);
        QVERIFY(doc);
        // openDocument only has to return more than 0 here; the exact value is not checked.
        QVERIFY(doc->openDocument(url, QString()) > 0);
        PasswordPrompt prompt;
        WSPrompt::setInstance(&prompt);

        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        window->setProperty("selected", url.toString());
        activate(window.get());
        // Every editing command asks the menu bar for its document through the same gate.
        auto* selection = bar(window.get())->property("selection").value<WSMenuBarState*>();
        // The bar exposes its WSMenuBarState as `selection`, and its document must be the locked
        // one.
        QVERIFY(selection);
        QCOMPARE(selection->document(), doc);
        // An empty answer counts as a cancel: the gate returns null after asking once.
        QVERIFY(!selection->gatedDocument(false));
        QCOMPARE(prompt.asked, 1);

        // With the right owner password, the gate returns the document after asking once more.
        prompt.answer = QStringLiteral("own");
        QCOMPARE(selection->gatedDocument(false), doc);
        QCOMPARE(prompt.asked, 2);
        // The default prompt is restored and the locked document closed, so later tests do not see
        // them.
        WSPrompt::setInstance(nullptr);
        WSMupdfManager::instance()->closeDocument(url);
    }

    // What the commands act on: the selected row only with a selected file, in the active window;
    // a save-as request for another document names that one; dialogs start from the file's folder.
    void selectionState()
    {
        // WSMenuBarState on its own, without a window. The index is reported as -1 until a path is
        // set. A file counts as selected only once the window is also active. Four setter calls
        // give three selectionChanged emissions.
        WSMenuBarState state;
        QSignalSpy changed(&state, &WSMenuBarState::selectionChanged);
        state.setSelectedFileIndex(2);
        QCOMPARE(state.fileIndex(), -1);
        QVERIFY(!state.fileSelected());
        QVERIFY(!state.document());
        QVERIFY(!state.unsaved());
        // The file name has a space and a '#', to check URL-to-path handling.
        const QString file = QUrl::fromLocalFile(dir.filePath(QStringLiteral("a b#1.pdf"))).toString();
        state.setSelectedFilePath(file);
        QCOMPARE(state.fileIndex(), 2);
        QVERIFY(!state.fileSelected());
        state.setWindowActive(true);
        QVERIFY(state.fileSelected());
        state.setWindowActive(true);
        QCOMPARE(changed.count(), 3);

        // rowFor gives the selected row for the selected file and -1 for any other file.
        QCOMPARE(state.rowFor(file), 2);
        QCOMPARE(state.rowFor(QStringLiteral("file:///other.pdf")), -1);
        QCOMPARE(state.saveAsRequestFile(), file);
        // A save-as file set on the request router overrides the selected file. Clearing it brings
        // the selected file back.
        WSAppRequestRouter::instance()->setSaveAsFile(QStringLiteral("file:///tmp/other.pdf"));
        QCOMPARE(state.saveAsRequestFile(), QStringLiteral("file:///tmp/other.pdf"));
        WSAppRequestRouter::instance()->setSaveAsFile(QString());

        // folderOf accepts a file URL or a plain path and returns the folder with a trailing
        // slash: "/x/y/z.pdf" gives "/x/y/".
        QCOMPARE(WSMenuBarState::folderOf(file), dir.path() + QLatin1Char('/'));
        QCOMPARE(WSMenuBarState::folderOf(QStringLiteral("/x/y/z.pdf")), QStringLiteral("/x/y/"));
        // The file subtitle uses the base name without its extension ("a b#1"). The clipboard kind
        // uses 未标题 (untitled), and a blank page uses fixed text.
        QCOMPARE(WSMenuBarState::insertSubtitle(WSMenuBarState::InsertFile, file), QStringLiteral("插入的文件：a b#1"));
        QCOMPARE(WSMenuBarState::insertSubtitle(WSMenuBarState::InsertClipboard, QString()), QStringLiteral("插入的文件：未标题"));
        QCOMPARE(WSMenuBarState::insertSubtitle(WSMenuBarState::InsertBlank, QString()), QStringLiteral("插入：空白页面"));

        // Only the editor field of an on-page text box counts as typing in the page.
        QQuickItem box;
        // Only an item named "editor" whose parent is named WSTextInput or WSFreeTextInput counts.
        // No parent, any other name, or null gives false.
        QQuickItem editor;
        editor.setObjectName(QStringLiteral("editor"));
        QVERIFY(!WSMenuBarState::isTextEditor(&editor));
        editor.setParentItem(&box);
        QVERIFY(!WSMenuBarState::isTextEditor(&editor));
        for (const char* name : { "WSTextInput", "WSFreeTextInput" }) {
            box.setObjectName(QLatin1String(name));
            QVERIFY(WSMenuBarState::isTextEditor(&editor));
        }
        editor.setObjectName(QStringLiteral("field"));
        QVERIFY(!WSMenuBarState::isTextEditor(&editor));
        QVERIFY(!WSMenuBarState::isTextEditor(nullptr));
        editor.setParentItem(nullptr);
    }

    // Inserting pages: the insert dialog gets the kind, the subtitle, the document and the source;
    // a file that needs an open password is refused.
    void insertPages()
    {
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        window->setProperty("selected", pdfUrl);
        activate(window.get());
        signIn(true);
        // Counts the visible insert windows, so each step can check that exactly one opened.
        auto insertWindows = []() {
            QList<QWindow*> found;
            for (QWindow* w : QGuiApplication::topLevelWindows()) {
                if (w->isVisible() && w->title() == QStringLiteral("插入页面"))
                    found.append(w);
            }
            return found;
        };

        // Inserting a blank page opens the insert window with kind 2, the blank subtitle and the
        // selected document.
        QMetaObject::invokeMethod(action(window.get(), "insertBlankAction"), "trigger");
        QCOMPARE(insertWindows().size(), 1);
        QWindow* blank = insertWindows().first();
        QCOMPARE(blank->property("kind").toInt(), 2);
        QCOMPARE(blank->property("subtitle").toString(), QStringLiteral("插入：空白页面"));
        QCOMPARE(blank->property("document").value<QObject*>(),
                 static_cast<QObject*>(WSMupdfManager::instance()->getDocWithFileUrl(QUrl(pdfUrl))));
        blank->close();
        // Closed and scheduled for deletion, so it no longer counts among the visible insert
        // windows.
        blank->deleteLater();

        const QString source = dir.filePath(QStringLiteral("来源.pdf"));
        QVERIFY(folidex::test::writePdf(source, 1));
        // The open dialog returns this PDF. Its recorded call starts with 选择文件 (choose file) and
        // '|', which left(5) takes: four characters plus the separator.
        dialogs.openAnswer = source;
        QMetaObject::invokeMethod(action(window.get(), "insertFromFileAction"), "trigger");
        QCOMPARE(dialogs.calls.last().left(5), QStringLiteral("选择文件|"));
        // The insert window opens after the file is chosen, with kind 0, the file's base name in
        // the subtitle and the source as a URL.
        QTRY_COMPARE(insertWindows().size(), 1);
        QWindow* fromFile = insertWindows().first();
        QCOMPARE(fromFile->property("kind").toInt(), 0);
        QCOMPARE(fromFile->property("subtitle").toString(), QStringLiteral("插入的文件：来源"));
        QCOMPARE(fromFile->property("sourcePath").toUrl(), QUrl::fromLocalFile(source));
        fromFile->close();
        fromFile->deleteLater();

        const QString locked = dir.filePath(QStringLiteral("open-locked.pdf"));
        // Encrypted with user password "u", so the file cannot be opened without a password.
        // Inserting it must be refused.
        QVERIFY(folidex::test::qpdfEncrypt(source, locked, QStringLiteral("u"), QStringLiteral("o"), 256));
        dialogs.openAnswer = locked;
        // The refusal is expected as a warning. ignoreMessage keeps it from failing the test, and
        // it fails the test if the warning never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("暂不支持插入加密文件")));
        QMetaObject::invokeMethod(action(window.get(), "insertFromFileAction"), "trigger");
        QTest::qWait(20);
        // No insert window opens for the protected file.
        QCOMPARE(insertWindows().size(), 0);
        dialogs.openAnswer.clear();
    }

    // Several clipboard items are merged into one file to insert; only the files converted for
    // it are removed afterwards, not another merge page's converted inputs beside them.
    void insertFromClipboardKeepsOtherConvertedFiles()
    {
        // A separate one-page target, so the page counts after the insert are known: 1 before.
        const QString targetPath = dir.filePath(QStringLiteral("target.pdf"));
        QVERIFY(folidex::test::writePdf(targetPath, 1));
        const QUrl targetUrl = QUrl::fromLocalFile(targetPath);
        WSDocument* target = WSMupdfManager::instance()->addDocument(targetUrl);
        QVERIFY(target);
        QCOMPARE(target->openDocument(targetUrl, QString()), 1);
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        window->setProperty("selected", targetUrl.toString());
        activate(window.get());
        signIn(true);
        WSFileHelper* files = WSFileHelper::instance();
        // A PDF placed in the temporary transfer folder as if another window had converted it. It
        // must survive this insert's cleanup.
        const QString other = files->getLocalPath(files->getTempTransferFilePath(QStringLiteral("其他窗口")));
        QVERIFY(folidex::test::writePdf(other, 1));
        const QString source = dir.filePath(QStringLiteral("clip.pdf"));
        QVERIFY(folidex::test::writePdf(source, 2));
        const QString picture = dir.filePath(QStringLiteral("clip.png"));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(picture));
        auto* data = new QMimeData;
        // The picture comes first, then the two-page PDF. The merge must therefore have 1 + 2 = 3
        // pages.
        data->setUrls({ QUrl::fromLocalFile(picture), QUrl::fromLocalFile(source) });
        QGuiApplication::clipboard()->setMimeData(data);

        // The parent of the transfer subfolder. Its subfolders are listed before the insert, so
        // afterwards the picture's converted folder can be shown to be gone.
        const QDir transfer(QFileInfo(other).absolutePath() + QStringLiteral("/.."));
        const QStringList folders = transfer.entryList(QDir::Dirs | QDir::NoDotAndDotDot);

        QMetaObject::invokeMethod(action(window.get(), "insertFromClipboardAction"), "trigger");
        QWindow* inserted = nullptr;
        // An immediately invoked lambda inside QTRY_VERIFY searches again on each retry and stores
        // the window it finds in `inserted`.
        QTRY_VERIFY((inserted = [] {
            for (QWindow* w : QGuiApplication::topLevelWindows()) {
                if (w->isVisible() && w->title() == QStringLiteral("插入页面"))
                    return w;
            }
            return static_cast<QWindow*>(nullptr);
        }()));
        // The merged source lies in the temporary merge folder, not the transfer folder.
        const QString merged = inserted->property("sourcePath").toUrl().toLocalFile();
        QVERIFY2(merged.contains(QStringLiteral("/tempMergeFiles/")), qPrintable(merged));
        QString info;
        folidex::test::run(QStringLiteral("pdfinfo"), { merged }, &info);
        // pdfinfo pads its "Pages:" field, so the check matches the padded line with 3 pages.
        QVERIFY2(info.contains(QStringLiteral("Pages:           3")), qPrintable(info));
        // 确定 puts the picture's page and the PDF's two pages behind the target's page.
        QVariant confirmed;
        // confirm returns its result as a QVariant. The target then grows from 1 to 4 pages.
        QMetaObject::invokeMethod(inserted, "confirm", Q_RETURN_ARG(QVariant, confirmed));
        QVERIFY(confirmed.toBool());
        QTRY_COMPARE(target->getPageCount(), 4);
        inserted->deleteLater();
        WSMupdfManager::instance()->closeDocument(targetUrl);
        // The other window's converted file is still present after the cleanup.
        QVERIFY(QFile::exists(other));
        // The picture's converted file and its folder are gone.
        QCOMPARE(transfer.entryList(QDir::Dirs | QDir::NoDotAndDotDot), folders);
    }

    // 取消 on the overlay while the clipboard's pictures convert: no dialog, no message, and no
    // file or folder left in the temporary folders.
    void insertFromClipboardCancelLeavesNothing()
    {
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        window->setProperty("selected", pdfUrl);
        activate(window.get());
        signIn(true);
        BoxPrompt prompt;
        WSPrompt::setInstance(&prompt);
        QList<QUrl> urls;
        // 40 pictures of 1500×1000, each in another hue (0 to 351 in steps of 9). Converting them
        // takes long enough to cancel while conversion is still running.
        for (int i = 0; i < 40; ++i) {
            const QString picture = dir.filePath(QStringLiteral("many%1.png").arg(i));
            QImage image(1500, 1000, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 9, 200, 200));
            QVERIFY(image.save(picture));
            urls.append(QUrl::fromLocalFile(picture));
        }
        auto* data = new QMimeData;
        data->setUrls(urls);
        QGuiApplication::clipboard()->setMimeData(data);
        // Snapshots of both temporary folders, compared after the cancel.
        const QString transfer = WSFileHelper::tempTransferFolder();
        const QString merge = WSFileHelper::tempMergeFolder();
        const QStringList transferBefore = treeOf(transfer);
        const QStringList mergeBefore = treeOf(merge);

        QMetaObject::invokeMethod(action(window.get(), "insertFromClipboardAction"), "trigger");
        QObject* flows = window->findChild<QObject*>(QStringLiteral("createFlows"));
        QVERIFY(flows);
        // The merge progress view lives in the create flows. It must be open with the title
        // 文件转换中... (converting files).
        QObject* view = flows->property("mergeProgressView").value<QObject*>();
        QVERIFY(view);
        QVERIFY(view->property("opened").toBool());
        QCOMPARE(view->property("title").toString(), QStringLiteral("文件转换中..."));
        // The test waits for some progress, so the cancel lands in the middle of a running
        // conversion.
        QTRY_VERIFY_WITH_TIMEOUT(view->property("fraction").toReal() > 0, 10000);
        QObject* button = view->property("contentItem").value<QObject*>()->findChild<QObject*>(QStringLiteral("mergeCancelButton"));
        QVERIFY(button);
        QVERIFY(button->property("enabled").toBool());
        // Emits the button's clicked signal directly, as a click would.
        QMetaObject::invokeMethod(button, "clicked");
        QTRY_VERIFY_WITH_TIMEOUT(!view->property("opened").toBool(), 10000);
        // After the cancel, no merge is still running in the document manager.
        QVERIFY(!WSMupdfManager::instance()->isMerging());
        QTest::qWait(50);
        QVERIFY(!insertWindow());
        QCOMPARE(prompt.texts, QStringList());
        // Both folders match their earlier snapshots exactly, hidden entries included.
        QCOMPARE(treeOf(transfer), transferBefore);
        QCOMPARE(treeOf(merge), mergeBefore);
        WSPrompt::setInstance(nullptr);
    }

    // What goes wrong is said: a picture that cannot be read is left out (the rest is inserted),
    // a merge that fails inserts nothing, protected files are refused, an empty clipboard is said
    // to be empty. Nothing temporary stays.
    void insertFromClipboardFailuresAreShown_data()
    {
        // `message` must begin the one box shown. `inserted` names the file the insert window must
        // get as its source, or is empty when no window may open.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("inserted");
        // notpicture.png is a copy of good.pdf, so it cannot be read as a picture and is skipped.
        // The single remaining file is offered as it is, at its own path.
        QTest::newRow("unreadable picture") << QStringList { "notpicture.png", "good.pdf" }
                                            << "以下内容无法转换，已跳过：\n无法读取图片：notpicture.png"
                                            << "good.pdf";
        // broken.pdf holds plain text, so merging it with good.pdf fails and nothing is inserted.
        QTest::newRow("broken pdf") << QStringList { "good.pdf", "broken.pdf" } << "合并文件失败"
                                    << "";
        // locked.pdf needs a user password, so it is refused even next to a readable picture.
        QTest::newRow("protected pdf") << QStringList { "fine.png", "locked.pdf" } << "暂不支持插入加密文件"
                                       << "";
        // No URLs at all on the clipboard gives the empty-clipboard message.
        QTest::newRow("empty clipboard") << QStringList {} << "剪贴板中没有可用的 PDF 文件、图片或文本"
                                         << "";
    }
    // Each row writes every candidate file into its own temporary folder and puts only the row's
    // names on the clipboard.
    void insertFromClipboardFailuresAreShown()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, message);
        QFETCH(QString, inserted);
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        window->setProperty("selected", pdfUrl);
        activate(window.get());
        signIn(true);
        BoxPrompt prompt;
        WSPrompt::setInstance(&prompt);
        QTemporaryDir here;
        const QString good = here.filePath(QStringLiteral("good.pdf"));
        QVERIFY(folidex::test::writePdf(good, 2));
        QVERIFY(folidex::test::qpdfEncrypt(good, here.filePath(QStringLiteral("locked.pdf")), QStringLiteral("u"),
                                           QStringLiteral("o"), 256));
        QFile broken(here.filePath(QStringLiteral("broken.pdf")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("this is no document\n");
        broken.close();
        // The copy keeps PDF bytes under a .png name.
        QFile::copy(good, here.filePath(QStringLiteral("notpicture.png")));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(here.filePath(QStringLiteral("fine.png"))));
        QList<QUrl> urls;
        for (const QString& name : names)
            urls.append(QUrl::fromLocalFile(here.filePath(name)));
        auto* data = new QMimeData;
        data->setUrls(urls);
        QGuiApplication::clipboard()->setMimeData(data);
        const QString transfer = WSFileHelper::tempTransferFolder();
        const QString merge = WSFileHelper::tempMergeFolder();
        const QStringList transferBefore = treeOf(transfer);
        const QStringList mergeBefore = treeOf(merge);

        QMetaObject::invokeMethod(action(window.get(), "insertFromClipboardAction"), "trigger");
        // Exactly one box, within 10 s. Only its start is compared, because the skipped-items
        // message continues with the list.
        QTRY_COMPARE_WITH_TIMEOUT(prompt.texts.size(), 1, 10000);
        QVERIFY2(prompt.texts.first().startsWith(message), qPrintable(prompt.texts.first()));
        QTest::qWait(50);
        QWindow* dialog = insertWindow();
        if (inserted.isEmpty()) {
            QVERIFY(!dialog);
        } else {
            QVERIFY(dialog);
            QCOMPARE(dialog->property("sourcePath").toUrl(), QUrl::fromLocalFile(here.filePath(inserted)));
            dialog->close();
            dialog->deleteLater();
        }
        // Whatever the outcome, no merge is left running, and both temporary folders look as
        // before.
        QVERIFY(!WSMupdfManager::instance()->isMerging());
        QCOMPARE(treeOf(transfer), transferBefore);
        QCOMPARE(treeOf(merge), mergeBefore);
        WSPrompt::setInstance(nullptr);
    }

    // Save as: the dialog proposes the selected file, the document is written to the chosen one.
    void saveAsWritesTheChosenFile()
    {
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        window->setProperty("selected", pdfUrl);
        activate(window.get());
        QObject* saveAs = action(window.get(), "saveAsAction");
        QVERIFY(saveAs->property("enabled").toBool());

        // The target name has a space, CJK characters and a '#'.
        const QString target = dir.filePath(QStringLiteral("副本 #1.pdf"));
        dialogs.saveAnswer = target;
        // Not signed in: no dialog, the preferences window instead.
        QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        // Ctrl+Shift+S, not signed in, opens preferences and no dialog.
        QTRY_COMPARE(preferenceWindows(), 1);
        QVERIFY(dialogs.calls.isEmpty());
        closePreferences();
        activate(window.get());

        signIn(true);
        QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(dialogs.calls.size(), 1);
        // The dialog is preset to the selected file's local path, and the document is written to
        // the path the dialog returned.
        QCOMPARE(dialogs.calls.first(), QStringLiteral("保存文件|") + QUrl(pdfUrl).toLocalFile());
        QVERIFY(log(window.get()).contains(QStringLiteral("saveAs;")));
        QVERIFY(QFileInfo::exists(target));
        // qpdf checks the written file's structure. Its text must contain "Page" exactly twice,
        // matching the two pages of the source.
        QVERIFY(folidex::test::qpdfCheck(target));
        QCOMPARE(folidex::test::pdfToText(target).count(QStringLiteral("Page")), 2);
        dialogs.saveAnswer.clear();
    }

    // Entries with a shortcut show it; the others show none.
    void shortcutsShown()
    {
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        QObject* menuBar = bar(window.get());
        // Each row names a menu, an entry index and the expected shortcut label. An empty string
        // means the entry must show no shortcut text.
        const struct
        {
            const char* menu;
            int index;
            QString shortcut;
        } entries[] = {
            { "fileMenu", 0, QStringLiteral("Ctrl+O") },
            { "fileMenu", 1, QString() },
            { "fileMenu", 5, QStringLiteral("Shift+Ctrl+S") },
            { "editMenu", 1, QStringLiteral("Ctrl+C") },
            { "viewMenu", 0, QString() },
            { "viewMenu", 9, QStringLiteral("Ctrl++") },
            { "folidexMenu", 1, QStringLiteral("Ctrl+,") },
        };
        // Every menu is opened first, because its entries, and the labels checked here, exist only
        // after that.
        for (const auto& e : entries) {
            QObject* menu = menuBar->property(e.menu).value<QObject*>();
            QVERIFY(menu);
            // A menu's entries are made when it first opens.
            QMetaObject::invokeMethod(menu, "open");
            QTRY_VERIFY(menu->property("opened").toBool());
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, e.index));
            QVERIFY2(item, e.menu);
            QObject* label = item->findChild<QObject*>(QStringLiteral("shortcutText"));
            QVERIFY2(label, qPrintable(item->property("text").toString()));
            QCOMPARE(label->property("text").toString(), e.shortcut);
            // The test waits until the menu is hidden before opening the next one.
            QMetaObject::invokeMethod(menu, "close");
            QTRY_VERIFY(!menu->property("visible").toBool());
        }
    }

    // The window menu: one entry per screen and per document of every window; the entry of this
    // window's selected tab is checked and does nothing.
    void windowMenu()
    {
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        activate(window.get());
        QObject* menuBar = bar(window.get());
        // One screen and two documents: this window's own document (section 0) and another
        // window's protected document with the suffix ":2". Both are marked selected.
        menuBar->setProperty("screenModel", QVariantList { QVariantMap { { "screenName", "HDMI-1" } } });
        const QVariantList files {
            QVariantMap { { "wsection", 0 }, { "windex", 0 }, { "wfilePath", pdfUrl }, { "havePWD", false }, { "suffix", "" }, { "selected", true } },
            QVariantMap { { "wsection", 1 }, { "windex", 2 }, { "wfilePath", "file:///tmp/b.pdf" }, { "havePWD", true }, { "suffix", ":2" }, { "selected", true } },
        };
        menuBar->setProperty("menuFileModel", files);
        QObject* screenMenu = menuBar->property("screenMenu").value<QObject*>();
        // No rows before the menu first opens.
        QCOMPARE(screenMenu->property("count").toInt(), 0);
        QMetaObject::invokeMethod(screenMenu, "open");
        QTRY_VERIFY(screenMenu->property("opened").toBool());
        // After opening there are 6 rows: new window, the screens separator, the move-to-screen
        // entry, the documents separator, and the two documents at rows 4 and 5.
        QTRY_COMPARE(screenMenu->property("count").toInt(), 6);

        auto itemAt = [&](int i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(screenMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
            return static_cast<QObject*>(item);
        };
        // The screen entry's text is 移到 (move to) followed by the quoted screen name.
        QCOMPARE(itemAt(2)->property("text").toString(), QStringLiteral("移到\"HDMI-1\""));
        QObject* own = itemAt(4);
        QObject* other = itemAt(5);
        QCOMPARE(own->property("text").toString(), QStringLiteral("a.pdf"));
        // A protected document shows its name plus 已加密 (encrypted) in parentheses, followed by its
        // suffix.
        QCOMPARE(other->property("text").toString(), QStringLiteral("b.pdf (已加密):2"));
        QVERIFY(own->property("checked").toBool());
        QVERIFY(!own->property("checkable").toBool());

        // Triggering the own, already checked entry adds nothing. The log gets only the screen
        // move and the selection of section 1, index 2.
        QMetaObject::invokeMethod(itemAt(2), "triggered");
        QMetaObject::invokeMethod(own, "triggered");
        QMetaObject::invokeMethod(other, "triggered");
        QCOMPARE(log(window.get()), QStringLiteral("screen:HDMI-1;select:1,2;"));

        // Without screens, their separator takes no row: the documents' separator follows
        // "新建窗口" directly.
        menuBar->setProperty("screenModel", QVariantList {});
        // With no screens there are 5 rows. The move entry is gone, while the screens separator
        // keeps its row.
        QTRY_COMPARE(screenMenu->property("count").toInt(), 5);
        QMetaObject::invokeMethod(screenMenu, "open");
        QTRY_VERIFY(screenMenu->property("opened").toBool());
        auto* newWindow = qobject_cast<QQuickItem*>(itemAt(0));
        auto* screensSeparator = qobject_cast<QQuickItem*>(itemAt(1));
        auto* filesSeparator = qobject_cast<QQuickItem*>(itemAt(2));
        auto* firstFile = qobject_cast<QQuickItem*>(itemAt(3));
        QVERIFY(newWindow && screensSeparator && filesSeparator && firstFile);
        QCOMPARE(firstFile->property("text").toString(), QStringLiteral("a.pdf"));
        // The screens separator's height is 0, while the documents separator keeps a real height.
        QVERIFY(filesSeparator->height() > 0);
        QCOMPARE(screensSeparator->height(), 0.0);
        // The first document sits exactly below "新建窗口" (new window) plus the documents separator.
        // This shows that the empty screens separator takes no space.
        QTRY_COMPARE(firstFile->y(), newWindow->y() + newWindow->height() + filesSeparator->height());
    }

    // A window starts with its menus' titles only; their entries are made when a menu first
    // opens, and the shortcuts of its actions work before that.
    void shortcutsBeforeAnyMenuOpened()
    {
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        window->setProperty("selected", pdfUrl);
        activate(window.get());
        // Before any menu has opened, every menu has 0 entries.
        for (const char* name : { "folidexMenu", "fileMenu", "editMenu", "viewMenu", "signMenu", "screenMenu", "helpMenu" })
            QVERIFY2(bar(window.get())->property(name).value<QObject*>()->property("count").toInt() == 0, name);
        // Signed in, Ctrl+P still prints, because the actions exist before their entries.
        signIn(true);
        QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
        QTRY_COMPARE(log(window.get()), QStringLiteral("print;"));
    }

    // A menu is closed before its entry's action runs, so a window or box the action opens does
    // not show over a menu still drawn.
    void menuClosesBeforeItsAction()
    {
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        activate(window.get());
        QObject* menu = bar(window.get())->property("folidexMenu").value<QObject*>();
        QMetaObject::invokeMethod(menu, "open");
        QTRY_VERIFY(menu->property("opened").toBool());
        QQuickItem* about = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, about), Q_ARG(int, 0));
        QVERIFY(about);
        // Set to true first, so the about handler must overwrite it. Only false shows that the
        // menu was already hidden when the action ran.
        window->setProperty("menuShownAtAction", true);
        // A real pointer click on the entry, so the menu closes as it would for a user.
        clickItem(window.get(), about);
        QCOMPARE(log(window.get()), QStringLiteral("about;"));
        // The action saw its menu as not visible.
        QVERIFY(!window->property("menuShownAtAction").toBool());
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (w->isVisible() && w->title() == QStringLiteral("关于 Folidex"))
                w->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // An entry chosen with the keys while the pointer rests on the menu's title: when its action
    // runs (and opens its window), the menu is closed and no title looks pressed.
    void titlePlainWhenEntryChosenWithKeys()
    {
        // Same hover setting as the next test. The guard unsets the variable when the test leaves,
        // even when a check ends it early.
        qputenv("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");
        auto noHover = qScopeGuard([] { qunsetenv("QT_QUICK_CONTROLS_HOVER_ENABLED"); });
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        activate(window.get());
        QObject* menuBar = bar(window.get());
        QObject* menu = menuBar->property("folidexMenu").value<QObject*>();
        QQuickItem* title = nullptr;
        // Title 0 of the bar is the application menu, which holds the about entry.
        QMetaObject::invokeMethod(menuBar, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, 0));
        QVERIFY(title);
        const QPoint centre = title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint();
        QTest::mouseMove(window.get(), centre);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY(menu->property("opened").toBool());
        // Down then Return chooses the first entry, about.
        QTest::keyClick(window.get(), Qt::Key_Down);
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_COMPARE(log(window.get()), QStringLiteral("about;"));
        QVERIFY(!window->property("menuShownAtAction").toBool());
        // litAtAction starts at -1, so 0 shows that the handler ran and saw no title highlighted.
        QCOMPARE(window->property("litAtAction").toInt(), 0);
        QVERIFY(!title->property("highlighted").toBool());
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (w->isVisible() && w->title() == QStringLiteral("关于 Folidex"))
                w->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A menu closed with Escape while the pointer stays on its title opens again at the next
    // click on that title, every time.
    void titleClickOpensAfterEscape()
    {
        // Controls follow the pointer as on a desktop with a mouse (the offscreen platform
        // turns hovering off).
        qputenv("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");
        auto noHover = qScopeGuard([] { qunsetenv("QT_QUICK_CONTROLS_HOVER_ENABLED"); });
        std::unique_ptr<QQuickWindow> window(makeWindow());
        QVERIFY(window);
        activate(window.get());
        QObject* menuBar = bar(window.get());
        QObject* menu = menuBar->property("fileMenu").value<QObject*>();
        QQuickItem* title = nullptr;
        // Title index 1 is 文件 (file); index 0 is the application menu.
        QMetaObject::invokeMethod(menuBar, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, 1));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("文件"));
        const QPoint centre = title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint();
        QTest::mouseMove(window.get(), centre);
        // Three rounds show that the title reopens its menu every time, not only once.
        for (int round = 0; round < 3; ++round) {
            QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
            QTRY_VERIFY2(menu->property("opened").toBool(), qPrintable(QString::number(round)));
            // Pressed while its menu is open.
            QVERIFY(title->property("highlighted").toBool());
            QTest::keyClick(window.get(), Qt::Key_Escape);
            QTRY_VERIFY(!menu->property("visible").toBool());
            // The title no longer looks pressed, and the keys no longer go to the bar.
            QVERIFY2(!title->property("highlighted").toBool(), qPrintable(QString::number(round)));
            // After Escape, the title must also not hold the active focus.
            QVERIFY(!title->hasActiveFocus());
        }
        // A click on the title of the open menu still closes it.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY(menu->property("opened").toBool());
        // A second click on the title of the open menu closes it.
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY(!menu->property("visible").toBool());
        // Escape with the pointer over the menu's entries: closed, and the title opens it again.
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, 0));
        QVERIFY(entry);
        // The pointer moves onto the first entry before Escape. It then returns to the title,
        // which must still open the menu.
        QTest::mouseMove(window.get(), entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
        QTest::mouseMove(window.get(), centre);
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY(menu->property("opened").toBool());
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!menu->property("visible").toBool());
    }
};

FOLIDEX_TEST_MAIN(TestAppMenuBar)
#include "tst_app_menu_bar.moc"
