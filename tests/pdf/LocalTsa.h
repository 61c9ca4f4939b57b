// A time-stamp authority on 127.0.0.1 for the signing tests: a small HTTP server on its own
// thread that answers each request through `openssl ts -reply`, or misbehaves on purpose.
// Also makes the test CA, signer keys and PKCS#12 files with the openssl command.
#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tsafix {

// Runs the openssl command with the given arguments and captures its output; on a non-zero exit
// status it logs the arguments, dir and output, and it returns true only when the status is 0.
inline bool openssl(const QStringList& args, const QString& dir)
{
    QString out;
    QStringList full = args;
    const int rc = folidex::test::run(QStringLiteral("openssl"), full, &out);
    if (rc != 0)
        qWarning("openssl %s failed in %s: %s", qPrintable(args.join(' ')), qPrintable(dir), qPrintable(out));
    return rc == 0;
}

// Returns true only when the file opened, was truncated, and took every byte.
inline bool writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// In dir: ca.pem/ca.key (test CA), tsa.pem/tsa.key (time-stamping certificate of the CA),
// tsa.cnf, signer.p12 and signer-legacy.p12 (CA-issued signer, password "secret", with the CA
// certificate in the file too), self.p12 (self-signed, password "secret").
inline bool makeKeys(const QString& dir)
{
    // p turns a bare file name into a path inside dir.
    const auto p = [&](const char* name) { return QDir(dir).filePath(QString::fromLatin1(name)); };
    // ext.cnf holds two sections, signer and tsa, that the x509 steps below pick with -extensions;
    // the time-stamping certificate needs its critical timeStamping extended key usage.
    if (!writeText(p("ext.cnf"),
                   "[signer]\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\n"
                   "[tsa]\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                   "extendedKeyUsage=critical,timeStamping\n"))
        return false;
    // tsa.cnf is the configuration handed to openssl ts -reply through -config; $dir expands to
    // dir, and the serial file it names is seeded with 01 just below.
    const QByteArray cnf = "[tsa]\ndefault_tsa = tsa1\n[tsa1]\ndir = " + dir.toUtf8()
        + "\nserial = $dir/tsaserial\ncrypto_device = builtin\nsigner_cert = $dir/tsa.pem\n"
          "certs = $dir/ca.pem\nsigner_key = $dir/tsa.key\nsigner_digest = sha256\n"
          "default_policy = 1.2.3.4.1\ndigests = sha256\naccuracy = secs:1\nordering = yes\n"
          "tsa_name = yes\ness_cert_id_chain = no\ness_cert_id_alg = sha256\n";
    if (!writeText(p("tsa.cnf"), cnf) || !writeText(p("tsaserial"), "01\n"))
        return false;
    const QString ext = p("ext.cnf");
    // The steps run in order, CA first, because the later x509 steps sign with ca.key; && stops at
    // the first failure, so the remaining files are never made.
    return openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("ca.key"), "-out", p("ca.pem"),
                     "-days", "3650", "-subj", "/CN=Folidex Test CA/O=Folidex Test", "-addext",
                     "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign" },
                   dir)
        && openssl({ "req", "-newkey", "rsa:2048", "-nodes", "-keyout", p("tsa.key"), "-out", p("tsa.csr"), "-subj",
                     "/CN=Folidex Test TSA" },
                   dir)
        && openssl({ "x509", "-req", "-in", p("tsa.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
                     "-CAcreateserial", "-out", p("tsa.pem"), "-days", "365", "-extfile", ext, "-extensions", "tsa" },
                   dir)
        && openssl({ "req", "-utf8", "-newkey", "rsa:2048", "-nodes", "-keyout", p("signer.key"), "-out",
                     p("signer.csr"), "-subj", QStringLiteral("/CN=测试签名人/O=Folidex Test/OU=QA/C=CN") },
                   dir)
        && openssl({ "x509", "-req", "-in", p("signer.csr"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"),
                     "-CAcreateserial", "-out", p("signer.pem"), "-days", "365", "-extfile", ext, "-extensions",
                     "signer" },
                   dir)
        && openssl({ "pkcs12", "-export", "-inkey", p("signer.key"), "-in", p("signer.pem"), "-certfile", p("ca.pem"),
                     "-out", p("signer.p12"), "-passout", "pass:secret" },
                   dir)
        && openssl({ "pkcs12", "-export", "-legacy", "-inkey", p("signer.key"), "-in", p("signer.pem"), "-certfile",
                     p("ca.pem"), "-out", p("signer-legacy.p12"), "-passout", "pass:secret" },
                   dir)
        && openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", p("self.key"), "-out", p("self.pem"),
                     "-days", "365", "-subj", "/CN=Self Signer" },
                   dir)
        && openssl({ "pkcs12", "-export", "-inkey", p("self.key"), "-in", p("self.pem"), "-out", p("self.p12"),
                     "-passout", "pass:secret" },
                   dir);
}

// The HTTP server. Modes: Reply answers with `openssl ts -reply`; Silent reads the request and
// never answers; Garbage answers 200 with a body that is no time-stamp reply; Canned sends the
// bytes set with setCanned as they are.
class Server
{
public:
    enum Mode { Reply,
                Silent,
                Garbage,
                Canned };

