#include "WSWindowManager.h"

#include <QDebug>
#include <QGuiApplication>
#include <QHash>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace {
// One manager per engine, used on the main thread only.
QHash<QQmlEngine*, WSWindowManager*>& managers()
{
    static QHash<QQmlEngine*, WSWindowManager*> byEngine;
    return byEngine;
}

// A window handed to the views stays ours. Left to the default, a window a method returns to a
// script passes to the script engine; a garbage collection then deletes it (a window has no
// parent to keep it) and, until then, drops the script state (functions, var properties) of the
// views under it that no script holds.
template <typename Window>
Window* keptOurs(Window* window)
{
    if (window)
        QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    return window;
}
} // namespace

WSWindowManager::WSWindowManager(QQmlEngine* engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_appEngine(qobject_cast<QQmlApplicationEngine*>(engine))
{
    managers().insert(engine, this);
    if (!m_appEngine)
        return;
    for (QObject* root : m_appEngine->rootObjects())
        addMainWindow(qobject_cast<QWindow*>(root));
    connect(m_appEngine, &QQmlApplicationEngine::objectCreated, this,
            [this](QObject* object, const QUrl&) { addMainWindow(qobject_cast<QWindow*>(object)); });
}

WSWindowManager::~WSWindowManager()
{
    if (managers().value(m_engine) == this)
        managers().remove(m_engine);
}

WSWindowManager* WSWindowManager::forEngine(QQmlEngine* engine)
{
    return managers().value(engine);
}

void WSWindowManager::addMainWindow(QWindow* window)
{
    if (!window || m_windows.contains(window))
        return;
    m_windows.append(window);
    connect(window, &QObject::destroyed, this, [this]() {
        m_windows.removeAll(QPointer<QWindow>());
    });
}

QList<QWindow*> WSWindowManager::mainWindows() const
{
    QList<QWindow*> result;
    for (const QPointer<QWindow>& w : m_windows) {
        if (w)
            result.append(w.data());
    }
    return result;
}

void WSWindowManager::deleteWindow(QWindow* window)
{
    const QList<QWindow*> windows = mainWindows();
    if (!window || windows.size() < 2 || !windows.contains(window))
        return;
    m_windows.removeAll(window);
    window->deleteLater();
}

void WSWindowManager::bringToFront(QWindow* window)
{
    if (!window)
        return;
    // show() on X11 shows the window "normal", which takes a maximized window out of its state.
    if (!window->isVisible())
        window->setVisible(true);
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->raise();
    window->requestActivate();
}

void WSWindowManager::switchToWindow(int index, QString filePath)
{
    const QList<QWindow*> windows = mainWindows();
    if (index < 0 || index >= windows.size()) {
        qWarning() << "switchToWindow: no window at index" << index;
        return;
    }
    QWindow* window = windows.at(index);
    window->raise();
    window->requestActivate();
    qDebug() << QStringLiteral("切换到第") + QString::number(index + 1) + QStringLiteral("个Window：") << window;
    emit windowBecomeActive(window, filePath);
}

QList<QObject*> WSWindowManager::getWindows() const
{
    QList<QObject*> result;
    for (QWindow* w : mainWindows())
        result.append(keptOurs(w));
    return result;
}

int WSWindowManager::getWindowIndex(QWindow* window) const
{
    if (!window)
        return -1;
    return mainWindows().indexOf(window);
}

QWindow* WSWindowManager::getActiveWindow() const
{
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (w->isActive())
            return keptOurs(w);
    }
    return nullptr;
}

void WSWindowManager::createNewWindow(QString filePath)
{
    if (!m_appEngine)
        return;
    const int before = m_appEngine->rootObjects().size();
    m_appEngine->load(m_mainWindowUrl);
    const QList<QObject*> roots = m_appEngine->rootObjects();
    QObject* window = roots.size() > before ? roots.last() : nullptr;
    const bool ok = window
        && QMetaObject::invokeMethod(window, "preOpenFile",
                                     Q_ARG(QVariant, QVariant(QVariantList { QVariant(filePath) })));
    if (!ok)
        qDebug() << "调用preOpenFile失败！";
}

QVariantList WSWindowManager::getAllTabModels() const
{
    QVariantList result;
    for (QWindow* w : mainWindows()) {
        if (QObject* model = w->findChild<QObject*>(QStringLiteral("tabModel"), Qt::FindChildrenRecursively))
            result.append(QVariant::fromValue(model));
    }
    return result;
}

QQuickWindow* WSWindowManager::findApplicationWindow(QObject* object) const
{
    while (object) {
        if (auto* window = qobject_cast<QQuickWindow*>(object))
            return keptOurs(window);
        // Delegates of views and repeaters are walked up by their object parent.
        if (!object->inherits("QQuickListView") && !object->inherits("QQuickRepeater")) {
            if (auto* item = qobject_cast<QQuickItem*>(object)) {
                if (item->window())
                    return keptOurs(item->window());
            }
        }
        object = object->parent();
    }
    return nullptr;
}

QObject* WSWindowManager::createOverlay(const QUrl& url, QObject* parent)
{
    if (!m_engine)
        return nullptr;
    QQmlComponent component(m_engine, url, this);
    if (component.isError()) {
        qWarning() << "Failed to load QML:" << component.errorString();
        return nullptr;
    }
    QObject* object = component.create();
    if (!object) {
        qWarning() << "Failed to create new toast!";
        return nullptr;
    }
    if (parent) {
        object->setParent(parent);
        // A popup's visual parent is an item; a window stands for its content item.
        QObject* visualParent = parent;
        if (auto* window = qobject_cast<QQuickWindow*>(parent))
            visualParent = window->contentItem();
        if (auto* item = qobject_cast<QQuickItem*>(visualParent))
            object->setProperty("parent", QVariant::fromValue(item));
    } else {
        object->setParent(this);
    }
    return object;
}

void WSWindowManager::showToast(QObject* parent, QString title, QString message)
{
    QObject* toast = createOverlay(QUrl(QStringLiteral("qrc:/qml/customComponents/WSCustomToast.qml")), parent);
    if (!toast)
        return;
    // A toast is not kept: once it has closed it is deleted, so repeated toasts do not pile up.
    if (toast->metaObject()->indexOfSignal("closed()") >= 0)
        connect(toast, SIGNAL(closed()), toast, SLOT(deleteLater()));
    // The view's show() takes the picture as a third argument; none gives its usual one.
    QMetaObject::invokeMethod(toast, "show", Q_ARG(QVariant, QVariant(title)), Q_ARG(QVariant, QVariant(message)),
                              Q_ARG(QVariant, QVariant()));
}

void WSWindowManager::showLoading(QObject* parent, QString title)
{
    QObject* loading = createOverlay(QUrl(QStringLiteral("qrc:/qml/customComponents/WSLoadingView.qml")), parent);
    if (!loading)
        return;
    QMetaObject::invokeMethod(loading, "show", Q_ARG(QVariant, QVariant(title)));
    m_loading = loading;
}

void WSWindowManager::hideLoading()
{
    if (m_loading) {
        QMetaObject::invokeMethod(m_loading.data(), "hide");
        m_loading->deleteLater();
    }
    m_loading = nullptr;
}

void WSWindowManager::destroyWhenClosed(QWindow* popup)
{
    if (!popup)
        return;
    connect(popup, &QWindow::visibleChanged, popup, [popup](bool visible) {
        if (!visible)
            popup->deleteLater();
    });
}

bool WSWindowManager::shouldShowRemoveFromStageGroupMenu(QWindow*) const
{
    return false;
}

void WSWindowManager::removeWindowFromStageGroup(QWindow*)
{
}
