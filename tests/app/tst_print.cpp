// Printing to a PDF file: the chosen pages, fitted without stretching, the copies, cancelling and
// failures; checked with poppler (pdfinfo, pdftoppm), not with the code that printed.
#include "TestSupport.h"
#include "../document/ContentPdf.h"
#include "WSFileHelper.h"
#include "WSPrintJob.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageRanges>
#include <QPrinter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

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
        if (folidex::test::run(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("30"),
                                                             QStringLiteral("-gray"), path, prefix }) != 0)
            return {};
        QList<QRect> boxes;
        const QStringList files = QDir(dir.path()).entryList({ QFileInfo(prefix).fileName() + QStringLiteral("-*.pgm") },
                                                             QDir::Files, QDir::Name);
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
    }

    void pageRangeToPdf()
    {
        const QString out = dir.filePath(QStringLiteral("range.pdf"));
        auto printer = pdfPrinter(out, QStringLiteral("2-4"));
        QList<int> seen;
        QString error;
        const auto result = WSPrintJob::print(printer.get(), fixture, QString(), [&seen](int done, int total) {
            seen << done << total;
            return true;
        }, &error);
        QCOMPARE(result, WSPrintJob::Printed);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(seen, (QList<int> { 1, 3, 2, 3, 3, 3 }));
        QString info;
        QCOMPARE(pdfPages(out, &info), 3);
        QVERIFY2(info.contains(QStringLiteral("(A4)")), qPrintable(info));
        QVERIFY(folidex::test::qpdfCheck(out));

        // The whole fixture once more for the reference width of page 5.
        const QString all = dir.filePath(QStringLiteral("all.pdf"));
        auto allPrinter = pdfPrinter(all, QString());
        QCOMPARE(WSPrintJob::print(allPrinter.get(), fixture, QString(), {}, nullptr), WSPrintJob::Printed);
        QCOMPARE(pdfPages(all), 6);
        const QList<QRect> allBoxes = darkBoxes(all);
        QCOMPARE(allBoxes.size(), 6);
        const int five = allBoxes.at(4).width();
        QCOMPARE(barNumbers(allBoxes.mid(0, 5), five), (QList<int> { 1, 2, 3, 4, 5 }));
        QCOMPARE(barNumbers(darkBoxes(out), five), (QList<int> { 2, 3, 4 }));

        // The landscape page keeps its proportions on portrait paper: as wide as the printable
        // area, centred, 595/842 as high as wide.
        const QRect landscape = allBoxes.at(5);
        QVERIFY(qAbs(double(landscape.height()) / landscape.width() - 595.0 / 842.0) < 0.03);
        const QImage sheet(dir.filePath(QStringLiteral("render-1-6.pgm")));
        QVERIFY(qAbs(landscape.center().y() - sheet.height() / 2) <= 2);
    }

    // Copies the PDF printer cannot make itself are painted, collated or not.
    void copies_data()
    {
        QTest::addColumn<bool>("collate");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("collated") << true << QList<int> { 2, 3, 2, 3 };
        QTest::newRow("uncollated") << false << QList<int> { 2, 2, 3, 3 };
    }
    void copies()
    {
        QFETCH(bool, collate);
        QFETCH(QList<int>, expected);
        const QString out = dir.filePath(QStringLiteral("copies-%1.pdf").arg(collate));
        auto printer = pdfPrinter(out, QStringLiteral("2-3"), 2, collate);
        QVERIFY(!printer->supportsMultipleCopies());
        QCOMPARE(WSPrintJob::print(printer.get(), fixture, QString(), {}, nullptr), WSPrintJob::Printed);
        QCOMPARE(pdfPages(out), 4);
        const QList<QRect> boxes = darkBoxes(out);
        QCOMPARE(boxes.size(), 4);
        // The first sheet is page 2 either way: its bar is two fifths of page 5's.
        QCOMPARE(barNumbers(boxes, boxes.at(0).width() * 5 / 2), expected);
    }

    // A cancelled print leaves the earlier file byte for byte, and no temporary file behind.
    void cancelKeepsExistingFile()
    {
        const QString out = dir.filePath(QStringLiteral("keep.pdf"));
        {
            QFile f(out);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier contents");
        }
        auto printer = pdfPrinter(out, QString());
        QString error;
        const auto result = WSPrintJob::print(printer.get(), fixture, QString(), [](int done, int) { return done < 2; },
                                              &error);
        QCOMPARE(result, WSPrintJob::Cancelled);
        QCOMPARE(readAll(out), QByteArray("earlier contents"));
        QCOMPARE(printer->outputFileName(), out);
        QCOMPARE(QDir(dir.path()).entryList({ QStringLiteral(".keep.pdf*") }, QDir::Files | QDir::Hidden), QStringList());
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
        struct Case {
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
        connect(&job, &WSPrintJob::progress, &job, [&job](int done, int) {
            if (done == 1)
                job.cancel();
        });
        job.start(pdfPrinter(out, QString()), many, QString());
        QVERIFY(job.isRunning());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().at(0).toInt(), int(WSPrintJob::Cancelled));
        QVERIFY(!QFile::exists(out));
    }
};

FOLIDEX_TEST_MAIN(TestPrint)
#include "tst_print.moc"