    // dir is where handle writes the query and reply files for each request.
    explicit Server(const QString& dir)
        : m_dir(dir)
    { }
    ~Server() { stop(); }

    bool start()
    {
        // Binding port 0 on loopback lets the kernel choose a free port, which getsockname then
        // reads back; any failed step returns false.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return false;
        m_port = ntohs(addr.sin_port);
        // The thread starts only after the port is known, so port() is valid as soon as start
        // returns true.
        m_thread = std::thread([this] { loop(); });
        return true;
    }
    void stop()
    {
        // The loop polls with a 100 ms timeout, so it notices m_stop quickly; the socket is closed
        // only after the join, so the thread never polls a closed descriptor.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int port() const { return m_port; }
    // The mode is read atomically at each request, so it can change between requests while the
    // server runs.
    void setMode(Mode m) { m_mode = m; }
    // m_canned is read on the server thread in handle, so writes take the same mutex.
    void setCanned(const QByteArray& bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_canned = bytes;
    }
    int requests() const { return m_requests; }
    QByteArray lastRequest()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }

private:
    // Connections are served one at a time: each is handled completely and then closed before the
    // next accept.
    void loop()
    {
        while (!m_stop) {
            pollfd p = { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, 100) != 1)
                continue;
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            handle(c);
            ::close(c);
        }
    }

    // Reads until the headers plus Content-Length bytes of body have arrived, the peer closes, or
    // 2 seconds pass. Example: if the blank line starts at index 100 and Content-Length is 50,
    // then need = 100 + 4 + 50 = 154 bytes.
    QByteArray readRequest(int c)
    {
        QByteArray req;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int headEnd = -1;
        qsizetype need = -1;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p = { c, POLLIN, 0 };
            if (::poll(&p, 1, 100) != 1)
                continue;
            char buf[4096];
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            req.append(buf, n);
            if (headEnd < 0 && (headEnd = req.indexOf("\r\n\r\n")) >= 0) {
                // The header is searched in a lowercased copy so any capitalisation matches; 15 is
                // the length of "content-length:". With no such header, need covers the headers
                // only.
                const int cl = req.toLower().indexOf("content-length:");
                need = headEnd + 4 + (cl >= 0 ? req.mid(cl + 15, req.indexOf('\r', cl) - cl - 15).trimmed().toLongLong() : 0);
            }
            if (need >= 0 && req.size() >= need)
                break;
        }
        return req;
    }

    // Keeps sending until every byte is out, since one send may take only part of the buffer;
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, and any error ends
    // the send quietly.
    void send(int c, const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(c, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += n;
        }
    }

    // The body goes inside a 200 response with its exact length and Connection: close, matching
    // the one-request-per-connection loop.
    static QByteArray httpReply(const QByteArray& body)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/timestamp-reply\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    void handle(int c)
    {
        const QByteArray req = readRequest(c);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The raw request, headers included, is kept under the mutex for lastRequest.
            m_last = req;
        }
        // The request is counted before any reply, so Silent and failed requests count too.
        ++m_requests;
        switch (m_mode.load()) {
        // Silent keeps the connection open without answering for up to 8 seconds so the client
        // runs into its own timeout; it sleeps in 50 ms steps and checks m_stop, so stop() does
        // not wait the full time.
        case Silent: {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
            while (!m_stop && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return;
        }
        case Garbage:
            send(c, httpReply("this is not a time-stamp reply"));
            return;
        // Canned bytes go out with no HTTP framing added, so they must include their own status
        // line and headers.
        case Canned: {
            std::lock_guard<std::mutex> lock(m_mutex);
            send(c, m_canned);
            return;
        }
        case Reply:
            break;
        }
        const int bodyAt = req.indexOf("\r\n\r\n");
        const QString query = QDir(m_dir).filePath(QStringLiteral("req.tsq"));
        const QString reply = QDir(m_dir).filePath(QStringLiteral("resp.tsr"));
        // The old reply is removed first, so a failed openssl run cannot send the previous
        // request's reply.
        QFile::remove(reply);
        if (bodyAt < 0 || !writeText(query, req.mid(bodyAt + 4)))
            return;
        // The paths are wrapped in single quotes for the shell, and openssl's output is discarded;
        // if any step fails, nothing is sent and the connection just closes.
        const QByteArray cmd = "openssl ts -reply -config '" + QDir(m_dir).filePath("tsa.cnf").toUtf8() + "' -queryfile '"
            + query.toUtf8() + "' -out '" + reply.toUtf8() + "' >/dev/null 2>&1";
        if (std::system(cmd.constData()) != 0)
            return;
        QFile f(reply);
        if (f.open(QIODevice::ReadOnly))
            send(c, httpReply(f.readAll()));
    }

    QString m_dir;
    // The listening socket, or -1 when none is open.
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<Mode> m_mode { Reply };
    std::atomic<int> m_requests { 0 };
    // Guards m_canned and m_last, which the test thread and the server thread both touch.
    std::mutex m_mutex;
    QByteArray m_canned;
    QByteArray m_last;
};

// A port on 127.0.0.1 where nothing listens.
inline int closedPort()
{
    // Binds port 0 to get a free loopback port, then closes the socket, so nothing is listening on
    // it when the port is returned.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace tsafix
