/*
 * Holds a cancel request and the attached cookie under one mutex, so a cancel from any thread
 * never races the rendering thread's attach, detach or rearm.
 */
#include "RenderCancel.h"

void RenderCancel::cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = true;
    if (m_cookie)
        m_cookie->abort = 1;
}

bool RenderCancel::cancelled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

void RenderCancel::attach(fz_cookie* cookie)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cookie = cookie;
    // A cancel made before attach takes effect here, so the rendering stops at its first check.
    if (m_cancelled && cookie)
        cookie->abort = 1;
}

void RenderCancel::detach()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cookie = nullptr;
}

void RenderCancel::rearm()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cookie)
        m_cookie->abort = m_cancelled ? 1 : 0;
}

void RenderCancel::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = false;
    m_cookie = nullptr;
}
