#pragma once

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
};
