// Headers, footers and watermarks of a document: their settings, their writing into the open
// MuPDF document through the editing engine, the probes for the file's own ones, and the
// snapshot a settings window goes back to when it is cancelled.
#include "stamps/StampEditor.h"
#include "items/ItemColors.h"
#include "WSDocument.h"
#include "stamps/WSHeaderFooterSetModel.h"
#include "WSPrompt.h"
#include "save/WSSaveWriter.h"
#include "stamps/WSWaterMarkModel.h"

#include <QDate>
#include <QDebug>
#include <QMutexLocker>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "pdf_page_objects.h"
#include "vesk-util/vesk_artifacts.h"
#include "vesk-util/vesk_header_footer.h"
#include "vesk-util/vesk_stamp_cache.h"
#include "vesk-util/vesk_text.h"
#include "vesk-util/vesk_watermark.h"

namespace {

const char* yesNo(bool b)
{
    return b ? "true" : "false";
}

// Turns the page list handed over from the interface into integers; an entry that is not a number
// becomes 0 through QVariant::toInt and so names the first page.
QList<int> toIndexes(const QVariantList& pages)
{
    QList<int> out;
    for (const QVariant& v : pages)
        out << v.toInt();
    return out;
}

// Removes the blocks of kind from one page; false (logged) when MuPDF fails. *removed counts
// the blocks taken out.
bool clearPageArtifacts(fz_context* ctx, pdf_document* pdf, int index, int kind, int* removed)
{
    bool ok = true;
    // fz_var keeps ok's value across the jump MuPDF's fz_try takes on an error; *removed grows
    // only when vesk_clear_artifacts returns, so a failing page adds nothing to the count.
    fz_var(ok);
    fz_try(ctx)
        *removed += vesk_clear_artifacts(ctx, pdf, pdf_lookup_page_obj(ctx, pdf, index), kind);
    fz_catch(ctx) {
        qWarning() << "页眉页脚或水印删除失败, 页" << index << fz_caught_message(ctx);
        ok = false;
    }
    return ok;
}

// Holds MuPDF's map of the page tree (so looking up page after page does not walk the tree each
// time) and the objects a run of writes shares, for as long as it lives. Made and dropped with the
// document lock held.
class PageRun
{
public:
    // Each resource is acquired in its own fz_try, so one failing leaves the other usable; m_tree
    // records whether the page tree map must be dropped again, and a null cache is what the
    // writers test before writing.
    PageRun(fz_context* ctx, pdf_document* pdf)
        : m_ctx(ctx)
        , m_pdf(pdf)
    {
        fz_try(ctx) {
            pdf_load_page_tree(ctx, pdf);
            m_tree = true;
        }
        fz_catch(ctx)
            m_tree = false;
        fz_try(ctx)
            m_cache = vesk_new_stamp_cache(ctx, pdf);
        fz_catch(ctx)
            m_cache = nullptr;
    }
    ~PageRun()
    {
        vesk_drop_stamp_cache(m_ctx, m_cache);
        if (m_tree)
            pdf_drop_page_tree(m_ctx, m_pdf);
    }
    PageRun(const PageRun&) = delete;
    PageRun& operator=(const PageRun&) = delete;
    vesk_stamp_cache* cache() const { return m_cache; }

    // Whether the page at index is one MuPDF cannot read (see ws_is_unreadable_ref). Nothing can
    // be drawn onto it, and it must not be touched at all: a save carries it as the file holds
    // it, which every other reader shows.
    bool damaged(int index) const
    {
        bool bad = false;
        fz_var(bad);
        // A page whose object cannot even be looked up counts as not damaged here; the write that
        // follows then fails in its own fz_try and is reported there.
        fz_try(m_ctx)
            bad = ws_is_unreadable_ref(m_ctx, pdf_lookup_page_obj(m_ctx, m_pdf, index)) != 0;
        fz_catch(m_ctx)
            bad = false;
        return bad;
    }

private:
    fz_context* m_ctx;
    pdf_document* m_pdf;
    bool m_tree = false;
    vesk_stamp_cache* m_cache = nullptr;
};

} // namespace

