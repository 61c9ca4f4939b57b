// The save: every pending item written into the document, the file replaced safely, the
// document taking what was written; and the dirty test.
#include "save/DocumentSaver.h"
#include "items/AnnotationKinds.h"
#include "QtDecodedPicture.h"
#include "WSDocument.h"
#include "items/FoundAnnotations.h"
#include "items/ItemColors.h"
#include "save/SaveFonts.h"
#include "WSDocumentHost.h"
#include "WSFontManager.h"
#include "WSPathKey.h"
#include "WSPrompt.h"
#include "save/WSSaveWriter.h"
#include "WSSignData.h"
#include "pdf_page_objects.h"
#include "ws_written_check.h"
#include "ws_signed_revisions.h"
#include "vesk-util/vesk_annot.h"
#include "vesk-util/vesk_image.h"
#include "vesk-util/vesk_text.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QDebug>
#include <QMetaProperty>
#include <QMutexLocker>
#include <QUrl>

#include <QHash>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// Kids per node of a page tree the save gives intermediate nodes to.
constexpr int kPageTreeFanout = 32;

const char* kFallbackFont = "qrc:/icons/resources/PingFangSCRegular.ttf";

// A font file chosen earlier that is gone now (uninstalled while the application ran).
QString localFontPath(const QString& fontPath);

bool fontFileMissing(const QString& fontPath)
{
    if (fontPath.startsWith(QLatin1String("qrc:/")) || fontPath.startsWith(QLatin1String(":/")))
        return false;
    const QString local = localFontPath(fontPath);
    return local.isEmpty() || !QFileInfo(local).isFile();
}

QString localFontPath(const QString& fontPath)
{
    return fontPath.startsWith(QLatin1String("file:")) ? QUrl(fontPath).toLocalFile() : fontPath;
}

// The face of the (cached) font file a stamp is written with. A collection holds several
// faces, often under one style name ("Regular" of WenQuanYi Micro Hei and of its Mono face), so
// the face the catalogue lists for the item's family in that file decides; a font the catalogue
// does not know is picked by the item's style name, else its first face.
long stampFaceIndex(const WSSignData& item, const QString& cachedFile)
{
    if (item.getCustomFontPath() != QLatin1String(kFallbackFont)) {
        const int face = WSFontManager::instance()->faceIndexOf(item.getFontName(), localFontPath(item.getCustomFontPath()),
                                                                item.getBold(), item.getItalic());
        if (face >= 0)
            return face;
    }
    const QByteArray style = item.getStyleName().toUtf8();
    if (style.isEmpty() || cachedFile.isEmpty())
        return 0;
    const long byStyle = find_ttc_index_by_style(cachedFile.toUtf8().constData(), style.constData());
    return byStyle >= 0 ? byStyle : 0;
}

// How many characters of the stamp's text its font has no glyph for (-1: the font is unreadable
// or gone); the first distinct ones are added to list.
int stampMissingChars(const WSSignData& item, QList<uint>* list)
{
    const QString file = SaveFonts::getFontFileCachePath(item.getCustomFontPath());
    if (file.isEmpty())
        return -1;
    const QByteArray text = item.getText().toUtf8();
    int found[16];
    const int missing = vesk_font_missing_codepoints(file.toUtf8().constData(), stampFaceIndex(item, file),
                                                     text.constData(), list ? found : nullptr, 16);
    for (int i = 0; list && i < std::min(missing, 16); ++i)
        list->append(uint(found[i]));
    return missing;
}

// The bundled font's cached copy (empty when it cannot be made).
QString fallbackFontFile()
{
    return SaveFonts::getFontFileCachePath(QString::fromLatin1(kFallbackFont));
}

// The characters of a stamp its own font has no glyph for and the bundled font has: the save
// writes those (and only those) in the bundled font.
QList<uint> substitutedChars(const WSSignData& item)
{
    QList<uint> out;
    if (item.getCustomFontPath() == QLatin1String(kFallbackFont))
        return out;
    QList<uint> missing;
    if (stampMissingChars(item, &missing) <= 0)
        return out;
    const QString fallback = fallbackFontFile();
    if (fallback.isEmpty())
        return out;
    const QByteArray file = fallback.toUtf8();
    for (uint cp : missing) {
        const QByteArray one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1).toUtf8();
        if (vesk_font_missing_codepoints(file.constData(), 0, one.constData(), nullptr, 0) == 0)
            out.append(cp);
    }
    return out;
}

// Characters as the user reads them, with their code points (the message box's own font may not
// show them).
QString namedChars(const QList<uint>& chars)
{
    QStringList shown;
    for (uint cp : chars)
        shown << QStringLiteral("%1（U+%2）")
                     .arg(QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1))
                     .arg(cp, 4, 16, QLatin1Char('0'))
                     .toUpper();
    return shown.join(QStringLiteral("、"));
}

