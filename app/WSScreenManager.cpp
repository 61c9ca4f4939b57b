#include "WSScreenManager.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QVariantMap>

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
