// Image recompression: which images are re-encoded, how they are written, and that the smaller
// file still renders like the original.
#include "TestSupport.h"
#include "vesk-util/vesk_compress.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>

using namespace folidex::test;

namespace {

// Renders of the compressed copy must stay above this peak signal-to-noise ratio (dB) against
// the original at quality 0.75; JPEG at that quality on smooth images gives well above 35.
const double kMinPsnr = 30.0;

// Gives a smooth wave of about 128 ± 90, that is 38 to 218. Each channel is phase-shifted so
// channels differ. At x = y = 0 for channel 0, sin(0) = 0 gives 128.
unsigned char wave(int x, int y, int channel)
{
    const double v = 128 + 90 * std::sin((x + 13 * channel) / 9.0) * std::cos((y + 7 * channel) / 11.0);
    return static_cast<unsigned char>(qBound(0.0, v, 255.0));
}

// Writes v most significant byte first. For example, 192 at offset 0 gives the bytes 00 00 00 C0.
void putBe32(QByteArray& b, int offset, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + i] = char((v >> (24 - 8 * i)) & 0xff);
}

// A minimal ICC v2 grey display profile (white point D50, linear curve): enough for an
// ICCBased grey colour space.
QByteArray greyIccProfile()
{
    // The buffer starts zeroed, so every byte not set below stays zero. The size written at offset
    // 0 matches the 192 bytes allocated.
    QByteArray p(192, 0);
    putBe32(p, 0, 192);
    putBe32(p, 8, 0x02100000);
    p.replace(12, 4, "mntr");
    p.replace(16, 4, "GRAY");
    p.replace(20, 4, "XYZ ");
    p.replace(36, 4, "acsp");
    putBe32(p, 68, 0x0000F6D6);
    putBe32(p, 72, 0x00010000);
    putBe32(p, 76, 0x0000D32D);
    putBe32(p, 128, 2);
    p.replace(132, 4, "wtpt");
    putBe32(p, 136, 156);
    putBe32(p, 140, 20);
    p.replace(144, 4, "kTRC");
    putBe32(p, 148, 176);
    putBe32(p, 152, 14);
    p.replace(156, 4, "XYZ ");
    putBe32(p, 164, 0x0000F6D6);
    putBe32(p, 168, 0x00010000);
    putBe32(p, 172, 0x0000D32D);
    p.replace(176, 4, "curv");
    putBe32(p, 184, 1);
    p[188] = 0x01; // gamma 1.0 as u8Fixed8
    return p;
}

} // namespace

// Each recompression case builds a one-page fixture with MuPDF, runs vesk_compress_doc into a
// second file, and then compares size, rendering and the written image dictionary.
class TestEngineCompress : public QObject
{
    Q_OBJECT

    fz_context* ctx = nullptr;
    QTemporaryDir dir;
    // Images are 160 x 160 pixels, drawn scaled onto a 200 x 200 page.
    static const int kSide = 160;

    // The bytes are copied, so the QByteArray may go away once the buffer exists.
    fz_buffer* bufferOf(const QByteArray& bytes)
    {
        return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    }

    // At 1 bit per component, pixels are packed eight per byte, most significant bit first. Rows
    // are padded to whole bytes: 160 / 8 = 20 bytes per row. A pixel is set when the wave exceeds
    // 128. Otherwise components are interleaved one byte each. CMYK values are halved, so a wave
    // of 218 becomes 109.
    QByteArray samples(int components, int bpc)
    {
        QByteArray data;
        if (bpc == 1) {
            const int rowBytes = (kSide + 7) / 8;
            data.fill(0, rowBytes * kSide);
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    if (wave(x, y, 0) > 128)
                        data[y * rowBytes + x / 8] = char(data[y * rowBytes + x / 8] | (0x80 >> (x % 8)));
            return data;
        }
        data.reserve(kSide * kSide * components);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                for (int c = 0; c < components; ++c)
                    data.append(char(components == 4 ? wave(x, y, c) / 2 : wave(x, y, c)));
        return data;
    }