// Characters outside the Basic Multilingual Plane (emoji, rare CJK): a free-text box draws its
// text with Helvetica and the standard Chinese font, which address no such character.
QList<uint> outsideBmp(const QString& text)
{
    QList<uint> out;
    for (const uint cp : text.toUcs4()) {
        if (cp > 0xFFFF && !out.contains(cp))
            out.append(cp);
    }
    return out;
}

pdf_annot* findOnPage(fz_context* ctx, pdf_page* page, int num)
{
    for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a)) {
        if (pdf_to_num(ctx, pdf_annot_obj(ctx, a)) == num)
            return a;
    }
    return nullptr;
}

// The warning of a save that could not put its file in place, naming the cause.
QString saveFailureText(int code, const QString& error)
{
    switch (code) {
    case 0: // MuPDF could not write the document
        return QStringLiteral("文件保存失败：%1").arg(error);
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case ENOENT:
    case ENOTDIR:
    case EBUSY:
    case ETXTBSY:
    case EISDIR:
    case EIO:
    case ENAMETOOLONG:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
    case ELOOP:
        return QStringLiteral("文件保存失败，因为%1，建议另存为").arg(error);
    default:
        return QStringLiteral("文件保存失败（%1），建议另存为").arg(error);
    }
}

} // namespace

DocumentSaver::DocumentSaver(WSDocument& doc)
    : m_doc(doc)
{
}

int DocumentSaver::saveAs(const QString& fileUrl)
{
    ++m_saveAsCalls;
    const QUrl url(fileUrl, QUrl::TolerantMode);
    m_saveAsPath = url.isLocalFile() ? WSPathKey::fromUrl(url) : QString();
    return save();
}

// The save-as dialog a save asks for runs before the request returns: a document it wrote to a
// new file, with nothing left pending, has been saved.
bool DocumentSaver::savedElsewhere(const QString& before)
{
    return WSPathKey::fromText(m_doc.filePath) != WSPathKey::fromText(before) && !isDirty();
}

