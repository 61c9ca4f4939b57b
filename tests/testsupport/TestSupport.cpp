/*
 * Builds test fixtures by hand and runs external command-line tools. It writes small PDFs object
 * by object with their cross-reference tables, and makes JPEG and HEIC pictures with chosen
 * headers. Wrappers run qpdf, pdftoppm, pdftotext and heif-enc through run and read back what they
 * produce. The PDF writers record each object's byte offset as it is appended, so the xref table
 * at the end can point at every object whatever order they were written in. Failures come back as
 * an empty, null or false value.
 */
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>

namespace folidex::test {

// Reads argument 0 of each recorded emission in order, so every signal the spy watches must carry
// at least one argument; an empty spy gives an empty list.
QList<int> firstIntArgs(const QSignalSpy& spy)
{
    QList<int> out;
    for (const auto& args : spy)
        out << args.at(0).toInt();
    return out;
}

// Only variables that are set and non-empty get a folder; mkpath also makes missing parents and
// succeeds when the folder already exists.
void prepareTestHome()
{
    for (const char* var : { "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "TMPDIR" }) {
        const QByteArray value = qgetenv(var);
        if (!value.isEmpty())
            QDir().mkpath(QString::fromLocal8Bit(value));
    }
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        // The runtime folder is limited to its owner because Qt checks that XDG_RUNTIME_DIR has
        // owner-only permissions and warns when they are wider.
        QDir().mkpath(QString::fromLocal8Bit(runtime));
        QFile::setPermissions(QString::fromLocal8Bit(runtime), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

namespace {

// Holds the file bytes and, for each object number, the offset where that object starts; numbers
// come from reserve before objects are written, so an object can refer to one that appears later
// in the file.
struct Writer
{
    QByteArray out;
    QList<qint64> offsets; // index = object number - 1

    // Returns the new 1-based object number: the first call gives 1, the next 2; its offset stays
    // -1 until begin is called for it.
    int reserve()
    {
        offsets.append(-1);
        return offsets.size();
    }
    void begin(int num)
    {
        // The offset is taken before the header is appended, because the xref entry must point at
        // the "N 0 obj" line itself.
        offsets[num - 1] = out.size();
        out += QByteArray::number(num) + " 0 obj\n";
    }
    void end() { out += "\nendobj\n"; }
};

// Each UTF-16 unit becomes four upper-case hex digits after FEFF: "Hé" gives <FEFF004800E9>.
// Characters outside the basic plane come through as their two surrogate units, which is the
// UTF-16BE form.
QByteArray pdfString(const QString& s)
{
    // UTF-16BE with BOM, as a hex string, so any title survives.
    QByteArray hex = "<FEFF";
    for (QChar c : s)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + ">";
}

// Writes one level of outline items and recurses into their children; first and last receive this
// level's first and last object numbers, or 0 when entries is empty.
void writeOutline(Writer& w, const QList<OutlineEntry>& entries, int parentNum, const QList<int>& pageNums,
                  int* first, int* last, QByteArray* namedDests)
{
    // All sibling numbers are reserved before any sibling is written, so each item can name its
    // /Prev and /Next even though those objects come later.
    QList<int> nums;
    for (int i = 0; i < entries.size(); ++i)
        nums.append(w.reserve());
    for (int i = 0; i < entries.size(); ++i) {
        const OutlineEntry& e = entries.at(i);
        int childFirst = 0, childLast = 0;
        // Children are written before their parent so that the parent knows their first and last
        // numbers; file order then differs from number order, which the offset table covers.
        if (!e.children.isEmpty())
            writeOutline(w, e.children, nums.at(i), pageNums, &childFirst, &childLast, namedDests);
        w.begin(nums.at(i));
        w.out += "<< /Title " + pdfString(e.title) + " /Parent " + QByteArray::number(parentNum) + " 0 R";
        // An entry whose page is negative or past the last page gets no destination and becomes a
        // title-only item.
        if (e.page >= 0 && e.page < pageNums.size()) {
            const QByteArray dest = "[" + QByteArray::number(pageNums.at(e.page)) + " 0 R " + e.view + "]";
            // With a name, the item refers to the named destination and the explicit destination
            // goes into the catalog's /Dests list instead.
            if (e.name.isEmpty()) {
                w.out += " /Dest " + dest;
            } else {
                w.out += " /Dest (" + e.name + ")";
                *namedDests += " /" + e.name + " " + dest;
            }
        }
        if (i > 0)
            w.out += " /Prev " + QByteArray::number(nums.at(i - 1)) + " 0 R";
        if (i + 1 < entries.size())
            w.out += " /Next " + QByteArray::number(nums.at(i + 1)) + " 0 R";
        // /Count is the number of direct children, written as a positive value, so the item shows
        // as open.
        if (childFirst)
            w.out += " /First " + QByteArray::number(childFirst) + " 0 R /Last " + QByteArray::number(childLast)
                + " 0 R /Count " + QByteArray::number(e.children.size());
        w.out += " >>";
        w.end();
    }
    *first = nums.isEmpty() ? 0 : nums.first();
    *last = nums.isEmpty() ? 0 : nums.last();
}

} // namespace

bool writePdf(const QString& path, int pageCount, const QList<QSizeF>& sizes, const QList<OutlineEntry>& outline,
              const QList<int>& rotations)
{
    Writer w;
    w.out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // Numbers are reserved in a fixed order: catalog 1, pages tree 2, font 3, then a page and its
    // content stream for each page, then the outline root. With three pages the pages are 4, 6 and
    // 8, the contents 5, 7 and 9, and the outline root 10.
    const int catalog = w.reserve();
    const int pages = w.reserve();
    const int font = w.reserve();
    QList<int> pageNums, contentNums;
    for (int i = 0; i < pageCount; ++i) {
        pageNums.append(w.reserve());
        contentNums.append(w.reserve());
    }
    int outlines = 0;
    if (!outline.isEmpty())
        outlines = w.reserve();

    w.begin(font);
    w.out += "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    w.end();
    for (int i = 0; i < pageCount; ++i) {
        // Pages beyond the end of the sizes list are 612 x 792 points.
        const QSizeF size = i < sizes.size() ? sizes.at(i) : QSizeF(612, 792);
        // The label's baseline is 100 points below the top edge, 692 on a 792-point page, and 72
        // points from the left.
        const QByteArray text = "BT /F1 24 Tf 72 " + QByteArray::number(int(size.height()) - 100) + " Td (Page "
            + QByteArray::number(i + 1) + ") Tj ET";
        w.begin(contentNums.at(i));
        // /Length is the exact byte count of the stream data, not counting the newlines around it.
        w.out += "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream";
        w.end();
        w.begin(pageNums.at(i));
        w.out += "<< /Type /Page /Parent " + QByteArray::number(pages) + " 0 R /MediaBox [0 0 "
            + QByteArray::number(size.width()) + " " + QByteArray::number(size.height()) + "] /Contents "
            + QByteArray::number(contentNums.at(i)) + " 0 R /Resources << /Font << /F1 " + QByteArray::number(font)
            + " 0 R >> >>";
        // Only non-zero rotations are written; a page without /Rotate is shown upright.
        if (i < rotations.size() && rotations.at(i) != 0)
            w.out += " /Rotate " + QByteArray::number(rotations.at(i));
        w.out += " >>";
        w.end();
    }
    QByteArray namedDests;
    if (outlines) {
        int first = 0, last = 0;
        writeOutline(w, outline, outlines, pageNums, &first, &last, &namedDests);
        w.begin(outlines);
        // The root's /Count is the number of top-level items only.
        w.out += "<< /Type /Outlines /First " + QByteArray::number(first) + " 0 R /Last " + QByteArray::number(last)
            + " 0 R /Count " + QByteArray::number(outline.size()) + " >>";
        w.end();
    }
    w.begin(pages);
    w.out += "<< /Type /Pages /Count " + QByteArray::number(pageCount) + " /Kids [";
    for (int n : pageNums)
        w.out += QByteArray::number(n) + " 0 R ";
    w.out += "] >>";
    w.end();
    w.begin(catalog);
    w.out += "<< /Type /Catalog /Pages " + QByteArray::number(pages) + " 0 R";
    if (outlines)
        w.out += " /Outlines " + QByteArray::number(outlines) + " 0 R /PageMode /UseOutlines";
    // Named destinations collected from the outline become the catalog's /Dests dictionary; when
    // there are none, the key is left out.
    if (!namedDests.isEmpty())
        w.out += " /Dests <<" + namedDests + " >>";
    w.out += " >>";
    w.end();

    const qint64 xref = w.out.size();
    // Entry 0 is the head of the free list, followed by one entry per reserved object. Each line
    // must be exactly 20 bytes, which the ten-digit offset, the five-digit generation and the " n
    // \n" ending give.
    w.out += "xref\n0 " + QByteArray::number(w.offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 off : w.offsets)
        w.out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    // The /ID is fixed, so the same arguments always give byte-identical files.
    w.out += "trailer\n<< /Size " + QByteArray::number(w.offsets.size() + 1) + " /Root " + QByteArray::number(catalog)
        + " 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>] >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";

    QFile f(path);
    // Fails when the file cannot be opened or the write comes up short.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(w.out) == w.out.size();
}

// Object i, counting from 0, is numbered i + 1, and its offset is taken just before its header, as
// in writePdf. An empty list still gives a file with only the free xref entry.
QByteArray pdfFromObjects(const QList<QByteArray>& objects)
{
    QByteArray out = "%PDF-1.7\n";
    QList<qint64> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qint64 xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 o : offsets)
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Waits up to 10 seconds for the program to start and timeoutMs for it to finish. A program that
// crashes, or that is killed for running too long, gives -1; after a timeout output is left
// untouched.
int run(const QString& program, const QStringList& args, QString* output, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        // The second wait reaps the killed process before the QProcess is destroyed.
        p.kill();
        p.waitForFinished();
        return -1;
    }
    // Output is read only after exit; because the channels are merged, stderr text is interleaved
    // with stdout.
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// heif-enc reads a PNG written beside the target, and that PNG is removed whether or not encoding
// worked.
bool writeHeic(const QString& path, const QImage& image, QString* error)
{
    const QString png = path + QStringLiteral(".source.png");
    if (!image.save(png, "PNG")) {
        if (error)
            *error = QStringLiteral("cannot write ") + png;
        return false;
    }
    QString output;
    const int rc = run(QStringLiteral("heif-enc"), { QStringLiteral("-q"), QStringLiteral("90"), png, QStringLiteral("-o"), path }, &output);
    QFile::remove(png);
    // error is set even on success, to heif-enc's output; -1 from run means the tool did not
    // start, timed out or crashed.
    if (error)
        *error = rc == -1 ? QStringLiteral("heif-enc did not run (scripts/setup installs libheif-examples)") : output;
    return rc == 0 && QFile::exists(path);
}

// at points at the box type. Bytes at+4 to at+7 hold version and flags, at+8 to at+11 the width
// and at+12 to at+15 the height, so the at + 16 check keeps both fields inside the data. A width
// of 4000 (0x00000FA0) is written 00 00 0F A0. When no box is found the result is empty.
QByteArray heicClaimingSize(QByteArray heic, quint32 width, quint32 height)
{
    // Every image spatial extents box: type, version and flags, then width and height
    // (big-endian).
    bool found = false;
    // The search resumes four bytes on, just past the type of the match it has handled.
    for (qsizetype at = heic.indexOf("ispe"); at >= 0 && at + 16 <= heic.size(); at = heic.indexOf("ispe", at + 4)) {
        for (int i = 0; i < 4; ++i) {
            heic[at + 8 + i] = char((width >> (24 - 8 * i)) & 0xff);
            heic[at + 12 + i] = char((height >> (24 - 8 * i)) & 0xff);
        }
        found = true;
    }
    return found ? heic : QByteArray();
}

QByteArray taggedJpeg(const QImage& stored, int orientation)
{
    QByteArray jpeg;
    {
        // The buffer lives in its own block so that it is closed before jpeg is edited below.
        QBuffer buffer(&jpeg);
        if (!buffer.open(QIODevice::WriteOnly) || !stored.save(&buffer, "JPEG", 95))
            return QByteArray();
    }
    // An Exif segment holding only the orientation, right after the start of the JPEG.
    QByteArray exif("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\0\0\0\0\0\0\0", 32);
    exif[25] = char(orientation);
    QByteArray segment("\xff\xe1", 2);
    // The segment length is big-endian and counts its own two bytes: 32 + 2 = 34 fits in the low
    // byte, so the high byte is 0.
    segment.append(char(0)).append(char(exif.size() + 2)).append(exif);
    // Inserted at offset 2, right after the two-byte start-of-image marker.
    jpeg.insert(2, segment);
    return jpeg;
}

// A fixed seed makes the same size always give the same pixels. seed >> 26 keeps the top six bits,
// 0 to 63, which are added to a horizontal red ramp and a vertical green ramp and wrapped with &
// 255.
QByteArray photoJpeg(int width, int height, bool progressive)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 26);
            image.setPixel(x, y, qRgb((x * 255 / width + noise) & 255, (y * 255 / height + noise * 2) & 255, (noise * 4) & 255));
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    if (!buffer.open(QIODevice::WriteOnly) || !writer.write(image))
        return QByteArray();
    return jpeg;
}

QByteArray adobeCmykJpeg()
{
    return QByteArray::fromBase64(
        "/9j/7gAOQWRvYmUAZAAAAAAC/9sAQwADAgIDAgIDAwMDBAMDBAUIBQUEBAUKBwcGCAwKDAwLCgsLDQ4SEA0OEQ4LCxAWEBETFBUVFQwPFxgW"
        "FBgSFBUU/9sAQwEDBAQFBAUJBQUJFA0LDRQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQU/8AAFAgA"
        "EAAQBAERAAIRAQMRAQQRAP/EABYAAQEBAAAAAAAAAAAAAAAAAAAICf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/xAAWAQEBAQAAAAAAAAAAAAAA"
        "AAAABwn/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oADgQBAAIRAxEEAAA/AKIXNlU1TAAAAf/Z");
}

// pdftoppm draws only the requested page (-f and -l are equal), and -singlefile makes it write
// prefix.png with no page-number suffix. The image is loaded before that file is deleted.
QImage pdfPageImage(const QString& path, int page, int dpi)
{
    const QString prefix = path + QStringLiteral(".page");
    const QString n = QString::number(page);
    if (run(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-png"), QStringLiteral("-singlefile"), path, prefix })
        != 0)
        return QImage();
    QImage image(prefix + QStringLiteral(".png"));
    QFile::remove(prefix + QStringLiteral(".png"));
    return image;
}

// aes counts only at 128 bits; at 40 and 256 bits the key length alone picks the method.
bool qpdfEncrypt(const QString& in, const QString& out, const QString& user, const QString& owner, int bits, bool aes)
{
    QStringList args { QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), user, owner,
                       QString::number(bits) };
    if (bits == 128)
        args << QStringLiteral("--use-aes=%1").arg(aes ? QStringLiteral("y") : QStringLiteral("n"));
    args << QStringLiteral("--") << in << out;
    QString output;
    const int rc = run(QStringLiteral("qpdf"), args, &output);
    // Exit code 3 is qpdf's success with warnings and is accepted like 0; success also requires
    // the output file to exist.
    if (rc != 0 && rc != 3)
        qWarning() << "qpdf failed:" << output;
    return (rc == 0 || rc == 3) && QFile::exists(out);
}

bool qpdfCheck(const QString& path, QString* output)
{
    const int rc = run(QStringLiteral("qpdf"), { QStringLiteral("--check"), path }, output);
    return rc == 0 || rc == 3;
}

// "-" sends the text to stdout. Because run merges the channels, anything pdftotext writes to
// stderr ends up in the returned text.
QString pdfToText(const QString& path, const QString& password)
{
    QStringList args;
    if (!password.isEmpty())
        args << QStringLiteral("-upw") << password;
    args << path << QStringLiteral("-");
    QString output;
    if (run(QStringLiteral("pdftotext"), args, &output) != 0)
        return {};
    return output;
}

} // namespace folidex::test
