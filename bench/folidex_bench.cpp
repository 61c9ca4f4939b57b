// folidex-bench: the reading and saving road of the application as a whole process, over the same
// library code the application uses, so bench/run_bench.sh can time it beside the reference
// tools run the same way.
//
//   folidex-bench start                               start-up alone (the runtime and MuPDF's context)
//   folidex-bench gen <folder>                        writes book500.pdf, book1000.pdf, book2000.pdf
//   folidex-bench image <file> <page> <zoom> jpeg|pnm <out>
//                                                     open, one page's image and its text, written out
//   folidex-bench open <file> <out.pnm>               open until page 1's image and text exist, as the
//                                                     window shows it: page 1's annotations are
//                                                     imported first, the other pages' follow in the
//                                                     event loop afterwards (not timed here)
//   folidex-bench open-paired <file> <runs>           after start-up, in this one process and in turns:
//                                                     our open + page 1's image + its text, then the
//                                                     same with MuPDF alone (open, load page 1, an RGB
//                                                     image at 100 %, its structured text); a fresh
//                                                     document each run, closing not timed; prints
//                                                     "oursMs referenceMs", the medians
//   folidex-bench image-paired <file> <page> <zoom> <runs>
//                                                     one page's image and its text, in this one
//                                                     process and in turns with MuPDF alone (load the
//                                                     page, an RGB image at the zoom, its structured
//                                                     text); each turn on a document opened afresh,
//                                                     the opening not timed; prints "oursMs
//                                                     referenceMs", the medians
//   folidex-bench scroll <file>                       every page in turn as the page view and the
//                                                     thumbnail panel ask for it; prints
//                                                     "idleMB peakMB cacheMB budgetMB textPages"
//   folidex-bench search <file> <text>                prints "longestHoldMs callMs wholeSearchMs hits":
//                                                     the longest time the calling thread was held
//                                                     while the worker searched, the search call
//                                                     itself, the search to its end
//   folidex-bench fonts                               prints "buildMs families": the font catalogue
//                                                     built from the installed fonts (fontconfig's
//                                                     own start included), as main does at start
//   folidex-bench save <file> <items>                 adds rectangles on as many pages and saves
//   folidex-bench sweep <file> <work folder> [pages]  a file from a stranger through everything the
//                                                     window does with it (tools/sweep.sh runs it,
//                                                     one process a file, under a time limit): open
//                                                     without a password, page sizes, each page's
//                                                     image at a small zoom and its text (the first
//                                                     [pages] only, when given), annotations,
//                                                     outline, a search, a rotation, a rectangle,
//                                                     save as <work folder>/saved.pdf, reopen that.
//                                                     Prints each step; exits 0 when all were done,
//                                                     3 when the file was refused, 6 when saving
//                                                     failed, 7 when the saved file does not open
//
// FOLIDEX_BENCH_NO_DEADLINE=1 lifts the render deadline, for runs under valgrind.
#include "pages/PageImageCache.h"
#include "pages/RenderDeadline.h"
#include "WSFontManager.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSPrintPages.h"
#include "WSPrompt.h"
#include "WSSignData.h"
#include "WSSignType.h"
#include "vesk-util/vesk_font_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace {

struct QuietPrompt : WSPrompt
{
    void warn(const QString&) override { }
    void warning(const QString&, const QString&) override { }
};

double rssMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toDouble() * 4096 / 1048576.0 : 0;
}

const char* kWords[] = { "the", "of", "and", "chapter", "river", "morning", "letters", "quiet", "harbour", "winter",
                         "garden", "promise", "journey", "window", "history", "between", "during", "needle" };