StampEditor::StampEditor(WSDocument& doc)
    : m_doc(doc)
{
}

bool StampEditor::clearArtifactsOnAllPages(int kind)
{
    QMutexLocker locker(&m_doc.documentLock());
    // No document, or one MuPDF cannot treat as a PDF, leaves nothing to clear and returns false.
    pdf_document* pdf = m_doc.fzDocument ? pdf_specifics(m_doc.fzContext, m_doc.fzDocument) : nullptr;
    if (!pdf)
        return false;
    bool ok = true;
    const int n = m_doc.getPageCount();
    PageRun run(m_doc.fzContext, pdf);
    int removed = 0;
    for (int i = 0; i < n; ++i)
        ok = clearPageArtifacts(m_doc.fzContext, pdf, i, kind, &removed) && ok;
    // Only an actual removal marks stamps as taken out; clearing a document that had none leaves
    // the flag as it was.
    if (removed > 0)
        m_state.flags.stampsTakenOut = true;
    if (kind == VESK_ARTIFACT_WATERMARK) {
        // Without watermarks the "Watermark" layer would stay listed, empty, in other readers.
        fz_context* ctx = m_doc.fzContext;
        fz_try(ctx)
            vesk_remove_unused_watermark_layer(ctx, pdf);
        fz_catch(ctx)
            qWarning() << "水印图层未能移除:" << fz_caught_message(ctx);
    }
    // A failure to remove the layer is only logged; the result reports the pages alone.
    return ok;
}

// applicableType 0 picks every page, 1 the even zero-based indexes (pages 1, 3, 5 as the user
// counts them), 2 the odd ones (pages 2, 4, 6), any other value none; index 3 is page 4, chosen by
// type 2 only.
bool StampEditor::shouldUpdatePage(int applicableType, int pageIndex)
{
    switch (applicableType) {
    case 0:
        return true;
    case 1:
        return pageIndex % 2 == 0;
    case 2:
        return pageIndex % 2 == 1;
    default:
        return false;
    }
}

void StampEditor::forgetOriginProbe()
{
    // The next question about the file's own header or watermark probes the document again.
    m_state.probed = false;
}

void StampEditor::ensureOriginProbed()
{
    // The probe runs at most once until forgetOriginProbe or resetEdits clears probed; without a
    // document it returns before setting probed, so the next call tries again.
    if (m_state.probed)
        return;
    bool header = false;
    bool water = false;
    {
        QMutexLocker locker(&m_doc.documentLock());
        pdf_document* pdf = m_doc.fzDocument ? pdf_specifics(m_doc.fzContext, m_doc.fzDocument) : nullptr;
        if (!pdf)
            return;
        fz_context* ctx = m_doc.fzContext;
        int h = 0;
        int w = 0;
        fz_var(h);
        fz_var(w);
        fz_try(ctx)
            vesk_probe_artifacts(ctx, pdf, &h, &w);
        fz_catch(ctx)
            qWarning() << "页眉水印检测失败:" << fz_caught_message(ctx);
        // Only a reported 1 counts as present; when the probe throws, h and w stay 0 and both read
        // as absent, and probed is still set below, so that answer stands until the probe is
        // forgotten.
        header = h == 1;
        water = w == 1;
    }
    m_state.probed = true;
    const bool headerChanged = header != m_state.originHeader;
    const bool waterChanged = water != m_state.originWater;
    m_state.originHeader = header;
    m_state.originWater = water;
    if (headerChanged)
        emit m_doc.haveOriginHeaderChanged();
    if (waterChanged)
        emit m_doc.haveOriginWaterChanged();
}

bool StampEditor::haveOrignHeader()
{
    ensureOriginProbed();
    return m_state.originHeader;
}

