// Signing in from the views: the sign-in panel in the preferences window and in the small sign-in
// window, against the local account service and a scripted one, both on 127.0.0.1. The browser
// is never started: the URL handler keeps the addresses.
#include "TestSupport.h"

#include "FakeAccountService.h"
#include "LocalAccountService.h"
#include "QmlViews.h"
#include "WSLoginSession.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QSignalSpy>
#include <QUrlQuery>

// Service replies (kept out of the class: moc does not read raw strings with braces).
static const char* const kLoginInfo = R"({"code":0,"data":{"app_id":"wx1","scope":"snsapi_login","redirect_url":"https://r.example/cb","expireMin":5}})";
// User information answered by the scripted service; after sign-in the uid 77 shows up as the text
// "77".
static const char* const kUserInfo = R"({"code":0,"data":{"uid":77,"username":"脚本用户"}})";
static const char* const kOk = R"({"code":0,"data":{}})";
// Success without a token: the panel has to keep polling, just as it does for kWaiting.
static const char* const kEmptyToken = R"({"code":0,"data":{"success":true,"token":""}})";
static const char* const kBusy = R"({"code":500,"msg":"busy"})";
// Code 1012 ends the attempt for good, unlike any other error code.
static const char* const kExpired = R"({"code":1012,"msg":"expired","data":{}})";
static const char* const kToken1 = R"({"code":0,"data":{"success":true,"token":"tok-1"}})";
static const char* const kToken2 = R"({"code":0,"data":{"success":true,"token":"tok-2"}})";
// A non-zero code the scripted service answers to account deletion, which must leave the user
// signed in.
static const char* const kRefused = R"({"code":3001,"msg":"refused"})";
static const char* const kWaiting = R"({"code":0,"data":{"success":false,"token":""}})";

// Registered as the handler for http and https, so the pages the views open are recorded here
// instead of in a browser; setUrlHandler finds the slot by the name "openUrl", so the two must
// keep matching.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void openUrl(const QUrl& url) { urls.append(url); }
};

// Slots run in declaration order against one shared user record; cleanup clears that record, the
// scripted service's request log and its scan answer after every test, but not a replaced handler,
// which the tests that swap it restore themselves.
class TestLoginViews : public QObject
{
    Q_OBJECT

    QQmlEngine* engine = nullptr;
    // Collects every address the views try to open, in the order they were opened.
    UrlCatcher browser;
    LocalAccountService local;
    // The scripted service: it logs every request in `requests` and answers through `handler`.
    FakeAccountService fake;
    // What the scripted service answers to "/wechat/code/scan".
    QByteArray scanReply = kWaiting;

    // The one user record that the views and the network manager read.
    WSUserModel* user() { return WSAppSettings::instance()->user(); }

    // Points the network manager at the local service; only views and requests made afterwards use
    // it.
    void useLocalService()
    {
        WSNetworkManager::instance()->setProductBaseUrl(local.apiBase());
        WSNetworkManager::instance()->setProductBaseOssUrl(local.origin());
    }
    void useFakeService()
    {
        WSNetworkManager::instance()->setProductBaseUrl(fake.apiBase());
        WSNetworkManager::instance()->setProductBaseOssUrl(fake.origin());
    }

    // Builds a view from its QML file and shows it; load errors are printed, and the result is
    // null when the root object is not a window, which each test checks with QVERIFY.
    QQuickWindow* createView(const QString& fileName)
    {
        QQmlComponent component(engine, folidex::test::viewUrl(fileName));
        QObject* object = component.create();
        if (!object)
            qWarning() << component.errorString();
        auto* window = qobject_cast<QQuickWindow*>(object);
        if (window)
            window->show();
        return window;
    }

    // The panel's sign-in attempt.
    static QObject* sessionOf(QObject* login) { return login->property("session").value<QObject*>(); }

    // The session's `polling` flag is true while it keeps asking the service whether the sign-in
    // has happened.
    static bool isPolling(QObject* login) { return sessionOf(login)->property("polling").toBool(); }

    // Found by object name; it returns null once a successful sign-in has removed the panel, which
    // commonLogin relies on.
    static QObject* panel(QObject* window) { return window->findChild<QObject*>(QStringLiteral("loginPanel")); }

