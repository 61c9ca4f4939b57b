// Fixtures shared by the stamping tests: hand-written PDFs with inherited or own page items,
// a TrueType collection built from two TrueType fonts, stderr capture and MuPDF helpers.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>

#include <cstdio>
#include <unistd.h>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace stampfix {

inline const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const char* kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
inline const char* kNotoCff = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// One page of 300 x 500 points whose MediaBox does not start at the origin. The page items
// (MediaBox, Rotate, Resources) sit on the page itself or on its parent node. The resources hold
// a foreign font named "Song" (Helvetica), two graphics states GS1 and GS2 and a form Fm1, all
// used by the page's own content, which writes "Hello".
inline QByteArray fixturePdf(int rotate, bool inherited, const QByteArray& contentFilter = QByteArray(),
                             const QByteArray& contentData = QByteArray())
{
    QList<QByteArray> objs;
    QByteArray items = "/MediaBox [10 20 310 520] /Rotate " + QByteArray::number(rotate) + " /Resources 5 0 R";
    objs << "<< /Type /Catalog /Pages 2 0 R >>";
    objs << "<< /Type /Pages /Kids [3 0 R] /Count 1 " + (inherited ? items : QByteArray()) + " >>";
    objs << "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + (inherited ? QByteArray() : items) + " >>";
    QByteArray content = contentData.isEmpty()
        ? QByteArray("q /GS1 gs /GS2 gs BT /Song 12 Tf 30 40 Td (Hello) Tj ET /Fm1 Do Q")
        : contentData;
    objs << "<< /Length " + QByteArray::number(content.size()) + contentFilter + " >>\nstream\n" + content
            + "\nendstream";
    objs << "<< /Font << /Song 6 0 R >> /ExtGState << /GS1 7 0 R /GS2 8 0 R >> /XObject << /Fm1 9 0 R >> >>";
    objs << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    objs << "<< /Type /ExtGState /CA 0.5 >>";
    objs << "<< /Type /ExtGState /ca 0.5 >>";
    QByteArray form = "0 0 1 rg 0 0 5 5 re f";
    objs << "<< /Type /XObject /Subtype /Form /BBox [0 0 5 5] /Length " + QByteArray::number(form.size())
            + " >>\nstream\n" + form + "\nendstream";

    QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    QList<int> offsets;
    for (int i = 0; i < objs.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    int xref = out.size();
    out += "xref\n0 " + QByteArray::number(objs.size() + 1) + "\n0000000000 65535 f \n";
    for (int off : offsets)
        out += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A TrueType collection holding the given TrueType fonts in order.
inline QByteArray makeTtc(const QList<QByteArray>& fonts)
{
    const int n = fonts.size();
    QByteArray out(12 + 4 * n, '\0');
    memcpy(out.data(), "ttcf", 4);
    qToBigEndian<quint32>(0x00010000, out.data() + 4);
    qToBigEndian<quint32>(quint32(n), out.data() + 8);
    for (int i = 0; i < n; ++i) {
        while (out.size() % 4)
            out.append('\0');
        const quint32 base = quint32(out.size());
        qToBigEndian<quint32>(base, out.data() + 12 + 4 * i);
        QByteArray f = fonts[i];
        const int tables = qFromBigEndian<quint16>(f.constData() + 4);
        for (int t = 0; t < tables; ++t) {
            char* rec = f.data() + 12 + 16 * t + 8;
            qToBigEndian<quint32>(qFromBigEndian<quint32>(rec) + base, rec);
        }
        out += f;
    }
    return out;
}

// Captures what is written to standard error while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        fflush(stderr);
        m_file = tmpfile();
        m_saved = dup(2);
        dup2(fileno(m_file), 2);
    }
    ~StderrCapture() { finish(); }
    QByteArray finish()
    {
        if (m_saved >= 0) {
            fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
            fseek(m_file, 0, SEEK_SET);
            char chunk[4096];
            size_t got;
            while ((got = fread(chunk, 1, sizeof chunk, m_file)) > 0)
                m_text.append(chunk, int(got));
            fclose(m_file);
        }
        return m_text;
    }

private:
    FILE* m_file = nullptr;
    int m_saved = -1;
    QByteArray m_text;
};

inline QByteArray bufferBytes(fz_context* ctx, fz_buffer* b)
{
    unsigned char* data = nullptr;
    size_t len = fz_buffer_storage(ctx, b, &data);
    return QByteArray(reinterpret_cast<const char*>(data), int(len));
}

// All content streams of the page, decoded and joined.
inline QByteArray pageContent(fz_context* ctx, pdf_obj* page)
{
    QByteArray out;
    pdf_obj* c = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    int n = pdf_is_array(ctx, c) ? pdf_array_len(ctx, c) : (c ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        pdf_obj* s = pdf_is_array(ctx, c) ? pdf_array_get(ctx, c, i) : c;
        fz_var(s);
        fz_buffer* b = nullptr;
        fz_var(b);
        fz_try(ctx)
            b = pdf_load_stream(ctx, s);
        fz_catch(ctx)
            continue;
        out += bufferBytes(ctx, b) + "\n";
        fz_drop_buffer(ctx, b);
    }
    return out;
}

inline bool saveDoc(fz_context* ctx, pdf_document* doc, const QString& path)
{
    bool ok = true;
    pdf_write_options opts = pdf_default_write_options;
    fz_try(ctx)
        pdf_save_document(ctx, doc, path.toUtf8().constData(), &opts);
    fz_catch(ctx)
        ok = false;
    return ok;
}

inline pdf_document* openDoc(fz_context* ctx, const QString& path)
{
    pdf_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx)
        doc = pdf_open_document(ctx, path.toUtf8().constData());
    fz_catch(ctx)
        doc = nullptr;
    return doc;
}

} // namespace stampfix
