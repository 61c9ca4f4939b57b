#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickWindow;

// How many bytes of new pictures the page items of one window may hand to the scene graph in one
// frame, shared by all of them. Software GL takes about as long to receive a page-sized texture
// as to draw several frames, and the window's own thread waits for the frame that receives it:
// two pages appearing together must split one frame's allowance, not take one each.
//
// The allowance starts again with every frame (when the window begins to synchronise its items).
// The first picture strip of a frame is always allowed, so every upload goes on. An item with
// more to upload asks for its next frame once the present one is shown: asked for at once, that
// frame would find the render thread still drawing and swapping this one, and the window's own
// thread would wait for it.
class WindowUploadAllowance : public QObject
{
    Q_OBJECT

public:
    // The window's allowance, made the first time it is asked for (on the window's own thread)
    // and dropped with the window.
    static WindowUploadAllowance* of(QQuickWindow* window);

    // Takes `bytes` from the present frame's allowance: true when they fit, or when nothing was
    // taken yet this frame. Called while the window synchronises its items.
    bool take(qsizetype bytes);
    // What is left of the present frame's allowance (tests).
    qsizetype left() const;
    // Updates `item` once the present frame has ended. Called while the window synchronises.
    void updateAfterFrame(QQuickItem* item);

private:
    explicit WindowUploadAllowance(QQuickWindow* window);
    void newFrame();
    void frameEnded();
    void updateWaiting();

    mutable QMutex m_mutex;
    qsizetype m_left;
    bool m_taken = false;
    // Items to update after the present frame, and those whose update is on its way.
    QList<QPointer<QQuickItem>> m_afterFrame;
    QList<QPointer<QQuickItem>> m_due;
};
