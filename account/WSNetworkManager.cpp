/*
 * Sends every account-service request through sendRequest. It builds the URL from the test or
 * production base, refuses anything but https or loopback http, and encodes the parameters into
 * the query or a form body. It also attaches the user's token and caps the reply size. handleReply
 * turns each reply into a success flag, code, message and data object, and deliver passes them to
 * a native callback first, then to an optional QML callback. Template calls come in QML and native
 * pairs that share one private request method, which also updates the template cache and emits
 * change signals. Picture downloads are handed to WSFileDownload.
 */
#include "WSNetworkManager.h"

#include "WSAppSettings.h"
#include "WSFileDownload.h"
#include "WSPrivateFiles.h"
#include "WSSignTmplCache.h"
#include "WSUserModel.h"

#include <QDebug>
#include <QBuffer>
#include <QHostAddress>
#include <QImageReader>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>
#include <QVariant>
#include <limits>

#ifndef FOLIDEX_API_HOST
#error "FOLIDEX_API_HOST must be defined by the build"
#endif

namespace {

// The most an answer of the service can be: a JSON envelope of a few rows, or one carrying a
// picture as a data URL (background removal, a typed preview, a phone signature).
constexpr qint64 kMaxJsonReply = 4LL * 1024 * 1024;
// The larger cap is for replies that carry a picture as a data URL; replyCap picks it by path.
constexpr qint64 kMaxPictureJsonReply = 64LL * 1024 * 1024;
// A template picture: no more than 100 megapixels, so no more than 4 bytes a pixel on disk.
constexpr qint64 kMaxPicturePixels = 100LL * 1000 * 1000;
// 100 million pixels at 4 bytes plus 1 MiB: 401,048,576 bytes in all.
constexpr qint64 kMaxPictureBytes = kMaxPicturePixels * 4 + 1024 * 1024;
// Marks a reply that was aborted for its size, so handleReply can tell that abort from other
// network errors.
const char kTooLargeProperty[] = "folidexReplyTooLarge";

qint64 replyCap(const QString& path)
{
    // /scancode matches as a prefix, so the /scancode/message/ paths get the larger cap too.
    if (path == QLatin1String("/bgRemoveImg") || path == QLatin1String("/text/signTmpl")
        || path.startsWith(QLatin1String("/scancode")))
        return kMaxPictureJsonReply;
    return kMaxJsonReply;
}

// Fixed first path segment of the account service's API.
const QString kApiPrefix = QStringLiteral("/Hn4TzWq9Ec");

QString withoutTrailingSlash(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString requestLogPrefix(WSNetworkManager::RequestType type)
{
    switch (type) {
    case WSNetworkManager::Get:
        return QStringLiteral("🟡 GET 请求: ");
    case WSNetworkManager::Post:
        return QStringLiteral("🟡 POST 请求: ");
    case WSNetworkManager::Put:
        return QStringLiteral("🟡 PUT 请求: ");
    case WSNetworkManager::Del:
        return QStringLiteral("🟡 DELETE 请求: ");
    }
    return QString();
}

bool isSecretKey(const QString& key)
{
    // Matches lower-cased substrings, so "userToken" and "EMAIL_ADDR" are both masked, and so is
    // "statement", since it contains "state".
    const QString k = key.toLower();
    static const char* const secretParts[] = { "token", "password", "state", "phone", "email" };
    for (const char* part : secretParts) {
        if (k.contains(QLatin1String(part)))
            return true;
    }
    return false;
}

QJsonValue redact(const QJsonValue& value)
{
    // Recurses through objects and arrays. The value under a matching key is replaced whole,
    // whatever its type.
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject obj = value.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            out.insert(it.key(), isSecretKey(it.key()) ? QJsonValue(QStringLiteral("***")) : redact(it.value()));
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(redact(v));
        return out;
    }
    return value;
}

// A data URL image parameter loses its PNG prefix; the service wants the bare Base64 text.
QString imageParameter(const QString& text)
{
    static const QString prefix = QStringLiteral("data:image/png;base64,");
    // "data:image/png;base64,AAAA" becomes "AAAA"; any other text, including other image types,
    // passes unchanged.
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

QString localPathOf(const QString& path)
{
    // Only three-slash file URLs are converted; any other text is taken to be a local path
    // already.
    if (path.startsWith(QLatin1String("file:///")))
        return QUrl(path).toLocalFile();
    return path;
}

} // namespace

WSNetworkManager* WSNetworkManager::instance()
{
    // Created on first use and never deleted.
    static WSNetworkManager* s_instance = new WSNetworkManager();
    return s_instance;
}

// The bases are read once, here; later changes come only through the setters.
WSNetworkManager::WSNetworkManager(QObject* parent)
    : QObject(parent)
    , m_testBaseUrl(configuredBaseUrl(Endpoint::TestApi))
    , m_productBaseUrl(configuredBaseUrl(Endpoint::ProductApi))
    , m_testBaseOssUrl(configuredBaseUrl(Endpoint::TestStatic))
    , m_productBaseOssUrl(configuredBaseUrl(Endpoint::ProductStatic))
{
}

// Looks in three places in order: the environment variable (production entries only), then the
// "service/" group of QSettings, then the host given by the build. The first two are trimmed and
// lose trailing slashes, while the fallback is used as written.
QString WSNetworkManager::configuredBaseUrl(Endpoint which)
{
    const char* envName = nullptr;
    QString settingsKey;
    QString fallback;
    switch (which) {
    case Endpoint::ProductApi:
        envName = "FOLIDEX_API_BASE_URL";
        settingsKey = QStringLiteral("apiBaseUrl");
        // The host comes from the build through literal concatenation. The API bases get the fixed
        // path prefix; the static bases do not.
        fallback = QStringLiteral("https://" FOLIDEX_API_HOST) + kApiPrefix;
        break;
    case Endpoint::TestApi:
        settingsKey = QStringLiteral("testApiBaseUrl");
        fallback = QStringLiteral("https://" FOLIDEX_TEST_API_HOST) + kApiPrefix;
        break;
    case Endpoint::ProductStatic:
        envName = "FOLIDEX_STATIC_BASE_URL";
        settingsKey = QStringLiteral("staticBaseUrl");
        fallback = QStringLiteral("https://" FOLIDEX_STATIC_HOST);
        break;
    case Endpoint::TestStatic:
        settingsKey = QStringLiteral("testStaticBaseUrl");
        fallback = QStringLiteral("https://" FOLIDEX_TEST_STATIC_HOST);
        break;
    }
    if (envName) {
        const QString fromEnv = qEnvironmentVariable(envName).trimmed();
        if (!fromEnv.isEmpty())
            return withoutTrailingSlash(fromEnv);
    }
    QSettings settings;
    const QString fromSettings = settings.value(QStringLiteral("service/") + settingsKey).toString().trimmed();
    if (!fromSettings.isEmpty())
        return withoutTrailingSlash(fromSettings);
    return fallback;
}

void WSNetworkManager::setIsTest(int value)
{
    // Each setter emits its change signal only when the value really changes.
    if (m_isTest == value)
        return;
    m_isTest = value;
    emit isTestChanged();
}

void WSNetworkManager::setTestBaseUrl(const QString& value)
{
    if (m_testBaseUrl == value)
        return;
    m_testBaseUrl = value;
    emit testBaseUrlChanged();
}

void WSNetworkManager::setProductBaseUrl(const QString& value)
{
    if (m_productBaseUrl == value)
        return;
    m_productBaseUrl = value;
    emit productBaseUrlChanged();
}

void WSNetworkManager::setTestBaseOssUrl(const QString& value)
{
    if (m_testBaseOssUrl == value)
        return;
    m_testBaseOssUrl = value;
    emit testBaseOssUrlChanged();
}

void WSNetworkManager::setProductBaseOssUrl(const QString& value)
{
    if (m_productBaseOssUrl == value)
        return;
    m_productBaseOssUrl = value;
    emit productBaseOssUrlChanged();
}

QString WSNetworkManager::currentBaseUrl() const
{
    // Any value other than 1 means production.
    return m_isTest == 1 ? m_testBaseUrl : m_productBaseUrl;
}

bool WSNetworkManager::isAllowedServiceUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

void WSNetworkManager::prepareRequest(QNetworkRequest& request, int timeoutMs)
{
    // Redirects that leave the origin would carry the token elsewhere (or downgrade to http).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // The transfer timeout fires when no data moves for that long, not after the transfer's total
    // time.
    request.setTransferTimeout(timeoutMs);
}

QString WSNetworkManager::shortenForLog(const QString& text)
{
    // Text over 1000 characters keeps its first and last 500 with a marker between them.
    if (text.size() <= 1000)
        return text;
    return text.left(500) + QStringLiteral("\n...\n") + text.right(500);
}

QString WSNetworkManager::redactedJson(const QJsonValue& value)
{
    const QJsonValue masked = redact(value);
    if (masked.isObject())
        return QString::fromUtf8(QJsonDocument(masked.toObject()).toJson(QJsonDocument::Indented));
    if (masked.isArray())
        return QString::fromUtf8(QJsonDocument(masked.toArray()).toJson(QJsonDocument::Indented));
    // Scalars log as an empty string.
    return QString();
}

QByteArray WSNetworkManager::encodeParams(const QJsonObject& params)
{
    // Every value is percent-encoded in full, so "+", "&", "=" and spaces arrive as sent.
    QByteArray out;
    // QJsonObject iterates in sorted key order, so {"type":1,"text":"a b"} encodes as
    // "text=a%20b&type=1".
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(it.key());
        out += '=';
        // Goes through QVariant so numbers and booleans become text: 1 becomes "1" and true
        // becomes "true".
        out += QUrl::toPercentEncoding(it.value().toVariant().toString());
    }
    return out;
}

