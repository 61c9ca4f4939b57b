// The user's settings (phone, e-mail) and the recent-files database stay private to the user:
// folders 0700, files 0600, for a fresh start and for an older install left open to others.
#include "TestSupport.h"

#include "WSAppSettings.h"
#include "WSDatabaseManager.h"
#include "WSFileStorageManager.h"
#include "WSMemorySecretStore.h"
#include "WSPrivateFiles.h"
#include "WSUserModel.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

QString mode(const QString& path)
{
    struct stat st
    { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    return QString::number(st.st_mode & 0777, 8);
}

// Every entry in `folder` (recursively) that others could read or enter.
QStringList openEntries(const QString& folder)
{
    QStringList open;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (mode(path).toInt(nullptr, 8) & 077)
            open << path + " " + mode(path);
    }
    return open;
}

void writeOpenFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    QVERIFY(::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0755) == 0);
}

} // namespace

class TestPrivateFiles : public QObject
{
    Q_OBJECT

    mode_t oldMask = 0;

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("com.orvelmark.Folidex"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_private_files"));
        WSSecretStore::setDefaultStore(new WSMemorySecretStore());
        // The most permissive umask: privacy must not depend on it.
        oldMask = ::umask(0);
    }
    void cleanupTestCase() { ::umask(oldMask); }

    void folderAndFileModes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Missing nested folders and a missing file.
        const QString fresh = dir.filePath("a/b/c/store.db");
        QVERIFY(WSPrivateFiles::makePrivateFile(fresh));
        for (const QString& folder : { dir.filePath("a"), dir.filePath("a/b"), dir.filePath("a/b/c") })
            QCOMPARE(mode(folder), QStringLiteral("700"));
        QCOMPARE(mode(fresh), QStringLiteral("600"));
        QCOMPARE(QFileInfo(fresh).size(), 0);
        // An older open folder and file are closed; the content stays.
        const QString old = dir.filePath("old/settings.conf");
        writeOpenFile(old, "[user]\nphone=139\n");
        QVERIFY(WSPrivateFiles::makePrivateFile(old));
        QCOMPARE(mode(dir.filePath("old")), QStringLiteral("700"));
        QCOMPARE(mode(old), QStringLiteral("600"));
        QFile f(old);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("[user]\nphone=139\n"));
    }

    // An install that left the settings and the database readable by everybody: from the start
    // on, and through every rewrite, only the user can read them.
    void settingsAndDatabaseArePrivate()
    {
        const QString settingsFile = QSettings().fileName();
        const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        writeOpenFile(settingsFile, "[user]\nusername=old\n");
        writeOpenFile(dataFolder + "/file_storage.db", QByteArray());

        WSUserModel* user = WSAppSettings::instance()->user();
        user->setPhone(QStringLiteral("13900001111"));
        user->setEmail(QStringLiteral("me@example.invalid"));
        user->save();
        WSAppSettings::instance()->settings()->sync();
        QCOMPARE(WSAppSettings::instance()->settings()->status(), QSettings::NoError);
        QFile f(settingsFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("13900001111"));
        QCOMPARE(mode(QFileInfo(settingsFile).absolutePath()), QStringLiteral("700"));
        QCOMPARE(mode(settingsFile), QStringLiteral("600"));
        // A later rewrite keeps the mode.
        user->setPhone(QStringLiteral("13900002222"));
        user->save();
        WSAppSettings::instance()->settings()->sync();
        QCOMPARE(mode(settingsFile), QStringLiteral("600"));
        QCOMPARE(openEntries(QFileInfo(settingsFile).absolutePath()), QStringList());

        // The database, its folder and whatever SQLite writes beside it.
        WSFileStorageManager* storage = WSFileStorageManager::instance();
        QVERIFY(WSDatabaseManager::instance()->isOpen());
        QTemporaryDir files;
        const QString pdf = files.filePath("x.pdf");
        QVERIFY(folidex::test::writePdf(pdf, 1));
        QVERIFY(storage->saveFileRecord(QUrl::fromLocalFile(pdf).toString(), "", "", false, true, ""));
        QCOMPARE(mode(dataFolder), QStringLiteral("700"));
        QCOMPARE(mode(dataFolder + "/file_storage.db"), QStringLiteral("600"));
        QCOMPARE(openEntries(dataFolder), QStringList());
    }
};

FOLIDEX_TEST_MAIN(TestPrivateFiles)
#include "tst_private_files.moc"
