#include "PictureCheck.h"
#include "JpegScans.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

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

// What the checks running side by side may hold in whole-picture buffers at once: three
// 12-megapixel progressive photos (36 MB each) fit. A picture that needs more than that is checked
// alone, when nothing else holds any; one that needs more than kLargestCheck is not checked at
// all (a 100-megapixel photo with halved colour needs 300 MB).
constexpr quint64 kCheckBudget = 128ULL << 20;
constexpr quint64 kLargestCheck = 400ULL << 20;
// libjpeg counts its small tables and row buffers against its memory limit as well.
constexpr quint64 kCheckSlack = 16ULL << 20;

QMutex budgetLock;
QWaitCondition budgetFreed;
quint64 budgetHeld = 0;

quint64 reserveMemory(quint64 need)
{
    const quint64 amount = qMin(need, kCheckBudget);
    QMutexLocker locker(&budgetLock);
    while (budgetHeld + amount > kCheckBudget)
        budgetFreed.wait(&budgetLock);
    budgetHeld += amount;
    return amount;
}

void releaseMemory(quint64 amount)
{
    if (!amount)
        return;
    QMutexLocker locker(&budgetLock);
    budgetHeld -= amount;
    budgetFreed.wakeAll();
}

// A picture in several scans (progressive ones) is decoded into one buffer of coefficients for
// the whole picture, a block of 64 two-byte values per 8 x 8 samples of each component, before a
// row can be made: this is what libjpeg will ask for, from the header alone.
quint64 wholePictureBytes(const jpeg_decompress_struct& cinfo)
{
    quint64 bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const quint64 h = quint64(qMax(1, comp.h_samp_factor)), v = quint64(qMax(1, comp.v_samp_factor));
        const quint64 across = (quint64(comp.width_in_blocks) + h - 1) / h * h;
        const quint64 down = (quint64(comp.height_in_blocks) + v - 1) / v * v;
        bytes += across * down * sizeof(JBLOCK);
    }
    return bytes;
}

// The libjpeg part: plain C, nothing with a destructor between setjmp and longjmp. Every scan is
// read and entropy-decoded to the end of the data. A picture in one scan is decoded a row at a
// time, the samples made at an eighth of the size only, which is all a check needs; one in several
// scans is read whole by jpeg_start_decompress, and its rows (made from the buffer, not the data)
// are not needed.
PictureCheck::Verdict decodeToEnd(const unsigned char* data, unsigned long length)
{
    jpeg_decompress_struct cinfo;
    StrictJpegError err;
    // Changed after setjmp and read after a longjmp.
    volatile quint64 reserved = 0;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = failOnError;
    err.pub.emit_message = failOnDamage;
    err.pub.output_message = silent;
    if (setjmp(err.jump)) {
        const int code = err.pub.msg_code;
        jpeg_destroy_decompress(&cinfo);
        releaseMemory(reserved);
        // Past the memory a check may hold: that says nothing about the data.
        return code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY ? PictureCheck::Verdict::TooLarge
                                                                           : PictureCheck::Verdict::Damaged;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, length);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return PictureCheck::Verdict::Damaged;
    }
    // A progressive photo's scans are read without the whole-picture buffer where they can be;
    // libjpeg has the last word on any other, and on one found wanting.
    if (cinfo.progressive_mode && JpegScans::progressiveWhole(cinfo, data, length)) {
        jpeg_destroy_decompress(&cinfo);
        return PictureCheck::Verdict::Whole;
    }
    const bool scans = jpeg_has_multiple_scans(&cinfo);
    if (scans) {
        const quint64 need = wholePictureBytes(cinfo);
        if (need > kLargestCheck) {
            jpeg_destroy_decompress(&cinfo);
            return PictureCheck::Verdict::TooLarge;
        }
        reserved = reserveMemory(need);
        // libjpeg has no backing store: past this limit it stops with an error rather than
        // taking more.
        cinfo.mem->max_memory_to_use = long(need + kCheckSlack);
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    if (!scans) {
        JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                    cinfo.output_width * JDIMENSION(cinfo.output_components), 1);
        while (cinfo.output_scanline < cinfo.output_height) {
            if (jpeg_read_scanlines(&cinfo, row, 1) != 1)
                longjmp(err.jump, 1);
        }
    }
    // Every row came from the data.
    jpeg_destroy_decompress(&cinfo);
    releaseMemory(reserved);
    return PictureCheck::Verdict::Whole;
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
    PictureCheck::Verdict verdict = PictureCheck::Verdict::Whole;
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
    return checkJpeg(data) == Verdict::Whole;
}

PictureCheck::Verdict PictureCheck::checkJpeg(const QByteArray& data)
{
    if (data.isEmpty())
        return Verdict::Damaged;
    // libjpeg reads ahead of the last row and takes the end of the data for a cut when no
    // end-of-image marker follows. A file missing only that marker is whole, as every viewer
    // shows it: the marker is added here. Data cut before its last row then meets the marker too
    // early and is still refused.
    if (!data.endsWith(QByteArrayLiteral("\xFF\xD9"))) {
        const QByteArray ended = data + QByteArrayLiteral("\xFF\xD9");
        return decodeToEnd(reinterpret_cast<const unsigned char*>(ended.constData()), static_cast<unsigned long>(ended.size()));
    }
    return decodeToEnd(reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
}

bool PictureCheck::keptDataDecodes(const QString& path)
{
    return checkKeptData(path) == Verdict::Whole;
}

PictureCheck::Verdict PictureCheck::checkKeptData(const QString& path, QByteArray* bytes)
{
    const QFileInfo info(path);
    const QString key = info.absoluteFilePath();
    const qint64 size = info.size();
    const QDateTime modified = info.lastModified();
    {
        QMutexLocker locker(&checkedLock);
        const auto found = checkedFiles().constFind(key);
        if (found != checkedFiles().constEnd() && found->size == size && found->modified == modified)
            return found->verdict;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Verdict::Whole;
    const QByteArray data = file.readAll();
    const Verdict verdict = isJpeg(reinterpret_cast<const uchar*>(data.constData()), data.size()) ? checkJpeg(data)
                                                                                                  : Verdict::Whole;

    QMutexLocker locker(&checkedLock);
    QHash<QString, Checked>& files = checkedFiles();
    if (files.size() >= kCheckedFiles)
        files.clear();
    files.insert(key, Checked { size, modified, verdict });
    if (bytes)
        *bytes = data;
    return verdict;
}
