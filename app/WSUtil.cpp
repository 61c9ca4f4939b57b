/*
 * Formatting helpers for the views: byte sizes, dates relative to now, padded numbers, random
 * identifiers, UTF-8 byte counts, time stamps, and pictures turned into PNG data URLs. The picture
 * paths share the anonymous helpers: loadImage reads the file, encodePng writes it into memory,
 * and dataUrl wraps the bytes. Every method either works on its arguments alone or calls
 * instance(), so the shared object holds no state of its own.
 */
#include "WSUtil.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QStringList>

namespace {
const QStringList& sizeUnits()
{
    static const QStringList units { QStringLiteral("B"), QStringLiteral("KB"), QStringLiteral("MB"),
                                     QStringLiteral("GB"), QStringLiteral("TB") };
    return units;
}

QImage loadImage(const QUrl& url)
{
    // A URL that is not a local file is still turned into a path, so a plain path passed as a URL
    // also works.
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::PreferLocalFile);
    // An empty path, a folder or a missing file gives a null image, which callers check for with
    // isNull().
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    // By content, not by name: a photo saved as .jpg may well be HEIC.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

// Writes into an in-memory buffer, so no temporary file is created; -1 lets Qt pick its default
// setting.
QByteArray encodePng(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", quality);
    return bytes;
}

QString dataUrl(const QByteArray& png)
{
    return QStringLiteral("data:image/png;base64,%1").arg(QString::fromLatin1(png.toBase64()));
}
}

WSUtil::WSUtil(QObject* parent)
    : QObject(parent)
{
}

WSUtil* WSUtil::instance()
{
    // Created on first use with no parent and never deleted, so the pointer stays valid until the
    // program exits.
    static WSUtil* util = new WSUtil();
    return util;
}

QString WSUtil::formatBytes(qlonglong bytes) const
{
    // Values from 1023 down, negatives included, are shown as whole bytes without any division.
    if (bytes <= 1023)
        return QStringLiteral("%1 B").arg(bytes);
    const QStringList& units = sizeUnits();
    double value = double(bytes);
    int unit = 0;
    // The loop stops at TB, so 2^52 bytes reads "4096 TB" rather than moving to a larger unit.
    while (value >= 1024.0 && unit < units.size() - 1) {
        value /= 1024.0;
        ++unit;
    }
    // KB is truncated: 1536 bytes gives 1.5, which is cut to "1 KB". MB and larger keep one
    // decimal, so 1572864 gives "1.5 MB" and 2097152 gives "2 MB" once ".0" is dropped.
    if (unit == 1)
        return QStringLiteral("%1 %2").arg(qlonglong(value)).arg(units.at(unit));
    QString text = QString::number(value, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text + QLatin1Char(' ') + units.at(unit);
}

QString WSUtil::formatDate(QString dateStr) const
{
    return formatDateAt(dateStr, QDateTime::currentDateTime());
}

QString WSUtil::formatDateAt(const QString& dateStr, const QDateTime& now)
{
    QString iso = dateStr.trimmed();
    const int space = iso.indexOf(QLatin1Char(' '));
    // The stored form "2025-03-03 09:05:00" has its space at index 10, and Qt::ISODate needs a 'T'
    // there. A space anywhere else is left as it is.
    if (space == 10)
        iso[space] = QLatin1Char('T');
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODate);
    if (!time.isValid())
        return dateStr;

    // This method is static, so padTime is reached through the shared instance.
    const WSUtil* util = instance();
    // A time in the future also gives a negative difference, so it shows as "刚才" too.
    if (time.msecsTo(now) < 60000)
        return QStringLiteral("刚才");
    const QString clock = util->padTime(time.time().hour()) + QLatin1Char(':') + util->padTime(time.time().minute());
    const QDate day = time.date();
    const QDate today = now.date();
    if (day == today)
        return QStringLiteral("今天 ") + clock;
    if (day == today.addDays(-1))
        return QStringLiteral("昨天 ") + clock;
    // Dates in another year get the full year with zero padding. Dates in the current year get an
    // unpadded month and day, such as "3月3日".
    if (day.year() != today.year())
        return QString::number(day.year()) + QLatin1Char('-') + util->padTime(day.month()) + QLatin1Char('-')
            + util->padTime(day.day());
    return QStringLiteral("%1月%2日").arg(day.month()).arg(day.day());
}

QString WSUtil::padTime(int n) const
{
    return n <= 9 ? QStringLiteral("0%1").arg(n) : QString::number(n);
}

QString WSUtil::getRandomString(int length) const
{
    static const QString chars = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString result;
    if (length <= 0)
        return result;
    result.reserve(length);
    QRandomGenerator* generator = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        result.append(chars.at(int(generator->bounded(quint32(chars.size())))));
    return result;
}

int WSUtil::utf8ByteLengthManual(QString str) const
{
    int count = 0;
    for (int i = 0; i < str.size(); ++i) {
        const ushort unit = str.at(i).unicode();
        // Counts UTF-16 units: below 0x80 is 1 byte, below 0x800 is 2, a high surrogate with a
        // following unit is 4 and also skips that unit, and anything else is 3. For example,
        // "aé中😀" gives 1+2+3+4 = 10.
        if (unit < 0x80) {
            count += 1;
        } else if (unit < 0x800) {
            count += 2;
        } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < str.size()) {
            count += 4;
            ++i;
        } else {
            count += 3;
        }
    }
    return count;
}

QString WSUtil::imageFileToBase64(QUrl fileUrl) const
{
    const QImage image = loadImage(fileUrl);
    if (image.isNull())
        return QString();
    return dataUrl(encodePng(image, -1));
}

QString WSUtil::compressImageToUnderSize(QUrl fileUrl, int maxSizeBytes) const
{
    const QImage image = loadImage(fileUrl);
    if (image.isNull())
        return QString();
    // Tries the qualities 95, 90, … 10, eighteen encodings at most, and returns the first one
    // within maxSizeBytes. It returns a null text when none fits, and also when maxSizeBytes is
    // zero or negative.
    for (int quality = 95; quality >= 10; quality -= 5) {
        const QByteArray png = encodePng(image, quality);
        if (png.size() <= maxSizeBytes)
            return dataUrl(png);
    }
    return QString();
}

QString WSUtil::formatTimestamp(qlonglong timestamp, QString format) const
{
    // A 13-digit value such as 1700000000000 is read as milliseconds, and 1700000000 as seconds.
    const QDateTime time = timestamp > 1000000000000LL ? QDateTime::fromMSecsSinceEpoch(timestamp)
                                                       : QDateTime::fromSecsSinceEpoch(timestamp);
    return time.toLocalTime().toString(format);
}

bool WSUtil::containsEnglishLetter(QString text) const
{
    for (const QChar c : qAsConst(text)) {
        const ushort u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
            return true;
    }
    return false;
}

bool WSUtil::isPngDataUrl(QString text) const
{
    static const QString prefix = QStringLiteral("data:image/png;base64,");
    static const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
    if (!text.startsWith(prefix))
        return false;
    // With AbortOnBase64DecodingErrors, malformed base64 gives empty bytes, which then fail the
    // signature check.
    const QByteArray bytes = QByteArray::fromBase64(text.mid(prefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes.startsWith(pngSignature))
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer, "png");
    // size() reads only the header, so a picture claiming more than 100 million pixels is turned
    // down before any decoding happens.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > 100LL * 1000 * 1000)
        return false;
    // Only a picture that also decodes in full counts as valid.
    return !reader.read().isNull();
}
