// New PDF files made without opening a document: pictures, an empty page, plain text, and the
// merge of several files. Every file is written through the atomic writer, so a failure leaves no
// file. Pictures are written one at a time as they are added (their data is not kept until the
// end); the others are built in memory and written whole. The invokable operations run on the
// calling thread with the base context; the background work (conversions, merges) runs on a
// thread of its own with a cloned context and can be stopped between pictures, texts and pages.
#include "WSMupdfManager.h"
#include "PictureCheck.h"
#include "WSPrompt.h"
#include "passwords/CopyPermission.h"
#include "QtDecodedPicture.h"
#include "save/SaveFonts.h"
#include "save/WSSaveWriter.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMetaObject>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "vesk-util/vesk_image.h"
#include "vesk-util/vesk_pages.h"
#include "vesk-util/vesk_text.h"
#include "pdf_page_objects.h"
#include "ws_atomic_save.h"
#include "ws_streamed_pdf.h"

namespace {

// Text pages (points): A4 portrait, 15-point text from x = 40 with 40 points of margin.
constexpr float kTextPageWidth = 595.0f;
constexpr float kTextPageHeight = 842.0f;
constexpr float kFontSize = 15.0f;
constexpr float kMargin = 40.0f;
constexpr float kLineStep = 22.5f;
constexpr float kParagraphGap = kFontSize / 2;
constexpr float kFirstLineY = kFontSize + kMargin;
constexpr float kLastLineLimit = kTextPageHeight - kMargin;

// A picture of more pixels than this is refused: decoding it would take gigabytes.
constexpr qint64 kMaxPicturePixels = 100LL * 1000 * 1000;

const char* const kTextFont = "qrc:/icons/resources/PingFangSCRegular.ttf";

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// Writes a document made here through the atomic writer; false on any MuPDF or system failure.
bool writeNewDocument(fz_context* ctx, pdf_document* doc, const QString& path, bool compress)
{
    const QByteArray target = nativePath(path);
    pdf_write_options opts = pdf_default_write_options;
    opts.do_compress = compress ? 1 : 0;
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
        ws_save_document_atomic(ctx, doc, target.constData(), &opts);
    fz_catch(ctx) {
        qWarning() << "写入失败:" << path << fz_caught_message(ctx);
        ok = false;
    }
    return ok;
}

pdf_document* createDocument(fz_context* ctx)
{
    pdf_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx)
        doc = pdf_create_document(ctx);
    fz_catch(ctx)
        doc = nullptr;
    return doc;
}

// Each MuPDF call below sits in a function of its own, so that no loop variable of the callers
// lives across a setjmp.
int createPage(fz_context* ctx, pdf_document* doc, int position, float w, float h)
{
    int created = -1;
    fz_var(created);
    fz_try(ctx)
        created = vesk_create_page(ctx, doc, 0, position, 1, 0, 0, w, h);
    fz_catch(ctx)
        created = -1;
    return created;
}

int addTextLines(fz_context* ctx, pdf_document* doc, int page, float** points, char** strings, int count,
                 const char* font)
{
    int added = -1;
    fz_var(added);
    fz_try(ctx)
        added = vesk_add_text(ctx, doc, points, page, strings, count, 0, font, kTextPageWidth / 2,
                              kTextPageHeight / 2, kFontSize, 0.0f, 1, 1, 0, 0);
    fz_catch(ctx)
        added = -1;
    return added;
}

// 0 the input opens with its password and has pages, 1 damaged or unreadable, 2 wrong password.
int probeInput(fz_context* ctx, const char* path, const char* password)
{
    pdf_document* doc = nullptr;
    int state = 0;
    fz_var(doc);
    fz_var(state);
    fz_try(ctx) {
        doc = pdf_open_document(ctx, path);
        if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, password))
            state = 2;
        // The pages the tree really holds, as the merge counts them: a tree that only claims a
        // page would add nothing to the result.
        else if (ws_repair_page_tree(ctx, doc, nullptr) < 1)
            state = 1;
    }
    fz_always(ctx)
        pdf_drop_document(ctx, doc);
    fz_catch(ctx)
        state = 1;
    return state;
}

// What long work sees: whether to stop, and where to report the share done (0 to 1).
struct WorkWatch
{
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(qreal)> report;
    int inputs = 1;

    bool stopped() const { return cancel && cancel->load(); }
};

