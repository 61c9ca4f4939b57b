#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

// Text and number formatting shared by the views: file sizes and relative dates in Chinese,
// random identifiers, UTF-8 byte counts, pictures as data URLs, time stamps. Stateless.
class WSUtil : public QObject
{
    Q_OBJECT
public:
    static WSUtil* instance();

    // "1023 B", "1 KB" (KB truncated), "1.5 MB", "2 MB" … up to TB.
    Q_INVOKABLE QString formatBytes(qlonglong bytes) const;
    // A stored "yyyy-MM-dd HH:mm:ss" (or ISO 8601) time relative to now: "刚才", "今天 09:05",
    // "昨天 23:59", "3月3日" or "2025-03-03".
    Q_INVOKABLE QString formatDate(QString dateStr) const;
    // formatDate against a given "now" (tests, and callers that format many rows at once).
    static QString formatDateAt(const QString& dateStr, const QDateTime& now);
    Q_INVOKABLE QString padTime(int n) const;
    // length letters and digits from the system's cryptographic generator: these texts name
    // temporary folders and sign-in states, which must not be guessable.
    Q_INVOKABLE QString getRandomString(int length) const;
    Q_INVOKABLE int utf8ByteLengthManual(QString str) const;
    // "data:image/png;base64,…"; a null text when the file is not a readable picture.
    Q_INVOKABLE QString imageFileToBase64(QUrl fileUrl) const;
    Q_INVOKABLE QString compressImageToUnderSize(QUrl fileUrl, int maxSizeBytes) const;
    // Up to 1000000000000 the value counts as seconds since 1970, above as milliseconds.
    Q_INVOKABLE QString formatTimestamp(qlonglong timestamp, QString format) const;
    Q_INVOKABLE bool containsEnglishLetter(QString text) const;
    // True when text is "data:image/png;base64," followed by a whole PNG picture of a sane size:
    // what a signature view may hand on to be stored.
    Q_INVOKABLE bool isPngDataUrl(QString text) const;

private:
    explicit WSUtil(QObject* parent = nullptr);
};
