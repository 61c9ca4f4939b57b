// New PDF files made without opening a document: pictures, an empty page, plain text, and the
// merge of several files. Each builds the new document in memory and writes it through the atomic
// writer, so a failure leaves no file. All run on the main thread with the base context, except
// the background merge, which has a cloned context of its own and can be stopped between pages.
#include "WSMupdfManager.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMetaObject>
#include <QPainter>
#include <QUrl>

#include <atomic>
#include <functional>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "vesk-util/vesk_image.h"
#include "vesk-util/vesk_pages.h"
#include "vesk-util/vesk_text.h"
#include "ws_atomic_save.h"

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

// HEIC/HEIF pictures: an ISO media file whose brand names a HEIF image.
bool isHeif(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("heic") || suffix == QLatin1String("heif"))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(12);
    if (head.size() < 12 || head.mid(4, 4) != "ftyp")
        return false;
    const QByteArray brand = head.mid(8, 4);
    return brand == "heic" || brand == "heix" || brand == "hevc" || brand == "hevx" || brand == "mif1"
           || brand == "msf1" || brand == "heim" || brand == "heis";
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
    fz_catch(ctx)
    {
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
    fz_try(ctx)
    {
        doc = pdf_open_document(ctx, path);
        if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, password))
            state = 2;
        else if (pdf_count_pages(ctx, doc) < 1)
            state = 1;
    }
    fz_always(ctx)
        pdf_drop_document(ctx, doc);
    fz_catch(ctx)
        state = 1;
    return state;
}

// What the merge's progress function sees: whether to stop, and where to report.
struct MergeWatch {
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(qreal)> report;
    int inputs = 1;
};

int watchMerge(void* user, int input, int page, int pages)
{
    auto* watch = static_cast<MergeWatch*>(user);
    if (watch->cancel && watch->cancel->load())
        return 1;
    if (watch->report) {
        const qreal within = pages > 0 ? qreal(page) / pages : 0;
        watch->report((input + within) / watch->inputs);
    }
    return 0;
}

int mergeFiles(fz_context* ctx, const char* const* paths, int count, const char* out, const char* const* passwords,
               MergeWatch* watch)
{
    int result = -1;
    fz_var(result);
    fz_try(ctx)
        result = vesk_merge_multi_progress(ctx, paths, count, out, passwords, watch ? watchMerge : nullptr, watch);
    fz_catch(ctx)
    {
        qWarning() << "合并失败:" << fz_caught_message(ctx);
        result = -1;
    }
    return result;
}

// A picture MuPDF cannot read itself (WebP, say) as a MuPDF image of Qt's decoding, flattened on
// white. Null on failure.
fz_image* imageFromQImage(fz_context* ctx, const QImage& source)
{
    QImage rgb(source.size(), QImage::Format_RGB888);
    rgb.fill(Qt::white);
    {
        QPainter painter(&rgb);
        painter.drawImage(0, 0, source);
    }
    const int w = rgb.width(), h = rgb.height();
    fz_pixmap* pix = nullptr;
    fz_image* image = nullptr;
    fz_var(pix);
    fz_var(image);
    fz_try(ctx)
    {
        pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0);
        unsigned char* samples = fz_pixmap_samples(ctx, pix);
        const ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
        for (int y = 0; y < h; ++y)
            memcpy(samples + y * stride, rgb.constScanLine(y), size_t(w) * 3);
        image = fz_new_image_from_pixmap(ctx, pix, nullptr);
    }
    fz_always(ctx)
        fz_drop_pixmap(ctx, pix);
    fz_catch(ctx)
        image = nullptr;
    return image;
}

// The longest prefix of text (at least one character, never half of a surrogate pair) whose
// width fits a line. Widths grow with the prefix, so a binary search finds the same prefix as
// trying the whole rest and then one character less each time.
int fittingPrefix(fz_context* ctx, const QString& text)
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
    if (fits(text.size()))
        return text.size();
    int low = 1, high = text.size();
    while (low < high) {
        const int mid = low + (high - low + 1) / 2;
        if (fits(whole(mid)))
            low = mid;
        else
            high = mid - 1;
    }
    int length = whole(low);
    if (length < text.size() && text.at(length - 1).isHighSurrogate())
        ++length;
    return length;
}

} // namespace

QString WSMupdfManager::getFontFileCachePath(QString resourcePath)
{
    return WSDocument::getFontFileCachePath(resourcePath);
}

