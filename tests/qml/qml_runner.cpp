// The Qt Quick Test runner for the views: the QML files and pictures are compiled in at the
// same qrc paths as in the application, and the types and services are registered as main does.
#include "TestSupport.h"
#include "../document/ContentPdf.h"
#include "ImageRenderWorker.h"
#include "PdfImageItem.h"
#include "WSAnnotListModel.h"
#include "LocalAccountService.h"
#include "WSAppSettings.h"
#include "WSCommandState.h"
#include "WSNetworkManager.h"
#include "WSUserModel.h"
#include "WSDocument.h"
#include "WSFileHelper.h"
#include "WSFileStorageManager.h"
#include "WSFormModel.h"
#include "stamps/WSHeaderFooterSetModel.h"
#include "stamps/WSWaterMarkModel.h"
#include "WSFontManager.h"
#include "WSMupdfManager.h"
#include "WSPrompt.h"
#include "WSRecentFilesModel.h"
#include "WSSignData.h"
#include "WSSignType.h"
#include "WSQmlTypes.h"
#include "WSUpdateManager.h"
#include "WSUtil.h"
#include "WSWindowManager.h"
#include "ZIDedPageLayout.h"
#include "ZIDedThumbnailProvider.h"

#include <QBuffer>
#include <QDateTime>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <cmath>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

// Counts the page images the render worker delivers, for tests that bound what a view renders.
class RenderProbe : public QObject
{
    Q_OBJECT
public:
    RenderProbe()
    {
        connect(ImageRenderWorker::instance(), &ImageRenderWorker::imageRendered, this,
                [this](WSDocument*, int page, int, int, int, int, float, const QImage& image, quint64) {
                    m_pages.append(page);
                    m_maxWidth = std::max(m_maxWidth, image.width());
                    m_maxHeight = std::max(m_maxHeight, image.height());
                });
    }
    Q_INVOKABLE void reset()
    {
        m_pages.clear();
        m_maxWidth = m_maxHeight = 0;
    }
    Q_INVOKABLE bool waitForIdle() { return ImageRenderWorker::instance()->waitForIdle(10000); }
    Q_INVOKABLE QVariantList pages() const
    {
        QVariantList out;
        for (int p : m_pages)
            out.append(p);
        return out;
    }
    Q_INVOKABLE int maxWidth() const { return m_maxWidth; }
    Q_INVOKABLE int maxHeight() const { return m_maxHeight; }

private:
    QList<int> m_pages;
    int m_maxWidth = 0;
    int m_maxHeight = 0;
};

// Answers the message boxes from a script (an empty script cancels) and records their texts.
class ScriptedBoxes : public WSPrompt
{
public:
    QList<int> answers;
    QStringList texts;
    int messageBox(MessageKind, const QString&, const QString& text) override
    {
        texts << text;
        return answers.isEmpty() ? 1 : answers.takeFirst();
    }
    void warn(const QString& text) override { texts << text; }
};

