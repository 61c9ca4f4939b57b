// Signature-template pictures in the local cache, fetched from the local account service.
#include "TestSupport.h"

#include "LocalAccountService.h"
#include "WSAppDocumentHost.h"
#include "WSAppSettings.h"
#include "WSFileHelper.h"
#include "WSMemorySecretStore.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSNetworkManager.h"
#include "WSSignScan.h"
#include "WSSignTemplateModel.h"
#include "WSUtil.h"
#include "WSUserModel.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJSEngine>
#include <QSignalSpy>
#include <QTimer>

#include <sys/stat.h>

// A download whose file is in place before its answer arrives, as a real one's is: the answer
// comes through the event loop after the rename.
class LateAnswerHost : public WSAppDocumentHost
{
public:
    QByteArray body;
    void downloadImage(const QString&, const QString& savePath, DownloadDone done) override
    {
        QFile file(QUrl(savePath).toLocalFile());
        if (file.open(QIODevice::WriteOnly))
            file.write(body);
        file.close();
        QTimer::singleShot(0, [done]() { done(true, QString()); });
    }
};

class TestSignTemplates : public QObject
{
    Q_OBJECT

    LocalAccountService service;
    WSNetworkManager* nm = nullptr;
    WSAppDocumentHost host;
    QJSEngine js;

    QJSValue runJs(const QString& call, int expected = 1)
    {
        js.evaluate(QStringLiteral("var results = []; var cb = function(s, c, m, d) { results.push({s: s, c: c, m: m, d: d}); };"));
        const QJSValue ret = js.evaluate(call);
        if (ret.isError())
            qWarning() << ret.toString();
        [&]() { QTRY_COMPARE_WITH_TIMEOUT(js.evaluate(QStringLiteral("results.length")).toInt(), expected, 5000); }();
        return js.evaluate(QStringLiteral("results[0]"));
    }

    static QByteArray pngBytes(int w, int h)
    {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(QColor(20, 40, 200, 255));
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return out;
    }

    // Adds a template with these bytes as its picture; returns {imgUrl, tmplId}.
    QPair<QString, QString> addTemplate(const QByteArray& bytes)
    {
        const QJSValue added = runJs(QStringLiteral("nm.insertSignTmpl('', 'data:image/png;base64,%1', '', cb)")
                                         .arg(QString::fromLatin1(bytes.toBase64())));
        return { added.property("d").property("imgUrl").toString(), added.property("d").property("tmplId").toString() };
    }

    static QString cacheFolder() { return WSFileHelper::cacheFolder() + QStringLiteral("/signTmpls"); }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("com.orvelmark.Folidex"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_sign_templates"));
        WSSecretStore::setDefaultStore(new WSMemorySecretStore());
        WSDocumentHost::setInstance(&host);
        QVERIFY(service.start());
        nm = WSNetworkManager::instance();
        nm->setProductBaseUrl(service.apiBase());
        nm->setProductBaseOssUrl(service.origin());
        nm->setTransferTimeout(5000);
        QJSEngine::setObjectOwnership(nm, QJSEngine::CppOwnership);
        QJSEngine::setObjectOwnership(WSMupdfManager::instance(), QJSEngine::CppOwnership);
        js.globalObject().setProperty(QStringLiteral("nm"), js.newQObject(nm));
        js.globalObject().setProperty(QStringLiteral("mgr"), js.newQObject(WSMupdfManager::instance()));

        // Sign in through the service's own road.
        runJs(QStringLiteral("nm.getWechatLoginInfo('tmpl', cb)"));
        QVERIFY(service.completeSignIn(QStringLiteral("tmpl")));
        const QJSValue done = runJs(QStringLiteral("nm.getWechatLoginResult('tmpl', cb)"));
        const QString token = done.property("d").property("token").toString();
        QVERIFY(!token.isEmpty());
        WSUserModel* user = WSAppSettings::instance()->user();
        user->setToken(token);
        user->save();
        QVERIFY(WSAppSettings::instance()->isLogin());
    }

    void cleanupTestCase() { WSDocumentHost::setInstance(nullptr); }

