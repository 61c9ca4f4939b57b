// Printing to a PDF file: the chosen pages, fitted without stretching, the copies, cancelling and
// failures; checked with poppler (pdfinfo, pdftoppm), not with the code that printed.
#include "TestSupport.h"
#include "../document/ContentPdf.h"
#include "WSFileHelper.h"
#include "WSPrintJob.h"
#include "ws_atomic_save.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageRanges>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Page k (1-based) carries a black bar k × 100 points wide; page 6 is a black landscape page.
bool writeFixture(const QString& path)
{
    QList<folidex::test::ContentPage> pages;
    for (int k = 1; k <= 5; ++k) {
        folidex::test::ContentPage page;
        page.content = QByteArray("0 g 50 600 ") + QByteArray::number(k * 100) + " 100 re f";
        pages << page;
    }
    folidex::test::ContentPage landscape;
    landscape.size = QSizeF(842, 595);
    landscape.content = "0 g 0 0 842 595 re f";
    pages << landscape;
    return folidex::test::writeContentPdf(path, pages);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestPrint : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString fixture;
    QString textFixture; // five letter-sized pages reading "Page 1" to "Page 5"

    std::unique_ptr<QPrinter> pdfPrinter(const QString& out, const QString& range, int copies = 1, bool collate = true)
    {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(out);
        printer->setPageSize(QPageSize(QPageSize::A4));
        if (!range.isEmpty()) {
            printer->setPrintRange(QPrinter::PageRange);
            printer->setPageRanges(QPageRanges::fromString(range));
        }
        printer->setCopyCount(copies);
        printer->setCollateCopies(collate);
        return printer;
    }

    static int pdfPages(const QString& path, QString* info = nullptr)
    {
        QString output;
        if (folidex::test::run(QStringLiteral("pdfinfo"), { path }, &output) != 0)
            return -1;
        if (info)
            *info = output;
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(output);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    // Each printed page rendered by poppler at 30 dpi: the dark area's bounding box.
    QList<QRect> darkBoxes(const QString& path)
    {
        const QString prefix = dir.filePath(QStringLiteral("render-%1").arg(++renders));
        if (folidex::test::run(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-gray"), path, prefix }) != 0)
            return {};
        QList<QRect> boxes;
        const QStringList files = QDir(dir.path()).entryList({ QFileInfo(prefix).fileName() + QStringLiteral("-*.pgm") }, QDir::Files, QDir::Name);
        for (const QString& name : files) {
            const QImage image(dir.filePath(name));
            QRect box;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (qGray(image.pixel(x, y)) < 100)
                        box |= QRect(x, y, 1, 1);
                }
            }
            boxes << box;
        }
        return boxes;
    }
    int renders = 0;

    // The bar widths of the printed pages, relative to the widest possible bar (page 5): 2, 3, 4 for
    // pages 2-4. Width ratios survive any fitting scale.
    static QList<int> barNumbers(const QList<QRect>& boxes, int fivePageWidth)
    {
        QList<int> result;
        for (const QRect& box : boxes)
            result << qRound(5.0 * box.width() / fivePageWidth);
        return result;
    }

private slots:
    void initTestCase()
    {
        fixture = dir.filePath(QStringLiteral("bars.pdf"));
        QVERIFY(writeFixture(fixture));
        textFixture = dir.filePath(QStringLiteral("text.pdf"));
        QVERIFY(folidex::test::writePdf(textFixture, 5));
    }

    // Printing to a file writes the chosen pages of the document itself: their own size, their
    // text as text, no pictures, in the order and number of copies asked for.
    void fileGetsTheDocumentsOwnPages_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("collate");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("range") << "2-4" << 1 << true << QStringList { "Page 2", "Page 3", "Page 4" };
        QTest::newRow("collated copies") << "2-3" << 2 << true << QStringList { "Page 2", "Page 3", "Page 2", "Page 3" };
        QTest::newRow("uncollated copies") << "2-3" << 2 << false << QStringList { "Page 2", "Page 2", "Page 3", "Page 3" };
        QTest::newRow("whole file") << "" << 1 << true << QStringList { "Page 1", "Page 2", "Page 3", "Page 4", "Page 5" };
    }
    void fileGetsTheDocumentsOwnPages()
    {
        QFETCH(QString, range);
        QFETCH(int, copies);
        QFETCH(bool, collate);
        QFETCH(QStringList, expected);
        const QString out = dir.filePath(QStringLiteral("copy-%1.pdf").arg(QTest::currentDataTag()));
        auto printer = pdfPrinter(out, range, copies, collate);
        QList<int> seen;
        QString error;
        const auto result = WSPrintJob::print(
            printer.get(), textFixture, QString(), [&seen](int done, int total) {
                seen << done << total;
                return true;
            },
            &error);
        QCOMPARE(result, WSPrintJob::Printed);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(seen.size(), expected.size() * 2);
        QCOMPARE(seen.last(), int(expected.size()));
        QString info;
        QCOMPARE(pdfPages(out, &info), int(expected.size()));
        QVERIFY2(info.contains(QStringLiteral("Page size:       612 x 792 pts (letter)")), qPrintable(info));
        QVERIFY(folidex::test::qpdfCheck(out));
        const QStringList text = folidex::test::pdfToText(out).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        QStringList pages;
        for (const QString& page : text) {
            if (!page.trimmed().isEmpty())
                pages << page.trimmed();
        }
        QCOMPARE(pages, expected);
        QString images;
        folidex::test::run(QStringLiteral("pdfimages"), { QStringLiteral("-list"), out }, &images);
        QCOMPARE(images.count(QLatin1Char('\n')), 2); // the two header lines only
        QVERIFY(QFileInfo(out).size() < 8 * 1024);
    }

    // On paper, each page is rendered and fitted to the printable area without stretching,
    // centred.
    void renderedPagesFitThePaper()
    {
        const QString all = dir.filePath(QStringLiteral("rendered.pdf"));
        {
            QPdfWriter writer(all);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setResolution(150);
            QString error;
            QCOMPARE(WSPrintJob::paint(&writer, fixture, QString(), { 0, 1, 2, 3, 4, 5 }, {}, &error), WSPrintJob::Printed);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        }
        QString info;
        QCOMPARE(pdfPages(all, &info), 6);
        QVERIFY2(info.contains(QStringLiteral("(A4)")), qPrintable(info));
        const QList<QRect> allBoxes = darkBoxes(all);
        QCOMPARE(allBoxes.size(), 6);
        const int five = allBoxes.at(4).width();
        QCOMPARE(barNumbers(allBoxes.mid(0, 5), five), (QList<int> { 1, 2, 3, 4, 5 }));

        // The landscape page keeps its proportions on portrait paper: as wide as the printable
        // area, centred, 595/842 as high as wide.
        const QRect landscape = allBoxes.at(5);
        QVERIFY(qAbs(double(landscape.height()) / landscape.width() - 595.0 / 842.0) < 0.03);
        const QImage sheet(dir.filePath(QStringLiteral("render-%1-6.pgm").arg(renders)));
        QVERIFY(qAbs(landscape.center().y() - sheet.height() / 2) <= 2);
    }

    // Pages are rendered at the device's resolution, never above it, and at most 300 dpi.
    void renderedAtThePrintersResolution_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<int>("rendered");
        QTest::newRow("72 dpi") << 72 << 72;
        QTest::newRow("200 dpi") << 200 << 200;
        QTest::newRow("1200 dpi") << 1200 << 300;
    }
    void renderedAtThePrintersResolution()
    {
        QFETCH(int, resolution);
        QFETCH(int, rendered);
        const QString out = dir.filePath(QStringLiteral("dpi-%1.pdf").arg(resolution));
        {
            QPdfWriter writer(out);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setResolution(resolution);
            QCOMPARE(WSPrintJob::paint(&writer, textFixture, QString(), { 0 }, {}, nullptr), WSPrintJob::Printed);
        }
        // pdfimages: "page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio"
        QString list;
        QCOMPARE(folidex::test::run(QStringLiteral("pdfimages"), { QStringLiteral("-list"), out }, &list), 0);
        const QStringList lines = list.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        const QStringList columns = lines.at(2).simplified().split(QLatin1Char(' '));
        QVERIFY2(qAbs(columns.at(12).toInt() - rendered) <= 2, qPrintable(list));
    }

    // Printing for a 300 dpi printer holds two sheets at most (one drawn while the one before it
    // is sent; an A4 sheet is about 33 MB), and a sheet drawn again for a later page keeps nothing
    // of the page it held: black pages, then a page with nothing on it, print that page white.
    void sheetsHeldAndDrawnAgain()
    {
        const QString black = dir.filePath(QStringLiteral("black-then-white.pdf"));
        QList<folidex::test::ContentPage> pages;
        for (int k = 0; k < 6; ++k)
            pages << folidex::test::ContentPage(QSizeF(612, 792), "0 g 0 0 612 792 re f");
        pages << folidex::test::ContentPage(QSizeF(612, 792), "");
        QVERIFY(folidex::test::writeContentPdf(black, pages));
        const QString out = dir.filePath(QStringLiteral("sheets.pdf"));
        // Resident memory now, in bytes (sheets are mapped on their own and given back when freed).
        auto resident = [] {
            QFile statm(QStringLiteral("/proc/self/statm"));
            if (!statm.open(QIODevice::ReadOnly))
                return qint64(0);
            const QList<QByteArray> fields = statm.readAll().split(' ');
            return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : qint64(0);
        };
        qint64 before = 0;
        std::atomic<qint64> most { 0 };
        qint64 sheetBytes = 0;
        {
            QPdfWriter writer(out);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setResolution(300);
            const QSize paper = writer.pageLayout().paintRectPixels(300).size();
            // A letter page fitted to the A4 paper's width.
            sheetBytes = qint64(paper.width()) * qint64(paper.width() * 792 / 612) * 4;
            before = resident();
            // The memory held is watched all along (the sheets ahead are drawn between two pages).
            std::atomic<bool> printing { true };
            std::unique_ptr<QThread> watch(QThread::create([&] {
                while (printing) {
                    most = qMax(most.load(), resident() - before);
                    QThread::msleep(2);
                }
            }));
            watch->start();
            const auto result = WSPrintJob::paint(&writer, black, QString(), { 0, 1, 2, 3, 4, 5, 6 }, {}, nullptr);
            printing = false;
            QVERIFY(watch->wait(5000));
            QCOMPARE(result, WSPrintJob::Printed);
        }
        QVERIFY2(most < 3 * sheetBytes, qPrintable(QStringLiteral("%1 MB held, a sheet is %2 MB").arg(most.load() >> 20).arg(sheetBytes >> 20)));
        const QList<QRect> boxes = darkBoxes(out);
        QCOMPARE(boxes.size(), 7);
        QVERIFY(!boxes.at(5).isEmpty());
        QVERIFY2(boxes.at(6).isEmpty(), qPrintable(QStringLiteral("dark area on the empty page: %1,%2 %3x%4").arg(boxes.at(6).x()).arg(boxes.at(6).y()).arg(boxes.at(6).width()).arg(boxes.at(6).height())));
    }

    // A cancelled print leaves the earlier file byte for byte, and nothing beside it.
    void cancelKeepsExistingFile()
    {
        const QString folder = dir.filePath(QStringLiteral("cancel"));
        QVERIFY(QDir().mkpath(folder));
        const QString out = folder + QStringLiteral("/keep.pdf");
        {
            QFile f(out);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier contents");
        }
        auto printer = pdfPrinter(out, QString());
        QString error;
        const auto result = WSPrintJob::print(
            printer.get(), fixture, QString(), [](int done, int) { return done < 2; },
            &error);
        QCOMPARE(result, WSPrintJob::Cancelled);
        QCOMPARE(readAll(out), QByteArray("earlier contents"));
        QCOMPARE(printer->outputFileName(), out);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList { QStringLiteral("keep.pdf") });
    }

    // A file that cannot be written whole (a full disk, a size limit, a read-only file) leaves
    // the existing file as it was and nothing beside it, and says why.
    void unwritableFileKeepsTheOldOne_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("disk full") << "full" << QStringLiteral("打印失败：磁盘空间不足，文件“old.pdf”保持不变。");
        QTest::newRow("file size limit") << "limit" << QStringLiteral("打印失败：磁盘空间不足，文件“old.pdf”保持不变。");
        QTest::newRow("read-only file") << "read-only" << QStringLiteral("打印失败：没有写入权限，文件“old.pdf”保持不变。");
    }
    void unwritableFileKeepsTheOldOne()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        const QString folder = dir.filePath(QStringLiteral("fault-") + fault);
        QVERIFY(QDir().mkpath(folder));
        const QString out = folder + QStringLiteral("/old.pdf");
        QVERIFY(QFile::copy(textFixture, out));
        QVERIFY(QFile::setPermissions(out, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QByteArray before = readAll(out);
        auto printer = pdfPrinter(out, QString());
        QString error;
        WSPrintJob::Result result;
        if (fault == QLatin1String("full")) {
            ws_atomic_set_write_hook([](int) { return ENOSPC; });
            result = WSPrintJob::print(printer.get(), fixture, QString(), {}, &error);
            ws_atomic_set_write_hook(nullptr);
        } else if (fault == QLatin1String("limit")) {
            // The system's own refusal: writes past the limit fail with EFBIG.
            struct rlimit old;
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
            const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = old;
            small.rlim_cur = 1024;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
            result = WSPrintJob::print(printer.get(), fixture, QString(), {}, &error);
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldSignal);
        } else {
            QVERIFY(QFile::setPermissions(out, QFileDevice::ReadOwner));
            result = WSPrintJob::print(printer.get(), fixture, QString(), {}, &error);
        }
        QCOMPARE(result, WSPrintJob::Failed);
        QCOMPARE(error, message);
        QCOMPARE(readAll(out), before);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList { QStringLiteral("old.pdf") });
    }

    void failures()
    {
        const QString out = dir.filePath(QStringLiteral("fail.pdf"));
        const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
        QVERIFY(folidex::test::qpdfEncrypt(fixture, locked, QStringLiteral("user"), QStringLiteral("owner"), 256));
        const QString damaged = dir.filePath(QStringLiteral("damaged.pdf"));
        {
            QFile f(damaged);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.7\nnothing here\n");
        }
        struct Case
        {
            QString path;
            QString password;
            QString range;
            QString message;
        };
        const QList<Case> cases {
            { locked, QString(), QString(), QStringLiteral("文件需要密码，无法打印。") },
            { damaged, QString(), QString(), QStringLiteral("无法读取文件，打印失败。") },
            { dir.filePath(QStringLiteral("missing.pdf")), QString(), QString(), QStringLiteral("文件不存在，无法打印。") },
            { fixture, QString(), QStringLiteral("9-12"), QStringLiteral("所选页面范围内没有页面。") },
        };
        for (const Case& c : cases) {
            auto printer = pdfPrinter(out, c.range);
            QString error;
            QCOMPARE(WSPrintJob::print(printer.get(), c.path, c.password, {}, &error), WSPrintJob::Failed);
            QCOMPARE(error, c.message);
            QVERIFY(!QFile::exists(out));
        }
        // With its password the protected file prints.
        auto printer = pdfPrinter(out, QStringLiteral("1"));
        QCOMPARE(WSPrintJob::print(printer.get(), locked, QStringLiteral("user"), {}, nullptr), WSPrintJob::Printed);
        QCOMPARE(pdfPages(out), 1);
    }

    // From the window's entry point: the dialog's choices, the work on a worker thread with
    // progress, the result signalled; a file name with "#", "%" and Chinese in URL form.
    void printPdfThroughHelper()
    {
        const QString source = dir.filePath(QStringLiteral("中文 #1 100%.pdf"));
        QVERIFY(QFile::copy(fixture, source));
        const QString out = dir.filePath(QStringLiteral("helper out.pdf"));
        int askedPages = 0;
        WSFileHelper::setPrintDialogRunner([&](QPrinter* printer, int pageCount) {
            askedPages = pageCount;
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(out);
            printer->setPageSize(QPageSize(QPageSize::A4));
            printer->setPrintRange(QPrinter::PageRange);
            printer->setPageRanges(QPageRanges::fromString(QStringLiteral("2-4")));
            return true;
        });
        WSFileHelper* helper = WSFileHelper::instance();
        QSignalSpy progress(helper, &WSFileHelper::printProgress);
        QSignalSpy finished(helper, &WSFileHelper::printFinished);
        helper->printPDF(QUrl::fromLocalFile(source).toString(QUrl::FullyEncoded));
        QVERIFY(helper->isPrinting());
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().at(0).toInt(), int(WSPrintJob::Printed));
        QVERIFY(!helper->isPrinting());
        QCOMPARE(progress.count(), 3);
        QCOMPARE(askedPages, 6);
        QCOMPARE(helper->lastPrintPath(), source);
        QCOMPARE(pdfPages(out), 3);

        // Declined in the dialog: nothing printed.
        QFile::remove(out);
        WSFileHelper::setPrintDialogRunner([](QPrinter*, int) { return false; });
        helper->printPDF(source);
        QVERIFY(!helper->isPrinting());
        QVERIFY(!QFile::exists(out));
        WSFileHelper::setPrintDialogRunner({});
    }

    // Cancelling the job on its thread stops it after the page being painted.
    void cancelRunningJob()
    {
        const QString many = dir.filePath(QStringLiteral("many.pdf"));
        QVERIFY(folidex::test::writePdf(many, 40));
        const QString out = dir.filePath(QStringLiteral("many-out.pdf"));
        WSPrintJob job;
        QSignalSpy finished(&job, &WSPrintJob::finished);
        // Cancelled from the print thread itself, inside the progress report of the first page:
        // a queued call could arrive after a fast job has already finished.
        connect(
            &job, &WSPrintJob::progress, &job, [&job](int done, int) {
                if (done == 1)
                    job.cancel();
            },
            Qt::DirectConnection);
        job.start(pdfPrinter(out, QString()), many, QString());
        QVERIFY(job.isRunning());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().at(0).toInt(), int(WSPrintJob::Cancelled));
        QVERIFY(!QFile::exists(out));
    }
};

FOLIDEX_TEST_MAIN(TestPrint)
#include "tst_print.moc"
