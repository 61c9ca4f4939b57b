// The account-service client against a real local HTTP server.
#include "TestSupport.h"

#include "FakeAccountService.h"
#include "WSAppSettings.h"
#include "WSMemorySecretStore.h"
#include "WSNetworkManager.h"
#include "WSUserModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJSEngine>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <zlib.h>

namespace {

// Outcome of one callback: the four values passed to it plus a flag that the tests poll, because
// replies arrive later through the event loop.
struct Result
{
    bool called = false;
    bool success = false;
    int code = 0;
    QString msg;
    QJsonObject data;
};

// Global because a Qt message handler is a plain function pointer and cannot capture state;
// logsRedactSecrets clears it, installs captureLog, and restores the previous handler afterwards.
QStringList g_log;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_log.append(text);
}

} // namespace

class TestNetworkManager : public QObject
{
    Q_OBJECT

    FakeAccountService service;
    WSNetworkManager* nm = nullptr;
    QJSEngine js;

    // The returned callback writes through the raw pointer, so each test keeps its Result alive
    // until `called` is seen true, which the QTRY waits ensure.
    WSNetworkManager::NetworkCallback recorder(Result* r)
    {
        return [r](bool success, int code, const QString& msg, const QJsonObject& data) {
            r->called = true;
            r->success = success;
            r->code = code;
            r->msg = msg;
            r->data = data;
        };
    }

    // Runs a JS expression in which `cb` is the callback; returns the callback's four values.
    QJSValue runJs(const QString& call)
    {
        // The results array is redefined on every call, so results[0] is always this call's reply
        // and never a reply left over from an earlier call.
        js.evaluate(QStringLiteral("var results = []; var cb = function(s, c, m, d) { results.push({s: s, c: c, m: m, d: d}); };"));
        const QJSValue ret = js.evaluate(call);
        // A script error is only logged; no callback then runs, and the wait below fails after its
        // 5 s timeout.
        if (ret.isError())
            qWarning() << ret.toString();
        // QTRY macros return from the enclosing function when they fail, which only compiles in a
        // void function; the immediately invoked lambda gives them one inside this
        // QJSValue-returning helper.
        [&]() { QTRY_COMPARE_WITH_TIMEOUT(js.evaluate(QStringLiteral("results.length")).toInt(), 1, 5000); }();
        return js.evaluate(QStringLiteral("results[0]"));
    }

