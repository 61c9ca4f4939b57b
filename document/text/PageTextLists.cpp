/*
 * Holds one page's recorded contents between drawing and text extraction: keep swaps in a new
 * reference, take hands it over only for a matching page and epoch, and clear drops it.
 */
#include "text/PageTextLists.h"

#include <QMutexLocker>

#include <mupdf/fitz.h>

void PageTextLists::keep(fz_context* ctx, int page, quint64 epoch, fz_display_list* contents)
{
    // Taking and dropping a reference cannot fail.
    fz_display_list* kept = fz_keep_display_list(ctx, contents);
    fz_display_list* old = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        old = m_contents;
        m_contents = kept;
        m_page = page;
        m_epoch = epoch;
    }
    // Dropped outside the lock, so the mutex is never held while MuPDF frees a list.
    fz_drop_display_list(ctx, old);
}

fz_display_list* PageTextLists::take(int page, quint64 epoch)
{
    QMutexLocker locker(&m_mutex);
    if (!m_contents || m_page != page || m_epoch != epoch)
        return nullptr;
    fz_display_list* contents = m_contents;
    m_contents = nullptr;
    // Once taken, later takes fail until keep stores another list.
    m_page = -1;
    return contents;
}

void PageTextLists::clear(fz_context* ctx)
{
    fz_display_list* old = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        old = m_contents;
        m_contents = nullptr;
        m_page = -1;
    }
    fz_drop_display_list(ctx, old);
}