int watchMerge(void* user, int input, int page, int pages)
{
    auto* watch = static_cast<WorkWatch*>(user);
    if (watch->stopped())
        return 1;
    if (watch->report) {
        const qreal within = pages > 0 ? qreal(page) / pages : 0;
        watch->report((input + within) / watch->inputs);
    }
    return 0;
}

int mergeFiles(fz_context* ctx, const char* const* paths, int count, const char* out, const char* const* passwords,
               WorkWatch* watch, vesk_merge_damage* damage)
{
    int result = -1;
    fz_var(result);
    fz_try(ctx)
        result = vesk_merge_multi_checked(ctx, paths, count, out, passwords, watch ? watchMerge : nullptr, watch, damage);
    fz_catch(ctx) {
        qWarning() << "合并失败:" << fz_caught_message(ctx);
        result = -1;
    }
    return result;
}

// The longest prefix of text (at least one character, never half of a surrogate pair) whose
// width fits a line. Widths grow with the prefix, so a binary search finds the same prefix as
// trying the whole rest and then one character less each time. The search is bounded first by
// doubling a length that fits, so a paragraph of any length costs about one line's measuring per
// line instead of measuring the whole rest of the paragraph again and again.
int fittingPrefix(fz_context* ctx, QStringView text)
{
    auto fits = [ctx, &text](int length) {
        const QByteArray utf8 = text.left(length).toUtf8();
        float width = 0;
        fz_try(ctx)
            width = get_text_width(ctx, kFontSize, utf8.constData());
        fz_catch(ctx)
            width = 0;
        return width + kMargin <= kTextPageWidth - kMargin;
    };
    auto whole = [&text](int length) {
        // Never end a line between the two halves of a character outside the basic plane.
        while (length > 1 && length < text.size() && text.at(length - 1).isHighSurrogate()
               && text.at(length).isLowSurrogate())
            --length;
        return length;
    };
    const int size = int(text.size());
    // low fits (or is the one character a line always takes); high is the longest still possible.
    int low = 1, high = size;
    for (int probe = 64; probe < size; probe *= 2) {
        if (!fits(whole(probe))) {
            high = probe - 1;
            break;
        }
        low = probe;
    }
    if (high == size && fits(size))
        return size;
    while (low < high) {
        const int mid = low + (high - low + 1) / 2;
        if (fits(whole(mid)))
            low = mid;
        else
            high = mid - 1;
    }
    int length = whole(low);
    if (length < size && text.at(length - 1).isHighSurrogate())
        ++length;
    return length;
}

// The output of a streamed document over a replacement in progress; null on failure.
fz_output* openOutput(fz_context* ctx, ws_atomic_file* file)
{
    fz_output* out = nullptr;
    fz_var(out);
    fz_try(ctx)
        out = ws_new_atomic_output(ctx, file);
    fz_catch(ctx)
        out = nullptr;
    return out;
}

ws_streamed_pdf* beginStream(fz_context* ctx, pdf_document* doc, fz_output* out)
{
    ws_streamed_pdf* writer = nullptr;
    fz_var(writer);
    fz_try(ctx)
        writer = ws_streamed_pdf_begin(ctx, doc, out);
    fz_catch(ctx) {
        qWarning() << "写入失败:" << fz_caught_message(ctx);
        writer = nullptr;
    }
    return writer;
}

bool flushStream(fz_context* ctx, ws_streamed_pdf* writer)
{
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
        ws_streamed_pdf_flush(ctx, writer);
    fz_catch(ctx) {
        qWarning() << "写入失败:" << fz_caught_message(ctx);
        ok = false;
    }
    return ok;
}

// Writes the rest of the document and closes the output (which flushes it to the file).
bool finishStream(fz_context* ctx, ws_streamed_pdf* writer, fz_output* out)
{
    bool ok = true;
    fz_var(ok);
    fz_try(ctx) {
        ws_streamed_pdf_finish(ctx, writer);
        fz_close_output(ctx, out);
    }
    fz_catch(ctx) {
        qWarning() << "写入失败:" << fz_caught_message(ctx);
        ok = false;
    }
    return ok;
}

// Why the file at path could not be written: the cause in the words a save uses, when the
// system gave one (code, an errno value), else just the file.
QString unwritable(const QString& path, int code)
{
    const QString name = QFileInfo(path).fileName();
    if (code)
        return QStringLiteral("无法写入文件 %1：%2").arg(name, WSSaveWriter::describe(code));
    return QStringLiteral("无法写入文件：%1").arg(name);
}