void WSNetworkManager::getWechatLoginInfo(const QString& state, QJSValue callback)
{
    // The QML and native entry points post the same path and body; the native ones pass an empty
    // QJSValue, the QML ones an empty native callback.
    sendRequest(Post, QStringLiteral("/wechat/login"), QJsonObject { { QStringLiteral("state"), state } }, callback, {});
}

void WSNetworkManager::getWechatLoginResult(const QString& state, QJSValue callback)
{
    sendRequest(Post, QStringLiteral("/wechat/code/scan"), QJsonObject { { QStringLiteral("state"), state } }, callback,
                {});
}

void WSNetworkManager::requestLoginPage(const QString& state, NetworkCallback callback)
{
    sendRequest(Post, QStringLiteral("/wechat/login"), QJsonObject { { QStringLiteral("state"), state } }, QJSValue(),
                std::move(callback));
}

void WSNetworkManager::requestLoginResult(const QString& state, NetworkCallback callback)
{
    sendRequest(Post, QStringLiteral("/wechat/code/scan"), QJsonObject { { QStringLiteral("state"), state } },
                QJSValue(), std::move(callback));
}

void WSNetworkManager::getUserInfo(NetworkCallback callback)
{
    sendRequest(Get, QStringLiteral("/userInfo"), QJsonObject(), QJSValue(), callback);
}

