#pragma once

#include <QJSValue>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The one HTTP client of the account service: one call becomes one request, the signed-in user's
// token travels in the "token" header, request and reply are logged (secrets redacted) and the
// reply envelope {code, msg, data} is unwrapped for a callback on the main thread.
class WSNetworkManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int isTest READ isTest WRITE setIsTest NOTIFY isTestChanged)
    Q_PROPERTY(QString testBaseUrl READ testBaseUrl WRITE setTestBaseUrl NOTIFY testBaseUrlChanged)
    Q_PROPERTY(QString productBaseUrl READ productBaseUrl WRITE setProductBaseUrl NOTIFY productBaseUrlChanged)
    Q_PROPERTY(QString testBaseOssUrl READ testBaseOssUrl WRITE setTestBaseOssUrl NOTIFY testBaseOssUrlChanged)
    Q_PROPERTY(QString productBaseOssUrl READ productBaseOssUrl WRITE setProductBaseOssUrl NOTIFY productBaseOssUrlChanged)

public:
    enum RequestType { Get = 0,
                       Post = 1,
                       Put = 2,
                       Del = 3 };
    Q_ENUM(RequestType)

    using NetworkCallback = std::function<void(bool success, int code, const QString& msg, const QJsonObject& data)>;

    // Which configured address a lookup is for.
    enum class Endpoint { ProductApi,
                          TestApi,
                          ProductStatic,
                          TestStatic };

    static WSNetworkManager* instance();

    int isTest() const { return m_isTest; }
    void setIsTest(int value);
    QString testBaseUrl() const { return m_testBaseUrl; }
    void setTestBaseUrl(const QString& value);
    QString productBaseUrl() const { return m_productBaseUrl; }
    void setProductBaseUrl(const QString& value);
    QString testBaseOssUrl() const { return m_testBaseOssUrl; }
    void setTestBaseOssUrl(const QString& value);
    QString productBaseOssUrl() const { return m_productBaseOssUrl; }
    void setProductBaseOssUrl(const QString& value);

    // The API base in use (the test one when isTest is 1).
    QString currentBaseUrl() const;

    // Transfer timeout of every request, in milliseconds.
    int transferTimeout() const { return m_transferTimeoutMs; }
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }

    Q_INVOKABLE void getWechatLoginInfo(const QString& state, QJSValue callback);
    Q_INVOKABLE void getWechatLoginResult(const QString& state, QJSValue callback);
    // The sign-in calls for native callers (the sign-in session).
    void requestLoginPage(const QString& state, NetworkCallback callback);
    void requestLoginResult(const QString& state, NetworkCallback callback);
    Q_INVOKABLE void getUserInfo(WSNetworkManager::NetworkCallback callback);
    Q_INVOKABLE void deleteAccount(QJSValue callback);
    Q_INVOKABLE void getVersion(const QString& version, int os, int arch, WSNetworkManager::NetworkCallback callback);
    Q_INVOKABLE void previewSignTmpl(const QString& text, int type, QJSValue callback);
    Q_INVOKABLE void insertSignTmpl(const QString& signPaths, const QString& sign2Image, const QString& tmplId,
                                    QJSValue callback);
    Q_INVOKABLE void getSignTmpl(QJSValue callback);
    // The signed-in account's template list as the service last gave it ({imgUrl, tmplId, sort}
    // rows), for when the service cannot be reached; empty when none is known.
    Q_INVOKABLE QVariantList cachedSignTmpls() const;
    Q_INVOKABLE void deleteSignTmpl(const QString& tmplIds, QJSValue callback);
    Q_INVOKABLE void modifySignTmpl(const QString& tmplId, const QString& tmplSize, const QString& up,
                                    QJSValue callback);
    // The template calls for native callers (the template list model).
    void fetchSignTmpls(NetworkCallback callback);
    void removeSignTmpls(const QString& tmplIds, NetworkCallback callback);
    void changeSignTmpl(const QString& tmplId, const QString& tmplSize, const QString& up, NetworkCallback callback);
    Q_INVOKABLE void bgRemoveImgSignTmpl(const QString& imgBase64, QJSValue callback);
    Q_INVOKABLE void getSignScanCode(QJSValue callback);
    Q_INVOKABLE void getSignScanMessage(const QString& scanid, QJSValue callback);
    // The phone-scan calls for native callers (the scan exchange).
    void requestScanCode(NetworkCallback callback);
    void requestScanMessage(const QString& scanid, NetworkCallback callback);

    // Downloads url (https, or http to this machine) into the local file savePath (a path or a
    // file URL), without the token and without logging the request.
    void saveOriginalImage(const QString& url, const QString& savePath, NetworkCallback callback);

    // The request builder behind every endpoint operation.
    void sendRequest(RequestType type, const QString& path, const QJsonObject& params, QJSValue jsCallback,
                     NetworkCallback callback);

    // --- helpers shared with the other account classes ---
    // https with a host, or http to a loopback host; nothing else is ever contacted.
    static bool isAllowedServiceUrl(const QUrl& url);
    // The configured address: the environment (FOLIDEX_API_BASE_URL, FOLIDEX_STATIC_BASE_URL, for
    // the production pair), then the settings group "service", then the build's default.
    static QString configuredBaseUrl(Endpoint which);
    // A request every account-service call uses: timeout, same-origin redirects only.
    static void prepareRequest(QNetworkRequest& request, int timeoutMs);
    // A log text longer than 1000 characters becomes its first 500, "\n...\n" and its last 500.
    static QString shortenForLog(const QString& text);
    // Indented JSON with the values of token, password, state, phone and email keys masked.
    static QString redactedJson(const QJsonValue& value);
    // Form/query encoding: key=value pairs in key order, every value fully percent-encoded.
    static QByteArray encodeParams(const QJsonObject& params);

signals:
    void isTestChanged();
    void testBaseUrlChanged();
    void productBaseUrlChanged();
    void testBaseOssUrlChanged();
    void productBaseOssUrlChanged();
    void signTmplsChanged(int type);
    // A fresh template list arrived or templates were deleted: the cached pictures worth keeping
    // are those of these ids (every account's last list). Never sent while the service cannot
    // be reached: then the cache is what the template views show.
    void signTmplPicturesToKeep(const QStringList& tmplIds);

private:
    explicit WSNetworkManager(QObject* parent = nullptr);
    void handleReply(QNetworkReply* reply, QNetworkAccessManager* manager, QJSValue jsCallback,
                     NetworkCallback callback);
    void deliver(bool success, int code, const QString& msg, const QJsonObject& data, QJSValue jsCallback,
                 const NetworkCallback& callback);
    void failLater(const QString& msg, QJSValue jsCallback, NetworkCallback callback);
    void requestSignTmpls(QJSValue jsCallback, NetworkCallback then);
    static QString scanMessagePath(const QString& scanid);
    void requestDeleteSignTmpls(const QString& tmplIds, QJSValue jsCallback, NetworkCallback then);
    void requestModifySignTmpl(const QString& tmplId, const QString& tmplSize, const QString& up, QJSValue jsCallback,
                               NetworkCallback then);

    int m_isTest = 0;
    QString m_testBaseUrl;
    QString m_productBaseUrl;
    QString m_testBaseOssUrl;
    QString m_productBaseOssUrl;
    int m_transferTimeoutMs = 30000;
};

Q_DECLARE_METATYPE(WSNetworkManager::NetworkCallback)
