/*
 * Keeps one JSON file per account holding that account's last template list. Rows are cut down to
 * tmplId, imgUrl and sort both before writing and after reading, so an edited or odd file still
 * yields only well-formed rows. forget rewrites an account's file without the given ids. knownIds
 * reads every account's file to name the cached pictures still worth keeping.
 */
#include "WSSignTmplCache.h"

#include "WSPrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

// More rows than any account keeps; the rest of a longer list is not remembered.
constexpr int kMaxRows = 5000;
// A list file larger than 8 MiB is read as no list at all.
constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;

// Only the three fields, as text, text and number; anything else in a row is dropped.
QJsonArray cleanRows(const QJsonArray& list)
{
    QJsonArray out;
    for (const QJsonValue& value : list) {
        if (out.size() >= kMaxRows)
            break;
        const QJsonObject row = value.toObject();
        const QJsonValue id = row.value(QStringLiteral("tmplId"));
        // A numeric id such as 42 becomes the text "42", so forget and knownIds can compare ids as
        // text.
        const QString tmplId = id.isDouble() ? QString::number(id.toInteger()) : id.toString();
        const QString imgUrl = row.value(QStringLiteral("imgUrl")).toString();
        // A row without an id or a picture is dropped, never kept as an empty entry.
        if (tmplId.isEmpty() || imgUrl.isEmpty())
            continue;
        out.append(QJsonObject { { QStringLiteral("imgUrl"), imgUrl },
                                 { QStringLiteral("tmplId"), tmplId },
                                 { QStringLiteral("sort"), row.value(QStringLiteral("sort")).toDouble() } });
    }
    return out;
}

QJsonArray readRows(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return QJsonArray();
    return cleanRows(QJsonDocument::fromJson(file.readAll()).array());
}

} // namespace

QString WSSignTmplCache::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/signTmpls");
}

QString WSSignTmplCache::fileFor(const QString& uid)
{
    // The first 32 hex digits of the SHA-256 of the id, so the account id itself never appears in
    // the file name.
    const QString name = QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    return folder() + QStringLiteral("/list-") + name + QStringLiteral(".json");
}

void WSSignTmplCache::remember(const QString& uid, const QJsonArray& list)
{
    if (uid.isEmpty())
        return;
    const QString file = fileFor(uid);
    const int slash = file.lastIndexOf(QLatin1Char('/'));
    // If the cache folder cannot be made, nothing is written and the previous file, if any, stays.
    if (!WSPrivateFiles::makePrivateFolder(file.left(slash)))
        return;
    WSPrivateFiles::writeFile(file, QJsonDocument(cleanRows(list)).toJson(QJsonDocument::Compact));
}

QJsonArray WSSignTmplCache::lastKnown(const QString& uid)
{
    if (uid.isEmpty())
        return QJsonArray();
    return readRows(fileFor(uid));
}

void WSSignTmplCache::forget(const QString& uid, const QStringList& tmplIds)
{
    // With no file there is nothing to take out, and no empty list file is created.
    if (uid.isEmpty() || !QFile::exists(fileFor(uid)))
        return;
    QJsonArray kept;
    for (const QJsonValue& row : lastKnown(uid)) {
        if (!tmplIds.contains(row.toObject().value(QStringLiteral("tmplId")).toString()))
            kept.append(row);
    }
    remember(uid, kept);
}

QStringList WSSignTmplCache::knownIds()
{
    QStringList ids;
    const QStringList lists = QDir(folder()).entryList({ QStringLiteral("list-*.json") }, QDir::Files);
    for (const QString& name : lists) {
        for (const QJsonValue& row : readRows(folder() + QLatin1Char('/') + name)) {
            const QString id = row.toObject().value(QStringLiteral("tmplId")).toString();
            // An id listed by several accounts is returned once, in the order first seen.
            if (!ids.contains(id))
                ids.append(id);
        }
    }
    return ids;
}
