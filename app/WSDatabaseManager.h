#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// Owner of the one SQLite connection (Qt's default connection). Every statement is prepared
// and its values are bound positionally; nothing from outside is ever pasted into SQL text.
class WSDatabaseManager : public QObject
{
    Q_OBJECT
public:
    static WSDatabaseManager* instance();
    ~WSDatabaseManager() override;

    // Opens <application data>/<name>; false when already open or when opening fails.
    bool openDatabase(const QString& name);
    void closeDatabase();
    bool isOpen() const;
    QString databasePath() const;

    bool executeQuery(const QString& sql, const QVariantList& values = {});
    // Several statements that take effect together or not at all.
    bool beginTransaction();
    bool commitTransaction();
    void rollbackTransaction();

    // The executed query, before its first row; a failed one yields no rows.
    QSqlQuery selectQuery(const QString& sql, const QVariantList& values = {});

    // Drops the unused SQL driver plug-ins from the macOS application bundle.
    void removeUnwantedSqlDrivers();

private:
    explicit WSDatabaseManager(QObject* parent = nullptr);
    bool prepareAndRun(QSqlQuery& query, const QString& sql, const QVariantList& values);

    QSqlDatabase db;
};
