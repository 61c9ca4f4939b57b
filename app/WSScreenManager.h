#pragma once

#include <QMargins>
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

    // Sizes a window for the free area of its screen now, and fits its frame there once it is
    // shown, when the window manager's frame (title bar, borders) is known.
    Q_INVOKABLE void fitWhenShown(QQuickWindow* window);
    // Shrinks and moves a normal (not maximized or full-screen) window so that its frame lies in
    // the free area of its screen.
    Q_INVOKABLE void fitToAvailableArea(QQuickWindow* window);

    // Where a window of the given size is centred on a screen's full geometry.
    static QPoint centredOn(const QRect& screen, const QSize& window);
    // The client geometry that puts a window's frame (the client plus `frame`) inside `available`:
    // the size shrunk where the frame would not fit (never below `minimum`), the frame moved in
    // where it sticks out, its top-left corner (the title bar) inside in every case.
    static QRect fittedGeometry(const QRect& available, const QMargins& frame, const QRect& client,
                                const QSize& minimum);
};