// A book: two embedded subset TrueType fonts, 40 lines of running text a page, a link on every
// page, a photo every tenth page and a note every fiftieth.
bool generateBook(fz_context* ctx, const QString& path, int pages)
{
    const char* serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    const char* sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-";
    bool ok = true;
    pdf_document* doc = nullptr;
    fz_font* body = nullptr;
    fz_font* head = nullptr;
    fz_pixmap* pix = nullptr;
    fz_image* photo = nullptr;
    unsigned char* subsetBody = nullptr;
    unsigned char* subsetHead = nullptr;
    size_t bodyLen = 0, headLen = 0;
    subsetBody = vesk_subSetFont(ctx, serif, alphabet, strlen(alphabet), 0, &bodyLen);
    subsetHead = vesk_subSetFont(ctx, sans, alphabet, strlen(alphabet), 0, &headLen);
    if (!subsetBody || !subsetHead) {
        free(subsetBody);
        free(subsetHead);
        return false;
    }
    QByteArray pixels(256 * 256 * 3, 0);
    QRandomGenerator rng(7);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const int n = int(rng.bounded(24));
            char* p = pixels.data() + (y * 256 + x) * 3;
            p[0] = char((x + n) & 0xff);
            p[1] = char((y + n) & 0xff);
            p[2] = char((int(128 + 100 * std::sin((x + y) / 20.0)) + n) & 0xff);
        }
    const QByteArray out = path.toUtf8();
    // Everything with a destructor is made before MuPDF's error frame.
    QList<QByteArray> contents;
    for (int p = 0; p < pages; ++p) {
        QRandomGenerator words { quint32(p) };
        QByteArray c = "BT /F2 16 Tf 72 740 Td (Chapter " + QByteArray::number(p / 20 + 1) + " page "
            + QByteArray::number(p + 1) + ") Tj ET\nBT /F1 10.5 Tf 13 TL 72 712 Td\n";
        for (int line = 0; line < 40; ++line) {
            QByteArray text;
            while (text.size() < 80)
                text += QByteArray(kWords[words.bounded(18)]) + ' ';
            c += "(" + text + ") Tj T*\n";
        }
        c += "ET\n";
        if (p % 10 == 3)
            c += "q 200 0 0 150 206 40 cm /Im1 Do Q\n";
        contents.append(c);
    }
    fz_var(doc);
    fz_var(body);
    fz_var(head);
    fz_var(pix);
    fz_var(photo);
    fz_try(ctx) {
        doc = pdf_create_document(ctx);
        fz_buffer* bb = fz_new_buffer_from_copied_data(ctx, subsetBody, bodyLen);
        body = fz_new_font_from_buffer(ctx, nullptr, bb, 0, 0);
        fz_drop_buffer(ctx, bb);
        fz_buffer* hb = fz_new_buffer_from_copied_data(ctx, subsetHead, headLen);
        head = fz_new_font_from_buffer(ctx, nullptr, hb, 0, 0);
        fz_drop_buffer(ctx, hb);
        pdf_obj* f1 = pdf_add_simple_font(ctx, doc, body, PDF_SIMPLE_ENCODING_LATIN);
        pdf_obj* f2 = pdf_add_simple_font(ctx, doc, head, PDF_SIMPLE_ENCODING_LATIN);
        // Subset fonts carry a tag before their name, as a producer writes them.
        pdf_obj* both[2] = { f1, f2 };
        for (int i = 0; i < 2; ++i) {
            char tagged[160];
            snprintf(tagged, sizeof tagged, "BKSUB%c+%s", 'A' + i,
                     pdf_to_name(ctx, pdf_dict_get(ctx, both[i], PDF_NAME(BaseFont))));
            pdf_dict_put_name(ctx, both[i], PDF_NAME(BaseFont), tagged);
            pdf_dict_put_name(ctx, pdf_dict_get(ctx, both[i], PDF_NAME(FontDescriptor)), PDF_NAME(FontName), tagged);
        }
        pix = fz_new_pixmap_with_data(ctx, fz_device_rgb(ctx), 256, 256, nullptr, 0, 256 * 3,
                                      reinterpret_cast<unsigned char*>(pixels.data()));
        photo = fz_new_image_from_pixmap(ctx, pix, nullptr);
        pdf_obj* im = pdf_add_image(ctx, doc, photo);
        for (int p = 0; p < pages; ++p) {
            const QByteArray& c = contents.at(p);
            pdf_obj* res = pdf_new_dict(ctx, doc, 2);
            pdf_obj* fonts = pdf_dict_put_dict(ctx, res, PDF_NAME(Font), 2);
            pdf_dict_puts(ctx, fonts, "F1", f1);
            pdf_dict_puts(ctx, fonts, "F2", f2);
            pdf_obj* xobj = pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), 1);
            pdf_dict_puts(ctx, xobj, "Im1", im);
            fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(c.constData()),
                                                            size_t(c.size()));
            pdf_obj* page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, 612, 792), 0, res, buf);
            fz_drop_buffer(ctx, buf);
            pdf_drop_obj(ctx, res);
            // A link to the next page's web address, and now and then a note.
            pdf_obj* annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 2);
            pdf_obj* link = pdf_add_new_dict(ctx, doc, 4);
            pdf_dict_put(ctx, link, PDF_NAME(Type), PDF_NAME(Annot));
            pdf_dict_put(ctx, link, PDF_NAME(Subtype), PDF_NAME(Link));
            pdf_dict_put_rect(ctx, link, PDF_NAME(Rect), fz_make_rect(72, 730, 300, 760));
            pdf_obj* action = pdf_dict_put_dict(ctx, link, PDF_NAME(A), 2);
            pdf_dict_put(ctx, action, PDF_NAME(S), PDF_NAME(URI));
            pdf_dict_put_string(ctx, action, PDF_NAME(URI), "https://example.org/book", 24);
            pdf_array_push(ctx, annots, link);
            pdf_drop_obj(ctx, link);
            if (p % 50 == 7) {
                pdf_obj* note = pdf_add_new_dict(ctx, doc, 5);
                pdf_dict_put(ctx, note, PDF_NAME(Type), PDF_NAME(Annot));
                pdf_dict_put(ctx, note, PDF_NAME(Subtype), PDF_NAME(Text));
                pdf_dict_put_rect(ctx, note, PDF_NAME(Rect), fz_make_rect(540, 700, 560, 720));
                pdf_dict_put_text_string(ctx, note, PDF_NAME(Contents), "A reader's note");
                pdf_dict_put(ctx, note, PDF_NAME(P), page);
                pdf_array_push(ctx, annots, note);
                pdf_drop_obj(ctx, note);
            }
            pdf_insert_page(ctx, doc, -1, page);
            pdf_drop_obj(ctx, page);
        }
        pdf_write_options opts = pdf_default_write_options;
        opts.do_compress = 1;
        opts.do_compress_fonts = 1;
        pdf_save_document(ctx, doc, out.constData(), &opts);
    }
    fz_always(ctx) {
        fz_drop_image(ctx, photo);
        fz_drop_pixmap(ctx, pix);
        fz_drop_font(ctx, body);
        fz_drop_font(ctx, head);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx)
        ok = false;
    free(subsetBody);
    free(subsetHead);
    return ok;
}

