// The whole sign-in and template road against the local account service.
#include "TestSupport.h"

#include "LocalAccountService.h"
#include "WSAppSettings.h"
#include "WSMemorySecretStore.h"
#include "WSNetworkManager.h"
#include "WSUser.h"
#include "WSUserModel.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJSEngine>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

// Slots run in the order they are declared and share one service, one network manager and one user
// record: the token saved in signInThroughThePage is the one versionAndAccountDeletion later
// revokes, so reordering or removing a slot changes what the later ones see.
class TestLocalAccountService : public QObject
{
    Q_OBJECT

    LocalAccountService service;
    // Set in initTestCase to the network manager singleton; the test only points it at the local
    // service and never deletes it.
    WSNetworkManager* nm = nullptr;
    // The engine in which the network manager is visible to scripts as the global `nm`; calls run
    // here the way the views would make them.
    QJSEngine js;

    // Runs one script call that reports through `cb` and returns what `cb` received: an object
    // with the status `s`, code `c`, message `m` and data `d`. The wait sits in a lambda because
    // QTRY_COMPARE_WITH_TIMEOUT returns on failure, which only compiles in a function returning
    // void. If no answer comes within 5 s, the failure is recorded and `results[0]` comes back
    // undefined.
    QJSValue runJs(const QString& call)
    {
        // Defined again before every call, so `results[0]` is always this call's answer and never
        // a leftover from an earlier one.
        js.evaluate(QStringLiteral("var results = []; var cb = function(s, c, m, d) { results.push({s: s, c: c, m: m, d: d}); };"));
        const QJSValue ret = js.evaluate(call);
        // A script that throws is only logged here; since `cb` is then never called, the wait
        // below is what fails.
        if (ret.isError())
            qWarning() << ret.toString();
        [&]() { QTRY_COMPARE_WITH_TIMEOUT(js.evaluate(QStringLiteral("results.length")).toInt(), 1, 5000); }();
        return js.evaluate(QStringLiteral("results[0]"));
    }

    // A plain browser-like request to the service's pages.
    QPair<int, QByteArray> fetch(const QString& url, const QByteArray& formBody = QByteArray(), bool post = false)
    {
        // A fresh manager per request, so no cookies or open connections carry over from one
        // request to the next.
        QNetworkAccessManager manager;
        QNetworkRequest request { QUrl(url) };
        QNetworkReply* reply = nullptr;
        if (post) {
            // The body is sent as given, so callers must percent-encode it themselves:
            // "state=st%2B1" arrives at the service as the state "st+1".
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
            reply = manager.post(request, formBody);
        } else {
            reply = manager.get(request);
        }
        // The spy is created after the request has been started; this works because `finished` is
        // only emitted later, from the event loop. A timeout is not checked here: the status then
        // reads 0 and the caller's comparison fails.
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(5000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        delete reply;
        return { status, body };
    }

private slots:
    // Runs once before every other slot. The memory store is installed before the service starts
    // and before any token is saved, so the tokens these tests save are kept in memory.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("com.orvelmark.Folidex"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_local_account_service"));
        WSSecretStore::setDefaultStore(new WSMemorySecretStore());
        QVERIFY(service.start());
        nm = WSNetworkManager::instance();
        // The API base and the static origin both point at the local service, so every later `nm`
        // call, including the image download in templates, reaches it.
        nm->setProductBaseUrl(service.apiBase());
        nm->setProductBaseOssUrl(service.origin());
        nm->setTransferTimeout(5000);
        // Without C++ ownership, the script engine could delete the singleton once its wrapper is
        // collected, because newQObject hands ownership to the engine for an object that has no
        // parent.
        QJSEngine::setObjectOwnership(nm, QJSEngine::CppOwnership);
        js.globalObject().setProperty(QStringLiteral("nm"), js.newQObject(nm));
    }