int DocumentSaver::save()
{
    m_doc.assertMainThread();
    WSDocumentHost* host = WSDocumentHost::instance();
    if (!host->isLogin()) {
        m_saveAsPath.clear();
        host->requestSignIn();
        return WSDocument::SaveNothing;
    }
    // Typed text still in an editor becomes part of the items, and the document is dirty by it.
    emit m_doc.aboutToSave();
    if (m_doc.isFileCreatFromClipBoard() && m_saveAsPath.isEmpty()) {
        const QString before = m_doc.filePath;
        const int saveAsCalls = m_saveAsCalls;
        host->requestSaveAs(m_doc.filePath);
        if (savedElsewhere(before))
            return WSDocument::SaveOk;
        // No file was chosen: the user closed the chooser. A save-as that ran and failed has
        // said why itself.
        return m_saveAsCalls == saveAsCalls ? WSDocument::SaveCancelled : WSDocument::SaveNothing;
    }
    if (!isDirty() && m_saveAsPath.isEmpty())
        return WSDocument::SaveNothing;
    if (m_doc.m_loader.missesPackedObjects()) {
        // Writing would leave out what the file holds and the document could not read.
        m_saveAsPath.clear();
        WSPrompt::instance()->warn(QStringLiteral("文件保存失败：") + DocumentLoader::packedObjectsLostReason());
        return WSDocument::SaveNothing;
    }
    // Every annotation of the file is a record before the records are written and the file
    // reloaded.
    m_doc.finishImport();

    const QString target = m_saveAsPath.isEmpty() ? m_doc.filePath : m_saveAsPath;
    if (!m_saveAsPath.isEmpty() && !host->isSaveTargetAllowed(target)) {
        // A file left in the temporary folders would be deleted at the next start.
        m_saveAsPath.clear();
        WSPrompt::instance()->warn(QStringLiteral("不能保存到临时文件夹，请选择其他位置"));
        return WSDocument::SaveNothing;
    }

    // Another program's version of the file is never overwritten without asking.
    if (WSPathKey::fromText(target) == WSPathKey::fromText(m_doc.filePath)) {
        const QString before = m_doc.filePath;
        const int saveAsCalls = m_saveAsCalls;
        if (!m_doc.confirmReplacingFile()) {
            m_saveAsPath.clear();
            if (savedElsewhere(before))
                return WSDocument::SaveOk;
            return m_saveAsCalls == saveAsCalls ? WSDocument::SaveCancelled : WSDocument::SaveNothing;
        }
    }

    fallBackFontsBeforeSave();

    // A signed file gets its changes appended, so the signed revision, and the pages deleted
    // since, stay in the file: the user learns that before anything is written.
    if (m_pageChanges.deleted && signedRevisionStays())
        WSPrompt::instance()->warn(QStringLiteral("此文件带有数字签名，为保持签名有效，修改将追加在签名的版本之后："
                                                  "已删除的页面仍留在签名的版本中，可被恢复。"));

    QMutexLocker docLocker(&m_doc.documentLock());
    fz_context* ctx = m_doc.fzContext;
    pdf_document* pdf = m_doc.fzDocument ? pdf_specifics(ctx, m_doc.fzDocument) : nullptr;
    if (!pdf) {
        m_saveAsPath.clear();
        return WSDocument::SaveNothing;
    }

    // The document as it stands before anything is written into it: a save that cannot put its
    // file in place goes back to it, so the pending items stay pending and are not written twice
    // by the next save. Unless pages were changed in place, that is the bytes it was read from;
    // only then is it written out first.
    // When the items write nothing (a header, a watermark or page changes alone) and the write
    // below does not clean the document in place, the document needs no going back and is not
    // written out twice.
    // Headers, footers and watermarks taken out leave what they drew with unused: the write
    // collects it (as the removal of the file's own header needs).
    bool collect = m_doc.deleteOriginHeader() || m_doc.stampsTakenOut();
    fz_var(collect);
    bool itemsWriteNothing = !collect && pendingItemsWriteNothing();
    fz_var(itemsWriteNothing);
    QByteArray snapshot = itemsWriteNothing ? QByteArray() : m_doc.fileBytes();
    QString error;
    // Signatures cover the bytes of the revision they were made in: a file that carries them
    // gets its changes appended as a new revision, which leaves them valid, instead of being
    // rewritten, which would break every one.
    const bool appendRevision = ws_should_append_revision(ctx, pdf);
    pdf_write_options plain {};
    plain.do_incremental = appendRevision;
    const bool changedInPlace = changedSinceRead();
    if (!itemsWriteNothing && changedInPlace && !WSSaveWriter::serialize(ctx, pdf, plain, &snapshot, &error)) {
        qWarning() << "📄 保存失败，文档无法写出:" << error;
        m_saveAsPath.clear();
        docLocker.unlock();
        WSPrompt::instance()->warn(QStringLiteral("文件保存失败：") + error);
        return WSDocument::SaveNothing;
    }

    // Writing the items and importing them again look their pages up by number, which walks
    // the kids before each page: a long flat page tree gets intermediate nodes first (the file
    // is written whole anyway, and every reader's lookups gain from it). A page object listed at
    // two places of the tree gets a copy for the second, as other readers show it twice.
    bool balanced = true;
    fz_try(ctx) {
        ws_unshare_pages(ctx, pdf);
        ws_balance_page_tree(ctx, pdf, kPageTreeFanout);
    }
    fz_catch(ctx)
        balanced = false;
    if (!balanced) {
        // MuPDF's own words (English, about objects) go to the log only.
        qWarning() << "📄 保存失败，页面树无法整理:" << fz_caught_message(ctx);
        error = QStringLiteral("文件的页面结构已损坏，无法整理，原文件保持不变；可以用其他软件修复此文件后再编辑");
        m_saveAsPath.clear();
        if (!m_doc.m_loader.replaceFromBytes(snapshot, m_doc.filePath))
            qWarning() << "📄 无法恢复保存前的文档";
        docLocker.unlock();
        WSPrompt::instance()->warn(QStringLiteral("文件保存失败：") + error);
        return WSDocument::SaveNothing;
    }

    // Writing moves the replies of new annotations to their object numbers; a save that cannot
    // put its file in place moves them back with the document.
    const ItemStore::Replies replyKeysBefore = m_doc.m_pageItems.store().replyLists();
    QList<std::shared_ptr<WSSignData>> failed;
    QList<QPair<qlonglong, std::shared_ptr<WSSignData>>> refusedReplies;
    const bool removed = writePendingItems(&failed, &refusedReplies);

    pdf_write_options options {};
    if (appendRevision) {
        // Objects left unused stay in the file: collecting them would rewrite it.
        options.do_incremental = 1;
    } else {
        // What nothing reaches any more (a deleted page with its contents, a deleted annotation,
        // a header taken out) is not written: a page the user deleted cannot be recovered from
        // the file. Collecting renumbers nothing; the writer does not clean (rewrite) every page's
        // content, which other readers then draw slightly differently (a scanned page moves by a
        // point). A document holding objects MuPDF cannot read is written without collecting
        // (the writer keeps what they refer to).
        options.do_garbage = 1;
    }
    QByteArray bytes;
    int code = 0;
    WSFileStamp writtenStamp;
    bool written = WSSaveWriter::serialize(ctx, pdf, options, &bytes, &error);
    // The written file is read once: the check that it opens again hands the document it read to
    // the check of what it holds, and the reload after them takes that document instead of
    // parsing the same bytes again (on a long book, the pages and their resources).
    pdf_document* opened = nullptr;
    if (written)
        written = WSSaveWriter::opensAgain(ctx, bytes, m_doc.m_passwords.open().toUtf8(), m_doc.m_passwords.edit().toUtf8(),
                                           &error, &opened);
    fz_document* readBack = nullptr;
    if (written)
        written = WSSaveWriter::holdsWhatWasMeant(ctx, pdf, bytes, m_doc.m_passwords.open().toUtf8(),
                                                  m_doc.m_passwords.edit().toUtf8(), m_newObjects, &error, &readBack,
                                                  opened);
    if (written)
        written = WSSaveWriter::replaceFile(bytes, target, &error, &code, &writtenStamp);
    if (readBack && (!written || !m_saveAsPath.isEmpty())) {
        fz_drop_document(ctx, readBack);
        readBack = nullptr;
    }
    if (!written) {
        const bool savingAs = !m_saveAsPath.isEmpty();
        qWarning() << (savingAs ? "另存为失败:" : "重命名文件失败:") << target << error;
        m_saveAsPath.clear();
        if (!itemsWriteNothing && !m_doc.m_loader.replaceFromBytes(snapshot, m_doc.filePath))
            qWarning() << "📄 无法恢复保存前的文档";
        m_doc.m_pageItems.store().setReplyLists(replyKeysBefore);
        docLocker.unlock();
        if (!savingAs)
            WSPrompt::instance()->warn(saveFailureText(code, error));
        else
            WSPrompt::instance()->warn(QStringLiteral("另存为失败：") + error);
        return savingAs ? WSDocument::SaveAsMoveFailed : WSDocument::SaveReplaceFailed;
    }
    docLocker.unlock();

    // Pages nothing was written into keep their cached images, unless pages were changed in
    // place (their numbers may have moved) or the writer rewrote the file's objects.
    const bool everyPage = changedInPlace || removed || collect || options.do_clean;
    m_doc.m_loader.offerReadBack(readBack, bytes);
    loadWhatWasWritten(target, bytes, writtenStamp, failed, refusedReplies, everyPage ? nullptr : &m_writtenPages);
    m_doc.m_loader.dropReadBack();
    emit m_doc.saveChanged();
    emit m_doc.signDataChanged(0);
    return WSDocument::SaveOk;
}