void StampEditor::setHaveOrignHeader(bool have)
{
    // Probing first makes sure a later first probe cannot overwrite the value set here.
    ensureOriginProbed();
    if (m_state.originHeader == have)
        return;
    m_state.originHeader = have;
    emit m_doc.haveOriginHeaderChanged();
}

bool StampEditor::haveOriginWater()
{
    ensureOriginProbed();
    return m_state.originWater;
}

WSHeaderFooterSetModel* StampEditor::headerFooterSetModel()
{
    // Made on first use with a range from page 1 to the page count of that moment; a later change
    // of page count does not move it.
    if (!m_state.headerFooter) {
        m_state.headerFooter = new WSHeaderFooterSetModel(&m_doc);
        m_state.headerFooter->setFirstPage(1);
        m_state.headerFooter->setSecondPage(m_doc.getPageCount());
    }
    return m_state.headerFooter;
}

void StampEditor::setHeaderFooterSetModel(WSHeaderFooterSetModel* model)
{
    if (m_state.headerFooter == model)
        return;
    m_state.headerFooter = model;
    emit m_doc.headerFooterSetModelChanged();
}

WSHeaderFooterSetModel* StampEditor::previousHeaderFooterSetModel()
{
    if (!m_state.previousHeaderFooter)
        m_state.previousHeaderFooter = new WSHeaderFooterSetModel(&m_doc);
    return m_state.previousHeaderFooter;
}

void StampEditor::setPreviousHeaderFooterSetModel(WSHeaderFooterSetModel* model)
{
    m_state.previousHeaderFooter = model;
    emit m_doc.previousHeaderFooterSetModelChanged();
}

QString StampEditor::getFormatHeadeFootString(QString string, int page)
{
    // Most texts hold no token at all.
    if (!string.contains(QLatin1String("<<")))
        return string;
    // The page total is 0 while no document is open, so page-count tokens then read as 0.
    const int n = m_doc.m_isOpened ? m_doc.getPageCount() : 0;
    int p = page;
    const int start = m_state.headerFooter ? m_state.headerFooter->startPage() : 1;
    // Numbering starts at startPage: page 3 with startPage 5 prints as 7, and on 10 pages
    // "<<1／页数>>" becomes "7／10"; a start of 1 or less leaves the page number as given.
    if (start > 1)
        p = p + start - 1;
    const QString ps = QString::number(p);
    const QString ns = QString::number(n);
    const QDate today = QDate::currentDate();
    // The date tokens take the current day at each call, so the same settings format differently
    // on another day.
    string.replace(QStringLiteral("<<1>>"), ps);
    string.replace(QStringLiteral("<<第 1/页数页>>"), QStringLiteral("第 %1／%2 页").arg(ps, ns));
    string.replace(QStringLiteral("<<1／页数>>"), QStringLiteral("%1／%2").arg(ps, ns));
    string.replace(QStringLiteral("<<第 1 页>>"), QStringLiteral("第 %1 页").arg(ps));
    string.replace(QStringLiteral("<<第 1 页，共 页数 页>>"), QStringLiteral("第 %1 页, 共 %2页").arg(ps, ns));
    string.replace(QStringLiteral("<<yyyy年mm月dd日>>"), today.toString(QStringLiteral("yyyy年MM月dd日")));
    string.replace(QStringLiteral("<<yyyy-mm-dd>>"), today.toString(QStringLiteral("yyyy-MM-dd")));
    string.replace(QStringLiteral("<<yyyy/mm/dd>>"), today.toString(QStringLiteral("yyyy/MM/dd")));
    string.replace(QStringLiteral("<<yy/mm/dd>>"), today.toString(QStringLiteral("yy/MM/dd")));
    string.replace(QStringLiteral("<<yy-mm-dd>>"), today.toString(QStringLiteral("yy-MM-dd")));
    return string;
}

