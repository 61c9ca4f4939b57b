// The signed-in user record, the application settings and the older user object.
#include "TestSupport.h"

#include "FakeAccountService.h"
#include "WSAppSettings.h"
#include "WSKeychainSecretStore.h"
#include "WSMemorySecretStore.h"
#include "WSNetworkManager.h"
#include "WSUser.h"
#include "WSUserModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// The process-wide secret store that initTestCase installs as the default. Tests that go through
// WSAppSettings or WSUser read the token back from here. Tests that build their own WSUserModel
// pass a local WSMemorySecretStore instead, so their tokens never mix with this one.
WSMemorySecretStore* g_secrets = nullptr;

// Every change notification of WSUserModel in SIGNAL() string form, so ChangeCounter can attach
// one QSignalSpy per entry by name. Adding a field signal to the model without listing it here
// means a change to that field goes uncounted.
const char* const kChangeSignals[] = {
    SIGNAL(tokenChanged()),
    SIGNAL(usernameChanged()),
    SIGNAL(personalExpireTimeChanged()),
    SIGNAL(uidChanged()),
    SIGNAL(realNameStatusChanged()),
    SIGNAL(realNameTypeChanged()),
    SIGNAL(signPwdStatusChanged()),
    SIGNAL(phoneChanged()),
    SIGNAL(emailChanged()),
    SIGNAL(validCoinsChanged()),
    SIGNAL(memberTypeChanged()),
    SIGNAL(payStatusChanged()),
    SIGNAL(signLinkExpireDaysChanged()),
    SIGNAL(closeRealNameChanged()),
    SIGNAL(takeCoinsChanged()),
    SIGNAL(registerTimeChanged()),
};

// The keys, under the "user/" group, that every save is expected to write. The token is absent
// because the tests check that it reaches only the secret store and never the settings file.
const QStringList kStoredKeys = { "username", "personalExpireTime", "uid", "realNameStatus", "realNameType",
                                  "signPwdStatus", "phone", "email", "validCoins", "memberType", "payStatus",
                                  "signLinkExpireDays", "closeRealName", "takeCoins", "registerTime" };