void DocumentSaver::fallBackFontsBeforeSave()
{
    // Text in a font file removed since it was chosen is stamped with the bundled font (which
    // has Chinese and Latin), so no character is lost. Characters the chosen font has no glyph
    // for (Chinese in a Latin family) are written in the bundled font by the stamp itself, one
    // by one; the rest of the text keeps the chosen face, weight and style. Decided before the
    // document is locked: changing the item's font notifies its views.
    QStringList fellBack;
    QStringList substitutedFamilies;
    QHash<QString, QList<uint>> substituted;
    for (int page : m_doc.m_pageItems.store().pages()) {
        for (const auto& item : m_doc.signDataSnapshot(page)) {
            if (!item || item->getHasDelete() || item->getSignType() != WSSignType::TextData
                || item->getText().isEmpty())
                continue;
            if (fontFileMissing(item->getCustomFontPath())) {
                qWarning() << "字体文件已不存在，切换为默认字体:" << item->getCustomFontPath();
                fellBack << item->getFontName();
                item->setCustomFontPath(QString::fromLatin1(kFallbackFont));
                continue;
            }
            const QList<uint> chars = substitutedChars(*item);
            if (chars.isEmpty())
                continue;
            qDebug() << "字体缺少部分文字的字形，这些文字改用默认字体";
            if (!substitutedFamilies.contains(item->getFontName()))
                substitutedFamilies << item->getFontName();
            QList<uint>& list = substituted[item->getFontName()];
            for (uint cp : chars)
                if (!list.contains(cp))
                    list.append(cp);
        }
    }
    // Characters no font of the save can draw: a stamp's characters neither its font nor the
    // bundled one has a glyph for, a free-text box's characters outside the Basic Multilingual
    // Plane. They cannot be shown in the file; the user is told which.
    QList<uint> lost;
    auto addLost = [&lost](const QList<uint>& chars) {
        for (uint cp : chars)
            if (!lost.contains(cp))
                lost.append(cp);
    };
    for (int page : m_doc.m_pageItems.store().pages()) {
        for (const auto& item : m_doc.signDataSnapshot(page)) {
            if (!item || item->getHasDelete())
                continue;
            if (item->getSignType() == WSSignType::TextData && !item->getText().isEmpty()) {
                QList<uint> chars;
                stampMissingChars(*item, &chars);
                const QList<uint> drawnByFallback = substitutedChars(*item);
                for (uint cp : drawnByFallback)
                    chars.removeAll(cp);
                addLost(chars);
            } else if (item->getSignType() == WSSignType::AnnotFreeTextData
                       && (item->getAnnotNum() < 1 || item->getHasEdit())) {
                addLost(outsideBmp(item->getContent()));
            }
        }
    }

    // Said once, before the document is locked: the text is saved, in part or whole in another
    // font than chosen.
    fellBack.removeDuplicates();
    QStringList notes;
    if (!fellBack.isEmpty())
        notes << QStringLiteral("字体“%1”已不存在，其文字已改用内置字体保存").arg(fellBack.join(QStringLiteral("”、“")));
    for (const QString& family : qAsConst(substitutedFamilies))
        notes << QStringLiteral("字体“%1”缺少以下文字的字形，这些文字已改用内置字体保存，其余文字保持原字体：%2")
                     .arg(family, namedChars(substituted.value(family)));
    if (!lost.isEmpty())
        notes << QStringLiteral("以下字符没有可用的字形，在保存的文件中无法显示：%1").arg(namedChars(lost));
    if (!notes.isEmpty())
        WSPrompt::instance()->warn(notes.join(QLatin1Char('\n')));
}

