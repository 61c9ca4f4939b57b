// The save: every pending item written into the document, the file replaced safely, the
// document reloaded and its annotations imported again; and the dirty test.
#include "WSDocument.h"
#include "WSDocumentHost.h"
#include "WSPathKey.h"
#include "WSPrompt.h"
#include "WSSaveWriter.h"
#include "WSSignData.h"
#include "pdf_page_space.h"
#include "vesk-util/vesk_annot.h"
#include "vesk-util/vesk_image.h"
#include "vesk-util/vesk_text.h"

#include <QDateTime>
#include <QFile>
#include <QDebug>
#include <QFontDatabase>
#include <QMetaProperty>
#include <QMutexLocker>
#include <QUrl>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <vector>

namespace {

// Stored as an item's custom font path and compared literally in fallbackCoversMore;
// getFontFileCachePath turns it into a readable file path.
const char* kFallbackFont = "qrc:/icons/resources/PingFangSCRegular.ttf";

// Whether the family can show Chinese; unknown families count as not.
bool fontSupportsChinese(const QString& family)
{
    if (family.isEmpty())
        return false;
    return QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese);
}

// Whether the bundled font has glyphs for more of the item's text than the item's own font.
bool fallbackCoversMore(const WSSignData* item)
{
    // An item already on the bundled font gains nothing by switching.
    if (item->getCustomFontPath() == QLatin1String(kFallbackFont))
        return false;
    const QString own = WSDocument::getFontFileCachePath(item->getCustomFontPath());
    if (own.isEmpty())
        return false; // reported as unwritten by the save itself
    const QByteArray text = item->getText().toUtf8();
    const QByteArray style = item->getStyleName().toUtf8();
    // An empty style name is passed as null; a count of zero means every character has a glyph,
    // and a negative count is treated the same, so no switch.
    const int missing = vesk_font_missing_chars(own.toUtf8().constData(), style.isEmpty() ? nullptr : style.constData(),
                                                text.constData());
    if (missing <= 0)
        return false;
    const QString fallback = WSDocument::getFontFileCachePath(QString::fromLatin1(kFallbackFont));
    // Switches only when the bundled file is readable and misses strictly fewer characters: own
    // font missing 3 and bundled missing 0 switches, both missing 2 stays.
    const int fallbackMissing = fallback.isEmpty() ? -1 : vesk_font_missing_chars(fallback.toUtf8().constData(), nullptr, text.constData());
    return fallbackMissing >= 0 && fallbackMissing < missing;
}

// Turns x, y, width, height into corner form; extraHeight moves only the bottom edge, so (10, 20,
// 100, 50) with 2 extra gives x0 10, y0 20, x1 110, y1 72.
PageRect pageRectOf(const QRectF& r, float extraHeight = 0)
{
    return { float(r.x()), float(r.y()), float(r.x() + r.width()), float(r.y() + r.height() + extraHeight) };
}

// Line ends are stored as offsets in points from the item rect's top-left corner, unlike ink
// points: rect at (50, 80) and p (10, 5) give (60, 85).
QPointF lineEnd(const WSSignData* item, const QPointF& p)
{
    const QRectF r = item->getRectInPDF();
    return QPointF(float(r.x()) + p.x(), float(r.y()) + p.y());
}

// The ink strokes of an item in page points, one flat array with one count per stroke.
void inkPoints(const WSSignData* item, std::vector<fz_point>* points, std::vector<int>* counts)
{
    // Ink points are fractions of the rect: rect (100, 200, 50 wide, 40 high) with point (0.5,
    // 0.25) maps to (125, 210).
    const QRectF r = item->getRectInPDF();
    for (const QVariant& stroke : item->getDrawPaths()) {
        const QVariantList list = stroke.toList();
        int n = 0;
        for (const QVariant& v : list) {
            const QPointF p = v.toPointF();
            points->push_back(fz_make_point(float(r.x() + p.x() * r.width()), float(r.y() + p.y() * r.height())));
            ++n;
        }
        // Empty strokes add no count, so the counts always sum to the number of points pushed.
        if (n > 0)
            counts->push_back(n);
    }
}

void setRgb(fz_context* ctx, pdf_annot* annot, const QString& hex, bool interior)
{
    // Starts at black; interior selects the fill colour, otherwise the stroke colour is set.
    float rgb[3] = { 0, 0, 0 };
    WSDocument::hexToRgb(hex, rgb);
    if (interior)
        pdf_set_annot_interior_color(ctx, annot, 3, rgb);
    else
        pdf_set_annot_color(ctx, annot, 3, rgb);
}

