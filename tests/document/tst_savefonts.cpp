// Save preparation: the font-file cache and the colour converters.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QResource>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "WSDocument.h"

namespace {

// Holds the text of every message logged while collect is installed; init empties it before each
// test function and each data row, so checks see only that row's messages.
QStringList g_log;

// Message handler that ignores the type and context and only keeps the text, so log lines are
// captured for the checks instead of being printed.
void collect(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    g_log << msg;
}

// Matches on a prefix because most messages carry a path or value after a fixed label; an empty
// log always gives false.
bool logged(const QString& start)
{
    for (const QString& l : g_log)
        if (l.startsWith(start))
            return true;
    return false;
}

} // namespace

class TestSaveFonts : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    // The "fonts" folder under the application's writable cache location; cached font paths are
    // checked to lie inside it, and cacheMissingSource deletes it to force its creation.
    QString cacheFolder() const
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath("fonts");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        // Installed once for the whole run and removed in cleanupTestCase by passing nullptr,
        // which restores Qt's default handler.
        qInstallMessageHandler(collect);
    }
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }
    void init() { g_log.clear(); }

    // Results are ARGB: six digits get alpha 0xFF, and eight digits keep their own, so "#801890FF"
    // gives 0x801890FF; a bad pair such as "GG" counts as 0 without a warning, giving 0xFF0090FF.
    void hexToIntColor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("expected");
        QTest::addColumn<bool>("warns");
        QTest::newRow("#RRGGBB") << "#1890FF" << 0xFF1890FFu << false;
        QTest::newRow("RRGGBB") << "1890FF" << 0xFF1890FFu << false;
        QTest::newRow("#AARRGGBB") << "#801890FF" << 0x801890FFu << false;
        QTest::newRow("short") << "#FFF" << 0u << true;
        QTest::newRow("empty") << "" << 0u << true;
        QTest::newRow("bad pair counts 0") << "#GG90FF" << 0xFF0090FFu << false;
    }
    void hexToIntColor()
    {
        QFETCH(QString, text);
        QFETCH(quint32, expected);
        QFETCH(bool, warns);
        QCOMPARE(quint32(WSDocument::hexToIntColor(text)), expected);
        // Compares the whole message, so only the exact warning text satisfies the rows that
        // expect one.
        QCOMPARE(g_log.contains("Invalid hex color string."), warns);
    }

    // Rows expecting 7,7,7 show that failed input leaves the caller's array untouched; eight
    // digits drop the alpha byte, so "#80FF0000" still gives 1,0,0.
    void hexToRgb_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<float>>("expected");
        QTest::addColumn<QString>("warning");
        QTest::newRow("#RRGGBB") << "#FF0000" << QList<float> { 1, 0, 0 } << QString();
        QTest::newRow("#AARRGGBB drops alpha") << "#80FF0000" << QList<float> { 1, 0, 0 } << QString();
        QTest::newRow("no #") << "FF0000" << QList<float> { 7, 7, 7 } << "Invalid hex color format:";
        QTest::newRow("short") << "#F00" << QList<float> { 7, 7, 7 } << "Invalid hex color format:";
        QTest::newRow("not hex") << "#GGHHII" << QList<float> { 7, 7, 7 } << "Failed to parse color:";
    }
    void hexToRgb()
    {
        QFETCH(QString, text);
        QFETCH(QList<float>, expected);
        QFETCH(QString, warning);
        // 7 lies outside the 0 to 1 range a parsed channel can take, so any write by the function
        // would show.
        float rgb[3] = { 7, 7, 7 };
        WSDocument::hexToRgb(text, rgb);
        QCOMPARE((QList<float> { rgb[0], rgb[1], rgb[2] }), expected);
        // A row without an expected warning requires that nothing at all was logged.
        if (warning.isEmpty())
            QVERIFY(g_log.isEmpty());
        else
            QVERIFY(logged(warning));
    }

    // U+4E2D and U+3400 are CJK ideographs and count as Chinese; U+A000 does not.
    void chineseText()
    {
        QVERIFY(!WSDocument::containsChineseText("Latin only, 123"));
        QVERIFY(WSDocument::containsChineseText(QString("abc") + QChar(0x4E2D)));
        QVERIFY(WSDocument::containsChineseText(QString(QChar(0x3400))));
        QVERIFY(!WSDocument::containsChineseText(QString(QChar(0xA000))));
    }

    void cacheMissingSource()
    {
        // Deleting the cache folder first makes the first call create it, which the log line
        // checked below records; an empty source still creates the folder but returns an empty
        // path.
        QDir(cacheFolder()).removeRecursively();
        QCOMPARE(WSDocument::getFontFileCachePath(QString()), QString());
        QVERIFY(QDir(cacheFolder()).exists());
        QVERIFY(logged("字体文件夹创建成功（非Windows）:"));
        g_log.clear();
        QCOMPARE(WSDocument::getFontFileCachePath(tmp.filePath("missing.ttf")), QString());
        QVERIFY(logged("资源文件不存在:"));
        QVERIFY(logged("字体文件夹已存在（非Windows）:"));
    }

    // A resource font is read from ":/..." and cached under its own file name; the second call
    // only finds it.
    void cacheResource()
    {
        // A system font serves as the resource's content so the cached copy can be compared byte
        // for byte with it.
        const QString font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        const QString qrc = tmp.filePath("fonts.qrc");
        QFile q(qrc);
        QVERIFY(q.open(QIODevice::WriteOnly));
        q.write(QString("<RCC><qresource prefix=\"/testfonts\"><file alias=\"resources/TestFont.ttf\">%1</file>"
                        "</qresource></RCC>")
                    .arg(font)
                    .toUtf8());
        q.close();
        const QString rcc = tmp.filePath("fonts.rcc");
        // The resource file is compiled to a binary .rcc and registered at run time; a non-zero
        // exit fails the test before registration.
        QCOMPARE(folidex::test::run("/usr/lib/qt6/libexec/rcc", { "-binary", qrc, "-o", rcc }), 0);
        QVERIFY(QResource::registerResource(rcc));

        // Asked with the "qrc:" form, which the log shows turned into the ":/" path that QFile can
        // read.
        const QString cached = WSDocument::getFontFileCachePath("qrc:/testfonts/resources/TestFont.ttf");
        QVERIFY(!cached.isEmpty());
        QCOMPARE(QFileInfo(cached).fileName(), QString("TestFont.ttf"));
        QVERIFY(cached.startsWith(cacheFolder() + "/"));
        QVERIFY(logged("adjustedResourcePath: \":/testfonts/resources/TestFont.ttf\""));
        QVERIFY(logged("字体文件复制成功:"));
        QFile a(cached), b(font);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QVERIFY(a.readAll() == b.readAll());

        g_log.clear();
        // The second call must return the same path, log that the file exists and copy nothing.
        QCOMPARE(WSDocument::getFontFileCachePath("qrc:/testfonts/resources/TestFont.ttf"), cached);
        QVERIFY(logged("字体文件已存在:"));
        QVERIFY(!logged("字体文件复制成功:"));
        // Unregistered so the resource does not outlive this test.
        QVERIFY(QResource::unregisterResource(rcc));
    }

    // Two fonts with one file name in different folders, and a font replaced in place, each get
    // their own copy; no temporary file is left behind.
    void cacheKeyedByPathSizeAndTime()
    {
        // Both fonts share the name Same.ttf, so the cache cannot key on the file name alone.
        QDir(tmp.path()).mkpath("a");
        QDir(tmp.path()).mkpath("b");
        const QString fa = tmp.filePath("a/Same.ttf"), fb = tmp.filePath("b/Same.ttf");
        auto write = [](const QString& path, const QByteArray& data) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
        };
        QVERIFY(write(fa, "first font bytes"));
        QVERIFY(write(fb, "second"));
        const QString ca = WSDocument::getFontFileCachePath(fa);
        const QString cb = WSDocument::getFontFileCachePath(fb);
        QVERIFY(!ca.isEmpty() && !cb.isEmpty() && ca != cb);
        QCOMPARE(QFileInfo(cb).fileName(), QString("Same.ttf"));
        QFile rb(cb);
        QVERIFY(rb.open(QIODevice::ReadOnly));
        QCOMPARE(rb.readAll(), QByteArray("second"));

        // The longer content changes the file's size, so the earlier cached entry no longer
        // matches and a second copy with the new bytes is made.
        QVERIFY(write(fa, "replaced, longer font bytes"));
        const QString ca2 = WSDocument::getFontFileCachePath(fa);
        QVERIFY(ca2 != ca);
        QFile ra(ca2);
        QVERIFY(ra.open(QIODevice::ReadOnly));
        QCOMPARE(ra.readAll(), QByteArray("replaced, longer font bytes"));

        // Each copy's folder holds exactly one file, hidden files included, so no temporary file
        // of the copy remains beside it.
        for (const QString& path : { ca, cb, ca2 })
            QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
};

FOLIDEX_TEST_MAIN(TestSaveFonts)
#include "tst_savefonts.moc"