void DocumentSaver::loadWhatWasWritten(const QString& target, const QByteArray& bytes, const WSFileStamp& writtenStamp,
                                       const QList<std::shared_ptr<WSSignData>>& failed,
                                       const QList<QPair<qlonglong, std::shared_ptr<WSSignData>>>& refusedReplies,
                                       const QSet<int>* changedPages)
{
    // Replies kept under the temporary key of a parent that could not be written go back with it.
    QHash<qlonglong, QList<std::shared_ptr<WSSignData>>> orphanReplies;
    if (!failed.isEmpty()) {
        const ItemStore::Replies lists = m_doc.m_pageItems.store().replyLists();
        for (const auto& item : qAsConst(failed)) {
            const qlonglong key = item->replyKey();
            if (lists.contains(key))
                orphanReplies.insert(key, lists.value(key));
        }
    }

    if (m_saveAsPath.isEmpty()) {
        // The file now holds the bytes just written: they are loaded as they are, not read back,
        // and the records go first so the annotations are imported once. When the write changed
        // a few pages only, the records of the others are what the import would make again: only
        // the changed pages are imported (on a long file, most of the reload's time otherwise).
        // The reload drops the cached images of the pages that changed (all, when not known).
        QSet<int> reimport;
        bool kept = false;
        if (changedPages) {
            m_doc.resetEdits();
            kept = keepRecordsOfUnchangedPages(*changedPages, &reimport);
            if (!kept)
                m_doc.clearItemStore();
        } else {
            m_doc.clearAllSignData();
        }
        // The bytes are a write of the live document that renumbered nothing: the pages to
        // import again are read from it, whose objects the write has just parsed, rather than
        // parsed anew from the bytes (on a save of many items, most of the reload).
        FoundAnnotations readBefore(m_doc.fzContext);
        if (kept)
            m_doc.m_import.readPagesIn(reimport, &readBefore);
        if (!m_doc.m_loader.reloadFromBytes(bytes, target, changedPages, kept ? &reimport : nullptr, kept ? &readBefore : nullptr)) {
            m_doc.clearImgCache();
            // The live document holds what was written: every page's records afresh.
            m_doc.clearItemStore();
            m_doc.get_annotations();
        }
        m_doc.m_fileWatch.remember(writtenStamp);
    } else {
        m_doc.reopenDocument();
        m_doc.clearAllSignData();
        m_doc.get_annotations();
    }
    if (!failed.isEmpty())
        restoreUnwrittenItems(failed, orphanReplies);
    // A refused new reply stays pending under its parent, which the file now holds by that key
    // (an edited one is imported again as the file has it).
    for (const auto& entry : qAsConst(refusedReplies)) {
        if (entry.second->getAnnotNum() == 0)
            restoreUnwrittenReply(entry.first, entry.second.get());
    }
    const int unwritten = int(failed.size() + refusedReplies.size());
    if (unwritten > 0) {
        qWarning() << "📄 有项目未能写入文件:" << unwritten;
        WSPrompt::instance()->warn(QStringLiteral("有 %1 个项目未能写入文件，已保留在文档中，请检查后重新保存。").arg(unwritten));
    }
}

bool DocumentSaver::keepRecordsOfUnchangedPages(const QSet<int>& changedPages, QSet<int>* reimport)
{
    // The document lock (taken for the count) comes before the store's mutex.
    const int pageCount = m_doc.provisionalPageCount();
    QSet<int> again;
    QList<int> emptied;
    ItemStore::List dropped;
    ItemStore::List kept;
    if (!m_doc.m_pageItems.store().keepImported(changedPages, pageCount, &again, &emptied, &kept, &dropped))
        return false;
    // As after an import, no record is selected.
    for (const auto& record : qAsConst(kept))
        record->setIsSelect(false);
    // The records taken out stay alive until every view has been told that its page is empty.
    for (int page : qAsConst(emptied))
        emit m_doc.signDataChanged(page);
    *reimport = again;
    return true;
}

