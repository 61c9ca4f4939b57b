#pragma once

#include <atomic>

#include <mupdf/fitz.h>

// A time limit for one piece of MuPDF work on a page (recording, drawing, reading its text). While
// armed, a watchdog thread sets the cookie's abort flag once the limit has passed; MuPDF's
// interpreter and display-list player look at the flag between operations and stop there, so a
// page whose contents never end (a form drawn within itself a billion times) costs its limit and
// no more, and the thread that asked is free for other pages. The cookie must outlive the
// deadline; disarming (the destructor) waits for nothing.
class RenderDeadline
{
public:
    explicit RenderDeadline(fz_cookie* cookie, int limitMs = limit());
    ~RenderDeadline();
    RenderDeadline(const RenderDeadline&) = delete;
    RenderDeadline& operator=(const RenderDeadline&) = delete;

    // Whether the limit passed and the cookie was told to abort.
    bool expired() const { return m_expired.load(); }

    // The limit of a page's drawing, in milliseconds (tests shorten it).
    static int limit();
    static void setLimit(int ms);
    // The limit of work done under the document's lock (reading a page's contents into a
    // recording or into text): a fifth of the drawing's, since everything else that needs the
    // document, the window's own requests among them, waits meanwhile.
    static int lockedLimit() { return limit() / 5 > 0 ? limit() / 5 : 1; }

private:
    friend class RenderWatchdog;
    fz_cookie* m_cookie;
    long long m_due; // steady-clock nanoseconds
    std::atomic<bool> m_expired { false };
};
