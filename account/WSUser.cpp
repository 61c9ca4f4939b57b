/*
 * Holds one process-wide account object. On construction it moves any plain-text token from the
 * settings into the secret store, then tries a token sign-in. loginWithToken posts the token to
 * the service's "/auth/verify" address and fills the account fields and the signed-in flag only
 * from a confirming reply, writing the token to the store again at that point. logout clears the
 * fields in memory, and emitAll announces every property after either change.
 * getCurrentSysUserName reads the login name from the password database, independent of any
 * sign-in.
 */
#include "WSUser.h"

#include "WSNetworkManager.h"
#include "WSSecretStore.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

#include <pwd.h>
#include <unistd.h>
#include <vector>

WSUser* WSUser::instance()
{
    // Created on the first call and never deleted, so the constructor's sign-in attempt starts on
    // that first call.
    static WSUser* s_instance = new WSUser();
    return s_instance;
}

QString WSUser::authTokenKey()
{
    return QStringLiteral("authToken");
}

WSUser::WSUser(QObject* parent)
    : QObject(parent)
{
    WSSecretStore* secrets = WSSecretStore::defaultStore();
    // An older version kept this token in clear in the settings; move it to the secret store.
    QSettings settings;
    QString token;
    // contains is checked so that an empty stored value is still removed from the settings; only a
    // non-empty one is copied over, and that migrated token takes precedence over the secret
    // store's copy.
    if (settings.contains(authTokenKey())) {
        token = settings.value(authTokenKey()).toString();
        settings.remove(authTokenKey());
        if (!token.isEmpty())
            secrets->write(authTokenKey(), token);
    }
    if (token.isEmpty())
        token = secrets->read(authTokenKey());
    if (!token.isEmpty())
        loginWithToken(token);
}

QString WSUser::getCurrentUserNameOrSysName()
{
    return getCurrentSysUserName();
}

QString WSUser::getCurrentSysUserName()
{
    // sysconf returns -1 when the system gives no size limit; 16384 bytes is used then.
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd entry;
    struct passwd* result = nullptr;
    int rc = 0;
    // getpwuid_r reports ERANGE when the buffer is too small; the buffer doubles and the call
    // repeats until it fits or reaches 1 MiB (16384, 32768, … 1048576), after which a further
    // ERANGE counts as failure below.
    while ((rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result)) == ERANGE
           && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // A zero rc with a null result means the password database has no entry for this uid.
    if (rc != 0 || !result) {
        qWarning() << "无法获取用户名";
        return QString();
    }
    if (!result->pw_name)
        return QString();
    return QString::fromLocal8Bit(result->pw_name);
}

void WSUser::emitAll()
{
    // Every signal fires, even for properties whose value did not change.
    emit loggedInChanged();
    emit phoneNumberChanged();
    emit emailChanged();
    emit vipStatusChanged();
    emit vipExpiryChanged();
}

void WSUser::loginWithToken(const QString& token)
{
    if (token.isEmpty())
        return;
    WSNetworkManager* network = WSNetworkManager::instance();
    const QUrl url(network->currentBaseUrl() + QStringLiteral("/auth/verify"));
    if (!WSNetworkManager::isAllowedServiceUrl(url)) {
        qWarning() << "Login failed:"
                   << "insecure service address";
        return;
    }
    // Each attempt gets its own access manager, parented to this object and deleted together with
    // the reply once it finishes.
    auto* manager = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    WSNetworkManager::prepareRequest(request, network->transferTimeout());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray body = QJsonDocument(QJsonObject { { QStringLiteral("token"), token } }).toJson(QJsonDocument::Compact);
    QNetworkReply* reply = manager->post(request, body);
    connect(reply, &QNetworkReply::finished, this, [this, reply, manager, token]() {
        reply->deleteLater();
        manager->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A reply without an HTTP status (status 0) goes on to the body check; any other status
        // outside 200–299 fails.
        const int httpStatus = status.isValid() ? status.toInt() : 0;
        if (reply->error() != QNetworkReply::NoError || (httpStatus != 0 && (httpStatus < 200 || httpStatus >= 300))) {
            qWarning() << "Login failed:"
                       << (reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                    : QStringLiteral("HTTP status %1").arg(httpStatus));
            return;
        }
        // Only an explicit confirmation signs in: a JSON object whose code, when present, is 0.
        const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
        const QJsonObject obj = doc.object();
        const QJsonValue code = obj.value(QStringLiteral("code"));
        // A non-object body fails, as does a code that is present but not the number 0 (the string
        // "0" included); a missing code is accepted.
        if (!doc.isObject() || (!code.isUndefined() && !(code.isDouble() && code.toDouble() == 0.0))) {
            qWarning() << "Login failed:"
                       << "token not accepted";
            return;
        }
        m_phoneNumber = obj.value(QStringLiteral("phone")).toString();
        m_email = obj.value(QStringLiteral("email")).toString();
        m_isVip = obj.value(QStringLiteral("isVip")).toBool();
        m_vipExpiry = QDateTime::fromString(obj.value(QStringLiteral("vipExpiry")).toString(), Qt::ISODate);
        m_isLoggedIn = true;
        // The token is written to the secret store only after the service has confirmed it.
        WSSecretStore::defaultStore()->write(authTokenKey(), token);
        emitAll();
    });
}

void WSUser::login(const QString& phone, const QString& password)
{
    Q_UNUSED(phone)
    Q_UNUSED(password)
    // The account service has no phone-and-password sign-in to check these against, and nobody
    // may be signed in unchecked.
    qWarning() << "Login failed:"
               << "phone sign-in is not offered by the account service";
}

void WSUser::logout()
{
    // Only the fields in memory are reset; the token in the secret store is not touched here.
    m_isLoggedIn = false;
    m_phoneNumber.clear();
    m_email.clear();
    m_isVip = false;
    m_vipExpiry = QDateTime();
    emitAll();
}
