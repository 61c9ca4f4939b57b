// The client as QML reaches it: a singleton instance whose callbacks run in the QML engine.
#include "TestSupport.h"

#include "FakeAccountService.h"
#include "WSMemorySecretStore.h"
#include "WSNetworkManager.h"

#include <QQmlComponent>
#include <QQmlEngine>

// Drives WSNetworkManager from QML against a FakeAccountService whose handler each test sets; the
// singleton's server address points at that fake for the whole run.
class TestNetworkManagerQml : public QObject
{
    Q_OBJECT

    FakeAccountService service;

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("com.orvelmark.Folidex"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_network_manager_qml"));
        WSSecretStore::setDefaultStore(new WSMemorySecretStore());
        QVERIFY(service.start());
        WSNetworkManager::instance()->setProductBaseUrl(service.apiBase());
        // Registers the one existing instance rather than a type, so WSNetworkManager in QML and
        // instance() in C++ are the same object and share its base URL.
        qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSNetworkManager", WSNetworkManager::instance());
    }

    void signalBeforeQmlCallback()
    {
        // Every request gets the same answer, code 0 with tmplId "5"; the expected log below reads
        // that id back in the insert callback.
        service.handler = [](const FakeRequest&) { return FakeResponse::json(R"({"code":0,"data":{"tmplId":"5","imgUrl":"u"}})"); };
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import ZIDed 1.0
            QtObject {
                property string log: ""
                property Connections watcher: Connections {
                    target: WSNetworkManager
                    function onSignTmplsChanged(type) { log += "signal" + type + ";" }
                }
                function add() {
                    WSNetworkManager.insertSignTmpl("", "data:image/png;base64,a+b", "", function(success, code, msg, data) {
                        log += "callback:" + success + "," + code + "," + data.tmplId + ";"
                    })
                }
                function remove() {
                    WSNetworkManager.deleteSignTmpl(["5", "6"], function(success) { log += "removed:" + success + ";" })
                }
            })",
                          QUrl());
        // Declared after engine and component, so root is destroyed first, before the engine it
        // was created in.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QMetaObject::invokeMethod(root.get(), "add");
        // The order inside the string is checked: signTmplsChanged with 0 must reach QML before
        // the JavaScript callback runs. The QTRY wait lets the reply arrive.
        QTRY_COMPARE_WITH_TIMEOUT(root->property("log").toString(), QStringLiteral("signal0;callback:true,0,5;"), 5000);
        // The data: prefix is not sent, and the + of the base64 text goes out percent-encoded, so
        // the form body reads sign2Image=a%2Bb.
        QCOMPARE(service.requests.last().body, QByteArray("sign2Image=a%2Bb"));

        QMetaObject::invokeMethod(root.get(), "remove");
        QTRY_COMPARE_WITH_TIMEOUT(root->property("log").toString(),
                                  QStringLiteral("signal0;callback:true,0,5;signal1;removed:true;"), 5000);
        // The list ["5","6"] travels as one comma-joined field with the comma encoded as %2C;
        // deleting emits the change signal with 1 before its callback.
        QCOMPARE(service.requests.last().body, QByteArray("tmplIds=5%2C6"));
    }
};

FOLIDEX_TEST_MAIN(TestNetworkManagerQml)
#include "tst_network_manager_qml.moc"
