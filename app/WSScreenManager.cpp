#include "WSScreenManager.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

WSScreenManager::WSScreenManager(QObject* parent)
    : QObject(parent)
{
}

QVariantList WSScreenManager::getScreens(QQuickWindow* window)
{
    QVariantList result;
    if (!window)
        return result;
    const QScreen* own = window->screen();
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen == own)
            continue;
        QVariantMap entry;
        entry.insert(QStringLiteral("screenName"), screen->name());
        entry.insert(QStringLiteral("geometry"), screen->geometry());
        result.append(entry);
    }
    return result;
}

void WSScreenManager::moveToScreen(QQuickWindow* window, QString screenName)
{
    if (!window || screenName.isEmpty())
        return;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() != screenName)
            continue;
        window->setPosition(centredOn(screen->geometry(), window->size()));
        return;
    }
}

QPoint WSScreenManager::centredOn(const QRect& screen, const QSize& window)
{
    // Halves in whole pixels, rounded towards zero.
    return QPoint(screen.x() + screen.width() / 2 - window.width() / 2,
                  screen.y() + screen.height() / 2 - window.height() / 2);
}

void WSScreenManager::fitWhenShown(QQuickWindow* window)
{
    if (!window || !window->screen())
        return;
    // Before it is shown only the size: where the window goes is the window manager's choice.
    const QRect fitted = fittedGeometry(window->screen()->availableGeometry(), window->frameMargins(),
                                        window->geometry(), window->minimumSize());
    if (fitted.size() != window->size())
        window->resize(fitted.size());
    // A window manager frames the window when it is mapped: its first frame on the screen comes
    // after that. A slow manager gets a second look a moment later, which changes nothing unless
    // the frame did (the user may have sized the window meanwhile).
    const QPointer<QQuickWindow> guard(window);
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, guard] {
            if (!guard)
                return;
            fitToAvailableArea(guard);
            const QMargins frame = guard->frameMargins();
            QTimer::singleShot(1000, this, [this, guard, frame] {
                if (guard && guard->frameMargins() != frame)
                    fitToAvailableArea(guard);
            });
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void WSScreenManager::fitToAvailableArea(QQuickWindow* window)
{
    if (!window || !window->screen())
        return;
    if (window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QRect fitted = fittedGeometry(window->screen()->availableGeometry(), window->frameMargins(),
                                        window->geometry(), window->minimumSize());
    if (fitted != window->geometry())
        window->setGeometry(fitted);
}

QRect WSScreenManager::fittedGeometry(const QRect& available, const QMargins& frame, const QRect& client,
                                      const QSize& minimum)
{
    if (available.isEmpty() || client.isEmpty())
        return client;
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const int width = std::max(minimum.width(), std::min(client.width(), available.width() - frameWidth));
    const int height = std::max(minimum.height(), std::min(client.height(), available.height() - frameHeight));
    // The frame's top-left corner: moved back where the frame sticks out on the right or at the
    // bottom, then onto the area where it lies left of or above it.
    int left = client.x() - frame.left();
    int top = client.y() - frame.top();
    left = std::max(available.left(), std::min(left, available.left() + available.width() - (width + frameWidth)));
    top = std::max(available.top(), std::min(top, available.top() + available.height() - (height + frameHeight)));
    return QRect(left + frame.left(), top + frame.top(), width, height);
}
