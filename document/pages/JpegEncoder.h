#pragma once

#include <QByteArray>
#include <QImage>

// JPEG files of page images, written by libjpeg-turbo straight from the image's rows: no image
// plug-in is loaded for it and a page image in the form the renderer draws (Format_RGB32) is
// not converted first. Baseline JPEG, libjpeg's default tables scaled to the quality, 4:2:0
// chroma, 72 dpi unless the image says otherwise: what Qt's JPEG writer makes of the same image.
class JpegEncoder
{
public:
    // The JPEG file of image at quality (1..100); empty for a null image or when libjpeg fails
    // (it never ends the process).
    static QByteArray encode(const QImage& image, int quality = 90);
};
