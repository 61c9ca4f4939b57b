// Rendering, search and opening figures of the reading road, for bench/run_bench.sh.
//
//   folidex_bench gen <folder>                  writes text1000.pdf, mixed50.pdf and big2000.pdf
//   folidex_bench render <file> <page> <zoom>   open, render one page to its cache file
//   folidex_bench search <file> <text>          open, extract and search every page
//   folidex_bench open <file>                   open until page 1's image exists
// Each prints the milliseconds of the work itself (the Qt start-up is not counted).
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSPrompt.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTextStream>
#include <cmath>
#include <cstdio>

namespace {

struct QuietPrompt : WSPrompt {
    void warn(const QString&) override {}
    void warning(const QString&, const QString&) override {}
};

struct Page {
    QByteArray content;
    bool image = false;
};

bool writePdf(const QString& path, const QList<Page>& pages, double w = 612, double h = 792)
{
    QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    QList<qint64> offsets;
    auto reserve = [&]() { offsets.append(-1); return int(offsets.size()); };
    auto begin = [&](int n) { offsets[n - 1] = out.size(); out += QByteArray::number(n) + " 0 obj\n"; };
    auto end = [&]() { out += "\nendobj\n"; };
    auto ref = [](int n) { return QByteArray::number(n) + " 0 R"; };
    const int catalog = reserve(), pagesObj = reserve(), font = reserve(), image = reserve();
    QList<int> pageNums, contentNums;
    for (int i = 0; i < pages.size(); ++i) {
        pageNums << reserve();
        contentNums << reserve();
    }
    begin(font);
    out += "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>";
    end();
    // A 512 x 512 photo-like image (smooth gradients and noise), uncompressed.
    QByteArray pixels;
    pixels.reserve(512 * 512 * 3);
    QRandomGenerator rng(7);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const int n = int(rng.bounded(24));
            pixels += char((x / 2 + n) & 0xff);
            pixels += char((y / 2 + n) & 0xff);
            pixels += char((int(128 + 100 * std::sin((x + y) / 40.0)) + n) & 0xff);
        }
    begin(image);
    out += "<< /Type /XObject /Subtype /Image /Width 512 /Height 512 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length "
        + QByteArray::number(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream";
    end();
    for (int i = 0; i < pages.size(); ++i) {
        begin(contentNums.at(i));
        out += "<< /Length " + QByteArray::number(pages.at(i).content.size()) + " >>\nstream\n" + pages.at(i).content
            + "\nendstream";
        end();
        begin(pageNums.at(i));
        out += "<< /Type /Page /Parent " + ref(pagesObj) + " /MediaBox [0 0 " + QByteArray::number(w) + " "
            + QByteArray::number(h) + "] /Contents " + ref(contentNums.at(i)) + " /Resources << /Font << /F1 "
            + ref(font) + " >> /XObject << /Im1 " + ref(image) + " >> >> >>";
        end();
    }
    begin(pagesObj);
    out += "<< /Type /Pages /Count " + QByteArray::number(pages.size()) + " /Kids [";
    for (int n : pageNums)
        out += ref(n) + " ";
    out += "] >>";
    end();
    begin(catalog);
    out += "<< /Type /Catalog /Pages " + ref(pagesObj) + " >>";
    end();
    const qint64 xref = out.size();
    out += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 off : offsets)
        out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root " + ref(catalog)
        + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(out) == out.size();
}

QByteArray textPage(int page)
{
    static const char* words[] = { "lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit",
                                   "sed", "do", "eiusmod", "tempor", "incididunt", "labore", "magna", "aliqua" };
    QByteArray c = "BT /F1 11 Tf 14 TL 56 740 Td\n";
    QRandomGenerator rng { quint32(page) };
    for (int line = 0; line < 48; ++line) {
        QByteArray text;
        while (text.size() < 85)
            text += QByteArray(words[rng.bounded(16)]) + ' ';
        if (line == 10)
            text += "needle ";
        c += "(" + text + ") Tj T*\n";
    }
    return c + "ET";
}

