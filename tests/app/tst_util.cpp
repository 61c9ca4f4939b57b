// Formatting and utility services.
#include "TestSupport.h"
#include "WSUtil.h"

#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

// The fixture keeps the shared WSUtil instance for every slot.
class TestUtil : public QObject
{
    Q_OBJECT
    WSUtil* util = WSUtil::instance();

private slots:
    void formatBytes_data()
    {
        QTest::addColumn<qlonglong>("bytes");
        QTest::addColumn<QString>("text");
        // Sizes use steps of 1024. Kilobytes are rounded down to whole numbers (1536 gives 1 KB,
        // 1048575 gives 1023 KB and not 1 MB), while 1572864 gives 1.5 MB. TB is the largest unit,
        // so 2^50 gives 1024 TB. A negative value stays in bytes.
        QTest::newRow("zero") << 0LL << "0 B";
        QTest::newRow("negative") << -5LL << "-5 B";
        QTest::newRow("1023") << 1023LL << "1023 B";
        QTest::newRow("1024") << 1024LL << "1 KB";
        QTest::newRow("1536 truncated") << 1536LL << "1 KB";
        QTest::newRow("1048575") << 1048575LL << "1023 KB";
        QTest::newRow("1 MB") << 1048576LL << "1 MB";
        QTest::newRow("1.5 MB") << 1572864LL << "1.5 MB";
        QTest::newRow("2 GB") << (2LL << 30) << "2 GB";
        QTest::newRow("1 TB") << (1LL << 40) << "1 TB";
        QTest::newRow("1024 TB") << (1LL << 50) << "1024 TB";
    }
    void formatBytes()
    {
        QFETCH(qlonglong, bytes);
        QFETCH(QString, text);
        QCOMPARE(util->formatBytes(bytes), text);
    }