// A picture as its page shows it: the size it is shown at and how it is stored.
struct PictureShape
{
    QSize shown;
    QImageIOHandler::Transformations turn;
};

QString tooLarge(const QSize& size, const QString& path)
{
    return QStringLiteral("图片过大（%1 × %2 像素），无法转换：%3")
        .arg(size.width())
        .arg(size.height())
        .arg(QFileInfo(path).fileName());
}

QString unreadable(const QString& path)
{
    return QStringLiteral("无法读取图片：%1").arg(QFileInfo(path).fileName());
}

// Every picture is looked at before anything is decoded or written: a file that is no picture, a
// format this system cannot read, or one too large to decode is refused from its header alone.
// 0, or -2 with the reason in error.
int measurePictures(const QStringList& paths, std::vector<PictureShape>* shapes, QString* error)
{
    shapes->reserve(size_t(paths.size()));
    for (const QString& path : paths) {
        // By content, not by name: a photo saved as .jpg may well be HEIC.
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        const QSize size = reader.canRead() ? reader.size() : QSize();
        if (!size.isValid() || size.width() < 1 || size.height() < 1) {
            qDebug() << "图片加载失败" << path;
            *error = unreadable(path);
            return -2;
        }
        if (qint64(size.width()) * size.height() > kMaxPicturePixels) {
            qDebug() << "图片加载失败" << path << size;
            *error = tooLarge(size, path);
            return -2;
        }
        // A photo taken with the camera held upright is stored sideways with an orientation tag
        // that every viewer follows: the page takes the size the photo is shown at.
        const QImageIOHandler::Transformations turn = reader.transformation();
        shapes->push_back({ turn.testFlag(QImageIOHandler::TransformationRotate90) ? size.transposed() : size, turn });
    }
    return 0;
}

// What the check of a picture found, and the picture file's bytes when the check read them.
struct CheckedPicture
{
    PictureCheck::Verdict verdict = PictureCheck::Verdict::Whole;
    QByteArray bytes;
};

// A JPEG is kept as its own data, so each is decoded whole once before its page is written: one
// cut short behind a good header is no picture. That takes about a twentieth of a second for a
// 12-megapixel photo, so the photos are checked side by side, in order, while the pages are
// written; the page is then made from the very bytes that were checked. The checks run no more
// than a few pictures ahead of the page being written (each holds its file in memory) and share
// one memory budget. Whatever way the conversion ends, the checks still queued are let go.
struct PictureChecks
{
    std::atomic<bool> stopped { false };
    std::vector<std::future<CheckedPicture>> results;
    QSemaphore ahead;
    QThreadPool pool;

    PictureChecks(const QStringList& paths, WorkWatch* watch)
    {
        const int threads = qBound(1, QThread::idealThreadCount(), 4);
        pool.setMaxThreadCount(threads);
        ahead.release(threads + 2);
        results.reserve(size_t(paths.size()));
        for (const QString& path : paths) {
            auto check = std::make_shared<std::promise<CheckedPicture>>();
            results.push_back(check->get_future());
            pool.start([this, check, path, watch]() {
                ahead.acquire();
                CheckedPicture picture;
                if (!stopped && !(watch && watch->stopped()))
                    picture.verdict = PictureCheck::checkKeptData(path, &picture.bytes);
                check->set_value(std::move(picture));
            });
        }
    }
    // The next picture, once its check is done; a later one may start.
    CheckedPicture take(size_t i)
    {
        CheckedPicture picture = results[i].get();
        ahead.release();
        return picture;
    }
    ~PictureChecks()
    {
        stopped = true;
        // Every check still waiting for its turn goes on (and skips its work).
        ahead.release(int(results.size()));
        pool.waitForDone();
    }
};

// Draws the picture file into box on page i: from bytes, when they were read already (shared, not
// copied: the page's objects, and with them the picture's stream, are written and let go before
// bytes are), else from the file. The picture's object number, or -1.
int placeFile(fz_context* ctx, pdf_document* doc, int i, const QByteArray& file, const QByteArray& bytes, fz_rect box,
              float turn)
{
    if (bytes.isEmpty())
        return vesk_insert_image(ctx, doc, i, 0, file.constData(), 0, 1, box.x0, box.y0, box.x1, box.y1, turn);
    fz_buffer* data = nullptr;
    fz_var(data);
    fz_try(ctx)
        data = fz_new_buffer_from_shared_data(ctx, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                              size_t(bytes.size()));
    fz_catch(ctx)
        return -1;
    const int inserted = vesk_insert_image_from_data(ctx, doc, i, 0, data, 1, box.x0, box.y0, box.x1, box.y1, turn);
    fz_drop_buffer(ctx, data);
    return inserted;
}

