#include "LocalAccountService.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrl>
#include <algorithm>

namespace {

const int kMaxRequestBytes = 32 * 1024 * 1024;

// A 1×1 transparent PNG: the stand-in for rendered signature previews and QR codes.
const char kTinyPngBase64[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        raw[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    default:
        return "Status";
    }
}

bool isTrue(const QString& text)
{
    const QString t = text.trimmed().toLower();
    return !t.isEmpty() && t != QLatin1String("0") && t != QLatin1String("false");
}

} // namespace

LocalAccountService::LocalAccountService(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

bool LocalAccountService::start(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

QString LocalAccountService::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString LocalAccountService::apiBase() const
{
    return origin() + apiPrefix();
}

bool LocalAccountService::completeSignIn(const QString& state)
{
    QString target = state;
    if (target.isEmpty()) {
        for (auto it = m_stateOrder.crbegin(); it != m_stateOrder.crend(); ++it) {
            if (m_states.contains(*it) && !m_states.value(*it)) {
                target = *it;
                break;
            }
        }
    }
    if (target.isEmpty() || !m_states.contains(target) || m_states.value(target))
        return false;
    m_states.insert(target, true);
    emit signInCompleted(target);
    return true;
}

QStringList LocalAccountService::pendingStates() const
{
    QStringList out;
    for (const QString& s : m_stateOrder) {
        if (m_states.contains(s) && !m_states.value(s))
            out.append(s);
    }
    return out;
}

void LocalAccountService::setVersionInfo(int version, const QString& content, const QString& installUrl,
                                         const QString& md5)
{
    m_version = version;
    m_versionContent = content;
    m_installUrl = installUrl;
    m_md5 = md5;
}

void LocalAccountService::offerUpdate(int version, const QString& content, const QByteArray& bundle,
                                      const QString& fileName)
{
    setVersionInfo(version, content,
                   origin() + QStringLiteral("/updates/") + QString::fromLatin1(QUrl::toPercentEncoding(fileName)),
                   QString::fromLatin1(QCryptographicHash::hash(bundle, QCryptographicHash::Md5).toHex()));
    m_servesUpdate = true;
    m_updateBundle = bundle;
    m_updateFileName = fileName;
}

QMap<QString, QString> LocalAccountService::decodeForm(const QByteArray& text)
{
    QMap<QString, QString> out;
    for (const QByteArray& pair : text.split('&')) {
        if (pair.isEmpty())
            continue;
        const int eq = pair.indexOf('=');
        QByteArray key = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        key.replace('+', ' ');
        value.replace('+', ' ');
        out.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                   QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return out;
}

void LocalAccountService::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    auto reply = [socket](const Response& res) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(res.status) + ' ' + reasonPhrase(res.status) + "\r\n";
        out += "Content-Type: " + res.contentType + "\r\n";
        const qint64 length = res.declaredLength >= 0 ? res.declaredLength : res.body.size();
        out += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
        out += res.body;
        socket->write(out);
        socket->disconnectFromHost();
    };
    if (buffer.size() > kMaxRequestBytes) {
        buffer.clear();
        reply(Response { 413, "text/plain", "too large" });
        return;
    }
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Request req;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    const QByteArray target = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qint64 length = req.headers.value("content-length", "0").toLongLong();
    if (length < 0 || length > kMaxRequestBytes) {
        buffer.clear();
        reply(Response { 413, "text/plain", "too large" });
        return;
    }
    if (buffer.size() < headerEnd + 4 + length)
        return;
    req.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();

    const int q = target.indexOf('?');
    req.path = QString::fromUtf8(QByteArray::fromPercentEncoding(q < 0 ? target : target.left(q)));
    if (req.method == "GET")
        req.params = decodeForm(q < 0 ? QByteArray() : target.mid(q + 1));
    else if (req.headers.value("content-type").startsWith("application/x-www-form-urlencoded"))
        req.params = decodeForm(req.body);
    reply(handle(req));
}

LocalAccountService::Response LocalAccountService::envelope(int code, const QString& msg, const QJsonObject& data)
{
    QJsonObject obj { { QStringLiteral("code"), code }, { QStringLiteral("msg"), msg } };
    if (!data.isEmpty() || code == 0)
        obj.insert(QStringLiteral("data"), data);
    return Response { 200, "application/json", QJsonDocument(obj).toJson(QJsonDocument::Compact) };
}

LocalAccountService::Account* LocalAccountService::accountFor(const Request& req)
{
    const QString token = QString::fromUtf8(req.headers.value("token"));
    if (token.isEmpty() || !m_tokens.contains(token))
        return nullptr;
    auto it = m_accounts.find(m_tokens.value(token));
    return it == m_accounts.end() ? nullptr : &it.value();
}

QString LocalAccountService::templateUrl(const Account& account, const Template& t) const
{
    return origin() + QStringLiteral("/files/") + account.uid + QLatin1Char('/') + t.tmplId + QStringLiteral(".png");
}

LocalAccountService::Response LocalAccountService::handle(const Request& req)
{
    if (req.path.startsWith(apiPrefix() + QLatin1Char('/')))
        return handleApi(req, req.path.mid(apiPrefix().size()));
    if (req.path == QLatin1String("/folidex/login/qrcode.html") && req.method == "GET")
        return loginPage(req);
    if (req.path == QLatin1String("/folidex/login/complete")) {
        const QString state = req.params.value(QStringLiteral("state"));
        const bool done = completeSignIn(state);
        const QString text = done ? QStringLiteral("登录完成，可以回到 Folidex 了。") : QStringLiteral("没有等待中的登录。");
        return Response { done ? 200 : 404, "text/html; charset=utf-8",
                          QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Folidex</title></head>"
                                         "<body><p>%1</p></body></html>")
                              .arg(text)
                              .toUtf8() };
    }
    if (m_servesUpdate && req.method == "GET" && req.path == QStringLiteral("/updates/") + m_updateFileName) {
        Response res { 200, "application/gzip", m_updateBundle };
        if (m_updateCutAfter >= 0 && m_updateCutAfter < m_updateBundle.size()) {
            res.declaredLength = m_updateBundle.size();
            res.body = m_updateBundle.left(m_updateCutAfter);
        }
        return res;
    }
    if (req.path.startsWith(QLatin1String("/files/")) && req.method == "GET") {
        const QStringList parts = req.path.mid(7).split(QLatin1Char('/'));
        if (parts.size() == 2 && m_accounts.contains(parts[0])) {
            const Account& account = m_accounts[parts[0]];
            for (const Template& t : account.templates) {
                if (t.tmplId + QStringLiteral(".png") == parts[1])
                    return Response { 200, "image/png", t.png };
            }
        }
        if (parts.size() == 1 && parts[0] == QLatin1String("qr.png"))
            return Response { 200, "image/png", QByteArray::fromBase64(kTinyPngBase64) };
    }
    return Response { 404, "text/plain", "not found" };
}