void WSNetworkManager::deleteAccount(QJSValue callback)
{
    sendRequest(Post, QStringLiteral("/logout"), QJsonObject(), callback, {});
}

void WSNetworkManager::getVersion(const QString& version, int os, int arch, NetworkCallback callback)
{
    QJsonObject params;
    params.insert(QStringLiteral("version"), version);
    params.insert(QStringLiteral("os"), os);
    params.insert(QStringLiteral("arch"), arch);
    // As a GET, these three values travel in the query string.
    sendRequest(Get, QStringLiteral("/version"), params, QJSValue(), callback);
}

void WSNetworkManager::previewSignTmpl(const QString& text, int type, QJSValue callback)
{
    QJsonObject params;
    params.insert(QStringLiteral("text"), text);
    params.insert(QStringLiteral("type"), type);
    sendRequest(Post, QStringLiteral("/text/signTmpl"), params, callback, {});
}

void WSNetworkManager::insertSignTmpl(const QString& signPaths, const QString& sign2Image, const QString& tmplId,
                                      QJSValue callback)
{
    QJsonObject params;
    // Empty arguments are left out of the form rather than sent as empty values.
    if (!signPaths.isEmpty())
        params.insert(QStringLiteral("signPaths"), signPaths);
    if (!sign2Image.isEmpty())
        params.insert(QStringLiteral("sign2Image"), imageParameter(sign2Image));
    if (!tmplId.isEmpty())
        params.insert(QStringLiteral("tmplId"), tmplId);
    // Emits signTmplsChanged(0) after an insertion; deletion emits 1 and modification emits 2.
    sendRequest(Post, QStringLiteral("/signTmpl"), params, callback, [this](bool success, int, const QString&, const QJsonObject&) {
        if (success)
            emit signTmplsChanged(0);
    });
}

