/*
 * Buffers each connection's bytes until a whole request (headers plus a body of the declared
 * Content-Length) has arrived, then appends it to requests, asks handler for the answer and writes
 * it with Connection: close before disconnecting. Nothing is served until start succeeds, and
 * port() returns 0 before then. By default handler answers every request with a JSON body whose
 * code is 0.
 */
#pragma once

// A small account service for the tests: a real HTTP/1.1 server on 127.0.0.1 (port chosen by the
// system) that records every request and answers with whatever the test's handler says.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

struct FakeRequest
{
    QByteArray method;
    QByteArray path; // without the query
    QByteArray query; // raw, still percent-encoded
    QByteArray body;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

struct FakeResponse
{
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // serve returns without writing anything, and the socket stays open.
    bool silent = false; // never answer (the client's timeout must end the request)
    bool noLength = false; // no Content-Length: the body ends when the connection closes
    // When set, this value is sent as Content-Length in place of the body's size. For example, a
    // 10-byte body claimed as 20 leaves the client waiting for bytes that never come until the
    // connection closes.
    qint64 claimedLength = -1; // a Content-Length other than the body's

    static FakeResponse json(const QByteArray& body, int status = 200)
    {
        FakeResponse r;
        r.status = status;
        r.body = body;
        r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        return r;
    }
    static FakeResponse redirect(const QByteArray& location)
    {
        FakeResponse r;
        r.status = 302;
        r.headers.append(qMakePair(QByteArray("Location"), location));
        return r;
    }
};

class FakeAccountService
{
public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    FakeAccountService()
    {
        handler = [](const FakeRequest&) { return FakeResponse::json(R"({"code":0,"msg":"ok","data":{}})"); };
    }

    bool start()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this]() {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Each connection has its own buffer, held by the lambda so it lasts across
                // readyRead calls until a full request has accumulated.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer]() {
                    buffer->append(socket->readAll());
                    serve(socket, *buffer);
                });
                // This deletes the socket once it disconnects, which happens after serve calls
                // disconnectFromHost or when the client closes.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system pick a free port. The call returns false if listening fails.
        return m_server.listen(QHostAddress::LocalHost, 0);
    }

    quint16 port() const { return m_server.serverPort(); }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    QString apiBase() const { return origin() + QStringLiteral("/Hn4TzWq9Ec"); }

    Handler handler;
    QList<FakeRequest> requests;

private:
    void serve(QTcpSocket* socket, QByteArray& buffer)
    {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Lines split on '\n' keep their '\r', which trimmed() removes.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        FakeRequest req;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        const QByteArray target = first.value(1);
        const int q = target.indexOf('?');
        req.path = q < 0 ? target : target.left(q);
        req.query = q < 0 ? QByteArray() : target.mid(q + 1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing or non-numeric Content-Length counts as 0. For example, with the header end at
        // byte 100 and a length of 20, the request waits for 124 bytes.
        const int length = req.headers.value("content-length", "0").toInt();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        req.body = buffer.mid(headerEnd + 4, length);
        // Clearing drops any bytes past this body as well, so only one request per connection is
        // served.
        buffer.clear();
        requests.append(req);

        const FakeResponse res = handler(req);
        if (res.silent)
            return;
        // The reason phrase is always "Status", whatever the code.
        QByteArray out = "HTTP/1.1 " + QByteArray::number(res.status) + " Status\r\n";
        for (const auto& h : res.headers)
            out += h.first + ": " + h.second + "\r\n";
        if (!res.noLength)
            out += "Content-Length: " + QByteArray::number(res.claimedLength >= 0 ? res.claimedLength : res.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += res.body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
};