// Places picture i on a new page i of its shown size. 0, -1 a failed MuPDF call, -2 a picture
// that cannot be read.
int placePicture(fz_context* ctx, pdf_document* doc, int i, const QString& path, const QByteArray& bytes,
                 const PictureShape& shape)
{
    const float w = float(shape.shown.width()), h = float(shape.shown.height());
    if (createPage(ctx, doc, i, w, h) < 0)
        return -1;
    // MuPDF reads PNG, JPEG (kept as it is), BMP, GIF and TIFF itself; anything else Qt reads is
    // decoded here. MuPDF places the picture as it is stored, so a photo stored turned is drawn
    // turned back about the page centre; a mirrored one is decoded upright by Qt.
    const QByteArray file = nativePath(path);
    int inserted = -1;
    const float turn = QtDecodedPicture::uprightTurn(shape.turn);
    if (turn >= 0) {
        const bool across = shape.turn.testFlag(QImageIOHandler::TransformationRotate90);
        const float sw = across ? h : w, sh = across ? w : h;
        inserted = placeFile(ctx, doc, i, file, bytes, fz_make_rect((w - sw) / 2, (h - sh) / 2, (w + sw) / 2, (h + sh) / 2),
                             turn);
    }
    if (inserted < 0) {
        fz_image* decoded = QtDecodedPicture::readFile(ctx, path, true);
        if (decoded) {
            inserted = vesk_insert_image_with_image(ctx, doc, i, 0, decoded, 0, 1, 0, 0, w, h, 0);
            fz_drop_image(ctx, decoded);
        }
    }
    if (inserted < 0) {
        qDebug() << "图片加载失败" << path;
        return -2;
    }
    return 0;
}

// The pages, one per picture, each written to the file as soon as its picture is on it (and the
// picture's data let go), once its check has passed. 0, -1, -2 (reason in error) or -6 stopped.
int writePictures(fz_context* ctx, pdf_document* doc, ws_streamed_pdf* writer, const QStringList& paths,
                  const std::vector<PictureShape>& shapes, PictureChecks& checks, WorkWatch* watch, QString* error)
{
    const int count = int(paths.size());
    for (int i = 0; i < count; ++i) {
        if (watch && watch->stopped())
            return -6;
        const CheckedPicture picture = checks.take(size_t(i));
        if (watch && watch->stopped())
            return -6;
        if (picture.verdict != PictureCheck::Verdict::Whole) {
            qDebug() << "图片数据损坏或过大" << paths.at(i);
            *error = picture.verdict == PictureCheck::Verdict::TooLarge ? tooLarge(shapes[size_t(i)].shown, paths.at(i))
                                                                        : unreadable(paths.at(i));
            return -2;
        }
        const int placed = placePicture(ctx, doc, i, paths.at(i), picture.bytes, shapes[size_t(i)]);
        if (placed == -2)
            *error = unreadable(paths.at(i));
        if (placed != 0)
            return placed;
        if (!flushStream(ctx, writer))
            return -1;
        if (watch && watch->report)
            watch->report(qreal(i + 1) / count);
    }
    return 0;
}

// One page per picture, written as the pictures are placed, so no more than a few pictures are
// held at a time. 0 written, -1 an empty list or a failed write, -2 a picture that cannot be
// read, -6 stopped; on anything but 0 no file is left. The reason goes to error.
int convertPictures(fz_context* ctx, const QStringList& imgPaths, const QString& outPutPath, WorkWatch* watch,
                    QString* error)
{
    if (imgPaths.isEmpty() || outPutPath.isEmpty()) {
        qDebug() << "路径空!!!";
        return -1;
    }
    std::vector<PictureShape> shapes;
    if (const int measured = measurePictures(imgPaths, &shapes, error))
        return measured;
    if (watch && watch->stopped())
        return -6;
    PictureChecks checks(imgPaths, watch);

    pdf_document* doc = createDocument(ctx);
    if (!doc)
        return -1;
    const QByteArray target = nativePath(outPutPath);
    ws_atomic_file file;
    if (const int begun = ws_atomic_begin(target.constData(), &file)) {
        pdf_drop_document(ctx, doc);
        *error = unwritable(outPutPath, begun);
        return -1;
    }
    // A write of the pages that fails leaves its errno value here.
    ws_atomic_clear_last_error();
    fz_output* out = openOutput(ctx, &file);
    ws_streamed_pdf* writer = out ? beginStream(ctx, doc, out) : nullptr;
    int result = writer ? writePictures(ctx, doc, writer, imgPaths, shapes, checks, watch, error) : -1;
    if (result == 0 && !finishStream(ctx, writer, out))
        result = -1;
    ws_streamed_pdf_drop(ctx, writer);
    fz_drop_output(ctx, out);
    pdf_drop_document(ctx, doc);
    int code = ws_atomic_last_error();
    if (result == 0) {
        code = ws_atomic_commit(&file);
        if (code != 0)
            result = -1;
    } else {
        ws_atomic_abort(&file);
    }
    if (result == -1 && error->isEmpty())
        *error = unwritable(outPutPath, code);
    return result;
}