bool StampEditor::haveHeaderFooter()
{
    WSHeaderFooterSetModel* m = m_state.headerFooter;
    if (!m)
        return false;
    // Each text is formatted for page 1, so a text made of a token alone counts as content; all
    // six formatting empty means no header or footer.
    const QString texts[] = { m->leftHeaderText(), m->centerHeaderText(), m->rightHeaderText(),
                              m->leftFooterText(), m->centerFooterText(), m->rightFooterText() };
    for (const QString& t : texts) {
        if (!getFormatHeadeFootString(t, 1).isEmpty())
            return true;
    }
    return false;
}

bool StampEditor::havePrviousHeaderFooter()
{
    WSHeaderFooterSetModel* m = m_state.previousHeaderFooter;
    if (!m)
        return false;
    return !m->leftHeaderText().isEmpty() || !m->centerHeaderText().isEmpty() || !m->rightHeaderText().isEmpty()
        || !m->leftFooterText().isEmpty() || !m->centerFooterText().isEmpty() || !m->rightFooterText().isEmpty();
}

void StampEditor::setHaveHeaderFooter(bool haveHeader)
{
    m_state.flags.haveHeaderFooter = haveHeader;
}

QVariantList StampEditor::headerFooterPages()
{
    QVariantList out;
    WSHeaderFooterSetModel* m = m_state.headerFooter;
    if (!m)
        return out;
    const int n = m_doc.getPageCount();
    int first = 0;
    int last = n - 1;
    // pageRangeType 0 covers every page; otherwise firstPage and secondPage are 1-based and
    // inclusive, so 0 to 20 on 10 pages gives indexes 0 to 9, and applicableType 1 keeps 0, 2, 4,
    // 6, 8. A reversed range gives nothing.
    if (m->pageRangeType() != 0) {
        if (m->secondPage() < m->firstPage())
            return out;
        // Pages that do not exist are left out rather than handed to the engine.
        first = qMax(0, m->firstPage() - 1);
        last = qMin(n - 1, m->secondPage() - 1);
    }
    for (int i = first; i <= last; ++i) {
        if (shouldUpdatePage(m->applicableType(), i))
            out << i;
    }
    return out;
}

bool StampEditor::writeHeaderFooterPages(const QVariantList& pages)
{
    ensureOriginProbed();
    WSHeaderFooterSetModel* m = m_state.headerFooter;
    if (!m)
        return false;
    const QString texts[6] = { m->leftHeaderText(), m->centerHeaderText(), m->rightHeaderText(),
                               m->leftFooterText(), m->centerFooterText(), m->rightFooterText() };
    const float left = m->leftMargin();
    const float right = m->rightMargin();
    const float top = m->topMargin();
    const float bottom = m->bottomMargin();
    const int size = m->fontSize();
    const PackedRgb color = PackedRgb(ItemColors::hexToIntColor(m->fontColor()));
    const int n = m_doc.getPageCount();
    // Pages that have a header already get theirs replaced.
    if (m_state.originHeader || m_state.flags.haveHeaderFooter)
        m_state.flags.stampsTakenOut = true;

    QMutexLocker locker(&m_doc.documentLock());
    pdf_document* pdf = m_doc.fzDocument ? pdf_specifics(m_doc.fzContext, m_doc.fzDocument) : nullptr;
    if (!pdf)
        return false;
    fz_context* ctx = m_doc.fzContext;
    PageRun run(ctx, pdf);
    vesk_stamp_cache* cache = run.cache();
    // ok starts false when the stamp cache could not be made; the loop then skips every page, so
    // nothing is written and the caller warns.
    bool ok = cache != nullptr;
    fz_var(ok);
    for (int index : toIndexes(pages)) {
        // Indexes outside the document are skipped without counting as a failure.
        if (!cache || index < 0 || index >= n)
            continue;
        if (run.damaged(index)) {
            qWarning() << "页面已损坏，未写入页眉页脚, 页" << index;
            ok = false;
            continue;
        }
        QByteArray filled[6];
        // Tokens are filled in per page with its 1-based number; filled keeps the UTF-8 bytes
        // alive while t points into them for the call.
        for (int i = 0; i < 6; ++i)
            filled[i] = getFormatHeadeFootString(texts[i], index + 1).toUtf8();
        const char* t[6];
        for (int i = 0; i < 6; ++i)
            t[i] = filled[i].constData();
        // The engine takes the first five texts before the margins and the right footer text after
        // them.
        fz_try(ctx)
            vesk_add_header_footer_cached(ctx, pdf, cache, index, t[0], t[1], t[2], t[3], t[4], left, right, top,
                                          bottom, t[5], size, color);
        fz_catch(ctx) {
            qWarning() << "页眉页脚写入失败, 页" << index << fz_caught_message(ctx);
            ok = false;
        }
    }
    return ok;
}

