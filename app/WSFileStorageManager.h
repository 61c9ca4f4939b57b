#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

// The recent-files store: table "files" of "file_storage.db", keyed by the file's URL text
// (WSPathKey::toUrlText of its canonical local path). Passwords are never stored: the openPwd and
// editPwd columns stay for older databases but are always written empty, and any value an
// older version left there is wiped when the store opens.
class WSFileStorageManager : public QObject
{
    Q_OBJECT
public:
    enum FileRecordType {
        FileRecordTypeOpenFile = 0,
        FileRecordTypeUpdateStarredStatus = 1,
        FileRecordTypeRename = 2
    };
    Q_ENUM(FileRecordType)

    static WSFileStorageManager* instance();

    // Opens the database and brings its schema up to date (done by the first instance()).
    bool openStore();

    // openPwd and editPwd are accepted for the callers' sake and never written.
    Q_INVOKABLE bool saveFileRecord(QString filePath, QString openPwd, QString editPwd, bool isOpened, bool starred,
                                    QString newFileName,
                                    WSFileStorageManager::FileRecordType type = FileRecordTypeOpenFile);
    Q_INVOKABLE bool deleteFileRecord(QStringList filePaths);
    Q_INVOKABLE bool fileIsStarred(QString filePath);
    Q_INVOKABLE QString getFileOpenPwd(QString filePath);
    Q_INVOKABLE QString getFileEditPwd(QString filePath);
    // One map per record (FileListEntry), most recently opened first.
    Q_INVOKABLE QVariantList getAllFiles();
    // Adds the missing ones of the known columns (openPwd, editPwd); other names are refused.
    void alertColumnsIfNeeded(QStringList& columns);

    // The record key of a path in either form; empty when it names no absolute local path.
    static QString recordKey(const QString& path);
    // Replaces the clock that stamps openTime (tests); an empty function restores the real one.
    static void setClock(std::function<QDateTime()> clock);

signals:
    void starStatusChanged(QString filePath);
    void renameFile(QString filePath, QString newFilePath);

private:
    explicit WSFileStorageManager(QObject* parent = nullptr);
    void blankStoredPasswords();
    QString storedText(const QString& column, const QString& filePath);
    bool renameRecord(const QString& key, const QString& localPath, const QString& newFileName);
    // Re-keys a record and drops its pending rename, in one transaction.
    bool moveRecord(const QString& oldKey, const QString& newKey);
    // Renames a crash cut short: the record follows a file that was renamed; otherwise the note
    // is dropped.
    void finishPendingRenames();
};
