// Every dialog and window shows its whole content with this platform's fonts: nothing lies
// outside the window and no text is cut or squeezed below its width.
#include "TestSupport.h"

#include "QmlViews.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"

#include <QQmlComponent>
#include <QPointer>
#include <QScopeGuard>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <functional>

using namespace folidex::test;

namespace {

// Builds the label used in every problem line: the class name, then the quoted text if the item
// has a non-empty "text" property, then "#" and the objectName if it has one. For example, a
// QQuickText showing OK with objectName okLabel gives QQuickText "OK" #okLabel. Items without a
// text property read an invalid QVariant, which gives an empty string, so only the class name is
// left.
QString describe(QQuickItem* item)
{
    QString name = QString::fromLatin1(item->metaObject()->className());
    const QString text = item->property("text").toString();
    if (!text.isEmpty())
        name += " \"" + text + "\"";
    if (!item->objectName().isEmpty())
        name += " #" + item->objectName();
    return name;
}

// Matched by class name through inherits(), so subclasses of QQuickText count too; other
// text-input items are not measured by content size.
bool isText(QQuickItem* item)
{
    return item->inherits("QQuickText");
}

// What does not fit `frame` (scene coordinates) below `root`.
QStringList misfits(QQuickItem* root, const QRectF& frame)
{
    // Each fault found adds one human-readable line. walk is a std::function, not a plain lambda,
    // so that it can call itself for each child.
    QStringList problems;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        // The rows and columns of a layout never lie over each other.
        if (item->inherits("QQuickLayout")) {
            // Only visible children with an area are compared, because hidden children keep their
            // last geometry and would report overlaps that nobody sees.
            QList<QQuickItem*> shown;
            for (QQuickItem* child : item->childItems()) {
                if (child->isVisible() && child->width() > 0 && child->height() > 0)
                    shown << child;
            }
            // Each pair is checked once (j > i), so n shown children give n*(n-1)/2 comparisons.
            // position() is relative to the layout, so both rectangles are in the same coordinates
            // and need no mapping.
            for (int i = 0; i < shown.size(); ++i) {
                for (int j = i + 1; j < shown.size(); ++j) {
                    const QRectF a(shown[i]->position(), shown[i]->size());
                    const QRectF b(shown[j]->position(), shown[j]->size());
                    const QRectF both = a.intersected(b);
                    // The overlap must be over one pixel in both directions. Edges that touch, or
                    // rounding overlaps such as a ending at x 100 and b starting at 99.5 (width
                    // 0.5), are not reported.
                    if (both.width() > 1 && both.height() > 1)
                        problems << describe(shown[i]) + " lies over " + describe(shown[j]);
                }
            }
        }
        // Second pass: checks every child against its layout and the frame, then descends into it.
        for (QQuickItem* child : item->childItems()) {
            // A hidden or fully transparent child is skipped together with its whole subtree.
            if (!child->isVisible() || child->opacity() <= 0.0)
                continue;
            // The popup layer has its own checks.
            if (child->inherits("QQuickOverlay"))
                continue;
            // Shadows are drawn around their frame on purpose.
            if (QByteArray(child->metaObject()->className()).startsWith("WSShadow"))
                continue;
            // r starts as the child's own box in scene coordinates, so items at any depth are
            // compared with the same frame.
            QRectF r = child->mapRectToScene(QRectF(0, 0, child->width(), child->height()));
            if (isText(child)) {
                const qreal contentWidth = child->property("contentWidth").toReal();
                const qreal contentHeight = child->property("contentHeight").toReal();
                // A truncated (elided) text is always a fault. A text that is not elided but runs
                // wider than its box by more than 1 px is also reported when wrapMode is 0 (no
                // wrapping) and the text is not empty.
                if (child->property("truncated").toBool())
                    problems << describe(child) + " is cut short";
                else if (child->property("wrapMode").toInt() == 0 && contentWidth > child->width() + 1
                         && !child->property("text").toString().isEmpty())
                    problems << describe(child) + QStringLiteral(" needs %1 px, has %2").arg(contentWidth).arg(child->width());
                // The rectangle grows to the size the text needs, so the layout and frame checks
                // below also catch text that overflows without eliding. For example, a box 80 wide
                // with content 120 wide is tested as 120 wide.
                r.setWidth(std::max(r.width(), contentWidth));
                r.setHeight(std::max(r.height(), contentHeight));
            }
            // A layout too narrow for its content lets it run over its neighbours.
            if (item->inherits("QQuickLayout") && r.width() > 0 && r.height() > 0) {
                // The layout's own scene rectangle. The half-pixel margin on each side absorbs
                // fractional positions.
                const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                if (!box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r))
                    problems << describe(child) + QStringLiteral(" runs out of its layout (%1,%2 %3x%4 in %5,%6 %7x%8)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
            }
            // Every visible child with an area must lie inside the outer frame, not just inside
            // its parent, within the same half-pixel margin. Empty rectangles are skipped.
            if (r.width() > 0 && r.height() > 0 && !frame.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r))
                problems << describe(child) + QStringLiteral(" at (%1,%2 %3x%4) outside %5x%6").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(frame.width()).arg(frame.height());
            // What a clipping view scrolls is meant to go beyond it.
            if (!child->clip())
                walk(child);
        }
    };
    // The root itself is not measured; only what lies below it is checked.
    walk(root);
    return problems;
}

} // namespace