// Plain text laid out on A4 pages with the font file font. 0 written, -1 no line to place or a
// failed write, -6 stopped (nothing written).
int convertText(fz_context* ctx, QString content, const QString& outPutPath, const QByteArray& font,
                WorkWatch* watch, QString* error)
{
    // Text from other systems ends its lines with CR LF.
    content.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    content.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList paragraphs = content.split(QLatin1Char('\n'));

    pdf_document* doc = createDocument(ctx);
    if (!doc)
        return -1;

    // The lines of the page being filled: their UTF-8 text and baseline origins.
    std::vector<QByteArray> lines;
    std::vector<float> origins;
    int page = -1;
    bool failed = false;
    bool stopped = false;

    auto flush = [&]() {
        if (page < 0 || lines.empty())
            return;
        std::vector<char*> strings;
        std::vector<float*> points;
        for (size_t i = 0; i < lines.size(); ++i) {
            strings.push_back(lines[i].data());
            points.push_back(&origins[2 * i]);
        }
        if (addTextLines(ctx, doc, page, points.data(), strings.data(), int(lines.size()), font.constData()) < 0)
            failed = true;
        lines.clear();
        origins.clear();
    };

    // Progress and stop requests are looked at line by line: one paragraph may be the whole text.
    const qreal total = qMax<qsizetype>(1, content.size());
    qsizetype done = 0;
    float y = kFontSize;
    for (int p = 0; p < paragraphs.size() && !failed && !stopped; ++p) {
        const QString& paragraph = paragraphs.at(p);
        qsizetype from = 0;
        while (from < paragraph.size() && !failed) {
            if (watch && watch->stopped()) {
                stopped = true;
                break;
            }
            const QStringView rest = QStringView(paragraph).mid(from);
            const int length = fittingPrefix(ctx, rest);
            const QStringView line = rest.left(length);
            from += length;
            if (watch && watch->report)
                watch->report((done + from) / total);
            if (page < 0 || y + kLineStep > kLastLineLimit) {
                flush();
                if (createPage(ctx, doc, page + 1, kTextPageWidth, kTextPageHeight) < 0) {
                    failed = true;
                    break;
                }
                ++page;
                y = kFirstLineY;
            }
            lines.push_back(line.toUtf8());
            origins.push_back(kMargin);
            origins.push_back(y);
            y += kLineStep;
        }
        y += kParagraphGap;
        done += paragraph.size() + 1;
        if (watch && watch->report)
            watch->report(qMin<qreal>(1, done / total));
    }
    if (!failed && !stopped)
        flush();

    int result = 0;
    if (stopped) {
        result = -6;
    } else if (failed) {
        result = -1;
    } else if (page < 0) {
        // Only line breaks: a file without pages would open nowhere.
        qDebug() << "文本内容空!!!";
        result = -1;
    } else if (!writeNewDocument(ctx, doc, outPutPath, false)) {
        *error = unwritable(outPutPath, ws_atomic_last_error());
        result = -1;
    }
    pdf_drop_document(ctx, doc);
    return result;
}

} // namespace

QString WSMupdfManager::getFontFileCachePath(QString resourcePath)
{
    return SaveFonts::getFontFileCachePath(resourcePath);
}

int WSMupdfManager::imgToPDF(QStringList imgPaths, QString outPutPath)
{
    m_conversionError.clear();
    if (!base_context)
        return -1;
    return convertPictures(base_context, imgPaths, outPutPath, nullptr, &m_conversionError);
}

