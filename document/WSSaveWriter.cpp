/*
 * Saves a PDF in separate steps. serialize writes the whole document into a memory buffer and, if
 * needed, retries once after nulling unreadable objects. opensAgain parses those bytes back and
 * checks that they authenticate and hold pages. replaceFile passes bytes through the ws_atomic
 * begin, write and commit steps and reports an errno-style code. describe turns such a code into a
 * message for the user.
 */
#include "WSSaveWriter.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "pdf_encryption_dict.h"
#include "pdf_unreadable_objects.h"
#include "ws_atomic_save.h"

bool WSSaveWriter::serialize(fz_context* ctx, pdf_document* doc, const pdf_write_options& options,
                             QByteArray* out, QString* error, bool retryAfterMending)
{
    if (!ctx || !doc) {
        if (error)
            *error = QStringLiteral("没有打开的文档");
        return false;
    }
    // Written with its encryption kept, the document must carry the encryption dictionary the
    // file had, not one MuPDF garbled while it repaired the file.
    if (options.do_encrypt == PDF_ENCRYPT_KEEP)
        ws_restore_encryption_dictionary(ctx, doc);
    fz_buffer* buf = nullptr;
    fz_output* output = nullptr;
    bool ok = true;
    // fz_var keeps buf and output readable in fz_catch after MuPDF's longjmp-based error
    // unwinding.
    fz_var(buf);
    fz_var(output);
    fz_try(ctx)
    {
        // The 64 KiB is only the starting capacity; the buffer grows as pdf_write_document writes.
        buf = fz_new_buffer(ctx, 64 * 1024);
        output = fz_new_output_with_buffer(ctx, buf);
        // This is a local copy, because pdf_write_document takes non-const options.
        pdf_write_options opts = options;
        pdf_write_document(ctx, doc, output, &opts);
        // Closing flushes whatever output still holds into buf, so the buffer is complete before
        // output is dropped.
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
        // A damaged file MuPDF opened can hold objects it cannot read, and writing stops at
        // the first of them: those become null, as other readers take them, and it is written
        // once more.
        if (retryAfterMending && ws_null_unreadable_objects(ctx, doc) > 0)
            return serialize(ctx, doc, options, out, error, false);
        return false;
    }
    unsigned char* data = nullptr;
    // The pointer returned by fz_buffer_storage points into buf's own storage. QByteArray copies
    // it, so dropping buf afterwards is fine.
    const size_t len = fz_buffer_storage(ctx, buf, &data);
    *out = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(len));
    fz_drop_buffer(ctx, buf);
    return true;
}

bool WSSaveWriter::opensAgain(fz_context* ctx, const QByteArray& data, const QByteArray& password,
                              const QByteArray& otherPassword, QString* error)
{
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    bool ok = false;
    fz_var(stream);
    fz_var(doc);
    fz_var(ok);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const size_t len = size_t(data.size());
    const char* first = password.constData();
    // An empty second password becomes null, so it is tried only when given.
    const char* second = otherPassword.isEmpty() ? nullptr : otherPassword.constData();
    fz_try(ctx)
    {
        stream = fz_open_memory(ctx, bytes, len);
        doc = pdf_open_document_with_stream(ctx, stream);
        // An unencrypted result passes. An encrypted one must accept either password.
        ok = !pdf_needs_password(ctx, doc) || pdf_authenticate_password(ctx, doc, first)
            || (second && pdf_authenticate_password(ctx, doc, second));
        // The catalog and its page tree are there to be read.
        if (ok)
            ok = pdf_count_pages(ctx, doc) > 0;
    }
    fz_always(ctx)
    {
        // Both are released on every path, including when opening throws.
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
        ok = false;
    if (!ok && error)
        *error = QStringLiteral("写出的文件无法再次打开，原文件保持不变");
    return ok;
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
            // Only a file that began is aborted; if begin failed there is nothing to undo.
            ws_atomic_abort(&file);
        } else {
            // Size, time and inode stay what they are now through the rename.
            const WSFileStamp stamp = WSFileStamp::ofDescriptor(file.fd);
            err = ws_atomic_commit(&file);
            if (!err && written)
                *written = stamp;
        }
    }
    // code receives 0 on success, or the ws_atomic error otherwise.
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
        // Any other code falls back to the system's strerror text, decoded in the local 8-bit
        // encoding.
        return QString::fromLocal8Bit(strerror(code));
    }
}