// Fixture shared by all data rows. The engine and both documents are made once in initTestCase and
// are parented to this object, so they live until the test object goes.
class TestDialogFit : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Owned through its QObject parent (this), which is set in initTestCase.
    QQmlEngine* engine = nullptr;
    // A 120-page book whose current page is 118, so the page fields hold three-digit numbers.
    WSDocument* document = nullptr;
    // The same book with an open and a different edit password, opened with the edit one.
    WSDocument* protectedDocument = nullptr;

    // The view is built with its initial properties (such as document) already set when it is
    // created. On failure the QML error is logged and an empty pointer is returned, which the
    // callers' QVERIFY turns into a test failure.
    std::unique_ptr<QObject> create(const QString& file, const QVariantMap& properties)
    {
        QQmlComponent component(engine, viewUrl(file));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        if (!object)
            qWarning() << component.errorString();
        return object;
    }

    // FOLIDEX_DIALOG_SHOTS=<folder> keeps a picture of each window there, to look at.
    static void keepPicture(QQuickWindow* window, QQuickItem* frame = nullptr)
    {
        // Read on every call. If the variable is unset or empty, no picture is taken.
        const QString folder = qEnvironmentVariable("FOLIDEX_DIALOG_SHOTS");
        if (folder.isEmpty())
            return;
        // The whole window is grabbed. For a popup, the picture is cut down to the frame's scene
        // rectangle.
        QImage image = window->grabWindow();
        if (frame)
            image = image.copy(frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height())).toAlignedRect());
        // The file is named after the current data tag, with spaces turned into underscores: the
        // row "login address" gives login_address.png. Rows with the same tag in different test
        // functions write over each other.
        image.save(QDir(folder).filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".png"));
    }

    // Shows the window, waits 100 ms so layouts and text can settle, then checks the content item
    // against the window's own size.
    static QStringList windowMisfits(QQuickWindow* window)
    {
        window->show();
        QTest::qWait(100);
        keepPicture(window);
        QStringList problems = misfits(window->contentItem(), QRectF(0, 0, window->width(), window->height()));
        // Only checked when a minimum width is set. A maximum below the minimum would leave no
        // width the window could take.
        if (window->minimumWidth() > 0 && window->maximumWidth() < window->minimumWidth())
            problems << "window maximum below minimum";
        return problems;
    }