pdf_annot* findOnPage(fz_context* ctx, pdf_page* page, int num)
{
    // Matches by PDF object number with a linear walk; returns null when no annotation on the page
    // has it.
    for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a)) {
        if (pdf_to_num(ctx, pdf_annot_obj(ctx, a)) == num)
            return a;
    }
    return nullptr;
}

} // namespace

int WSDocument::saveDocumentAs(QString fileUrl)
{
    const QUrl url(fileUrl, QUrl::TolerantMode);
    // A URL that is not a local file leaves saveAsPath empty, so the call behaves as a plain save
    // back to filePath.
    saveAsPath = url.isLocalFile() ? WSPathKey::fromUrl(url) : QString();
    return saveDocument();
}

int WSDocument::saveDocument()
{
    WSDocumentHost* host = WSDocumentHost::instance();
    // Every early exit returns SaveNothing, and the ones that can follow a save-as clear
    // saveAsPath so a later plain save does not reuse it.
    if (!host->isLogin()) {
        saveAsPath.clear();
        host->requestSignIn();
        return SaveNothing;
    }
    // A document made from the clipboard has no file of its own, so it can only be saved with a
    // target.
    if (isFileCreatFromClipBoard() && saveAsPath.isEmpty()) {
        host->requestSaveAs();
        return SaveNothing;
    }
    // With nothing pending and no new target, nothing is written; a save-as always writes, even a
    // clean document.
    if (!haveSignData() && saveAsPath.isEmpty())
        return SaveNothing;

    const QString target = saveAsPath.isEmpty() ? filePath : saveAsPath;
    if (!saveAsPath.isEmpty() && !host->isSaveTargetAllowed(target)) {
        // A file left in the temporary folders would be deleted at the next start.
        saveAsPath.clear();
        WSPrompt::instance()->warn(QStringLiteral("不能保存到临时文件夹，请选择其他位置"));
        return SaveNothing;
    }

    // Text in a family without Chinese glyphs, or with characters its font file has no glyph
    // for, is stamped with the bundled font (which has Chinese and Latin), so no character is
    // lost. Decided before the document is locked: changing the item's font notifies its views.
    for (int page : signDataByPage.keys()) {
        // Only non-empty text items are checked; the Chinese test runs first, so the glyph count
        // is only computed for items that did not already switch.
        for (const auto& item : signDataSnapshot(page)) {
            if (!item || item->getSignType() != WSSignType::TextData || item->getText().isEmpty())
                continue;
            if (!fontSupportsChinese(item->getFontName()) && containsChineseText(item->getText())) {
                qDebug() << "由于字体不持支中文，切换为默认苹方字体";
                item->setCustomFontPath(QString::fromLatin1(kFallbackFont));
            } else if (fallbackCoversMore(item.get())) {
                qDebug() << "字体缺少部分文字的字形，切换为默认字体";
                item->setCustomFontPath(QString::fromLatin1(kFallbackFont));
            }
        }
    }

    // Held through both serializations, the file replacement and any restore; every path that
    // shows a prompt unlocks first, so no dialog runs while the document is locked.
    QMutexLocker docLocker(&documentLock());
    fz_context* ctx = fzContext;
    pdf_document* pdf = fzDocument ? pdf_specifics(ctx, fzDocument) : nullptr;
    if (!pdf) {
        saveAsPath.clear();
        return SaveNothing;
    }

    // The document as it stands before anything is written into it: a save that cannot put its
    // file in place goes back to it, so the pending items stay pending and are not written twice
    // by the next save.
    pdf_write_options plain {};
    // Serialized with default options, so this copy keeps the document exactly as it was before
    // the pending items are added.
    QByteArray snapshot;
    QString error;
    if (!WSSaveWriter::serialize(ctx, pdf, plain, &snapshot, &error)) {
        qWarning() << "📄 保存失败，文档无法写出:" << error;
        saveAsPath.clear();
        docLocker.unlock();
        WSPrompt::instance()->warn(QStringLiteral("文件保存失败：") + error);
        return SaveNothing;
    }

    QList<std::shared_ptr<WSSignData>> failed;
    // removed is true only when an annotation was deleted; garbage collection is then switched on
    // so the deleted objects are dropped from the output.
    const bool removed = writePendingItems(&failed);

    pdf_write_options options {};
    if (removed)
        options.do_garbage = 1;
    QByteArray bytes;
    // Both steps must succeed; a serialization error skips the replacement and goes to the same
    // restore path.
    bool written = WSSaveWriter::serialize(ctx, pdf, options, &bytes, &error);
    if (written)
        written = WSSaveWriter::replaceFile(bytes, target, &error);
    if (!written) {
        const bool saveAs = !saveAsPath.isEmpty();
        qWarning() << (saveAs ? "另存为失败:" : "重命名文件失败:") << target << error;
        saveAsPath.clear();
        // The pre-write snapshot is put back against filePath even for a save-as, because the
        // document stays tied to its own file.
        if (!replaceFromBytes(snapshot, filePath))
            qWarning() << "📄 无法恢复保存前的文档";
        docLocker.unlock();
        if (!saveAs)
            WSPrompt::instance()->warn(QStringLiteral("文件保存失败，因为源文件被占用，建议另存为"));
        else
            WSPrompt::instance()->warn(QStringLiteral("另存为失败：") + error);
        // Save-as and plain-save failures get different codes and different messages; the
        // plain-save message points the user to save-as.
        return saveAs ? SaveAsMoveFailed : SaveReplaceFailed;
    }
    docLocker.unlock();

    // Only a successful plain save removes the temporary file; after a save-as it is kept and
    // tempFilePath is left set.
    if (saveAsPath.isEmpty() && !tempFilePath.isEmpty()) {
        if (QFile::exists(tempFilePath)) {
            if (QFile::remove(tempFilePath))
                qDebug() << "已删除临时文件:" << tempFilePath;
            else
                qWarning() << "删除临时文件失败:" << tempFilePath;
        }
        tempFilePath.clear();
    }

    // Replies kept under the temporary key of a parent that could not be written go back with it.
    QHash<qlonglong, QList<std::shared_ptr<WSSignData>>> orphanReplies;
    // Collected before the reload and clear below, while the reply lists are still keyed by each
    // failed item's temporary key.
    if (!failed.isEmpty()) {
        QMutexLocker lock(&signDataMutex);
        for (const auto& item : qAsConst(failed)) {
            const qlonglong key = item->replyKey();
            if (repliesByAnnotNum.contains(key))
                orphanReplies.insert(key, repliesByAnnotNum.value(key));
        }
    }

    // Reopened from the new file, then the in-memory items are cleared and annotations imported,
    // so every written item now comes back from the file; failed items are added only after the
    // import so it cannot drop them.
    reopenDocument();
    clearAllSignData();
    get_annotations();
    if (!failed.isEmpty()) {
        restoreUnwrittenItems(failed, orphanReplies);
        qWarning() << "📄 有项目未能写入文件:" << failed.size();
        WSPrompt::instance()->warn(QStringLiteral("有 %1 个项目未能写入文件，已保留在文档中，请检查后重新保存。").arg(failed.size()));
    }
    // Success is reported even when some items failed; those are only warned about and kept
    // pending.
    emit saveChanged();
    emit signDataChanged(0);
    return SaveOk;
}