namespace {

using ItemList = QList<std::shared_ptr<WSSignData>>;

// A text stamp: its lines and their base points prepared, then stamped in one engine call.
bool writeTextStamp(fz_context* ctx, pdf_document* pdf, int page, const WSSignData& item)
{
    const QString fontFile = SaveFonts::getFontFileCachePath(item.getCustomFontPath());
    if (fontFile.isEmpty()) {
        qDebug() << "Failed to save font to temporary file.";
        return false;
    }
    qDebug() << "fontName:" << item.getFontName() << "tyleName:" << item.getStyleName() << "tempFilePath:" << fontFile;
    const QRectF r = item.getRectInPDF();
    std::vector<QByteArray> strings;
    std::vector<float> coords;
    for (const QVariant& v : item.getLineCoordinates()) {
        const QVariantMap m = v.toMap();
        strings.push_back(m.value(QStringLiteral("text")).toString().toUtf8());
        const double px = r.x() + m.value(QStringLiteral("x")).toDouble() + 1.0;
        const double py = r.y() + m.value(QStringLiteral("y")).toDouble() + m.value(QStringLiteral("height")).toDouble()
            - m.value(QStringLiteral("descent")).toDouble();
        coords.push_back(float(px));
        coords.push_back(float(py));
    }
    const int n = int(strings.size());
    if (n == 0)
        return false;
    std::vector<char*> stringPtrs(static_cast<size_t>(n));
    std::vector<float*> pointPtrs(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        stringPtrs[size_t(i)] = strings[size_t(i)].data();
        pointPtrs[size_t(i)] = &coords[size_t(2 * i)];
    }
    const QByteArray fontPath = fontFile.toUtf8();
    const long face = stampFaceIndex(item, fontFile);
    // Characters the font has no glyph for are drawn with the bundled font's.
    const QByteArray fallbackPath
        = item.getCustomFontPath() == QLatin1String(kFallbackFont) ? QByteArray() : fallbackFontFile().toUtf8();
    const PackedRgb color = PackedRgb(ItemColors::hexToIntColor(item.getTextColor()));
    const float cx = float(r.x() + r.width() * 0.5);
    const float cy = float(r.y() + r.height() * 0.5);
    const float size = item.getFontSizeInPDF();
    const float degree = float(item.getDegree());
    const int underline = item.getUnderline() ? 1 : 0;
    int res = -1;
    fz_var(res);
    bool threw = false;
    fz_try(ctx)
        // Ordering 1, overlay 1 (on top of the page content), the existing content enclosed first.
        res = vesk_add_text_withFontIndex(ctx, pdf, pointPtrs.data(), page, stringPtrs.data(), n, color,
                                          fontPath.constData(), cx, cy, size, degree, 1, 0, underline, face,
                                          fallbackPath.isEmpty() ? nullptr : fallbackPath.constData(), 0);
    fz_catch(ctx) {
        res = -1;
        threw = true;
    }
    if (threw)
        qWarning() << "fz_catch-fz_caught_message:" << fz_caught_message(ctx);
    return res >= 0;
}

bool writePicture(fz_context* ctx, pdf_document* pdf, int page, const WSSignData& item)
{
    const QUrl url = item.getPicUrl();
    const QString local = url.isLocalFile() ? url.toLocalFile() : QString();
    qDebug() << "pic-localPath:" << local;
    if (local.isEmpty())
        return false;
    const QByteArray path = local.toUtf8();
    const QRectF r = item.getRectInPDF();
    const float x0 = float(r.x()), y0 = float(r.y());
    const float x1 = float(r.x() + r.width()), y1 = float(r.y() + r.height());
    const float rotation = float(-item.getDegree());
    // The box is the picture as shown, after its orientation tag; MuPDF places it as stored. A
    // photo stored turned goes into the box turned across about its centre and is turned back
    // with the item's own rotation; a mirrored one is decoded upright.
    const QImageIOHandler::Transformations orientation = QtDecodedPicture::orientation(local);
    const float turn = QtDecodedPicture::uprightTurn(orientation);
    int res = -1;
    fz_var(res);
    if (turn >= 0) {
        const bool across = orientation.testFlag(QImageIOHandler::TransformationRotate90);
        const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
        float hw = (across ? y1 - y0 : x1 - x0) / 2, hh = (across ? x1 - x0 : y1 - y0) / 2;
        fz_var(hw);
        fz_var(hh);
        fz_try(ctx)
            res = vesk_insert_image(ctx, pdf, page, 1, path.constData(), 0, 1, cx - hw, cy - hh, cx + hw, cy + hh,
                                    rotation + turn);
        fz_catch(ctx)
            res = -1;
    }
    if (res < 0) {
        // HEIC and other pictures MuPDF cannot read, and mirrored photos: Qt decodes them upright.
        fz_image* decoded = QtDecodedPicture::readFile(ctx, local, true);
        if (decoded) {
            fz_try(ctx)
                res = vesk_insert_image_with_image(ctx, pdf, page, 1, decoded, 0, 1, x0, y0, x1, y1, rotation);
            fz_catch(ctx)
                res = -1;
            fz_drop_image(ctx, decoded);
        }
    }
    qDebug() << "vesk_insert_image-res:" << res;
    return res >= 0;
}

// An annotation of the file, found on its page by object number: deleted, or rewritten from
// its edited record. False when MuPDF failed.
bool writeEditedAnnot(fz_context* ctx, pdf_document* pdf, int page, int annotNum, bool remove,
                      const AnnotationKinds::Input& in, qint64 now, bool* removed)
{
    pdf_page* loaded = nullptr;
    pdf_annot* annot = nullptr;
    bool ok = true;
    fz_var(ok);
    fz_var(loaded);
    fz_var(annot);
    fz_try(ctx) {
        loaded = pdf_load_page(ctx, pdf, page);
        annot = findOnPage(ctx, loaded, annotNum);
        if (annot && remove) {
            pdf_delete_annot(ctx, loaded, annot);
            annot = nullptr;
            *removed = true;
        }
    }
    fz_catch(ctx) {
        ok = false;
        annot = nullptr;
    }
    const char* error = ok ? nullptr : fz_caught_message(ctx);
    if (ok && !annot && !remove && !in.reply)
        qDebug() << "没有找到annot:" << annotNum;
    if (annot)
        ok = AnnotationKinds::update(ctx, annot, in, now, &error);
    fz_drop_page(ctx, reinterpret_cast<fz_page*>(loaded));
    if (!ok)
        qWarning() << "📄 注释修改失败:" << error;
    return ok;
}

} // namespace

