/*
 * Hands pictures that Qt can decode to MuPDF. readFile decodes a file with QImageReader, refusing
 * one over the pixel cap before decoding, and toMupdf flattens the QImage onto white RGB and
 * copies it row by row into a MuPDF pixmap image. uprightTurn and orientation read and translate
 * the orientation tag without decoding the pixels.
 */
#include "QtDecodedPicture.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <cstring>

namespace {
// At 3 bytes a pixel in the RGB888 copy, the cap is about 300 MB.
constexpr qint64 kMaxPicturePixels = 100LL * 1000 * 1000;
}

fz_image* QtDecodedPicture::toMupdf(fz_context* ctx, const QImage& source)
{
    if (source.isNull())
        return nullptr;
    QImage rgb(source.size(), QImage::Format_RGB888);
    if (rgb.isNull())
        return nullptr;
    // RGB888 has no alpha, so transparent parts of the source come out white after drawing.
    rgb.fill(Qt::white);
    {
        QPainter painter(&rgb);
        painter.drawImage(0, 0, source);
    }
    const int w = rgb.width(), h = rgb.height();
    const uchar* rows = rgb.constBits();
    // Qt pads each row to 4 bytes, so a width of 5 gives 15 bytes of pixels but 16 per line; each
    // side is stepped by its own stride.
    const qsizetype rowBytes = rgb.bytesPerLine();
    fz_pixmap* pix = nullptr;
    fz_image* image = nullptr;
    fz_var(pix);
    fz_var(image);
    fz_try(ctx) {
        pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0);
        unsigned char* samples = fz_pixmap_samples(ctx, pix);
        const ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
        for (int y = 0; y < h; ++y)
            memcpy(samples + y * stride, rows + y * rowBytes, size_t(w) * 3);
        image = fz_new_image_from_pixmap(ctx, pix, nullptr);
    }
    // Runs on success and failure; the image keeps its own reference to the pixmap.
    fz_always(ctx)
        fz_drop_pixmap(ctx, pix);
    fz_catch(ctx)
        image = nullptr;
    return image;
}

fz_image* QtDecodedPicture::readFile(fz_context* ctx, const QString& path, bool upright)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (upright)
        reader.setAutoTransform(true);
    const QSize size = reader.size();
    // An unknown size passes, and the decode itself decides.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPicturePixels)
        return nullptr;
    const QImage image = reader.read();
    return toMupdf(ctx, image);
}

float QtDecodedPicture::uprightTurn(QImageIOHandler::Transformations turn)
{
    // Qt names the clockwise turn stored in the file; undoing it counter-clockwise gives 360 minus
    // it, so 90 becomes 270. Mirrored tags fall to -1.
    switch (int(turn)) {
    case QImageIOHandler::TransformationNone:
        return 0;
    case QImageIOHandler::TransformationRotate90:
        return 270;
    case QImageIOHandler::TransformationRotate180:
        return 180;
    case QImageIOHandler::TransformationRotate270:
        return 90;
    default:
        return -1;
    }
}

QImageIOHandler::Transformations QtDecodedPicture::orientation(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.canRead() ? reader.transformation() : QImageIOHandler::TransformationNone;
}
