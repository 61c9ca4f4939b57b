#include "pages/RenderDeadline.h"

#include <mupdf/fitz.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A page a reader takes more than this long to draw is one nobody waits for; real pages, even
// maps full of vectors, are drawn well within it at the sizes the view asks for.
std::atomic<int> g_limitMs { 10000 };

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The one watchdog thread of the process. It sleeps until the earliest deadline armed; a deadline
// is only touched under the mutex, and disarming takes it out under the same mutex, so the
// watchdog never writes into a cookie whose owner has moved on.
class RenderWatchdog
{
public:
    static RenderWatchdog& instance()
    {
        // Never destroyed: the thread waits on it until the process ends.
        static RenderWatchdog* watchdog = new RenderWatchdog();
        return *watchdog;
    }

    void arm(RenderDeadline* deadline)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed.push_back(deadline);
        m_changed.notify_one();
    }

    void disarm(RenderDeadline* deadline)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed.erase(std::remove(m_armed.begin(), m_armed.end(), deadline), m_armed.end());
    }

private:
    RenderWatchdog()
    {
        std::thread([this]() { run(); }).detach();
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            long long next = -1;
            const long long now = nowNs();
            for (RenderDeadline* d : m_armed) {
                if (d->m_expired.load())
                    continue;
                if (d->m_due <= now) {
                    d->m_cookie->abort = 1;
                    d->m_expired.store(true);
                } else if (next < 0 || d->m_due < next) {
                    next = d->m_due;
                }
            }
            if (next < 0)
                m_changed.wait(lock);
            else
                m_changed.wait_for(lock, std::chrono::nanoseconds(next - now));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<RenderDeadline*> m_armed;
};

RenderDeadline::RenderDeadline(fz_cookie* cookie, int limitMs)
    : m_cookie(cookie)
    , m_due(nowNs() + std::max(limitMs, 0) * 1000000ll)
{
    RenderWatchdog::instance().arm(this);
}

RenderDeadline::~RenderDeadline()
{
    RenderWatchdog::instance().disarm(this);
}

int RenderDeadline::limit()
{
    return g_limitMs.load();
}

void RenderDeadline::setLimit(int ms)
{
    g_limitMs.store(std::max(ms, 1));
}