void WSNetworkManager::getSignTmpl(QJSValue callback)
{
    requestSignTmpls(callback, {});
}

void WSNetworkManager::fetchSignTmpls(NetworkCallback callback)
{
    requestSignTmpls(QJSValue(), std::move(callback));
}

void WSNetworkManager::requestSignTmpls(QJSValue jsCallback, NetworkCallback then)
{
    // The list is remembered for the account, so the views can still offer the templates whose
    // pictures are cached while the service cannot be reached.
    const QString uid = WSAppSettings::instance()->user()->uid();
    sendRequest(Get, QStringLiteral("/signTmpl"), QJsonObject(), jsCallback,
                [this, uid, then](bool success, int code, const QString& msg, const QJsonObject& data) {
                    const QJsonValue list = data.value(QStringLiteral("signTmpls"));
                    // Only a successful reply whose signTmpls is an array replaces the cached
                    // list, after which the ids still known are announced as the pictures to keep.
                    if (success && list.isArray()) {
                        WSSignTmplCache::remember(uid, list.toArray());
                        emit signTmplPicturesToKeep(WSSignTmplCache::knownIds());
                    }
                    // The caller's callback runs after the cache has been updated.
                    if (then)
                        then(success, code, msg, data);
                });
}

QVariantList WSNetworkManager::cachedSignTmpls() const
{
    // Answers from the cache for the current uid only; no request is made.
    return WSSignTmplCache::lastKnown(WSAppSettings::instance()->user()->uid()).toVariantList();
}

void WSNetworkManager::deleteSignTmpl(const QString& tmplIds, QJSValue callback)
{
    requestDeleteSignTmpls(tmplIds, callback, {});
}

void WSNetworkManager::removeSignTmpls(const QString& tmplIds, NetworkCallback callback)
{
    requestDeleteSignTmpls(tmplIds, QJSValue(), std::move(callback));
}

void WSNetworkManager::requestDeleteSignTmpls(const QString& tmplIds, QJSValue jsCallback, NetworkCallback then)
{
    const QString uid = WSAppSettings::instance()->user()->uid();
    sendRequest(Del, QStringLiteral("/signTmpl"), QJsonObject { { QStringLiteral("tmplIds"), tmplIds } }, jsCallback,
                [this, uid, tmplIds, then](bool success, int code, const QString& msg, const QJsonObject& data) {
                    if (success) {
                        // The deleted templates' pictures go from the cache with them.
                        WSSignTmplCache::forget(uid, tmplIds.split(QLatin1Char(','), Qt::SkipEmptyParts));
                        emit signTmplPicturesToKeep(WSSignTmplCache::knownIds());
                        emit signTmplsChanged(1);
                    }
                    if (then)
                        then(success, code, msg, data);
                });
}

