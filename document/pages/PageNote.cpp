/*
 * Draws a notice box onto a rendered page image or tile when a page is damaged, partly undrawable,
 * or abandoned on timeout. text() maps each Kind to its message and None to an empty one, which
 * makes draw() do nothing. draw() places the page in image pixels from clip and zoom, sizes the
 * text in page points, and paints a rounded box centred on the page.
 */
#include "pages/PageNote.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

QString PageNote::text(Kind kind)
{
    switch (kind) {
    case Damaged:
        return QStringLiteral("此页已损坏，无法显示");
    case Partial:
        return QStringLiteral("此页部分内容无法显示");
    case Abandoned:
        return QStringLiteral("此页绘制超时，仅显示部分内容");
    case None:
        break;
    }
    return QString();
}

void PageNote::draw(QImage* image, Kind kind, const QSizeF& pageSize, const QRectF& clip, float zoom, bool thumb)
{
    const QString note = text(kind);
    if (!image || image->isNull() || note.isEmpty() || pageSize.width() <= 0 || pageSize.height() <= 0 || zoom <= 0)
        return;
    // The page in the image's pixels.
    const QRectF page(-clip.left() * zoom, -clip.top() * zoom, pageSize.width() * zoom, pageSize.height() * zoom);
    // Text size in page points: a page view's note reads like body text; a thumbnail's fills
    // most of its width.
    const qreal widest = pageSize.width() * 0.85 / note.size();
    // A 612-point-wide page and a 12-character note give 43.35 points; a page view clamps that to
    // 16, which at zoom 2 is 32 pixels.
    const qreal points = thumb ? widest : std::clamp(widest, 4.0, 16.0);
    const int pixels = std::max(1, int(points * zoom + 0.5));

    QPainter painter(image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font;
    font.setPixelSize(pixels);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal pad = pixels * 0.6;
    const QSizeF box(std::min(metrics.horizontalAdvance(note) + 2 * pad, page.width()), metrics.height() + 2 * pad);
    // A damaged page is centred vertically; the others sit near the top, at most a twentieth of
    // the page down.
    const qreal top = kind == Damaged ? page.center().y() - box.height() / 2 : page.top() + std::min(pad * 2, page.height() / 20);
    const QRectF area(page.center().x() - box.width() / 2, top, box.width(), box.height());
    // A tile elsewhere on the page paints nothing.
    if (!area.intersects(QRectF(image->rect())))
        return;
    painter.setPen(QPen(QColor(0xD9, 0xA4, 0x00), std::max(1.0, pixels / 12.0)));
    painter.setBrush(QColor(0xFF, 0xF6, 0xD5));
    painter.drawRoundedRect(area, pad / 2, pad / 2);
    painter.setPen(QColor(0x5C, 0x44, 0x00));
    painter.drawText(area, Qt::AlignCenter, note);
}