// Raw pixels as mutool writes them. Converted row by row here: QImage's own conversion of a large
// image starts a pool of threads, which is no work of the page view.
bool writePnm(const QImage& image, const QString& path)
{
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        return false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    const int w = image.width(), h = image.height();
    const QByteArray header = "P6\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n";
    if (f.write(header) != header.size())
        return false;
    // Converted in bands of rows into one reused buffer and written a band at a time, as the
    // reference's writer does: a buffer the size of the whole image would cost a new process
    // as many page faults as the image itself.
    const int bandRows = qBound(1, (256 * 1024) / qMax(1, w * 3), qMax(1, h));
    QByteArray band(qsizetype(bandRows) * w * 3, Qt::Uninitialized);
    for (int y = 0; y < h; y += bandRows) {
        const int rows = qMin(bandRows, h - y);
        char* out = band.data();
        for (int r = 0; r < rows; ++r) {
            const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y + r));
            for (int x = 0; x < w; ++x) {
                const QRgb px = in[x];
                *out++ = char(qRed(px));
                *out++ = char(qGreen(px));
                *out++ = char(qBlue(px));
            }
        }
        const qint64 bytes = qint64(rows) * w * 3;
        if (f.write(band.constData(), bytes) != bytes)
            return false;
    }
    return true;
}

