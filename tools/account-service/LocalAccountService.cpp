/*
 * Runs an HTTP/1.1 server on the loopback interface that answers the account API under apiPrefix
 * and serves the login, contact, drawing and update pages, keeping accounts, tokens, templates and
 * scans in memory. onReadyRead buffers each socket until one request is complete and passes it to
 * handle, which routes it; every reply closes its connection. Sign-in is a state registered by the
 * login call, marked done by completeSignIn, then exchanged for a token by the client's scan poll.
 * Phone signing uses scans whose type runs 0 (made), 1 (page opened), 2 (signed) or 3 (expired),
 * with polls held in m_scanWaiters until the type changes.
 */
#include "LocalAccountService.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <qrencode.h>

namespace {

// Limits both the buffered bytes and the declared Content-Length; a larger request is answered 413
// and its buffer is dropped.
const int kMaxRequestBytes = 32 * 1024 * 1024;

// A 1×1 transparent PNG: the stand-in for rendered signature previews and QR codes.
const char kTinyPngBase64[] = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// The page "联系客服..." opens: this service stands in for the static host, so a person trying
// Folidex against it sees a page, not an error.
QByteArray contactPage()
{
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Folidex 联系客服</title></head><body>"
               "<h1>联系客服</h1>"
               "<p>这是本地账户服务提供的联系客服页，不连接任何外部服务。正式服务的客服联系方式在其静态文件主机的同名页面上。</p>"
               "<p>反馈问题时，请写明 Folidex 的版本（帮助菜单或 Folidex 菜单的“关于 Folidex”）、系统版本和出错前的操作步骤；"
               "请不要附上含有个人信息的文件。</p>"
               "</body></html>")
        .toUtf8();
}

// Each byte comes from the system generator and becomes two hex digits, so randomHex(4) gives 8
// characters and randomHex(16) gives 32.
QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        raw[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

// Only the statuses this service sends have their own phrase; any other code gets "Status".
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

const char kPngPrefix[] = "data:image/png;base64,";

// Encoding errors are not reported; callers get the buffer as it was written.
QByteArray pngOf(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

QString dataUrlOf(const QByteArray& png)
{
    return QLatin1String(kPngPrefix) + QString::fromLatin1(png.toBase64());
}

// Base64 of an image parameter, with or without the PNG data-URL prefix.
QByteArray decodeImageParameter(const QString& text)
{
    // The prefix is stripped only when present. Any invalid base64 character makes decoding give
    // an empty array, which then reads as no image.
    const QString payload = text.startsWith(QLatin1String(kPngPrefix)) ? text.mid(int(qstrlen(kPngPrefix))) : text;
    return QByteArray::fromBase64(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
}

// The QR code of text as a PNG: black modules, a four-module quiet zone.
QByteArray qrPng(const QString& text)
{
    // Version 0 lets the encoder choose the smallest symbol that fits, at medium error correction,
    // in 8-bit case-sensitive mode. When encoding fails, the tiny built-in PNG is returned
    // instead.
    QRcode* code = QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return QByteArray::fromBase64(kTinyPngBase64);
    // Each module becomes a 6 x 6 pixel block with 4 blank modules on every side: a 21-module code
    // is (21 + 8) * 6 = 174 pixels square.
    const int scale = 6;
    const int quiet = 4;
    const int side = (code->width + 2 * quiet) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Only the lowest bit of each module byte marks it as dark.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int dy = 0; dy < scale; ++dy) {
                uchar* line = image.scanLine((y + quiet) * scale + dy);
                std::fill(line + (x + quiet) * scale, line + (x + quiet + 1) * scale, uchar(0));
            }
        }
    }
    // The symbol is freed before encoding because the image already holds every dark module.
    QRcode_free(code);
    return pngOf(image);
}