int WSMupdfManager::emptyToPDF(QString outPutPath)
{
    m_conversionError.clear();
    fz_context* ctx = base_context;
    if (!ctx || outPutPath.isEmpty())
        return -1;
    pdf_document* doc = createDocument(ctx);
    if (!doc)
        return -1;
    int result = createPage(ctx, doc, 0, 595.2765f, 841.8911f) < 0 ? -1 : 0;
    if (result == 0 && !writeNewDocument(ctx, doc, outPutPath, true)) {
        m_conversionError = unwritable(outPutPath, ws_atomic_last_error());
        result = -1;
    }
    pdf_drop_document(ctx, doc);
    return result;
}

int WSMupdfManager::textToPDF(QString content, QString outPutPath)
{
    m_conversionError.clear();
    if (outPutPath.isEmpty()) {
        qDebug() << "路径空!!!";
        return -1;
    }
    if (content.isEmpty()) {
        qDebug() << "文本内容空!!!";
        return -1;
    }
    if (!base_context)
        return -1;
    const QString fontFile = getFontFileCachePath(QString::fromLatin1(kTextFont));
    if (fontFile.isEmpty())
        return -1;
    return convertText(base_context, content, outPutPath, nativePath(fontFile), nullptr, &m_conversionError);
}

namespace {

// The local path of an entry that is a file URL or already a local path.
QString localPathOf(const QString& entry)
{
    const QUrl url(entry);
    if (url.isLocalFile())
        return url.toLocalFile();
    return entry;
}

} // namespace

namespace {

// The merge itself, on whichever thread holds ctx: checks every input, then copies their pages
// into the output. The reason of a failure goes to error.
int runMerge(fz_context* ctx, const QStringList& docPaths, const QStringList& pwds, const QString& outPutPath,
             WorkWatch* watch, QString* error)
{
    std::vector<QByteArray> paths, passwords;
    for (int i = 0; i < docPaths.size(); ++i) {
        paths.push_back(nativePath(localPathOf(docPaths.at(i))));
        passwords.push_back(pwds.at(i).toUtf8());
    }
    std::vector<const char*> pathList, passwordList;
    for (size_t i = 0; i < paths.size(); ++i) {
        pathList.push_back(paths[i].constData());
        passwordList.push_back(passwords[i].constData());
    }
    // resolveOutputPath: a file URL or a local path.
    const QUrl outUrl(outPutPath);
    const QString output = outUrl.isValid() && outUrl.isLocalFile() ? outUrl.toLocalFile() : outPutPath;
    const QByteArray out = nativePath(output);

    // Check every input first, so a damaged file or a wrong password is named and nothing is
    // merged: a file MuPDF can only open without any page would otherwise add nothing silently.
    for (size_t i = 0; i < paths.size(); ++i) {
        if (watch && watch->stopped())
            return -6;
        const QString name = QFileInfo(localPathOf(docPaths.at(int(i)))).fileName();
        const int state = probeInput(ctx, pathList[i], passwordList[i]);
        if (state == 1) {
            qWarning() << "合并失败，文件损坏:" << name;
            *error = QStringLiteral("文件已损坏或无法读取：%1").arg(name);
            return -1;
        }
        if (state == 2) {
            *error = QStringLiteral("文件密码错误：%1").arg(name);
            return -5;
        }
    }

    // A failure of the write leaves its errno value; one of MuPDF's (an input it cannot read
    // after all) leaves none.
    ws_atomic_clear_last_error();
    vesk_merge_damage damage {};
    const int result = mergeFiles(ctx, pathList.data(), int(pathList.size()), out.constData(), passwordList.data(), watch,
                                  &damage);
    const int code = ws_atomic_last_error();
    const QString name = QFileInfo(output).fileName();
    if (result == -7 && damage.input >= 0 && damage.input < docPaths.size() && damage.page < 0) {
        const QString input = QFileInfo(localPathOf(docPaths.at(damage.input))).fileName();
        qWarning() << "合并失败，嵌套的对象流无法读取:" << input;
        *error = QStringLiteral("合并失败：文件“%1”中有内容存放在嵌套的对象流里，无法完整读取，未生成合并文件；可以用其他软件修复此文件后再合并").arg(input);
        return -1;
    }
    if (result == -7 && damage.input >= 0 && damage.input < docPaths.size()) {
        const QString input = QFileInfo(localPathOf(docPaths.at(damage.input))).fileName();
        qWarning() << "合并失败，页面无法读取:" << input << "页" << damage.page + 1 << "对象" << damage.object;
        *error = QStringLiteral("合并失败：文件“%1”的第 %2 页已损坏，无法完整复制，未生成合并文件").arg(input).arg(damage.page + 1);
        return -1;
    }
    if (result == -8) {
        qWarning() << "合并失败，写出的文件与合并的页面不符:" << damage.problem;
        *error = QStringLiteral("合并失败：%1，未写入 %2").arg(QString::fromUtf8(damage.problem), name);
        return -1;
    }
    if (result == -5)
        *error = QStringLiteral("文件密码错误");
    else if (result != 0 && result != -6 && code != 0)
        *error = QStringLiteral("合并失败：%1，无法写入 %2").arg(WSSaveWriter::describe(code), name);
    else if (result != 0 && result != -6)
        *error = QStringLiteral("合并失败：输入文件无法读取，或无法写入 %1").arg(name);
    return result;
}

// Whether copying the pages of the input at path (opened with password) needs its edit password;
// the document stays open in *opened for the test of the typed password. An input that does not
// open, or not with its password, needs nothing here: the merge's own checks name it.
bool needsEditPassword(fz_context* ctx, const QByteArray& path, const QByteArray& password, const QString& known,
                       pdf_document** opened)
{
    pdf_document* doc = nullptr;
    bool open = false;
    fz_var(doc);
    fz_var(open);
    fz_try(ctx) {
        doc = pdf_open_document(ctx, path.constData());
        open = !pdf_needs_password(ctx, doc) || pdf_authenticate_password(ctx, doc, password.constData());
    }
    fz_catch(ctx)
        open = false;
    if (open && CopyPermission::editPasswordNeeded(ctx, doc, known)) {
        *opened = doc;
        return true;
    }
    pdf_drop_document(ctx, doc);
    return false;
}

// The merged file carries none of its inputs' protection: an input whose permissions forbid
// something is merged only when its edit password is given (asked with the reader's own prompt);
// otherwise it is left out with a message. The inputs kept, with their passwords.
void leaveOutProtectedInputs(fz_context* ctx, QStringList* docPaths, QStringList* pwds)
{
    QStringList paths, passwords;
    for (int i = 0; i < docPaths->size(); ++i) {
        const QString local = localPathOf(docPaths->at(i));
        pdf_document* doc = nullptr;
        if (needsEditPassword(ctx, nativePath(local), pwds->at(i).toUtf8(), pwds->at(i), &doc)) {
            const QString name = QFileInfo(local).fileName();
            QString typed;
            const bool given = CopyPermission::askEditPassword(name, &typed);
            const bool right = given && CopyPermission::isEditPassword(ctx, doc, typed);
            pdf_drop_document(ctx, doc);
            if (!right) {
                WSPrompt::instance()->warning(QStringLiteral("错误"), given ? QStringLiteral("编辑密码错误,文件“%1”未合并").arg(name) : QStringLiteral("未输入编辑密码,文件“%1”未合并").arg(name));
                continue;
            }
        }
        paths.append(docPaths->at(i));
        passwords.append(pwds->at(i));
    }
    *docPaths = paths;
    *pwds = passwords;
}

} // namespace