// One page as the page view gets it: its image at the zoom, then its text.
QImage pageWork(WSDocument& doc, int page, double zoom)
{
    // As the window lays out at open: the page view takes the sizes known before the page tree
    // is walked whole (the first pages' own, page 1's for the rest); the walk follows the first
    // image in the event loop and is not timed here, as in the open.
    const QSizeF size = doc.provisionalPageSize(page);
    const float w = float(size.width() * zoom), h = float(size.height() * zoom);
    const QImage image = doc.renderPageToImage(page, zoom, false, w, h, 0, 0, w, h);
    doc.ensurePageText(page);
    return image;
}

// The reference: the same work with MuPDF alone, opening the file included when `timeOpen`
// (else only the page: loading it, its image at `zoom` and its text). Returns the time in ns, or -1.
qint64 referenceOpen(fz_context* ctx, const char* path, int pageNumber = 0, float zoom = 1, bool timeOpen = true)
{
    fz_document* doc = nullptr;
    fz_page* page = nullptr;
    fz_pixmap* pix = nullptr;
    fz_stext_page* text = nullptr;
    qint64 ns = -1;
    QElapsedTimer clock;
    fz_var(doc);
    fz_var(page);
    fz_var(pix);
    fz_var(text);
    fz_var(ns);
    clock.start();
    fz_try(ctx) {
        doc = fz_open_document(ctx, path);
        if (!timeOpen)
            clock.start();
        page = fz_load_page(ctx, doc, pageNumber);
        pix = fz_new_pixmap_from_page(ctx, page, fz_scale(zoom, zoom), fz_device_rgb(ctx), 0);
        text = fz_new_stext_page_from_page(ctx, page, nullptr);
        ns = clock.nsecsElapsed();
    }
    fz_always(ctx) {
        fz_drop_stext_page(ctx, text);
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx)
        ns = -1;
    return ns;
}

void step(const char* what, const QString& detail = QString())
{
    std::printf("%s %s\n", what, detail.toUtf8().constData());
    std::fflush(stdout);
}

