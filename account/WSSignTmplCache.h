#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

// The last template list the account service gave an account, kept in the private cache folder
// beside the cached pictures, so the template views still offer what is cached while the service
// cannot be reached. One file per account, named by a hash of its id.
class WSSignTmplCache
{
public:
    // Remembers the rows {imgUrl, tmplId, sort} of list for the account uid (nothing without one).
    static void remember(const QString& uid, const QJsonArray& list);
    // The rows last remembered for uid; empty when none are known.
    static QJsonArray lastKnown(const QString& uid);
    // Takes deleted templates out of the rows remembered for uid.
    static void forget(const QString& uid, const QStringList& tmplIds);
    // The template ids of every account's remembered rows: the pictures worth keeping.
    static QStringList knownIds();

private:
    static QString folder();
    static QString fileFor(const QString& uid);
};