void WSNetworkManager::modifySignTmpl(const QString& tmplId, const QString& tmplSize, const QString& up,
                                      QJSValue callback)
{
    requestModifySignTmpl(tmplId, tmplSize, up, callback, {});
}

void WSNetworkManager::changeSignTmpl(const QString& tmplId, const QString& tmplSize, const QString& up,
                                      NetworkCallback callback)
{
    requestModifySignTmpl(tmplId, tmplSize, up, QJSValue(), std::move(callback));
}

void WSNetworkManager::requestModifySignTmpl(const QString& tmplId, const QString& tmplSize, const QString& up,
                                             QJSValue jsCallback, NetworkCallback then)
{
    QJsonObject params;
    params.insert(QStringLiteral("tmplId"), tmplId);
    if (!tmplSize.isEmpty())
        params.insert(QStringLiteral("tmplSize"), tmplSize);
    if (!up.isEmpty())
        params.insert(QStringLiteral("up"), QVariant(up).toBool());
    sendRequest(Put, QStringLiteral("/signTmpl"), params, jsCallback,
                [this, then](bool success, int code, const QString& msg, const QJsonObject& data) {
                    if (success)
                        emit signTmplsChanged(2);
                    if (then)
                        then(success, code, msg, data);
                });
}

void WSNetworkManager::bgRemoveImgSignTmpl(const QString& imgBase64, QJSValue callback)
{
    QJsonObject params;
    if (!imgBase64.isEmpty())
        params.insert(QStringLiteral("imgBase64"), imageParameter(imgBase64));
    sendRequest(Post, QStringLiteral("/bgRemoveImg"), params, callback, {});
}

void WSNetworkManager::getSignScanCode(QJSValue callback)
{
    sendRequest(Get, QStringLiteral("/scancode"), QJsonObject(), callback, {});
}

void WSNetworkManager::requestScanCode(NetworkCallback callback)
{
    sendRequest(Get, QStringLiteral("/scancode"), QJsonObject(), QJSValue(), std::move(callback));
}

void WSNetworkManager::getSignScanMessage(const QString& scanid, QJSValue callback)
{
    sendRequest(Get, scanMessagePath(scanid), QJsonObject(), callback, {});
}

void WSNetworkManager::requestScanMessage(const QString& scanid, NetworkCallback callback)
{
    sendRequest(Get, scanMessagePath(scanid), QJsonObject(), QJSValue(), std::move(callback));
}

QString WSNetworkManager::scanMessagePath(const QString& scanid)
{
    // The id comes from a reply: kept as one path segment, it cannot reach another path.
    return QStringLiteral("/scancode/message/") + QString::fromLatin1(QUrl::toPercentEncoding(scanid));
}