    void setToken(const QString& token) { WSAppSettings::instance()->user()->setToken(token); }

private slots:
    void initTestCase()
    {
        // The organization and application names decide where the default QSettings object in
        // configuredAddresses reads and writes.
        QCoreApplication::setOrganizationName(QStringLiteral("com.orvelmark.Folidex"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_network_manager"));
        // Installed before the manager singleton is first fetched, so the stored user data is held
        // in memory and not in a persistent store.
        WSSecretStore::setDefaultStore(new WSMemorySecretStore());
        QVERIFY(service.start());
        nm = WSNetworkManager::instance();
        // All requests go to the local fake server; tests that change the base URL restore it to
        // apiBase().
        nm->setProductBaseUrl(service.apiBase());
        // 3000 ms per transfer keeps every hung request well inside the 5000 ms waits used by the
        // tests.
        nm->setTransferTimeout(3000);
        // Without C++ ownership the JS engine could delete the singleton when its wrapper is
        // garbage-collected.
        QJSEngine::setObjectOwnership(nm, QJSEngine::CppOwnership);
        js.globalObject().setProperty(QStringLiteral("nm"), js.newQObject(nm));
    }

    void init()
    {
        service.requests.clear();
        // Each test starts with a successful empty reply, so tests that leave the handler alone
        // still get code 0 and success.
        service.handler = [](const FakeRequest&) { return FakeResponse::json(R"({"code":0,"msg":"ok","data":{}})"); };
        // An empty token means the later checks expect no token header unless a test sets one.
        setToken(QString());
    }

    void envelope_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QByteArray>("data");

        // Rows are: HTTP status, reply body, and the expected success flag, code, message and data
        // object. For example, code 0 with an object gives success with msg and data passed
        // through unchanged.
        QTest::newRow("code 0 with data") << 200 << QByteArray(R"({"code":0,"msg":"好","data":{"a":1}})") << true << 0 << "好" << QByteArray(R"({"a":1})");
        QTest::newRow("code 0 without data") << 200 << QByteArray(R"({"code":0})") << true << 0 << "" << QByteArray("{}");
        QTest::newRow("no code counts as 0") << 200 << QByteArray(R"({"msg":"m","data":{"b":true}})") << true << 0 << "m" << QByteArray(R"({"b":true})");
        // A data value that is not an object is replaced by an empty object, but the request still
        // succeeds.
        QTest::newRow("data not an object") << 200 << QByteArray(R"({"code":0,"data":[1,2]})") << true << 0 << "" << QByteArray("{}");
        // Any non-zero code is a failure; the message is kept and the data is emptied even when
        // the server sent some.
        QTest::newRow("1012 drops data") << 200 << QByteArray(R"({"code":1012,"msg":"过期","data":{"x":1}})") << false << 1012 << "过期" << QByteArray("{}");
        // The code must be a JSON integer. The string "0" is refused, not converted, and the
        // client reports its own message with code -1.
        QTest::newRow("code as text") << 200 << QByteArray(R"({"code":"0","msg":"m","data":{"x":1}})") << false << -1 << "Invalid code in JSON response" << QByteArray("{}");
        QTest::newRow("fractional code") << 200 << QByteArray(R"({"code":0.5,"data":{"x":1}})") << false << -1 << "Invalid code in JSON response" << QByteArray("{}");
        QTest::newRow("null code") << 200 << QByteArray(R"({"code":null,"data":{"x":1}})") << false << -1 << "Invalid code in JSON response" << QByteArray("{}");
        // 1e12 is an integer but does not fit in an int, so it counts as invalid like the fraction
        // and null above.
        QTest::newRow("huge code") << 200 << QByteArray(R"({"code":1e12})") << false << -1 << "Invalid code in JSON response" << QByteArray("{}");
        // A top-level array, an empty body and non-JSON text all fail as parse errors, because the
        // envelope must be a JSON object.
        QTest::newRow("empty array") << 200 << QByteArray("[]") << false << -1 << "Failed to parse JSON response" << QByteArray("{}");
        QTest::newRow("empty body") << 200 << QByteArray() << false << -1 << "Failed to parse JSON response" << QByteArray("{}");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false << -1 << "Failed to parse JSON response" << QByteArray("{}");
    }

    void envelope()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // Capturing by reference is enough here because the handler runs while this function is
        // still blocked in the QTRY wait below.
        service.handler = [&](const FakeRequest&) { return FakeResponse::json(body, status); };
        Result r;
        nm->getUserInfo(recorder(&r));
        QTRY_VERIFY_WITH_TIMEOUT(r.called, 5000);
        QTEST(r.success, "success");
        QTEST(r.code, "code");
        QTEST(r.msg, "msg");
        QFETCH(QByteArray, data);
        QCOMPARE(r.data, QJsonDocument::fromJson(data).object());
    }