bool DocumentSaver::writePageItem(fz_context* ctx, pdf_document* pdf, int page, const WSSignData& item, qint64 now,
                                  bool* removed)
{
    const WSSignType::Type kind = item.getSignType();
    if (kind == WSSignType::TextData) {
        if (item.getText().isEmpty())
            return true;
        m_writtenPages.insert(page);
        return writeTextStamp(ctx, pdf, page, item);
    }
    if (kind == WSSignType::ImageData) {
        m_writtenPages.insert(page);
        return writePicture(ctx, pdf, page, item);
    }
    if (!AnnotationKinds::isWritten(kind))
        return true;
    // An annotation of the file is written only when it was edited.
    if (item.getAnnotNum() >= 1 && !item.getHasEdit())
        return true;
    m_writtenPages.insert(page);
    const AnnotationKinds::Input in = AnnotationKinds::prepare(item);
    if (item.getAnnotNum() >= 1)
        return writeEditedAnnot(ctx, pdf, page, item.getAnnotNum(), item.getHasDelete(), in, now, removed);
    const char* error = nullptr;
    const int num = AnnotationKinds::create(ctx, pdf, page, in, now, &error);
    if (error)
        qWarning() << "📄 注释写入失败:" << error;
    if (num <= 0)
        return false;
    m_newObjects.append(num);
    // The replies kept under the record's temporary key follow it to its object number.
    m_doc.updateReplyAnnotNum(item.getTmpAnnotNum(), num);
    return true;
}

bool DocumentSaver::pendingItemsWriteNothing()
{
    return m_doc.m_pageItems.store().writesNothing();
}

bool DocumentSaver::writePendingItems(QList<std::shared_ptr<WSSignData>>* failed,
                                      QList<QPair<qlonglong, std::shared_ptr<WSSignData>>>* refusedReplies)
{
    m_doc.assertMainThread();
    fz_context* ctx = m_doc.fzContext;
    pdf_document* pdf = pdf_specifics(ctx, m_doc.fzDocument);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    bool removed = false;
    m_writtenPages.clear();
    m_newObjects.clear();
    int pageCount = m_doc.m_pageTable.count();
    if (pageCount <= 0) {
        fz_try(ctx)
            pageCount = fz_count_pages(ctx, m_doc.fzDocument);
        fz_catch(ctx)
            pageCount = 0;
    }
    for (int j = 0; j < pageCount; ++j) {
        // The page's list decides the page, never an item's own page number.
        for (const auto& holder : m_doc.signDataSnapshot(j)) {
            if (holder && !writePageItem(ctx, pdf, j, *holder, now, &removed))
                failed->append(holder);
        }
    }
    writeReplies(ctx, pdf, now, &removed, refusedReplies);
    return removed;
}