// Returns the raw bytes on disk, so a test can search the file itself for a token rather than
// trusting QSettings. A file that cannot be opened yields an empty array, and a "does not contain"
// check then passes.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestUserSettings : public QObject
{
    Q_OBJECT

    FakeAccountService service;
    // Holds each test's own ini file, so tests never share settings.
    QTemporaryDir dir;

    // Counts every change signal of a record.
    struct ChangeCounter
    {
        // The spies are held through shared_ptr because QSignalSpy cannot be copied, while QList
        // needs elements it can copy.
        QList<std::shared_ptr<QSignalSpy>> spies;
        explicit ChangeCounter(WSUserModel* m)
        {
            for (const char* s : kChangeSignals)
                spies.append(std::make_shared<QSignalSpy>(m, s));
        }
        // Adds up the emissions of all spies. For example, one username change and nothing else
        // gives 1, which is how saveFromMap is shown to touch only the keys it was given.
        int total() const
        {
            int n = 0;
            for (const auto& s : spies)
                n += s->count();
            return n;
        }
    };

private slots:
    // Runs once before every test. It installs the shared memory secret store before any test
    // touches the application singletons, and starts the fake service before handing its base URL
    // to the network manager. The 3000 ms transfer timeout is shorter than the 5000 ms waits used
    // later, so a request that hangs ends before the test's wait does.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("com.orvelmark.Folidex"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_user_settings"));
        g_secrets = new WSMemorySecretStore();
        WSSecretStore::setDefaultStore(g_secrets);
        QVERIFY(service.start());
        WSNetworkManager::instance()->setProductBaseUrl(service.apiBase());
        WSNetworkManager::instance()->setTransferTimeout(3000);
        QVERIFY(dir.isValid());
    }

    // Each test starts with no recorded requests and a handler that answers everything with code 0
    // and an empty data object. A test sets its own handler only when it needs a particular reply.
    void init()
    {
        service.requests.clear();
        service.handler = [](const FakeRequest&) { return FakeResponse::json(R"({"code":0,"msg":"ok","data":{}})"); };
    }

    // With no D-Bus session address, the keychain store must report that it is not persistent. It
    // must still keep values in memory, where writing an empty string clears a key. All of this
    // must finish well inside its 2000 ms timeout: the check allows under 1000 ms.
    void keychainWithoutSessionBusKeepsMemoryOnly()
    {
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QElapsedTimer timer;
        timer.start();
        WSKeychainSecretStore store(2000);
        QVERIFY(!store.isPersistent());
        QCOMPARE(store.read(QStringLiteral("k")), QString());
        store.write(QStringLiteral("k"), QStringLiteral("v"));
        QCOMPARE(store.read(QStringLiteral("k")), QStringLiteral("v"));
        store.write(QStringLiteral("k"), QString());
        QCOMPARE(store.read(QStringLiteral("k")), QString());
        QVERIFY(timer.elapsed() < 1000);
        // The variable is restored only when it had a value; if it was empty at the start, it
        // stays unset.
        if (!bus.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    }

    // A legacy file stores the token in plain text. load() must take the token over, copy it into
    // the secret store, remove user/token from the file and emit tokenChanged exactly once.
    // Malformed values fall back: "not a number" reads as 0, the string "true" as true, and an
    // absent uid as empty.
    void loadMovesPlainTokenToSecretStore()
    {
        const QString ini = dir.filePath(QStringLiteral("legacy.ini"));
        {
            // The inner scope destroys this QSettings, which writes the values to disk before the
            // model opens the same file.
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QStringLiteral("user/token"), QStringLiteral("OLD-PLAIN-TOKEN"));
            s.setValue(QStringLiteral("user/username"), QStringLiteral("李"));
            s.setValue(QStringLiteral("user/personalExpireTime"), QStringLiteral("not a number"));
            s.setValue(QStringLiteral("user/payStatus"), QStringLiteral("true"));
            s.setValue(QStringLiteral("user/realNameStatus"), 4);
        }
        WSMemorySecretStore secrets;
        QSettings store(ini, QSettings::IniFormat);
        WSUserModel user(&store, &secrets);
        QSignalSpy tokenSpy(&user, &WSUserModel::tokenChanged);
        // The spy is created before load(), so the single tokenChanged emission it counts comes
        // from the migration itself.
        user.load();
        QCOMPARE(tokenSpy.count(), 1);
        QCOMPARE(user.token(), QStringLiteral("OLD-PLAIN-TOKEN"));
        QCOMPARE(user.username(), QStringLiteral("李"));
        QCOMPARE(user.personalExpireTime(), 0);
        QCOMPARE(user.payStatus(), true);
        QCOMPARE(user.realNameStatus(), 4);
        QCOMPARE(user.uid(), QString());
        QCOMPARE(secrets.read(WSUserModel::tokenSecretKey()), QStringLiteral("OLD-PLAIN-TOKEN"));
        // sync() writes the removal of user/token to disk, so the raw-byte check that follows sees
        // the rewritten file.
        store.sync();
        QVERIFY(!store.contains(QStringLiteral("user/token")));
        QVERIFY(!fileBytes(ini).contains("OLD-PLAIN-TOKEN"));

        // The next start finds the token in the secret store.
        QSettings store2(ini, QSettings::IniFormat);
        // A second model over a fresh QSettings and the same secret store stands in for the next
        // start. The token comes from the store, because the file no longer holds it.
        WSUserModel again(&store2, &secrets);
        again.load();
        QCOMPARE(again.token(), QStringLiteral("OLD-PLAIN-TOKEN"));
    }

    // saveFromMap changes only the keys present in the map and ignores unknown ones such as
    // "extra". The token, uid and takeCoins set earlier stay as they were. Every call emits
    // userInfoSaved once.
    void saveFromMapTakesOnlyGivenKeys()
    {
        const QString ini = dir.filePath(QStringLiteral("map.ini"));
        WSMemorySecretStore secrets;
        QSettings store(ini, QSettings::IniFormat);
        WSUserModel user(&store, &secrets);
        user.setToken(QStringLiteral("TOKEN-XYZ"));
        user.setUid(QStringLiteral("u1"));
        user.setTakeCoins(9);

        // The counter is created after the setup setters, so their signals do not count. The
        // single change it then sees is username.
        ChangeCounter changes(&user);
        QSignalSpy saved(&user, &WSUserModel::userInfoSaved);
        user.saveFromMap({ { QStringLiteral("username"), QStringLiteral("王") }, { QStringLiteral("extra"), 1 } });
        QCOMPARE(saved.count(), 1);
        QCOMPARE(changes.total(), 1);
        QCOMPARE(user.username(), QStringLiteral("王"));
        QCOMPARE(user.uid(), QStringLiteral("u1"));
        QCOMPARE(user.takeCoins(), 9);
        QCOMPARE(user.token(), QStringLiteral("TOKEN-XYZ"));

        // Values as the service's JSON brings them.
        const QJsonObject data = QJsonDocument::fromJson(
                                     R"({"uid":1234567,"realNameStatus":4,"signPwdStatus":1,"closeRealName":"false",
                                         "registerTime":1700000000,"phone":"138","email":"a@b"})")
                                     .object();
        // JSON values are converted to the field types. The number 1234567 becomes the string uid
        // "1234567", signPwdStatus 1 becomes true, and the string "false" for closeRealName
        // becomes false.
        user.saveFromMap(data.toVariantMap());
        QCOMPARE(saved.count(), 2);
        QCOMPARE(user.uid(), QStringLiteral("1234567"));
        QCOMPARE(user.realNameStatus(), 4);
        QCOMPARE(user.signPwdStatus(), true);
        QCOMPARE(user.closeRealName(), false);
        QCOMPARE(user.registerTime(), 1700000000);

        // Every key but the token is in the settings file, the token only in the secret store.
        store.sync();
        // QVERIFY2 puts the missing key's name into the failure message.
        for (const QString& key : kStoredKeys)
            QVERIFY2(store.contains(QStringLiteral("user/") + key), qPrintable(key));
        QVERIFY(!store.contains(QStringLiteral("user/token")));
        QVERIFY(!fileBytes(ini).contains("TOKEN-XYZ"));
        QCOMPARE(secrets.read(WSUserModel::tokenSecretKey()), QStringLiteral("TOKEN-XYZ"));

        // A round trip through a fresh record.
        WSUserModel loaded(&store, &secrets);
        // A fresh model over the same QSettings object and secret store reads back every field,
        // including the token from the store.
        loaded.load();
        QCOMPARE(loaded.username(), QStringLiteral("王"));
        QCOMPARE(loaded.uid(), QStringLiteral("1234567"));
        QCOMPARE(loaded.signPwdStatus(), true);
        QCOMPARE(loaded.registerTime(), 1700000000);
        QCOMPARE(loaded.token(), QStringLiteral("TOKEN-XYZ"));
    }

    // clear() on a record that is already empty emits no signal but still writes every stored key.
    // On a filled record it emits one signal per field that actually changes: token, username and
    // memberType give 3. It also empties the token in the secret store and writes memberType back
    // as 0.
    void clearSignsOut()
    {
        const QString ini = dir.filePath(QStringLiteral("clear.ini"));
        WSMemorySecretStore secrets;
        QSettings store(ini, QSettings::IniFormat);
        WSUserModel user(&store, &secrets);

        // An empty record: no change signal, but the record is still written.
        {
            ChangeCounter changes(&user);
            user.clear();
            QCOMPARE(changes.total(), 0);
            store.sync();
            for (const QString& key : kStoredKeys)
                QVERIFY(store.contains(QStringLiteral("user/") + key));
        }

        // These values are saved first, so the secret store holds "T" before clear() runs; this
        // shows that clear() removes it.
        user.setToken(QStringLiteral("T"));
        user.setUsername(QStringLiteral("n"));
        user.setMemberType(3);
        user.save();
        QCOMPARE(secrets.read(WSUserModel::tokenSecretKey()), QStringLiteral("T"));
        ChangeCounter changes(&user);
        user.clear();
        QCOMPARE(changes.total(), 3);
        QCOMPARE(user.token(), QString());
        QCOMPARE(secrets.read(WSUserModel::tokenSecretKey()), QString());
        QCOMPARE(store.value(QStringLiteral("user/memberType")).toInt(), 0);
    }

    void isLogin_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty") << QString() << false;
        // Only an empty token means signed out. A single space counts as signed in, because the
        // token is not trimmed.
        QTest::newRow("blank") << QStringLiteral(" ") << true;
        QTest::newRow("token") << QStringLiteral("abc") << true;
    }

    // Runs against the application singleton and resets the token afterwards, so later tests start
    // signed out.
    void isLogin()
    {
        QFETCH(QString, token);
        WSAppSettings::instance()->user()->setToken(token);
        QTEST(WSAppSettings::instance()->isLogin(), "expected");
        WSAppSettings::instance()->user()->setToken(QString());
    }

    // Sends WSAppSettings::getUserInfo to the fake service in four cases: no token, a successful
    // reply, a failed reply, and a reply that arrives after sign-out.
    void getUserInfo()
    {
        WSAppSettings* settings = WSAppSettings::instance();
        WSUserModel* user = settings->user();
        user->clear();

        // Without a token nothing is sent.
        QSignalSpy saved(user, &WSUserModel::userInfoSaved);
        settings->getUserInfo();
        // A fixed wait, because the expected outcome is that no request is sent, and there is
        // nothing to poll for.
        QTest::qWait(200);
        QVERIFY(service.requests.isEmpty());
        QCOMPARE(saved.count(), 0);

        // With one, the reply's data fills the record.
        user->setToken(QStringLiteral("TOKEN-INFO"));
        user->save();
        service.handler = [](const FakeRequest&) {
            return FakeResponse::json(R"({"code":0,"data":{"username":"张三","uid":42,"personalExpireTime":1800000000}})");
        };
        settings->getUserInfo();
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 5000);
        QCOMPARE(service.requests.size(), 1);
        // The request goes to the user-info path and carries the token in a "token" header. The
        // reply's numeric uid 42 is stored as the string "42". The token stays as it was, because
        // the reply's data carries none.
        QCOMPARE(service.requests.first().path, QByteArray("/Hn4TzWq9Ec/userInfo"));
        QCOMPARE(service.requests.first().header("token"), QByteArray("TOKEN-INFO"));
        QCOMPARE(user->username(), QStringLiteral("张三"));
        QCOMPARE(user->uid(), QStringLiteral("42"));
        QCOMPARE(user->personalExpireTime(), 1800000000);
        QCOMPARE(user->token(), QStringLiteral("TOKEN-INFO"));

        // A failure changes nothing.
        service.handler = [](const FakeRequest&) { return FakeResponse::json(R"({"code":401,"msg":"expired","data":{"username":"x"}})"); };
        // The wait polls until the request arrives, then allows another 100 ms for the reply to be
        // handled. Code 401 must be rejected even though its data holds a username.
        service.requests.clear();
        settings->getUserInfo();
        QTRY_COMPARE_WITH_TIMEOUT(service.requests.size(), 1, 5000);
        QTest::qWait(100);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(user->username(), QStringLiteral("张三"));
        QCOMPARE(user->token(), QStringLiteral("TOKEN-INFO"));

        // A reply that arrives after signing out does not bring the user back.
        service.handler = [](const FakeRequest&) { return FakeResponse::json(R"({"code":0,"data":{"token":"TOKEN-INFO","username":"late"}})"); };
        service.requests.clear();
        settings->getUserInfo();
        // clear() runs right after the request is sent and before its reply is handled. The late
        // reply brings back both the old token and a username, and neither may be applied.
        user->clear();
        QTRY_COMPARE_WITH_TIMEOUT(service.requests.size(), 1, 5000);
        QTest::qWait(100);
        QCOMPARE(user->token(), QString());
        QCOMPARE(user->username(), QString());
        QCOMPARE(saved.count(), 1);

        // The real settings file never holds the token.
        user->setToken(QStringLiteral("TOKEN-FILE-CHECK"));
        // This checks the real application settings file that WSAppSettings uses. It gets the
        // username key but never the token, which lives only in the shared store g_secrets.
        user->save();
        settings->settings()->sync();
        const QByteArray bytes = fileBytes(settings->settings()->fileName());
        QVERIFY(bytes.contains("username"));
        QVERIFY(!bytes.contains("TOKEN-FILE-CHECK"));
        QCOMPARE(g_secrets->read(WSUserModel::tokenSecretKey()), QStringLiteral("TOKEN-FILE-CHECK"));
        // Signs out, so later tests start without a token.
        user->clear();
    }

    // The author name must be the system login name from `id -un`, with the trailing newline
    // trimmed. It stays the same whether or not the user record has a token.
    void authorIsTheSystemLoginName()
    {
        QString out;
        QCOMPARE(folidex::test::run(QStringLiteral("id"), { QStringLiteral("-un") }, &out), 0);
        const QString expected = out.trimmed();
        QCOMPARE(WSUser::getCurrentUserNameOrSysName(), expected);
        WSAppSettings::instance()->user()->setToken(QStringLiteral("someone"));
        QCOMPARE(WSUser::getCurrentUserNameOrSysName(), expected);
        WSAppSettings::instance()->user()->setToken(QString());
    }

    void wsUserSignsInOnlyOnConfirmation()
    {
        // An old plain-text token is moved to the secret store and checked with the service.
        {
            // Scoped so that the plain value reaches the default settings before
            // WSUser::instance() first reads them.
            QSettings s;
            s.setValue(QStringLiteral("authToken"), QStringLiteral("AUTH-OLD"));
        }
        service.handler = [](const FakeRequest&) {
            return FakeResponse::json(R"({"phone":"139","email":"e@x","isVip":true,"vipExpiry":"2030-01-02T03:04:05Z"})");
        };
        WSUser* user = WSUser::instance();
        // Sign-in happens only after the verify reply comes back, asynchronously, hence the
        // polling for up to 5000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(user->isLoggedIn(), 5000);
        QCOMPARE(service.requests.size(), 1);
        const FakeRequest& req = service.requests.first();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.path, QByteArray("/Hn4TzWq9Ec/auth/verify"));
        QCOMPARE(req.header("content-type"), QByteArray("application/json"));
        // The body is JSON with the migrated token under "token". The reply's phone, email, VIP
        // flag and UTC expiry fill the user object.
        QCOMPARE(QJsonDocument::fromJson(req.body).object().value("token").toString(), QStringLiteral("AUTH-OLD"));
        QCOMPARE(user->phoneNumber(), QStringLiteral("139"));
        QCOMPARE(user->email(), QStringLiteral("e@x"));
        QVERIFY(user->isVip());
        QCOMPARE(user->vipExpiry(), QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC));
        QSettings s;
        QVERIFY(!s.contains(QStringLiteral("authToken")));
        QCOMPARE(g_secrets->read(WSUser::authTokenKey()), QStringLiteral("AUTH-OLD"));

        // logout must emit loggedInChanged exactly once and reset vipExpiry to an invalid date.
        QSignalSpy loggedIn(user, &WSUser::loggedInChanged);
        user->logout();
        QCOMPARE(loggedIn.count(), 1);
        QVERIFY(!user->isLoggedIn());
        QVERIFY(!user->vipExpiry().isValid());

        // Anything but a confirmation leaves nobody signed in.
        const QList<FakeResponse> refusals = { FakeResponse::json("[]"), FakeResponse::json(""),
                                               FakeResponse::json(R"({"code":1})"), FakeResponse::json(R"({"code":"0"})"),
                                               FakeResponse::json(R"({"phone":"1"})", 500) };
        // The refusals are a JSON array, an empty body, a non-zero code, the code as the string
        // "0", and HTTP 500 with an otherwise usable body. None of them may sign in or fill the
        // phone.
        for (const FakeResponse& refusal : refusals) {
            service.requests.clear();
            service.handler = [refusal](const FakeRequest&) { return refusal; };
            user->loginWithToken(QStringLiteral("AUTH-NEW"));
            QTRY_COMPARE_WITH_TIMEOUT(service.requests.size(), 1, 5000);
            QTest::qWait(100);
            QVERIFY(!user->isLoggedIn());
            QCOMPARE(user->phoneNumber(), QString());
        }
        // The secret store still holds the migrated token: the refused "AUTH-NEW" was never
        // stored.
        QCOMPARE(g_secrets->read(WSUser::authTokenKey()), QStringLiteral("AUTH-OLD"));

        // No phone-and-password sign-in exists to check against.
        user->login(QStringLiteral("138"), QStringLiteral("pw"));
        // Phone-and-password sign-in never signs in.
        QVERIFY(!user->isLoggedIn());
    }
};

FOLIDEX_TEST_MAIN(TestUserSettings)
#include "tst_user_settings.moc"