    void formatDate_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("text");
        const QString noon = QStringLiteral("2026-06-15T10:00:00");
        // The rows cover each case in turn: very recent, later than now, the same day, the day
        // before, earlier in the same year, and an earlier year. Each case has its own expected
        // text.
        QTest::newRow("30 s ago") << noon << "2026-06-15 09:59:30"
                                  << "刚才";
        // A time later than now gives the same text as 30 seconds ago.
        QTest::newRow("future") << noon << "2026-06-16 08:00:00"
                                << "刚才";
        QTest::newRow("today") << noon << "2026-06-15 09:05:00"
                               << "今天 09:05";
        // The date may also be given with 'T' between date and time.
        QTest::newRow("iso T form") << noon << "2026-06-15T09:05:00"
                                    << "今天 09:05";
        QTest::newRow("yesterday") << noon << "2026-06-14 23:59:00"
                                   << "昨天 23:59";
        QTest::newRow("this year") << noon << "2026-03-03 08:00:00"
                                   << "3月3日";
        QTest::newRow("earlier year") << noon << "2025-03-03 08:00:00"
                                      << "2025-03-03";
        // Around midnight and the turn of the year.
        const QString newYear = QStringLiteral("2027-01-01T00:00:30");
        // The threshold lies between 30 and 90 seconds: 40 seconds before counts as just now,
        // while the next row, 90 seconds before, already counts as the day before.
        QTest::newRow("just before midnight") << newYear << "2026-12-31 23:59:50"
                                              << "刚才";
        // The day before is recognised across the turn of the year. Two days back, in the next
        // row, falls in the earlier year and so shows the full date.
        QTest::newRow("yesterday across year") << newYear << "2026-12-31 23:59:00"
                                               << "昨天 23:59";
        QTest::newRow("two days across year") << newYear << "2026-12-30 12:00:00"
                                              << "2026-12-30";
        QTest::newRow("just after midnight") << QStringLiteral("2026-06-15T00:05:00") << "2026-06-15 00:01:00"
                                             << "今天 00:01";
    }
    void formatDate()
    {
        QFETCH(QString, now);
        QFETCH(QString, date);
        QFETCH(QString, text);
        // now is parsed as ISO 8601, so the rows do not depend on the real clock.
        QCOMPARE(WSUtil::formatDateAt(date, QDateTime::fromString(now, Qt::ISODate)), text);
    }

    void formatDateUsesTheClock()
    {
        // formatDate reads the current clock, so a time 10 seconds ago must give the same text as
        // the 30-seconds row.
        const QString recent = QDateTime::currentDateTime().addSecs(-10).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QCOMPARE(util->formatDate(recent), QStringLiteral("刚才"));
        // padTime pads to two digits and leaves two-digit values unchanged.
        QCOMPARE(util->padTime(5), QStringLiteral("05"));
        QCOMPARE(util->padTime(10), QStringLiteral("10"));
    }

    void randomString()
    {
        const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{6}$"));
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString s = util->getRandomString(6);
            QVERIFY2(plain.match(s).hasMatch(), qPrintable(s));
            seen.insert(s);
        }
        // All 50 six-character strings must be different.
        QCOMPARE(seen.size(), 50);
        // Zero and negative lengths give an empty string.
        QVERIFY(util->getRandomString(0).isEmpty());
        QVERIFY(util->getRandomString(-3).isEmpty());
        QCOMPARE(util->getRandomString(64).size(), 64);
    }

    void utf8Length_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("latin") << "a" << 1;
        QTest::newRow("e acute") << "é" << 2;
        QTest::newRow("chinese") << "中" << 3;
        QTest::newRow("emoji") << "😀" << 4;
        // The count is 1 + 3 + 4 + 2 = 10 bytes.
        QTest::newRow("mixed") << "a中😀é" << 10;
        // A lone high surrogate counts as 3 bytes.
        QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) << 3;
    }
    void utf8Length()
    {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QCOMPARE(util->utf8ByteLengthManual(text), bytes);
    }

    void timestamps()
    {
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        const qlonglong secs = 1700000000LL;
        // The same instant given in seconds or in milliseconds gives the same text.
        QCOMPARE(util->formatTimestamp(secs, format), util->formatTimestamp(secs * 1000, format));
        QCOMPARE(util->formatTimestamp(secs, format), QDateTime::fromSecsSinceEpoch(secs).toString(format));
        // Past 2038: 64-bit seconds and milliseconds.
        const qlonglong y2100 = QDateTime(QDate(2100, 1, 1), QTime(12, 0)).toSecsSinceEpoch();
        QCOMPARE(util->formatTimestamp(y2100, format), QStringLiteral("2100-01-01 12:00:00"));
        QCOMPARE(util->formatTimestamp(y2100 * 1000, format), QStringLiteral("2100-01-01 12:00:00"));
    }

    void englishLetters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("has");
        QTest::newRow("chinese and digits") << "中文123" << false;
        QTest::newRow("one latin letter") << "中文1a23" << true;
        // Full-width letters do not count; only ASCII A to Z, in either case, do.
        QTest::newRow("full-width letter") << "ａｂｃ" << false;
        QTest::newRow("capital") << "Z" << true;
        QTest::newRow("empty") << QString() << false;
    }
    void englishLetters()
    {
        QFETCH(QString, text);
        QFETCH(bool, has);
        QCOMPARE(util->containsEnglishLetter(text), has);
    }

    void imagesAsDataUrls()
    {
        QTemporaryDir dir;
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString jpg = dir.filePath(QStringLiteral("图 #1.jpg"));
        QVERIFY(image.save(jpg, "JPG"));
        // The JPEG comes back re-encoded as a PNG data URL. The file name with Chinese, a space
        // and '#' checks that it survives the file URL.
        const QString text = util->imageFileToBase64(QUrl::fromLocalFile(jpg));
        const QString prefix = QStringLiteral("data:image/png;base64,");
        QVERIFY(text.startsWith(prefix));
        const QByteArray png = QByteArray::fromBase64(text.mid(prefix.size()).toLatin1());
        QVERIFY(png.startsWith("\x89PNG"));
        QImage back;
        QVERIFY(back.loadFromData(png, "PNG"));
        QCOMPARE(back.size(), QSize(40, 30));

        const QString notImage = dir.filePath(QStringLiteral("a.png"));
        QFile f(notImage);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();
        // A file that is not an image, and a missing file, both give a null string.
        QVERIFY(util->imageFileToBase64(QUrl::fromLocalFile(notImage)).isNull());
        QVERIFY(util->imageFileToBase64(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.png")))).isNull());

        // A phone photo: HEIC, named .jpg as some phones and mail programs do.
        const QString photo = dir.filePath(QStringLiteral("IMG_0003.jpg"));
        QString error;
        // The content decides, not the extension: a HEIC file named .jpg must still be decoded.
        QVERIFY2(folidex::test::writeHeic(photo, image, &error), qPrintable(error));
        const QString fromHeic = util->imageFileToBase64(QUrl::fromLocalFile(photo));
        QVERIFY(fromHeic.startsWith(prefix));
        QVERIFY(back.loadFromData(QByteArray::fromBase64(fromHeic.mid(prefix.size()).toLatin1()), "PNG"));
        QCOMPARE(back.size(), QSize(40, 30));

        // With a limit of 1 MiB a data URL is returned; a limit of 10 bytes cannot be met and
        // gives a null string.
        QVERIFY(util->compressImageToUnderSize(QUrl::fromLocalFile(jpg), 1 << 20).startsWith(prefix));
        QVERIFY(util->compressImageToUnderSize(QUrl::fromLocalFile(jpg), 10).isNull());
    }
};

FOLIDEX_TEST_MAIN(TestUtil)
#include "tst_util.moc"