void StampEditor::finishHeaderFooterWrite()
{
    qDebug() << "updateHeaderFooterToDocument";
    // The flag is set even when some pages failed, as the pages that succeeded now carry the new
    // header.
    setHaveHeaderFooter(true);
    m_doc.clearImgCache();
    emit m_doc.saveChanged();
    emit m_doc.signDataChanged(0);
}

void StampEditor::updateHeaderFooterToDocument()
{
    if (!haveHeaderFooter())
        return;
    if (!writeHeaderFooterPages(headerFooterPages()))
        WSPrompt::instance()->warn(QStringLiteral("部分页面的页眉页脚未能写入，文档结构可能已损坏"));
    finishHeaderFooterWrite();
}

void StampEditor::clearHeaderFooter()
{
    ensureOriginProbed();
    // Takes every header and footer block off all pages; the settings and the haveHeaderFooter
    // flag stay as they are.
    clearArtifactsOnAllPages(VESK_ARTIFACT_HEADER_FOOTER);
    m_doc.clearImgCache();
    emit m_doc.saveChanged();
    emit m_doc.signDataChanged(0);
}

// Returns 1 when the settings window may open and 0 when the user declines; no question is asked
// when there is no unreplaced header of the file's own and the settings produce no text.
int StampEditor::guardHeaderBeforeInSetWindow()
{
    const bool origin = haveOrignHeader();
    qDebug() << "m_haveOriginHeader:" << yesNo(origin);
    qDebug() << "m_deleteOriginHeader:" << yesNo(m_state.flags.deleteOriginHeader);
    qDebug() << "haveHeaderFooter:" << yesNo(haveHeaderFooter());
    if ((!origin || m_state.flags.deleteOriginHeader) && !haveHeaderFooter())
        return 1;
    const int answer = WSPrompt::instance()->messageBox(
        WSPrompt::HeaderQuestion, QString(),
        QStringLiteral("本文件已包含页眉或页脚。您要用正在添加的页眉或页脚替换现有的页眉或页脚吗？"));
    // Any answer other than 0 leaves document and settings untouched.
    if (answer != 0)
        return 0;
    clearHeaderFooter();
    // When only a header written in this session existed, its settings go too; otherwise the
    // file's own header is what was removed, and the agreement to replace it is recorded.
    if (!origin || m_state.flags.deleteOriginHeader) {
        // Fresh settings on the next read; the old ones stay children of the document.
        m_state.headerFooter = nullptr;
        setHaveHeaderFooter(false);
    } else {
        m_state.flags.deleteOriginHeader = true;
    }
    return 1;
}

WSWaterMarkModel* StampEditor::waterMarkModel()
{
    // Made on first use as a child of the document; unlike the header settings, these survive
    // resetEdits.
    if (!m_state.waterMark)
        m_state.waterMark = new WSWaterMarkModel(&m_doc);
    return m_state.waterMark;
}

void StampEditor::setWaterMarkModel(WSWaterMarkModel* model)
{
    if (m_state.waterMark == model)
        return;
    m_state.waterMark = model;
    emit m_doc.waterMarkModelChanged();
}

WSWaterMarkModel* StampEditor::previousWaterMarkModel()
{
    if (!m_state.previousWaterMark)
        m_state.previousWaterMark = new WSWaterMarkModel(&m_doc);
    return m_state.previousWaterMark;
}