bool WSDocument::writePendingItems(QList<std::shared_ptr<WSSignData>>* failed)
{
    // Kept because the block for new annotations declares a local bool named failed, which hides
    // this parameter inside that block.
    QList<std::shared_ptr<WSSignData>>* failed_list = failed;
    fz_context* ctx = fzContext;
    pdf_document* pdf = pdf_specifics(ctx, fzDocument);
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    bool removed = false;
    // The cached count is used when positive; otherwise the engine counts, and an error gives 0,
    // so no page is visited and only replies are written.
    int pageCount = pageCountCache;
    if (pageCount <= 0) {
        fz_try(ctx)
            pageCount = fz_count_pages(ctx, fzDocument);
        fz_catch(ctx)
            pageCount = 0;
    }

    for (int j = 0; j < pageCount; ++j) {
        // The page's list decides the page, never an item's own page number.
        const QList<std::shared_ptr<WSSignData>> items = signDataSnapshot(j);
        for (const auto& holder : items) {
            WSSignData* item = holder.get();
            if (!item)
                continue;
            const WSSignType::Type kind = item->getSignType();
            const QRectF r = item->getRectInPDF();
            const QByteArray author = item->getAuthor().toUtf8();
            const QByteArray content = item->getContent().toUtf8();

            if (kind == WSSignType::TextData) {
                const QString text = item->getText();
                // Empty text is skipped without being counted as failed.
                if (text.isEmpty())
                    continue;
                const QString fontFile = getFontFileCachePath(item->getCustomFontPath());
                if (fontFile.isEmpty()) {
                    qDebug() << "Failed to save font to temporary file.";
                    failed->append(holder);
                    continue;
                }
                qDebug() << "fontName:" << item->getFontName() << "tyleName:" << item->getStyleName()
                         << "tempFilePath:" << fontFile;
                const QVariantList lines = item->getLineCoordinates();
                std::vector<QByteArray> strings;
                std::vector<float> coords;
                for (const QVariant& v : lines) {
                    const QVariantMap m = v.toMap();
                    strings.push_back(m.value(QStringLiteral("text")).toString().toUtf8());
                    // Each line is placed from the rect's left edge plus 1 point, at its baseline:
                    // rect y 100, line y 0, height 14, descent 3 gives 111.
                    const double px = r.x() + m.value(QStringLiteral("x")).toDouble() + 1.0;
                    const double py = r.y() + m.value(QStringLiteral("y")).toDouble()
                        + m.value(QStringLiteral("height")).toDouble() - m.value(QStringLiteral("descent")).toDouble();
                    coords.push_back(float(px));
                    coords.push_back(float(py));
                }
                const int n = int(strings.size());
                // A non-empty text with no laid-out lines cannot be stamped, so it is kept as
                // failed.
                if (n == 0) {
                    failed->append(holder);
                    continue;
                }
                // These arrays point into strings and coords, which must not grow or be
                // reallocated before the call below.
                std::vector<char*> stringPtrs(n);
                std::vector<float*> pointPtrs(n);
                for (int i = 0; i < n; ++i) {
                    stringPtrs[i] = strings[i].data();
                    pointPtrs[i] = &coords[2 * i];
                }
                const QByteArray fontPath = fontFile.toUtf8();
                const QByteArray style = item->getStyleName().toUtf8();
                int res = -1;
                // The rect's centre is passed together with the item's degree and its underline
                // flag; any negative result or engine error keeps the item as failed.
                fz_try(ctx)
                    res = vesk_add_text_withFontStyle(ctx, pdf, pointPtrs.data(), j, stringPtrs.data(), n,
                                                      PackedRgb(hexToIntColor(item->getTextColor())), fontPath.constData(),
                                                      float(r.x() + r.width() * 0.5), float(r.y() + r.height() * 0.5),
                                                      item->getFontSizeInPDF(), float(item->getDegree()), 1, 1, 0,
                                                      item->getUnderline() ? 1 : 0, style.constData());
                fz_catch(ctx)
                {
                    res = -1;
                    qWarning() << "fz_catch-fz_caught_message:" << fz_caught_message(ctx);
                }
                if (res < 0)
                    failed->append(holder);
                continue;
            }

            if (kind == WSSignType::ImageData) {
                const QUrl url = item->getPicUrl();
                // Only local files can be inserted; a remote or empty URL makes the item fail.
                const QString local = url.isLocalFile() ? url.toLocalFile() : QString();
                qDebug() << "pic-localPath:" << local;
                if (local.isEmpty()) {
                    failed->append(holder);
                    continue;
                }
                const QByteArray path = local.toUtf8();
                const PageRect pr = pageRectOf(r);
                int res = -1;
                fz_try(ctx)
                    res = vesk_insert_image(ctx, pdf, j, 1, path.constData(), 0, 1, pr.x0, pr.y0, pr.x1, pr.y1,
                                            float(-item->getDegree()));
                fz_catch(ctx)
                    res = -1;
                qDebug() << "vesk_insert_image-res:" << res;
                if (res < 0)
                    failed->append(holder);
                continue;
            }

            const bool supported = kind == WSSignType::AnnotData || kind == WSSignType::AnnotRectData
                || kind == WSSignType::AnnotCircleData || kind == WSSignType::AnnotFreeTextData
                || kind == WSSignType::AnnotLineData || kind == WSSignType::AnnotArrowLineData
                || kind == WSSignType::AnnotDrawData || kind == WSSignType::AnnotHighlightData;
            // Unsupported kinds are skipped silently and never reported as failed.
            if (!supported)
                continue;

            // An annotation number below 1 means the item is not in the file yet.
            if (item->getAnnotNum() < 1) {
                // A new annotation.
                pdf_annot* annot = nullptr;
                int num = 0;
                bool failed = false;
                QList<std::shared_ptr<WSSignData>>* unwritten = failed_list;
                // fz_var keeps annot reliable after an error jump, so the fz_always block still
                // sees the handle it must release.
                fz_var(annot);
                fz_try(ctx)
                {
                    const PageRect pr = pageRectOf(r);
                    switch (kind) {
                    case WSSignType::AnnotData:
                        annot = vesk_add_text_annot(ctx, pdf, j, content.constData(), author.constData(), float(r.x()), float(r.y()));
                        if (annot) {
                            pdf_set_annot_modification_date(ctx, annot, now);
                            setRgb(ctx, annot, item->getFillColor(), false);
                            pdf_set_annot_opacity(ctx, annot, item->getAlpha());
                        }
                        break;
                    case WSSignType::AnnotRectData:
                    case WSSignType::AnnotCircleData: {
                        const bool ellipse = kind == WSSignType::AnnotCircleData;
                        // For an ellipse the bottom edge moves down half the thickness and the
                        // full thickness is the border width; a rectangle keeps its rect and uses
                        // half the thickness. Thickness 4 gives an ellipse bottom +2 and width 4,
                        // but a rectangle width of 2.
                        const PageRect box = ellipse ? pageRectOf(r, item->getThickness() * 0.5f) : pr;
                        const float width = ellipse ? float(item->getThickness()) : item->getThickness() * 0.5f;
                        annot = ellipse
                            ? vesk_add_circle_annot(ctx, pdf, j, content.constData(), PackedRgb(hexToIntColor(item->getTextColor())),
                                                    author.constData(), &num, box.x0, box.y0, box.x1, box.y1, width)
                            : vesk_add_rect_annot(ctx, pdf, j, content.constData(), PackedRgb(hexToIntColor(item->getTextColor())),
                                                  author.constData(), &num, box.x0, box.y0, box.x1, box.y1, width);
                        if (annot) {
                            setRgb(ctx, annot, item->getBorderColor(), false);
                            // An empty fill colour leaves the interior unset, so the shape stays
                            // unfilled.
                            if (!item->getFillColor().isEmpty())
                                setRgb(ctx, annot, item->getFillColor(), true);
                            pdf_set_annot_modification_date(ctx, annot, now);
                            pdf_set_annot_opacity(ctx, annot, item->getAlpha());
                        }
                        break;
                    }
                    case WSSignType::AnnotFreeTextData:
                        annot = vesk_add_freeText_annot(ctx, pdf, j, content.constData(), PackedRgb(hexToIntColor(item->getTextColor())),
                                                        author.constData(), 0, 0, pr.x0, pr.y0, pr.x1, pr.y1,
                                                        item->getFontSizeInPDF(), 0, 0, nullptr);
                        if (annot)
                            pdf_set_annot_modification_date(ctx, annot, now);
                        break;
                    case WSSignType::AnnotLineData:
                    case WSSignType::AnnotArrowLineData: {
                        const QPointF a = lineEnd(item, item->getStartP());
                        const QPointF b = lineEnd(item, item->getEndP());
                        const PackedRgb color = PackedRgb(hexToIntColor(item->getFillColor()));
                        annot = kind == WSSignType::AnnotLineData
                            ? vesk_add_Line_annot(ctx, pdf, j, content.constData(), color, author.constData(), &num,
                                                  float(a.x()), float(a.y()), float(b.x()), float(b.y()), float(item->getThickness()))
                            : vesk_add_arrowLine_annot(ctx, pdf, j, content.constData(), color, author.constData(), &num, 0,
                                                       float(a.x()), float(a.y()), float(b.x()), float(b.y()), float(item->getThickness()));
                        if (annot) {
                            pdf_set_annot_modification_date(ctx, annot, now);
                            pdf_set_annot_opacity(ctx, annot, item->getAlpha());
                        }
                        break;
                    }
                    case WSSignType::AnnotDrawData: {
                        std::vector<fz_point> points;
                        std::vector<int> counts;
                        inkPoints(item, &points, &counts);
                        // With no strokes annot stays null and num stays 0, so the item ends up in
                        // the unwritten list.
                        if (counts.empty())
                            break;
                        annot = vesk_add_ink_annot(ctx, pdf, j, content.constData(), points.data(), counts.data(),
                                                   int(counts.size()), PackedRgb(hexToIntColor(item->getFillColor())),
                                                   float(item->getThickness()), author.constData(), &num);
                        if (annot) {
                            pdf_set_annot_modification_date(ctx, annot, now);
                            pdf_set_annot_opacity(ctx, annot, item->getAlpha());
                        }
                        break;
                    }
                    case WSSignType::AnnotHighlightData: {
                        // The rectangles are in page space; the creator takes the page as it is
                        // without its /Rotate.
                        const fz_matrix toUnrotated = ws_page_to_unrotated_matrix(ctx, pdf, j);
                        std::vector<fz_quad> quads;
                        for (const QVariant& v : item->getHighlightRects()) {
                            const QRectF q = v.toRectF();
                            quads.push_back(fz_transform_quad(
                                fz_make_quad(float(q.x()), float(q.y()), float(q.x() + q.width()), float(q.y()), float(q.x()),
                                             float(q.y() + q.height()), float(q.x() + q.width()), float(q.y() + q.height())),
                                toUnrotated));
                        }
                        // The highlight call returns the object number directly and no handle;
                        // with no rectangles num stays 0 and the item fails.
                        if (!quads.empty())
                            num = vesk_add_highlight(ctx, pdf, j, quads.data(), int(quads.size()), author.constData(),
                                                     content.constData(), PackedRgb(hexToIntColor(item->getFillColor())),
                                                     item->getAlpha());
                        break;
                    }
                    default:
                        break;
                    }
                    // The appearance is regenerated before the object number is read, and that
                    // number becomes the reply key below.
                    if (annot) {
                        pdf_update_annot(ctx, annot);
                        num = pdf_to_num(ctx, pdf_annot_obj(ctx, annot));
                    }
                }
                fz_always(ctx)
                {
                    // The handle is released on success and on error alike.
                    if (annot)
                        vesk_release_annot(ctx, annot);
                }
                fz_catch(ctx)
                {
                    failed = true;
                    qWarning() << "📄 注释写入失败:" << fz_caught_message(ctx);
                }
                // A positive number moves the replies from the item's temporary key to its new
                // object number; an engine error or a zero number keeps the item pending.
                if (!failed && num > 0)
                    updateReplyAnnotNum(item->getTmpAnnotNum(), num);
                else
                    unwritten->append(holder);
                continue;
            }

            // An annotation of the file: only an edited one is written.
            if (!item->getHasEdit())
                continue;
            // Deleted and edited annotations of the file both carry the edit flag; an unedited one
            // needs no write.
            pdf_page* page = nullptr;
            fz_var(page);
            fz_try(ctx)
            {
                page = pdf_load_page(ctx, pdf, j);
                pdf_annot* annot = findOnPage(ctx, page, item->getAnnotNum());
                // An annotation that cannot be found is only logged and not counted as failed.
                if (!annot) {
                    qDebug() << "没有找到annot:" << item->getAnnotNum();
                } else if (item->getHasDelete()) {
                    pdf_delete_annot(ctx, page, annot);
                    // A deletion sets removed, so the save collects garbage.
                    removed = true;
                } else {
                    const PageRect pr = pageRectOf(r);
                    const fz_rect rect = fz_make_rect(pr.x0, pr.y0, pr.x1, pr.y1);
                    switch (kind) {
                    case WSSignType::AnnotData:
                        pdf_set_annot_modification_date(ctx, annot, now);
                        setRgb(ctx, annot, item->getFillColor(), false);
                        pdf_set_annot_opacity(ctx, annot, item->getAlpha());
                        pdf_set_annot_author(ctx, annot, author.constData());
                        pdf_set_annot_contents(ctx, annot, content.constData());
                        ws_set_annot_bounds(ctx, annot, rect);
                        break;
                    case WSSignType::AnnotRectData:
                    case WSSignType::AnnotCircleData:
                        setRgb(ctx, annot, item->getBorderColor(), false);
                        if (!item->getFillColor().isEmpty())
                            setRgb(ctx, annot, item->getFillColor(), true);
                        pdf_set_annot_modification_date(ctx, annot, now);
                        pdf_set_annot_border(ctx, annot, float(item->getThickness()));
                        pdf_set_annot_opacity(ctx, annot, item->getAlpha());
                        pdf_set_annot_author(ctx, annot, author.constData());
                        pdf_set_annot_contents(ctx, annot, content.constData());
                        ws_set_annot_bounds(ctx, annot, rect);
                        break;
                    case WSSignType::AnnotFreeTextData: {
                        float rgb[3] = { 0, 0, 0 };
                        hexToRgb(item->getTextColor(), rgb);
                        // Free text always gets the Helv default appearance at the item's size and
                        // text colour, whatever font the item shows.
                        pdf_set_annot_default_appearance(ctx, annot, "Helv", item->getFontSizeInPDF(), 3, rgb);
                        pdf_set_annot_modification_date(ctx, annot, now);
                        pdf_set_annot_author(ctx, annot, author.constData());
                        pdf_set_annot_contents(ctx, annot, content.constData());
                        ws_set_annot_bounds(ctx, annot, rect);
                        break;
                    }
                    case WSSignType::AnnotLineData:
                    case WSSignType::AnnotArrowLineData: {
                        // Both the stroke and the interior of a line take the fill colour.
                        setRgb(ctx, annot, item->getFillColor(), false);
                        if (!item->getFillColor().isEmpty())
                            setRgb(ctx, annot, item->getFillColor(), true);
                        pdf_set_annot_modification_date(ctx, annot, now);
                        pdf_set_annot_border(ctx, annot, float(item->getThickness()));
                        pdf_set_annot_opacity(ctx, annot, item->getAlpha());
                        pdf_set_annot_author(ctx, annot, author.constData());
                        pdf_set_annot_contents(ctx, annot, content.constData());
                        const QPointF a = lineEnd(item, item->getStartP());
                        const QPointF b = lineEnd(item, item->getEndP());
                        pdf_set_annot_line(ctx, annot, fz_make_point(float(a.x()), float(a.y())), fz_make_point(float(b.x()), float(b.y())));
                        break;
                    }
                    case WSSignType::AnnotDrawData: {
                        setRgb(ctx, annot, item->getFillColor(), false);
                        std::vector<fz_point> points;
                        std::vector<int> counts;
                        inkPoints(item, &points, &counts);
                        // The ink list is only replaced when strokes exist; otherwise the old
                        // strokes in the file stay.
                        if (!counts.empty())
                            pdf_set_annot_ink_list(ctx, annot, int(counts.size()), counts.data(), points.data());
                        pdf_set_annot_modification_date(ctx, annot, now);
                        pdf_set_annot_border(ctx, annot, float(item->getThickness()));
                        pdf_set_annot_opacity(ctx, annot, item->getAlpha());
                        pdf_set_annot_author(ctx, annot, author.constData());
                        pdf_set_annot_contents(ctx, annot, content.constData());
                        break;
                    }
                    case WSSignType::AnnotHighlightData:
                        setRgb(ctx, annot, item->getFillColor(), false);
                        pdf_set_annot_modification_date(ctx, annot, now);
                        pdf_set_annot_opacity(ctx, annot, item->getAlpha());
                        pdf_set_annot_author(ctx, annot, author.constData());
                        pdf_set_annot_contents(ctx, annot, content.constData());
                        break;
                    default:
                        break;
                    }
                    // Regenerates the appearance after all the property changes.
                    pdf_update_annot(ctx, annot);
                }
            }
            fz_always(ctx)
                fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
            fz_catch(ctx)
            {
                qWarning() << "📄 注释修改失败:" << fz_caught_message(ctx);
                // A failed edit keeps the item pending, so it is restored after the reload.
                failed->append(holder);
            }
        }
    }

    // Replies, after every parent has its object number.
    QList<QPair<qlonglong, std::shared_ptr<WSSignData>>> replies;
    {
        // Copied under the mutex so that the engine calls below run without holding it.
        QMutexLocker lock(&signDataMutex);
        for (auto it = repliesByAnnotNum.constBegin(); it != repliesByAnnotNum.constEnd(); ++it)
            for (const auto& reply : it.value())
                replies.append({ it.key(), reply });
    }
    for (const auto& entry : qAsConst(replies)) {
        WSSignData* reply = entry.second.get();
        // Replies already in the file and not edited are skipped; new replies always go on.
        if (!reply || (!reply->getHasEdit() && reply->getAnnotNum() != 0))
            continue;
        const QByteArray author = reply->getAuthor().toUtf8();
        const QByteArray content = reply->getContent().toUtf8();
        if (reply->getAnnotNum() == 0) {
            // The parent key fits an object number only once the parent was written; a parent
            // that failed keeps its temporary key and the engine refuses the reply.
            if (entry.first <= 0 || entry.first > INT_MAX)
                continue;
            fz_try(ctx)
                vesk_replyAnnot(ctx, pdf, reply->getPageNumber(), int(entry.first), content.constData(), author.constData());
            fz_catch(ctx)
                qWarning() << "📄 回复写入失败:" << fz_caught_message(ctx);
            continue;
        }
        pdf_page* page = nullptr;
        fz_var(page);
        fz_try(ctx)
        {
            // A reply uses its own page number, unlike items, which take the page of the list they
            // are in.
            page = pdf_load_page(ctx, pdf, reply->getPageNumber());
            pdf_annot* annot = findOnPage(ctx, page, reply->getAnnotNum());
            // A missing annotation is skipped; a delete flag wins over an edit.
            if (annot && reply->getHasDelete()) {
                pdf_delete_annot(ctx, page, annot);
                removed = true;
            } else if (annot) {
                pdf_set_annot_author(ctx, annot, author.constData());
                pdf_set_annot_contents(ctx, annot, content.constData());
                pdf_update_annot(ctx, annot);
            }
        }
        fz_always(ctx)
            fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
        fz_catch(ctx)
            qWarning() << "📄 回复修改失败:" << fz_caught_message(ctx);
    }
    return removed;
}

