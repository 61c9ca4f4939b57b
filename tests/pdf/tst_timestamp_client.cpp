// The RFC 3161 client against a local authority: the request on the wire, how replies are
// judged, and that a silent or absent authority costs bounded time.
#include "LocalTsa.h"
#include "TestSupport.h"
#include "urlconnect/urlconnect.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <openssl/ts.h>

class TestTimestampClient : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    tsafix::Server* server = nullptr;
    // Filled once in initTestCase with a fixed pattern, so the expected request bytes are the same
    // in every test.
    unsigned char digest[32];

    // Runs one query for the fixed digest against the local server and returns the client's count
    // of body bytes. When body is given, it receives the first n bytes of the zero-filled buffer,
    // so a refused reply (n is 0) leaves it empty.
    int ask(size_t outSize, QByteArray* body = nullptr, const char* host = "127.0.0.1", const char* path = "/tsa")
    {
        QByteArray out(static_cast<int>(outSize), '\0');
        const int n = getTSAResult(host, server->port(), path, digest, 32, reinterpret_cast<unsigned char*>(out.data()),
                                   outSize);
        if (body)
            *body = out.left(n);
        return n;
    }

private slots:
    void initTestCase()
    {
        // The keys must exist in the temporary folder before the server is built from that same
        // folder.
        QVERIFY(tsafix::makeKeys(dir.path()));
        server = new tsafix::Server(dir.path());
        QVERIFY(server->start());
        // The bytes run 1, 8, 15 … 218 (31 × 7 + 1), so every value fits in an unsigned char.
        for (int i = 0; i < 32; ++i)
            digest[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    void cleanupTestCase() { delete server; }

    void requestAndGrantedReply()
    {
        server->setMode(tsafix::Server::Reply);
        QByteArray body;
        QVERIFY(ask(8000, &body) > 0);

        const QByteArray req = server->lastRequest();
        const int headEnd = req.indexOf("\r\n\r\n");
        QVERIFY(headEnd > 0);
        // The cut keeps the CRLF that ends the last header, so the checks below that look for a
        // line wrapped in CRLF also match the last header.
        const QByteArray head = req.left(headEnd + 2);
        QVERIFY(head.startsWith("POST /tsa HTTP/1.1\r\n"));
        QVERIFY(head.contains("\r\nContent-Type: application/timestamp-query\r\n"));
        QVERIFY(head.contains("\r\nContent-Length: 59\r\n"));
        // Every LF in the head must be part of a CRLF, and there is no blank line before the real
        // end of the headers.
        QVERIFY(!head.contains("\n\n") && head.count('\n') == head.count("\r\n"));
        unsigned char expected[WS_TSA_REQUEST_LENGTH];
        ws_tsa_build_request(digest, expected);
        // The body after the blank line must equal ws_tsa_build_request byte for byte. The
        // announced length of 59 is checked against this body.
        QCOMPARE(req.mid(headEnd + 4), QByteArray(reinterpret_cast<const char*>(expected), WS_TSA_REQUEST_LENGTH));

        const unsigned char* p = reinterpret_cast<const unsigned char*>(body.constData());
        TS_RESP* resp = d2i_TS_RESP(nullptr, &p, body.size());
        QVERIFY(resp);
        // PKIStatus 0 means granted in RFC 3161.
        QCOMPARE(ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(resp))), 0L);
        // The token's message imprint must echo the 32 digest bytes that were sent.
        const ASN1_OCTET_STRING* imprint = TS_MSG_IMPRINT_get_msg(TS_TST_INFO_get_msg_imprint(TS_RESP_get_tst_info(resp)));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(imprint)), ASN1_STRING_length(imprint)),
                 QByteArray(reinterpret_cast<const char*>(digest), 32));
        TS_RESP_free(resp);
    }

    // The request another RFC 3161 reader takes apart: version 1, a SHA-256 imprint of the
    // digest, a certificate asked for, no nonce or policy.
    void requestDecodes()
    {
        unsigned char request[WS_TSA_REQUEST_LENGTH];
        generate_asn1_request_struct(digest, 0, request);
        const unsigned char* p = request;
        TS_REQ* req = d2i_TS_REQ(nullptr, &p, WS_TSA_REQUEST_LENGTH);
        QVERIFY(req);
        // Decoding must consume the whole buffer, so no bytes trail the DER structure.
        QCOMPARE(p, request + WS_TSA_REQUEST_LENGTH);
        QCOMPARE(TS_REQ_get_version(req), 1L);
        TS_MSG_IMPRINT* imprint = TS_REQ_get_msg_imprint(req);
        const ASN1_OBJECT* algorithm = nullptr;
        X509_ALGOR_get0(&algorithm, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
        QCOMPARE(OBJ_obj2nid(algorithm), NID_sha256);
        const ASN1_OCTET_STRING* msg = TS_MSG_IMPRINT_get_msg(imprint);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(ASN1_STRING_get0_data(msg)), ASN1_STRING_length(msg)),
                 QByteArray(reinterpret_cast<const char*>(digest), 32));
        QCOMPARE(TS_REQ_get_cert_req(req), 1);
        QVERIFY(!TS_REQ_get_nonce(req));
        QVERIFY(!TS_REQ_get_policy_id(req));
        TS_REQ_free(req);
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("outSize");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("five body bytes") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde") << 8000
                                         << QByteArray("abcde");
        // Accepts HTTP/1.0, a lower-case header name with no space after the colon, and bare LF
        // line ends.
        QTest::newRow("header case, bare LF") << QByteArray("HTTP/1.0 200 OK\ncontent-length:3\n\nxyz") << 8000
                                              << QByteArray("xyz");
        // Each row that expects an empty body expects a return of 0, because the comparison in
        // replies uses body.size().
        QTest::newRow("no Content-Length") << QByteArray("HTTP/1.1 200 OK\r\n\r\nabcde") << 8000 << QByteArray();
        QTest::newRow("error status") << QByteArray("HTTP/1.1 500 Oops\r\nContent-Length: 5\r\n\r\nabcde") << 8000
                                      << QByteArray();
        // Only 5 of the 10 announced bytes arrive.
        QTest::newRow("truncated body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcde") << 8000
                                        << QByteArray();
        QTest::newRow("body beyond announced") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nabcde")
                                               << 8000 << QByteArray();
        // A 20-byte body does not fit the caller's 10-byte buffer.
        QTest::newRow("body larger than caller's buffer")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n" + QByteArray(20, 'z')) << 10 << QByteArray();
        // Even with a 20000-byte buffer, a 12000-byte body is refused, so the client limits reply
        // size on its own.
        QTest::newRow("reply beyond the reply limit")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 12000\r\n\r\n" + QByteArray(12000, 'z')) << 20000
            << QByteArray();
        // The announced length does not fit in 32 bits.
        QTest::newRow("huge Content-Length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nab")
                                             << 8000 << QByteArray();
        QTest::newRow("not HTTP") << QByteArray("hello") << 8000 << QByteArray();
    }
    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, outSize);
        QFETCH(QByteArray, body);
        server->setMode(tsafix::Server::Canned);
        server->setCanned(reply);
        QByteArray got;
        QCOMPARE(ask(static_cast<size_t>(outSize), &got), body.size());
        QCOMPARE(got, body);
    }

    void silentAuthorityTimesOut()
    {
        server->setMode(tsafix::Server::Silent);
        QElapsedTimer t;
        t.start();
        // Silent mode accepts the connection but never answers, so only the client's timeout ends
        // the call.
        QCOMPARE(ask(8000), 0);
        // The elapsed time must fall between 2.5 s and 6 s. The actual time is printed on failure.
        QVERIFY2(t.elapsed() >= 2500 && t.elapsed() < 6000, qPrintable(QString::number(t.elapsed())));
        // Later tests expect an answering server again.
        server->setMode(tsafix::Server::Reply);
    }

    void refusedConnection()
    {
        QElapsedTimer t;
        t.start();
        // A null buffer of size 0 is accepted and still returns 0.
        QCOMPARE(getTSAResult("127.0.0.1", tsafix::closedPort(), "/", digest, 32, nullptr, 0), 0);
        unsigned char out[100];
        QCOMPARE(getTSAResult("127.0.0.1", tsafix::closedPort(), "/", digest, 32, out, sizeof out), 0);
        // Both calls together stay under 2 s, so a refused connection does not wait out the reply
        // timeout.
        QVERIFY(t.elapsed() < 2000);
    }

    void injectedLinesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("path");
        // The path tries to end the request line early and add a header line of its own.
        QTest::newRow("CRLF in path") << QByteArray("127.0.0.1") << QByteArray("/tsa HTTP/1.1\r\nX-Evil: 1\r\n");
        QTest::newRow("LF in host") << QByteArray("127.0.0.1\nX-Evil: 1") << QByteArray("/tsa");
        QTest::newRow("blank in path") << QByteArray("127.0.0.1") << QByteArray("/a b");
        // A path without a leading slash counts as malformed too.
        QTest::newRow("relative path") << QByteArray("127.0.0.1") << QByteArray("tsa");
    }
    void injectedLinesAreRefused()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, path);
        const int before = server->requests();
        QCOMPARE(ask(8000, nullptr, host.constData(), path.constData()), 0);
        // The wait gives any stray connection time to reach the server before the count is read.
        QTest::qWait(200);
        QCOMPARE(server->requests(), before);
        // The settings store rejects the same host and path pair with 0.
        QCOMPARE(ws_tsa_update_settings(host.constData(), 0, path.constData()), 0);
    }

    void settingsKeepWhatIsNotGiven()
    {
        ws_tsa_reset_settings();
        // After a reset, port 0 marks that no port is set.
        QCOMPARE(ws_tsa_current_settings().port, 0);
        QCOMPARE(ws_tsa_update_settings("tsa.local", 8080, "/ts"), 1);
        // A null host, port 0 and a null path each mean "keep the current value".
        QCOMPARE(ws_tsa_update_settings(nullptr, 0, nullptr), 1);
        ws_tsa_settings s = ws_tsa_current_settings();
        QCOMPARE(QByteArray(s.host), QByteArray("tsa.local"));
        QCOMPARE(s.port, 8080);
        QCOMPARE(QByteArray(s.path), QByteArray("/ts"));
        // A 200-character host is refused, and the stored host is left as it was.
        QCOMPARE(ws_tsa_update_settings(QByteArray(200, 'h').constData(), 0, nullptr), 0);
        QCOMPARE(QByteArray(ws_tsa_current_settings().host), QByteArray("tsa.local"));
        // The reset keeps these settings from leaking into other tests.
        ws_tsa_reset_settings();
    }
};

FOLIDEX_TEST_MAIN(TestTimestampClient)
#include "tst_timestamp_client.moc"
