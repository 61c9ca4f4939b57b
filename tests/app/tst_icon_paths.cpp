// Every picture the views and the C++ code name must exist among the bundled pictures: a missing
// one shows as an empty box (or a broken button) only when its page is opened.
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

class TestIconPaths : public QObject
{
    Q_OBJECT

    const QString sourceDir = QStringLiteral(FOLIDEX_SOURCE_DIR);

    // Every file below the folders that make up the application (tests are left out: they name
    // paths that do not exist on purpose).
    QStringList sourceFiles() const
    {
        QStringList files;
        for (const char* folder : { "qml", "app", "reader", "account", "document", "items", "source" }) {
            QDirIterator it(sourceDir + '/' + folder, { "*.qml", "*.js", "*.cpp", "*.h" }, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
        }
        return files;
    }

    // Resource names that are not files under icons/ but aliases the build sets up.
    static bool isAlias(const QString& relative)
    {
        return relative == QLatin1String("resources/PingFangSCRegular.ttf");
    }

private slots:
    void everyNamedIconExists()
    {
        const QDir icons(sourceDir + "/icons");
        QVERIFY(icons.exists());
        // A full path ("qrc:/icons/resources/x.png", ":/icons/x.png") and a bare picture name in
        // quotes, which the views join to "qrc:/icons/resources/" at run time.
        const QRegularExpression full(QStringLiteral("\"(?:qrc)?:/icons/([A-Za-z0-9_./-]+\\.(?:png|svg|ttf))\""));
        const QRegularExpression bare(QStringLiteral("\"([A-Za-z0-9_.-]+\\.(?:png|svg))\""));
        QStringList missing;
        int named = 0;
        const QStringList files = sourceFiles();
        QVERIFY(!files.isEmpty());
        for (const QString& path : files) {
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            const QString text = QString::fromUtf8(file.readAll());
            const QString where = QDir(sourceDir).relativeFilePath(path);
            for (auto m = full.globalMatch(text); m.hasNext();) {
                const QString rel = m.next().captured(1);
                ++named;
                if (!isAlias(rel) && !QFileInfo(icons.filePath(rel)).isFile())
                    missing << where + ": " + rel;
            }
            for (auto m = bare.globalMatch(text); m.hasNext();) {
                const QString name = m.next().captured(1);
                ++named;
                if (!QFileInfo(icons.filePath("resources/" + name)).isFile()
                    && !QFileInfo(icons.filePath(name)).isFile())
                    missing << where + ": " + name;
            }
        }
        QVERIFY(named > 50);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
    }
};

FOLIDEX_TEST_MAIN(TestIconPaths)
#include "tst_icon_paths.moc"