// What the window does with a file it is given; the copy in `work` is opened, as rotating saves
// into the open file.
int sweep(const QString& original, const QString& work, int pageLimit)
{
    fz_context* base = WSMupdfManager::instance()->baseContext();
    const QString copy = work + QStringLiteral("/input.pdf");
    const QString saved = work + QStringLiteral("/saved.pdf");
    QFile::remove(copy);
    QFile::remove(saved);
    if (!QFile::copy(original, copy))
        return 2;
    int pages = 0;
    {
        WSDocument doc(base, nullptr);
        QObject::connect(&doc, &WSDocument::errorOccurred,
                         [](const QString& m) { std::fprintf(stderr, "error: %s\n", m.toUtf8().constData()); });
        QObject::connect(&doc, &WSDocument::pageFailureNotice,
                         [](const QString& m) { std::fprintf(stderr, "page: %s\n", m.toUtf8().constData()); });
        const int opened = doc.openDocument(QUrl::fromLocalFile(copy), QString());
        step("open", QString::number(opened));
        if (opened <= 0)
            return 3;
        pages = doc.getPageCount();
        step("pages", QString::number(pages));
        for (int p = 0; p < pages; ++p) {
            const QSizeF size = doc.getPageSize(p);
            if (!(size.width() > 0 && size.height() > 0 && size.width() < 1e6 && size.height() < 1e6))
                step("bad-size", QStringLiteral("%1 %2x%3").arg(p).arg(size.width()).arg(size.height()));
        }
        step("max", QStringLiteral("%1x%2").arg(doc.getMaxWidth()).arg(doc.getMaxHeight()));
        const int shown = pageLimit > 0 ? qMin(pages, pageLimit) : pages;
        for (int p = 0; p < shown; ++p) {
            // As the render worker does: the image through the cache, then the text, then the
            // page's annotations as the page view asks for them.
            const QSizeF size = doc.getPageSize(p);
            const float scale = 0.25f;
            const float w = float(qBound(1.0, size.width() * scale, 4000.0));
            const float h = float(qBound(1.0, size.height() * scale, 4000.0));
            const PageRenderer::RenderOutcome out = doc.renderer().renderCached(p, scale, false, w, h, 0, 0, float(size.width()), float(size.height()),
                                                                                doc.contentEpoch());
            if (out.failed)
                step("render-failed", QString::number(p) + QLatin1Char(' ') + out.error);
            const QString textError = doc.tryLoadTextInfo(nullptr, p);
            if (!textError.isEmpty())
                step("text-failed", QString::number(p) + QLatin1Char(' ') + textError);
            doc.ensurePageText(p);
            doc.ensurePageImported(p);
            doc.getSignDataWithPage(p);
            doc.getFormDataWithPage(p);
        }
        const float tw = 120;
        doc.getCachedPageImage(0, 0.2f, true, tw, tw, 0, 0, tw, tw);
        step("rendered", QString::number(shown));
        doc.finishImport();
        int items = 0;
        for (int p = 0; p < pages; ++p)
            items += int(doc.getSignDataWithPage(p).size());
        step("annotations", QString::number(items));
        step("outline", QString::number(doc.wsGetOutline().size()));
        doc.outlineModel();
        doc.search(QStringLiteral("the"));
        doc.waitForSearch();
        QCoreApplication::processEvents();
        step("search", QString::number(doc.searchHitCount()));
        doc.clearSearch();
        doc.updatePageRotate(0, 0, WSDocument::AllIndices, 90);
        step("rotate", QString::number(doc.getPageCount()));
        if (doc.getPageCount() > 0) {
            const QSizeF size = doc.getPageSize(0);
            WSSignData* item = doc.createSignData();
            item->setSignType(WSSignType::AnnotRectData);
            item->setPageNumber(0);
            item->setPageSize(size);
            item->setRectInPDF(QRectF(10, 10, 50, 30));
            item->setAuthor(QStringLiteral("sweep"));
            item->setFillColor(QStringLiteral("#FF0000"));
            item->setTmpAnnotNum(doc.newTmpAnnotNum());
            doc.insertSignData(0, item);
        }
        const int result = doc.saveDocumentAs(QUrl::fromLocalFile(saved).toString());
        step("save", QString::number(result));
        if (result != WSDocument::SaveOk)
            return 6;
    }
    WSDocument again(base, nullptr);
    const int reopened = again.openDocument(QUrl::fromLocalFile(saved), QString());
    step("reopen", QStringLiteral("%1 %2").arg(reopened).arg(reopened > 0 ? again.getPageCount() : -1));
    if (reopened <= 0)
        return 7;
    again.finishImport();
    if (again.getPageCount() != pages)
        step("page-count-changed", QStringLiteral("%1 -> %2").arg(pages).arg(again.getPageCount()));
    return 0;
}

