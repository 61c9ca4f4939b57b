/*
 * Sends the three WSAppSettings requests to a single registered QML menu bar, chosen by how
 * recently its window had focus. Each menu bar registers with its window. Every focus change
 * stamps the matching entries with the next value of a counter that only grows, and
 * answeringMenuBar compares those stamps. Entries and kept windows are held through QPointers, so
 * a destroyed object reads as null instead of dangling. The same singleton keeps named
 * single-instance windows and the temporary save-as target.
 */
#include "WSAppRequestRouter.h"

#include "WSAppSettings.h"

#include <QDebug>
#include <QGuiApplication>
#include <QVariant>
#include <QWindow>

WSAppRequestRouter* WSAppRequestRouter::instance()
{
    // The router is created on the first call and never deleted. Creating it is what connects the
    // settings signals.
    static WSAppRequestRouter* router = new WSAppRequestRouter();
    return router;
}

WSAppRequestRouter::WSAppRequestRouter(QObject* parent)
    : QObject(parent)
{
    WSAppSettings* settings = WSAppSettings::instance();
    connect(settings, &WSAppSettings::openAboutMenu, this, [this]() { routeRequest(QStringLiteral("about")); });
    connect(settings, &WSAppSettings::openPreferenceMenu, this,
            [this]() { routeRequest(QStringLiteral("preferences")); });
    connect(settings, &WSAppSettings::currentFileSaveAs, this, [this]() { routeRequest(QStringLiteral("saveAs")); });
    // In a plain QCoreApplication this cast fails, so no focus changes are tracked and the only
    // stamps are those given at registration.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::focusWindowChanged, this, &WSAppRequestRouter::noteFocus);
}

void WSAppRequestRouter::registerMenuBar(QObject* menuBar, QWindow* window)
{
    if (!menuBar)
        return;
    // Registering the same menu bar again replaces its entry instead of adding a second one.
    unregisterMenuBar(menuBar);
    Entry entry;
    entry.menuBar = menuBar;
    entry.window = window;
    // A window that is already active gets a stamp now, because no focus change will be reported
    // for it.
    if (window && window->isActive())
        entry.lastActive = ++m_focusCounter;
    m_entries.append(entry);
}

void WSAppRequestRouter::unregisterMenuBar(QObject* menuBar)
{
    for (int i = m_entries.size() - 1; i >= 0; --i) {
        // The loop runs backwards so removeAt does not skip entries. It also drops any entry whose
        // menu bar was destroyed.
        if (!m_entries[i].menuBar || m_entries[i].menuBar == menuBar)
            m_entries.removeAt(i);
    }
}

void WSAppRequestRouter::noteFocus(QWindow* window)
{
    for (Entry& entry : m_entries) {
        // A null window (focus left the application) stamps nothing.
        if (window && entry.window == window)
            entry.lastActive = ++m_focusCounter;
    }
}

QObject* WSAppRequestRouter::answeringMenuBar() const
{
    // The active window; else the visible one active last; else any (a hidden last window).
    const Entry* best = nullptr;
    auto shown = [](const Entry* e) { return e->window && e->window->isVisible(); };
    for (const Entry& entry : m_entries) {
        if (!entry.menuBar)
            continue;
        if (entry.window && entry.window->isActive())
            return entry.menuBar;
        // A visible window beats a hidden one, and among equals the higher stamp wins. Example: A
        // hidden with stamp 5, B visible with 2, C visible with 3 gives C.
        if (!best || (shown(&entry) && !shown(best))
            || (shown(&entry) == shown(best) && entry.lastActive > best->lastActive))
            best = &entry;
    }
    return best ? best->menuBar.data() : nullptr;
}

void WSAppRequestRouter::routeRequest(const QString& name)
{
    QObject* menuBar = answeringMenuBar();
    if (!menuBar) {
        qWarning() << "没有可以响应请求的窗口:" << name;
        return;
    }
    // The QML function is found by name at run time and receives the name as a var argument.
    QMetaObject::invokeMethod(menuBar, "answerAppRequest", Q_ARG(QVariant, QVariant(name)));
}

QObject* WSAppRequestRouter::openWindow(const QString& key) const
{
    QObject* window = m_windows.value(key).data();
    // A kept window that is hidden counts as closed, and a destroyed one reads as null, so in both
    // cases the caller gets none.
    if (auto* w = qobject_cast<QWindow*>(window); w && !w->isVisible())
        return nullptr;
    return window;
}

void WSAppRequestRouter::keepWindow(const QString& key, QObject* window)
{
    // A window kept under a key that is already used replaces the old one.
    m_windows.insert(key, window);
}