int WSMupdfManager::mergeDocuments(QStringList docPaths, QStringList pwds, QString outPutPath)
{
    m_conversionError.clear();
    if (docPaths.size() != pwds.size() || docPaths.isEmpty())
        return -1;
    fz_context* ctx = base_context;
    if (!ctx)
        return -1;
    leaveOutProtectedInputs(ctx, &docPaths, &pwds);
    if (docPaths.isEmpty()) {
        m_conversionError = QStringLiteral("没有可合并的文件");
        return -1;
    }
    return runMerge(ctx, docPaths, pwds, outPutPath, nullptr, &m_conversionError);
}

int WSMupdfManager::startBackground(BackgroundWork work, std::function<void(int, const QString&)> finish)
{
    if (m_merging) {
        m_conversionError = QStringLiteral("另一项文件合并或转换正在进行，请稍后再试");
        return -1;
    }
    if (!base_context)
        return -1;
    // A context of the work's own: MuPDF contexts are not shared between threads.
    fz_context* ctx = fz_clone_context(base_context);
    if (!ctx)
        return -1;
    if (m_mergeThread.joinable())
        m_mergeThread.join();
    m_mergeCancel = false;
    m_merging = true;
    m_mergeThread = std::thread([this, ctx, work, finish]() {
        int reported = -1;
        const std::function<void(qreal)> report = [this, &reported](qreal fraction) {
            const int hundredths = int(fraction * 100);
            if (hundredths == reported)
                return;
            reported = hundredths;
            QMetaObject::invokeMethod(
                this, [this, fraction]() { emit mergeProgress(fraction); }, Qt::QueuedConnection);
        };
        QString error;
        const int result = work(ctx, m_mergeCancel, report, &error);
        fz_drop_context(ctx);
        QMetaObject::invokeMethod(
            this,
            [this, result, error, finish]() {
                if (m_mergeThread.joinable())
                    m_mergeThread.join();
                m_merging = false;
                m_conversionError = result == -6 ? QString() : error;
                if (result == 0)
                    emit mergeProgress(1.0);
                finish(result, error);
            },
            Qt::QueuedConnection);
    });
    return 0;
}