void WSNetworkManager::sendRequest(RequestType type, const QString& path, const QJsonObject& params,
                                   QJSValue jsCallback, NetworkCallback callback)
{
    // The base is read for every request, so switching isTest affects the next call.
    const QString urlText = currentBaseUrl() + path;
    QUrl url(urlText);
    if (!isAllowedServiceUrl(url)) {
        // The logged address drops the query and user info.
        qWarning().noquote() << "拒绝访问不安全的服务地址:" << url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
        // Delivered through failLater with code -1, after this call has returned.
        failLater(QStringLiteral("Reply error: insecure service address"), jsCallback, callback);
        return;
    }

    // A fresh manager per request; handleReply schedules it for deletion together with its reply.
    auto* manager = new QNetworkAccessManager(this);
    const QByteArray encoded = encodeParams(params);
    // A GET carries the parameters in the query; the other verbs send the same bytes as a form
    // body.
    if (type == Get && !encoded.isEmpty())
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);

    QNetworkRequest request(url);
    prepareRequest(request, m_transferTimeoutMs);
    const QString token = WSAppSettings::instance()->user()->token();
    if (!token.isEmpty())
        request.setRawHeader("token", token.toUtf8());

    QNetworkReply* reply = nullptr;
    if (type == Get) {
        reply = manager->get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        if (type == Post)
            reply = manager->post(request, encoded);
        else if (type == Put)
            reply = manager->put(request, encoded);
        else
            reply = manager->sendCustomRequest(request, "DELETE", encoded);
    }

    qDebug().noquote() << requestLogPrefix(type) + urlText;
    // Parameters are logged with secret keys masked and long text shortened.
    qDebug().noquote() << QStringLiteral("🟡 请求参数:\n") + shortenForLog(redactedJson(params));

    // An answer larger than any the service gives is cut off as it arrives, never read whole.
    const qint64 cap = replyCap(path);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cap]() {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap) {
            reply->setProperty(kTooLargeProperty, true);
            reply->abort();
        }
    });
    // received grows as bytes arrive, so a reply without Content-Length is stopped once it passes
    // the cap. total is -1 when the length is unknown, so it never trips the test alone.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap](qint64 received, qint64 total) {
        if (received > cap || total > cap) {
            reply->setProperty(kTooLargeProperty, true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, manager, jsCallback, callback]() {
        handleReply(reply, manager, jsCallback, callback);
    });
}

void WSNetworkManager::handleReply(QNetworkReply* reply, QNetworkAccessManager* manager, QJSValue jsCallback,
                                   NetworkCallback callback)
{
    bool success = false;
    int code = -1;
    QString msg;
    QJsonObject data;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int httpStatus = status.isValid() ? status.toInt() : 0;
    // Checked before the error, because the size abort also leaves a network error on the reply.
    if (reply->property(kTooLargeProperty).toBool()) {
        msg = QStringLiteral("服务器的回复过大，已中止");
        qWarning().noquote() << QStringLiteral("🟢 响应结果:\n") + msg;
    } else if (reply->error() != QNetworkReply::NoError || (httpStatus != 0 && (httpStatus < 200 || httpStatus >= 300))) {
        // An HTTP error status fails even when the body holds JSON; so does a redirect left
        // unfollowed because it led to another origin.
        msg = QStringLiteral("Reply error: ")
            + (reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                        : QStringLiteral("HTTP status %1").arg(httpStatus));
        qDebug().noquote() << QStringLiteral("🟢 响应结果:\n") + msg;
    } else {
        const QByteArray body = reply->readAll();
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
        // Only a top-level object counts as a service answer; an array or an unparsable body fails
        // with code -1.
        if (doc.isObject()) {
            const QJsonObject obj = doc.object();
            msg = obj.value(QStringLiteral("msg")).toVariant().toString();
            const QJsonValue codeValue = obj.value(QStringLiteral("code"));
            bool codeValid = true;
            // A missing code counts as 0, which is success.
            if (codeValue.isUndefined()) {
                code = 0;
            } else {
                // A code that is not a whole number in range is not a success, whatever else the
                // reply says.
                const double d = codeValue.isDouble() ? codeValue.toDouble() : 0.5;
                // 0 gives success and 1012 gives a failure with that code. 2.5, the string "0", or
                // 3e9 (outside the int range) are invalid and give code -1.
                codeValid = codeValue.isDouble() && d == static_cast<double>(static_cast<qint64>(d))
                    && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max();
                code = codeValid ? static_cast<int>(d) : -1;
            }
            if (!codeValid) {
                msg = QStringLiteral("Invalid code in JSON response");
            } else if (code == 0) {
                // A data field that is missing or not an object becomes an empty object.
                data = obj.value(QStringLiteral("data")).toObject();
                success = true;
            }
            qDebug().noquote() << QStringLiteral("🟢 响应结果:\n") + shortenForLog(redactedJson(obj));
        } else {
            msg = QStringLiteral("Failed to parse JSON response");
            qDebug().noquote() << QStringLiteral("🟢 响应结果:\n")
                    + shortenForLog(doc.isArray() ? redactedJson(doc.array()) : QString());
        }
    }

    // The callbacks run before the reply and manager are scheduled for deletion.
    deliver(success, code, msg, data, jsCallback, callback);
    reply->deleteLater();
    manager->deleteLater();
}