// A drawing cut to its ink with a small margin; a null image when nothing was drawn.
QImage cropToInk(const QImage& drawing)
{
    // After conversion every pixel has an alpha value; pictures without alpha become fully opaque,
    // so all of them counts as ink.
    const QImage image = drawing.convertToFormat(QImage::Format_ARGB32);
    // The bounds start inverted, so right stays -1 when no pixel has any alpha.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return QImage();
    const int margin = 8;
    // The box grows by 8 pixels on each side and is clipped to the image: ink in columns 0 to 50
    // of a 100-wide picture gives columns 0 to 58.
    return image.copy(QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-margin, -margin, margin, margin).intersected(image.rect()));
}

// The typed name drawn in one of four handwriting-like styles, cut to its ink. Text needs a GUI
// application (fonts); without one (a plain core program) a blank stand-in picture is given.
QByteArray renderedText(const QString& text, int type)
{
    // qobject_cast gives null for a plain QCoreApplication, so only GUI programs draw real text.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QByteArray::fromBase64(kTinyPngBase64);
    // type chooses the font: 1 and 3 share the first family, 2 is italic and 3 is bold. Values
    // outside 1 to 4 are clamped, so 0 draws like 1 and 9 like 4.
    static const char* const families[] = { "LXGW WenKai", "WenQuanYi Micro Hei", "LXGW WenKai", "Noto Serif CJK SC" };
    QFont font(QString::fromLatin1(families[std::clamp(type, 1, 4) - 1]));
    font.setPixelSize(72);
    font.setItalic(type == 2);
    font.setBold(type == 3);
    const QFontMetrics metrics(font);
    // At most 40 characters are drawn, on a canvas as wide as their advance plus 20 pixels of
    // margin on each side.
    const QString line = text.left(40);
    QImage image(metrics.horizontalAdvance(line) + 40, metrics.height() + 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(QColor(20, 20, 20));
        // The baseline sits at 20 + ascent, so the top of the line box starts 20 pixels down.
        painter.drawText(QPoint(20, 20 + metrics.ascent()), line);
    }
    const QImage ink = cropToInk(image);
    // When nothing was inked, for example with text made only of spaces, the whole transparent
    // canvas is returned.
    return pngOf(ink.isNull() ? image : ink);
}

// The background of a photographed signature made transparent: light pixels vanish.
QImage withoutBackground(const QImage& picture)
{
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    // Pictures larger than 1600 pixels on either side are scaled to fit 1600 x 1600, keeping the
    // aspect ratio, before the per-pixel pass.
    if (image.width() > 1600 || image.height() > 1600)
        image = image.scaled(1600, 1600, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Pixels whose grey level is above 200 become fully transparent; darker pixels keep
            // their colour and alpha.
            if (qGray(line[x]) > 200)
                line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return image;
}

// After trimming, empty text, "0" and "false" in any letter case are false; any other text, "no"
// included, is true.
bool isTrue(const QString& text)
{
    const QString t = text.trimmed().toLower();
    return !t.isEmpty() && t != QLatin1String("0") && t != QLatin1String("false");
}

} // namespace

// The tag is four random bytes in hex, fixed for this object's life, and prefixes every new
// template id.
LocalAccountService::LocalAccountService(QObject* parent)
    : QObject(parent)
    , m_instanceTag(randomHex(4))
{
    connect(&m_server, &QTcpServer::newConnection, this, [this]() {
        // All pending connections are taken in one loop, because a single newConnection signal can
        // stand for several.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadyRead(socket); });
            // On disconnect the socket's partial request and any held polls for it are dropped, so
            // nothing is written to it later. The socket is deleted later because it is still
            // emitting.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
                m_buffers.remove(socket);
                for (auto it = m_scanWaiters.begin(); it != m_scanWaiters.end();)
                    it = it.value() == socket ? m_scanWaiters.erase(it) : std::next(it);
                socket->deleteLater();
            });
        }
    });
}

