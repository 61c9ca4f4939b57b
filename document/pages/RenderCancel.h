#pragma once

#include <mutex>

#include <mupdf/fitz.h>

// Stops one page's rendering from another thread, when whoever asked for it no longer wants it
// (the page left the view while it was drawn): MuPDF's interpreter and display-list player look
// at the attached cookie's abort flag between operations and stop there, and the renderer drops
// what it drew. A cancel before the cookie is attached stops the rendering as it starts.
class RenderCancel
{
public:
    RenderCancel() = default;
    RenderCancel(const RenderCancel&) = delete;
    RenderCancel& operator=(const RenderCancel&) = delete;

    // Any thread.
    void cancel();
    bool cancelled() const;
    // The rendering's thread: from attach to detach a cancel sets the cookie's abort flag; the
    // cookie must outlive the attachment. attach sets the flag at once when cancelled already.
    void attach(fz_cookie* cookie);
    void detach();
    // The cookie's flag set again after the renderer cleared it for a new stage of its work:
    // cleared unless cancelled.
    void rearm();
    // Ready for the next rendering (the worker, between requests).
    void reset();

private:
    mutable std::mutex m_mutex;
    fz_cookie* m_cookie = nullptr;
    bool m_cancelled = false;
};