int WSMupdfManager::startMergeDocuments(QStringList docPaths, QStringList pwds, QString outPutPath)
{
    m_conversionError.clear();
    if (docPaths.size() != pwds.size() || docPaths.isEmpty())
        return -1;
    // Asked here, on the window's thread, before the work starts; not while other work runs.
    if (!m_merging && base_context) {
        leaveOutProtectedInputs(base_context, &docPaths, &pwds);
        if (docPaths.isEmpty()) {
            m_conversionError = QStringLiteral("没有可合并的文件");
            return -1;
        }
    }
    auto work = [docPaths, pwds, outPutPath](fz_context* ctx, const std::atomic<bool>& cancel,
                                             const std::function<void(qreal)>& report, QString* error) {
        WorkWatch watch;
        watch.cancel = &cancel;
        watch.inputs = int(docPaths.size());
        watch.report = report;
        return runMerge(ctx, docPaths, pwds, outPutPath, &watch, error);
    };
    return startBackground(work, [this](int result, const QString&) { emit mergeFinished(result); });
}

int WSMupdfManager::startConversions(QVariantList jobs)
{
    m_conversionError.clear();
    struct Job
    {
        bool text = false;
        QString source, output;
    };
    std::vector<Job> list;
    bool anyText = false;
    for (const QVariant& value : jobs) {
        const QVariantMap map = value.toMap();
        Job job;
        const QString kind = map.value(QStringLiteral("kind")).toString();
        job.text = kind == QLatin1String("text");
        job.source = map.value(QStringLiteral("source")).toString();
        job.output = map.value(QStringLiteral("output")).toString();
        if ((!job.text && kind != QLatin1String("picture")) || job.source.isEmpty() || job.output.isEmpty())
            return -1;
        anyText = anyText || job.text;
        list.push_back(job);
    }
    if (list.empty())
        return -1;
    // The font file is copied out of the resources here, on the main thread, once.
    QByteArray font;
    if (anyText) {
        const QString fontFile = getFontFileCachePath(QString::fromLatin1(kTextFont));
        if (fontFile.isEmpty())
            return -1;
        font = nativePath(fontFile);
    }
    auto outcomes = std::make_shared<QVariantList>();
    auto work = [list, font, outcomes](fz_context* ctx, const std::atomic<bool>& cancel,
                                       const std::function<void(qreal)>& report, QString*) {
        const int count = int(list.size());
        int result = 0;
        for (int i = 0; i < count; ++i) {
            if (cancel.load()) {
                result = -6;
                break;
            }
            const Job& job = list[size_t(i)];
            WorkWatch watch;
            watch.cancel = &cancel;
            watch.report = [&report, i, count](qreal within) { report((i + within) / count); };
            QString error;
            const int done = job.text ? convertText(ctx, job.source, job.output, font, &watch, &error)
                                      : convertPictures(ctx, { job.source }, job.output, &watch, &error);
            if (done == -6) {
                result = -6;
                break;
            }
            if (done != 0 && error.isEmpty())
                error = job.text ? QStringLiteral("无法转换文本") : unwritable(job.output, 0);
            outcomes->append(QVariantMap { { QStringLiteral("result"), done }, { QStringLiteral("error"), error } });
        }
        if (result == -6) {
            // Stopped: the files already made go too, so nothing of this work is left.
            for (int i = 0; i < outcomes->size(); ++i) {
                if (outcomes->at(i).toMap().value(QStringLiteral("result")).toInt() == 0)
                    QFile::remove(list[size_t(i)].output);
            }
            outcomes->clear();
        }
        return result;
    };
    return startBackground(work, [this, outcomes](int result, const QString&) {
        emit conversionsFinished(result, *outcomes);
    });
}

void WSMupdfManager::cancelMerge()
{
    if (m_merging)
        m_mergeCancel = true;
}