double medianMs(QList<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return ns.isEmpty() ? 0 : ns.at((ns.size() - 1) / 2) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only the text writers (headers, footers, watermarks) need the font database of a GUI
    // application; the rest starts lighter. Saving rectangles uses no font: a GUI application
    // there would only add loading fontconfig's configuration when it ends.
    const bool gui = argc > 1 && (std::strcmp(argv[1], "header") == 0 || std::strcmp(argv[1], "watermark") == 0);
    std::unique_ptr<QCoreApplication> application(gui ? new QGuiApplication(argc, argv)
                                                      : new QCoreApplication(argc, argv));
    QCoreApplication& app = *application;
    QtMessageHandler quiet = [](QtMsgType, const QMessageLogContext&, const QString&) {};
    qInstallMessageHandler(quiet);
    // Under valgrind a page takes far longer than the render deadline allows, and the note drawn
    // on an abandoned page needs the fonts of a GUI application: profiling runs lift the deadline.
    if (qEnvironmentVariableIsSet("FOLIDEX_BENCH_NO_DEADLINE"))
        RenderDeadline::setLimit(1000 * 1000 * 1000);
    QuietPrompt prompt;
    WSPrompt::setInstance(&prompt);
    // The document layer's neutral host: saving needs no sign-in, and nothing of the windows,
    // the database or the network is loaded (their start-up is the application's, not the work's).
    const QStringList args = app.arguments();
    fz_context* base = WSMupdfManager::instance()->baseContext();
    if (args.size() >= 3 && args.at(1) == "gen") {
        for (int n : { 500, 1000, 2000 })
            if (!generateBook(base, args.at(2) + QStringLiteral("/book%1.pdf").arg(n), n))
                return 1;
        return 0;
    }
    // Photo-like 12-megapixel JPEGs (gradients and noise, about what a camera's file weighs):
    // gen-photos folder count [progressive]. Progressive ones (saved in several scans, as many
    // editors and web pages save them) are named progressive01.jpg and on, the others photo01.jpg.
    if (args.size() >= 4 && args.at(1) == "gen-photos") {
        const bool progressive = args.value(4) == "progressive";
        const QString prefix = progressive ? QStringLiteral("/progressive") : QStringLiteral("/photo");
        QImage photo(4000, 3000, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int i = 0; i < args.at(3).toInt(); ++i) {
            for (int y = 0; y < photo.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
                for (int x = 0; x < photo.width(); ++x) {
                    const int n = int(random.bounded(24));
                    line[x] = qRgb((x / 16 + i * 9 + n) & 255, (y / 12 + n) & 255, ((x + y) / 28 + n) & 255);
                }
            }
            QImageWriter writer(args.at(2) + prefix + QStringLiteral("%1.jpg").arg(i + 1, 2, 10, QLatin1Char('0')), "jpeg");
            writer.setQuality(90);
            writer.setProgressiveScanWrite(progressive);
            if (!writer.write(photo))
                return 1;
        }
        return 0;
    }
    // The merge as the merge page runs it (on its own thread, with progress): merge out in...
    if (args.size() >= 4 && args.at(1) == "merge") {
        QStringList inputs = args.mid(3), passwords;
        for (int i = 0; i < inputs.size(); ++i)
            passwords << QString();
        WSMupdfManager* manager = WSMupdfManager::instance();
        int result = -1;
        QEventLoop loop;
        QObject::connect(manager, &WSMupdfManager::mergeFinished, &loop, [&](int r) {
            result = r;
            loop.quit();
        });
        if (manager->startMergeDocuments(inputs, passwords, args.at(2)) != 0)
            return 4;
        loop.exec();
        return result == 0 ? 0 : 4;
    }
    // Pictures into one PDF, one page each: pictures out in...
    if (args.size() >= 4 && args.at(1) == "pictures")
        return WSMupdfManager::instance()->imgToPDF(args.mid(3), args.at(2)) == 0 ? 0 : 4;
    // Printing pages first..last as the print dialog does: print file first last out [dpi]. Without
    // dpi, to a PDF file (the document's own pages copied); with it, rendered for a printer of
    // that resolution (here a PDF writer stands in for the printer's spool file).
    if (args.size() >= 6 && args.at(1) == "print") {
        WSPrintPages pages;
        if (pages.open(args.at(2), QString(), nullptr) != WSPrintPages::Printed)
            return 4;
        QList<int> sheets;
        for (int page = args.at(3).toInt(); page <= args.at(4).toInt(); ++page)
            sheets << page - 1;
        if (args.size() < 7)
            return pages.write(sheets, args.at(5), {}, nullptr) == WSPrintPages::Printed ? 0 : 4;
        QPdfWriter printer(args.at(5));
        printer.setResolution(args.at(6).toInt());
        return pages.paint(&printer, sheets, {}, nullptr) == WSPrintPages::Printed ? 0 : 4;
    }
    // Start-up alone: the share of every figure that is not work on a file.
    if (args.value(1) == "start")
        return base ? 0 : 1;
    if (args.value(1) == "fonts") {
        QElapsedTimer clock;
        clock.start();
        WSFontManager* fonts = WSFontManager::instance();
        const double ms = clock.nsecsElapsed() / 1e6;
        std::printf("%.1f %d\n", ms, int(fonts->chineseFonts().size() + fonts->systemFonts().size()));
        return 0;
    }
    if (args.size() >= 4 && args.at(1) == "sweep") {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            std::fprintf(stderr, "%s\n", m.toUtf8().constData());
        });
        QDir().mkpath(args.at(3));
        return sweep(args.at(2), QFileInfo(args.at(3)).absoluteFilePath(), args.value(4).toInt());
    }
    if (args.size() < 3)
        return 2;

    const QString mode = args.at(1);
    const QString file = QFileInfo(args.at(2)).absoluteFilePath();
    if (mode == "open-paired") {
        const QByteArray path = QFile::encodeName(file);
        fz_context* reference = fz_clone_context(base);
        if (!reference)
            return 4;
        QList<qint64> ours, theirs;
        const int runs = qMax(5, args.value(3).toInt());
        for (int i = 0; i < runs; ++i) {
            {
                QElapsedTimer clock;
                clock.start();
                WSDocument fresh(base, nullptr);
                if (fresh.openDocument(QUrl::fromLocalFile(file), QString()) <= 0 || pageWork(fresh, 0, 1.0).isNull())
                    return 4;
                ours.append(clock.nsecsElapsed());
            }
            const qint64 ref = referenceOpen(reference, path.constData());
            if (ref < 0)
                return 4;
            theirs.append(ref);
        }
        fz_drop_context(reference);
        std::printf("%.1f %.1f\n", medianMs(ours), medianMs(theirs));
        return 0;
    }
    if (mode == "image-paired") {
        const QByteArray path = QFile::encodeName(file);
        fz_context* reference = fz_clone_context(base);
        if (!reference)
            return 4;
        const int page = args.value(3).toInt() - 1;
        const double zoom = args.value(4).toDouble();
        QList<qint64> ours, theirs;
        const int runs = qMax(5, args.value(5).toInt());
        for (int i = 0; i < runs; ++i) {
            {
                WSDocument fresh(base, nullptr);
                if (fresh.openDocument(QUrl::fromLocalFile(file), QString()) <= 0 || page < 0
                    || page >= fresh.getPageCount())
                    return 4;
                QElapsedTimer clock;
                clock.start();
                if (pageWork(fresh, page, zoom).isNull())
                    return 4;
                ours.append(clock.nsecsElapsed());
            }
            const qint64 ref = referenceOpen(reference, path.constData(), page, float(zoom), false);
            if (ref < 0)
                return 4;
            theirs.append(ref);
        }
        fz_drop_context(reference);
        std::printf("%.1f %.1f\n", medianMs(ours), medianMs(theirs));
        return 0;
    }
    WSDocument doc(base, nullptr);
    if (doc.openDocument(QUrl::fromLocalFile(file), QString()) <= 0)
        return 3;

    if (mode == "image") {
        const QImage image = pageWork(doc, args.value(3).toInt() - 1, args.value(4).toDouble());
        if (image.isNull())
            return 4;
        if (args.value(5) == "jpeg") {
            const QByteArray jpeg = PageImageCache::encodeJpeg(image, 90);
            QFile f(args.value(6));
            return f.open(QIODevice::WriteOnly) && f.write(jpeg) == jpeg.size() ? 0 : 4;
        }
        return writePnm(image, args.value(6)) ? 0 : 4;
    }
    if (mode == "open") {
        const QImage image = pageWork(doc, 0, 1.0);
        return !image.isNull() && writePnm(image, args.value(3)) ? 0 : 4;
    }
    if (mode == "scroll") {
        const double idle = rssMb();
        double peak = idle;
        qint64 cachePeak = 0;
        const int pages = doc.getPageCount();
        for (int p = 0; p < pages; ++p) {
            // The page view at 150 % and the thumbnail panel, both through the page-image cache,
            // each followed by the page's text, as the render worker does.
            const QSizeF size = doc.getPageSize(p);
            const float w = float(size.width() * 1.5), h = float(size.height() * 1.5);
            if (doc.getCachedPageImage(p, 1.5f, false, w, h, 0, 0, w, h).isNull())
                return 4;
            const float tw = 120, th = float(120 * size.height() / size.width());
            doc.getCachedPageImage(p, 1.0f, true, tw, th, 0, 0, tw, th);
            peak = qMax(peak, rssMb());
            cachePeak = qMax(cachePeak, doc.renderer().cache().storedBytes());
        }
        std::printf("%.1f %.1f %.1f %.1f %d\n", idle, peak, cachePeak / 1048576.0,
                    doc.renderer().cache().diskBudget() / 1048576.0, doc.pageTextStore().size());
        doc.clearImgCache();
        return 0;
    }
    if (mode == "search") {
        // The find panel's road: the search starts on the calling (main) thread and its hits
        // come back to it page by page. A precise timer every 5 ms (not a zero-interval one,
        // which would spin this thread and count its own CPU as the search's) shows how long the
        // thread was held at a time: a tick is late by as much as the loop was busy. The end of
        // the search is waited for on its signal.
        constexpr qint64 kTickNs = 5 * 1000 * 1000;
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(int(kTickNs / 1000000));
        QObject::connect(&tick, &QTimer::timeout, [&]() {
            const qint64 now = clock.nsecsElapsed();
            longest = qMax(longest, now - last - kTickNs);
            last = now;
        });
        QObject::connect(&doc, &WSDocument::searchStateChanged, &app, [&]() {
            if (!doc.isSearching())
                app.quit();
        });
        QElapsedTimer call;
        call.start();
        doc.search(args.value(3, QStringLiteral("needle")));
        const qint64 callTime = call.nsecsElapsed();
        last = clock.nsecsElapsed();
        tick.start();
        if (doc.isSearching())
            app.exec();
        // "longest hold, the search call itself, the whole search" in ms, and the hits.
        std::printf("%.1f %.1f %.1f %d\n", longest / 1e6, callTime / 1e6, clock.nsecsElapsed() / 1e6,
                    int(doc.find().hits().size()));
        return doc.find().hits().isEmpty() ? 5 : 0;
    }
    // A header and a page-number footer, or a tiled watermark, on every page, then the save.
    if (mode == "header") {
        WSHeaderFooterSetModel* m = doc.headerFooterSetModel();
        m->setLeftHeaderText(QStringLiteral("Report 2026"));
        m->setCenterFooterText(QStringLiteral("<<第 1 页，共 页数 页>>"));
        if (!doc.writeHeaderFooterPages(doc.headerFooterPages()))
            return 6;
        doc.finishHeaderFooterWrite();
        return doc.saveDocument() == 0 ? 0 : 6;
    }
    if (mode == "watermark") {
        WSWaterMarkModel* m = doc.waterMarkModel();
        m->setTextContent(QStringLiteral("内部资料"));
        m->setFontSize(36);
        m->setOpacity(50);
        m->setRotationAngle(45);
        m->setXMargin(int(doc.getWaterTextWidth()) + 100);
        m->setYMargin(int(doc.getWaterFontHeight()) + 50);
        doc.updateWaterMarkToDocument(-1);
        doc.confirmAfterAddWater();
        return doc.saveDocument() == 0 ? 0 : 6;
    }
    if (mode == "save") {
        const int items = args.value(3).toInt();
        const int pages = doc.getPageCount();
        for (int i = 0; i < items && pages > 0; ++i) {
            const int page = int((qint64(i) * pages) / qMax(items, 1));
            WSSignData* item = doc.createSignData();
            item->setSignType(WSSignType::AnnotRectData);
            item->setPageNumber(page);
            item->setPageSize(doc.getPageSize(page));
            item->setRectInPDF(QRectF(100, 100, 120, 60));
            item->setAuthor(QStringLiteral("bench"));
            item->setFillColor(QStringLiteral("#FF0000"));
            item->setTmpAnnotNum(doc.newTmpAnnotNum());
            doc.insertSignData(page, item);
        }
        return doc.saveDocument() == 0 ? 0 : 6;
    }
    return 2;
}