// Listens only on the loopback interface; with port 0 the system picks a free port, which port()
// then reports.
bool LocalAccountService::start(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

// Uses the numeric loopback address that the server listens on.
QString LocalAccountService::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString LocalAccountService::apiBase() const
{
    return origin() + apiPrefix();
}

// With an empty state, the most recently registered state that is still pending is completed.
// Completing marks it true; it stays in the maps until the client's scan poll collects it. Unknown
// or already completed states give false.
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

// Lists states in registration order, keeping only those not yet completed.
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

// The install URL is this service's /updates/ path with the file name percent-encoded, and the MD5
// is of the exact bundle bytes, so a client can check a complete download.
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

// Splits on & and turns '+' into a space before percent-decoding, so an encoded %2B stays a plus;
// both sides are read as UTF-8. A pair without '=' gets an empty value, and a repeated key keeps
// its last value.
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

void LocalAccountService::send(QTcpSocket* socket, const Response& res)
{
    // Every response closes the connection after it is written, so each request needs its own
    // connection.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(res.status) + ' ' + reasonPhrase(res.status) + "\r\n";
    out += "Content-Type: " + res.contentType + "\r\n";
    // When declaredLength is set, the response announces more bytes than it carries, and the
    // client sees a body that stops short.
    const qint64 length = res.declaredLength >= 0 ? res.declaredLength : res.body.size();
    out += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    out += res.body;
    socket->write(out);
    // disconnectFromHost closes only after the written data has been sent.
    socket->disconnectFromHost();
}

// Bytes pile up per socket until the headers and the whole declared body have arrived; until then
// the call returns and waits for more.
void LocalAccountService::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    auto reply = [socket](const Response& res) { send(socket, res); };
    // Checked before parsing, so a peer that never finishes its headers cannot grow the buffer
    // past the limit.
    if (buffer.size() > kMaxRequestBytes) {
        buffer.clear();
        reply(Response { 413, "text/plain", "too large" });
        return;
    }
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    Request req;
    // Lines are split on \n and trimmed, so \r\n endings work. Header names are lower-cased for
    // lookup, and a line without a colon, or starting with one, is skipped.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    const QByteArray target = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A missing Content-Length means no body; text that is not a number also reads as 0.
    const qint64 length = req.headers.value("content-length", "0").toLongLong();
    if (length < 0 || length > kMaxRequestBytes) {
        buffer.clear();
        reply(Response { 413, "text/plain", "too large" });
        return;
    }
    // The body starts after the four-byte blank line: with headers ending at 100 and a length of
    // 20, bytes 104 to 123 must be present.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    req.body = buffer.mid(headerEnd + 4, length);
    // The buffer is cleared once a request is taken, so anything after it starts from empty.
    buffer.clear();

    // Only the path part is percent-decoded. GET parameters come from the query string and other
    // methods from a form-encoded body; any other body leaves params empty.
    const int q = target.indexOf('?');
    req.path = QString::fromUtf8(QByteArray::fromPercentEncoding(q < 0 ? target : target.left(q)));
    if (req.method == "GET")
        req.params = decodeForm(q < 0 ? QByteArray() : target.mid(q + 1));
    else if (req.headers.value("content-type").startsWith("application/x-www-form-urlencoded"))
        req.params = decodeForm(req.body);
    // m_current exposes the socket to handlers only while handle runs, so scanMessage can keep it
    // for a reply sent later.
    m_current = socket;
    const Response res = handle(req);
    m_current = nullptr;
    // A held response is sent later by answerWaiters or by the hold timer.
    if (res.held)
        return;
    // With a delay set, only API replies wait that many milliseconds; the timer's context is the
    // socket, so the reply is dropped if the socket goes away first.
    if (m_apiDelayMs > 0 && req.path.startsWith(apiPrefix() + QLatin1Char('/'))) {
        QTimer::singleShot(m_apiDelayMs, socket, [socket, res]() { send(socket, res); });
        return;
    }
    reply(res);
}

// Always HTTP 200 with code and msg inside the JSON. data is added when non-empty and always for
// code 0, so a success carries an object even when it is empty.
LocalAccountService::Response LocalAccountService::envelope(int code, const QString& msg, const QJsonObject& data)
{
    QJsonObject obj { { QStringLiteral("code"), code }, { QStringLiteral("msg"), msg } };
    if (!data.isEmpty() || code == 0)
        obj.insert(QStringLiteral("data"), data);
    return Response { 200, "application/json", QJsonDocument(obj).toJson(QJsonDocument::Compact) };
}