    // The state "st+1" carries a '+' so that the test also shows it survives being sent as a query
    // and as a form field, where an unescaped '+' would be read as a space.
    void signInThroughThePage()
    {
        WSUserModel* user = WSAppSettings::instance()->user();
        QVERIFY(!WSAppSettings::instance()->isLogin());

        QJSValue info = runJs(QStringLiteral("nm.getWechatLoginInfo('st+1', cb)"));
        QVERIFY(info.property("s").toBool());
        // The service tells the client how long the state stays open; 5 is the value the views
        // also put into the page address.
        QCOMPARE(info.property("d").property("expireMin").toInt(), 5);
        QVERIFY(!info.property("d").property("app_id").toString().isEmpty());

        // Not scanned yet.
        QJSValue wait = runJs(QStringLiteral("nm.getWechatLoginResult('st+1', cb)"));
        QVERIFY(wait.property("s").toBool());
        QVERIFY(!wait.property("d").property("success").toBool());
        // The state is listed as pending only once it has been asked about and not yet completed.
        QCOMPARE(service.pendingStates(), QStringList { QStringLiteral("st+1") });

        // The sign-in page shows the state and completes it.
        const auto page = fetch(service.origin() + QStringLiteral("/folidex/login/qrcode.html?appid=a&state=st%2B1"));
        QCOMPARE(page.first, 200);
        QVERIFY(page.second.contains("st+1"));
        QVERIFY(page.second.contains("完成登录"));
        // The completing POST goes through the same form decoding, so the '+' has to be sent as
        // %2B here as well.
        QCOMPARE(fetch(service.origin() + QStringLiteral("/folidex/login/complete"), "state=st%2B1", true).first, 200);
        // 联系客服... opens a page of the same host.
        const auto contact = fetch(service.origin() + QStringLiteral("/folidex/contact.html"));
        QCOMPARE(contact.first, 200);
        QVERIFY(QString::fromUtf8(contact.second).contains(QStringLiteral("<h1>联系客服</h1>")));

        QJSValue done = runJs(QStringLiteral("nm.getWechatLoginResult('st+1', cb)"));
        QVERIFY(done.property("d").property("success").toBool());
        const QString token = done.property("d").property("token").toString();
        QVERIFY(!token.isEmpty());

        // What the sign-in panel does next.
        QSignalSpy saved(user, &WSUserModel::userInfoSaved);
        // The same order as the sign-in panel uses: the token is stored first, because the user
        // information request is then sent with it; userInfoSaved fires once that answer has been
        // stored.
        user->setToken(token);
        user->save();
        WSAppSettings::instance()->getUserInfo();
        QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 5000);
        QCOMPARE(user->username(), QStringLiteral("本地用户"));
        QVERIFY(!user->uid().isEmpty());
        QVERIFY(user->registerTime() > 0);
        QVERIFY(WSAppSettings::instance()->isLogin());

        // A used state is gone: polling ends with 1012.
        QJSValue expired = runJs(QStringLiteral("nm.getWechatLoginResult('st+1', cb)"));
        // After completion the state is used up, so a further poll fails instead of handing out
        // the token a second time.
        QVERIFY(!expired.property("s").toBool());
        QCOMPARE(expired.property("c").toInt(), 1012);

        // The command path completes the latest pending state.
        runJs(QStringLiteral("nm.getWechatLoginInfo('st-2', cb)"));
        // Without an argument, completeSignIn takes the latest pending state, here "st-2"; the
        // second call returns false because no pending state is left.
        QVERIFY(service.completeSignIn());
        QVERIFY(!service.completeSignIn());