    void downloadsOnceAndCallsBackFromQml()
    {
        const QByteArray png = pngBytes(40, 20);
        const auto [imgUrl, tmplId] = addTemplate(png);
        QVERIFY(!tmplId.isEmpty());
        const QString expected = WSFileHelper::instance()->getSignTmplPath(tmplId);
        QFile::remove(QUrl(expected).toLocalFile());

        // A QML function as the callback, called once the picture is on disk.
        QJSValue first = runJs(QStringLiteral("mgr.saveSignTmpl('%1', '%2', cb)").arg(imgUrl, tmplId));
        QVERIFY(first.property("s").toBool());
        QCOMPARE(first.property("c").toInt(), 0);
        QCOMPARE(first.property("d").property("savePath").toString(), expected);
        QFile f(QUrl(expected).toLocalFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), png);

        // Cached: the second call answers at once, without asking the service (gone now).
        QVERIFY(runJs(QStringLiteral("nm.deleteSignTmpl(['%1'], cb)").arg(tmplId)).property("s").toBool());
        js.evaluate(QStringLiteral("var results = [];"));
        js.evaluate(QStringLiteral("mgr.saveSignTmpl('%1', '%2', cb)").arg(imgUrl, tmplId));
        QCOMPARE(js.evaluate(QStringLiteral("results.length")).toInt(), 1);
        QCOMPARE(js.evaluate(QStringLiteral("results[0].d.savePath")).toString(), expected);

