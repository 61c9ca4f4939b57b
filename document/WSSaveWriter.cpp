#include "WSSaveWriter.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "ws_atomic_save.h"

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

bool WSSaveWriter::replaceFile(const QByteArray& data, const QString& target, QString* error, int* code,
                               WSFileStamp* written)
{
    const QByteArray path = QFile::encodeName(target);
    ws_atomic_file file;
    int err = ws_atomic_begin(path.constData(), &file);
    if (!err) {
        err = ws_atomic_write(&file, data.constData(), size_t(data.size()));
        if (err) {
            ws_atomic_abort(&file);
        } else {
            // Size, time and inode stay what they are now through the rename.
            const WSFileStamp stamp = WSFileStamp::ofDescriptor(file.fd);
            err = ws_atomic_commit(&file);
            if (!err && written)
                *written = stamp;
        }
    }
    if (code)
        *code = err;
    if (err && error)
        *error = describe(err);
    return err == 0;
}

QString WSSaveWriter::describe(int code)
{
    switch (code) {
    case 0:
        return QString();
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("没有写入权限");
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return QStringLiteral("磁盘空间不足");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("文件所在的文件夹不存在");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("源文件被占用");
    case EISDIR:
        return QStringLiteral("目标是一个文件夹");
    default:
        return QString::fromLocal8Bit(strerror(code));
    }
}