        // The older account object accepts the token only through the service.
        WSUser::instance()->loginWithToken(token);
        QTRY_VERIFY_WITH_TIMEOUT(WSUser::instance()->isLoggedIn(), 5000);
    }

    // signTmplsChanged reports a kind for each change. The expected list at the end follows the
    // order of the calls: two inserts give 0, 0, three modifications give 2, 2, 2, and one delete
    // gives 1.
    void templates()
    {
        QTemporaryDir dir;
        QList<int> changes;
        connect(nm, &WSNetworkManager::signTmplsChanged, this, [&](int t) { changes.append(t); });

        // The only thing that matters about these bytes is that their Base64 text holds a '+',
        // which the next check makes sure of; form decoding would turn an unescaped '+' into a
        // space and damage the stored picture.
        const QByteArray png = QByteArray::fromBase64("iVBORw0KGgo++/++");
        const QString b64 = QString::fromLatin1(png.toBase64());
        QVERIFY(b64.contains(QLatin1Char('+')));
        QJSValue added = runJs(QStringLiteral("nm.insertSignTmpl('', 'data:image/png;base64,%1', '', cb)").arg(b64));
        QVERIFY(added.property("s").toBool());
        const QString id = added.property("d").property("tmplId").toString();
        const QString imgUrl = added.property("d").property("imgUrl").toString();

        // The stored image is exactly the one sent: the "+" of its Base64 text survived.
        const QString target = dir.filePath(QStringLiteral("t.png"));
        bool ok = false;
        bool called = false;
        // Downloads the template's image address straight into the file; the callback is checked
        // through flags because it runs later, from the event loop.
        nm->saveOriginalImage(imgUrl, target, [&](bool success, int, const QString&, const QJsonObject&) {
            ok = success;
            called = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(called, 5000);
        QVERIFY(ok);
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), png);

        QJSValue second = runJs(QStringLiteral("nm.insertSignTmpl('', 'data:image/png;base64,%1', '', cb)").arg(b64));
        const QString id2 = second.property("d").property("tmplId").toString();
        // Asks the service for the list each time and returns the template ids in the order the
        // service returns them.
        auto order = [&]() {
            QStringList ids;
            const QJSValue rows = runJs(QStringLiteral("nm.getSignTmpl(cb)")).property("d").property("signTmpls");
            for (int i = 0; i < rows.property("length").toInt(); ++i)
                ids << rows.property(i).property("tmplId").toString();
            return ids;
        };
        // The newest leads; "true" moves one place down, "false" one place up, the ends stay.
        QCOMPARE(order(), QStringList({ id2, id }));
        // "true" on the template in first place moves it to second; a second "true" leaves it
        // there, since it is already last.
        QVERIFY(runJs(QStringLiteral("nm.modifySignTmpl('%1', '', 'true', cb)").arg(id2)).property("s").toBool());
        QCOMPARE(order(), QStringList({ id, id2 }));
        runJs(QStringLiteral("nm.modifySignTmpl('%1', '', 'true', cb)").arg(id2));
        QCOMPARE(order(), QStringList({ id, id2 }));
        runJs(QStringLiteral("nm.modifySignTmpl('%1', '', 'false', cb)").arg(id2));
        QCOMPARE(order(), QStringList({ id2, id }));

        QVERIFY(runJs(QStringLiteral("nm.deleteSignTmpl(['%1'], cb)").arg(id)).property("s").toBool());
        QCOMPARE(order(), QStringList({ id2 }));
        QCOMPARE(changes, QList<int>({ 0, 0, 2, 2, 2, 1 }));

        // A text signature is drawn from the name; the picture comes back as a PNG data URL.
        QJSValue preview = runJs(QStringLiteral("nm.previewSignTmpl('张三', 0, cb)"));
        const QString typed = preview.property("d").property("textSign").toString();
        QVERIFY(typed.startsWith(QLatin1String("data:image/png;base64,")));
        // The name is drawn: two characters at 72 pixels, cut to their ink.
        const QImage typedImage = QImage::fromData(QByteArray::fromBase64(typed.mid(22).toLatin1()), "PNG");
        QVERIFY2(typedImage.width() > 100 && typedImage.height() > 40, qPrintable(QStringLiteral("%1x%2").arg(typedImage.width()).arg(typedImage.height())));

        // Background removal: light pixels become transparent, dark ones stay; no picture, no answer.
        QImage photo(40, 20, QImage::Format_RGB32);
        photo.fill(QColor(250, 250, 245));
        photo.setPixel(5, 5, qRgb(10, 10, 10));
        QByteArray photoPng;
        QBuffer pb(&photoPng);
        pb.open(QIODevice::WriteOnly);
        photo.save(&pb, "PNG");
        QJSValue bg = runJs(QStringLiteral("nm.bgRemoveImgSignTmpl('data:image/png;base64,%1', cb)")
                                .arg(QString::fromLatin1(photoPng.toBase64())));
        const QString cut = bg.property("d").property("base64").toString();
        QVERIFY(cut.startsWith(QLatin1String("data:image/png;base64,")));
        const QImage cutImage = QImage::fromData(QByteArray::fromBase64(cut.mid(22).toLatin1()), "PNG");
        QCOMPARE(cutImage.size(), QSize(40, 20));
        QCOMPARE(qAlpha(cutImage.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(cutImage.pixel(5, 5)), 255);
        // The template bytes from above and an empty string are both refused.
        QVERIFY(!runJs(QStringLiteral("nm.bgRemoveImgSignTmpl('data:image/png;base64,%1', cb)").arg(b64)).property("s").toBool());
        QVERIFY(!runJs(QStringLiteral("nm.bgRemoveImgSignTmpl('', cb)")).property("s").toBool());
    }

    // A signature drawn on the phone: the QR code names the drawing page, the page hands in the
    // drawing, and the waiting message request learns of it at once.
    void phoneSignature()
    {
        // A request that finds no news is held for about 300 ms before it answers "waiting"; the
        // check further down allows 50 ms less for timer slack.
        service.setScanHold(300);
        QJSValue code = runJs(QStringLiteral("nm.getSignScanCode(cb)"));
        QVERIFY(code.property("s").toBool());
        const QString scanId = code.property("d").property("scanid").toString();
        const QString qr = code.property("d").property("qrCodeBase64").toString();
        QVERIFY(qr.startsWith(QLatin1String("data:image/png;base64,")));
        QVERIFY(QImage::fromData(QByteArray::fromBase64(qr.mid(22).toLatin1()), "PNG").width() >= 150);
        // The new code is registered as pending as soon as it is handed out.
        QCOMPARE(service.pendingScans().last(), scanId);

        // Nothing yet: the first request answers "waiting", the next one is held first.
        QCOMPARE(runJs(QStringLiteral("nm.getSignScanMessage('%1', cb)").arg(scanId)).property("d").property("type").toInt(), 0);
        QElapsedTimer held;
        held.start();
        QJSValue waiting = runJs(QStringLiteral("nm.getSignScanMessage('%1', cb)").arg(scanId));
        QCOMPARE(waiting.property("d").property("type").toInt(), 0);
        QVERIFY(held.elapsed() >= 250);

        // Opening the drawing page is reported at once.
        const auto page = fetch(service.drawPageUrl(scanId));
        QCOMPARE(page.first, 200);
        QVERIFY(page.second.contains("<canvas"));
        // Type 1: the drawing page has been opened on the phone.
        QCOMPARE(runJs(QStringLiteral("nm.getSignScanMessage('%1', cb)").arg(scanId)).property("d").property("type").toInt(), 1);

        // A held request is answered as soon as the drawing arrives.
        js.evaluate(QStringLiteral("var results = []; nm.getSignScanMessage('%1', cb)").arg(scanId));
        QTest::qWait(50);
        // A value that is not a picture data URL is refused with 400, and it does not use up the
        // code: the real drawing below is still accepted.
        QCOMPARE(fetch(service.origin() + QStringLiteral("/folidex/sign/submit"), "scanid=" + scanId.toLatin1() + "&image=%3Chtml%3E", true).first, 400);
        // A 300x200 transparent picture with a black line from x = 100 to 149 at y = 80 has a 50x1
        // box of ink; adding 8 pixels on every side gives the 66x17 checked below.
        QImage drawing(300, 200, QImage::Format_ARGB32);
        drawing.fill(Qt::transparent);
        for (int x = 100; x < 150; ++x)
            drawing.setPixel(x, 80, qRgba(0, 0, 0, 255));
        QByteArray drawingPng;
        QBuffer db(&drawingPng);
        db.open(QIODevice::WriteOnly);
        drawing.save(&db, "PNG");
        // Percent-encoded, because the '+' and '/' of the Base64 text would otherwise be changed
        // by form decoding.
        const QByteArray form = "scanid=" + scanId.toLatin1() + "&image="
            + QUrl::toPercentEncoding(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(drawingPng.toBase64()));
        QCOMPARE(fetch(service.origin() + QStringLiteral("/folidex/sign/submit"), form, true).first, 200);
        // The limit is kept below the hold set above, so the answer has to come from the drawing
        // arriving and not from the hold running out.
        QTRY_COMPARE_WITH_TIMEOUT(js.evaluate(QStringLiteral("results.length")).toInt(), 1, 200);
        const QJSValue signedMsg = js.evaluate(QStringLiteral("results[0]"));
        QCOMPARE(signedMsg.property("d").property("type").toInt(), 2);
        // Type 2 carries the drawing as JSON text whose "base64" field holds a PNG data URL.
        const QString image = QJsonDocument::fromJson(signedMsg.property("d").property("svgContent").toString().toUtf8())
                                  .object()
                                  .value(QStringLiteral("base64"))
                                  .toString();
        // Cut to the ink with a margin of 8.
        QCOMPARE(QImage::fromData(QByteArray::fromBase64(image.mid(22).toLatin1()), "PNG").size(), QSize(66, 17));
        // Used once: the page and a second drawing are refused.
        QCOMPARE(fetch(service.drawPageUrl(scanId)).first, 404);
        // The same form sent a second time is refused with 404, like the page itself.
        QCOMPARE(fetch(service.origin() + QStringLiteral("/folidex/sign/submit"), form, true).first, 404);

        // Unknown and expired codes.
        QVERIFY(!runJs(QStringLiteral("nm.getSignScanMessage('../signTmpl', cb)")).property("s").toBool());
        // Long enough for the first answer on a busy machine (held only briefly); the code then
        // expires while asked.
        service.setScanHold(50);
        // Three seconds of life: enough for the first answer, after which repeated asking keeps
        // going until the code expires and the answer becomes type 3.
        service.setScanLifetime(3000);
        const QString shortLived = runJs(QStringLiteral("nm.getSignScanCode(cb)")).property("d").property("scanid").toString();
        QCOMPARE(runJs(QStringLiteral("nm.getSignScanMessage('%1', cb)").arg(shortLived)).property("d").property("type").toInt(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(runJs(QStringLiteral("nm.getSignScanMessage('%1', cb)").arg(shortLived)).property("d").property("type").toInt(), 3, 10000);
        // Put back to five minutes so codes handed out later in this process do not run out.
        service.setScanLifetime(5 * 60 * 1000);
    }

    // Runs the built service program on a port of its own choosing (0) and talks to it through its
    // standard output and input; the test is skipped when the program has not been built.
    void theProgram()
    {
        const QString program = QStringLiteral(QT_TESTCASE_BUILDDIR "/../folidex-account-service");
        if (!QFile::exists(program))
            QSKIP("folidex-account-service is not built");
        QProcess process;
        process.start(program, { QStringLiteral("--port"), QStringLiteral("0") });
        QVERIFY(process.waitForStarted(5000));
        QByteArray out;
        // Reads until both address lines have arrived, or 5 s pass without new output.
        while (out.count('\n') < 2 && process.waitForReadyRead(5000))
            out += process.readAllStandardOutput();
        const QList<QByteArray> lines = out.split('\n');
        // The first line names the API base, which ends in a fixed path segment; the second names
        // the static base.
        QVERIFY2(lines.value(0).startsWith("FOLIDEX_API_BASE_URL=http://127.0.0.1:") && lines.value(0).endsWith("/Hn4TzWq9Ec"), out);
        QVERIFY2(lines.value(1).startsWith("FOLIDEX_STATIC_BASE_URL=http://127.0.0.1:"), out);
        // sizeof counts the terminating NUL, so subtracting 1 makes mid start right after the '='.
        const QString api = QString::fromUtf8(lines.value(0).mid(sizeof("FOLIDEX_API_BASE_URL=") - 1));

        // A sign-in state opened over HTTP is completed by the "complete" command.
        const auto opened = fetch(api + QStringLiteral("/wechat/login"), "state=cmd1", true);
        QCOMPARE(opened.first, 200);
        process.write("complete\n");
        QByteArray said;
        while (!said.contains("sign-in completed: cmd1") && process.waitForReadyRead(5000))
            said += process.readAllStandardOutput();
        QVERIFY2(said.contains("sign-in completed: cmd1"), said);
        // After the command, polling the same state reports success.
        const auto scanned = fetch(api + QStringLiteral("/wechat/code/scan"), "state=cmd1", true);
        QVERIFY2(scanned.second.contains("\"success\":true"), scanned.second);

        // The "quit" command has to end the program with exit code 0 within 5 s.
        process.write("quit\n");
        QVERIFY(process.waitForFinished(5000));
        QCOMPARE(process.exitCode(), 0);
    }

    // Runs after the sign-in slot and uses the token it stored. With version 101 set on the
    // service and "100" sent by the client, the answer names 101, and the empty install address
    // passed to setVersionInfo comes back empty.
    void versionAndAccountDeletion()
    {
        service.setVersionInfo(101, QStringLiteral("新版本"), QString(), QString());
        bool called = false;
        QJsonObject data;
        nm->getVersion(QStringLiteral("100"), 1, 1, [&](bool, int, const QString&, const QJsonObject& d) {
            data = d;
            called = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(called, 5000);
        QCOMPARE(data.value("version").toInt(), 101);
        QCOMPARE(data.value("installUrl").toString(), QString());

        WSUserModel* user = WSAppSettings::instance()->user();
        const QString token = user->token();
        QVERIFY(runJs(QStringLiteral("nm.deleteAccount(cb)")).property("s").toBool());
        // The local record is cleared only after the service has agreed to the deletion.
        user->clear();

        // The old token is no longer accepted.
        user->setToken(token);
        QJSValue list = runJs(QStringLiteral("nm.getSignTmpl(cb)"));
        QVERIFY(!list.property("s").toBool());
        QCOMPARE(list.property("c").toInt(), 401);
        user->clear();
    }
};

FOLIDEX_TEST_MAIN(TestLocalAccountService)
#include "tst_local_account_service.moc"
