#pragma once

#include <QMutex>

struct fz_context;
struct fz_display_list;

// The recorded contents of the page whose image was drawn last, kept until the page's text is
// built from them: the text then comes from the recording instead of a second reading of the
// page's content stream. One page at a time; any thread.
class PageTextLists
{
public:
    PageTextLists() = default;
    PageTextLists(const PageTextLists&) = delete;
    PageTextLists& operator=(const PageTextLists&) = delete;

    // Keeps a reference to the page's contents recorded at epoch, in place of what was kept.
    void keep(fz_context* ctx, int page, quint64 epoch, fz_display_list* contents);
    // The contents kept for this page at this epoch, handed over to the caller (who drops them);
    // null when none are kept.
    fz_display_list* take(int page, quint64 epoch);
    // Drops what is kept (before the context goes).
    void clear(fz_context* ctx);

private:
    QMutex m_mutex;
    int m_page = -1;
    quint64 m_epoch = 0;
    fz_display_list* m_contents = nullptr;
};
