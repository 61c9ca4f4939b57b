/*
 * Meters, per window, how many picture bytes its items may upload in one frame, and holds back
 * item updates until the frame has ended. of() keeps one instance as a direct child of the window.
 * beforeSynchronizing refills the allowance, and take() draws on it while items synchronise.
 * updateAfterFrame() collects items, afterFrameEnd hands them to m_due, and a queued call updates
 * them on the window's thread. One mutex guards all state, since the render thread and the
 * window's thread both reach it.
 */
#include "WindowUploadAllowance.h"
#include "PdfImageItem.h"

#include <QMutexLocker>
#include <QQuickItem>
#include <QQuickWindow>

WindowUploadAllowance* WindowUploadAllowance::of(QQuickWindow* window)
{
    if (!window)
        return nullptr;
    if (auto* found = window->findChild<WindowUploadAllowance*>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    return new WindowUploadAllowance(window);
}

WindowUploadAllowance::WindowUploadAllowance(QQuickWindow* window)
    : QObject(window)
    , m_left(PdfImageItem::kUploadBytesPerFrame)
{
    // Emitted on the thread that synchronises, before any item's nodes are updated.
    connect(window, &QQuickWindow::beforeSynchronizing, this, &WindowUploadAllowance::newFrame, Qt::DirectConnection);
    // Emitted on the render thread when a frame is done, swapped or not (every render loop).
    connect(window, &QQuickWindow::afterFrameEnd, this, &WindowUploadAllowance::frameEnded, Qt::DirectConnection);
}

void WindowUploadAllowance::newFrame()
{
    QMutexLocker locker(&m_mutex);
    m_left = PdfImageItem::kUploadBytesPerFrame;
    m_taken = false;
}

bool WindowUploadAllowance::take(qsizetype bytes)
{
    QMutexLocker locker(&m_mutex);
    // The first take of a frame succeeds at any size, so m_left can go negative: with an allowance
    // of 100, a first take of 150 leaves -50 and every later take this frame fails.
    if (m_taken && bytes > m_left)
        return false;
    m_taken = true;
    m_left -= bytes;
    return true;
}

qsizetype WindowUploadAllowance::left() const
{
    QMutexLocker locker(&m_mutex);
    return m_left;
}

void WindowUploadAllowance::updateAfterFrame(QQuickItem* item)
{
    QMutexLocker locker(&m_mutex);
    for (const QPointer<QQuickItem>& waiting : std::as_const(m_afterFrame)) {
        if (waiting == item)
            return;
    }
    m_afterFrame.append(item);
}

void WindowUploadAllowance::frameEnded()
{
    QMutexLocker locker(&m_mutex);
    if (m_afterFrame.isEmpty())
        return;
    // A non-empty m_due means an updateWaiting call is already queued and will also update the
    // items added here, so a second one is not posted.
    const bool posted = !m_due.isEmpty();
    m_due += m_afterFrame;
    m_afterFrame.clear();
    locker.unlock();
    // The items live on the window's thread: they are updated there.
    if (!posted)
        QMetaObject::invokeMethod(this, &WindowUploadAllowance::updateWaiting, Qt::QueuedConnection);
}

void WindowUploadAllowance::updateWaiting()
{
    QList<QPointer<QQuickItem>> due;
    {
        QMutexLocker locker(&m_mutex);
        due.swap(m_due);
    }
    for (const QPointer<QQuickItem>& item : std::as_const(due)) {
        if (item)
            item->update();
    }
}
