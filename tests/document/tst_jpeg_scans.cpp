#include "JpegScans.h"
#include "PictureCheck.h"

#include <QtTest>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <jerror.h>

// The scan reader of progressive photos against libjpeg itself: every kind of whole photo it is
// meant to answer for reads whole, and no cut or damaged variant reads whole unless libjpeg decodes
// it without a warning.
class TestJpegScans : public QObject
{
    Q_OBJECT

private slots:
    void wholeAndDamaged_data();
    void wholeAndDamaged();
};

namespace {

struct Failure
{
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void jumpOnError(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<Failure*>(cinfo->err)->jump, 1);
}

// The warnings that say libjpeg made up data it did not find.
void jumpOnDamage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    switch (cinfo->err->msg_code) {
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        longjmp(reinterpret_cast<Failure*>(cinfo->err)->jump, 1);
    default:
        return;
    }
}

void quiet(j_common_ptr)
{
}

enum class Script { Simple,
                    SplitBands };

// A noisy picture saved progressive by libjpeg: components 1 (grey), 3 (colour, the first one at
// twice the resolution of the others when halved) or 4 (CMYK).
QByteArray progressiveJpeg(int components, bool halved, int restart, Script script)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = 203;
    cinfo.image_height = 141;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK
                                                                             : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    if (components == 3 && !halved) {
        cinfo.comp_info[0].h_samp_factor = 1;
        cinfo.comp_info[0].v_samp_factor = 1;
    }
    cinfo.restart_interval = JDIMENSION(restart);
    jpeg_simple_progression(&cinfo);
    // Bands that end before the last coefficient and three steps of refinement, so runs and
    // refinements cross band ends and coefficients become non-zero in several scans.
    static jpeg_scan_info split[40];
    if (script == Script::SplitBands) {
        int n = 0;
        const int all = cinfo.num_components;
        split[n++] = { all, { 0, 1, 2, 3 }, 0, 0, 0, 2 };
        for (int c = 0; c < all; ++c) {
            split[n++] = { 1, { c }, 1, 9, 0, 3 };
            split[n++] = { 1, { c }, 10, 63, 0, 3 };
        }
        split[n++] = { all, { 0, 1, 2, 3 }, 0, 0, 2, 1 };
        for (int c = 0; c < all; ++c) {
            split[n++] = { 1, { c }, 1, 9, 3, 2 };
            split[n++] = { 1, { c }, 10, 63, 3, 2 };
            split[n++] = { 1, { c }, 1, 63, 2, 1 };
        }
        split[n++] = { all, { 0, 1, 2, 3 }, 0, 0, 1, 0 };
        for (int c = 0; c < all; ++c) {
            split[n++] = { 1, { c }, 1, 5, 1, 0 };
            split[n++] = { 1, { c }, 6, 63, 1, 0 };
        }
        cinfo.scan_info = split;
        cinfo.num_scans = n;
    }
    jpeg_start_compress(&cinfo, TRUE);
    QByteArray row(int(cinfo.image_width) * components, Qt::Uninitialized);
    quint32 seed = 7;
    for (JDIMENSION y = 0; y < cinfo.image_height; ++y) {
        for (int x = 0; x < row.size(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = char((x * 3 + int(y) * 2 + int(seed >> 27)) & 255);
        }
        JSAMPROW line = reinterpret_cast<JSAMPROW>(row.data());
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    const QByteArray jpeg(reinterpret_cast<const char*>(out), int(size));
    std::free(out);
    jpeg_destroy_compress(&cinfo);
    return jpeg;
}

// 1 every scan read to its end, 0 not, -1 no progressive header to read from. With libjpeg true,
// libjpeg decodes it (all of a progressive picture's scans are read by jpeg_start_decompress),
// else the scan reader reads it.
int readsWhole(QByteArray data, bool libjpeg)
{
    if (!data.endsWith("\xFF\xD9"))
        data += "\xFF\xD9";
    jpeg_decompress_struct cinfo;
    Failure err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jumpOnError;
    err.pub.emit_message = jumpOnDamage;
    err.pub.output_message = quiet;
    volatile bool header = false;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return header ? 0 : -1;
    }
    jpeg_create_decompress(&cinfo);
    const auto bytes = reinterpret_cast<const unsigned char*>(data.constData());
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (!cinfo.progressive_mode) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    header = true;
    bool whole = true;
    if (libjpeg)
        jpeg_start_decompress(&cinfo);
    else
        whole = JpegScans::progressiveWhole(cinfo, bytes, size_t(data.size()));
    jpeg_destroy_decompress(&cinfo);
    return whole ? 1 : 0;
}

} // namespace

void TestJpegScans::wholeAndDamaged_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::newRow("colour, halved, simple") << progressiveJpeg(3, true, 0, Script::Simple);
    QTest::newRow("colour, halved, restarts") << progressiveJpeg(3, true, 2, Script::Simple);
    QTest::newRow("colour, split bands") << progressiveJpeg(3, false, 0, Script::SplitBands);
    QTest::newRow("colour, halved, split bands, restarts") << progressiveJpeg(3, true, 5, Script::SplitBands);
    QTest::newRow("grey, split bands") << progressiveJpeg(1, false, 0, Script::SplitBands);
    QTest::newRow("cmyk, restarts") << progressiveJpeg(4, false, 3, Script::Simple);
}

void TestJpegScans::wholeAndDamaged()
{
    QFETCH(QByteArray, jpeg);
    QVERIFY(!jpeg.isEmpty());
    QCOMPARE(readsWhole(jpeg, false), 1);
    QCOMPARE(PictureCheck::checkJpeg(jpeg), PictureCheck::Verdict::Whole);

    // Cuts, flipped bits and bytes taken out all through the scans (the header is the first few
    // hundred bytes).
    int damaged = 0, refused = 0;
    quint32 seed = 99;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int at = 700 + int(seed % quint32(jpeg.size() - 700));
        QByteArray variant = jpeg;
        switch (i % 3) {
        case 0:
            variant.truncate(at);
            break;
        case 1:
            variant[at] = char(variant[at] ^ char(1 << (seed >> 29)));
            break;
        default:
            variant.remove(at, 1 + int(seed >> 30));
            break;
        }
        const int reference = readsWhole(variant, true);
        if (reference < 0)
            continue;
        ++damaged;
        const int scans = readsWhole(variant, false);
        if (scans == 1 && reference != 1)
            QFAIL(qPrintable(QStringLiteral("variant %1 reads whole, libjpeg refuses it").arg(i)));
        const bool checked = PictureCheck::checkJpeg(variant) == PictureCheck::Verdict::Whole;
        QCOMPARE(checked, reference == 1);
        refused += reference == 0;
    }
    // Much of the damage is seen (a flipped bit often still decodes): the variants do test the
    // refusals.
    QVERIFY2(refused > damaged / 4, qPrintable(QStringLiteral("%1 of %2 refused").arg(refused).arg(damaged)));
}

QTEST_GUILESS_MAIN(TestJpegScans)
#include "tst_jpeg_scans.moc"