// The token header must map to a uid that still has an account; removing an account also removes
// its tokens.
LocalAccountService::Account* LocalAccountService::accountFor(const Request& req)
{
    const QString token = QString::fromUtf8(req.headers.value("token"));
    if (token.isEmpty() || !m_tokens.contains(token))
        return nullptr;
    auto it = m_accounts.find(m_tokens.value(token));
    return it == m_accounts.end() ? nullptr : &it.value();
}

// Builds the /files/<uid>/<tmplId>.png address that handle serves back.
QString LocalAccountService::templateUrl(const Account& account, const Template& t) const
{
    return origin() + QStringLiteral("/files/") + account.uid + QLatin1Char('/') + t.tmplId + QStringLiteral(".png");
}

// Routes by path and then by method: API paths under the prefix, the fixed HTML pages, the update
// bundle, template files, and otherwise 404.
LocalAccountService::Response LocalAccountService::handle(const Request& req)
{
    if (req.path.startsWith(apiPrefix() + QLatin1Char('/')))
        return handleApi(req, req.path.mid(apiPrefix().size()));
    if (req.path == QLatin1String("/folidex/login/qrcode.html") && req.method == "GET")
        return loginPage(req);
    if (req.path == QLatin1String("/folidex/sign/draw.html") && req.method == "GET")
        return drawPage(req);
    if (req.path == QLatin1String("/folidex/sign/submit") && req.method == "POST")
        return submitPage(req);
    if (req.path == QLatin1String("/folidex/contact.html") && req.method == "GET")
        return Response { 200, "text/html; charset=utf-8", contactPage() };
    // Any method is accepted, so both the login page's POST form and its GET link complete the
    // sign-in; 404 when nothing was pending.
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
    // The bundle is served only after offerUpdate, and only at its decoded file name.
    if (m_servesUpdate && req.method == "GET" && req.path == QStringLiteral("/updates/") + m_updateFileName) {
        Response res { 200, "application/gzip", m_updateBundle };
        // With a cut point inside the bundle, only that many bytes are sent while Content-Length
        // still claims the full size, which gives the client a broken download.
        if (m_updateCutAfter >= 0 && m_updateCutAfter < m_updateBundle.size()) {
            res.declaredLength = m_updateBundle.size();
            res.body = m_updateBundle.left(m_updateCutAfter);
        }
        return res;
    }
    if (req.path.startsWith(QLatin1String("/files/")) && req.method == "GET") {
        // mid(7) drops "/files/"; two parts are the uid and the template file, and each hit counts
        // in m_templateDownloads.
        const QStringList parts = req.path.mid(7).split(QLatin1Char('/'));
        if (parts.size() == 2 && m_accounts.contains(parts[0])) {
            const Account& account = m_accounts[parts[0]];
            for (const Template& t : account.templates) {
                if (t.tmplId + QStringLiteral(".png") == parts[1]) {
                    ++m_templateDownloads;
                    return Response { 200, "image/png", t.png };
                }
            }
        }
        // A lone qr.png returns the tiny built-in PNG.
        if (parts.size() == 1 && parts[0] == QLatin1String("qr.png"))
            return Response { 200, "image/png", QByteArray::fromBase64(kTinyPngBase64) };
    }
    return Response { 404, "text/plain", "not found" };
}