        // Not a function, or no address: nothing happens and nothing breaks.
        WSMupdfManager::instance()->saveSignTmpl(imgUrl, tmplId, QVariant(42));
        int calls = 0;
        WSMupdfManager::instance()->saveSignTmpl(QString(), tmplId,
                                                 [&](bool, int, const QString&, const QVariantMap&) { ++calls; });
        QCOMPARE(calls, 0);
    }

    // Two views asking for the same new picture at once (the picker's list reloading while the new
    // template is being cached) share one download.
    void concurrentRequestsFetchOnce()
    {
        const auto [imgUrl, tmplId] = addTemplate(pngBytes(16, 8));
        const int before = service.templateDownloads();
        QStringList paths;
        for (int i = 0; i < 3; ++i)
            WSMupdfManager::instance()->saveSignTmpl(imgUrl, tmplId, [&](bool, int, const QString&, const QVariantMap& d) {
                paths << d.value(QStringLiteral("savePath")).toString();
            });
        QTRY_COMPARE_WITH_TIMEOUT(paths.size(), 3, 5000);
        QCOMPARE(paths.removeDuplicates(), 2);
        QCOMPARE(service.templateDownloads(), before + 1);
    }

    void hostileIdsAndBodies()
    {
        // An id that would climb out of the cache lands inside it under a hashed name.
        const auto [imgUrl, tmplId] = addTemplate(pngBytes(10, 10));
        QString savePath;
        WSMupdfManager::instance()->saveSignTmpl(imgUrl, QStringLiteral("../../evil"),
                                                 [&](bool, int, const QString&, const QVariantMap& d) {
                                                     savePath = d.value(QStringLiteral("savePath")).toString();
                                                 });
        QTRY_VERIFY_WITH_TIMEOUT(!savePath.isEmpty(), 5000);
        QCOMPARE(QFileInfo(QUrl(savePath).toLocalFile()).absolutePath(), cacheFolder());
        QVERIFY(!QFileInfo(QUrl(savePath).toLocalFile()).fileName().contains(QLatin1String("evil")));
        QVERIFY(!QFile::exists(QDir(cacheFolder()).absoluteFilePath(QStringLiteral("../../evil.png"))));

        // A template whose body is no picture is not kept, and the caller hears why (the views
        // show it on the template's tile).
        const auto [badUrl, badId] = addTemplate(QByteArray("<html>not a picture</html>"));
        QStringList failures;
        auto failed = [&failures](bool success, int, const QString& msg, const QVariantMap& d) {
            failures << (success ? QStringLiteral("ok ") + d.value(QStringLiteral("savePath")).toString() : msg);
        };
        WSMupdfManager::instance()->saveSignTmpl(badUrl, badId, failed);
        const QString badLocal = QUrl(WSFileHelper::instance()->getSignTmplPath(badId)).toLocalFile();
        QTRY_COMPARE_WITH_TIMEOUT(failures, QStringList { QStringLiteral("签名模板不是图片") }, 5000);
        QVERIFY(!QFile::exists(badLocal));

        // A plain-http address that is not loopback is never fetched.
        WSMupdfManager::instance()->saveSignTmpl(QStringLiteral("http://example.com/x.png"), QStringLiteral("far"), failed);
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 2, 5000);
        QVERIFY2(failures.last().startsWith(QStringLiteral("下载图片失败")), qPrintable(failures.last()));
        QCOMPARE(WSSignTemplateModel::pictureFailureText(failures.last()), QStringLiteral("下载失败"));
        QCOMPARE(WSSignTemplateModel::pictureFailureText(QStringLiteral("下载图片失败:下载的文件过大（超过 382 MB），已中止")),
                 QStringLiteral("图片过大"));
        QCOMPARE(WSSignTemplateModel::pictureFailureText(failures.first()), QStringLiteral("不是图片"));
        QVERIFY(QDir(cacheFolder()).entryList({ QStringLiteral("*.tmp"), QStringLiteral("*.part") }, QDir::Files).isEmpty());
    }

    void serviceDownKeepsTheCache()
    {
        const auto [imgUrl, tmplId] = addTemplate(pngBytes(8, 8));
        QString first;
        WSMupdfManager::instance()->saveSignTmpl(imgUrl, tmplId, [&](bool, int, const QString&, const QVariantMap& d) {
            first = d.value(QStringLiteral("savePath")).toString();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!first.isEmpty(), 5000);
        // The service is unreachable now (port 9 of loopback): the cached template still answers.
        QString second;
        WSMupdfManager::instance()->saveSignTmpl(QStringLiteral("http://127.0.0.1:9/x.png"), tmplId,
                                                 [&](bool, int, const QString&, const QVariantMap& d) {
                                                     second = d.value(QStringLiteral("savePath")).toString();
                                                 });
        QCOMPARE(second, first);
    }

    // Cached pictures and the remembered list are the user's own: files 0600 in 0700 folders,
    // whatever the umask.
    void cacheIsPrivate()
    {
        const mode_t old = ::umask(022);
        const auto [imgUrl, tmplId] = addTemplate(pngBytes(12, 6));
        QString saved;
        WSMupdfManager::instance()->saveSignTmpl(imgUrl, tmplId, [&](bool, int, const QString&, const QVariantMap& d) {
            saved = d.value(QStringLiteral("savePath")).toString();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!saved.isEmpty(), 5000);
        const QString temp = WSMupdfManager::instance()->saveTempSignTmpl(QStringLiteral("data:image/png;base64,")
                                                                          + QString::fromLatin1(pngBytes(5, 5).toBase64()));
        QVERIFY(!temp.isEmpty());
        WSAppSettings::instance()->user()->setUid(QStringLiteral("acct-p"));
        runJs(QStringLiteral("nm.getSignTmpl(cb)"));
        ::umask(old);

        const auto fileOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
        const auto folderOnly = fileOnly | QFileDevice::ExeOwner | QFileDevice::ExeUser;
        const QStringList files { QUrl(saved).toLocalFile(), QUrl(temp).toLocalFile() };
        QStringList lists = QDir(cacheFolder()).entryList({ QStringLiteral("list-*.json") }, QDir::Files);
        QCOMPARE(lists.size(), 1);
        for (const QString& f : files + QStringList { cacheFolder() + QLatin1Char('/') + lists.first() })
            QCOMPARE(QFile::permissions(f), fileOnly);
        for (const QString& f : files)
            QCOMPARE(QFile::permissions(QFileInfo(f).absolutePath()), folderOnly);
    }

    // The last list the service gave is remembered per account, for when it cannot be reached.
    void lastListPerAccount()
    {
        WSUserModel* user = WSAppSettings::instance()->user();
        const QString uid = user->uid();
        user->setUid(QStringLiteral("acct-a"));
        const auto [imgUrl, tmplId] = addTemplate(pngBytes(4, 4));
        const int listed = runJs(QStringLiteral("nm.getSignTmpl(cb)")).property("d").property("signTmpls").property("length").toInt();
        QVariantList rows = nm->cachedSignTmpls();
        QCOMPARE(rows.size(), listed);
        QCOMPARE(rows.first().toMap().value(QStringLiteral("tmplId")).toString(), tmplId);
        QCOMPARE(rows.first().toMap().value(QStringLiteral("imgUrl")).toString(), imgUrl);

        // Another account, or none, knows nothing; a failed listing leaves the remembered one.
        user->setUid(QStringLiteral("acct-b"));
        QVERIFY(nm->cachedSignTmpls().isEmpty());
        user->setUid(QStringLiteral("acct-a"));
        const QString base = nm->productBaseUrl();
        nm->setProductBaseUrl(QStringLiteral("http://127.0.0.1:9/Hn4TzWq9Ec"));
        QVERIFY(!runJs(QStringLiteral("nm.getSignTmpl(cb)")).property("s").toBool());
        nm->setProductBaseUrl(base);
        QCOMPARE(nm->cachedSignTmpls().size(), listed);
        user->setUid(uid);
    }

    void temporaryTemplatesArePngOnly_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("stored");
        const QString png = QString::fromLatin1(pngBytes(30, 12).toBase64());
        QImage jpegImage(8, 8, QImage::Format_RGB32);
        jpegImage.fill(Qt::red);
        QByteArray jpeg;
        QBuffer jb(&jpeg);
        jb.open(QIODevice::WriteOnly);
        jpegImage.save(&jb, "JPEG");
        QTest::newRow("png data URL") << QStringLiteral("data:image/png;base64,") + png << true;
        QTest::newRow("bare base64 png") << png << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("not base64") << QStringLiteral("data:image/png;base64,@@@@") << false;
        QTest::newRow("text") << QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("hello").toBase64()) << false;
        QTest::newRow("jpeg under a png name") << QStringLiteral("data:image/png;base64,") + QString::fromLatin1(jpeg.toBase64()) << false;
        QTest::newRow("truncated png") << QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(30, 12).left(20).toBase64()) << false;
    }

    void temporaryTemplatesArePngOnly()
    {
        QFETCH(QString, data);
        QFETCH(bool, stored);
        const QString folder = WSFileHelper::cacheFolder() + QStringLiteral("/tempSignTmpls");
        const int before = QDir(folder).entryList(QDir::Files).size();
        const QString path = WSMupdfManager::instance()->saveTempSignTmpl(data);
        QCOMPARE(!path.isEmpty(), stored);
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), before + (stored ? 1 : 0));
        if (stored) {
            QCOMPARE(QFileInfo(QUrl(path).toLocalFile()).absolutePath(), folder);
            const QImage image(QUrl(path).toLocalFile(), "PNG");
            QCOMPARE(image.size(), QSize(30, 12));
        }
    }

    // The cache holds the pictures of listed templates only: a deleted template's picture goes
    // with it, and a fresh list drops pictures it no longer has. While the service cannot be
    // reached nothing goes, and a picture placed on a page of an open document stays until its
    // document is saved.
    void unlistedPicturesLeaveTheCache()
    {
        WSAppDocumentHost::followSignTmplList();
        WSUserModel* user = WSAppSettings::instance()->user();
        const QString uid = user->uid();
        user->setUid(QStringLiteral("acct-c"));
        auto cache = [&](const QPair<QString, QString>& t) {
            QString saved;
            WSMupdfManager::instance()->saveSignTmpl(t.first, t.second, [&](bool, int, const QString&, const QVariantMap& d) {
                saved = d.value(QStringLiteral("savePath")).toString();
            });
            [&]() { QTRY_VERIFY_WITH_TIMEOUT(!saved.isEmpty(), 5000); }();
            return QUrl(saved).toLocalFile();
        };
        const auto a = addTemplate(pngBytes(6, 6));
        const auto b = addTemplate(pngBytes(7, 7));
        const QString pictureA = cache(a), pictureB = cache(b);
        const QString stray = cacheFolder() + QStringLiteral("/deleted-elsewhere.png");
        QVERIFY(QFile::copy(pictureA, stray));
        const QString temp = QUrl(WSMupdfManager::instance()->saveTempSignTmpl(
                                      QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(5, 5).toBase64())))
                                 .toLocalFile();

        // Unreachable: everything stays, the remembered list too.
        const QString base = nm->productBaseUrl();
        nm->setProductBaseUrl(QStringLiteral("http://127.0.0.1:9/Hn4TzWq9Ec"));
        QVERIFY(!runJs(QStringLiteral("nm.getSignTmpl(cb)")).property("s").toBool());
        nm->setProductBaseUrl(base);
        QVERIFY(QFile::exists(stray));

        // A fresh list: the picture it does not name goes; listed ones, one-time signatures and
        // the remembered lists stay.
        QVERIFY(runJs(QStringLiteral("nm.getSignTmpl(cb)")).property("s").toBool());
        QVERIFY(!QFile::exists(stray));
        QVERIFY(QFile::exists(pictureA) && QFile::exists(pictureB) && QFile::exists(temp));
        QVERIFY(!QDir(cacheFolder()).entryList({ QStringLiteral("list-*.json") }, QDir::Files).isEmpty());

        // Deleting a template removes its picture and its remembered row.
        QVERIFY(runJs(QStringLiteral("nm.deleteSignTmpl(['%1'], cb)").arg(a.second)).property("s").toBool());
        QVERIFY(!QFile::exists(pictureA));
        QVERIFY(QFile::exists(pictureB));
        for (const QVariant& row : nm->cachedSignTmpls())
            QVERIFY(row.toMap().value(QStringLiteral("tmplId")).toString() != a.second);

        // A picture placed on a page and not saved yet is still needed by the save.
        QVERIFY(QDir().mkpath(WSFileHelper::cacheFolder() + QStringLiteral("/docs")));
        const QString pdf = WSFileHelper::cacheFolder() + QStringLiteral("/docs/tmpl-in-use.pdf");
        QVERIFY(folidex::test::writePdf(pdf, 1));
        WSDocument* doc = WSMupdfManager::instance()->addDocument(QUrl::fromLocalFile(pdf));
        QVERIFY(doc && doc->openDocument(QUrl::fromLocalFile(pdf), QString()) > 0);
        QVERIFY(doc->addPicData(0, QUrl::fromLocalFile(pictureB), QPointF(50, 50), QSize(600, 800)) >= 0);
        QVERIFY(runJs(QStringLiteral("nm.deleteSignTmpl(['%1'], cb)").arg(b.second)).property("s").toBool());
        QVERIFY(QFile::exists(pictureB));
        WSMupdfManager::instance()->closeDocument(QUrl::fromLocalFile(pdf));
        QFile::remove(pdf);
        user->setUid(uid);
    }

    // The list the picker and the preferences page show: newest first, moves offered where a
    // neighbour exists, and with the service gone the rows stay with the reason said.
    void templateListModel()
    {
        const QVariantList rows { QVariantMap { { "tmplId", "a" }, { "sort", 1 } },
                                  QVariantMap { { "tmplId", "b" }, { "sort", 3 } },
                                  QVariantMap { { "tmplId", "c" }, { "sort", 1 } } };
        QStringList order;
        for (const QVariant& row : WSSignTemplateModel::sortedRows(rows))
            order << row.toMap().value("tmplId").toString();
        QCOMPARE(order, QStringList({ "b", "a", "c" }));

        WSSignTemplateModel model;
        QCOMPARE(model.failureMessage(-1, QString(), false), QStringLiteral("无法连接签名服务，请检查网络后重试"));
        QCOMPARE(model.failureMessage(-1, QString(), true), QStringLiteral("无法连接签名服务，列表可能不是最新的"));
        QCOMPARE(model.failureMessage(500, QStringLiteral("忙"), true), QStringLiteral("获取签名失败：忙"));
        model.setPlacing(true);
        QCOMPARE(model.failureMessage(-1, QString(), true), QStringLiteral("无法连接签名服务，显示的是本机缓存的签名"));

        // Nothing shown yet: the loading note.
        model.reload();
        QCOMPARE(model.statusText(), QStringLiteral("正在加载签名…"));
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 5000);
        // An addition reloads the list by itself.
        const QString newest = addTemplate(pngBytes(6, 6)).second;
        QTRY_COMPARE_WITH_TIMEOUT(model.get(0).value("tmplId").toString(), newest, 5000);
        model.reload();
        QVERIFY(model.loading());
        QCOMPARE(model.statusText(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 5000);
        QVERIFY(model.signedIn());
        QVERIFY(model.count() >= 2);
        QCOMPARE(model.get(0).value("tmplId").toString(), newest);
        QVERIFY(!model.data(model.index(0), WSSignTemplateModel::CanMoveUpRole).toBool());
        QVERIFY(model.data(model.index(0), WSSignTemplateModel::CanMoveDownRole).toBool());
        QVERIFY(!model.data(model.index(model.count() - 1), WSSignTemplateModel::CanMoveDownRole).toBool());
        // The picture is fetched once a view asks for it.
        QCOMPARE(model.data(model.index(0), WSSignTemplateModel::PictureRole).toString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(model.data(model.index(0), WSSignTemplateModel::PictureRole).toString(),
                                  WSFileHelper::instance()->getSignTmplPath(newest), 5000);

        const int shown = model.count();
        const QString base = nm->productBaseUrl();
        nm->setProductBaseUrl(QStringLiteral("http://127.0.0.1:9/down"));
        model.reload();
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 10000);
        nm->setProductBaseUrl(base);
        QCOMPARE(model.count(), shown);
        QCOMPARE(model.statusText(), QStringLiteral("无法连接签名服务，显示的是本机缓存的签名"));
        QVERIFY(model.statusIsError());

        // Two reloads in a row: only the last answer fills the list.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.reload();
        model.reload();
        QTRY_VERIFY_WITH_TIMEOUT(!model.loading(), 5000);
        QTest::qWait(100);
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.message(), QString());
    }

    // Choosing a template whose picture is still being fetched: the file can be in place before
    // the download's answer says whether it is a picture. Only a checked picture is handed on.
    void chooseWaitsForTheDownloadsVerdict()
    {
        LateAnswerHost late;
        WSDocumentHost::setInstance(&late);
        WSSignTemplateModel model;
        QSignalSpy chosen(&model, &WSSignTemplateModel::chosen);
        late.body = QByteArray("<html>no picture</html>");
        QFile::remove(QUrl(WSFileHelper::instance()->getSignTmplPath(QStringLiteral("lateBad"))).toLocalFile());
        model.choose(QStringLiteral("https://templates.test/bad.png"), QStringLiteral("lateBad"));
        model.choose(QStringLiteral("https://templates.test/bad.png"), QStringLiteral("lateBad"));
        QTest::qWait(50);
        QCOMPARE(chosen.count(), 0);

        late.body = pngBytes(5, 5);
        const QString good = WSFileHelper::instance()->getSignTmplPath(QStringLiteral("lateGood"));
        QFile::remove(QUrl(good).toLocalFile());
        model.choose(QStringLiteral("https://templates.test/good.png"), QStringLiteral("lateGood"));
        model.choose(QStringLiteral("https://templates.test/good.png"), QStringLiteral("lateGood"));
        QTRY_COMPARE(chosen.count(), 2);
        QCOMPARE(chosen.at(0).at(0).toString(), good);
        WSDocumentHost::setInstance(&host);
    }

    // The phone-scan exchange against the local service: a code, a drawing arrives as the
    // signature; an expired code is replaced; after stop() nothing more is asked.
    void phoneScanExchange()
    {
        service.setScanHold(300);
        WSSignScan scan;
        scan.start();
        QVERIFY(scan.active());
        QTRY_VERIFY_WITH_TIMEOUT(!scan.scanId().isEmpty(), 5000);
        QVERIFY(scan.image().startsWith(QLatin1String("data:image/png;base64,")));
        QVERIFY(!scan.hasSign());
        const QString first = scan.scanId();
        QVERIFY(service.submitScan(first, pngBytes(30, 10)));
        QTRY_VERIFY_WITH_TIMEOUT(scan.hasSign(), 5000);
        QVERIFY(WSUtil::instance()->isPngDataUrl(scan.image()));

        // A new code drops the signature; one that expires unused is replaced by itself.
        service.setScanLifetime(200);
        scan.newCode();
        QVERIFY(!scan.hasSign());
        QTRY_VERIFY_WITH_TIMEOUT(scan.scanId() != first, 5000);
        const QString second = scan.scanId();
        QTRY_VERIFY_WITH_TIMEOUT(scan.scanId() != second && !scan.scanId().isEmpty(), 5000);
        scan.stop();
        const QString last = scan.scanId();
        QTest::qWait(600);
        QCOMPARE(scan.scanId(), last);
        service.setScanLifetime(5 * 60 * 1000);
        service.setScanHold(20000);

        const QString png = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(4, 4).toBase64());
        QCOMPARE(WSSignScan::signatureOf(QStringLiteral("{\"base64\":\"%1\"}").arg(png)), png);
        QCOMPARE(WSSignScan::signatureOf(QStringLiteral("{\"base64\":\"data:image/jpeg;base64,/9j/4AAQ\"}")), QString());
        QCOMPARE(WSSignScan::signatureOf(QStringLiteral("not json")), QString());
        QCOMPARE(WSSignScan::signatureOf(QString()), QString());
    }
};

QTEST_MAIN(TestSignTemplates)
#include "tst_sign_templates.moc"
