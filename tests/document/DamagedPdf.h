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
