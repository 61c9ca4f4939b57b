#include "WSFileStorageManager.h"

#include "WSDatabaseManager.h"
#include "WSMupdfManager.h"
#include "WSPathKey.h"
#include "WSPrompt.h"
#include "WSUtil.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QUrl>
#include <QVariantMap>

namespace {
const QString kTableSql = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS files (id INTEGER PRIMARY KEY AUTOINCREMENT, filePath TEXT UNIQUE, "
    "starred BOOLEAN DEFAULT false, openTime DATETIME DEFAULT CURRENT_TIMESTAMP)");
const QString kSelectStarred = QStringLiteral("SELECT starred FROM files WHERE filePath = ?;");
const QString kInsert = QStringLiteral(
    "INSERT INTO files (filePath, openPwd, editPwd, starred, openTime) VALUES (?, ?, ?, ?, ?);");
const QString kReopen = QStringLiteral("UPDATE files SET openTime = ?, openPwd = ?, editPwd = ? WHERE filePath = ?;");
const QString kStar = QStringLiteral("UPDATE files SET starred = ? WHERE filePath = ?;");
const QString kRename = QStringLiteral("UPDATE files SET filePath = ? WHERE filePath = ?;");
// A rename in progress: written before the file is renamed and removed with the record's update,
// so a rename cut short by a crash is finished (or forgotten) at the next start.
const QString kPendingTableSql = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS pending_renames (oldPath TEXT PRIMARY KEY, newPath TEXT NOT NULL)");
const QString kList = QStringLiteral(
    "SELECT id, filePath, openPwd, editPwd, starred, openTime FROM files ORDER BY openTime DESC");

// The only columns a migration may add; their names are pasted into ALTER TABLE, so nothing
// else is ever accepted.
const QStringList kKnownColumns { QStringLiteral("openPwd"), QStringLiteral("editPwd") };

std::function<QDateTime()>& clockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
}

QString nowText()
{
    const QDateTime now = clockFunction() ? clockFunction()() : QDateTime::currentDateTime();
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

WSDatabaseManager* db()
{
    return WSDatabaseManager::instance();
}
}

WSFileStorageManager::WSFileStorageManager(QObject* parent)
    : QObject(parent)
{
    openStore();
}

WSFileStorageManager* WSFileStorageManager::instance()
{
    static WSFileStorageManager* manager = new WSFileStorageManager();
    return manager;
}

void WSFileStorageManager::setClock(std::function<QDateTime()> clock)
{
    clockFunction() = std::move(clock);
}

bool WSFileStorageManager::openStore()
{
    const bool opened = db()->openDatabase(QStringLiteral("file_storage.db"));
    // Freed and overwritten content is zeroed on disk, so blanked passwords and deleted
    // records do not linger in the file.
    db()->executeQuery(QStringLiteral("PRAGMA secure_delete=ON"));
    db()->executeQuery(kTableSql);
    db()->executeQuery(kPendingTableSql);
    QStringList columns = kKnownColumns;
    alertColumnsIfNeeded(columns);
    blankStoredPasswords();
    finishPendingRenames();
    return opened;
}

bool WSFileStorageManager::moveRecord(const QString& oldKey, const QString& newKey)
{
    if (!db()->beginTransaction())
        return false;
    // A record left from a file of the new name that no longer exists would block the re-key.
    const bool ok = db()->executeQuery(QStringLiteral("DELETE FROM files WHERE filePath = ?;"), { newKey })
        && db()->executeQuery(kRename, { newKey, oldKey })
        && db()->executeQuery(QStringLiteral("DELETE FROM pending_renames WHERE oldPath = ?;"), { oldKey });
    if (!ok) {
        db()->rollbackTransaction();
        return false;
    }
    return db()->commitTransaction();
}

void WSFileStorageManager::finishPendingRenames()
{
    QList<QPair<QString, QString>> pending;
    QSqlQuery q = db()->selectQuery(QStringLiteral("SELECT oldPath, newPath FROM pending_renames"));
    while (q.next())
        pending.append({ q.value(0).toString(), q.value(1).toString() });
    q.finish();
    for (const auto& rename : qAsConst(pending)) {
        const QString oldLocal = WSPathKey::fromText(rename.first);
        const QString newLocal = WSPathKey::fromText(rename.second);
        // Only the file tells whether the rename happened before the process ended.
        if (!QFileInfo::exists(oldLocal) && QFileInfo::exists(newLocal) && moveRecord(rename.first, rename.second)) {
            qDebug() << "已完成中断的重命名记录:" << rename.second;
            continue;
        }
        db()->executeQuery(QStringLiteral("DELETE FROM pending_renames WHERE oldPath = ?;"), { rename.first });
    }
}

