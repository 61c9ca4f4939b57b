#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>

class QQmlApplicationEngine;
class QQmlEngine;
class QQuickWindow;
class QWindow;
// Invokables take and return windows: the meta-object needs the complete types.
Q_MOC_INCLUDE(<QQuickWindow>)

// Knows the main windows of the one QML engine, opens further main windows, finds the window
// of a QML object and shows the toast and loading overlays.
//
// Main windows are kept in an explicit list in the order they were created: pop-up windows of
// the views are top-level windows too, and counting them would shift the index of every main
// window the window menu refers to.
class WSWindowManager : public QObject
{
    Q_OBJECT
public:
    // Overlays need only an engine; opening and tracking main windows needs the application engine.
    explicit WSWindowManager(QQmlEngine* engine, QObject* parent = nullptr);
    ~WSWindowManager() override;

    // The manager made for an engine, null when there is none: the views reach it as the
    // singleton WSWindowManager of their engine.
    static WSWindowManager* forEngine(QQmlEngine* engine);

    // Schedules deletion of a main window while at least two are open; the last one is only
    // hidden by its own close.
    Q_INVOKABLE void deleteWindow(QWindow* window);
    // Raises and activates main window `index` and announces it with windowBecomeActive.
    Q_INVOKABLE void switchToWindow(int index, QString filePath);
    // Brings a window to the front for files handed over by a later launch: shown if hidden,
    // restored if minimized, raised and activated; a maximized window stays maximized.
    static void bringToFront(QWindow* window);
    Q_INVOKABLE QList<QObject*> getWindows() const;
    // The window's position among the main windows, -1 when it is not one.
    Q_INVOKABLE int getWindowIndex(QWindow* window) const;
    // The first active top-level window, null when none: parent of the views' pop-ups.
    Q_INVOKABLE QWindow* getActiveWindow() const;
    // Loads another main window and hands it filePath through its preOpenFile function.
    Q_INVOKABLE void createNewWindow(QString filePath);
    // The child object "tabModel" of every main window, in window order.
    Q_INVOKABLE QVariantList getAllTabModels() const;
    // The window an object is shown in, null when the walk up its parents finds none.
    Q_INVOKABLE QQuickWindow* findApplicationWindow(QObject* object) const;
    Q_INVOKABLE void showToast(QObject* parent, QString title, QString message);
    Q_INVOKABLE void showLoading(QObject* parent, QString title);
    Q_INVOKABLE void hideLoading();
    // A pop-up window handed here is deleted as soon as it is closed (hidden).
    Q_INVOKABLE void destroyWhenClosed(QWindow* popup);
    Q_INVOKABLE bool shouldShowRemoveFromStageGroupMenu(QWindow* window) const;
    Q_INVOKABLE void removeWindowFromStageGroup(QWindow* window);

    // Adds a main window (the engine's new root windows are added automatically).
    void addMainWindow(QWindow* window);
    // The file every main window is loaded from (tests point it elsewhere).
    void setMainWindowUrl(const QUrl& url) { m_mainWindowUrl = url; }
    // The loading overlay hideLoading would hide (null when none).
    Q_INVOKABLE QObject* currentLoadingOverlay() const { return m_loading; }

signals:
    void windowBecomeActive(QWindow* window, QString filePath);
    void windowDidOpenOrCloseFile();

private:
    QList<QWindow*> mainWindows() const;
    QObject* createOverlay(const QUrl& url, QObject* parent);

    QQmlEngine* m_engine = nullptr;
    QQmlApplicationEngine* m_appEngine = nullptr;
    QList<QPointer<QWindow>> m_windows;
    QPointer<QObject> m_loading;
    QUrl m_mainWindowUrl { QStringLiteral("qrc:/qml/Main.qml") };
};
