#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QVariantList>

class QQuickWindow;
// Invokables take QQuickWindow*: the meta-object needs the complete type.
Q_MOC_INCLUDE(<QQuickWindow>)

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

    // Where a window of the given size is centred on a screen's full geometry.
    static QPoint centredOn(const QRect& screen, const QSize& window);
};