void WSNetworkManager::deliver(bool success, int code, const QString& msg, const QJsonObject& data,
                               QJSValue jsCallback, const NetworkCallback& callback)
{
    // The native callback first: it emits signTmplsChanged, so lists start reloading before the
    // QML caller's own callback runs.
    if (callback)
        callback(success, code, msg, data);
    if (jsCallback.isCallable()) {
        // The QML callback runs only when this object belongs to a JS engine; otherwise it is
        // skipped without a message.
        if (QJSEngine* engine = qjsEngine(this)) {
            const QJSValueList args { QJSValue(success), QJSValue(code), QJSValue(msg),
                                      engine->toScriptValue(data.toVariantMap()) };
            const QJSValue result = jsCallback.call(args);
            if (result.isError())
                qWarning().noquote() << "回调出错:" << result.toString();
        }
    }
}

void WSNetworkManager::failLater(const QString& msg, QJSValue jsCallback, NetworkCallback callback)
{
    // Callers always hear back through the event loop, never from inside their own call.
    QTimer::singleShot(0, this, [this, msg, jsCallback, callback]() {
        deliver(false, -1, msg, QJsonObject(), jsCallback, callback);
    });
}

void WSNetworkManager::saveOriginalImage(const QString& url, const QString& savePath, NetworkCallback callback)
{
    const QUrl source(url);
    // A rejected address answers through a zero-delay timer, so the callback never runs inside
    // this call.
    if (!isAllowedServiceUrl(source)) {
        const QString msg = QStringLiteral("下载图片失败:") + QStringLiteral("不支持的图片地址");
        qWarning().noquote() << msg << savePath;
        QTimer::singleShot(0, this, [callback, msg]() {
            if (callback)
                callback(false, -1, msg, QJsonObject());
        });
        return;
    }

    // Streamed to disk off the main thread, within the size a picture of at most 100 megapixels
    // can have; one whose header says it is larger is dropped as soon as that arrives.
    const QString path = localPathOf(savePath);
    auto* download = new WSFileDownload(source, path, kMaxPictureBytes, m_transferTimeoutMs, this);
    download->setHeadCheck([](const QByteArray& head) {
        QBuffer buffer;
        buffer.setData(head);
        buffer.open(QIODevice::ReadOnly);
        // QImageReader needs only the header to report a size. So a 20000 x 10000 picture (200
        // million pixels) is refused early, while a head whose size cannot be read passes.
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (size.isValid() && qint64(size.width()) * size.height() > kMaxPicturePixels)
            return QStringLiteral("图片过大（超过 1 亿像素）");
        return QString();
    });
    connect(download, &WSFileDownload::finished, this,
            [download, savePath, callback](bool ok, const QString& message, const QByteArray&) {
                // deleteLater, because this slot runs from the download's own finished signal.
                download->deleteLater();
                if (ok) {
                    qDebug().noquote() << "图片下载成功" << savePath;
                    if (callback)
                        callback(true, 0, QStringLiteral("图片下载成功"),
                                 QJsonObject { { QStringLiteral("savePath"), savePath } });
                    return;
                }
                const QString msg = QStringLiteral("下载图片失败:") + message;
                qWarning().noquote() << msg << savePath;
                if (callback)
                    callback(false, -1, msg, QJsonObject());
            });
    download->start();
}