    // An image XObject of kSide x kSide pixels.
    pdf_obj* addImage(pdf_document* doc, pdf_obj* colorspace, int components, int bpc, const QByteArray& data = {})
    {
        // A null colourspace writes no /ColorSpace, which the image-mask case needs. The returned
        // reference belongs to the caller, and each caller drops it.
        pdf_obj* dict = pdf_new_dict(ctx, doc, 8);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
        pdf_dict_put_int(ctx, dict, PDF_NAME(Width), kSide);
        pdf_dict_put_int(ctx, dict, PDF_NAME(Height), kSide);
        pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), bpc);
        if (colorspace)
            pdf_dict_put(ctx, dict, PDF_NAME(ColorSpace), colorspace);
        fz_buffer* buf = bufferOf(data.isEmpty() ? samples(components, bpc) : data);
        pdf_obj* ref = pdf_add_stream(ctx, doc, buf, dict, 0);
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, dict);
        return ref;
    }

    // The content stream scales the unit square to 200 x 200 and paints /Im0. The page is appended
    // after any existing pages (index -1). The form XObject test passes a form through the same
    // name.
    void addPageWithImage(pdf_document* doc, pdf_obj* image)
    {
        pdf_obj* resources = pdf_new_dict(ctx, doc, 1);
        pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
        pdf_dict_puts(ctx, xobjects, "Im0", image);
        const QByteArray content = "q 200 0 0 200 0 0 cm /Im0 Do Q";
        fz_buffer* buf = bufferOf(content);
        pdf_obj* page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, 200, 200), 0, resources, buf);
        pdf_insert_page(ctx, doc, -1, page);
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, resources);
    }

    // do_compress makes the fixture store its streams compressed too, so the size comparison in
    // recompression measures only what image re-encoding saves.
    void saveCompressed(pdf_document* doc, const QString& path)
    {
        pdf_write_options opts = pdf_default_write_options;
        opts.do_compress = 1;
        pdf_save_document(ctx, doc, path.toUtf8().constData(), &opts);
    }

    // The image fixture of one case.
    QString buildFixture(const QString& kind)
    {
        const QString path = dir.filePath("img_" + kind + ".pdf");
        pdf_document* doc = pdf_create_document(ctx);
        pdf_obj* image = nullptr;
        if (kind == "rgb") {
            image = addImage(doc, PDF_NAME(DeviceRGB), 3, 8);
        } else if (kind == "rgb decode") {
            image = addImage(doc, PDF_NAME(DeviceRGB), 3, 8);
            // /Decode [1 0 1 0 1 0] inverts each of the three channels.
            pdf_obj* decode = pdf_dict_put_array(ctx, image, PDF_NAME(Decode), 6);
            for (int i = 0; i < 3; ++i) {
                pdf_array_push_int(ctx, decode, 1);
                pdf_array_push_int(ctx, decode, 0);
            }
        } else if (kind == "grey") {
            image = addImage(doc, PDF_NAME(DeviceGray), 1, 8);
        } else if (kind == "icc grey") {
            // The ICC stream's /N 1 declares one component, matching the grey profile.
            fz_buffer* profile = bufferOf(greyIccProfile());
            pdf_obj* dict = pdf_new_dict(ctx, doc, 1);
            pdf_dict_put_int(ctx, dict, PDF_NAME(N), 1);
            pdf_obj* iccStream = pdf_add_stream(ctx, doc, profile, dict, 0);
            fz_drop_buffer(ctx, profile);
            pdf_drop_obj(ctx, dict);
            pdf_obj* cs = pdf_new_array(ctx, doc, 2);
            pdf_array_push(ctx, cs, PDF_NAME(ICCBased));
            pdf_array_push_drop(ctx, cs, iccStream);
            image = addImage(doc, cs, 1, 8);
            pdf_drop_obj(ctx, cs);
        } else if (kind == "cmyk") {
            image = addImage(doc, PDF_NAME(DeviceCMYK), 4, 8);
        } else if (kind == "indexed") {
            QByteArray lookup;
            for (int i = 0; i < 256; ++i)
                lookup += char(i) + char(255 - i) + char((i * 3) % 256);
            // The colour space is [/Indexed /DeviceRGB 255 lookup], with one 8-bit index per
            // pixel.
            pdf_obj* cs = pdf_new_array(ctx, doc, 4);
            pdf_array_push(ctx, cs, PDF_NAME(Indexed));
            pdf_array_push(ctx, cs, PDF_NAME(DeviceRGB));
            pdf_array_push_int(ctx, cs, 255);
            pdf_array_push_drop(ctx, cs, pdf_new_string(ctx, lookup.constData(), lookup.size()));
            image = addImage(doc, cs, 1, 8);
            pdf_drop_obj(ctx, cs);
        } else if (kind == "1-bit") {
            image = addImage(doc, PDF_NAME(DeviceGray), 1, 1);
        } else if (kind == "image mask") {
            // An image mask has no colour space; /ImageMask is set on the stream's dictionary
            // afterwards.
            image = addImage(doc, nullptr, 1, 1);
            pdf_dict_put_bool(ctx, image, PDF_NAME(ImageMask), 1);
        } else if (kind == "soft mask") {
            // The soft mask is a second grey 8-bit image tied to the RGB image through /SMask.
            image = addImage(doc, PDF_NAME(DeviceRGB), 3, 8);
            pdf_obj* mask = addImage(doc, PDF_NAME(DeviceGray), 1, 8);
            pdf_dict_put_drop(ctx, image, PDF_NAME(SMask), mask);
        }
        addPageWithImage(doc, image);
        pdf_drop_obj(ctx, image);
        saveCompressed(doc, path);
        pdf_drop_document(ctx, doc);
        return path;
    }

    // page is zero-based; the image is always found under the resource name /Im0.
    pdf_obj* pageImage(pdf_document* doc, int page)
    {
        return pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, doc, page), "Resources/XObject/Im0");
    }

    // Renders page 0 of each file at the identity matrix as RGB without alpha, then averages the
    // squared difference over every sample. If the sizes differ, the MSE is set to 255², which
    // gives 0 dB. Identical renders return 99. For example, an MSE of 6.5 gives 10·log10(65025 /
    // 6.5) ≈ 40 dB.
    double psnr(const QString& a, const QString& b)
    {
        fz_document* da = fz_open_document(ctx, a.toUtf8().constData());
        fz_document* db = fz_open_document(ctx, b.toUtf8().constData());
        fz_pixmap* pa = fz_new_pixmap_from_page_number(ctx, da, 0, fz_identity, fz_device_rgb(ctx), 0);
        fz_pixmap* pb = fz_new_pixmap_from_page_number(ctx, db, 0, fz_identity, fz_device_rgb(ctx), 0);
        double mse = 0;
        const int n = pa->w * pa->h * pa->n;
        if (pa->w == pb->w && pa->h == pb->h) {
            for (int i = 0; i < n; ++i) {
                const double d = double(pa->samples[i]) - double(pb->samples[i]);
                mse += d * d;
            }
            mse /= n;
        } else {
            mse = 255 * 255;
        }
        fz_drop_pixmap(ctx, pa);
        fz_drop_pixmap(ctx, pb);
        fz_drop_document(ctx, da);
        fz_drop_document(ctx, db);
        return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    }

    // Decodes the JPEG and returns the first three samples, which are the first pixel's colour
    // when the decoded pixmap is RGB without alpha.
    QByteArray rgbOfJpeg(fz_buffer* jpeg)
    {
        fz_image* img = fz_new_image_from_buffer(ctx, jpeg);
        fz_pixmap* pix = fz_get_pixmap_from_image(ctx, img, nullptr, nullptr, nullptr, nullptr);
        QByteArray out(reinterpret_cast<const char*>(pix->samples), 3);
        fz_drop_pixmap(ctx, pix);
        fz_drop_image(ctx, img);
        return out;
    }