// The state is HTML-escaped in both the text and the hidden field, and percent-encoded in the
// link, so any state survives in each place.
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

    // Registers a sign-in state as pending; registering the same state again resets it to pending.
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

    // Polls a state: an unknown state gives 1012, a pending one gives success false, and a
    // completed one is consumed and exchanged for a token.
    if (path == QLatin1String("/wechat/code/scan") && m == "POST") {
        const QString state = req.params.value(QStringLiteral("state"));
        if (!m_states.contains(state))
            return envelope(1012, QStringLiteral("二维码已过期"), {});
        if (!m_states.value(state))
            return envelope(0, QStringLiteral("等待扫码"), QJsonObject { { QStringLiteral("success"), false } });
        m_states.remove(state);
        m_stateOrder.removeAll(state);
        // Only the first sign-in creates an account, with its uid taken from m_nextUid. Later
        // sign-ins get a new 32-digit token for the first account in key order.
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

    // Takes the token from a JSON body rather than the token header, and answers outside the
    // envelope, with its fields at the top level.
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

    // The version fields come from setVersionInfo or offerUpdate; coverDown is always 0.
    if (path == QLatin1String("/version") && m == "GET") {
        return envelope(0, QStringLiteral("ok"),
                        QJsonObject { { QStringLiteral("version"), m_version }, { QStringLiteral("coverDown"), 0 }, { QStringLiteral("content"), m_versionContent }, { QStringLiteral("installUrl"), m_installUrl }, { QStringLiteral("md5"), m_md5 } });
    }

    // Everything below needs a signed-in user.
    Account* account = accountFor(req);
    // Unknown paths get 404 before the sign-in check, so only the listed endpoints answer 401
    // without a valid token.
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

    // Removing the account drops its templates along with it.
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

    // Empty text gives 400; type chooses the style, as in renderedText.
    if (path == QLatin1String("/text/signTmpl") && m == "POST") {
        if (req.params.value(QStringLiteral("text")).isEmpty())
            return envelope(400, QStringLiteral("缺少文字"), {});
        return envelope(0, QStringLiteral("ok"),
                        QJsonObject { { QStringLiteral("textSign"),
                                        dataUrlOf(renderedText(req.params.value(QStringLiteral("text")),
                                                               req.params.value(QStringLiteral("type")).toInt())) } });
    }

    if (path == QLatin1String("/signTmpl")) {
        QList<Template>& list = account->templates;
        if (m == "POST") {
            // sign2Image is plain base64, not a data URL; any invalid character empties it and the
            // request gets 400.
            const QByteArray png = QByteArray::fromBase64(req.params.value(QStringLiteral("sign2Image")).toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (png.isEmpty())
                return envelope(400, QStringLiteral("图片无效"), {});
            Template t;
            t.tmplId = req.params.value(QStringLiteral("tmplId"));
            auto existing = std::find_if(list.begin(), list.end(), [&](const Template& x) { return x.tmplId == t.tmplId; });
            // A non-empty tmplId that matches a template replaces that template's picture and
            // keeps its id and sort. Otherwise a new id is made and any id sent is ignored.
            if (!t.tmplId.isEmpty() && existing != list.end()) {
                existing->png = png;
                t = *existing;
            } else {
                // Unique across restarts of this service too: a client keeps pictures by id.
                t.tmplId = m_instanceTag + QLatin1Char('-') + QString::number(account->nextTemplate++);
                t.png = png;
                // A new template leads the list (largest sort first).
                t.sort = 0;
                // The new sort is one above the current maximum: with sorts 0 and 2 it gets 3, and
                // an empty list gives 0.
                for (const Template& x : list)
                    t.sort = std::max(t.sort, x.sort + 1);
                list.append(t);
            }
            return envelope(0, QStringLiteral("ok"),
                            QJsonObject { { QStringLiteral("imgUrl"), templateUrl(*account, t) },
                                          { QStringLiteral("tmplId"), t.tmplId } });
        }
        if (m == "GET") {
            // A stable descending sort keeps templates with equal sorts in the order they were
            // added.
            QList<Template> sorted = list;
            std::stable_sort(sorted.begin(), sorted.end(), [](const Template& a, const Template& b) { return a.sort > b.sort; });
            QJsonArray arr;
            for (const Template& t : sorted)
                arr.append(QJsonObject { { QStringLiteral("imgUrl"), templateUrl(*account, t) },
                                         { QStringLiteral("tmplId"), t.tmplId },
                                         { QStringLiteral("sort"), t.sort } });
            return envelope(0, QStringLiteral("ok"), QJsonObject { { QStringLiteral("signTmpls"), arr } });
        }
        if (m == "DELETE") {
            // Takes a comma-separated list of ids. Unknown ids are ignored, and the call succeeds
            // even when nothing matched.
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
            // tmplSize is stored as sent, with no checks.
            if (req.params.contains(QStringLiteral("tmplSize")))
                it->size = req.params.value(QStringLiteral("tmplSize"));
            if (req.params.contains(QStringLiteral("up"))) {
                // Lists show the largest sort first: "false" moves the template one place towards
                // the top, "true" one place towards the bottom, by swapping with its neighbour.
                const bool down = isTrue(req.params.value(QStringLiteral("up")));
                Template* neighbour = nullptr;
                for (Template& t : list) {
                    if (&t == &*it)
                        continue;
                    // Finds the nearest other template on the chosen side, equal sorts included:
                    // moving down picks the largest sort not above this one's, moving up the
                    // smallest sort not below it.
                    if (down ? (t.sort <= it->sort && (!neighbour || t.sort > neighbour->sort))
                             : (t.sort >= it->sort && (!neighbour || t.sort < neighbour->sort)))
                        neighbour = &t;
                }
                if (neighbour) {
                    // When the two sorts were equal the swap changes nothing, so this one is
                    // pushed one step further: with both at 5, moving up gives it 6.
                    std::swap(neighbour->sort, it->sort);
                    if (neighbour->sort == it->sort)
                        it->sort += down ? -1 : 1;
                }
            }
            return envelope(0, QStringLiteral("ok"), {});
        }
        return Response { 405, "text/plain", "method not allowed" };
    }

    if (path == QLatin1String("/bgRemoveImg") && m == "POST") {
        const QString image = req.params.value(QStringLiteral("imgBase64"));
        if (image.isEmpty())
            return envelope(400, QStringLiteral("缺少图片"), {});
        // Accepts a data URL or plain base64; anything QImage cannot read gives 400.
        const QImage picture = QImage::fromData(decodeImageParameter(image));
        if (picture.isNull())
            return envelope(400, QStringLiteral("图片无效"), {});
        return envelope(0, QStringLiteral("ok"),
                        QJsonObject { { QStringLiteral("base64"), dataUrlOf(pngOf(withoutBackground(picture))) } });
    }

    // Starts a phone-signing scan owned by this user and returns a QR code of the drawing page's
    // address together with the scan id.
    if (path == QLatin1String("/scancode") && m == "GET") {
        Scan scan;
        scan.uid = account->uid;
        scan.created = QDateTime::currentMSecsSinceEpoch();
        const QString id = randomHex(16);
        m_scans.insert(id, scan);
        m_scanOrder.append(id);
        // The timer's context is the service, so the scan expires after m_scanLifetimeMs even when
        // no client is polling, unless it was signed first.
        QTimer::singleShot(m_scanLifetimeMs, this, [this, id]() { expireScan(id); });
        return envelope(0, QStringLiteral("ok"),
                        QJsonObject { { QStringLiteral("qrCodeBase64"), dataUrlOf(qrPng(drawPageUrl(id))) },
                                      { QStringLiteral("scanid"), id } });
    }

    if (path.startsWith(QLatin1String("/scancode/message/")) && m == "GET")
        return scanMessage(path.mid(int(qstrlen("/scancode/message/"))), account);

    return Response { 405, "text/plain", "method not allowed" };
}

QString LocalAccountService::drawPageUrl(const QString& scanId) const
{
    // An absolute address, since it goes into a QR code read on another device.
    return origin() + QStringLiteral("/folidex/sign/draw.html?scanid=") + QString::fromLatin1(QUrl::toPercentEncoding(scanId));
}

// Scans not yet signed or expired (type 0 or 1), in creation order.
QStringList LocalAccountService::pendingScans() const
{
    QStringList out;
    for (const QString& id : m_scanOrder) {
        if (m_scans.contains(id) && m_scans.value(id).type < 2)
            out.append(id);
    }
    return out;
}

bool LocalAccountService::submitScan(const QString& scanId, const QByteArray& png)
{
    auto it = m_scans.find(scanId);
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    // Fails for an unknown, signed or expired scan, and for bytes that do not begin with the PNG
    // signature.
    if (it == m_scans.end() || it->type >= 2 || !png.startsWith(pngSignature))
        return false;
    // A picture without any non-transparent pixel crops to null and is refused, so a blank canvas
    // cannot be submitted.
    const QImage drawing = cropToInk(QImage::fromData(png, "PNG"));
    if (drawing.isNull())
        return false;
    it->png = pngOf(drawing);
    // Type 2 is final: waiting polls are answered now, and later polls get the picture at once.
    it->type = 2;
    answerWaiters(scanId);
    emit scanSigned(scanId);
    return true;
}

// Runs from the creation timer; a signed scan is left as it is, otherwise the scan becomes type 3
// and its waiters are told.
void LocalAccountService::expireScan(const QString& scanId)
{
    auto it = m_scans.find(scanId);
    if (it == m_scans.end() || it->type >= 2)
        return;
    it->type = 3;
    answerWaiters(scanId);
}

LocalAccountService::Response LocalAccountService::scanReply(Scan& scan)
{
    // Marks the current type as reported, so the next poll is held until the type changes.
    scan.reported = scan.type;
    QJsonObject data { { QStringLiteral("type"), scan.type } };
    if (scan.type == 2) {
        const QJsonObject content { { QStringLiteral("base64"), dataUrlOf(scan.png) } };
        // svgContent is a JSON object written out as text, holding the PNG as a data URL.
        data.insert(QStringLiteral("svgContent"), QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
    }
    return envelope(0, QStringLiteral("ok"), data);
}

void LocalAccountService::answerWaiters(const QString& scanId)
{
    auto scan = m_scans.find(scanId);
    // Waiters are removed before the replies go out, so their hold timers later find nothing and
    // do not reply a second time.
    const QList<QTcpSocket*> waiting = m_scanWaiters.values(scanId);
    m_scanWaiters.remove(scanId);
    if (scan == m_scans.end())
        return;
    for (QTcpSocket* socket : waiting)
        send(socket, scanReply(*scan));
}

LocalAccountService::Response LocalAccountService::scanMessage(const QString& scanId, Account* account)
{
    auto scan = m_scans.find(scanId);
    // Another user's scan answers 404, the same as a missing one.
    if (scan == m_scans.end() || scan->uid != account->uid)
        return envelope(404, QStringLiteral("扫码不存在"), {});
    // Replies at once when there is news not yet reported, when the scan is final (type 2 or 3),
    // or when there is no socket to hold.
    if (scan->type != scan->reported || scan->type >= 2 || !m_current)
        return scanReply(*scan);
    // Nothing new: hold the request until the scan changes or the hold time passes.
    QTcpSocket* socket = m_current;
    m_scanWaiters.insert(scanId, socket);
    // The timer's context is the socket, so the timer is dropped with it; if answerWaiters has
    // already replied, the contains check prevents a second reply.
    QTimer::singleShot(m_scanHoldMs, socket, [this, socket, scanId]() {
        if (!m_scanWaiters.contains(scanId, socket))
            return;
        m_scanWaiters.remove(scanId, socket);
        auto it = m_scans.find(scanId);
        if (it != m_scans.end())
            send(socket, scanReply(*it));
    });
    // A held response has no body; onReadyRead sends nothing for it.
    Response held;
    held.held = true;
    return held;
}

LocalAccountService::Response LocalAccountService::drawPage(const Request& req)
{
    const QString id = req.params.value(QStringLiteral("scanid"));
    auto scan = m_scans.find(id);
    // Unknown ids, and scans already signed or expired, get a 404 page that says which case it is.
    if (scan == m_scans.end() || scan->type >= 2) {
        const QString text = scan == m_scans.end() ? QStringLiteral("二维码无效。") : QStringLiteral("二维码已失效，请在 Folidex 中刷新。");
        return Response { 404, "text/html; charset=utf-8",
                          QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Folidex</title></head>"
                                         "<body><p>%1</p></body></html>")
                              .arg(text)
                              .toUtf8() };
    }
    // The first opening moves type 0 to 1 and wakes waiting polls, so the client can show that the
    // code was scanned; later openings change nothing.
    if (scan->type == 0) {
        scan->type = 1;
        answerWaiters(id);
    }
    // The id is one of ours (hexadecimal), written into the script as a JSON string all the same.
    const QString idJson = QString::fromUtf8(QJsonDocument(QJsonArray { id }).toJson(QJsonDocument::Compact));
    const QString html = QStringLiteral(R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1,user-scalable=no">
<title>Folidex 手写签名</title>
<style>
body{margin:0;font-family:sans-serif;background:#f5f5f5;color:#262626}
h1{font-size:18px;font-weight:500;margin:16px}
#pad{display:block;margin:0 16px;width:calc(100% - 34px);height:60vh;background:#fff;border:1px solid #d9d9d9;border-radius:4px;touch-action:none;cursor:crosshair}
.bar{display:flex;gap:12px;margin:16px}
button{flex:1;height:40px;font-size:16px;border-radius:4px;border:1px solid #d9d9d9;background:#fff}
#done{background:#1677ff;border-color:#1677ff;color:#fff}
#msg{margin:0 16px;font-size:14px;color:#595959}
</style></head><body>
<h1>请在下方空白处手写签名</h1>
<canvas id="pad"></canvas>
<div class="bar"><button id="clear" type="button">清除</button><button id="done" type="button">完成</button></div>
<p id="msg"></p>
<script>
var scanid = %1[0];
var pad = document.getElementById('pad');
var ctx = null, drawing = false, inked = false;
function say(t) { document.getElementById('msg').textContent = t; }
function fit() {
  var r = pad.getBoundingClientRect();
  pad.width = Math.round(r.width); pad.height = Math.round(r.height);
  ctx = pad.getContext('2d');
  ctx.lineWidth = 4; ctx.lineCap = 'round'; ctx.lineJoin = 'round'; ctx.strokeStyle = '#000';
}
function at(e) { var r = pad.getBoundingClientRect(); return { x: e.clientX - r.left, y: e.clientY - r.top }; }
fit();
pad.addEventListener('pointerdown', function(e) {
  drawing = true; inked = true; pad.setPointerCapture(e.pointerId);
  var p = at(e); ctx.beginPath(); ctx.moveTo(p.x, p.y); ctx.lineTo(p.x + 0.1, p.y + 0.1); ctx.stroke();
});
pad.addEventListener('pointermove', function(e) {
  if (!drawing) return;
  var p = at(e); ctx.lineTo(p.x, p.y); ctx.stroke();
});
pad.addEventListener('pointerup', function() { drawing = false; });
pad.addEventListener('pointercancel', function() { drawing = false; });
document.getElementById('clear').onclick = function() { ctx.clearRect(0, 0, pad.width, pad.height); inked = false; say(''); };
document.getElementById('done').onclick = function() {
  if (!inked) { say('请先手写签名'); return; }
  var x = new XMLHttpRequest();
  x.open('POST', '/folidex/sign/submit');
  x.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');
  x.onload = function() { say(x.status === 200 ? '签名已提交，可以回到 Folidex 了。' : '提交失败：' + x.responseText); };
  x.onerror = function() { say('提交失败，请重试。'); };
  x.send('scanid=' + encodeURIComponent(scanid) + '&image=' + encodeURIComponent(pad.toDataURL('image/png')));
};
</script></body></html>)HTML")
                             .arg(idJson);
    return Response { 200, "text/html; charset=utf-8", html.toUtf8() };
}

LocalAccountService::Response LocalAccountService::submitPage(const Request& req)
{
    const QString id = req.params.value(QStringLiteral("scanid"));
    // Checked here as well, so a stale scan gets 404 while a bad or blank picture on a live scan
    // gets 400.
    if (!m_scans.contains(id) || m_scans.value(id).type >= 2)
        return Response { 404, "text/plain; charset=utf-8", QStringLiteral("二维码已失效").toUtf8() };
    if (!submitScan(id, decodeImageParameter(req.params.value(QStringLiteral("image")))))
        return Response { 400, "text/plain; charset=utf-8", QStringLiteral("签名无效或为空").toUtf8() };
    return Response { 200, "text/plain; charset=utf-8", QByteArray("ok") };
}
