#pragma once

// Three-page files whose second page is damaged in one way or another, built by the tests
// themselves: pages 1 and 3 are 500 x 700 points and say "page 1" and "page 3".
#include "TestSupport.h"

#include <QByteArray>
#include <QImage>
#include <QList>

namespace folidex::test {

// The objects of a three-page file. page2: extra entries of page 2's dictionary; content2:
// page 2's contents (empty: "page 2"); extra: objects from number 10 on (page 2's /XObject
// resources name /X0 as 10 0 R). Object 7 is page 2's content stream.
inline QList<QByteArray> threePageObjects(const QByteArray& page2, const QByteArray& content2 = {},
                                          const QList<QByteArray>& extra = {})
{
    QList<QByteArray> objects { "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>" };
    for (int i = 0; i < 3; ++i) {
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 700] /Contents " + QByteArray::number(6 + i)
                       + " 0 R /Resources << /Font << /F1 9 0 R >>" + (extra.isEmpty() ? "" : " /XObject << /X0 10 0 R >>")
                       + " >>" + (i == 1 ? " " + page2 : QByteArray()) + " >>");
    }
    for (int i = 0; i < 3; ++i) {
        const QByteArray content = i == 1 && !content2.isEmpty()
            ? content2
            : "BT /F1 36 Tf 72 600 Td (page " + QByteArray::number(i + 1) + ") Tj ET";
        objects.append("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return objects + extra;
}

// That file.
inline QByteArray threePagesWithDamagedSecond(const QByteArray& page2, const QByteArray& content2 = {},
                                              const QList<QByteArray>& extra = {})
{
    return pdfFromObjects(threePageObjects(page2, content2, extra));
}

// Page 2 holds an array nested 100,000 deep: MuPDF cannot read its object.
inline QByteArray deeplyNestedSecondPage()
{
    return threePagesWithDamagedSecond("/X " + QByteArray(100000, '[') + QByteArray(100000, ']'));
}

// Page 2's dictionary holds a key that is no name.
inline QByteArray brokenKeySecondPage()
{
    return threePagesWithDamagedSecond("(key) 1");
}

// Page 2 draws form X0, which draws X1 twice, which draws X2 twice, and so on 40 deep: a square
// filled 2^39 times, a drawing that never ends.
inline QByteArray endlessSecondPage()
{
    QList<QByteArray> forms;
    const int depth = 40;
    for (int i = 0; i < depth; ++i) {
        const QByteArray next = "X" + QByteArray::number(i + 1);
        const QByteArray body = i + 1 < depth ? "/" + next + " Do /" + next + " Do" : "0 0 1 rg 100 100 200 200 re f";
        const QByteArray resources = i + 1 < depth
            ? " /Resources << /XObject << /" + next + " " + QByteArray::number(11 + i) + " 0 R >> >>"
            : QByteArray();
        forms.append("<< /Type /XObject /Subtype /Form /BBox [0 0 500 700]" + resources + " /Length "
                     + QByteArray::number(body.size()) + " >>\nstream\n" + body + "\nendstream");
    }
    return threePagesWithDamagedSecond(QByteArray(), "BT /F1 36 Tf 72 600 Td (page 2) Tj ET /X0 Do", forms);
}

// How a file's cross-reference table is damaged so that MuPDF must rebuild it from the file.
enum class TableDamage {
    OneOffsetWrong, // object 8's entry points 5 bytes past it: found wrong only when it is read
    EveryOffsetWrong, // every entry points 7 bytes past its object
    BadEntry, // object 3's entry is no number: the table is rebuilt at opening
    ShortTable, // the table and /Size stop before objects 6 to 9, which pages use
};

// pdf (as pdfFromObjects writes it) with its cross-reference table damaged.
inline QByteArray withDamagedTable(const QByteArray& pdf, TableDamage damage)
{
    const qsizetype at = pdf.lastIndexOf("\nxref\n") + 1;
    QList<QByteArray> lines = pdf.mid(at).split('\n');
    // lines: "xref", "0 N", entry 0, entry 1, ..., "trailer", ...
    const int count = lines.at(1).split(' ').value(1).toInt();
    auto shift = [&lines](int num, int by) {
        const qint64 ofs = lines.at(2 + num).left(10).toLongLong() + by;
        lines[2 + num] = QByteArray::number(ofs).rightJustified(10, '0') + " 00000 n ";
    };
    switch (damage) {
    case TableDamage::OneOffsetWrong:
        shift(8, 5);
        break;
    case TableDamage::EveryOffsetWrong:
        for (int i = 1; i < count; ++i)
            shift(i, 7);
        break;
    case TableDamage::BadEntry:
        lines[2 + 3] = "xx0000zz00 00000 n ";
        break;
    case TableDamage::ShortTable: {
        const int keep = 6;
        QList<QByteArray> cut = lines.mid(0, 2 + keep);
        cut[1] = "0 " + QByteArray::number(keep);
        for (qsizetype i = 2 + count; i < lines.size(); ++i)
            cut.append(QByteArray(lines.at(i)).replace("/Size " + QByteArray::number(count), "/Size " + QByteArray::number(keep)));
        lines = cut;
        break;
    }
    }
    return pdf.left(at) + lines.join('\n');
}

// Damage that ran pages 1 and 2 into one object: page 1's dictionary lost its end and page 2's
// header, so the object holds page 2's dictionary where a key should be, and object 4 is gone.
inline QByteArray mergedFirstPages()
{
    QByteArray pdf = threePagesWithDamagedSecond(QByteArray());
    const qsizetype second = pdf.indexOf("\n4 0 obj\n");
    const qsizetype end = pdf.lastIndexOf(">>\nendobj", second);
    // Same length, so the table's other offsets stay right.
    const QByteArray cut = pdf.mid(end, second + 9 - end);
    return pdf.left(end) + QByteArray(cut.size(), ' ') + pdf.mid(second + 9);
}

// Pixels of the note a page image carries when the page could not be drawn whole.
inline int notePixels(const QImage& image, int top = 0, int bottom = -1)
{
    int count = 0;
    for (int y = top; y < (bottom < 0 ? image.height() : bottom); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            count += qAbs(qRed(p) - 0xFF) < 10 && qAbs(qGreen(p) - 0xF6) < 10 && qAbs(qBlue(p) - 0xD5) < 14;
        }
    }
    return count;
}

// Pixels that are clearly not white nor the note's (text, art).
inline int darkPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) < 100;
    }
    return count;
}

} // namespace folidex::test
