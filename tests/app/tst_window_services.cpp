// Window, screen and message-box services.
#include "TestSupport.h"
#include "WSAppDocumentHost.h"
#include "WSAppRequestRouter.h"
#include "WSAppSettings.h"
#include "WSTabListModel.h"
#include "WSMessageBox.h"
#include "WSWidgetPrompt.h"
#include "WSPrompt.h"
#include "WSScreenManager.h"
#include "WSWindowManager.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Shows nothing. Each messageBox call is appended to calls and answered with answer, so a test can
// check what WSMessageBox forwards without a modal loop.
class RecordingPrompt : public WSPrompt
{
public:
    int answer = 0;
    // One entry per call, in call order: the kind, the title and the text.
    QList<std::tuple<MessageKind, QString, QString>> calls;
    int messageBox(MessageKind kind, const QString& title, const QString& text) override
    {
        calls.append({ kind, title, text });
        return answer;
    }
};

// Acts on the next application-modal box once it is shown: presses Escape or clicks the
// button with the given text.
void actOnNextBox(const QString& buttonText, QString* seenButtons = nullptr, QString* seenTitle = nullptr)
{
    // Heap-allocated with no parent because it must outlive this function. The caller then blocks
    // in the box's own event loop, and polling every 10 ms is what finds the box once it appears.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [=]() {
        // Ticks that come before a visible QMessageBox becomes the active modal widget return
        // early, so polling continues until the box is up.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped and scheduled for deletion first, so only one box is acted on even if the click
        // opens another.
        timer->stop();
        timer->deleteLater();
        if (seenButtons) {
            // The texts are sorted so the recorded string does not depend on the platform's button
            // order, then joined with '|'.
            QStringList texts;
            for (QAbstractButton* b : box->buttons())
                texts.append(b->text());
            texts.sort();
            *seenButtons = texts.join(QLatin1Char('|'));
        }
        // Recorded as title/text/informative text, so an empty part shows as two slashes side by
        // side.
        if (seenTitle)
            *seenTitle = box->windowTitle() + QLatin1Char('/') + box->text() + QLatin1Char('/') + box->informativeText();
        // An empty buttonText means Escape, which exercises each box's mapping of the escape key
        // to an answer.
        if (buttonText.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        // The first button whose text matches exactly is clicked.
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == buttonText) {
                b->click();
                return;
            }
        }
    });
    timer->start();
}

// Stands in for the main window. preOpenFile stores the files it is given in received, and the
// objectNames host and tabModel are what the findApplicationWindow and getAllTabModels checks look
// up.
const char* kWindowQml = R"(import QtQuick
Window {
    width: 300; height: 200
    property var received: []
    function preOpenFile(files) { received = files }
    Item { objectName: "host"; QtObject { objectName: "tabModel" } }
})";

// A window with neither preOpenFile nor a tabModel child, for the cases where those are absent.
const char* kPlainWindowQml = R"(import QtQuick
Window { width: 300; height: 200 })";

} // namespace

