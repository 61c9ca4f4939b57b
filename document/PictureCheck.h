#pragma once

#include <QByteArray>
#include <QString>

// Pictures that go into a PDF file as their own data: MuPDF keeps a JPEG file as it is (a
// DCTDecode stream, a CMYK one too, a turned one with its own bytes), so nothing decodes it before
// other readers do. A file cut short or damaged behind a good header would be shown as a strip
// over grey and make the written file invalid; such a file is decoded whole once before it is
// used, and refused when that fails, as a file that is no picture is.
class PictureCheck
{
public:
    enum class Verdict {
        Whole,
        Damaged,
        // libjpeg reads a progressive JPEG whole into memory (about 3 bytes a pixel) when it has
        // the last word on one; one that would need more than a check may hold is refused.
        TooLarge,
    };

    // False when the file is a JPEG whose data does not decode to its end (or is too large to
    // check). Files of other kinds (decoded by MuPDF or Qt when they are used) and files that
    // cannot be read pass: their own checks name them. The answer for a file is kept while its
    // size and time stay the same, so the checks of one placement decode it once.
    static bool keptDataDecodes(const QString& path);
    // The same; when the file was read for the answer, its bytes are left in bytes (when given),
    // so that the caller need not read it again.
    static Verdict checkKeptData(const QString& path, QByteArray* bytes = nullptr);
    // Whether JPEG data decodes to its end without the decoder making up what is missing.
    static bool jpegDecodes(const QByteArray& data);
    static Verdict checkJpeg(const QByteArray& data);
};