bool WSDocument::haveSignData()
{
    // Checks run from cheapest to dearest: item edits, page deletions, crops and blank pages, then
    // clipboard origin, and only then the engine's flag under the document lock.
    if (haveItemEdits())
        return true;
    const char* reason = nullptr;
    if (pagesDeleted)
        reason = "有删除页数据";
    else if (pagesCropped)
        reason = "有裁剪数据";
    else if (blankPageAdded)
        reason = "有空白页数据";
    if (reason) {
        qDebug() << reason;
        return true;
    }
    if (isFileCreatFromClipBoard()) {
        qDebug() << "filePath:" << filePath;
        return true;
    }
    QMutexLocker locker(&documentLock());
    if (!fzDocument)
        return false;
    fz_context* ctx = fzContext;
    int unsaved = 0;
    fz_try(ctx)
    {
        pdf_document* pdf = pdf_specifics(ctx, fzDocument);
        unsaved = pdf ? pdf_has_unsaved_changes(ctx, pdf) : 0;
    }
    fz_catch(ctx)
        unsaved = 0;
    // Only a value of exactly 1 counts as dirty; an engine error counts as clean.
    return unsaved == 1;
}

namespace {
// A pending copy of a record: every stored property and the text layout.
WSSignData* copyRecord(const WSSignData* source, QObject* parent)
{
    auto* copy = new WSSignData(parent);
    const QMetaObject* meta = source->metaObject();
    // The loop starts at the source class's own properties, so objectName and other inherited
    // properties are not copied; only readable, writable ones are.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (p.isReadable() && p.isWritable())
            p.write(copy, p.read(source));
    }
    // The text layout is set explicitly after the property loop, since writePendingItems needs it
    // to stamp text.
    copy->setLineCoordinates(source->getLineCoordinates());
    return copy;
}
}

void WSDocument::restoreUnwrittenItems(const QList<std::shared_ptr<WSSignData>>& failed,
                                       const QHash<qlonglong, QList<std::shared_ptr<WSSignData>>>& replies)
{
    for (const auto& item : failed) {
        // Each copy is a new object owned by the document, so the failed holder can be released
        // without affecting the restored item.
        WSSignData* copy = copyRecord(item.get(), this);
        copy->setIsSelect(false);
        // Marked as changed, so the document stays dirty until the item is written or removed.
        copy->setHasEdit(true);
        // A negative page number falls back to page 0.
        insertSignData(copy->getPageNumber() >= 0 ? copy->getPageNumber() : 0, copy);
        for (const auto& reply : replies.value(item->replyKey())) {
            WSSignData* r = copyRecord(reply.get(), this);
            // Replies are filed under the copy's reply key, so they stay tied to the restored
            // parent and are written once it gets an object number.
            insertReplySignData(copy->replyKey(), r);
        }
    }
}