void StampEditor::setPreviousWaterMarkModel(WSWaterMarkModel* model)
{
    m_state.previousWaterMark = model;
    emit m_doc.previousWaterMarkModelChanged();
}

void StampEditor::setHaveWaterMark(bool haveWater)
{
    m_state.flags.haveWaterMark = haveWater;
}

bool StampEditor::writeWaterMarkPages(const QVariantList& pages)
{
    ensureOriginProbed();
    WSWaterMarkModel* m = m_state.waterMark;
    // Only a text watermark is written here: an empty text or a kind other than 1 returns true
    // with nothing done, which callers read as success.
    if (!m || m->textContent().isEmpty() || m->textOrPic() != 1)
        return true;
    const QByteArray text = m->textContent().toUtf8();
    const int size = m->fontSize();
    const PackedRgb color = PackedRgb(ItemColors::hexToIntColor(m->fontColor()));
    // The model keeps opacity as a percentage: 50 becomes 0.5 for the engine.
    const float opacity = float(m->opacity()) / 100.0f;
    const float xPitch = float(m->xMargin());
    const float yPitch = float(m->yMargin());
    const int rotation = m->rotationAngle();
    const int onTop = m->position() == WSWaterMarkModel::AbovePage ? 1 : 0;
    const int n = m_doc.getPageCount();
    // Pages that have a watermark already get theirs replaced.
    if (m_state.originWater || m_state.flags.haveWaterMark)
        m_state.flags.stampsTakenOut = true;
    bool ok = true;
    {
        QMutexLocker locker(&m_doc.documentLock());
        pdf_document* pdf = m_doc.fzDocument ? pdf_specifics(m_doc.fzContext, m_doc.fzDocument) : nullptr;
        if (!pdf)
            return false;
        fz_context* ctx = m_doc.fzContext;
        PageRun run(ctx, pdf);
        vesk_stamp_cache* cache = run.cache();
        // Same scheme as the header writer: without a cache no page is written and false is
        // returned.
        ok = cache != nullptr;
        fz_var(ok);
        for (int index : toIndexes(pages)) {
            if (!cache || index < 0 || index >= n)
                continue;
            if (run.damaged(index)) {
                qWarning() << "页面已损坏，未写入水印, 页" << index;
                ok = false;
                continue;
            }
            fz_try(ctx)
                vesk_add_waterMark_cached(ctx, pdf, cache, index, text.constData(), size, color, rotation, onTop,
                                          opacity, xPitch, yPitch);
            fz_catch(ctx) {
                qWarning() << "水印写入失败, 页" << index << fz_caught_message(ctx);
                ok = false;
            }
        }
    }
    // Set once the loop ran, whether or not every page succeeded; a file with its own watermark
    // gets that one's removal marked, as writing replaced it.
    setHaveWaterMark(true);
    if (m_state.originWater)
        m_state.flags.deleteOriginWater = true;
    return ok;
}

void StampEditor::updateWaterMarkToDocument(int pageNum)
{
    qDebug() << "updateWaterMarkToDocument-1";
    WSWaterMarkModel* m = m_state.waterMark;
    if (!m)
        return;
    ensureOriginProbed();
    const int n = m_doc.getPageCount();
    if (!m->textContent().isEmpty()) {
        if (m->textOrPic() == 1) {
            qDebug() << "updateWaterMarkToDocument-2";
            QVariantList pages;
            // pageNum -1 asks for every page; any other value is taken as one zero-based index,
            // which the writer skips when out of range.
            if (pageNum == -1) {
                for (int i = 0; i < n; ++i)
                    pages << i;
            } else {
                pages << pageNum;
            }
            if (!writeWaterMarkPages(pages))
                WSPrompt::instance()->warn(QStringLiteral("部分页面的水印未能写入，文档结构可能已损坏"));
        }
        // A text watermark with text is written and nothing more happens; the code below handles
        // an emptied text.
        return;
    }
    if (m->textOrPic() != 1)
        return;
    qDebug() << "updateWaterMarkToDocument-3";
    // An emptied text keeps the file's own watermark unless its removal was agreed; otherwise
    // every watermark block goes and the settings lose both text and image path.
    if (m_state.originWater && !m_state.flags.deleteOriginWater)
        return;
    clearArtifactsOnAllPages(VESK_ARTIFACT_WATERMARK);
    m->setTextContent(QString());
    m->setImagePath(QString());
}