QByteArray mixedPage(int page)
{
    QByteArray c = "q 300 0 0 300 56 420 cm /Im1 Do Q\n";
    QRandomGenerator rng { quint32(page) + 1000 };
    // Vector art: filled and stroked curves.
    for (int i = 0; i < 150; ++i) {
        const int x = int(rng.bounded(500)) + 40, y = int(rng.bounded(350)) + 40;
        c += "0." + QByteArray::number(rng.bounded(10)) + " 0." + QByteArray::number(rng.bounded(10)) + " 0."
            + QByteArray::number(rng.bounded(10)) + " rg " + QByteArray::number(x) + " " + QByteArray::number(y)
            + " m " + QByteArray::number(x + 40) + " " + QByteArray::number(y + 60) + " " + QByteArray::number(x + 80)
            + " " + QByteArray::number(y - 30) + " " + QByteArray::number(x + 120) + " " + QByteArray::number(y + 10)
            + " c h f\n";
        c += "1 w 0 0 0 RG " + QByteArray::number(x) + " " + QByteArray::number(y) + " m "
            + QByteArray::number(x + 60) + " " + QByteArray::number(y + 90) + " l S\n";
    }
    c += "BT /F1 11 Tf 14 TL 56 380 Td\n";
    for (int line = 0; line < 20; ++line)
        c += "(mixed page " + QByteArray::number(page) + " line " + QByteArray::number(line) + " needle) Tj T*\n";
    return c + "ET";
}

int generate(const QString& folder)
{
    QList<Page> text, mixed, big;
    for (int i = 0; i < 1000; ++i)
        text.append({ textPage(i) });
    for (int i = 0; i < 50; ++i)
        mixed.append({ mixedPage(i), true });
    for (int i = 0; i < 2000; ++i)
        big.append({ textPage(i % 100) });
    const bool ok = writePdf(folder + "/text1000.pdf", text) && writePdf(folder + "/mixed50.pdf", mixed)
        && writePdf(folder + "/big2000.pdf", big);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QtMessageHandler quiet = [](QtMsgType, const QMessageLogContext&, const QString&) {};
    qInstallMessageHandler(quiet);
    QuietPrompt prompt;
    WSPrompt::setInstance(&prompt);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args.at(1) == "gen")
        return generate(args.at(2));
    if (args.size() < 3)
        return 2;

    const QString mode = args.at(1);
    const QString file = QFileInfo(args.at(2)).absoluteFilePath();
    QElapsedTimer timer;
    timer.start();
    WSDocument doc(WSMupdfManager::instance()->baseContext(), nullptr);
    if (doc.openDocument(QUrl::fromLocalFile(file), QString()) <= 0)
        return 3;
    const qint64 opened = timer.nsecsElapsed();
    if (mode == "render" || mode == "open") {
        const int page = mode == "open" ? 0 : args.value(3).toInt() - 1;
        const double zoom = mode == "open" ? 1.0 : args.value(4).toDouble();
        const QSizeF size = doc.getPageSize(page);
        const float w = float(size.width() * zoom), h = float(size.height() * zoom);
        doc.clearImgCache();
        // The render worker's path: the image first (the page's text follows it).
        const WSDocument::RenderOutcome out
            = doc.renderCached(page, 1.5f, false, w, h, 0, 0, w, h, doc.contentEpoch());
        if (out.image.isNull() || !QFile::exists(doc.getImageCachePath(page, 1.5f, false, w, h, 0, 0)))
            return 4;
    } else if (mode == "search") {
        doc.search(args.value(3, QStringLiteral("needle")));
        if (doc.searchResults.isEmpty())
            return 5;
    } else {
        return 2;
    }
    const qint64 total = timer.nsecsElapsed();
    std::printf("%.1f %.1f\n", total / 1e6, opened / 1e6);
    doc.clearImgCache();
    return 0;
}
