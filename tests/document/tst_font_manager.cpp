// The font catalogue over the fonts scripts/setup installs: which families are offered, the file
// and face behind each style, Chinese coverage and the Chinese names; and a font file that
// disappears while the application runs.
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fontconfig/fontconfig.h>

#include "WSFontManager.h"

namespace {
const QString kWqy = QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
const QString kWenKai = QStringLiteral("/usr/share/fonts/truetype/lxgw-wenkai/");
const QString kLiberation = QStringLiteral("/usr/share/fonts/truetype/liberation/");
} // namespace

class TestFontManager : public QObject
{
    Q_OBJECT

private slots:
    // family → file and face of the best match for bold/italic, Chinese coverage, Chinese name.
    void catalogue_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("face");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("chineseName");
        QTest::newRow("wqy") << "WenQuanYi Micro Hei" << false << false << kWqy << 0 << true << "文泉驿微米黑";
        QTest::newRow("wqy mono, second face") << "WenQuanYi Micro Hei Mono" << false << false << kWqy << 1 << true
                                               << "文泉驿等宽微米黑";
        QTest::newRow("wenkai regular") << "LXGW WenKai" << false << false << kWenKai + "LXGWWenKai-Regular.ttf" << 0
                                        << true << "霞鹜文楷";
        QTest::newRow("wenkai bold") << "LXGW WenKai" << true << false << kWenKai + "LXGWWenKai-Bold.ttf" << 0 << true
                                     << "霞鹜文楷";
        QTest::newRow("wenkai italic: none, upright regular") << "LXGW WenKai" << false << true
                                                              << kWenKai + "LXGWWenKai-Regular.ttf" << 0 << true << "霞鹜文楷";
        QTest::newRow("liberation sans") << "Liberation Sans" << false << false << kLiberation + "LiberationSans-Regular.ttf"
                                         << 0 << false << "";
        QTest::newRow("liberation sans bold italic") << "Liberation Sans" << true << true
                                                     << kLiberation + "LiberationSans-BoldItalic.ttf" << 0 << false << "";
        QTest::newRow("liberation serif italic") << "Liberation Serif" << false << true
                                                 << kLiberation + "LiberationSerif-Italic.ttf" << 0 << false << "";
        QTest::newRow("liberation mono bold") << "Liberation Mono" << true << false
                                              << kLiberation + "LiberationMono-Bold.ttf" << 0 << false << "";
    }
    void catalogue()
    {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(QString, file);
        QFETCH(int, face);
        QFETCH(bool, chinese);
        QFETCH(QString, chineseName);
        WSFontManager* fonts = WSFontManager::instance();
        const QVariantMap offered = chinese ? fonts->chineseFonts() : fonts->systemFonts();
        QVERIFY2(offered.contains(family), qPrintable(QStringList(offered.keys()).join(", ")));
        QVERIFY(!(chinese ? fonts->systemFonts() : fonts->chineseFonts()).contains(family));
        QCOMPARE(fonts->resolveFontFile(family, bold, italic), file);
        const FontStyleEntry* entry = fonts->resolveFontEntry(family, bold, italic);
        QVERIFY(entry);
        QCOMPARE(entry->faceIndex, face);
        QCOMPARE(fonts->isFontSupportChinese(family), chinese);
        QCOMPARE(fonts->getFamilyCHName(family), chineseName);
        QVERIFY(fonts->getFamilyCHName(family).isEmpty() == chineseName.isEmpty());
    }

    // Every family with TrueType outlines is offered, whatever its name; CFF-keyed fonts and
    // collections cannot be subset and embedded, so they are not.
    // A size box offers the usual sizes, with a size typed by hand in its place among them.
    void sizeChoices()
    {
        QCOMPARE(WSFontManager::sizeChoices(12).size(), 16);
        const QVariantList odd = WSFontManager::sizeChoices(13);
        QCOMPARE(odd.size(), 17);
        QCOMPARE(odd.at(4).toInt(), 12);
        QCOMPARE(odd.at(5).toInt(), 13);
        QCOMPARE(odd.at(6).toInt(), 14);
        QCOMPARE(WSFontManager::sizeChoices(100).last().toInt(), 100);
        QCOMPARE(WSFontManager::sizeChoices(1).first().toInt(), 1);
    }

    void offeredByOutlines()
    {
        WSFontManager* fonts = WSFontManager::instance();
        QVERIFY(fonts->chineseFonts().contains(QStringLiteral("Droid Sans Fallback")));
        QVERIFY(fonts->systemFonts().contains(QStringLiteral("DejaVu Sans")));
        QVERIFY(fonts->systemFonts().contains(QStringLiteral("Liberation Sans Narrow")));
        QVERIFY(!fonts->resolveFontFile(QStringLiteral("Droid Sans Fallback"), false, false).isEmpty());
        for (const QString& family : { QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                                       QStringLiteral("Nimbus Sans"), QStringLiteral("C059") }) {
            QVERIFY2(!fonts->chineseFonts().contains(family) && !fonts->systemFonts().contains(family), qPrintable(family));
            QVERIFY(fonts->resolveFontFile(family, false, false).isEmpty());
        }
        // Not catalogued, still answered from fontconfig; by any of the family's names.
        QVERIFY(fonts->isFontSupportChinese(QStringLiteral("Droid Sans Fallback")));
        QVERIFY(fonts->isFontSupportChinese(QStringLiteral("文泉驿微米黑")));
        QVERIFY(!fonts->isFontSupportChinese(QStringLiteral("DejaVu Sans")));
        QVERIFY(!fonts->isFontSupportChinese(QString()));
        // Never looked up: the name itself.
        QCOMPARE(fonts->getFamilyCHName(QStringLiteral("No Such Family")), QStringLiteral("No Such Family"));
    }

    void stylesAndNames()
    {
        WSFontManager* fonts = WSFontManager::instance();
        QVERIFY(fonts->hasBold(QStringLiteral("Liberation Sans")));
        QVERIFY(fonts->hasItalic(QStringLiteral("Liberation Sans")));
        QVERIFY(fonts->hasBold(QStringLiteral("LXGW WenKai")));
        QVERIFY(!fonts->hasItalic(QStringLiteral("LXGW WenKai")));
        // A single style: no bold to switch to.
        QVERIFY(!fonts->hasBold(QStringLiteral("WenQuanYi Micro Hei")));
        QCOMPARE(fonts->styleNameForFont(QStringLiteral("Liberation Sans"), true, true), QStringLiteral("Bold Italic"));
        QCOMPARE(fonts->styleNameForFont(QStringLiteral("Liberation Serif"), false, false), QStringLiteral("Regular"));
        // The style lists start with the regular face.
        QCOMPARE(fonts->systemFamilyStyles().value(QStringLiteral("Liberation Sans")).first().styleName, QStringLiteral("Regular"));
        // Also where a lighter style exists: the family's file offered for new text is the regular one.
        QCOMPARE(fonts->chineseFamilyStyles().value(QStringLiteral("LXGW WenKai")).first().styleName, QStringLiteral("Regular"));
        QCOMPARE(fonts->chineseFonts().value(QStringLiteral("LXGW WenKai")).toString(), kWenKai + "LXGWWenKai-Regular.ttf");
        QCOMPARE(fonts->getFontFilePath(QStringLiteral("Liberation Sans"), QStringLiteral("Bold")),
                 kLiberation + "LiberationSans-Bold.ttf");
        QCOMPARE(fonts->getFontFilePath(QStringLiteral("Liberation Sans"), QStringLiteral("No Such Style")), QString());
        QCOMPARE(fonts->getFontFilePath(QString(), QString()), QString());
    }

    // A font that is removed after the catalogue was built is never handed out.
    void fileDisappears()
    {
        // Outside the test home: the folder must sort before the installed fonts' /usr/share.
        QTemporaryDir dir(QStringLiteral("/tmp/folidex-fonts-XXXXXX"));
        QVERIFY(dir.isValid());
        for (const char* name : { "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf" })
            QVERIFY(QFile::copy(kLiberation + name, dir.filePath(QString::fromLatin1(name))));
        QVERIFY(FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(dir.path().toUtf8().constData())));
        WSFontManager* fonts = WSFontManager::instance();
        fonts->loadSystemFonts();
        // The copies sort before the installed files and are the ones catalogued.
        const QString copy = fonts->resolveFontFile(QStringLiteral("Liberation Sans"), true, false);
        QCOMPARE(copy, dir.filePath(QStringLiteral("LiberationSans-Bold.ttf")));
        QVERIFY(QFile::remove(copy));
        const QString next = fonts->resolveFontFile(QStringLiteral("Liberation Sans"), true, false);
        QVERIFY(!next.isEmpty());
        QVERIFY(next != copy);
        QVERIFY(QFileInfo::exists(next));
        QCOMPARE(fonts->getFontFilePath(QStringLiteral("Liberation Sans"), QStringLiteral("Bold")),
                 kLiberation + "LiberationSans-Bold.ttf");
        FcConfigAppFontClear(nullptr);
        fonts->loadSystemFonts();
        QCOMPARE(fonts->resolveFontFile(QStringLiteral("Liberation Sans"), true, false), kLiberation + "LiberationSans-Bold.ttf");
    }
};

FOLIDEX_TEST_MAIN(TestFontManager)
#include "tst_font_manager.moc"
