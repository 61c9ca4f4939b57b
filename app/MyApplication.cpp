/*
 * Subclasses QApplication to intercept application-level events: close events are swallowed, a
 * quit goes ahead only when the document manager's check allows it, file-open requests become the
 * manager's fileOpened signal, and reactivation shows the main window again when it is hidden.
 */
#include "MyApplication.h"
#include "WSMupdfManager.h"

#include <QDebug>
#include <QFileOpenEvent>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

QQmlApplicationEngine* g_engine = nullptr;

MyApplication::MyApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool MyApplication::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Close:
        qDebug() << "🚪 Close event received at application level";
        return true;
    case QEvent::Quit:
        qDebug() << "🚪 Quit event received at application level";
        // When checkAllDoc returns false the quit is vetoed by consuming the event.
        if (!WSMupdfManager::instance()->checkAllDoc())
            return true;
        break;
    case QEvent::FileOpen: {
        const QUrl url = static_cast<QFileOpenEvent*>(e)->url();
        WSMupdfManager* manager = WSMupdfManager::instance();
        // Queued, so fileOpened is emitted from the event loop after this handler has returned.
        QMetaObject::invokeMethod(
            manager, [manager, url]() { emit manager->fileOpened(url); }, Qt::QueuedConnection);
        return true;
    }
    case QEvent::ApplicationStateChange:
        // g_engine is null until it is assigned, and only the first root object is considered as
        // the window to show.
        if (applicationState() == Qt::ApplicationActive && g_engine && !g_engine->rootObjects().isEmpty()) {
            auto* window = qobject_cast<QQuickWindow*>(g_engine->rootObjects().first());
            if (window && !window->isVisible()) {
                window->show();
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QApplication::event(e);
}