private slots:
    void initTestCase()
    {
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        // Registering the handlers lets fz_open_document in psnr open the written files.
        fz_register_document_handlers(ctx);
        QVERIFY(dir.isValid());
    }
    void cleanupTestCase() { fz_drop_context(ctx); }

    void recompression_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("reencoded");
        // Re-encoding is expected for RGB with or without /Decode, ICC grey, CMYK and indexed
        // images. Device grey, 1-bit, image-mask and soft-masked images are expected to be left as
        // they are.
        QTest::newRow("RGB") << "rgb" << true;
        QTest::newRow("RGB with /Decode") << "rgb decode" << true;
        QTest::newRow("grey") << "grey" << false;
        QTest::newRow("ICC grey") << "icc grey" << true;
        QTest::newRow("CMYK") << "cmyk" << true;
        QTest::newRow("indexed") << "indexed" << true;
        QTest::newRow("1-bit") << "1-bit" << false;
        QTest::newRow("image mask") << "image mask" << false;
        QTest::newRow("soft mask") << "soft mask" << false;
    }

    void recompression()
    {
        QFETCH(QString, kind);
        QFETCH(bool, reencoded);
        const QString original = buildFixture(kind);
        const QString out = dir.filePath("out_" + kind + ".pdf");

        pdf_document* doc = pdf_open_document(ctx, original.toUtf8().constData());
        // For the kinds left alone, the colour space is a plain name or is absent, so comparing
        // names afterwards is enough.
        const QByteArray colorspaceBefore = pdf_to_name(ctx, pdf_dict_get(ctx, pageImage(doc, 0), PDF_NAME(ColorSpace)));
        int rc = -1;
        fz_var(rc);
        // A MuPDF exception becomes a test failure carrying its message. rc is modified inside
        // fz_try, hence fz_var.
        fz_try(ctx)
            rc = vesk_compress_doc(ctx, doc, out.toUtf8().constData(), 0.75f);
        fz_catch(ctx)
            QFAIL(fz_caught_message(ctx));
        pdf_drop_document(ctx, doc);
        QCOMPARE(rc, 0);

        QString check;
        QVERIFY2(qpdfCheck(out, &check), qPrintable(check));
        // The copy must be no larger than the original, even when nothing was re-encoded.
        QVERIFY2(QFileInfo(out).size() <= QFileInfo(original).size(),
                 qPrintable(QStringLiteral("%1 > %2").arg(QFileInfo(out).size()).arg(QFileInfo(original).size())));
        const double quality = psnr(original, out);
        QVERIFY2(quality > kMinPsnr, qPrintable(QStringLiteral("PSNR %1 dB").arg(quality)));

        pdf_document* written = pdf_open_document(ctx, out.toUtf8().constData());
        pdf_obj* image = pageImage(written, 0);
        // An image counts as re-encoded exactly when its /Filter is /DCTDecode.
        const bool isJpeg = pdf_name_eq(ctx, pdf_dict_get(ctx, image, PDF_NAME(Filter)), PDF_NAME(DCTDecode));
        QCOMPARE(isJpeg, reencoded);
        // Every re-encoded image is written as 8-bit DeviceRGB at full width, with no /Decode or
        // /DecodeParms left behind. In the "rgb decode" case, the inversion must therefore already
        // be in the pixels.
        if (reencoded) {
            QVERIFY(pdf_name_eq(ctx, pdf_dict_get(ctx, image, PDF_NAME(ColorSpace)), PDF_NAME(DeviceRGB)));
            QCOMPARE(pdf_dict_get_int(ctx, image, PDF_NAME(BitsPerComponent)), 8);
            QCOMPARE(pdf_dict_get_int(ctx, image, PDF_NAME(Width)), kSide);
            QVERIFY(!pdf_dict_get(ctx, image, PDF_NAME(Decode)));
            QVERIFY(!pdf_dict_get(ctx, image, PDF_NAME(DecodeParms)));
        } else {
            QCOMPARE(QByteArray(pdf_to_name(ctx, pdf_dict_get(ctx, image, PDF_NAME(ColorSpace)))), colorspaceBefore);
        }
        pdf_drop_document(ctx, written);
    }

    void sharedImageIsEncodedOnce()
    {
        const QString original = dir.filePath("shared.pdf");
        const QString out = dir.filePath("shared_out.pdf");
        // One image object is used by two pages, so the output must keep one object and encode it
        // once.
        pdf_document* doc = pdf_create_document(ctx);
        pdf_obj* image = addImage(doc, PDF_NAME(DeviceRGB), 3, 8);
        addPageWithImage(doc, image);
        addPageWithImage(doc, image);
        pdf_drop_obj(ctx, image);
        saveCompressed(doc, original);
        pdf_drop_document(ctx, doc);

        // What one encoding of the original image gives.
        doc = pdf_open_document(ctx, original.toUtf8().constData());
        fz_image* img = pdf_load_image(ctx, doc, pageImage(doc, 0));
        // Encodes the loaded image with compress_image at the same quality, as a byte-for-byte
        // reference for what the compressed copy must hold.
        fz_buffer* once = compress_image(ctx, img, 0.75f);
        fz_drop_image(ctx, img);
        vesk_compress_doc(ctx, doc, out.toUtf8().constData(), 0.75f);
        pdf_drop_document(ctx, doc);

        pdf_document* written = pdf_open_document(ctx, out.toUtf8().constData());
        // Both pages still point to the same object number.
        QCOMPARE(pdf_to_num(ctx, pageImage(written, 0)), pdf_to_num(ctx, pageImage(written, 1)));
        // The raw stream is the stored JPEG, undecoded, compared byte for byte with the single
        // reference encoding.
        fz_buffer* raw = pdf_load_raw_stream(ctx, pageImage(written, 1));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(raw->data), int(raw->len)),
                 QByteArray(reinterpret_cast<const char*>(once->data), int(once->len)));
        fz_drop_buffer(ctx, raw);
        fz_drop_buffer(ctx, once);
        pdf_drop_document(ctx, written);
    }

    void formXObjectOnlyPageIsUnchanged()
    {
        const QString original = dir.filePath("form.pdf");
        const QString out = dir.filePath("form_out.pdf");
        pdf_document* doc = pdf_create_document(ctx);
        // The form draws a blue unit square scaled to fill the page. It sits under /Im0 although
        // it is not an image.
        pdf_obj* dict = pdf_new_dict(ctx, doc, 4);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Form));
        pdf_dict_put_rect(ctx, dict, PDF_NAME(BBox), fz_make_rect(0, 0, 1, 1));
        fz_buffer* buf = bufferOf("0 0 1 rg 0 0 1 1 re f");
        pdf_obj* form = pdf_add_stream(ctx, doc, buf, dict, 0);
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, dict);
        addPageWithImage(doc, form);
        pdf_drop_obj(ctx, form);
        saveCompressed(doc, original);
        pdf_drop_document(ctx, doc);

        doc = pdf_open_document(ctx, original.toUtf8().constData());
        vesk_compress_doc(ctx, doc, out.toUtf8().constData(), 0.5f);
        pdf_drop_document(ctx, doc);
        QVERIFY(qpdfCheck(out));
        // 99 is the value psnr returns for identical renders.
        QCOMPARE(psnr(original, out), 99.0);
    }

    // A font resource whose name is longer than the 127 bytes MuPDF keeps stays found by other
    // readers in the compressed copy: the name is written whole, as the content stream has it.
    void longFontNameKeepsText()
    {
        // The name is 163 bytes, "F" followed by 162 'a'.
        const QByteArray name = "F" + QByteArray(162, 'a');
        const QByteArray content = "BT /" + name + " 24 Tf 72 700 Td (the page) Tj ET";
        const QString original = dir.filePath("long-name.pdf");
        const QString out = dir.filePath("long-name_out.pdf");
        QFile file(original);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Objects are listed in order as numbers 1 to 5, matching the references: 2 is the page
        // tree, 3 the page, 4 the content, and 5 the font.
        file.write(pdfFromObjects({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /" + name
                + " 5 0 R >> >> >>",
            "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        }));
        file.close();
        pdf_document* doc = pdf_open_document(ctx, original.toUtf8().constData());
        vesk_compress_doc(ctx, doc, out.toUtf8().constData(), 0.75f);
        // The document in memory holds the name as MuPDF reads it again, as its drawing expects.
        pdf_obj* page = pdf_load_object(ctx, doc, 3);
        pdf_obj* fonts = pdf_dict_getp(ctx, page, "Resources/Font");
        const int keys = pdf_dict_len(ctx, fonts);
        const size_t keyLength = keys > 0 ? strlen(pdf_to_name(ctx, pdf_dict_get_key(ctx, fonts, 0))) : 0;
        pdf_drop_obj(ctx, page);
        pdf_drop_document(ctx, doc);
        QCOMPARE(keys, 1);
        // In memory the key is 127 bytes long, while the written file must still match the content
        // stream's full name for text extraction to work.
        QCOMPARE(keyLength, size_t(127));
        QVERIFY(qpdfCheck(out));
        QVERIFY(pdfToText(out).contains("the page"));
    }

    void encoderPixels_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QByteArray>("pixel");
        QTest::addColumn<QByteArray>("rgb");
        // Grey repeats into each RGB channel. Black K = 255 gives black whatever the other inks. C
        // = 255 gives R = 0 with G and B at 255. K = 128 gives 255 − 128 = 127 in each channel.
        QTest::newRow("grey") << 1 << QByteArray("\x80", 1) << QByteArray("\x80\x80\x80", 3);
        QTest::newRow("rgb") << 3 << QByteArray("\x10\x80\xf0", 3) << QByteArray("\x10\x80\xf0", 3);
        QTest::newRow("cmyk k=255") << 4 << QByteArray("\x00\x00\x00\xff", 4) << QByteArray("\x00\x00\x00", 3);
        QTest::newRow("cmyk k=255 with ink") << 4 << QByteArray("\x0a\x14\x1e\xff", 4) << QByteArray("\x00\x00\x00", 3);
        QTest::newRow("cmyk cyan") << 4 << QByteArray("\xff\x00\x00\x00", 4) << QByteArray("\x00\xff\xff", 3);
        QTest::newRow("cmyk half k") << 4 << QByteArray("\x00\x00\x00\x80", 4) << QByteArray("\x7f\x7f\x7f", 3);
    }

    void encoderPixels()
    {
        QFETCH(int, n);
        QFETCH(QByteArray, pixel);
        QFETCH(QByteArray, rgb);
        fz_colorspace* cs = n == 1 ? fz_device_gray(ctx) : n == 3 ? fz_device_rgb(ctx)
                                                                  : fz_device_cmyk(ctx);
        // A 16 x 16 pixmap without alpha, every pixel set to the row's value.
        fz_pixmap* pix = fz_new_pixmap(ctx, cs, 16, 16, nullptr, 0);
        for (int i = 0; i < 16 * 16; ++i)
            memcpy(pix->samples + i * n, pixel.constData(), n);
        // Quality 1.0 keeps JPEG error small; the check below still allows 2 per channel.
        fz_buffer* jpeg = vesk_encodeSaveJpeg(ctx, pix, 1.0f);
        const QByteArray got = rgbOfJpeg(jpeg);
        fz_drop_buffer(ctx, jpeg);
        fz_drop_pixmap(ctx, pix);
        for (int c = 0; c < 3; ++c)
            QVERIFY2(qAbs(int(uchar(got[c])) - int(uchar(rgb[c]))) <= 2, qPrintable(got.toHex()));
    }

    void encoderQualityAndRefusals()
    {
        fz_pixmap* pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), 64, 64, nullptr, 0);
        // The first 64 × 64 × 3 bytes of the 160-wide sample data are taken in order, so rows wrap
        // differently but the content stays smooth.
        const QByteArray data = samples(3, 8).left(64 * 64 * 3);
        memcpy(pix->samples, data.constData(), data.size());
        // Encodes the same pixmap at quality q and returns the JPEG bytes for comparison.
        auto encoded = [&](float q) {
            fz_buffer* b = vesk_encodeSaveJpeg(ctx, pix, q);
            QByteArray bytes(reinterpret_cast<const char*>(b->data), int(b->len));
            fz_drop_buffer(ctx, b);
            return bytes;
        };
        // Quality is truncated to a whole percent.
        QCOMPARE(encoded(0.755f), encoded(0.75f));
        // 0.76 is a different whole percent from 0.75, so its output differs.
        QVERIFY(encoded(0.76f) != encoded(0.75f));
        // Lower quality must give a smaller file for the same pixels.
        QVERIFY(encoded(0.1f).size() < encoded(0.9f).size());
        fz_drop_pixmap(ctx, pix);

        // A pixmap with alpha, a component count the encoder does not know, or a size libjpeg
        // refuses is reported as a MuPDF error, never by ending the process.
        for (int variant = 0; variant < 3; ++variant) {
            fz_var(variant);
            // Variant 0 is RGB with alpha, variant 1 is an alpha-only pixmap with no colour space,
            // and variant 2 is a 70000 x 1 RGB pixmap.
            fz_pixmap* bad = variant == 0 ? fz_new_pixmap(ctx, fz_device_rgb(ctx), 8, 8, nullptr, 1)
                : variant == 1            ? fz_new_pixmap(ctx, nullptr, 8, 8, nullptr, 1)
                                          : fz_new_pixmap(ctx, fz_device_rgb(ctx), 70000, 1, nullptr, 0);
            if (variant == 2)
                fz_clear_pixmap(ctx, bad);
            fz_buffer* b = nullptr;
            // b and threw are modified inside fz_try, so fz_var keeps their values after fz_catch.
            fz_var(b);
            bool threw = false;
            fz_var(threw);
            fz_try(ctx)
                b = vesk_encodeSaveJpeg(ctx, bad, 0.5f);
            fz_catch(ctx)
                threw = true;
            fz_drop_buffer(ctx, b);
            fz_drop_pixmap(ctx, bad);
            QVERIFY(threw);
        }
    }
};

FOLIDEX_TEST_MAIN(TestEngineCompress)
#include "tst_engine_compress.moc"