int WSMupdfManager::imgToPDF(QStringList imgPaths, QString outPutPath)
{
    m_conversionError.clear();
    if (imgPaths.isEmpty() || outPutPath.isEmpty()) {
        qDebug() << "路径空!!!";
        return -1;
    }
    fz_context* ctx = base_context;
    if (!ctx)
        return -1;

    // Check every picture before anything is built: a file that is no picture, a format this
    // system cannot read, or one too large to decode.
    std::vector<QSize> sizes;
    sizes.reserve(size_t(imgPaths.size()));
    for (const QString& path : imgPaths) {
        const QString name = QFileInfo(path).fileName();
        if (isHeif(path)) {
            qDebug() << "图片加载失败" << path;
            m_conversionError = QStringLiteral("暂不支持 HEIC 图片：%1").arg(name);
            return -2;
        }
        QImageReader reader(path);
        const QSize size = reader.canRead() ? reader.size() : QSize();
        if (!size.isValid() || size.width() < 1 || size.height() < 1) {
            qDebug() << "图片加载失败" << path;
            m_conversionError = QStringLiteral("无法读取图片：%1").arg(name);
            return -2;
        }
        if (qint64(size.width()) * size.height() > kMaxPicturePixels) {
            qDebug() << "图片加载失败" << path << size;
            m_conversionError = QStringLiteral("图片过大（%1 × %2 像素），无法转换：%3")
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(name);
            return -2;
        }
        sizes.push_back(size);
    }

    pdf_document* doc = createDocument(ctx);
    if (!doc)
        return -1;
    int result = 0;
    for (int i = 0; i < imgPaths.size() && result == 0; ++i) {
        const float w = float(sizes[size_t(i)].width()), h = float(sizes[size_t(i)].height());
        const QByteArray path = nativePath(imgPaths.at(i));
        if (createPage(ctx, doc, i, w, h) < 0) {
            result = -1;
            break;
        }
        // MuPDF reads PNG, JPEG (kept as it is), BMP, GIF and TIFF itself; anything else Qt reads
        // is decoded here, one picture at a time.
        int inserted = vesk_insert_image(ctx, doc, i, 0, path.constData(), 0, 1, 0, 0, w, h, 0);
        if (inserted < 0) {
            QImageReader reader(imgPaths.at(i));
            const QImage image = reader.read();
            fz_image* decoded = image.isNull() ? nullptr : imageFromQImage(ctx, image);
            if (decoded) {
                inserted = vesk_insert_image_with_image(ctx, doc, i, 0, decoded, 0, 1, 0, 0, w, h, 0);
                fz_drop_image(ctx, decoded);
            }
        }
        if (inserted < 0) {
            qDebug() << "图片加载失败" << imgPaths.at(i);
            m_conversionError = QStringLiteral("无法读取图片：%1").arg(QFileInfo(imgPaths.at(i)).fileName());
            result = -2;
        }
    }
    if (result == 0 && !writeNewDocument(ctx, doc, outPutPath, true)) {
        m_conversionError = QStringLiteral("无法写入文件：%1").arg(QFileInfo(outPutPath).fileName());
        result = -1;
    }
    pdf_drop_document(ctx, doc);
    return result;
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
        m_conversionError = QStringLiteral("无法写入文件：%1").arg(QFileInfo(outPutPath).fileName());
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
    fz_context* ctx = base_context;
    if (!ctx)
        return -1;
    const QString fontFile = getFontFileCachePath(QString::fromLatin1(kTextFont));
    if (fontFile.isEmpty())
        return -1;
    const QByteArray font = nativePath(fontFile);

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

    float y = kFontSize;
    for (const QString& paragraph : paragraphs) {
        QString rest = paragraph;
        while (!rest.isEmpty() && !failed) {
            const int length = fittingPrefix(ctx, rest);
            const QString line = rest.left(length);
            rest = rest.mid(length);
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
    }
    if (!failed)
        flush();

    int result = 0;
    if (failed) {
        result = -1;
    } else if (page < 0) {
        // Only line breaks: a file without pages would open nowhere.
        qDebug() << "文本内容空!!!";
        result = -1;
    } else if (!writeNewDocument(ctx, doc, outPutPath, false)) {
        m_conversionError = QStringLiteral("无法写入文件：%1").arg(QFileInfo(outPutPath).fileName());
        result = -1;
    }
    pdf_drop_document(ctx, doc);
    return result;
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
             MergeWatch* watch, QString* error)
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
        if (watch && watch->cancel && watch->cancel->load())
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

    const int result = mergeFiles(ctx, pathList.data(), int(pathList.size()), out.constData(), passwordList.data(), watch);
    if (result == -5)
        *error = QStringLiteral("文件密码错误");
    else if (result != 0 && result != -6)
        *error = QStringLiteral("合并失败：输入文件无法读取，或无法写入 %1").arg(QFileInfo(output).fileName());
    return result;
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
    return runMerge(ctx, docPaths, pwds, outPutPath, nullptr, &m_conversionError);
}

int WSMupdfManager::startMergeDocuments(QStringList docPaths, QStringList pwds, QString outPutPath)
{
    if (m_merging)
        return -1;
    m_conversionError.clear();
    if (docPaths.size() != pwds.size() || docPaths.isEmpty() || !base_context)
        return -1;
    // A context of the merge's own: MuPDF contexts are not shared between threads.
    fz_context* ctx = fz_clone_context(base_context);
    if (!ctx)
        return -1;
    if (m_mergeThread.joinable())
        m_mergeThread.join();
    m_mergeCancel = false;
    m_merging = true;
    m_mergeThread = std::thread([this, ctx, docPaths, pwds, outPutPath]() {
        int reported = -1;
        MergeWatch watch;
        watch.cancel = &m_mergeCancel;
        watch.inputs = int(docPaths.size());
        watch.report = [this, &reported](qreal fraction) {
            const int hundredths = int(fraction * 100);
            if (hundredths == reported)
                return;
            reported = hundredths;
            QMetaObject::invokeMethod(this, [this, fraction]() { emit mergeProgress(fraction); }, Qt::QueuedConnection);
        };
        QString error;
        const int result = runMerge(ctx, docPaths, pwds, outPutPath, &watch, &error);
        fz_drop_context(ctx);
        QMetaObject::invokeMethod(
            this,
            [this, result, error]() {
                if (m_mergeThread.joinable())
                    m_mergeThread.join();
                m_merging = false;
                m_conversionError = result == -6 ? QString() : error;
                if (result == 0)
                    emit mergeProgress(1.0);
                emit mergeFinished(result);
            },
            Qt::QueuedConnection);
    });
    return 0;
}

void WSMupdfManager::cancelMerge()
{
    if (m_merging)
        m_mergeCancel = true;
}
