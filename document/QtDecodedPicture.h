#pragma once

#include <QImageIOHandler>
#include <QString>

#include <mupdf/fitz.h>

class QImage;

// Pictures MuPDF cannot read itself (HEIC, WebP) handed to it as Qt decodes them.
class QtDecodedPicture
{
public:
    // The picture as a MuPDF image, flattened on white. Null on failure.
    static fz_image* toMupdf(fz_context* ctx, const QImage& source);
    // The picture file as Qt decodes it, as a MuPDF image; null when Qt
    // cannot read it or it is larger than 100 million pixels. upright also
    // applies the file's orientation tag (as viewers show the picture).
    static fz_image* readFile(fz_context* ctx, const QString& path, bool upright = false);
    // The turn (degrees, counter-clockwise in PDF space) that stands a picture stored with the
    // given orientation upright, or -1 when it is also mirrored (only decoding stands it up).
    static float uprightTurn(QImageIOHandler::Transformations turn);
    // The orientation tag of a picture file, read from its header.
    static QImageIOHandler::Transformations orientation(const QString& path);
};