float StampEditor::getWaterTextWidth()
{
    WSWaterMarkModel* m = m_state.waterMark;
    if (!m || !m_doc.fzContext)
        return 0;
    const QByteArray text = m->textContent().toUtf8();
    float w = 0;
    fz_context* ctx = m_doc.fzContext;
    fz_var(w);
    fz_try(ctx)
        w = get_text_width(ctx, float(m->fontSize()), text.constData());
    fz_catch(ctx)
        w = 0;
    m->setTextWidth(w);
    return w;
}

float StampEditor::getWaterFontHeight()
{
    WSWaterMarkModel* m = m_state.waterMark;
    if (!m || !m_doc.fzContext)
        return 0;
    float h = 0;
    float descent = 0;
    fz_context* ctx = m_doc.fzContext;
    fz_var(h);
    fz_var(descent);
    fz_try(ctx)
        h = getFontHeight(ctx, float(m->fontSize()), &descent);
    fz_catch(ctx)
        h = 0;
    m->setBaseOffline(descent);
    m->setFontH(h);
    return h;
}

void StampEditor::clearWaterMark()
{
    ensureOriginProbed();
    // Every watermark block on every page goes, the file's own as well as this session's.
    clearArtifactsOnAllPages(VESK_ARTIFACT_WATERMARK);
    if (m_state.waterMark) {
        m_state.waterMark->setTextContent(QString());
        m_state.waterMark->setImagePath(QString());
    }
    // Taking away a watermark written only in this session leaves nothing to save.
    setHaveWaterMark(m_state.originWater);
    m_state.flags.deleteOriginWater = true;
    // The user confirmed a permanent removal: cancelling the settings window afterwards goes back
    // to the document without the watermark, not to the one the window opened on.
    if (m_state.haveSnapshot())
        takeEditSnapshot();
    m_doc.clearImgCache();
    emit m_doc.saveChanged();
    emit m_doc.signDataChanged(0);
}

void StampEditor::confirmAfterAddWater()
{
    // Writes nothing; drops cached page images and tells views and the save state that the
    // document changed.
    m_doc.clearImgCache();
    emit m_doc.saveChanged();
    emit m_doc.signDataChanged(0);
}

bool StampEditor::havePrviousWater()
{
    WSWaterMarkModel* m = m_state.previousWaterMark;
    if (!m)
        return false;
    // A previous copy counts when it holds a text for a text watermark (kind 1) or an image path
    // for an image watermark (kind 2).
    return (!m->textContent().isEmpty() && m->textOrPic() == 1) || (!m->imagePath().isEmpty() && m->textOrPic() == 2);
}

bool StampEditor::haveOrinWaterOrNewWater()
{
    WSWaterMarkModel* m = m_state.waterMark;
    if (m && (!m->textContent().isEmpty() || !m->imagePath().isEmpty()))
        return true;
    return haveOriginWater();
}

bool StampEditor::takeEditSnapshot()
{
    ensureOriginProbed();
    QMutexLocker locker(&m_doc.documentLock());
    pdf_document* pdf = m_doc.fzDocument ? pdf_specifics(m_doc.fzContext, m_doc.fzDocument) : nullptr;
    if (!pdf)
        return false;
    // Zero-initialised options write the whole document, not an incremental revision; the bytes
    // stay in memory until the snapshot is dropped, and on failure an earlier snapshot stays in
    // place.
    pdf_write_options plain {};
    QByteArray bytes;
    QString error;
    if (!WSSaveWriter::serialize(m_doc.fzContext, pdf, plain, &bytes, &error)) {
        qWarning() << "无法保留设置前的文档:" << error;
        return false;
    }
    m_state.takeSnapshot(bytes);
    return true;
}

