#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>

class QPainter;
class WSPageGesture;
// The property holds a WSPageGesture*: the meta-object needs the complete type.
Q_MOC_INCLUDE("WSPageGesture.h")

// The preview a page row draws while a gesture is under way, in page-item pixels: the pending
// ink strokes of the page, the rectangle, ellipse, line or arrow being drawn (the geometry the
// document will store, from the gesture), the crop box while the mouse is down, and the guide
// line of a dragged line end while reading. It draws when asked (requestPaint).
class WSGesturePreview : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(WSPageGesture* gesture READ gesture WRITE setGesture NOTIFY gestureChanged)
    // Shift is held: shapes take their constrained form.
    Q_PROPERTY(bool shift MEMBER m_shift NOTIFY shiftChanged)
    // The mouse is down on the page (the crop box shows only then).
    Q_PROPERTY(bool pressed MEMBER m_pressed NOTIFY pressedChanged)
    // The colour of the crop box and the guide line.
    Q_PROPERTY(QColor brandColor MEMBER m_brandColor NOTIFY brandColorChanged)

public:
    explicit WSGesturePreview(QQuickItem* parent = nullptr);

    WSPageGesture* gesture() const { return m_gesture; }
    void setGesture(WSPageGesture* gesture);

    Q_INVOKABLE void requestPaint() { update(); }
    void paint(QPainter* painter) override;

signals:
    void gestureChanged();
    void shiftChanged();
    void pressedChanged();
    void brandColorChanged();

private:
    QPointer<WSPageGesture> m_gesture;
    bool m_shift = false;
    bool m_pressed = false;
    QColor m_brandColor;
};
