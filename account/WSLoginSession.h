#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

// One sign-in through the browser: a fresh random state per attempt, the service's sign-in page
// opened for it, and the service asked every pollInterval milliseconds whether that state has
// signed in. A reply for an attempt that was replaced, or that arrives after stop(), no longer
// counts; a poll still on its way holds the next one back.
class WSLoginSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    // The sign-in page opened for the attempt (shown to be opened by hand too).
    Q_PROPERTY(QString pageUrl READ pageUrl WRITE setPageUrl NOTIFY pageUrlChanged)
    Q_PROPERTY(int pollInterval READ pollInterval WRITE setPollInterval NOTIFY pollIntervalChanged)
    // The sign-in page is being asked for.
    Q_PROPERTY(bool connecting READ connecting NOTIFY connectingChanged)
    // The system could not open the sign-in page.
    Q_PROPERTY(bool browserFailed READ browserFailed WRITE setBrowserFailed NOTIFY browserFailedChanged)
    // Whether it asks the service every pollInterval milliseconds.
    Q_PROPERTY(bool polling READ isPolling NOTIFY pollingChanged)
    // Why the last request failed; empty while all is well.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    explicit WSLoginSession(QObject* parent = nullptr);

    QString state() const { return m_state; }
    QString pageUrl() const { return m_pageUrl; }
    void setPageUrl(const QString& url);
    int pollInterval() const { return m_timer.interval(); }
    void setPollInterval(int ms);
    bool connecting() const { return m_connecting; }
    bool browserFailed() const { return m_browserFailed; }
    void setBrowserFailed(bool failed);
    QString errorText() const { return m_errorText; }

    // A new attempt: a new state, the sign-in page asked for and opened, polling started.
    Q_INVOKABLE void start();
    // Asks once whether the current attempt has signed in.
    Q_INVOKABLE void poll();
    // The holding window closes: nothing polls any more and late replies are dropped.
    Q_INVOKABLE void stop();
    bool isPolling() const { return m_timer.isActive(); }

    // A failed request in words: a transport failure (refused, timed out, no JSON) has no code of
    // the service's and is "无法连接服务器"; a refusal of the service shows its own message.
    static QString failureText(int code, const QString& msg);
    // The sign-in page for the service's answer data ({app_id, scope, redirect_url, expireMin})
    // and the attempt's state, on the configured static host, naming the configured API base.
    static QString loginPageUrl(const QJsonObject& data, const QString& state);

signals:
    void stateChanged();
    void pageUrlChanged();
    void pollIntervalChanged();
    void connectingChanged();
    void browserFailedChanged();
    void errorTextChanged();
    void pollingChanged();
    void loginSucceeded();

private:
    void setConnecting(bool connecting);
    void setErrorText(const QString& text);
    void signedIn(const QString& token);

    QTimer m_timer;
    QString m_state;
    QString m_pageUrl;
    bool m_alive = true;
    bool m_polling = false;
    bool m_connecting = false;
    bool m_browserFailed = false;
    QString m_errorText;
};
