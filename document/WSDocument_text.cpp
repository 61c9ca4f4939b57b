// Page text and search.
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

PageTextSnapshot WSDocument::ensurePageText(int page)
{
    if (PageTextSnapshot kept = textInfo.page(page))
        return kept;
    return extractPageText(nullptr, page);
}

QString WSDocument::tryLoadTextInfo(fz_context* ctx, int page)
{
    if (textInfo.contains(page))
        return QString();
    QString error;
    extractPageText(ctx, page, &error);
    return error;
}

void WSDocument::reportError(const QString& error)
{
    if (!error.isEmpty())
        emit errorOccurred(error);
}

PageTextSnapshot WSDocument::extractPageText(fz_context* ctx, int page, QString* errorOut)
{
    QString error;
    fz_context* own = nullptr;
    fz_stext_page* stext = nullptr;
    fz_display_list* recorded = nullptr;
    QRectF pageBox;
    quint64 epoch = 0;
    {
        QMutexLocker locker(&m_docLock);
        if (!m_isOpened || !fzDocument || !fzContext) {
            error = QStringLiteral("文档未打开: ") + filePath;
        } else if (page >= 0 && page < knownPageCount()) {
            if (!ctx)
                ctx = own = fz_clone_context(fzContext);
            if (ctx) {
                epoch = contentEpoch();
                const QSizeF size = m_pageTable.size(page);
                pageBox = QRectF(0, 0, size.width(), size.height());
                // A page just drawn has its contents recorded: its text is built from that,
                // after the lock, instead of reading the page again.
                recorded = m_textLists.take(page, epoch);
                if (!recorded)
                    stext = buildStext(ctx, fzDocument, page);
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
            emit errorOccurred(error);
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
    textInfo.insert(page, *blocks, epoch);
    return blocks;
}

void WSDocument::loadTextInfo(int page)
{
    fz_context* ctx = nullptr;
    fz_stext_page* stext = nullptr;
    quint64 epoch = 0;
    {
        QMutexLocker locker(&m_docLock);
        if (!m_isOpened || !fzDocument || !fzContext || page < 0 || page >= knownPageCount())
            return;
        ctx = fz_clone_context(fzContext);
        if (!ctx)
            return;
        epoch = contentEpoch();
        stext = buildStext(ctx, fzDocument, page);
    }
    if (stext)
        textInfo.insert(page, PageTextStore::fromStext(ctx, stext, QRectF()), epoch, true);
    fz_drop_stext_page(ctx, stext);
    fz_drop_context(ctx);
}

PageTextSnapshot WSDocument::searchPageText(fz_context* ctx, int page)
{
    if (PageTextSnapshot kept = textInfo.page(page))
        return kept;
    fz_stext_page* stext = nullptr;
    {
        QMutexLocker locker(&m_docLock);
        if (!m_isOpened || !fzDocument || page < 0 || page >= knownPageCount())
            return PageTextSnapshot();
        stext = buildStext(ctx, fzDocument, page);
    }
    if (!stext)
        return PageTextSnapshot();
    const fz_rect box = stext->mediabox;
    auto text = std::make_shared<const PageText>(
        PageTextStore::fromStext(ctx, stext, QRectF(0, 0, box.x1 - box.x0, box.y1 - box.y0)));
    fz_drop_stext_page(ctx, stext);
    return text;
}

DocumentFind::Source WSDocument::findSource()
{
    return { [this] { return getPageCount(); },
             [this]() -> fz_context* {
                 QMutexLocker locker(&m_docLock);
                 return fzContext && fzDocument ? fz_clone_context(fzContext) : nullptr;
             },
             [this](fz_context* ctx, int page) { return searchPageText(ctx, page); } };
}

void WSDocument::search(QString text)
{
    assertMainThread();
    if (m_isOpened && fzDocument)
        m_find.search(text);
}

void WSDocument::setTextSelection(int page, const QList<SelectedChar>& chars)
{
    assertMainThread();
    m_find.setSelection(page, chars);
}