class TestWindowServices : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function. The prompts installed below are stack objects, so the global
    // pointer must be cleared before they go out of scope.
    void cleanup() { WSPrompt::setInstance(nullptr); }

    // op selects the WSMessageBox method to call, and kind is the WSPrompt kind that call must
    // forward. Row 5 passes no title, so the default title showSaveDiscardCancelDialog supplies
    // must equal the title the other rows pass.
    void messageBoxGoesThroughPrompt_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("information") << 0 << int(WSPrompt::Information) << "提示";
        QTest::newRow("warning") << 1 << int(WSPrompt::Warning) << "提示";
        QTest::newRow("critical") << 2 << int(WSPrompt::Critical) << "提示";
        QTest::newRow("question") << 3 << int(WSPrompt::Question) << "提示";
        QTest::newRow("headerQuestion") << 4 << int(WSPrompt::HeaderQuestion) << "提示";
        QTest::newRow("saveDiscardCancel, default title") << 5 << int(WSPrompt::SaveDiscardCancel) << "提示";
    }
    // Each method must return the prompt's value unchanged (7 here) and make exactly one prompt
    // call with the expected kind, title and text.
    void messageBoxGoesThroughPrompt()
    {
        QFETCH(int, op);
        QFETCH(int, kind);
        QFETCH(QString, title);
        RecordingPrompt prompt;
        prompt.answer = 7;
        WSPrompt::setInstance(&prompt);
        WSMessageBox box;
        int result = -1;
        switch (op) {
        case 0:
            result = box.information(title, "文本");
            break;
        case 1:
            result = box.warning(title, "文本");
            break;
        case 2:
            result = box.critical(title, "文本");
            break;
        case 3:
            result = box.question(title, "文本");
            break;
        case 4:
            result = box.headerQuestion(title, "文本");
            break;
        case 5:
            result = box.showSaveDiscardCancelDialog("文本");
            break;
        }
        QCOMPARE(result, 7);
        QCOMPARE(prompt.calls.size(), 1);
        QCOMPARE(int(std::get<0>(prompt.calls.first())), kind);
        QCOMPARE(std::get<1>(prompt.calls.first()), title);
        QCOMPARE(std::get<2>(prompt.calls.first()), QStringLiteral("文本"));
    }

    // The real boxes: button texts and the answer for each way of closing them.
    void realBoxesAnswer_data()
    {
        // expected is what the WSMessageBox method returns. information gives 1 for both its
        // button and Escape. question and headerQuestion give 0 for the accepting button and 1 for
        // cancel or Escape. The save dialog gives 0, 1 and 2 for save, discard and cancel, and
        // Escape counts as cancel.
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("press"); // empty: Escape
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<int>("expected");
        QTest::newRow("information ok") << 0 << "确定"
                                        << "确定" << 1;
        QTest::newRow("information escape") << 0 << ""
                                            << "确定" << 1;
        QTest::newRow("question ok") << 3 << "确定"
                                     << "取消|确定" << 0;
        QTest::newRow("question cancel") << 3 << "取消"
                                         << "取消|确定" << 1;
        QTest::newRow("question escape") << 3 << ""
                                         << "取消|确定" << 1;
        QTest::newRow("header replace") << 4 << "替换现有的"
                                        << "取消|替换现有的" << 0;
        QTest::newRow("header escape") << 4 << ""
                                       << "取消|替换现有的" << 1;
        QTest::newRow("save") << 5 << "保存"
                              << "不保存|保存|取消" << 0;
        QTest::newRow("discard") << 5 << "不保存"
                                 << "不保存|保存|取消" << 1;
        QTest::newRow("cancel") << 5 << "取消"
                                << "不保存|保存|取消" << 2;
        QTest::newRow("save escape") << 5 << ""
                                     << "不保存|保存|取消" << 2;
        // Op 6 calls information with an empty title; the expected text below shows the product
        // name used as the title instead.
        QTest::newRow("information without title") << 6 << "确定"
                                                   << "确定" << 1;
    }
    // Installs the widget-backed prompt, so a real QMessageBox is shown modally and closed by
    // actOnNextBox.
    void realBoxesAnswer()
    {
        QFETCH(int, op);
        QFETCH(QString, press);
        QFETCH(QString, buttons);
        QFETCH(int, expected);
        WSWidgetPrompt widgets;
        WSPrompt::setInstance(&widgets);
        WSMessageBox box;
        QString seenButtons, seenTexts;
        // Must be armed before the call below, because that call does not return until the timer
        // has closed the box.
        actOnNextBox(press, &seenButtons, &seenTexts);
        int result = -1;
        switch (op) {
        case 0:
            result = box.information("提示", "正文");
            break;
        case 3:
            result = box.question("提示", "正文");
            break;
        case 4:
            result = box.headerQuestion("提示", "正文");
            break;
        case 5:
            // The second argument does not show up in the recorded texts: the expected string has
            // the product name as the title, an empty main text and the body as the informative
            // text.
            result = box.showSaveDiscardCancelDialog("正文", "标题");
            break;
        case 6:
            result = box.information("", "正文");
            break;
        }
        QCOMPARE(result, expected);
        QCOMPARE(seenButtons, buttons);
        if (op == 5) // only the informative text is shown, under the product's name
            QCOMPARE(seenTexts, QStringLiteral("Folidex//正文"));
        else if (op == 6)
            QCOMPARE(seenTexts, QStringLiteral("Folidex/正文/"));
        else
            QCOMPARE(seenTexts, QStringLiteral("提示/正文/"));
    }

    // The question before a save overwrites a file another program changed.
    void changedFileBox_data()
    {
        QTest::addColumn<QString>("press"); // empty: Escape
        QTest::addColumn<int>("expected");
        // Escape maps to the same result as the cancel button.
        QTest::newRow("overwrite") << "覆盖" << int(WSPrompt::OverwriteChangedFile);
        QTest::newRow("save as") << "另存为..." << int(WSPrompt::SaveChangedFileAs);
        QTest::newRow("cancel") << "取消" << int(WSPrompt::CancelChangedFileSave);
        QTest::newRow("escape") << "" << int(WSPrompt::CancelChangedFileSave);
    }
    // Uses WSWidgetPrompt directly without installing it, because askChangedFile is called on it
    // rather than through WSMessageBox.
    void changedFileBox()
    {
        QFETCH(QString, press);
        QFETCH(int, expected);
        WSWidgetPrompt widgets;
        QString seenButtons, seenTexts;
        actOnNextBox(press, &seenButtons, &seenTexts);
        // The expected message repeats the name exactly, including its space and '#'.
        QCOMPARE(int(widgets.askChangedFile("合同 #1.pdf")), expected);
        QCOMPARE(seenButtons, QStringLiteral("取消|另存为...|覆盖"));
        // Only the start is compared, so the informative text after the second slash is left
        // unchecked.
        QVERIFY2(seenTexts.startsWith(QStringLiteral("提示/文件“合同 #1.pdf”已被其他程序修改。/")), qPrintable(seenTexts));
    }

    // getScreens lists the screens other than the window's own. A null window gives an empty list,
    // and so does a single-screen setup.
    void screens()
    {
        WSScreenManager screens;
        QVERIFY(screens.getScreens(nullptr).isEmpty());
        QQuickWindow window;
        window.resize(301, 201);
        window.setPosition(5, 7);
        // The test platform has one screen: the window's own, so there is no other.
        QCOMPARE(QGuiApplication::screens().size(), 1);
        QVERIFY(screens.getScreens(&window).isEmpty());

        // An unknown name, an empty name and a null window are each ignored, as the unchanged
        // position set above shows.
        screens.moveToScreen(&window, QStringLiteral("no such screen"));
        screens.moveToScreen(&window, QString());
        screens.moveToScreen(nullptr, QGuiApplication::primaryScreen()->name());
        QCOMPARE(window.position(), QPoint(5, 7));

        // The centring takes the integer half of each leftover size: (1921 - 301) / 2 = 810 plus
        // the left edge 100 gives 910, and (1081 - 201) / 2 = 440 plus the top 50 gives 490.
        QCOMPARE(WSScreenManager::centredOn(QRect(100, 50, 1921, 1081), QSize(301, 201)), QPoint(910, 490));
        // A negative origin, as for a screen to the left of the primary one, is kept: -1920 +
        // (1920 - 300) / 2 = -1110.
        QCOMPARE(WSScreenManager::centredOn(QRect(-1920, 0, 1920, 1080), QSize(300, 200)), QPoint(-1110, 440));
        // The offscreen test platform's screen has no name; elsewhere the real move is checked too.
        const QString name = QGuiApplication::primaryScreen()->name();
        if (!name.isEmpty()) {
            screens.moveToScreen(&window, name);
            QCOMPARE(window.position(),
                     WSScreenManager::centredOn(QGuiApplication::primaryScreen()->geometry(), window.size()));
        }
    }

    // A window's frame (client and the window manager's title bar and borders) is fitted into
    // the free area of its screen.
    void fittedGeometry_data()
    {
        // client is the rectangle without the frame, and fitted is the client rectangle after its
        // framed rectangle is placed inside available.
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("client");
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("no frame") << QRect(0, 0, 1280, 1000) << QMargins() << QRect(0, 0, 1420, 1000)
                                  << QRect(0, 0, 1280, 1000);
        QTest::newRow("title bar") << QRect(0, 0, 1280, 1000) << QMargins(0, 30, 0, 0) << QRect(0, 30, 1280, 1000)
                                   << QRect(0, 30, 1280, 970);
        // Traced: the left border moves x to 0 + 1 = 1, the panel plus title bar give y = 27 + 30
        // = 57, the width becomes 1024 - 1 - 1 = 1022 and the height becomes 741 - 30 - 1 = 710.
        QTest::newRow("panel and borders") << QRect(0, 27, 1024, 741) << QMargins(1, 30, 1, 1)
                                           << QRect(1, 57, 1024, 741) << QRect(1, 57, 1022, 710);
        // A window above the free area is moved down so that its frame top meets the area's top at
        // 27, which puts the client at y = 57; its size is kept because it already fits.
        QTest::newRow("placed above the area") << QRect(0, 27, 1280, 973) << QMargins(1, 30, 1, 1)
                                               << QRect(0, 0, 1278, 942) << QRect(1, 57, 1278, 942);
        QTest::newRow("fits already") << QRect(0, 0, 1920, 1080) << QMargins(2, 25, 2, 2) << QRect(100, 100, 800, 600)
                                      << QRect(100, 100, 800, 600);
        // A rectangle that fits but sticks out is moved, not shrunk, so that its right and bottom
        // edges meet the area's: 1920 - 800 = 1120 and 1080 - 600 = 480.
        QTest::newRow("sticks out") << QRect(0, 0, 1920, 1080) << QMargins() << QRect(1500, 900, 800, 600)
                                    << QRect(1120, 480, 800, 600);
        // On a screen that starts at x = 1920, the client is pulled right to 1920 and its height
        // is cut to 1024 - 30 = 994.
        QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << QMargins(0, 30, 0, 0)
                                       << QRect(1900, 40, 1420, 1000) << QRect(1920, 30, 1280, 994);
        // The 400x400 minimum wins over a smaller area, so the result is larger than the screen.
        QTest::newRow("screen below the minimum") << QRect(0, 0, 360, 300) << QMargins(0, 30, 0, 0)
                                                  << QRect(0, 30, 1420, 1000) << QRect(0, 30, 400, 400);
    }
    void fittedGeometry()
    {
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QRect, client);
        QFETCH(QRect, fitted);
        // The minimum size is passed explicitly, and the last row shows that it outranks the
        // available area.
        QCOMPARE(WSScreenManager::fittedGeometry(available, frame, client, QSize(400, 400)), fitted);
    }

    // The default window on a screen smaller than it: the whole window (and its bottom bar) is
    // on the screen; a maximized window is left alone.
    void windowFitsScreen()
    {
        WSScreenManager screens;
        QQuickWindow window;
        window.setMinimumSize(QSize(400, 400));
        window.setGeometry(QRect(QPoint(0, 0), QSize(1420, 1000)));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // A precondition: the test screen must be smaller than the 1420x1000 default, or there is
        // nothing to fit.
        QVERIFY(available.width() < 1420 || available.height() < 1000);
        // The window is fitted at once, before it is shown, so its frame already lies inside the
        // area. The failure message prints the client's position and size.
        screens.fitWhenShown(&window);
        QVERIFY2(available.contains(window.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height())));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Shown, the window has the frame the platform gives it, and is fitted again.
        auto frameText = [&] {
            const QRect f = window.frameGeometry();
            return QStringLiteral("%1,%2 %3x%4 in %5x%6").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height()).arg(available.width()).arg(available.height());
        };
        // QTRY, because the frame the platform gives the window may arrive only after exposure.
        QTRY_VERIFY2(available.contains(window.frameGeometry()), qPrintable(frameText()));

        window.showMaximized();
        const QRect maximized = window.geometry();
        // A maximized window keeps its geometry.
        screens.fitToAvailableArea(&window);
        QCOMPARE(window.geometry(), maximized);
    }

    void mainWindowListIgnoresPopups()
    {
        QQmlApplicationEngine engine;
        // Only the engine's root windows count as main windows, in load order. A QQuickWindow
        // created directly is not among them, so its index is -1.
        WSWindowManager manager(&engine);
        engine.loadData(kWindowQml);
        // A pop-up window of some view is a top-level window too but never a main window.
        auto* popup = new QQuickWindow;
        popup->show();
        engine.loadData(kPlainWindowQml);
        QCOMPARE(engine.rootObjects().size(), 2);
        auto* first = qobject_cast<QWindow*>(engine.rootObjects().at(0));
        auto* second = qobject_cast<QWindow*>(engine.rootObjects().at(1));
        // Two, although three top-level windows exist.
        QCOMPARE(manager.getWindows().size(), 2);
        QCOMPARE(manager.getWindowIndex(first), 0);
        QCOMPARE(manager.getWindowIndex(second), 1);
        QCOMPARE(manager.getWindowIndex(popup), -1);
        QCOMPARE(manager.getWindowIndex(nullptr), -1);

        // Only windows with a "tabModel" child give one.
        const QVariantList models = manager.getAllTabModels();
        // Only the first window's QML has such a child.
        QCOMPARE(models.size(), 1);
        QCOMPARE(models.first().value<QObject*>()->objectName(), QStringLiteral("tabModel"));

        // switchToWindow emits windowBecomeActive with the window at that index and the given
        // path. An index past the end logs a warning and emits nothing, so the count stays 1.
        QSignalSpy active(&manager, &WSWindowManager::windowBecomeActive);
        manager.switchToWindow(1, QStringLiteral("/tmp/a.pdf"));
        QCOMPARE(active.size(), 1);
        QCOMPARE(active.first().at(0).value<QWindow*>(), second);
        QCOMPARE(active.first().at(1).toString(), QStringLiteral("/tmp/a.pdf"));
        // Registered before the call that logs; the test fails if the expected warning is not
        // emitted.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no window at index"));
        manager.switchToWindow(2, QString());
        QCOMPARE(active.size(), 1);

        // A pop-up handed over is deleted once it is closed.
        QPointer<QQuickWindow> guard(popup);
        manager.destroyWhenClosed(popup);
        popup->close();
        // The deletion is deferred, so QTRY polls until the QPointer clears.
        QTRY_VERIFY(guard.isNull());

        // Deleting the first main window shifts the second one to index 0.
        QPointer<QWindow> firstGuard(first);
        // The window also leaves the engine's root objects, as the count of 1 below shows.
        manager.deleteWindow(first);
        QTRY_VERIFY(firstGuard.isNull());
        QCOMPARE(manager.getWindowIndex(second), 0);
        QCOMPARE(manager.getWindows().size(), 1);
        QCOMPARE(engine.rootObjects().size(), 1);

        // The last main window is never deleted.
        QPointer<QWindow> secondGuard(second);
        manager.deleteWindow(second);
        // Posted deferred deletes are flushed explicitly, so any delete the call had scheduled
        // would already have happened before the guard is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QVERIFY(!secondGuard.isNull());
        QCOMPARE(manager.getWindowIndex(second), 0);
    }

    // Files handed over by a later launch bring the window forward in the state it is in.
    void bringToFrontKeepsState()
    {
        QQmlApplicationEngine engine;
        engine.loadData(kPlainWindowQml);
        auto* window = qobject_cast<QWindow*>(engine.rootObjects().value(0));
        QVERIFY(window);
        window->showMaximized();
        // QTRY, because the maximized state may reach windowStates only after the platform applies
        // it.
        QTRY_VERIFY(window->windowStates() & Qt::WindowMaximized);
        WSWindowManager::bringToFront(window);
        QCoreApplication::processEvents();
        QVERIFY(window->isVisible());
        QVERIFY(window->windowStates() & Qt::WindowMaximized);
        // Minimized on top of maximized: bringToFront clears only the minimized flag, leaving
        // exactly Maximized.
        window->setWindowStates(Qt::WindowMinimized | Qt::WindowMaximized);
        WSWindowManager::bringToFront(window);
        QCOMPARE(window->windowStates(), Qt::WindowStates(Qt::WindowMaximized));
        window->hide();
        // A hidden window is shown again, still maximized.
        WSWindowManager::bringToFront(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->windowStates() & Qt::WindowMaximized);
    }

    void createNewWindowHandsOverTheFile()
    {
        QTemporaryDir dir;
        // createNewWindow loads the main window from a URL, so the QML is first written to a
        // temporary file and set with setMainWindowUrl.
        const QString qml = dir.filePath("Main.qml");
        QFile f(qml);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kWindowQml);
        f.close();

        QQmlApplicationEngine engine;
        WSWindowManager manager(&engine);
        manager.setMainWindowUrl(QUrl::fromLocalFile(qml));
        // The path, with its space and '#', reaches preOpenFile exactly as given, as a one-element
        // list.
        manager.createNewWindow(QStringLiteral("/tmp/x #1.pdf"));
        QCOMPARE(engine.rootObjects().size(), 1);
        QObject* window = engine.rootObjects().last();
        const QVariantList received = window->property("received").toList();
        QCOMPARE(received, QVariantList { QStringLiteral("/tmp/x #1.pdf") });
        QCOMPARE(manager.getWindowIndex(qobject_cast<QWindow*>(window)), 0);

        // A window without preOpenFile stays on its home page, with a log line.
        const QString plain = dir.filePath("Plain.qml");
        QFile p(plain);
        QVERIFY(p.open(QIODevice::WriteOnly));
        p.write(kPlainWindowQml);
        p.close();
        manager.setMainWindowUrl(QUrl::fromLocalFile(plain));
        // Both messages must appear: the engine's warning mentioning preOpenFile and the manager's
        // own debug line. The window is still created and counted.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("preOpenFile"));
        QTest::ignoreMessage(QtDebugMsg, "调用preOpenFile失败！");
        manager.createNewWindow(QStringLiteral("/tmp/y.pdf"));
        QCOMPARE(manager.getWindows().size(), 2);
    }

    void findApplicationWindow()
    {
        // Any object inside a window resolves to that window, and the window resolves to itself.
        // An object with no window above it, or null, gives nullptr.
        QQmlApplicationEngine engine;
        WSWindowManager manager(&engine);
        engine.loadData(kWindowQml);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        QVERIFY(window);
        QObject* host = window->findChild<QObject*>(QStringLiteral("host"));
        QObject* model = window->findChild<QObject*>(QStringLiteral("tabModel"));
        QVERIFY(host && model);
        QCOMPARE(manager.findApplicationWindow(host), window);
        QCOMPARE(manager.findApplicationWindow(model), window);
        QCOMPARE(manager.findApplicationWindow(window), window);
        QObject loose;
        QCOMPARE(manager.findApplicationWindow(&loose), nullptr);
        QCOMPARE(manager.findApplicationWindow(nullptr), nullptr);
    }

    // A window made by our own code (not by the engine) and handed to a script stays ours: a
    // garbage collection neither deletes it nor drops the script state of the views in it.
    void windowsGivenToScriptsStayOurs()
    {
        QQmlEngine engine;
        WSWindowManager manager(&engine);
        // Held by a QPointer and deleted by the scope guard. If something else deleted it first,
        // the guard deletes nothing and QVERIFY(window) below catches the loss.
        QPointer<QQuickWindow> window = new QQuickWindow;
        const auto cleanup = qScopeGuard([&] { delete window; });
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nItem { property var list: [1, 2]; function twice(n) { return 2 * n } }", QUrl());
        QPointer<QQuickItem> item = qobject_cast<QQuickItem*>(component.create());
        QVERIFY(item);
        // Both stay this test's whatever the script engine does.
        QQmlEngine::setObjectOwnership(&manager, QQmlEngine::CppOwnership);
        QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
        // Both the visual parent and the QObject parent point at the content item, so the item
        // lies inside the window by either parent chain.
        item->setParentItem(window->contentItem());
        item->setParent(window->contentItem());
        // The script hands windows to the JavaScript side through three manager calls. Their
        // results are thrown away; only what the collector does afterwards is checked.
        QJSValue find = engine.evaluate("(function(manager, item) { manager.findApplicationWindow(item); manager.getActiveWindow(); manager.getWindows() })");
        QVERIFY(find.isCallable());
        window->show();
        window->requestActivate();
        // The window must be active so that getActiveWindow returns it to the script.
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(!find.call({ engine.newQObject(&manager), engine.newQObject(item) }).isError());
        // Several collection rounds, with deferred deletes flushed after each, so anything the
        // collector scheduled is actually gone before the checks.
        for (int i = 0; i < 3; ++i) {
            engine.collectGarbage();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QVERIFY(window);
        QVERIFY(item);
        // The window, which the script received from the manager, is still C++-owned, which is
        // what keeps the collector from deleting it.
        QCOMPARE(QQmlEngine::objectOwnership(window), QQmlEngine::CppOwnership);
        QVariant twice;
        // The item's script function and array property still work, showing that its script state
        // survived the collections.
        QVERIFY(QMetaObject::invokeMethod(item, "twice", Q_RETURN_ARG(QVariant, twice), Q_ARG(QVariant, 21)));
        QCOMPARE(twice.toInt(), 42);
        QCOMPARE(item->property("list").value<QJSValue>().property("length").toInt(), 2);
    }

    void overlayThatCannotLoadIsLogged()
    {
        QQmlApplicationEngine engine;
        WSWindowManager manager(&engine);
        // This program has no view resources: the overlays fail to load and nothing is kept.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to load QML:"));
        // showLoading keeps nothing when its overlay fails to load, and hideLoading is then called
        // with no overlay present.
        manager.showLoading(nullptr, QStringLiteral("加载中"));
        QCOMPARE(manager.currentLoadingOverlay(), nullptr);
        manager.hideLoading();
    }

    // What the document layer asks of the application: which files the windows' tabs show, and
    // the requests it sends to the window (sign in; "save as" for a named document, whichever
    // tab is selected).
    void documentHostFindsFilesInTheTabsOfAnyWindow()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("shown #1.pdf");
        // The host is never given these models, yet it finds the tab in second, so it reaches tab
        // models created anywhere in the process.
        WSAppDocumentHost host;
        WSTabListModel first, second;
        QVERIFY(!host.isShownInAnyTab(path));
        // The tab is added as a file URL while the query uses a plain path, so the lookup matches
        // across the two forms.
        second.addDocumentTab(QUrl::fromLocalFile(path).toString(), "t", false);
        QVERIFY(host.isShownInAnyTab(path));
        QVERIFY(!host.isShownInAnyTab(dir.filePath("other.pdf")));
        // Clearing the model removes the match.
        second.clear();
        QVERIFY(!host.isShownInAnyTab(path));
    }

    void documentHostRequestsGoToTheWindow()
    {
        WSAppDocumentHost host;
        // requestSignIn reaches the window as the settings object's openPreferenceMenu signal.
        QSignalSpy signIn(WSAppSettings::instance(), &WSAppSettings::openPreferenceMenu);
        host.requestSignIn();
        QCOMPARE(signIn.count(), 1);

        // The window reads the document to save while the request is delivered.
        WSAppRequestRouter* router = WSAppRequestRouter::instance();
        QString asked;
        QSignalSpy saveAs(WSAppSettings::instance(), &WSAppSettings::currentFileSaveAs);
        // Connected before the request, so the lambda reads saveAsFile while the signal is being
        // delivered.
        const auto connection = connect(WSAppSettings::instance(), &WSAppSettings::currentFileSaveAs, this,
                                        [&] { asked = router->saveAsFile(); });
        host.requestSaveAs(QStringLiteral("/tmp/a/../b.pdf"));
        disconnect(connection);
        QCOMPARE(saveAs.count(), 1);
        // The path arrives normalized, with the '..' step removed, and as a file URL.
        QCOMPARE(asked, QStringLiteral("file:///tmp/b.pdf"));
        // Once delivery is over, the router no longer holds the file.
        QVERIFY(router->saveAsFile().isEmpty());
    }
};

FOLIDEX_TEST_MAIN(TestWindowServices)
#include "tst_window_services.moc"
