#include "PictureCheck.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include <jerror.h>

namespace {

// libjpeg ends the process on a fatal error unless told otherwise, and carries on past damaged
// data with a warning, filling in grey: both jump back here instead.
struct StrictJpegError
{
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void failOnError(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<StrictJpegError*>(cinfo->err)->jump, 1);
}

// Level -1 is a warning; the ones below say the data is damaged or cut short. Others (junk
// between segments, an unknown JFIF revision) leave the picture whole.
void failOnDamage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    switch (cinfo->err->msg_code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        longjmp(reinterpret_cast<StrictJpegError*>(cinfo->err)->jump, 1);
    default:
        return;
    }
}

void silent(j_common_ptr)
{
}

// The libjpeg part: plain C, nothing with a destructor between setjmp and longjmp. Every scan is
// read and entropy-decoded to the end of the data; the samples are made at an eighth of the size
// only, which is all a check needs.
bool decodesToEnd(const unsigned char* data, unsigned long length)
{
    jpeg_decompress_struct cinfo;
    StrictJpegError err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = failOnError;
    err.pub.emit_message = failOnDamage;
    err.pub.output_message = silent;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, length);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * JDIMENSION(cinfo.output_components), 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1)
            longjmp(err.jump, 1);
    }
    // Every row came from the data (a multi-scan picture was read whole before the first row).
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool isJpeg(const uchar* data, qint64 length)
{
    // MuPDF takes a file for a JPEG, and keeps it undecoded, by these two bytes alone.
    return length >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

// The answers already found, per file, with what the file looked like then.
struct Checked
{
    qint64 size = -1;
    QDateTime modified;
    bool decodes = true;
};

QMutex checkedLock;
QHash<QString, Checked>& checkedFiles()
{
    static QHash<QString, Checked> files;
    return files;
}
constexpr int kCheckedFiles = 64;

} // namespace

bool PictureCheck::jpegDecodes(const QByteArray& data)
{
    if (data.isEmpty())
        return false;
    // libjpeg reads ahead of the last row and takes the end of the data for a cut when no
    // end-of-image marker follows. A file missing only that marker is whole, as every viewer
    // shows it: the marker is added here. Data cut before its last row then meets the marker too
    // early and is still refused.
    if (!data.endsWith(QByteArrayLiteral("\xFF\xD9"))) {
        const QByteArray ended = data + QByteArrayLiteral("\xFF\xD9");
        return decodesToEnd(reinterpret_cast<const unsigned char*>(ended.constData()), static_cast<unsigned long>(ended.size()));
    }
    return decodesToEnd(reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
}

bool PictureCheck::keptDataDecodes(const QString& path)
{
    const QFileInfo info(path);
    const QString key = info.absoluteFilePath();
    const qint64 size = info.size();
    const QDateTime modified = info.lastModified();
    {
        QMutexLocker locker(&checkedLock);
        const auto found = checkedFiles().constFind(key);
        if (found != checkedFiles().constEnd() && found->size == size && found->modified == modified)
            return found->decodes;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray data = file.readAll();
    const bool decodes = !isJpeg(reinterpret_cast<const uchar*>(data.constData()), data.size()) || jpegDecodes(data);

    QMutexLocker locker(&checkedLock);
    QHash<QString, Checked>& files = checkedFiles();
    if (files.size() >= kCheckedFiles)
        files.clear();
    files.insert(key, Checked { size, modified, decodes });
    return decodes;
}