bool StampEditor::restoreEditSnapshot()
{
    if (!m_state.haveSnapshot())
        return false;
    // The snapshot is taken back before the reload, so after a failed reload none is left and
    // later restores return false.
    const StampEditState::Snapshot snap = m_state.takeBackSnapshot();
    // The probe's answers stay: the restored document is the one they were made for.
    const bool probed = m_state.probed;
    if (!m_doc.m_loader.replaceFromBytes(snap.bytes, m_doc.filePath)) {
        qWarning() << "无法恢复设置前的文档";
        return false;
    }
    m_state.probed = probed;
    // Flags go back to what they were when the snapshot was taken, so marks such as stampsTakenOut
    // set by the edits are undone with them.
    m_state.flags = snap.flags;
    m_doc.clearImgCache();
    emit m_doc.saveChanged();
    emit m_doc.signDataChanged(0);
    return true;
}

void StampEditor::endSettingsEdit()
{
    m_state.dropSnapshot();
}

bool StampEditor::beginHeaderFooterEdit()
{
    // A copy is kept only when the current settings produce text, and Cancel restores it; the
    // result is whether the document snapshot could be taken.
    if (haveHeaderFooter())
        setPreviousHeaderFooterSetModel(headerFooterSetModel()->deepCopy());
    else
        setPreviousHeaderFooterSetModel(nullptr);
    return takeEditSnapshot();
}

void StampEditor::cancelHeaderFooterEdit()
{
    // With earlier settings, those come back; without a snapshot the document is instead rewritten
    // with them.
    if (havePrviousHeaderFooter()) {
        setHeaderFooterSetModel(m_state.previousHeaderFooter->deepCopy());
        setPreviousHeaderFooterSetModel(nullptr);
        if (!restoreEditSnapshot())
            updateHeaderFooterToDocument();
        return;
    }
    // Without earlier settings, the settings are dropped and made afresh on the next read.
    setHeaderFooterSetModel(nullptr);
    setHaveHeaderFooter(false);
    // Only what this window wrote goes; a header the file had of its own stays unless the user
    // agreed to replace it before the window opened.
    if (!restoreEditSnapshot())
        clearHeaderFooter();
}

bool StampEditor::beginWaterMarkEdit()
{
    // The copy is kept only when the settings hold text, whatever their kind; havePrviousWater
    // judges it later by kind as well.
    WSWaterMarkModel* m = waterMarkModel();
    if (!m->textContent().isEmpty())
        setPreviousWaterMarkModel(m->deepCopy());
    else
        setPreviousWaterMarkModel(nullptr);
    return takeEditSnapshot();
}

bool StampEditor::discardWaterMarkPreview()
{
    // Every preview writes the shown page again; a removal takes the marked content away but
    // leaves what it drew with in the page's resources, which the file would keep.
    const StampEditState::Snapshot kept = m_state.snapshot();
    // restoreEditSnapshot consumes the snapshot and resets the flags to it; the copy is put back
    // afterwards so further previews and a Cancel can restore the same document again.
    if (!restoreEditSnapshot())
        return false;
    m_state.keepSnapshot(kept);
    return true;
}

void StampEditor::cancelWaterMarkEdit()
{
    if (havePrviousWater()) {
        setWaterMarkModel(m_state.previousWaterMark->deepCopy());
        setPreviousWaterMarkModel(nullptr);
    } else {
        setWaterMarkModel(nullptr);
    }
    // Settings come back first, then the document; when no snapshot can be restored the document
    // is reopened from its file instead.
    if (restoreEditSnapshot())
        return;
    // Without a snapshot the file itself is what the window started from.
    setHaveWaterMark(false);
    m_doc.reopenDocument();
}
