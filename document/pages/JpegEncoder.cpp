#include "pages/JpegEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

// libjpeg reports fatal errors through error_exit, which by default ends the process; this one
// jumps back to the encoder.
struct JpegError
{
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void jpegSilentMessage(j_common_ptr)
{
}

struct Rows
{
    const unsigned char* first;
    qsizetype stride;
    int width;
    int height;
    int components;
    J_COLOR_SPACE space;
    int dotsPerInchX;
    int dotsPerInchY;
};

// The libjpeg part: plain C, no object with a destructor between setjmp and longjmp. On success
// *out holds a malloc'ed JPEG the caller frees.
bool compress(const Rows& rows, int quality, unsigned char** out, unsigned long* outLen)
{
    jpeg_compress_struct cinfo;
    JpegError err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.output_message = jpegSilentMessage;
    *out = nullptr;
    *outLen = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(*out);
        *out = nullptr;
        *outLen = 0;
        return false;
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates and grows the buffer itself (malloc/free).
    jpeg_mem_dest(&cinfo, out, outLen);
    cinfo.image_width = JDIMENSION(rows.width);
    cinfo.image_height = JDIMENSION(rows.height);
    cinfo.input_components = rows.components;
    cinfo.in_color_space = rows.space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.density_unit = 1; // dots per inch
    cinfo.X_density = UINT16(rows.dotsPerInchX);
    cinfo.Y_density = UINT16(rows.dotsPerInchY);
    jpeg_start_compress(&cinfo, TRUE);
    // Several rows a call: libjpeg takes them a band at a time anyway.
    JSAMPROW band[16];
    while (cinfo.next_scanline < cinfo.image_height) {
        const JDIMENSION from = cinfo.next_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(16, cinfo.image_height - from);
        for (JDIMENSION i = 0; i < count; ++i)
            band[i] = const_cast<JSAMPROW>(rows.first + rows.stride * qsizetype(from + i));
        jpeg_write_scanlines(&cinfo, band, count);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

int dotsPerInch(int dotsPerMeter)
{
    const int dpi = int(dotsPerMeter * 0.0254 + 0.5);
    return dpi > 0 && dpi <= 65535 ? dpi : 72;
}

} // namespace

QByteArray JpegEncoder::encode(const QImage& source, int quality)
{
    if (source.isNull())
        return QByteArray();
    QImage image = source;
    Rows rows {};
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        // Blue, green, red, and a fourth byte libjpeg skips (the alpha is not written).
        rows.components = 4;
        rows.space = JCS_EXT_BGRX;
        break;
    case QImage::Format_RGB888:
        rows.components = 3;
        rows.space = JCS_RGB;
        break;
    case QImage::Format_Grayscale8:
        rows.components = 1;
        rows.space = JCS_GRAYSCALE;
        break;
    default:
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (image.isNull())
            return QByteArray();
        rows.components = 4;
        rows.space = JCS_EXT_BGRX;
        break;
    }
    rows.first = image.constBits();
    rows.stride = image.bytesPerLine();
    rows.width = image.width();
    rows.height = image.height();
    rows.dotsPerInchX = dotsPerInch(image.dotsPerMeterX());
    rows.dotsPerInchY = dotsPerInch(image.dotsPerMeterY());
    unsigned char* out = nullptr;
    unsigned long length = 0;
    if (!compress(rows, qBound(1, quality, 100), &out, &length))
        return QByteArray();
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(length));
    std::free(out);
    return bytes;
}
