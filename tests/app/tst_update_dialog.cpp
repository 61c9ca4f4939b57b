// A main window that loads checks for updates and, when the local service offers one, shows the
// update dialog with the release notes. Where this build cannot update itself (it does not run
// from an installed prefix) the dialog says why and can be closed, but not by Escape or a click
// beside it.
#include "TestSupport.h"

#include "LocalAccountService.h"
#include "PdfImageItem.h"
#include "QmlViews.h"
#include "WSFileStorageManager.h"
#include "WSUpdateManager.h"
#include "WSWindowManager.h"
#include "ZIDedPageLayout.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

class TestUpdateDialog : public QObject
{
    Q_OBJECT

private slots:
    void dialogOpensWhenAnUpdateIsReady()
    {
        folidex::test::registerViewTypes();

        LocalAccountService service;
        QVERIFY(service.start());
        const QString notes = QStringLiteral("1. 修复了若干问题\n2. 提升了稳定性");
        service.offerUpdate(101, notes, QByteArray("bundle bytes"));
        WSNetworkManager::instance()->setProductBaseUrl(service.apiBase());

        QQmlApplicationEngine engine;
        WSWindowManager manager(&engine);
        manager.setMainWindowUrl(folidex::test::viewUrl(QStringLiteral("Main.qml")));
        engine.load(folidex::test::viewUrl(QStringLiteral("Main.qml")));
        QCOMPARE(manager.getWindows().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(manager.getWindows().first());
        QVERIFY(window);
        window->setProperty("keepRunningOnLastClose", true);

        // The dialog is made when the update is ready.
        QObject* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = window->findChild<QObject*>(QStringLiteral("updateDialog"))), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 10000);
        auto* notesText = window->findChild<QQuickItem*>(QStringLiteral("updateNotes"));
        QVERIFY(notesText);
        QCOMPARE(notesText->property("text").toString(), notes);
        auto* install = window->findChild<QQuickItem*>(QStringLiteral("installButton"));
        QVERIFY(install);
        QVERIFY(!install->isVisible());
        auto* title = window->findChild<QQuickItem*>(QStringLiteral("updateTitle"));
        QVERIFY(title->property("text").toString().contains(QStringLiteral("无法自动更新")));

        // Neither Escape nor a click beside it closes the dialog; its close button does.
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(5, window->height() - 5));
        QTest::qWait(100);
        QVERIFY(dialog->property("visible").toBool());
        auto* close = window->findChild<QQuickItem*>(QStringLiteral("closeUpdateButton"));
        QVERIFY(close && close->isVisible());
        QMetaObject::invokeMethod(close, "clicked");
        QTRY_VERIFY(!dialog->property("visible").toBool());

        const QList<QObject*> windows = manager.getWindows();
        for (QObject* w : windows)
            qobject_cast<QQuickWindow*>(w)->close();
    }
};

FOLIDEX_TEST_MAIN(TestUpdateDialog)
#include "tst_update_dialog.moc"
