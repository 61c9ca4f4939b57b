#pragma once

#include <QObject>
#include <QVariantList>

class QQuickWindow;

// Lists the screens other than a window's own and centres a window on a chosen screen.
class WSScreenManager : public QObject
{
    Q_OBJECT
public:
    explicit WSScreenManager(QObject* parent = nullptr);

    // One {"screenName", "geometry"} map per screen other than the window's own, in the
    // system's order; empty for a null window.
    Q_INVOKABLE QVariantList getScreens(QQuickWindow* window);
    // Centres the window on the first screen named screenName; nothing when there is none.
    Q_INVOKABLE void moveToScreen(QQuickWindow* window, QString screenName);
};