    // Counts the poll requests in the scripted service's log; with an empty state it counts all of
    // them, otherwise only those whose body is exactly "state=" followed by that state.
    int scanRequests(const QByteArray& state = QByteArray()) const
    {
        int n = 0;
        for (const FakeRequest& r : fake.requests) {
            if (r.path.endsWith("/wechat/code/scan") && (state.isEmpty() || r.body == "state=" + state))
                ++n;
        }
        return n;
    }

    // Presses the button and waits for the browser to be asked; returns the page address.
    QUrl press(QObject* loginPanel)
    {
        // The count from before the press makes the returned address the one this press opened; an
        // empty QUrl comes back if none arrived. The wait sits in a lambda because QTRY macros
        // return on failure.
        const int before = browser.urls.size();
        QMetaObject::invokeMethod(sessionOf(loginPanel), "start");
        [&]() { QTRY_COMPARE_WITH_TIMEOUT(browser.urls.size(), before + 1, 5000); }();
        return browser.urls.value(before);
    }

    // Routes by the end of the path; `scanReply` is read at the time of each request, so a test
    // can change the poll answer while polling is going on.
    void installScriptedService()
    {
        fake.handler = [this](const FakeRequest& r) {
            if (r.path.endsWith("/wechat/login"))
                return FakeResponse::json(kLoginInfo);
            if (r.path.endsWith("/wechat/code/scan"))
                return FakeResponse::json(scanReply);
            if (r.path.endsWith("/userInfo"))
                return FakeResponse::json(kUserInfo);
            return FakeResponse::json(kOk);
        };
    }

private slots:
    // The URL handlers are set before any view exists, so no attempt can reach a real browser; the
    // engine is owned by the test object.
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("tst_login_views"));
        folidex::test::registerViewTypes();
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "openUrl");
        WSNetworkManager::instance()->setTransferTimeout(5000);
        QVERIFY(local.start());
        QVERIFY(fake.start());
        installScriptedService();
        engine = new QQmlEngine(this);
    }

    // Runs after every test, so each one starts signed out with an empty log and the "waiting"
    // poll answer.
    void cleanup()
    {
        user()->clear();
        fake.requests.clear();
        scanReply = kWaiting;
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    // The whole road with the local service: the page opens with a fresh state, the service
    // completes the sign-in, the token is stored, the user information arrives and the account
    // page shows; signing out shows the sign-in panel again with an empty record.
    void signInAndOutWithLocalService()
    {
        // Sign-in starts from the local service, which completes states itself instead of
        // answering from a script.
        useLocalService();
        std::unique_ptr<QQuickWindow> prefs(createView(QStringLiteral("WSPreferences.qml")));
        QVERIFY(prefs);
        QCOMPARE(prefs->property("currentPage").toString(), QStringLiteral("login"));
        // Not signed in: the sign-in panel whatever entry is current.
        QObject* login = panel(prefs.get());
        QVERIFY(login);
        // A 50 ms interval keeps the waits for the next poll short.
        login->setProperty("pollInterval", 50);

        const QUrl page = press(login);
        const QString state = sessionOf(login)->property("state").toString();
        // A fresh state of ten letters and digits is made for each press.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{10}$")).match(state).hasMatch());
        QCOMPARE(page.path(), QStringLiteral("/folidex/login/qrcode.html"));
        QCOMPARE(page.host(), QStringLiteral("127.0.0.1"));
        const QUrlQuery query(page);
        QCOMPARE(query.queryItemValue(QStringLiteral("state")), state);
        QCOMPARE(query.queryItemValue(QStringLiteral("expireMin")), QStringLiteral("5"));
        // The page is given the API base so it can complete the sign-in; decoded, it equals the
        // service's own base.
        QCOMPARE(query.queryItemValue(QStringLiteral("baseUrl"), QUrl::FullyDecoded), local.apiBase());
        // In the encoded address the ':' and '/' of the base stay escaped, so the value cannot be
        // confused with the rest of the page address.
        QVERIFY(page.toString(QUrl::FullyEncoded).contains(QStringLiteral("baseUrl=http%3A%2F%2F127.0.0.1")));
        // The panel keeps the address it opened, for showing or copying.
        QCOMPARE(QUrl(login->property("qrcode_url").toString()), page);
        QVERIFY(isPolling(login));

        // Completed by its state, as the page would do after a scan.
        QVERIFY(local.completeSignIn(state));
        // Once signed in, the window switches from the sign-in panel to the account page.
        QTRY_VERIFY_WITH_TIMEOUT(prefs->property("isLogin").toBool(), 5000);
        QVERIFY(!user()->token().isEmpty());
        QCOMPARE(prefs->property("currentPage").toString(), QStringLiteral("account"));
        QObject* account = prefs->findChild<QObject*>(QStringLiteral("personInfo"));
        QVERIFY(account);
        // The name only arrives with the user information answer, after the token has been stored,
        // hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(user()->username(), QStringLiteral("本地用户"), 5000);
        QObject* nameRow = account->findChild<QObject*>(QStringLiteral("nameRow"));
        QCOMPARE(nameRow->property("value").toString(), QStringLiteral("本地用户"));
        QObject* idRow = account->findChild<QObject*>(QStringLiteral("idRow"));
        QCOMPARE(idRow->property("value").toString(), user()->uid());
        QCOMPARE(idRow->property("actionText").toString(), QStringLiteral("复制"));

        // Sign-out, confirmed in the dialog.
        QMetaObject::invokeMethod(account, "askConfirmation", Q_ARG(QVariant, QStringLiteral("logout")));
        // The confirmation dialog belongs to the account page; its text depends on the action that
        // was asked for.
        QObject* dialog = account->findChild<QObject*>(QStringLiteral("confirmDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->property("body").toString(), QStringLiteral("确定退出当前账号吗？"));
        QMetaObject::invokeMethod(dialog, "accept");
        // Accepting clears the token and the uid and takes the window back to the sign-in panel.
        QTRY_VERIFY(!prefs->property("isLogin").toBool());
        QCOMPARE(prefs->property("currentPage").toString(), QStringLiteral("login"));
        QVERIFY(user()->token().isEmpty());
        QVERIFY(user()->uid().isEmpty());
    }

    // No browser can be opened: the panel says so and shows the address to copy; a later
    // attempt that opens the browser only offers the address as a fallback.
    void noBrowserShowsAddress()
    {
        // The scripted service has an http address, so removing the http handler makes opening the
        // page fail, which the panel reports as browserFailed; the handler is put back as soon as
        // the address is known, so later presses are caught again.
        useFakeService();
        std::unique_ptr<QQuickWindow> prefs(createView(QStringLiteral("WSPreferences.qml")));
        QVERIFY(prefs);
        QObject* login = panel(prefs.get());
        QVERIFY(login);
        auto* box = login->findChild<QQuickItem*>(QStringLiteral("addressBox"));
        QVERIFY(box);
        QVERIFY(!box->isVisible());

        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QMetaObject::invokeMethod(sessionOf(login), "start");
        QTRY_VERIFY_WITH_TIMEOUT(!login->property("qrcode_url").toString().isEmpty(), 5000);
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "openUrl");
        const QString address = login->property("qrcode_url").toString();
        QVERIFY(login->property("browserFailed").toBool());
        QVERIFY(box->isVisible());
        QVERIFY(login->findChild<QObject*>(QStringLiteral("addressHint"))->property("text").toString().startsWith(QStringLiteral("无法打开浏览器")));
        QCOMPARE(login->findChild<QObject*>(QStringLiteral("addressField"))->property("text").toString(), address);
        QVERIFY(isPolling(login));
        // The copy button puts the address on the clipboard and changes its own text to 已复制; a
        // later successful press sets it back to 复制.
        QObject* copy = login->findChild<QObject*>(QStringLiteral("copyAddressButton"));
        QMetaObject::invokeMethod(copy, "clicked");
        QCOMPARE(QGuiApplication::clipboard()->text(), address);
        QCOMPARE(copy->property("text").toString(), QStringLiteral("已复制"));

        // The browser opens: no failure, the address stays at hand.
        const QUrl page = press(login);
        QCOMPARE(QUrl(login->property("qrcode_url").toString()), page);
        QVERIFY(!login->property("browserFailed").toBool());
        QVERIFY(box->isVisible());
        QCOMPARE(copy->property("text").toString(), QStringLiteral("复制"));
    }

    // Poll replies: success without a token and service errors keep polling, a token ends the
    // attempt and fetches the user information, 1012 ends it; a new press uses a new state.
    void pollReplies()
    {
        // A 20 ms interval lets several polls pass inside each wait.
        useFakeService();
        std::unique_ptr<QQuickWindow> prefs(createView(QStringLiteral("WSPreferences.qml")));
        QVERIFY(prefs);
        QObject* login = panel(prefs.get());
        login->setProperty("pollInterval", 20);
        press(login);
        const QByteArray first = sessionOf(login)->property("state").toString().toUtf8();
        const QUrlQuery query(browser.urls.last());
        // The page address carries the app id and the redirect address from the login information
        // answer.
        QCOMPARE(query.queryItemValue(QStringLiteral("appid")), QStringLiteral("wx1"));
        QCOMPARE(query.queryItemValue(QStringLiteral("redirect_uri")), QStringLiteral("https://r.example/cb"));

        // success true with an empty token: keeps polling.
        scanReply = kEmptyToken;
        // Three or more polls with a success flag but an empty token, and still not signed in.
        QTRY_VERIFY_WITH_TIMEOUT(scanRequests(first) >= 3, 5000);
        QVERIFY(!WSAppSettings::instance()->isLogin());
        // A service error other than 1012: keeps polling.
        scanReply = kBusy;
        // Counted from the switch: two more polls show that an error other than 1012 does not stop
        // the attempt.
        int seen = scanRequests(first);
        QTRY_VERIFY_WITH_TIMEOUT(scanRequests(first) >= seen + 2, 5000);

        // 1012: the attempt is over.
        scanReply = kExpired;
        // After 1012 no further poll of any state may arrive within 150 ms, which shows the timer
        // has stopped.
        QTRY_VERIFY_WITH_TIMEOUT(!isPolling(login), 5000);
        seen = scanRequests();
        QTest::qWait(150);
        QCOMPARE(scanRequests(), seen);

        // A new press: a new state, and only that one is polled.
        scanReply = kWaiting;
        press(login);
        const QByteArray second = sessionOf(login)->property("state").toString().toUtf8();
        // A new press makes a new state, and the old one is never asked about again.
        QVERIFY(second != first);
        QCOMPARE(QUrlQuery(browser.urls.last()).queryItemValue(QStringLiteral("state")), QString::fromUtf8(second));
        const int firstPolls = scanRequests(first);
        QTRY_VERIFY_WITH_TIMEOUT(scanRequests(second) >= 2, 5000);
        QCOMPARE(scanRequests(first), firstPolls);

        // The token: stored, polling stops, the user information is asked for with it.
        scanReply = kToken1;
        QTRY_VERIFY_WITH_TIMEOUT(prefs->property("isLogin").toBool(), 5000);
        QCOMPARE(user()->token(), QStringLiteral("tok-1"));
        QTRY_COMPARE_WITH_TIMEOUT(user()->uid(), QStringLiteral("77"), 5000);
        // The user information request has to carry the new token in its "token" header.
        bool askedWithToken = false;
        for (const FakeRequest& r : fake.requests)
            askedWithToken |= r.path.endsWith("/userInfo") && r.header("token") == "tok-1";
        QVERIFY(askedWithToken);
        seen = scanRequests();
        QTest::qWait(150);
        QCOMPARE(scanRequests(), seen);
    }

    // The service cannot be reached or never answers: the panel says "无法连接服务器"; when the
    // service refuses, its own message shows.
    void unreachableServiceIsNamed_data()
    {
        // Each row names how the service fails and the text the panel must show for it.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("connection refused") << "refused"
                                            << "无法连接服务器";
        QTest::newRow("never answers") << "silent"
                                       << "无法连接服务器";
        QTest::newRow("service's message") << "message"
                                           << "服务维护中";
    }
    void unreachableServiceIsNamed()
    {
        QFETCH(QString, mode);
        QFETCH(QString, expected);
        // Runs on every way out of the test, failures included, since QVERIFY and QTRY return from
        // the function: it restores the 5 s timeout and the scripted handler.
        auto restore = qScopeGuard([this]() {
            WSNetworkManager::instance()->setTransferTimeout(5000);
            installScriptedService();
        });
        // 400 ms, so that the "never answers" row turns into a failure quickly.
        WSNetworkManager::instance()->setTransferTimeout(400);
        if (mode == "refused") {
            // A port that has just been listened on and closed, so a connection to it is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            const quint16 port = closed.serverPort();
            closed.close();
            WSNetworkManager::instance()->setProductBaseUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(port));
        } else {
            useFakeService();
            // Answers code 5001 with a message; for the "silent" row the scripted service does not
            // answer at all, and the 400 ms timeout ends the request.
            fake.handler = [mode](const FakeRequest&) {
                FakeResponse r = FakeResponse::json(R"({"code":5001,"msg":"服务维护中"})");
                r.silent = mode == "silent";
                return r;
            };
        }
        std::unique_ptr<QQuickWindow> window(createView(QStringLiteral("WSCommonLogin.qml")));
        QVERIFY(window);
        QObject* login = panel(window.get());
        QVERIFY(login);
        auto* status = login->findChild<QQuickItem*>(QStringLiteral("loginStatus"));
        QVERIFY(status);
        // The status line stays hidden until there is a failure to show.
        QVERIFY(!status->isVisible());
        QMetaObject::invokeMethod(sessionOf(login), "start");
        QTRY_COMPARE_WITH_TIMEOUT(sessionOf(login)->property("errorText").toString(), expected, 5000);
        QVERIFY(status->isVisible());
        QCOMPARE(status->property("text").toString(), expected);
        // A failed start does not begin polling, and no page is opened for this attempt's state.
        QVERIFY(!isPolling(login));
        QVERIFY(browser.urls.isEmpty() || !browser.urls.last().toString().contains(sessionOf(login)->property("state").toString()));
    }

    void failureTexts()
    {
        // According to these cases, code -1 and code 500 give the connection text whatever the
        // message says, while code 5001 shows the service's own message.
        QCOMPARE(WSLoginSession::failureText(-1, QStringLiteral("服务维护中")), QStringLiteral("无法连接服务器"));
        QCOMPARE(WSLoginSession::failureText(500, QString()), QStringLiteral("无法连接服务器"));
        QCOMPARE(WSLoginSession::failureText(500, QStringLiteral("Reply error: 404")), QStringLiteral("无法连接服务器"));
        QCOMPARE(WSLoginSession::failureText(5001, QStringLiteral("服务维护中")), QStringLiteral("服务维护中"));
    }

    // Closing the window during an attempt ends polling for good.
    void closingStopsPolling()
    {
        // The window is not owned by a smart pointer here: it is only closed, and closing alone
        // has to stop the polling.
        useFakeService();
        QQuickWindow* prefs = createView(QStringLiteral("WSPreferences.qml"));
        QVERIFY(prefs);
        QObject* login = panel(prefs);
        login->setProperty("pollInterval", 20);
        press(login);
        QTRY_VERIFY_WITH_TIMEOUT(scanRequests() >= 2, 5000);
        prefs->close();
        QTest::qWait(50);
        const int seen = scanRequests();
        QTest::qWait(200);
        // One poll already on its way when the window closed is allowed.
        QVERIFY(scanRequests() <= seen + 1);
        QVERIFY(!WSAppSettings::instance()->isLogin());
    }

    // The account page's rows follow the stored user; account deletion signs out only when the
    // service agrees.
    void accountPage_data()
    {
        // The stored user fields the page is built from, and the texts its rows must show.
        QTest::addColumn<QString>("uid");
        QTest::addColumn<int>("realNameStatus");
        QTest::addColumn<int>("expire");
        QTest::addColumn<int>("registered");
        QTest::addColumn<QStringList>("expected"); // id, action, real name, membership, activation
        // Built in local time and used both as the expiry and as the registration time, so the day
        // on the page matches the expected strings.
        const QDateTime day(QDate(2030, 5, 6), QTime(12, 0));
        const int stamp = int(day.toSecsSinceEpoch());
        QTest::newRow("full") << "u1" << 4 << stamp << stamp
                              << QStringList { "u1", "复制", "已认证", "将于 2030-05-06 到期", "2030-05-06" };
        // An empty uid shows "--" and no copy action; realNameStatus 3 shows "--", while 4 shows
        // 已认证.
        QTest::newRow("empty") << "" << 3 << 0 << 0 << QStringList { "--", "", "--", "--", "--" };
    }
    void accountPage()
    {
        QFETCH(QString, uid);
        QFETCH(int, realNameStatus);
        QFETCH(int, expire);
        QFETCH(int, registered);
        QFETCH(QStringList, expected);
        useFakeService();
        // A stored token alone is enough for the window to open on the account page.
        user()->setToken(QStringLiteral("tok-3"));
        user()->setUid(uid);
        user()->setRealNameStatus(realNameStatus);
        user()->setPersonalExpireTime(expire);
        user()->setRegisterTime(registered);
        std::unique_ptr<QQuickWindow> prefs(createView(QStringLiteral("WSPreferences.qml")));
        QVERIFY(prefs);
        QCOMPARE(prefs->property("currentPage").toString(), QStringLiteral("account"));
        QObject* account = prefs->findChild<QObject*>(QStringLiteral("personInfo"));
        QVERIFY(account);
        // Looks up a row of the account page by its object name.
        auto row = [&](const char* name) { return account->findChild<QObject*>(QLatin1String(name)); };
        QCOMPARE(row("idRow")->property("value").toString(), expected[0]);
        QCOMPARE(row("idRow")->property("actionText").toString(), expected[1]);
        QCOMPARE(row("realNameRow")->property("value").toString(), expected[2]);
        QCOMPARE(row("memberRow")->property("value").toString(), expected[3]);
        QCOMPARE(row("registerRow")->property("value").toString(), expected[4]);

        QObject* dialog = account->findChild<QObject*>(QStringLiteral("confirmDialog"));
        // The service refuses: still signed in.
        fake.handler = [](const FakeRequest&) { return FakeResponse::json(kRefused); };
        QMetaObject::invokeMethod(account, "askConfirmation", Q_ARG(QVariant, QStringLiteral("delete")));
        QCOMPARE(dialog->property("body").toString(), QStringLiteral("确定注销当前账号吗？"));
        QMetaObject::invokeMethod(dialog, "accept");
        // Exactly one request is made, sent to the path ending in "/logout".
        QTRY_COMPARE_WITH_TIMEOUT(fake.requests.size(), 1, 5000);
        QCOMPARE(fake.requests.last().path, QByteArray("/Hn4TzWq9Ec/logout"));
        // A short wait, so that a wrong sign-out would have time to show.
        QTest::qWait(50);
        QVERIFY(prefs->property("isLogin").toBool());
        QCOMPARE(user()->token(), QStringLiteral("tok-3"));
        // The service agrees: signed out, the sign-in panel shows.
        fake.handler = [](const FakeRequest&) { return FakeResponse::json(kOk); };
        QMetaObject::invokeMethod(account, "askConfirmation", Q_ARG(QVariant, QStringLiteral("delete")));
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY_WITH_TIMEOUT(!prefs->property("isLogin").toBool(), 5000);
        QVERIFY(user()->token().isEmpty());
        QVERIFY(panel(prefs.get()));
        // Restores the scripted handler, which cleanup does not do.
        installScriptedService();
    }

    // The small sign-in window: success view, "下一步" closes it and reports the sign-in.
    void commonLogin()
    {
        // The token answer is set before the press, so the first poll already signs in.
        useFakeService();
        std::unique_ptr<QQuickWindow> window(createView(QStringLiteral("WSCommonLogin.qml")));
        QVERIFY(window);
        QObject* next = window->findChild<QObject*>(QStringLiteral("nextButton"));
        QVERIFY(!next->property("enabled").toBool());
        QObject* login = panel(window.get());
        QVERIFY(login->property("isCommonLogin").toBool());
        login->setProperty("pollInterval", 20);
        scanReply = kToken2;
        press(login);
        QTRY_VERIFY_WITH_TIMEOUT(window->property("isLogin").toBool(), 5000);
        QVERIFY(next->property("enabled").toBool());
        // On success the panel is removed and the next button becomes enabled.
        QVERIFY(!panel(window.get()));

        // Spied by its signature string, since the signal is declared by the QML window.
        QSignalSpy done(window.get(), SIGNAL(loginSuccess()));
        // Calling finish has to emit loginSuccess exactly once and hide the window.
        QMetaObject::invokeMethod(window.get(), "finish");
        QCOMPARE(done.count(), 1);
        QVERIFY(!window->isVisible());
    }
};

FOLIDEX_TEST_MAIN(TestLoginViews)
#include "tst_login_views.moc"
