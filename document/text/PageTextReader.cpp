// Reading page text: extraction, publication and the search's page source.
#include "text/PageTextReader.h"
#include "pages/RenderDeadline.h"
#include "WSDocument.h"

#include <QDebug>
#include <QMutexLocker>

#include <mupdf/fitz.h>

namespace {

// Builds a page's structured text with ctx (a clone), under the caller's document lock. The
// contents are read under a deadline, as when the page is drawn: a page whose contents never end
// gives the text read by then, and the lock back.
fz_stext_page* buildStext(fz_context* ctx, fz_document* doc, int page)
{
    fz_stext_page* stext = nullptr;
    fz_page* loaded = nullptr;
    fz_device* dev = nullptr;
    fz_cookie cookie = {};
    fz_cookie* cookiePtr = &cookie;
    RenderDeadline deadline(&cookie, RenderDeadline::lockedLimit());
    fz_var(stext);
    fz_var(loaded);
    fz_var(dev);
    fz_var(cookiePtr);
    fz_try(ctx) {
        loaded = fz_load_page(ctx, doc, page);
        stext = fz_new_stext_page(ctx, fz_bound_page(ctx, loaded));
        dev = fz_new_stext_device(ctx, stext, nullptr);
        fz_run_page_contents(ctx, loaded, dev, fz_identity, cookiePtr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_page(ctx, loaded);
    }
    fz_catch(ctx) {
        fz_drop_stext_page(ctx, stext);
        stext = nullptr;
    }
    return stext;
}

// Builds a page's structured text from the recording of its contents (no lock needed: the
// recording holds everything it draws). MuPDF's text of a page is that of its contents alone.
fz_stext_page* stextFromRecording(fz_context* ctx, fz_display_list* contents)
{
    fz_stext_page* stext = nullptr;
    fz_var(stext);
    fz_try(ctx)
        stext = fz_new_stext_page_from_display_list(ctx, contents, nullptr);
    fz_catch(ctx)
        stext = nullptr;
    return stext;
}

} // namespace

PageTextReader::PageTextReader(WSDocument& doc)
    : m_doc(doc)
{
}

PageTextSnapshot PageTextReader::ensure(int page)
{
    if (PageTextSnapshot kept = m_store.page(page))
        return kept;
    return extract(nullptr, page);
}

QString PageTextReader::tryLoad(fz_context* ctx, int page)
{
    if (m_store.contains(page))
        return QString();
    QString error;
    extract(ctx, page, &error);
    return error;
}

PageTextSnapshot PageTextReader::extract(fz_context* ctx, int page, QString* errorOut)
{
    QString error;
    fz_context* own = nullptr;
    fz_stext_page* stext = nullptr;
    fz_display_list* recorded = nullptr;
    QRectF pageBox;
    quint64 epoch = 0;
    {
        QMutexLocker locker(&m_doc.m_docLock);
        if (!m_doc.m_isOpened || !m_doc.fzDocument || !m_doc.fzContext) {
            error = QStringLiteral("文档未打开: ") + m_doc.filePath;
        } else if (page >= 0 && page < m_doc.knownPageCount()) {
            if (!ctx)
                ctx = own = fz_clone_context(m_doc.fzContext);
            if (ctx) {
                epoch = m_doc.contentEpoch();
                const QSizeF size = m_doc.m_pageTable.size(page);
                pageBox = QRectF(0, 0, size.width(), size.height());
                // A page just drawn has its contents recorded: its text is built from that,
                // after the lock, instead of reading the page again.
                recorded = m_lists.take(page, epoch);
                if (!recorded)
                    stext = buildStext(ctx, m_doc.fzDocument, page);
            }
        }
    }
    if (recorded) {
        stext = stextFromRecording(ctx, recorded);
        fz_drop_display_list(ctx, recorded);
    }
    if (!error.isEmpty()) {
        if (errorOut)
            *errorOut = error;
        else
            emit m_doc.errorOccurred(error);
        return PageTextSnapshot();
    }
    if (!ctx)
        return PageTextSnapshot();
    // A page whose text cannot be built counts as a page without text, so it is not tried
    // again on every rendering.
    auto blocks = std::make_shared<PageText>(PageTextStore::fromStext(ctx, stext, pageBox));
    fz_drop_stext_page(ctx, stext);
    if (own)
        fz_drop_context(own);
    m_store.insert(page, *blocks, epoch);
    return blocks;
}

void PageTextReader::load(int page)
{
    fz_context* ctx = nullptr;
    fz_stext_page* stext = nullptr;
    quint64 epoch = 0;
    {
        QMutexLocker locker(&m_doc.m_docLock);
        if (!m_doc.m_isOpened || !m_doc.fzDocument || !m_doc.fzContext || page < 0 || page >= m_doc.knownPageCount())
            return;
        ctx = fz_clone_context(m_doc.fzContext);
        if (!ctx)
            return;
        epoch = m_doc.contentEpoch();
        stext = buildStext(ctx, m_doc.fzDocument, page);
    }
    if (stext)
        m_store.insert(page, PageTextStore::fromStext(ctx, stext, QRectF()), epoch, true);
    fz_drop_stext_page(ctx, stext);
    fz_drop_context(ctx);
}

PageTextSnapshot PageTextReader::searchPageText(fz_context* ctx, int page)
{
    if (PageTextSnapshot kept = m_store.page(page))
        return kept;
    fz_stext_page* stext = nullptr;
    {
        QMutexLocker locker(&m_doc.m_docLock);
        if (!m_doc.m_isOpened || !m_doc.fzDocument || page < 0 || page >= m_doc.knownPageCount())
            return PageTextSnapshot();
        stext = buildStext(ctx, m_doc.fzDocument, page);
    }
    if (!stext)
        return PageTextSnapshot();
    const fz_rect box = stext->mediabox;
    auto text = std::make_shared<const PageText>(
        PageTextStore::fromStext(ctx, stext, QRectF(0, 0, box.x1 - box.x0, box.y1 - box.y0)));
    fz_drop_stext_page(ctx, stext);
    return text;
}

DocumentFind::Source PageTextReader::findSource()
{
    return { [this](bool* settled) {
                // The pages known now, without finishing the walk of the page tree: the search
                // runs beside it on its own thread.
                QMutexLocker locker(&m_doc.m_docLock);
                *settled = !m_doc.m_pageWalk.pending();
                return m_doc.m_isOpened && m_doc.fzDocument ? m_doc.knownPageCount() : 0;
            },
             [this]() -> fz_context* {
                 QMutexLocker locker(&m_doc.m_docLock);
                 return m_doc.fzContext && m_doc.fzDocument ? fz_clone_context(m_doc.fzContext) : nullptr;
             },
             [this](fz_context* ctx, int page) { return searchPageText(ctx, page); } };
}
