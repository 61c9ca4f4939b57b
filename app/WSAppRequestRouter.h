#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWindow;
// Invokables take QWindow*: the meta-object needs the complete type.
Q_MOC_INCLUDE(<QWindow>)

// Answers the application-wide requests of WSAppSettings (about, preferences, save-as of the
// current file) once, through the menu bar of one main window, instead of once per window, and
// keeps the application's single-instance windows (one preferences window, one about window).
//
// Menu bars register themselves with their window; a request goes to the menu bar of the active
// main window, else of the visible window that was active last, else of any one still open. The
// chosen menu bar's QML function answerAppRequest(name) performs it.
class WSAppRequestRouter : public QObject
{
    Q_OBJECT

public:
    static WSAppRequestRouter* instance();

    Q_INVOKABLE void registerMenuBar(QObject* menuBar, QWindow* window);
    Q_INVOKABLE void unregisterMenuBar(QObject* menuBar);

    // The open window kept under key ("preferences", "about"), or null when there is none or it
    // was closed.
    Q_INVOKABLE QObject* openWindow(const QString& key) const;
    Q_INVOKABLE void keepWindow(const QString& key, QObject* window);

    // The menu bar that answers the next request (null when none is registered).
    QObject* answeringMenuBar() const;

    // While a save asks where to save a document of its own (not the selected tab's): its file
    // URL text; empty otherwise.
    Q_INVOKABLE QString saveAsFile() const { return m_saveAsFile; }
    void setSaveAsFile(const QString& fileUrl) { m_saveAsFile = fileUrl; }

public slots:
    void routeRequest(const QString& name);

private:
    explicit WSAppRequestRouter(QObject* parent = nullptr);
    void noteFocus(QWindow* window);

    struct Entry
    {
        QPointer<QObject> menuBar;
        QPointer<QWindow> window;
        quint64 lastActive = 0;
    };
    QList<Entry> m_entries;
    QHash<QString, QPointer<QObject>> m_windows;
    quint64 m_focusCounter = 0;
    QString m_saveAsFile;
};
