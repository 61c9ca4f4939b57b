/*
 * Drives a sign-in through the browser. start() makes a fresh 10-character state, asks the service
 * for the page data, builds and opens the page URL, and starts the timer. Each timer tick calls
 * poll(), which asks whether that state has signed in. Both replies check through a QPointer that
 * the session still exists and that stop() has not run. They also check that the state they were
 * sent for is still current. A successful poll stores the token in the shared user model, saves
 * it, fetches the user's details and emits loginSucceeded.
 */
#include "WSLoginSession.h"

#include "WSAppSettings.h"
#include "WSNetworkManager.h"
#include "WSUserModel.h"

#include <QDebug>
#include <QDesktopServices>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

namespace {

QString randomState(int length)
{
    // Drawn from 62 symbols with the system generator; 10 symbols give about 59 bits.
    static const QString chars = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString result;
    QRandomGenerator* generator = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        result.append(chars.at(int(generator->bounded(quint32(chars.size())))));
    return result;
}

QString textOf(const QJsonObject& data, const char* key)
{
    // Goes through QVariant so a numeric field such as expireMin becomes its decimal text rather
    // than an empty string.
    return data.value(QLatin1String(key)).toVariant().toString();
}

} // namespace

WSLoginSession::WSLoginSession(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(3000);
    connect(&m_timer, &QTimer::timeout, this, &WSLoginSession::poll);
    // start() stops the timer and then emits stateChanged, so a state change is also reported as a
    // polling change.
    connect(this, &WSLoginSession::stateChanged, this, &WSLoginSession::pollingChanged);
}

void WSLoginSession::setPageUrl(const QString& url)
{
    if (m_pageUrl == url)
        return;
    m_pageUrl = url;
    emit pageUrlChanged();
}

void WSLoginSession::setPollInterval(int ms)
{
    if (m_timer.interval() == ms)
        return;
    m_timer.setInterval(ms);
    emit pollIntervalChanged();
}

QString WSLoginSession::failureText(int code, const QString& msg)
{
    // The network layer reports code -1 whenever no service answer was parsed, and its transport
    // failures start with "Reply error".
    if (code == -1 || msg.isEmpty() || msg.startsWith(QLatin1String("Reply error")))
        return QStringLiteral("无法连接服务器");
    return msg;
}

QString WSLoginSession::loginPageUrl(const QJsonObject& data, const QString& state)
{
    const WSNetworkManager* nm = WSNetworkManager::instance();
    // isTest is an int; only the value 1 selects the test hosts.
    const bool test = nm->isTest() == 1;
    const QString staticBase = test ? nm->testBaseOssUrl() : nm->productBaseOssUrl();
    const QString apiBase = test ? nm->testBaseUrl() : nm->productBaseUrl();
    // The API base is one parameter of the page's address, encoded as a browser's script encodes
    // a component.
    const QString encodedBase = QString::fromLatin1(QUrl::toPercentEncoding(apiBase, "!*'()"));
    return staticBase + QStringLiteral("/folidex/login/qrcode.html") + QStringLiteral("?appid=") + textOf(data, "app_id")
        + QStringLiteral("&scope=") + textOf(data, "scope") + QStringLiteral("&redirect_uri=") + textOf(data, "redirect_url")
        + QStringLiteral("&baseUrl=") + encodedBase + QStringLiteral("&expireMin=") + textOf(data, "expireMin")
        + QStringLiteral("&state=") + state;
}

void WSLoginSession::start()
{
    // Once stop() has run, a session never starts again.
    if (!m_alive)
        return;
    const QString attempt = randomState(10);
    m_state = attempt;
    // The earlier state is no longer polled.
    m_timer.stop();
    emit stateChanged();
    setErrorText(QString());
    setConnecting(true);
    QPointer<WSLoginSession> self(this);
    WSNetworkManager::instance()->requestLoginPage(
        attempt, [self, attempt](bool success, int code, const QString& msg, const QJsonObject& data) {
            // A reply for an older attempt returns here without touching connecting, which the
            // newer attempt has already set.
            if (!self || !self->m_alive || self->m_state != attempt)
                return;
            self->setConnecting(false);
            if (!success) {
                self->setErrorText(failureText(code, msg));
                return;
            }
            self->setPageUrl(loginPageUrl(data, attempt));
            // Polling starts even when the browser could not be opened, since the page URL can
            // still be opened by hand.
            self->setBrowserFailed(!QDesktopServices::openUrl(QUrl(self->m_pageUrl)));
            if (self->m_browserFailed)
                qWarning() << "无法打开浏览器";
            self->m_timer.start();
            emit self->pollingChanged();
        });
}

void WSLoginSession::poll()
{
    // m_polling keeps timer ticks from stacking requests when a reply takes longer than the
    // interval.
    if (!m_alive || m_polling)
        return;
    const QString attempt = m_state;
    m_polling = true;
    QPointer<WSLoginSession> self(this);
    WSNetworkManager::instance()->requestLoginResult(
        attempt, [self, attempt](bool success, int code, const QString&, const QJsonObject& data) {
            if (!self || !self->m_alive)
                return;
            // Cleared before the state test, so a late reply for a replaced attempt still releases
            // the next poll.
            self->m_polling = false;
            // A reply for an attempt that was replaced no longer counts.
            if (self->m_state != attempt)
                return;
            // Polling goes on through a failure; the message stays until a request gets through.
            self->setErrorText(!success && code == -1 ? QStringLiteral("无法连接服务器") : QString());
            if (success) {
                const QJsonValue done = data.value(QStringLiteral("success"));
                const QString token = data.value(QStringLiteral("token")).toString();
                // Needs a JSON true and a non-empty token; any other successful answer just waits
                // for the next tick.
                if (done.isBool() && done.toBool() && !token.isEmpty())
                    self->signedIn(token);
                return;
            }
            // The state expired: asking again cannot succeed.
            if (code == 1012) {
                self->m_timer.stop();
                emit self->pollingChanged();
            }
        });
}

void WSLoginSession::signedIn(const QString& token)
{
    m_timer.stop();
    emit pollingChanged();
    WSUserModel* user = WSAppSettings::instance()->user();
    // The token is set and saved before getUserInfo(), which reads it to make its request.
    user->setToken(token);
    user->save();
    WSAppSettings::instance()->getUserInfo();
    emit loginSucceeded();
}

void WSLoginSession::stop()
{
    // m_alive is never set back to true, so every later reply and tick is ignored.
    m_alive = false;
    m_timer.stop();
    emit pollingChanged();
}

void WSLoginSession::setConnecting(bool connecting)
{
    if (m_connecting == connecting)
        return;
    m_connecting = connecting;
    emit connectingChanged();
}

void WSLoginSession::setBrowserFailed(bool failed)
{
    if (m_browserFailed == failed)
        return;
    m_browserFailed = failed;
    emit browserFailedChanged();
}

void WSLoginSession::setErrorText(const QString& text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    emit errorTextChanged();
}