void WSFileStorageManager::alertColumnsIfNeeded(QStringList& columns)
{
    QSet<QString> present;
    QSqlQuery info = db()->selectQuery(QStringLiteral("PRAGMA table_info(files)"));
    while (info.next())
        present.insert(info.value(1).toString());
    for (const QString& column : qAsConst(columns)) {
        if (!kKnownColumns.contains(column)) {
            qWarning() << "未知的列名，已忽略:" << column;
            continue;
        }
        if (!present.contains(column))
            db()->executeQuery(QStringLiteral("ALTER TABLE files ADD COLUMN %1 TEXT").arg(column));
    }
}

void WSFileStorageManager::blankStoredPasswords()
{
    // user_version 1: this file has been wiped of passwords once (older versions stored them,
    // and deleted rows of theirs may still sit in free space).
    QSqlQuery version = db()->selectQuery(QStringLiteral("PRAGMA user_version"));
    const int userVersion = version.next() ? version.value(0).toInt() : 0;
    version.finish();

    const QString where = QStringLiteral(" WHERE IFNULL(openPwd, '') <> '' OR IFNULL(editPwd, '') <> ''");
    QSqlQuery count = db()->selectQuery(QStringLiteral("SELECT COUNT(*) FROM files") + where);
    const qlonglong rows = count.next() ? count.value(0).toLongLong() : 0;
    count.finish();
    if (rows == 0 && userVersion >= 1)
        return;
    if (rows > 0
        && !db()->executeQuery(QStringLiteral("UPDATE files SET openPwd = ?, editPwd = ?") + where,
                               { QString(QLatin1String("")), QString(QLatin1String("")) }))
        return;
    db()->executeQuery(QStringLiteral("PRAGMA user_version = 1"));
    // Rebuild the file so no page, free list or write-ahead log keeps the old values.
    db()->executeQuery(QStringLiteral("VACUUM"));
    db()->executeQuery(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (rows > 0)
        qDebug() << "🔐 已清除数据库中保存的密码:" << rows << "条记录";
}

QString WSFileStorageManager::recordKey(const QString& path)
{
    return WSPathKey::toUrlText(WSPathKey::fromText(path));
}

bool WSFileStorageManager::saveFileRecord(QString filePath, QString openPwd, QString editPwd, bool isOpened,
                                          bool starred, QString newFileName, FileRecordType type)
{
    // Passwords are never kept: the file is asked for its password again when it is reopened.
    Q_UNUSED(openPwd)
    Q_UNUSED(editPwd)
    const QString blank = QString(QLatin1String(""));

    if (filePath.trimmed().isEmpty())
        return false;
    // Names may begin or end with blanks: the path itself is never trimmed.
    const QString local = WSPathKey::fromText(filePath);
    if (local.isEmpty() || !QFileInfo::exists(local)) {
        WSPrompt::instance()->warn(QStringLiteral("文件不存在"));
        return false;
    }
    const QString key = WSPathKey::toUrlText(local);
    const QString now = nowText();

    QSqlQuery lookup = db()->selectQuery(kSelectStarred, { key });
    const bool hasRecord = lookup.next();
    lookup.finish();

    if (!hasRecord)
        return db()->executeQuery(kInsert, { key, blank, blank, starred, now });

    switch (type) {
    case FileRecordTypeOpenFile:
        if (isOpened)
            return false;
        return db()->executeQuery(kReopen, { now, blank, blank, key });
    case FileRecordTypeUpdateStarredStatus: {
        const bool ok = db()->executeQuery(kStar, { starred, key });
        emit starStatusChanged(key);
        return ok;
    }
    case FileRecordTypeRename:
        return renameRecord(key, local, newFileName);
    }
    return false;
}

bool WSFileStorageManager::renameRecord(const QString& key, const QString& localPath, const QString& newFileName)
{
    if (newFileName.trimmed().isEmpty()) {
        WSPrompt::instance()->warn(QStringLiteral("文件名不能为空"));
        return false;
    }
    // The new name stays one name in the file's own folder.
    if (newFileName.contains(QLatin1Char('/')) || newFileName.contains(QChar(0))
        || newFileName == QLatin1String(".") || newFileName == QLatin1String("..")) {
        WSPrompt::instance()->warn(QStringLiteral("文件名无效"));
        return false;
    }
    const QFileInfo info(localPath);
    const QString newLocal = info.absolutePath() + QLatin1Char('/') + newFileName + QLatin1Char('.') + info.suffix();
    qDebug() << "重命名前：" << localPath;
    qDebug() << "重命名后：" << newLocal;

    if (QFileInfo::exists(newLocal) || QFileInfo(newLocal).isSymLink()) {
        WSPrompt::instance()->warn(QStringLiteral("文件所在文件夹存在同名文件"));
        return false;
    }
    const QString newKey = WSPathKey::toUrlText(WSPathKey::fromText(newLocal));
    // The file and its record move together: the rename is noted first, so a crash between the
    // file's rename and the record's update is finished at the next start.
    if (!db()->executeQuery(QStringLiteral("INSERT OR REPLACE INTO pending_renames (oldPath, newPath) VALUES (?, ?);"),
                            { key, newKey })) {
        WSPrompt::instance()->warn(QStringLiteral("重命名失败，无法更新文件记录"));
        return false;
    }
    const auto forget = [&]() {
        db()->executeQuery(QStringLiteral("DELETE FROM pending_renames WHERE oldPath = ?;"), { key });
    };
    // QFile::rename never replaces an existing file; the test above covers links and names that
    // differ only where the file system folds them.
    if (!QFile::rename(localPath, newLocal)) {
        forget();
        WSPrompt::instance()->warn(QStringLiteral("文件所在文件夹存在同名文件"));
        return false;
    }
    if (!moveRecord(key, newKey)) {
        // The record could not follow: the file goes back to its name, so the two still agree.
        const bool restored = QFile::rename(newLocal, localPath);
        if (restored)
            forget();
        qWarning() << "重命名记录失败，文件" << (restored ? "已恢复原名" : "未能恢复原名");
        WSPrompt::instance()->warn(QStringLiteral("重命名失败，无法更新文件记录"));
        return false;
    }
    qDebug() << "文件重命名成功：" << newKey;
    // The open document follows its file, so the next save goes to the new name.
    WSMupdfManager::instance()->updateDocument(QUrl(key), QUrl(newKey));
    emit renameFile(key, newKey);
    return true;
}

bool WSFileStorageManager::deleteFileRecord(QStringList filePaths)
{
    if (filePaths.isEmpty())
        return false;
    // Each record is removed under its key and under the text exactly as given, so rows an
    // older version stored in another form can be deleted too.
    QVariantList values;
    QStringList marks;
    QSet<QString> seen;
    for (const QString& path : qAsConst(filePaths)) {
        for (const QString& value : { recordKey(path), path }) {
            if (value.isEmpty() || seen.contains(value))
                continue;
            seen.insert(value);
            values.append(value);
            marks.append(QStringLiteral("?"));
        }
    }
    if (values.isEmpty())
        return false;
    return db()->executeQuery(QStringLiteral("DELETE FROM files WHERE filePath IN (%1)").arg(marks.join(QStringLiteral(", "))),
                              values);
}

bool WSFileStorageManager::fileIsStarred(QString filePath)
{
    const QString key = recordKey(filePath);
    if (key.isEmpty())
        return false;
    QSqlQuery query = db()->selectQuery(kSelectStarred, { key });
    return query.next() && query.value(0).toBool();
}

QString WSFileStorageManager::storedText(const QString& column, const QString& filePath)
{
    const QString key = recordKey(filePath);
    if (key.isEmpty())
        return QString();
    const QString sql = column == QLatin1String("editPwd") ? QStringLiteral("SELECT editPwd FROM files WHERE filePath = ?;")
                                                           : QStringLiteral("SELECT openPwd FROM files WHERE filePath = ?;");
    QSqlQuery query = db()->selectQuery(sql, { key });
    return query.next() ? query.value(0).toString() : QString();
}

QString WSFileStorageManager::getFileOpenPwd(QString filePath)
{
    return storedText(QStringLiteral("openPwd"), filePath);
}

QString WSFileStorageManager::getFileEditPwd(QString filePath)
{
    return storedText(QStringLiteral("editPwd"), filePath);
}

QVariantList WSFileStorageManager::getAllFiles()
{
    QVariantList result;
    QSqlQuery query = db()->selectQuery(kList);
    while (query.next()) {
        const QString stored = query.value(1).toString();
        if (stored.isEmpty())
            continue;
        QString local = WSPathKey::fromText(stored);
        if (local.isEmpty())
            local = QUrl(stored).toLocalFile();
        const QFileInfo info(local);
        const qint64 size = info.isFile() ? info.size() : 0;
        QVariantMap entry;
        entry.insert(QStringLiteral("starred"), query.value(4).toBool());
        entry.insert(QStringLiteral("selected"), false);
        entry.insert(QStringLiteral("filePath"), stored);
        entry.insert(QStringLiteral("pdfFilePath"), local);
        entry.insert(QStringLiteral("folderPath"), info.absolutePath());
        entry.insert(QStringLiteral("fileName"), info.fileName());
        entry.insert(QStringLiteral("baseName"), info.completeBaseName());
        entry.insert(QStringLiteral("openTime"), query.value(5).toString());
        entry.insert(QStringLiteral("size"), size);
        entry.insert(QStringLiteral("exists"), info.exists());
        entry.insert(QStringLiteral("sizeText"), WSUtil::instance()->formatBytes(size));
        entry.insert(QStringLiteral("openPwd"), query.value(2).toString());
        entry.insert(QStringLiteral("editPwd"), query.value(3).toString());
        result.append(entry);
    }
    return result;
}