void DocumentSaver::writeReplies(fz_context* ctx, pdf_document* pdf, qint64 now, bool* removed,
                                 QList<QPair<qlonglong, std::shared_ptr<WSSignData>>>* refused)
{
    // After every parent has its object number.
    const ItemStore::ReplyEntries replies = m_doc.m_pageItems.store().replyEntries();
    for (const auto& entry : qAsConst(replies)) {
        const WSSignData* reply = entry.second.get();
        if (!reply || (!reply->getHasEdit() && reply->getAnnotNum() != 0))
            continue;
        const int page = reply->getPageNumber();
        fz_var(page);
        m_writtenPages.insert(page);
        if (reply->getAnnotNum() == 0) {
            const QByteArray author = reply->getAuthor().toUtf8();
            const QByteArray content = reply->getContent().toUtf8();
            // The parent key fits an object number only once the parent was written; a parent
            // that failed keeps its temporary key and the engine refuses the reply.
            if (entry.first <= 0 || entry.first > INT_MAX)
                continue;
            const int parent = int(entry.first);
            int rc = -1;
            fz_var(rc);
            fz_try(ctx)
                rc = vesk_replyAnnot(ctx, pdf, page, parent, content.constData(), author.constData());
            fz_catch(ctx) {
                rc = -1;
                qWarning() << "📄 回复写入失败:" << fz_caught_message(ctx);
            }
            if (rc < 0)
                refused->append(entry);
            continue;
        }
        if (!writeEditedAnnot(ctx, pdf, page, reply->getAnnotNum(), reply->getHasDelete(),
                              AnnotationKinds::prepareReply(*reply), now, removed))
            refused->append(entry);
    }
}

bool DocumentSaver::signedRevisionStays()
{
    QMutexLocker locker(&m_doc.documentLock());
    if (!m_doc.fzDocument)
        return false;
    fz_context* ctx = m_doc.fzContext;
    pdf_document* pdf = pdf_specifics(ctx, m_doc.fzDocument);
    return pdf && ws_should_append_revision(ctx, pdf);
}

bool DocumentSaver::changedSinceRead()
{
    if (m_pageChanges.any() || m_doc.fileBytes().isEmpty())
        return true;
    return engineUnsaved(1) != 0;
}

int DocumentSaver::engineUnsaved(int fallback)
{
    QMutexLocker locker(&m_doc.documentLock());
    if (!m_doc.fzDocument)
        return fallback;
    fz_context* ctx = m_doc.fzContext;
    int unsaved = fallback;
    fz_var(unsaved);
    fz_try(ctx) {
        pdf_document* pdf = pdf_specifics(ctx, m_doc.fzDocument);
        unsaved = pdf ? pdf_has_unsaved_changes(ctx, pdf) : fallback;
    }
    fz_catch(ctx)
        unsaved = fallback;
    return unsaved;
}

bool DocumentSaver::isDirty()
{
    if (m_doc.haveItemEdits())
        return true;
    const char* reason = nullptr;
    if (m_doc.haveHeaderFooter() || m_doc.deleteOriginHeader())
        reason = "有页眉页脚数据";
    else if (m_doc.haveWaterMark())
        reason = "有水印数据";
    else if (m_pageChanges.deleted)
        reason = "有删除页数据";
    else if (m_pageChanges.cropped)
        reason = "有裁剪数据";
    else if (m_pageChanges.blankAdded)
        reason = "有空白页数据";
    if (reason) {
        qDebug() << reason;
        return true;
    }
    if (m_doc.isFileCreatFromClipBoard()) {
        qDebug() << "filePath:" << m_doc.filePath;
        return true;
    }
    return engineUnsaved(0) == 1;
}

namespace {
// A pending copy of a record: every stored property and the text layout.
WSSignData* copyRecord(const WSSignData* source, QObject* parent)
{
    auto* copy = new WSSignData(parent);
    const QMetaObject* meta = source->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (p.isReadable() && p.isWritable())
            p.write(copy, p.read(source));
    }
    copy->setLineCoordinates(source->getLineCoordinates());
    return copy;
}
}

void DocumentSaver::restoreUnwrittenReply(qlonglong parentKey, const WSSignData* reply)
{
    WSSignData* copy = copyRecord(reply, &m_doc);
    copy->setIsSelect(false);
    copy->setHasEdit(true);
    m_doc.insertReplySignData(parentKey, copy);
}

void DocumentSaver::restoreUnwrittenItems(const QList<std::shared_ptr<WSSignData>>& failed,
                                          const QHash<qlonglong, QList<std::shared_ptr<WSSignData>>>& replies)
{
    for (const auto& item : failed) {
        WSSignData* copy = copyRecord(item.get(), &m_doc);
        copy->setIsSelect(false);
        // Marked as changed, so the document stays dirty until the item is written or removed.
        copy->setHasEdit(true);
        m_doc.insertSignData(copy->getPageNumber() >= 0 ? copy->getPageNumber() : 0, copy);
        for (const auto& reply : replies.value(item->replyKey())) {
            WSSignData* r = copyRecord(reply.get(), &m_doc);
            m_doc.insertReplySignData(copy->replyKey(), r);
        }
    }
}

QString DocumentSaver::takeSaveAsPath()
{
    QString target;
    target.swap(m_saveAsPath);
    return target;
}