// What a view test needs outside QML: a writable copy of a fixture, a signed-in user, and the
// output of an independent PDF tool.
class TestTools : public QObject
{
    Q_OBJECT
public:
    // A copy of the file under the test home (saving into the temporary folder is refused).
    Q_INVOKABLE QUrl scratchCopy(const QUrl& source, const QString& name)
    {
        const QString dir = QDir::homePath() + QStringLiteral("/scratch");
        QDir().mkpath(dir);
        const QString target = dir + QLatin1Char('/') + name;
        QFile::remove(target);
        if (!QFile::copy(source.toLocalFile(), target))
            return QUrl();
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return QUrl::fromLocalFile(target);
    }
    // A scripted clipboard: plain text, or file URLs (text null), or nothing.
    Q_INVOKABLE void setClipboard(const QString& text, const QList<QUrl>& urls)
    {
        auto* data = new QMimeData;
        if (!text.isEmpty())
            data->setText(text);
        if (!urls.isEmpty())
            data->setUrls(urls);
        QGuiApplication::clipboard()->setMimeData(data);
    }
    // A picture of one colour under the test home; its URL.
    Q_INVOKABLE QUrl writePicture(const QString& name, int width, int height)
    {
        const QString dir = QDir::homePath() + QStringLiteral("/pictures");
        QDir().mkpath(dir);
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(200, 80, 40));
        const QString path = dir + QLatin1Char('/') + name;
        return image.save(path) ? QUrl::fromLocalFile(path) : QUrl();
    }
    Q_INVOKABLE bool exists(const QUrl& url) { return QFile::exists(url.toLocalFile()); }
    // Saves a view's picture for a look at it (FOLIDEX_QML_SHOTS names the folder).
    Q_INVOKABLE void saveShot(const QVariant& image, const QString& name)
    {
        const QString dir = qEnvironmentVariable("FOLIDEX_QML_SHOTS");
        if (!dir.isEmpty())
            image.value<QImage>().save(dir + QLatin1Char('/') + name);
    }
    // Message boxes from now on are answered from answers (0 is the first button) and recorded.
    Q_INVOKABLE void answerBoxes(const QVariantList& answers)
    {
        static ScriptedBoxes boxes;
        boxes.answers.clear();
        boxes.texts.clear();
        for (const QVariant& a : answers)
            boxes.answers << a.toInt();
        WSPrompt::setInstance(&boxes);
        m_boxes = &boxes;
    }
    Q_INVOKABLE QStringList boxTexts() const { return m_boxes ? m_boxes->texts : QStringList(); }
    Q_INVOKABLE QString fileHash(const QUrl& file) const
    {
        QFile f(file.toLocalFile());
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    }
    Q_INVOKABLE void signIn(bool on) { WSAppSettings::instance()->user()->setToken(on ? QStringLiteral("tok") : QString()); }
    Q_INVOKABLE void setToken(const QString& token) { WSAppSettings::instance()->user()->setToken(token); }
    // The local account service the views talk to.
    static LocalAccountService* accountService()
    {
        static LocalAccountService service;
        return &service;
    }
    Q_INVOKABLE bool completeSignIn(const QString& state) { return accountService()->completeSignIn(state); }
    // Hands in a drawing for a phone-signature code, as the phone's page would.
    Q_INVOKABLE bool submitScan(const QString& scanId)
    {
        QImage drawing(240, 120, QImage::Format_ARGB32);
        drawing.fill(Qt::transparent);
        for (int x = 40; x < 200; ++x)
            for (int w = 0; w < 4; ++w)
                drawing.setPixel(x, 60 + (x % 20) - 10 + w, qRgba(0, 0, 0, 255));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        drawing.save(&buffer, "PNG");
        return accountService()->submitScan(scanId, png);
    }
    Q_INVOKABLE void setScanHold(int ms) { accountService()->setScanHold(ms); }
    Q_INVOKABLE void setApiDelay(int ms) { accountService()->setApiDelay(ms); }
    Q_INVOKABLE int templateDownloads() const { return accountService()->templateDownloads(); }
    // Writes a text file under the test home (a file that is no picture); its URL.
    Q_INVOKABLE QUrl writeText(const QString& name, const QString& text)
    {
        const QString path = QDir::homePath() + QLatin1Char('/') + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QUrl();
        f.write(text.toUtf8());
        return QUrl::fromLocalFile(path);
    }
    // The standard output of a program run to its end (empty when it fails to run).
    Q_INVOKABLE QString run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(30000))
            return QString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    // The bounding box of the dark pixels (grey below 128) of a picture within area, in the
    // area's own pixels; empty when there are none. The picture is a grabbed view's image or a
    // file a renderer wrote.
    Q_INVOKABLE QRect darkBox(const QVariant& image, const QRect& area) const
    {
        return darkBoxOf(image.value<QImage>(), area);
    }
    Q_INVOKABLE QRect darkBoxInFile(const QString& path, const QRect& area) const
    {
        return darkBoxOf(QImage(path), area);
    }
    // The shape of a picture's dark pixels (grey below 128): how many, how far their distances
    // from the middle of their bounding box spread (standard deviation over mean: near 0 for a
    // ring, large for a box or bars), and in how many of twelve 30-degree sectors around that
    // middle they lie.
    Q_INVOKABLE QVariantMap inkShape(const QVariant& image) const
    {
        const QImage picture = image.value<QImage>();
        QList<QPointF> ink;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (c.alpha() > 127 && qGray(c.rgb()) < 128)
                    ink.append(QPointF(x + 0.5, y + 0.5));
            }
        QVariantMap out { { "count", int(ink.size()) } };
        if (ink.isEmpty())
            return out;
        double left = ink.first().x(), right = left, top = ink.first().y(), bottom = top;
        for (const QPointF& p : ink) {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        const QPointF mid((left + right) / 2, (top + bottom) / 2);
        double sum = 0, squares = 0;
        QSet<int> sectors;
        for (const QPointF& p : ink) {
            const double d = std::hypot(p.x() - mid.x(), p.y() - mid.y());
            sum += d;
            squares += d * d;
            const double angle = std::atan2(p.y() - mid.y(), p.x() - mid.x()) * 180 / M_PI;
            sectors.insert(int(std::fmod(angle + 360, 360) / 30));
        }
        const double mean = sum / ink.size();
        out["spread"] = mean > 0 ? std::sqrt(std::max(0.0, squares / ink.size() - mean * mean)) / mean : 0.0;
        out["sectors"] = int(sectors.size());
        return out;
    }
    Q_INVOKABLE int exitCode(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(30000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private:
    static QRect darkBoxOf(const QImage& image, const QRect& area)
    {
        const QRect within = area.intersected(image.rect());
        int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
        for (int y = within.top(); y <= within.bottom(); ++y)
            for (int x = within.left(); x <= within.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 127 && qGray(c.rgb()) < 128) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
            }
        if (x1 < 0)
            return QRect();
        return QRect(QPoint(x0, y0), QPoint(x1, y1)).translated(-area.topLeft());
    }
    ScriptedBoxes* m_boxes = nullptr;
};

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        if (TestTools::accountService()->start()) {
            WSNetworkManager::instance()->setProductBaseUrl(TestTools::accountService()->apiBase());
            WSNetworkManager::instance()->setProductBaseOssUrl(TestTools::accountService()->origin());
            WSNetworkManager::instance()->setTransferTimeout(5000);
        }
        static auto* updateManager = new WSUpdateManager(QCoreApplication::instance());
        WSQmlTypes::registerAll(updateManager);
        engine->addImageProvider(QStringLiteral("pdfthumb"), new ZIDedThumbnailProvider);
        // Records get distinct opening times, a minute apart, in the order they are saved.
        WSFileStorageManager::setClock([] {
            static QDateTime next = QDateTime::currentDateTime().addDays(-2);
            next = next.addSecs(60);
            return next;
        });

        auto* windowManager = new WSWindowManager(engine, engine);
        engine->rootContext()->setContextProperty(QStringLiteral("windowManager"), windowManager);

        // Fixture documents.
        const QString dir = QDir::tempPath() + QStringLiteral("/qml-fixtures");
        QDir().mkpath(dir);
        using folidex::test::OutlineEntry;
        const QString mixed = dir + QStringLiteral("/mixed.pdf");
        folidex::test::writePdf(mixed, 5,
                                { QSizeF(612, 792), QSizeF(300, 400), QSizeF(842, 595), QSizeF(612, 792), QSizeF(200, 1000) });
        const QString outline = dir + QStringLiteral("/outline.pdf");
        folidex::test::writePdf(outline, 3, {},
                                { OutlineEntry { QStringLiteral("<b>第一章</b>"), 0, { OutlineEntry { QStringLiteral("1.1"), 1, {} }, OutlineEntry { QStringLiteral("无页"), -1, {} } } },
                                  OutlineEntry { QStringLiteral("第二章"), 2, {} } });
        const QString small = dir + QStringLiteral("/small.pdf");
        folidex::test::writePdf(small, 1, { QSizeF(300, 400) });
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureSmall"), QUrl::fromLocalFile(small));
        const QString many = dir + QStringLiteral("/many.pdf");
        folidex::test::writePdf(many, 500);
        const QString huge = dir + QStringLiteral("/huge.pdf");
        folidex::test::writePdf(huge, 2000);
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureHuge"), QUrl::fromLocalFile(huge));
        engine->rootContext()->setContextProperty(QStringLiteral("renderProbe"), new RenderProbe);
        engine->rootContext()->setContextProperty(QStringLiteral("testTools"), new TestTools);
        // Text to select: two columns and a Chinese line, upright, turned by 90, 270 and 180 degrees.
        const QString selection = dir + QStringLiteral("/selection.pdf");
        {
            using folidex::test::textLine;
            const QByteArray text = textLine(72, 700, "Alpha beta gamma") + textLine(72, 686, "delta epsilon zeta")
                + textLine(72, 672, "eta theta iota") + textLine(330, 700, "one two three")
                + folidex::test::cjkLine(72, 600, QStringLiteral("你好，世界。再见"));
            QList<folidex::test::ContentPage> pages;
            for (int rotate : { 0, 90, 270, 180 }) {
                folidex::test::ContentPage page;
                page.content = text;
                page.rotate = rotate;
                pages.append(page);
            }
            folidex::test::writeContentPdf(selection, pages);
        }
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureSelection"), QUrl::fromLocalFile(selection));
        // Three pages of 35 rows of two lines each ("p2 left 07 alpha beta" at x 72, "p2 right 07
        // gamma delta" at x 330, in that order), base lines 20 points apart from y 52 to 732 (from
        // the top).
        const QString columns = dir + QStringLiteral("/columns.pdf");
        {
            QList<folidex::test::ContentPage> pages;
            for (int p = 1; p <= 3; ++p) {
                folidex::test::ContentPage page;
                for (int k = 1; k <= 35; ++k) {
                    for (const char* side : { "left", "right" }) {
                        const QByteArray words = qstrcmp(side, "left") == 0 ? "alpha beta" : "gamma delta";
                        const QByteArray text = "p" + QByteArray::number(p) + " " + side + " "
                            + QByteArray::number(k).rightJustified(2, '0') + " " + words;
                        page.content += folidex::test::textLine(qstrcmp(side, "left") == 0 ? 72 : 330, 760 - 20 * k, text);
                    }
                }
                pages.append(page);
            }
            folidex::test::writeContentPdf(columns, pages);
        }
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureColumns"), QUrl::fromLocalFile(columns));
        // Recent files of the home page, one with a name that is awkward in URLs.
        QStringList recent;
        for (const QString& name : { QStringLiteral("alpha.pdf"), QStringLiteral("中文 #1 100%.pdf"),
                                     QStringLiteral("gamma.pdf"), QStringLiteral("delta.pdf") }) {
            const QString path = dir + QStringLiteral("/home/") + name;
            QDir().mkpath(dir + QStringLiteral("/home"));
            folidex::test::writePdf(path, 2, { QSizeF(595, 842) });
            recent << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
        }
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureRecent"), recent);
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureMixed"), QUrl::fromLocalFile(mixed));
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureOutline"), QUrl::fromLocalFile(outline));
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureMany"), QUrl::fromLocalFile(many));
        // A phone photo in HEIC, 64 x 64, red.
        const QString heic = dir + QStringLiteral("/IMG_0002.HEIC");
        QImage photo(64, 64, QImage::Format_RGB32);
        photo.fill(Qt::red);
        QString heicError;
        if (!folidex::test::writeHeic(heic, photo, &heicError))
            qWarning() << "no HEIC fixture:" << heicError;
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureHeic"), QUrl::fromLocalFile(heic));
        // A camera photo stored 120 x 80 (a colour in each quarter: red, blue over green, yellow)
        // with the tag "turn right to show": shown 80 x 120.
        const QString tagged = dir + QStringLiteral("/IMG_0003.JPG");
        QImage stored(120, 80, QImage::Format_RGB32);
        const QRgb quarters[4] = { qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 255, 0) };
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 120; ++x)
                stored.setPixel(x, y, quarters[(y < 40 ? 0 : 2) + (x < 60 ? 0 : 1)]);
        }
        QFile taggedFile(tagged);
        if (taggedFile.open(QIODevice::WriteOnly))
            taggedFile.write(folidex::test::taggedJpeg(stored, 6));
        taggedFile.close();
        engine->rootContext()->setContextProperty(QStringLiteral("fixtureTaggedPhoto"), QUrl::fromLocalFile(tagged));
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
