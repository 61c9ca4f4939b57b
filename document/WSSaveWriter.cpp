#include "WSSaveWriter.h"

#include <QFileInfo>
#include <QSaveFile>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

bool WSSaveWriter::serialize(fz_context* ctx, pdf_document* doc, const pdf_write_options& options,
                             QByteArray* out, QString* error)
{
    if (!ctx || !doc) {
        if (error)
            *error = QStringLiteral("没有打开的文档");
        return false;
    }
    fz_buffer* buf = nullptr;
    fz_output* output = nullptr;
    bool ok = true;
    fz_var(buf);
    fz_var(output);
    fz_try(ctx)
    {
        buf = fz_new_buffer(ctx, 64 * 1024);
        output = fz_new_output_with_buffer(ctx, buf);
        pdf_write_options opts = options;
        pdf_write_document(ctx, doc, output, &opts);
        fz_close_output(ctx, output);
    }
    fz_always(ctx)
        fz_drop_output(ctx, output);
    fz_catch(ctx)
        ok = false;
    if (!ok) {
        if (error)
            *error = QString::fromUtf8(fz_caught_message(ctx));
        fz_drop_buffer(ctx, buf);
        return false;
    }
    unsigned char* data = nullptr;
    const size_t len = fz_buffer_storage(ctx, buf, &data);
    *out = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
    fz_drop_buffer(ctx, buf);
    return true;
}

bool WSSaveWriter::replaceFile(const QByteArray& data, const QString& target, QString* error)
{
    if (QFileInfo(target).isDir()) {
        if (error)
            *error = QStringLiteral("目标是一个文件夹");
        return false;
    }
    QSaveFile file(target);
    // The temporary file must sit in the target's own folder so the final rename is atomic;
    // never fall back to writing the target in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(data) != data.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
