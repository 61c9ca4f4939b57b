/*
 * Builds small PDF files for document tests. writeContentPdf assembles a whole file in memory from
 * a list of ContentPage values, and textLine and cjkLine produce content-stream fragments to place
 * in a page's content. Every page shares one resource dictionary with three fonts and one image,
 * so any page's content may use /F1, /F2, /F3 and /Im1. Object numbers are reserved first and
 * objects are written afterwards in any order. Each object's byte offset is recorded as it is
 * written, and these offsets form the cross-reference table at the end.
 */
#pragma once

// Hand-written PDF fixtures with page contents of the test's choosing.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSizeF>
#include <QString>

namespace folidex::test {

struct ContentPage
{
    ContentPage() = default;
    ContentPage(QSizeF pageSize, QByteArray pageContent = {}, QList<QByteArray> pageAnnots = {}, int pageRotate = 0)
        : size(pageSize)
        , content(std::move(pageContent))
        , annots(std::move(pageAnnots))
        , rotate(pageRotate)
    {
    }

    // Becomes the page's MediaBox width and height in PDF units, with the origin at 0 0.
    QSizeF size { 612, 792 };
    // Content stream. Fonts: /F1 Helvetica (WinAnsi); /F2 Helvetica whose "A" maps to
    // U+1D400 (MATHEMATICAL BOLD CAPITAL A) through its ToUnicode map; /F3 a two-byte CID font
    // whose codes are their own Unicode values (see cjkLine). Image: /Im1, a 2x2 RGB image.
    QByteArray content;
    // Extra annotation dictionaries (without the /P entry), e.g. a Square with an appearance.
    QList<QByteArray> annots;
    // The page's /Rotate (0 leaves it out).
    int rotate = 0;
};

// Returns false when the file cannot be opened or when fewer bytes are written than were built.
inline bool writeContentPdf(const QString& path, const QList<ContentPage>& pages)
{
    QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // offsets[n - 1] holds the byte position of object n, and stays -1 until begin is called for
    // that object.
    QList<qint64> offsets;
    // Hands out object numbers from 1 in call order. Because numbers are known before anything is
    // written, objects can refer to objects written later.
    auto reserve = [&]() {
        offsets.append(-1);
        return int(offsets.size());
    };
    // Every reserved number must be passed to begin exactly once, since its cross-reference entry
    // is the offset recorded here.
    auto begin = [&](int num) {
        offsets[num - 1] = out.size();
        out += QByteArray::number(num) + " 0 obj\n";
    };
    auto end = [&]() { out += "\nendobj\n"; };
    auto ref = [](int n) { return QByteArray::number(n) + " 0 R"; };
    // /Length is the byte size of data alone; the newline written before endstream is not counted.
    auto stream = [&](int num, const QByteArray& dict, const QByteArray& data) {
        begin(num);
        out += "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
        end();
    };

    // The fixed objects come first, so the catalog is object 1 and the page tree is object 2.
    const int catalog = reserve();
    const int pagesObj = reserve();
    const int f1 = reserve();
    const int f2 = reserve();
    const int cmap = reserve();
    const int image = reserve();
    const int f3 = reserve();
    const int f3cid = reserve();
    const int f3desc = reserve();
    const int f3cmap = reserve();
    QList<int> pageNums, contentNums;
    QList<QList<int>> annotNums;
    // Each page reserves its page object, then its content stream, then one number per annotation.
    // For example, with two pages and one annotation on the first, the numbers are 11, 12 and 13,
    // then 14 and 15.
    for (const ContentPage& p : pages) {
        pageNums.append(reserve());
        contentNums.append(reserve());
        QList<int> a;
        for (int i = 0; i < p.annots.size(); ++i)
            a.append(reserve());
        annotNums.append(a);
    }

    begin(f1);
    out += "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    end();
    begin(f2);
    out += "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode " + ref(cmap)
        + " >>";
    end();
    stream(cmap, QByteArray(),
           "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
           "/CMapName /Test-UCS def /CMapType 2 def\n"
           "1 begincodespacerange <00> <FF> endcodespacerange\n"
           "1 beginbfchar <41> <D835DC00> endbfchar\n"
           "endcmap CMapName currentdict /CMap defineresource pop end end");
    // Twelve data bytes: 2x2 pixels with three 8-bit components each.
    stream(image, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
           QByteArray("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00", 12));

    begin(f3);
    out += "<< /Type /Font /Subtype /Type0 /BaseFont /TestSans /Encoding /Identity-H /DescendantFonts [" + ref(f3cid)
        + "] /ToUnicode " + ref(f3cmap) + " >>";
    end();
    begin(f3cid);
    out += "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /TestSans /CIDSystemInfo << /Registry (Adobe) /Ordering "
           "(Identity) /Supplement 0 >> /FontDescriptor "
        + ref(f3desc) + " /DW 1000 >>";
    end();
    begin(f3desc);
    out += "<< /Type /FontDescriptor /FontName /TestSans /Flags 4 /FontBBox [0 -200 1000 800] /ItalicAngle 0 /Ascent "
           "800 /Descent -200 /CapHeight 700 /StemV 80 >>";
    end();
    {
        QByteArray ranges;
        // One bfrange per high byte maps the codes hi00 to hiFF onto the same values. The eight
        // surrogate high bytes are skipped, leaving 256 - 8 = 248 ranges, the count declared
        // below.
        for (int hi = 0; hi < 256; ++hi) {
            if (hi >= 0xD8 && hi <= 0xDF)
                continue; // surrogates are no characters
            // Lowercase hex padded to two digits; for example, 10 gives 0a.
            const QByteArray h = QByteArray::number(hi, 16).rightJustified(2, '0');
            ranges += "<" + h + "00> <" + h + "FF> <" + h + "00>\n";
        }
        stream(f3cmap, QByteArray(),
               "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
               "/CMapName /Test-Identity-UCS def /CMapType 2 def\n"
               "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
               "248 beginbfrange\n"
                   + ranges + "endbfrange\n"
                              "endcmap CMapName currentdict /CMap defineresource pop end end");
    }

    // One dictionary is built once and written into every page, so all pages see the same fonts
    // and image.
    const QByteArray resources = "<< /Font << /F1 " + ref(f1) + " /F2 " + ref(f2) + " /F3 " + ref(f3)
        + " >> /XObject << /Im1 " + ref(image) + " >> >>";
    for (int i = 0; i < pages.size(); ++i) {
        const ContentPage& p = pages.at(i);
        stream(contentNums.at(i), QByteArray(), p.content);
        for (int a = 0; a < p.annots.size(); ++a) {
            begin(annotNums.at(i).at(a));
            QByteArray dict = p.annots.at(a);
            // /P is inserted just before the dictionary's last '>>', which points the annotation
            // back at the page whose /Annots lists it.
            dict.insert(dict.lastIndexOf(">>"), " /P " + ref(pageNums.at(i)) + " ");
            out += dict;
            end();
        }
        begin(pageNums.at(i));
        out += "<< /Type /Page /Parent " + ref(pagesObj) + " /MediaBox [0 0 " + QByteArray::number(p.size.width())
            + " " + QByteArray::number(p.size.height()) + "] /Contents " + ref(contentNums.at(i)) + " /Resources "
            + resources;
        // A rotate of 0 writes no /Rotate entry.
        if (p.rotate)
            out += " /Rotate " + QByteArray::number(p.rotate);
        if (!annotNums.at(i).isEmpty()) {
            out += " /Annots [";
            for (int n : annotNums.at(i))
                out += ref(n) + " ";
            out += "]";
        }
        out += " >>";
        end();
    }
    begin(pagesObj);
    out += "<< /Type /Pages /Count " + QByteArray::number(pages.size()) + " /Kids [";
    for (int n : pageNums)
        out += ref(n) + " ";
    out += "] >>";
    end();
    begin(catalog);
    out += "<< /Type /Catalog /Pages " + ref(pagesObj) + " >>";
    end();

    // startxref must hold the offset of the xref keyword. The table has one entry more than there
    // are objects, because object 0 is the free head entry.
    const qint64 xref = out.size();
    out += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry is a ten-digit zero-padded offset with generation 00000, marked in use; for
    // example, offset 15 becomes 0000000015.
    for (qint64 off : offsets)
        out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root " + ref(catalog)
        + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure.
    return f.write(out) == out.size();
}

// A text line at (x, y) (PDF user space, y up) in /F1 at the given size.
inline QByteArray textLine(double x, double y, const QByteArray& text, int size = 12, const QByteArray& font = "/F1")
{
    // The text goes between parentheses as given, with no escaping, so unbalanced parentheses or
    // backslashes in it would change the stream's syntax. The font argument can select /F2 or /F3
    // instead of /F1.
    return "BT " + font + " " + QByteArray::number(size) + " Tf " + QByteArray::number(x) + " " + QByteArray::number(y)
        + " Td (" + text + ") Tj ET\n";
}

// A text line at (x, y) in /F3, whose two-byte codes are the characters' Unicode values (Basic
// Multilingual Plane), each one em wide.
inline QByteArray cjkLine(double x, double y, const QString& text, int size = 12)
{
    // Each QChar becomes four lowercase hex digits; for example, 0x4E2D becomes 4e2d. A character
    // outside the Basic Multilingual Plane would become two surrogate codes, and the /F3 ToUnicode
    // map has no ranges for those.
    QByteArray hex;
    for (QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    return "BT /F3 " + QByteArray::number(size) + " Tf " + QByteArray::number(x) + " " + QByteArray::number(y) + " Td <"
        + hex + "> Tj ET\n";
}

} // namespace folidex::test
