// The Qt Quick Test runner for the views: the QML files and pictures are compiled in at the
// same qrc paths as in the application, and the types and services are registered as main does.
#include "TestSupport.h"
#include "../document/ContentPdf.h"
#include "ImageRenderWorker.h"
#include "PdfImageItem.h"
#include "WSDocument.h"
#include "WSMessageBox.h"
#include "WSMupdfManager.h"
#include "WSScreenManager.h"
#include "WSSignData.h"
#include "WSSignType.h"
#include "WSWindowManager.h"
#include "ZIDedPageLayout.h"

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        qmlRegisterUncreatableType<WSDocument>("ZIDed", 1, 0, "WSDocument", QStringLiteral("no"));
        qmlRegisterType<WSSignData>("ZIDed", 1, 0, "WSSignData");
        qmlRegisterType<WSSignType>("ZIDed", 1, 0, "WSSignType");
        qmlRegisterType<PdfImageItem>("ZIDed", 1, 0, "PdfImageItem");
        qmlRegisterType<ZIDedPageLayout>("ZIDed", 1, 0, "ZIDedPageLayout");
        qmlRegisterSingletonInstance("ZIDed", 1, 0, "WSMupdfManager", WSMupdfManager::instance());
        qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/qml/customComponents/WSTheme.qml")), "ZIDed", 1, 0, "WSTheme");

        auto* windowManager = new WSWindowManager(engine, engine);
        engine->rootContext()->setContextProperty(QStringLiteral("windowManager"), windowManager);
        engine->rootContext()->setContextProperty(QStringLiteral("screenManager"), new WSScreenManager(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("messageBox"), new WSMessageBox(engine));

        // Fixture documents.
        const QString dir = QDir::tempPath() + QStringLiteral("/qml-fixtures");
        QDir().mkpath(dir);
        using folidex::test::OutlineEntry;
        const QString mixed = dir + QStringLiteral("/mixed.pdf");
        folidex::test::writePdf(mixed, 5,
                                { QSizeF(612, 792), QSizeF(300, 400), QSizeF(842, 595), QSizeF(612, 792), QSizeF(200, 1000) });
        const QString outline = dir + QStringLiteral("/outline.pdf");
        folidex::test::writePdf(outline, 3, {},
                                { OutlineEntry { QStringLiteral("<b>第一章</b>"), 0,
                                                 { OutlineEntry { QStringLiteral("1.1"), 1, {} },
                                                   OutlineEntry { QStringLiteral("无页"), -1, {} } } },
                                  OutlineEntry { QStringLiteral("第二章"), 2, {} } });
        const QString small = dir + QStringLiteral("/small.pdf");
        folidex::test::writePdf(small, 1, { QSizeF(300, 400) });
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureSmall"), QUrl::fromLocalFile(small));
        const QString many = dir + QStringLiteral("/many.pdf");
        folidex::test::writePdf(many, 500);
        // Text to select: two columns and a Chinese line, upright, turned by 90 and by 270 degrees.
        const QString selection = dir + QStringLiteral("/selection.pdf");
        {
            using folidex::test::textLine;
            const QByteArray text = textLine(72, 700, "Alpha beta gamma") + textLine(72, 686, "delta epsilon zeta")
                + textLine(72, 672, "eta theta iota") + textLine(330, 700, "one two three")
                + folidex::test::cjkLine(72, 600, QStringLiteral("你好，世界。再见"));
            QList<folidex::test::ContentPage> pages;
            for (int rotate : { 0, 90, 270 }) {
                folidex::test::ContentPage page;
                page.content = text;
                page.rotate = rotate;
                pages.append(page);
            }
            folidex::test::writeContentPdf(selection, pages);
        }
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureSelection"), QUrl::fromLocalFile(selection));
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureMixed"), QUrl::fromLocalFile(mixed));
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureOutline"), QUrl::fromLocalFile(outline));
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureMany"), QUrl::fromLocalFile(many));
    }
};

int main(int argc, char** argv)
{
    folidex::test::prepareTestHome();
    folidex::test::installApplicationServices();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    Setup setup;
    const int rc = quick_test_main_with_setup(argc, argv, "folidex_qml", QUICK_TEST_SOURCE_DIR, &setup);
    // The worker stops before the documents close at exit.
    ImageRenderWorker::shutdown();
    return rc;
}

#include "qml_runner.moc"
