/*
 * Keeps one SQLite connection, under Qt's default connection name, for the whole application,
 * reached through the instance made on first use. openDatabase makes the database file private
 * before the driver opens it, then reuses or registers the default connection. Each statement then
 * goes through prepareAndRun, which refuses a closed database, prepares the text and binds the
 * values by position in list order. closeDatabase drops the held handle before removing the
 * connection name. The transaction calls bracket several executeQuery calls so they take effect
 * together.
 */
#include "WSDatabaseManager.h"

#include "WSPrivateFiles.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QStandardPaths>

WSDatabaseManager::WSDatabaseManager(QObject* parent)
    : QObject(parent)
{
}

WSDatabaseManager::~WSDatabaseManager()
{
    closeDatabase();
}

WSDatabaseManager* WSDatabaseManager::instance()
{
    // Built on the first call; every later call returns the same object.
    static WSDatabaseManager* manager = new WSDatabaseManager();
    return manager;
}

bool WSDatabaseManager::openDatabase(const QString& name)
{
    // A second open is refused, so the live connection is never pointed at another file while in
    // use.
    if (db.isValid() && db.isOpen()) {
        qDebug() << "数据库已打开";
        return false;
    }
    removeUnwantedSqlDrivers();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The records name the user's files: only the user may read them. SQLite gives its journal
    // files the mode of the database file.
    WSPrivateFiles::makePrivateFile(folder + QLatin1Char('/') + name);
    // An existing default connection is reused instead of replaced, which would warn about a
    // connection still in use; false keeps database() from opening it before its file name is set.
    if (QSqlDatabase::contains(QSqlDatabase::defaultConnection))
        db = QSqlDatabase::database(QSqlDatabase::defaultConnection, false);
    else
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(folder + QLatin1Char('/') + name);
    if (!db.open()) {
        qWarning() << "数据库打开失败:" << db.lastError().text();
        return false;
    }
    return true;
}

void WSDatabaseManager::closeDatabase()
{
    if (!db.isValid())
        return;
    const bool wasOpen = db.isOpen();
    db.close();
    // The member handle is reset first, because removeDatabase warns while any QSqlDatabase still
    // refers to the connection.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);
    if (wasOpen)
        qDebug() << "数据库已关闭";
}

bool WSDatabaseManager::isOpen() const
{
    return db.isValid() && db.isOpen();
}

QString WSDatabaseManager::databasePath() const
{
    return db.isValid() ? db.databaseName() : QString();
}

bool WSDatabaseManager::prepareAndRun(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    if (!isOpen())
        return false;
    if (!query.prepare(sql))
        return false;
    // Values bind in list order to the '?' placeholders: "… WHERE a = ? AND b = ?" with {1, "x"}
    // binds a to 1 and b to "x".
    for (const QVariant& value : values)
        query.addBindValue(value, QSql::In);
    return query.exec();
}

bool WSDatabaseManager::executeQuery(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    if (!prepareAndRun(query, sql, values)) {
        // Only the driver's text: bound values never reach the log.
        qWarning() << "SQL 执行失败:" << (isOpen() ? query.lastError().text() : QStringLiteral("数据库未打开"));
        return false;
    }
    return true;
}

bool WSDatabaseManager::beginTransaction()
{
    return isOpen() && db.transaction();
}

bool WSDatabaseManager::commitTransaction()
{
    if (db.commit())
        return true;
    qWarning() << "SQL 提交失败:" << db.lastError().text();
    // A failed commit leaves the transaction open; the rollback ends it, so a later
    // beginTransaction can start again.
    db.rollback();
    return false;
}

void WSDatabaseManager::rollbackTransaction()
{
    db.rollback();
}

QSqlQuery WSDatabaseManager::selectQuery(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(db);
    if (!prepareAndRun(query, sql, values))
        qWarning() << "查询失败:" << (isOpen() ? query.lastError().text() : QStringLiteral("数据库未打开"));
    // The query is returned even when it failed, so the caller's first next() is simply false.
    return query;
}

void WSDatabaseManager::removeUnwantedSqlDrivers()
{
#ifdef Q_OS_MACOS
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../PlugIns/sqldrivers/");
    for (const char* name : { "libqsqlodbc.dylib", "libqsqlpsql.dylib" })
        QFile::remove(folder + QLatin1String(name));
#endif
}