LocalAccountService::Response LocalAccountService::loginPage(const Request& req)
{
    const QString state = req.params.value(QStringLiteral("state"));
    const QString completeUrl = QStringLiteral("/folidex/login/complete?state=")
                                + QString::fromLatin1(QUrl::toPercentEncoding(state));
    const QString html = QStringLiteral(
                             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Folidex 本地登录</title></head><body>"
                             "<h1>Folidex 本地账户服务</h1>"
                             "<p>这是本地测试用的登录页，不连接任何外部服务。</p>"
                             "<p>登录状态: <code>%1</code></p>"
                             "<form method=\"post\" action=\"/folidex/login/complete\">"
                             "<input type=\"hidden\" name=\"state\" value=\"%1\">"
                             "<button type=\"submit\">完成登录</button></form>"
                             "<p><a href=\"%2\">完成登录</a></p></body></html>")
                             .arg(state.toHtmlEscaped(), completeUrl.toHtmlEscaped());
    return Response { 200, "text/html; charset=utf-8", html.toUtf8() };
}

LocalAccountService::Response LocalAccountService::handleApi(const Request& req, const QString& path)
{
    const QByteArray& m = req.method;

    if (path == QLatin1String("/wechat/login") && m == "POST") {
        const QString state = req.params.value(QStringLiteral("state"));
        if (state.isEmpty())
            return envelope(400, QStringLiteral("缺少 state"), {});
        m_states.insert(state, false);
        m_stateOrder.append(state);
        return envelope(0, QStringLiteral("ok"),
                        QJsonObject { { QStringLiteral("app_id"), QStringLiteral("local-app") },
                                      { QStringLiteral("scope"), QStringLiteral("snsapi_login") },
                                      { QStringLiteral("redirect_url"), origin() + QStringLiteral("/folidex/login/complete") },
                                      { QStringLiteral("expireMin"), 5 } });
    }

    if (path == QLatin1String("/wechat/code/scan") && m == "POST") {
        const QString state = req.params.value(QStringLiteral("state"));
        if (!m_states.contains(state))
            return envelope(1012, QStringLiteral("二维码已过期"), {});
        if (!m_states.value(state))
            return envelope(0, QStringLiteral("等待扫码"), QJsonObject { { QStringLiteral("success"), false } });
        m_states.remove(state);
        m_stateOrder.removeAll(state);
        if (m_accounts.isEmpty()) {
            Account account;
            account.uid = QString::number(m_nextUid++);
            account.username = QStringLiteral("本地用户");
            account.phone = QStringLiteral("13800000000");
            account.email = QStringLiteral("local@folidex.invalid");
            account.registerTime = QDateTime::currentSecsSinceEpoch();
            m_accounts.insert(account.uid, account);
        }
        const QString token = randomHex(16);
        m_tokens.insert(token, m_accounts.firstKey());
        return envelope(0, QStringLiteral("登录成功"),
                        QJsonObject { { QStringLiteral("success"), true }, { QStringLiteral("token"), token } });
    }

    if (path == QLatin1String("/auth/verify") && m == "POST") {
        const QString token = QJsonDocument::fromJson(req.body).object().value(QStringLiteral("token")).toString();
        if (!m_tokens.contains(token) || !m_accounts.contains(m_tokens.value(token)))
            return envelope(401, QStringLiteral("未登录"), {});
        const Account& a = m_accounts[m_tokens.value(token)];
        return Response { 200, "application/json",
                          QJsonDocument(QJsonObject { { QStringLiteral("code"), 0 },
                                                      { QStringLiteral("phone"), a.phone },
                                                      { QStringLiteral("email"), a.email },
                                                      { QStringLiteral("isVip"), false } })
                              .toJson(QJsonDocument::Compact) };
    }

    if (path == QLatin1String("/version") && m == "GET") {
        return envelope(0, QStringLiteral("ok"),
                        QJsonObject { { QStringLiteral("version"), m_version }, { QStringLiteral("coverDown"), 0 },
                                      { QStringLiteral("content"), m_versionContent },
                                      { QStringLiteral("installUrl"), m_installUrl }, { QStringLiteral("md5"), m_md5 } });
    }

    // Everything below needs a signed-in user.
    Account* account = accountFor(req);
    const bool known = path == QLatin1String("/userInfo") || path == QLatin1String("/logout")
                       || path == QLatin1String("/text/signTmpl") || path == QLatin1String("/signTmpl")
                       || path == QLatin1String("/bgRemoveImg") || path == QLatin1String("/scancode")
                       || path.startsWith(QLatin1String("/scancode/message/"));
    if (!known)
        return Response { 404, "text/plain", "not found" };
    if (!account)
        return envelope(401, QStringLiteral("未登录"), {});

    if (path == QLatin1String("/userInfo") && m == "GET") {
        return envelope(0, QStringLiteral("ok"),
                        QJsonObject { { QStringLiteral("username"), account->username },
                                      { QStringLiteral("uid"), account->uid },
                                      { QStringLiteral("personalExpireTime"), 0 },
                                      { QStringLiteral("realNameStatus"), 0 },
                                      { QStringLiteral("realNameType"), 0 },
                                      { QStringLiteral("signPwdStatus"), false },
                                      { QStringLiteral("phone"), account->phone },
                                      { QStringLiteral("email"), account->email },
                                      { QStringLiteral("validCoins"), 0 },
                                      { QStringLiteral("memberType"), 0 },
                                      { QStringLiteral("payStatus"), false },
                                      { QStringLiteral("signLinkExpireDays"), 0 },
                                      { QStringLiteral("closeRealName"), false },
                                      { QStringLiteral("takeCoins"), 0 },
                                      { QStringLiteral("registerTime"), account->registerTime } });
    }

    if (path == QLatin1String("/logout") && m == "POST") {
        // Deleting the account ends every session of it.
        const QString uid = account->uid;
        for (auto it = m_tokens.begin(); it != m_tokens.end();) {
            if (it.value() == uid)
                it = m_tokens.erase(it);
            else
                ++it;
        }
        m_accounts.remove(uid);
        return envelope(0, QStringLiteral("账户已注销"), {});
    }

    if (path == QLatin1String("/text/signTmpl") && m == "POST") {
        if (req.params.value(QStringLiteral("text")).isEmpty())
            return envelope(400, QStringLiteral("缺少文字"), {});
        return envelope(0, QStringLiteral("ok"),
                        QJsonObject { { QStringLiteral("textSign"),
                                        QStringLiteral("data:image/png;base64,") + QLatin1String(kTinyPngBase64) } });
    }

    if (path == QLatin1String("/signTmpl")) {
        QList<Template>& list = account->templates;
        if (m == "POST") {
            const QByteArray png = QByteArray::fromBase64(req.params.value(QStringLiteral("sign2Image")).toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (png.isEmpty())
                return envelope(400, QStringLiteral("图片无效"), {});
            Template t;
            t.tmplId = req.params.value(QStringLiteral("tmplId"));
            auto existing = std::find_if(list.begin(), list.end(), [&](const Template& x) { return x.tmplId == t.tmplId; });
            if (!t.tmplId.isEmpty() && existing != list.end()) {
                existing->png = png;
                t = *existing;
            } else {
                t.tmplId = QString::number(account->nextTemplate++);
                t.png = png;
                t.sort = list.size();
                list.append(t);
            }
            return envelope(0, QStringLiteral("ok"),
                            QJsonObject { { QStringLiteral("imgUrl"), templateUrl(*account, t) },
                                          { QStringLiteral("tmplId"), t.tmplId } });
        }
        if (m == "GET") {
            QList<Template> sorted = list;
            std::stable_sort(sorted.begin(), sorted.end(), [](const Template& a, const Template& b) { return a.sort < b.sort; });
            QJsonArray arr;
            for (const Template& t : sorted)
                arr.append(QJsonObject { { QStringLiteral("imgUrl"), templateUrl(*account, t) },
                                         { QStringLiteral("tmplId"), t.tmplId },
                                         { QStringLiteral("sort"), t.sort } });
            return envelope(0, QStringLiteral("ok"), QJsonObject { { QStringLiteral("signTmpls"), arr } });
        }
        if (m == "DELETE") {
            const QStringList ids = req.params.value(QStringLiteral("tmplIds")).split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (ids.isEmpty())
                return envelope(400, QStringLiteral("缺少 tmplIds"), {});
            list.erase(std::remove_if(list.begin(), list.end(), [&](const Template& t) { return ids.contains(t.tmplId); }),
                       list.end());
            return envelope(0, QStringLiteral("ok"), {});
        }
        if (m == "PUT") {
            const QString id = req.params.value(QStringLiteral("tmplId"));
            auto it = std::find_if(list.begin(), list.end(), [&](const Template& x) { return x.tmplId == id; });
            if (it == list.end())
                return envelope(404, QStringLiteral("模板不存在"), {});
            if (req.params.contains(QStringLiteral("tmplSize")))
                it->size = req.params.value(QStringLiteral("tmplSize"));
            if (req.params.contains(QStringLiteral("up")) && isTrue(req.params.value(QStringLiteral("up")))) {
                int lowest = 0;
                for (const Template& t : list)
                    lowest = std::min(lowest, t.sort);
                it->sort = lowest - 1;
            }
            return envelope(0, QStringLiteral("ok"), {});
        }
        return Response { 405, "text/plain", "method not allowed" };
    }

    if (path == QLatin1String("/bgRemoveImg") && m == "POST") {
        const QString image = req.params.value(QStringLiteral("imgBase64"));
        if (image.isEmpty())
            return envelope(400, QStringLiteral("缺少图片"), {});
        return envelope(0, QStringLiteral("ok"),
                        QJsonObject { { QStringLiteral("base64"), QStringLiteral("data:image/png;base64,") + image } });
    }

    if (path == QLatin1String("/scancode") && m == "GET") {
        return envelope(0, QStringLiteral("ok"),
                        QJsonObject { { QStringLiteral("qrCodeBase64"), origin() + QStringLiteral("/files/qr.png") },
                                      { QStringLiteral("scanid"), QString::number(m_nextScan++) } });
    }

    if (path.startsWith(QLatin1String("/scancode/message/")) && m == "GET")
        return envelope(0, QStringLiteral("ok"), QJsonObject { { QStringLiteral("type"), 0 } });

    return Response { 405, "text/plain", "method not allowed" };
}