private slots:
    void initTestCase()
    {
        // The temporary folder must exist before any PDF is written into it.
        QVERIFY(dir.isValid());
        registerViewTypes();
        engine = new QQmlEngine(this);
        // Three-digit page counts and numbers, as in a real book.
        const QString path = dir.filePath("book.pdf");
        QVERIFY(writePdf(path, 120));
        document = new WSDocument(WSMupdfManager::instance()->baseContext(), this);
        // Opening with an empty password must return exactly 1 for this unencrypted file.
        QCOMPARE(document->openDocument(QUrl::fromLocalFile(path), ""), 1);
        document->setProperty("currentPage", 118);
        const QString locked = dir.filePath("locked.pdf");
        // Makes an encrypted copy with separate open and edit passwords; the last argument is
        // passed straight to the helper.
        QVERIFY(qpdfEncrypt(path, locked, "open-pass", "edit-pass", 256));
        protectedDocument = new WSDocument(WSMupdfManager::instance()->baseContext(), this);
        // Any positive result is accepted here, unlike the exact 1 required for the plain file.
        QVERIFY(protectedDocument->openDocument(QUrl::fromLocalFile(locked), "edit-pass") > 0);
        // The open password must still be reported after opening with the edit one, because the
        // password window shows its old-password row from this.
        QVERIFY(protectedDocument->property("haveOpenPWD").toBool());
    }

    void windows_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("needsDocument");
        // "address": the sign-in panel shows a page address it could not open in a browser;
        // "signed in": the account page shows.
        QTest::addColumn<QString>("setup");
        // Each row gives the view file, whether it needs a document as an initial property, and an
        // optional setup tag read by windows().
        QTest::newRow("rotate") << "customComponents/WSRotatePageWindow.qml" << true << QString();
        QTest::newRow("delete") << "customComponents/WSDeletePageWindow.qml" << true << QString();
        QTest::newRow("insert") << "customComponents/WSInsertPage.qml" << true << QString();
        QTest::newRow("password") << "customComponents/WSPasswordSetWindow.qml" << true << QString();
        // The file has passwords: the row for the old one shows as well.
        QTest::newRow("password, protected file") << "customComponents/WSPasswordSetWindow.qml" << true << "protected";
        QTest::newRow("crop") << "customComponents/WSCropSetWindow.qml" << true << QString();
        QTest::newRow("smaller") << "customComponents/WSSaveSmallerFile.qml" << false << QString();
        QTest::newRow("about") << "WSAboutApplication.qml" << false << QString();
        QTest::newRow("login") << "WSCommonLogin.qml" << false << QString();
        QTest::newRow("preferences") << "WSPreferences.qml" << false << QString();
        QTest::newRow("login address") << "WSCommonLogin.qml" << false << "address";
        QTest::newRow("preferences address") << "WSPreferences.qml" << false << "address";
        QTest::newRow("account page") << "WSPreferences.qml" << false << "signed in";
    }

    void windows()
    {
        QFETCH(QString, file);
        QFETCH(bool, needsDocument);
        QFETCH(QString, setup);
        // The user object belongs to the settings singleton, so changes made here would reach
        // later rows unless they are cleared.
        WSUserModel* user = WSAppSettings::instance()->user();
        if (setup == "signed in") {
            // Fills in an account with a long CJK user name so that the account page renders with
            // real-looking values.
            user->setToken(QStringLiteral("token"));
            user->setUid(QStringLiteral("1234567890"));
            user->setUsername(QStringLiteral("欧阳明月"));
            user->setRealNameStatus(4);
            user->setPersonalExpireTime(1893456000);
            user->setRegisterTime(1767225600);
        }
        // Clears the user when the row ends, also when a QVERIFY returns early.
        auto signOut = qScopeGuard([user]() { user->clear(); });
        QVariantMap properties;
        if (needsDocument)
            properties.insert("document", QVariant::fromValue<QObject*>(setup == "protected" ? protectedDocument : document));
        std::unique_ptr<QObject> object = create(file, properties);
        // A null result means the root object is not a window or could not be created; both fail
        // the QVERIFY below.
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        QVERIFY(window);
        // The panel is found by objectName. Setting browserFailed makes it show the long URL as
        // text, which tests that one long unbroken string still fits.
        if (setup == "address") {
            QObject* panel = window->findChild<QObject*>(QStringLiteral("loginPanel"));
            QVERIFY(panel);
            panel->setProperty("browserFailed", true);
            panel->setProperty("qrcode_url",
                               "https://static.folidex.com/folidex/login/qrcode.html?appid=wx0123456789abcdef&scope=snsapi_login"
                               "&redirect_uri=https%3A%2F%2Fapi.folidex.com%2Fwechat%2Fcallback"
                               "&baseUrl=https%3A%2F%2Fapi.folidex.com&expireMin=5&state=Ab3dE6gH9k");
        }
        // The old-password row must be visible first, or the fit check would pass without
        // measuring it.
        if (setup == "protected") {
            QQuickItem* oldField = window->findChild<QQuickItem*>(QStringLiteral("oldField"));
            QVERIFY(oldField && oldField->isVisible());
        }
        // All problems are joined into the failure message, so one run lists every misfit.
        const QStringList problems = windowMisfits(window);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
        // Without a title of its own a window shows the program's file name on X11.
        QVERIFY(!window->title().isEmpty());
        // Only closes the window; the unique_ptr deletes it when the row ends.
        window->close();
    }

    // Escape closes the windows that have a 取消 or are only read.
    void escapeCloses_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("needsDocument");
        QTest::newRow("preferences") << "WSPreferences.qml" << false;
        QTest::newRow("about") << "WSAboutApplication.qml" << false;
        QTest::newRow("delete") << "customComponents/WSDeletePageWindow.qml" << true;
        QTest::newRow("rotate") << "customComponents/WSRotatePageWindow.qml" << true;
        QTest::newRow("insert") << "customComponents/WSInsertPage.qml" << true;
        QTest::newRow("password") << "customComponents/WSPasswordSetWindow.qml" << true;
        QTest::newRow("crop") << "customComponents/WSCropSetWindow.qml" << true;
    }
    // Checks that Escape hides the window or lets it destroy itself.
    void escapeCloses()
    {
        QFETCH(QString, file);
        QFETCH(bool, needsDocument);
        QVariantMap properties;
        if (needsDocument)
            properties.insert("document", QVariant::fromValue<QObject*>(document));
        std::unique_ptr<QObject> object = create(file, properties);
        // QPointer becomes null if the window deletes itself, which the checks below depend on.
        QPointer<QQuickWindow> window = qobject_cast<QQuickWindow*>(object.get());
        QVERIFY(window);
        window->show();
        window->requestActivate();
        // A key click only reaches an active window, so activation is awaited first.
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Escape);
        // The about and preferences windows also destroy themselves once closed.
        QTRY_VERIFY(!window || !window->isVisible());
        // The window has already deleted itself, so ownership is dropped to avoid deleting it a
        // second time.
        if (!window)
            object.release();
    }

    void popups_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QVariantMap>("properties");
        // Each row gives the popup file and the initial properties it needs to show its texts.
        QTest::newRow("password prompt") << "customComponents/WSInputDialog.qml"
                                         << QVariantMap { { "csTitle", "请输入文件密码" }, { "csSubTitle", "二〇二六年度财务报告" }, { "csPlaceholderText", "请输入密码" }, { "isPassword", true } };
        QTest::newRow("rename prompt") << "customComponents/WSInputDialog.qml"
                                       << QVariantMap { { "csTitle", "重命名" }, { "csText", "报告" }, { "csPlaceholderText", "请输入新文件名" } };
        QTest::newRow("logout") << "customComponents/WSCustomDialog.qml"
                                << QVariantMap { { "titleText", "登录" }, { "contentTitleText", "退出登录" }, { "contentText", "确定退出当前账号吗？" } };
        QTest::newRow("delete account") << "customComponents/WSCustomDialog.qml"
                                        << QVariantMap { { "titleText", "账号" }, { "contentTitleText", "注销账号" }, { "contentText", "确定注销当前账号吗？" } };
        QTest::newRow("update") << "WSUpdateDialog.qml" << QVariantMap();
    }

    // The application's own popups, opened in a window, keep their content inside their frame.
    void popups()
    {
        QFETCH(QString, file);
        QFETCH(QVariantMap, properties);
        // An 800x600 window made from inline QML, giving the popup an item to attach to.
        QQmlComponent hostComponent(engine);
        hostComponent.setData("import QtQuick\nWindow { width: 800; height: 600 }", QUrl());
        std::unique_ptr<QQuickWindow> host(qobject_cast<QQuickWindow*>(hostComponent.create()));
        QVERIFY(host);
        host->show();
        // parent is an initial property, so the popup is placed in the host window from the start.
        properties.insert("parent", QVariant::fromValue<QObject*>(host->contentItem()));
        std::unique_ptr<QObject> popup = create(file, properties);
        QVERIFY(popup);
        // open is called by name, and the test waits until the popup reports itself opened.
        QMetaObject::invokeMethod(popup.get(), "open");
        QTRY_VERIFY(popup->property("opened").toBool());
        // A short extra wait so content laid out after opening can settle.
        QTest::qWait(50);
        auto* content = popup->property("contentItem").value<QQuickItem*>();
        QVERIFY(content && content->parentItem());
        // The parent of contentItem is the popup's frame. Its scene rectangle is both the bound
        // for misfits and the crop for the picture.
        QQuickItem* frame = content->parentItem();
        keepPicture(host.get(), frame);
        const QStringList problems = misfits(frame, frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height())));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
    }
};

FOLIDEX_TEST_MAIN(TestDialogFit)
#include "tst_dialog_fit.moc"