    void httpErrorFailsEvenWithJson_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("500") << 500;
        QTest::newRow("404") << 404;
        QTest::newRow("401") << 401;
    }

    // A non-2xx status wins over a body that would otherwise succeed: code -1, a "Reply error: "
    // message and no data.
    void httpErrorFailsEvenWithJson()
    {
        QFETCH(int, status);
        service.handler = [&](const FakeRequest&) { return FakeResponse::json(R"({"code":0,"data":{"a":1}})", status); };
        Result r;
        nm->getUserInfo(recorder(&r));
        QTRY_VERIFY_WITH_TIMEOUT(r.called, 5000);
        QVERIFY(!r.success);
        QCOMPARE(r.code, -1);
        QVERIFY2(r.msg.startsWith(QLatin1String("Reply error: ")), qPrintable(r.msg));
        QVERIFY(r.data.isEmpty());
    }

    void requestShape_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("body");

        // Rows are: the call, then the expected method, path below the API prefix, query and form
        // body. Space becomes %20 and '+' becomes %2B, so a '+' cannot be read back as a space.
        QTest::newRow("wechat login") << "nm.getWechatLoginInfo('st+1 x', cb)" << QByteArray("POST") << QByteArray("/wechat/login") << QByteArray() << QByteArray("state=st%2B1%20x");
        QTest::newRow("wechat scan") << "nm.getWechatLoginResult('abc', cb)" << QByteArray("POST") << QByteArray("/wechat/code/scan") << QByteArray() << QByteArray("state=abc");
        // A "native:" call is made from C++ instead of through the JS engine; requestShape picks
        // getUserInfo or getVersion from the suffix.
        QTest::newRow("user info") << "native:getUserInfo" << QByteArray("GET") << QByteArray("/userInfo") << QByteArray() << QByteArray();
        QTest::newRow("delete account") << "nm.deleteAccount(cb)" << QByteArray("POST") << QByteArray("/logout") << QByteArray() << QByteArray();
        // getVersion("100", 1, 1) sends its values in the query, not the body; the keys appear in
        // alphabetical order.
        QTest::newRow("version") << "native:getVersion" << QByteArray("GET") << QByteArray("/version") << QByteArray("arch=1&os=1&version=100") << QByteArray();
        // Non-ASCII text is sent as percent-encoded UTF-8; the reserved characters '&' and '=' are
        // encoded so they cannot split fields.
        QTest::newRow("preview") << "nm.previewSignTmpl('张+ &=', 2, cb)" << QByteArray("POST") << QByteArray("/text/signTmpl") << QByteArray() << QByteArray("text=%E5%BC%A0%2B%20%26%3D&type=2");
        // A "data:image/png;base64," prefix is stripped, and empty paths and template id are left
        // out of the body altogether.
        QTest::newRow("insert png only") << "nm.insertSignTmpl('', 'data:image/png;base64,ab+c', '', cb)" << QByteArray("POST") << QByteArray("/signTmpl") << QByteArray() << QByteArray("sign2Image=ab%2Bc");
        // Any other data-URL prefix is sent whole and encoded; the fields still appear in
        // alphabetical order.
        QTest::newRow("insert other prefix") << "nm.insertSignTmpl('p1', 'data:image/jpeg;base64,x+y', '9', cb)" << QByteArray("POST") << QByteArray("/signTmpl") << QByteArray()
                                             << QByteArray("sign2Image=data%3Aimage%2Fjpeg%3Bbase64%2Cx%2By&signPaths=p1&tmplId=9");
        QTest::newRow("list templates") << "nm.getSignTmpl(cb)" << QByteArray("GET") << QByteArray("/signTmpl") << QByteArray() << QByteArray();
        // The id list is joined with commas before encoding, so ['3', '4'] becomes tmplIds=3%2C4.
        QTest::newRow("delete templates") << "nm.deleteSignTmpl(['3', '4'], cb)" << QByteArray("DELETE") << QByteArray("/signTmpl") << QByteArray() << QByteArray("tmplIds=3%2C4");
        // The up argument is normalized: 'false' stays false, '1' becomes true, and an empty size
        // is omitted.
        QTest::newRow("modify up false") << "nm.modifySignTmpl('7', '', 'false', cb)" << QByteArray("PUT") << QByteArray("/signTmpl") << QByteArray() << QByteArray("tmplId=7&up=false");
        QTest::newRow("modify up 1") << "nm.modifySignTmpl('7', '', '1', cb)" << QByteArray("PUT") << QByteArray("/signTmpl") << QByteArray() << QByteArray("tmplId=7&up=true");
        QTest::newRow("modify size only") << "nm.modifySignTmpl('7', '20x10', '', cb)" << QByteArray("PUT") << QByteArray("/signTmpl") << QByteArray() << QByteArray("tmplId=7&tmplSize=20x10");
        QTest::newRow("bg remove") << "nm.bgRemoveImgSignTmpl('data:image/png;base64,a+b/=', cb)" << QByteArray("POST") << QByteArray("/bgRemoveImg") << QByteArray() << QByteArray("imgBase64=a%2Bb%2F%3D");
        // An empty image yields an empty body but still a form POST.
        QTest::newRow("bg remove empty") << "nm.bgRemoveImgSignTmpl('', cb)" << QByteArray("POST") << QByteArray("/bgRemoveImg") << QByteArray() << QByteArray();
        QTest::newRow("scan code") << "nm.getSignScanCode(cb)" << QByteArray("GET") << QByteArray("/scancode") << QByteArray() << QByteArray();
        QTest::newRow("scan message") << "nm.getSignScanMessage('s1', cb)" << QByteArray("GET") << QByteArray("/scancode/message/s1") << QByteArray() << QByteArray();
        // The id is encoded as a single path segment, so '/', '?' and '#' cannot change the path,
        // add a query or add a fragment.
        QTest::newRow("scan message odd id") << "nm.getSignScanMessage('a/../b?x#y', cb)" << QByteArray("GET") << QByteArray("/scancode/message/a%2F..%2Fb%3Fx%23y") << QByteArray() << QByteArray();
    }

    void requestShape()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, body);

        // Each row runs twice: once without a token and once with a token holding non-ASCII text,
        // '+' and '/'. This checks that the header is sent only when a token exists, and is then
        // sent as raw UTF-8.
        for (const QString& token : { QString(), QStringLiteral("tök+en/1") }) {
            setToken(token);
            // The request list is cleared per pass so the size check of 1 covers only this call.
            service.requests.clear();
            if (call.startsWith(QLatin1String("native:"))) {
                Result r;
                if (call.endsWith(QLatin1String("getUserInfo")))
                    nm->getUserInfo(recorder(&r));
                else
                    nm->getVersion(QStringLiteral("100"), 1, 1, recorder(&r));
                QTRY_VERIFY_WITH_TIMEOUT(r.called, 5000);
                QVERIFY(r.success);
            } else {
                const QJSValue res = runJs(call);
                QVERIFY(res.property(QStringLiteral("s")).toBool());
            }
            QCOMPARE(service.requests.size(), 1);
            const FakeRequest& req = service.requests.first();
            QCOMPARE(req.method, method);
            // All API paths sit below the fixed prefix that apiBase() ends with; the row data
            // gives only the part after it.
            QCOMPARE(req.path, "/Hn4TzWq9Ec" + path);
            QCOMPARE(req.query, query);
            QCOMPARE(req.body, body);
            // GET requests carry no content type. Every other method declares a form body, even
            // when the body is empty, as in deleteAccount.
            if (method == "GET")
                QVERIFY(!req.hasHeader("content-type"));
            else
                QCOMPARE(req.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
            QCOMPARE(req.hasHeader("token"), !token.isEmpty());
            if (!token.isEmpty())
                QCOMPARE(req.header("token"), token.toUtf8());
        }
    }

    // Insert, delete and modify each emit signTmplsChanged with 0, 1 and 2. The JS results count
    // is read inside the signal handler; 0 there proves the signal fires before the QML callback
    // runs.
    void nativeCallbackAndSignalBeforeQml()
    {
        QList<int> signalTypes;
        QList<int> jsResultsAtSignal;
        auto conn = connect(nm, &WSNetworkManager::signTmplsChanged, this, [&](int type) {
            signalTypes.append(type);
            jsResultsAtSignal.append(js.evaluate(QStringLiteral("results.length")).toInt());
        });
        runJs(QStringLiteral("nm.insertSignTmpl('', 'x', '', cb)"));
        runJs(QStringLiteral("nm.deleteSignTmpl(['1'], cb)"));
        runJs(QStringLiteral("nm.modifySignTmpl('1', '', '', cb)"));
        QCOMPARE(signalTypes, QList<int>({ 0, 1, 2 }));
        // runJs resets results on every call, so 0 is expected each time, not a running count.
        QCOMPARE(jsResultsAtSignal, QList<int>({ 0, 0, 0 }));

        // A failed operation announces nothing, and the QML callback still hears of it.
        service.handler = [](const FakeRequest&) { return FakeResponse::json(R"({"code":5,"msg":"no"})"); };
        const QJSValue res = runJs(QStringLiteral("nm.deleteSignTmpl(['1'], cb)"));
        QCOMPARE(res.property(QStringLiteral("s")).toBool(), false);
        QCOMPARE(res.property(QStringLiteral("c")).toInt(), 5);
        QCOMPARE(res.property(QStringLiteral("m")).toString(), QStringLiteral("no"));
        // Still three: the failed delete with code 5 emitted no signal.
        QCOMPARE(signalTypes.size(), 3);
        disconnect(conn);
    }

    void qmlCallbackGetsDataAsObject()
    {
        service.handler = [](const FakeRequest&) {
            return FakeResponse::json(R"({"code":0,"msg":"ok","data":{"signTmpls":[{"imgUrl":"u","tmplId":"3","sort":1}]}})");
        };
        const QJSValue res = runJs(QStringLiteral("nm.getSignTmpl(cb)"));
        // Nested reply data reaches JS as a plain object with arrays, so property chains work
        // without parsing.
        QCOMPARE(res.property("d").property("signTmpls").property(0).property("tmplId").toString(), QStringLiteral("3"));
    }

    void silentServerTimesOut()
    {
        service.handler = [](const FakeRequest&) {
            FakeResponse r;
            r.silent = true;
            return r;
        };
        // With 300 ms the silent server is cut off by the transfer timeout; the default is
        // restored before the checks, because a failed check returns at once.
        nm->setTransferTimeout(300);
        Result r;
        QElapsedTimer timer;
        timer.start();
        nm->getUserInfo(recorder(&r));
        QTRY_VERIFY_WITH_TIMEOUT(r.called, 5000);
        nm->setTransferTimeout(3000);
        QVERIFY(!r.success);
        QCOMPARE(r.code, -1);
        QVERIFY2(r.msg.startsWith(QLatin1String("Reply error: ")), qPrintable(r.msg));
        // The 4000 ms bound shows the reply came from the transfer timeout and not from the 5000
        // ms wait.
        QVERIFY(timer.elapsed() < 4000);
    }

    void redirects()
    {
        // A second server on another port stands in for a foreign origin.
        FakeAccountService other;
        QVERIFY(other.start());
        setToken(QStringLiteral("secret-token"));

        // Another origin (another port) is refused and never sees the request or the token.
        service.handler = [&](const FakeRequest&) {
            return FakeResponse::redirect((other.apiBase() + QStringLiteral("/userInfo")).toUtf8());
        };
        Result r;
        nm->getUserInfo(recorder(&r));
        QTRY_VERIFY_WITH_TIMEOUT(r.called, 5000);
        QVERIFY(!r.success);
        QCOMPARE(r.code, -1);
        QVERIFY(r.msg.startsWith(QLatin1String("Reply error: ")));
        // The short wait gives a redirected request time to reach the other server before its list
        // is checked.
        QTest::qWait(100);
        QVERIFY(other.requests.isEmpty());

        // The same origin is followed.
        service.requests.clear();
        // The redirect target stays under the same prefix, so every later request also goes to
        // this handler.
        service.handler = [&](const FakeRequest& req) {
            if (req.path.endsWith("/userInfo"))
                return FakeResponse::redirect("/Hn4TzWq9Ec/moved");
            return FakeResponse::json(R"({"code":0,"data":{"k":"v"}})");
        };
        Result r2;
        nm->getUserInfo(recorder(&r2));
        QTRY_VERIFY_WITH_TIMEOUT(r2.called, 5000);
        QVERIFY(r2.success);
        QCOMPARE(r2.data.value("k").toString(), QStringLiteral("v"));
        // Two requests: the original and the followed redirect.
        QCOMPARE(service.requests.size(), 2);
    }

    void onlySafeAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        // Rules shown by the rows: https needs a host; plain http is allowed only for loopback
        // (any 127.x address, localhost in any letter case, or [::1]); every other scheme is
        // refused.
        QTest::newRow("https") << "https://api.example/Hn4TzWq9Ec" << true;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/x" << true;
        QTest::newRow("http loopback other") << "http://127.3.2.1/x" << true;
        QTest::newRow("http localhost") << "http://LocalHost:1/x" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:9/x" << true;
        QTest::newRow("http remote") << "http://api.example/x" << false;
        QTest::newRow("http private") << "http://10.0.0.1/x" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("qrc") << "qrc:/icons/a.png" << false;
        QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/x" << false;
        QTest::newRow("no host") << "https:///x" << false;
    }

    void onlySafeAddresses()
    {
        QFETCH(QString, url);
        QTEST(WSNetworkManager::isAllowedServiceUrl(QUrl(url)), "allowed");
    }

    void unsafeBaseIsRefused()
    {
        // The fake server is reachable on this port, so an empty request list proves the ftp
        // scheme was refused before anything was sent.
        nm->setProductBaseUrl(QStringLiteral("ftp://127.0.0.1:%1/Hn4TzWq9Ec").arg(service.port()));
        Result r;
        nm->getUserInfo(recorder(&r));
        // The refusal is still delivered through the event loop, so a caller never gets its
        // callback before the call returns.
        QVERIFY(!r.called); // always through the event loop
        QTRY_VERIFY_WITH_TIMEOUT(r.called, 5000);
        nm->setProductBaseUrl(service.apiBase());
        QVERIFY(!r.success);
        QCOMPARE(r.code, -1);
        QVERIFY(service.requests.isEmpty());
    }

    void isTestSelectsTestPair()
    {
        FakeAccountService testService;
        QVERIFY(testService.start());
        const QString oldTest = nm->testBaseUrl();
        nm->setTestBaseUrl(testService.apiBase());
        // A nonzero test flag sends requests to the test base URL; the flag and URL are restored
        // before the checks so later tests use the product server again.
        nm->setIsTest(1);
        Result r;
        nm->getUserInfo(recorder(&r));
        QTRY_VERIFY_WITH_TIMEOUT(r.called, 5000);
        nm->setIsTest(0);
        nm->setTestBaseUrl(oldTest);
        QCOMPARE(testService.requests.size(), 1);
        QVERIFY(service.requests.isEmpty());
    }

    void configuredAddresses()
    {
        using E = WSNetworkManager::Endpoint;
        // The environment and the "service" settings group are cleared first, so these checks see
        // the built-in defaults.
        qunsetenv("FOLIDEX_API_BASE_URL");
        qunsetenv("FOLIDEX_STATIC_BASE_URL");
        QSettings settings;
        settings.remove(QStringLiteral("service"));
        // Built-in API bases use https and end with the same path prefix as the fake server;
        // static bases use https with no trailing slash.
        for (E e : { E::ProductApi, E::TestApi })
            QVERIFY(WSNetworkManager::configuredBaseUrl(e).startsWith(QLatin1String("https://"))
                    && WSNetworkManager::configuredBaseUrl(e).endsWith(QLatin1String("/Hn4TzWq9Ec")));
        for (E e : { E::ProductStatic, E::TestStatic }) {
            const QString url = WSNetworkManager::configuredBaseUrl(e);
            QVERIFY(url.startsWith(QLatin1String("https://")) && !url.endsWith(QLatin1Char('/')));
        }
        QVERIFY(WSNetworkManager::configuredBaseUrl(E::ProductApi) != WSNetworkManager::configuredBaseUrl(E::TestApi));

        // Settings override the defaults, and the trailing slash is trimmed, so ".../Hn4TzWq9Ec/"
        // reads back as ".../Hn4TzWq9Ec".
        settings.setValue(QStringLiteral("service/apiBaseUrl"), QStringLiteral("http://127.0.0.1:1/Hn4TzWq9Ec/"));
        settings.setValue(QStringLiteral("service/staticBaseUrl"), QStringLiteral("http://127.0.0.1:2"));
        settings.setValue(QStringLiteral("service/testApiBaseUrl"), QStringLiteral("http://127.0.0.1:3/t"));
        settings.sync();
        QCOMPARE(WSNetworkManager::configuredBaseUrl(E::ProductApi), QStringLiteral("http://127.0.0.1:1/Hn4TzWq9Ec"));
        QCOMPARE(WSNetworkManager::configuredBaseUrl(E::ProductStatic), QStringLiteral("http://127.0.0.1:2"));
        QCOMPARE(WSNetworkManager::configuredBaseUrl(E::TestApi), QStringLiteral("http://127.0.0.1:3/t"));

        qputenv("FOLIDEX_API_BASE_URL", "http://127.0.0.1:4/Hn4TzWq9Ec");
        qputenv("FOLIDEX_STATIC_BASE_URL", "http://127.0.0.1:5/");
        QCOMPARE(WSNetworkManager::configuredBaseUrl(E::ProductApi), QStringLiteral("http://127.0.0.1:4/Hn4TzWq9Ec"));
        QCOMPARE(WSNetworkManager::configuredBaseUrl(E::ProductStatic), QStringLiteral("http://127.0.0.1:5"));
        // Both sources are cleared again so later tests and runs see the defaults.
        qunsetenv("FOLIDEX_API_BASE_URL");
        qunsetenv("FOLIDEX_STATIC_BASE_URL");
        settings.remove(QStringLiteral("service"));
    }

    void logsRedactSecrets()
    {
        // Every secret carries the marker SECRET: the token header, the state parameter, the token
        // in the scan reply, and the phone, email and password fields.
        setToken(QStringLiteral("HEADER-SECRET-0"));
        service.handler = [](const FakeRequest& req) {
            if (req.path.endsWith("/wechat/code/scan"))
                return FakeResponse::json(R"({"code":0,"data":{"success":true,"token":"REPLY-SECRET-1"}})");
            return FakeResponse::json(R"({"code":0,"data":{"username":"u","phone":"138-SECRET-2","email":"SECRET-3@x","password":"SECRET-4"}})");
        };
        g_log.clear();
        QtMessageHandler previous = qInstallMessageHandler(captureLog);
        // The JS call waits inside runJs, so its log lines are captured before the native request
        // starts.
        runJs(QStringLiteral("nm.getWechatLoginResult('STATE-SECRET-5', cb)"));
        Result r;
        nm->getUserInfo(recorder(&r));
        QTRY_VERIFY_WITH_TIMEOUT(r.called, 5000);
        // The previous handler is restored before any check, because a failed check returns at
        // once.
        qInstallMessageHandler(previous);

        const QString all = g_log.join(QLatin1Char('\n'));
        QVERIFY2(!all.contains(QLatin1String("SECRET")), qPrintable(all));
        // The URL itself is logged, so the check needs the exact line with method and full
        // address.
        QVERIFY(g_log.contains(QStringLiteral("🟡 POST 请求: ") + service.apiBase() + QStringLiteral("/wechat/code/scan")));
        QVERIFY(g_log.contains(QStringLiteral("🟡 GET 请求: ") + service.apiBase() + QStringLiteral("/userInfo")));
        QVERIFY(all.contains(QStringLiteral("🟡 请求参数:\n{")));
        QVERIFY(all.contains(QStringLiteral("🟢 响应结果:\n{")));
        // Only the sensitive fields are hidden; the username still appears in the pretty-printed
        // JSON.
        QVERIFY(all.contains(QLatin1String("\"username\": \"u\"")));
        // The callers still receive the real values.
        QCOMPARE(r.data.value("phone").toString(), QStringLiteral("138-SECRET-2"));
    }

    void shortenedLogText()
    {
        const QString exact(1000, QLatin1Char('a'));
        // Exactly 1000 characters pass unchanged. At 1001 the text keeps its first 500 and last
        // 500 characters around "\n...\n", dropping the middle.
        QCOMPARE(WSNetworkManager::shortenForLog(exact), exact);
        const QString longer = QString(500, QLatin1Char('b')) + QLatin1Char('X') + QString(500, QLatin1Char('c'));
        QCOMPARE(WSNetworkManager::shortenForLog(longer), QString(500, QLatin1Char('b')) + QStringLiteral("\n...\n") + QString(500, QLatin1Char('c')));
    }

    void saveOriginalImage()
    {
        QTemporaryDir dir;
        // Binary content with an embedded NUL; the explicit length keeps the bytes after it, which
        // a plain C string would cut off.
        const QByteArray png("\x89PNG\r\n\x1a\n+binary\0data", 21);
        service.handler = [&](const FakeRequest& req) {
            if (req.path == "/img.png") {
                FakeResponse r;
                r.body = png;
                return r;
            }
            return FakeResponse::json("{}", 404);
        };
        // A token is set only to show that image downloads never send it.
        setToken(QStringLiteral("never-sent"));

        // A space and '#' in the name check that a local path is used as given and not parsed as a
        // URL.
        const QString path = dir.filePath(QStringLiteral("a #1.png"));
        Result r;
        nm->saveOriginalImage(service.origin() + QStringLiteral("/img.png"), path, recorder(&r));
        QTRY_VERIFY_WITH_TIMEOUT(r.called, 5000);
        QVERIFY(r.success);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.msg, QStringLiteral("图片下载成功"));
        QCOMPARE(r.data.value("savePath").toString(), path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), png);
        QCOMPARE(service.requests.size(), 1);
        // Only the image request was made, with no token header.
        QVERIFY(!service.requests.first().hasHeader("token"));

        // A file URL as the target.
        const QString urlPath = QUrl::fromLocalFile(dir.filePath(QStringLiteral("b.png"))).toString();
        Result r2;
        nm->saveOriginalImage(service.origin() + QStringLiteral("/img.png"), urlPath, recorder(&r2));
        QTRY_VERIFY_WITH_TIMEOUT(r2.called, 5000);
        QVERIFY(r2.success);
        QCOMPARE(r2.data.value("savePath").toString(), urlPath);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("b.png"))));

        // A folder that does not exist.
        const QString missing = dir.filePath(QStringLiteral("nope/c.png"));
        Result r3;
        nm->saveOriginalImage(service.origin() + QStringLiteral("/img.png"), missing, recorder(&r3));
        QTRY_VERIFY_WITH_TIMEOUT(r3.called, 5000);
        QVERIFY(!r3.success);
        QCOMPARE(r3.code, -1);
        QVERIFY(r3.msg.startsWith(QStringLiteral("下载图片失败:")));
        QVERIFY(!QFile::exists(missing));

        // An HTTP error writes nothing.
        const QString notFound = dir.filePath(QStringLiteral("d.png"));
        Result r4;
        nm->saveOriginalImage(service.origin() + QStringLiteral("/missing.png"), notFound, recorder(&r4));
        QTRY_VERIFY_WITH_TIMEOUT(r4.called, 5000);
        QVERIFY(!r4.success);
        QVERIFY(r4.msg.startsWith(QStringLiteral("下载图片失败:")));
        QVERIFY(!QFile::exists(notFound));

        // Addresses named by a reply that are not the network are never read.
        for (const QString& bad : { QStringLiteral("file:///etc/hostname"), QStringLiteral("qrc:/qml/Main.qml"),
                                    QStringLiteral("data:image/png;base64,AAAA") }) {
            // The same target is reused on every pass; each pass checks that nothing was written.
            const QString target = dir.filePath(QStringLiteral("bad.png"));
            Result rb;
            nm->saveOriginalImage(bad, target, recorder(&rb));
            QTRY_VERIFY_WITH_TIMEOUT(rb.called, 5000);
            QVERIFY(!rb.success);
            QVERIFY(rb.msg.startsWith(QStringLiteral("下载图片失败:")));
            QVERIFY(!QFile::exists(target));
        }
    }

    // An answer larger than it can be is cut off as it arrives, whether its size is announced or
    // not, and the caller hears why.
    void oversizedAnswersAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("bodyBytes");
        // The first four values of claimed are -1, -2 and the real length announced by the server.
        QTest::addColumn<qint64>("claimed"); // -1: the body's own length, -2: no length at all
        QTest::addColumn<bool>("accepted");
        QTest::newRow("json, a few rows") << "json" << 1000 << qint64(-1) << true;
        // 2 GiB is refused from the announced length alone, before the 100-byte body matters.
        QTest::newRow("json, 2 GiB announced") << "json" << 100 << (qint64(2) << 30) << false;
        // Without a length the size is known only as data arrives; 6 MB of JSON is refused while
        // it streams.
        QTest::newRow("json, 6 MB without length") << "json" << (6 << 20) << qint64(-2) << false;
        QTest::newRow("picture, 2 GiB announced") << "picture" << 100 << (qint64(2) << 30) << false;
        // 20000 × 10000 is 200 million pixels, which is refused from the header although the file
        // is only 128 KiB; 2000 × 1000 is 2 million pixels and is accepted.
        QTest::newRow("picture over 100 megapixels") << "huge picture" << (128 << 10) << qint64(-2) << false;
        QTest::newRow("picture within 100 megapixels") << "small picture" << (128 << 10) << qint64(-1) << true;
    }
    void oversizedAnswersAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(int, bodyBytes);
        QFETCH(qint64, claimed);
        QFETCH(bool, accepted);
        // A PNG of the given dimensions and file size (its pixels are filler).
        auto pngOf = [](quint32 width, quint32 height, int total) {
            // Width and height are written big-endian after the chunk type, followed by the five
            // fixed header bytes.
            QByteArray ihdr("IHDR");
            for (quint32 v : { width, height })
                ihdr += QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
            ihdr += QByteArray("\x08\x06\x00\x00\x00", 5);
            // The CRC covers the chunk type and its data, as PNG requires, so a reader that checks
            // it accepts the header.
            const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), uInt(ihdr.size())));
            QByteArray png("\x89PNG\r\n\x1a\n\x00\x00\x00\x0d", 12);
            png += ihdr + QByteArray(1, char(crc >> 24)) + char(crc >> 16) + char(crc >> 8) + char(crc);
            // The image data follows: a reader knows the size before it gets there.
            const int rest = total - png.size() - 12;
            png += QByteArray(1, char(rest >> 24)) + char(rest >> 16) + char(rest >> 8) + char(rest) + "IDAT";
            return png + QByteArray(rest + 4, 'x');
        };
        QByteArray body;
        if (kind == "json")
            body = "{\"code\":0,\"data\":{\"pad\":\"" + QByteArray(qMax(0, bodyBytes - 40), 'a') + "\"}}";
        else if (kind == "huge picture")
            body = pngOf(20000, 10000, bodyBytes);
        else if (kind == "small picture")
            body = pngOf(2000, 1000, bodyBytes);
        else
            body = QByteArray(bodyBytes, 'x');
        service.handler = [&](const FakeRequest&) {
            FakeResponse r = FakeResponse::json(body);
            // -1 passes through for the body's own length; -2 becomes -1 plus noLength.
            r.claimedLength = claimed >= 0 ? claimed : -1;
            r.noLength = claimed == -2;
            return r;
        };
        QTemporaryDir dir;
        const QString path = dir.filePath("t.png");
        Result r;
        if (kind == "json")
            nm->getUserInfo(recorder(&r));
        else
            nm->saveOriginalImage(service.origin() + "/img.png", path, recorder(&r));
        // The longer wait allows for streaming the 6 MB body.
        QTRY_VERIFY_WITH_TIMEOUT(r.called, 10000);
        QCOMPARE(r.success, accepted);
        if (!accepted)
            QVERIFY2(r.msg.contains(QStringLiteral("过大")), qPrintable(r.msg));
        if (kind != "json") {
            QCOMPARE(QFile::exists(path), accepted);
            // Hidden files count too, so a refused download may leave no temporary file, and an
            // accepted one leaves exactly the target.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), accepted ? 1 : 0);
        }
    }
};

FOLIDEX_TEST_MAIN(TestNetworkManager)
#include "tst_network_manager.moc"
