#include "save/WSSaveWriter.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "WSByteStorage.h"
#include "pdf_encryption_dict.h"
#include "pdf_long_names.h"
#include "pdf_unreadable_objects.h"
#include "ws_atomic_save.h"
#include "ws_empty_streams.h"
#include "ws_written_check.h"

namespace {

// Where MuPDF writes a document: straight into the storage of the byte array the caller
// receives, so the written file is neither copied out of a buffer of MuPDF's nor grown by copies.
struct ByteSink
{
    QByteArray* bytes;
    char* base; // bytes->data(), kept while its size stays
    size_t capacity; // bytes->size()
    size_t used;
    size_t at; // where the next bytes go: the end, unless MuPDF went back to mend what it wrote
};

// Room for n more bytes; false when the memory cannot be had. No exception may leave it: it
// runs inside MuPDF's C frames.
bool makeRoom(ByteSink* sink, size_t n) noexcept
{
    if (n <= sink->capacity - sink->used)
        return true;
    const size_t limit = size_t(std::numeric_limits<qsizetype>::max() / 2);
    if (n > limit - sink->used)
        return false;
    // Grown by half at a time; a large block grows in place or by remapping, without a copy.
    const size_t grown = std::min(limit, std::max(sink->used + n, sink->capacity + sink->capacity / 2 + 4096));
    try {
        sink->bytes->resize(qsizetype(grown));
    } catch (...) {
        return false;
    }
    sink->base = sink->bytes->data();
    sink->capacity = size_t(sink->bytes->size());
    return true;
}

void sinkWrite(fz_context* ctx, void* state, const void* data, size_t n)
{
    auto* sink = static_cast<ByteSink*>(state);
    const size_t beyond = sink->at + n > sink->used ? sink->at + n - sink->used : 0;
    if (beyond && !makeRoom(sink, beyond))
        fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory while writing the document");
    memcpy(sink->base + sink->at, data, n);
    sink->at += n;
    sink->used = std::max(sink->used, sink->at);
}

int64_t sinkTell(fz_context*, void* state)
{
    return int64_t(static_cast<ByteSink*>(state)->at);
}

void sinkSeek(fz_context* ctx, void* state, int64_t offset, int whence)
{
    auto* sink = static_cast<ByteSink*>(state);
    int64_t to = offset;
    if (whence == SEEK_CUR)
        to += int64_t(sink->at);
    else if (whence == SEEK_END)
        to += int64_t(sink->used);
    if (to < 0 || to > int64_t(sink->used))
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek outside the written document");
    sink->at = size_t(to);
}

void sinkTruncate(fz_context*, void* state)
{
    auto* sink = static_cast<ByteSink*>(state);
    sink->used = sink->at;
}

// Reading back what was written so far (MuPDF looks at the end of the file it appends a
// revision to), by position: the storage may move while the writer grows it.
struct ReadBack
{
    ByteSink* sink;
    unsigned char buffer[16384];
};

int readNext(fz_context*, fz_stream* stm, size_t)
{
    auto* state = static_cast<ReadBack*>(stm->state);
    const size_t used = state->sink->used;
    const size_t at = stm->pos < 0 ? used : std::min(size_t(stm->pos), used);
    const size_t n = std::min(sizeof state->buffer, used - at);
    memcpy(state->buffer, state->sink->base + at, n);
    stm->rp = state->buffer;
    stm->wp = state->buffer + n;
    stm->pos = int64_t(at + n);
    if (n == 0)
        return EOF;
    return *stm->rp++;
}

void readSeek(fz_context*, fz_stream* stm, int64_t offset, int whence)
{
    auto* state = static_cast<ReadBack*>(stm->state);
    int64_t at = offset;
    if (whence == SEEK_END)
        at = int64_t(state->sink->used) + offset;
    else if (whence == SEEK_CUR)
        at = stm->pos - (stm->wp - stm->rp) + offset;
    stm->pos = std::max<int64_t>(at, 0);
    stm->rp = stm->wp = state->buffer;
}

void readDrop(fz_context* ctx, void* state)
{
    fz_free(ctx, state);
}

fz_stream* sinkAsStream(fz_context* ctx, void* state)
{
    auto* back = static_cast<ReadBack*>(fz_malloc(ctx, sizeof(ReadBack)));
    back->sink = static_cast<ByteSink*>(state);
    fz_stream* stm = fz_new_stream(ctx, back, readNext, readDrop);
    stm->seek = readSeek;
    return stm;
}

// The storage a document's write starts with: the size of the file it was read from and a
// margin for what was added, so a save does not outgrow it. Unused room is never touched and
// given back at the end; the part the file will surely fill is made present in one go.
QByteArray initialStorage(pdf_document* doc, size_t* present)
{
    const int64_t read = doc->file_size > 0 ? doc->file_size : 0;
    const int64_t wanted = std::min<int64_t>(read + read / 8 + 64 * 1024, std::numeric_limits<qsizetype>::max() / 4);
    QByteArray bytes(qsizetype(wanted), Qt::Uninitialized);
    *present = size_t(std::min<int64_t>(read, wanted));
    return bytes;
}

// Copies the bytes the document was opened from to the output. Throws when they cannot all be
// read.
void copyOriginal(fz_context* ctx, pdf_document* doc, fz_output* output)
{
    if (!doc->file)
        fz_throw(ctx, FZ_ERROR_GENERIC, "Can't do incremental writes on a new document");
    unsigned char block[65536];
    int64_t copied = 0;
    fz_seek(ctx, doc->file, 0, SEEK_SET);
    while (copied < doc->file_size) {
        size_t want = sizeof block;
        if (doc->file_size - copied < int64_t(want))
            want = size_t(doc->file_size - copied);
        const size_t n = fz_read(ctx, doc->file, block, want);
        if (n == 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the document's file ended early");
        fz_write_data(ctx, output, block, n);
        copied += int64_t(n);
    }
}

// MuPDF writes the head of the free list (object 0) with generation 65536, above the largest a
// cross-reference entry may hold (65535), and other readers then complain about the file. The
// tables written after from (the sections the write made, found from startxref and each /Prev)
// get 65535 there instead; entries are rewritten in place, 20 bytes each, so no offset moves.
void mendFreeGenerations(char* data, size_t len, size_t from)
{
    static const char kStart[] = "startxref";
    const size_t tail = len > 1024 ? len - 1024 : 0;
    const char* found = nullptr;
    for (const char* p = data + tail; p + 9 <= data + len; ++p) {
        if (!memcmp(p, kStart, 9))
            found = p;
    }
    if (!found)
        return;
    long long at = strtoll(found + 9, nullptr, 10);
    for (int sections = 0; sections < 16 && at >= qint64(from) && at + 4 < qint64(len); ++sections) {
        char* p = data + at;
        if (memcmp(p, "xref", 4) != 0)
            return;
        p += 4;
        const char* end = data + len;
        for (;;) {
            while (p < end && (*p == '\r' || *p == '\n' || *p == ' '))
                ++p;
            if (p >= end || *p < '0' || *p > '9')
                break;
            char* next = nullptr;
            strtol(p, &next, 10);
            const long count = strtol(next, &next, 10);
            p = next;
            while (p < end && (*p == ' ' || *p == '\r' || *p == '\n'))
                ++p;
            if (count < 0 || count > (end - p) / 20)
                return;
            for (long i = 0; i < count; ++i, p += 20) {
                if (p[17] == 'f' && !memcmp(p + 11, "65536", 5))
                    memcpy(p + 11, "65535", 5);
            }
        }
        // The trailer after the table names the section before it.
        const char* trailer = p;
        const char* limit = std::min(end, trailer + 4096);
        const char* prev = nullptr;
        for (const char* q = trailer; q + 5 < limit && !prev; ++q) {
            if (!memcmp(q, "/Prev", 5))
                prev = q + 5;
            else if (q + 9 <= end && !memcmp(q, "startxref", 9))
                break;
        }
        if (!prev)
            return;
        at = strtoll(prev, nullptr, 10);
    }
}

} // namespace

namespace {

// What the user is told when MuPDF cannot write the document: its own message is English and
// speaks of objects, so it goes to the log, and the user reads what happened and what to do.
QString cannotWriteText(fz_context* ctx)
{
    qWarning() << "📄 MuPDF 无法写出文档:" << fz_caught_message(ctx);
    if (fz_caught(ctx) == FZ_ERROR_MEMORY)
        return QStringLiteral("内存不足，文件未写出，原文件保持不变");
    return QStringLiteral("文件中有无法写出的损坏内容，原文件保持不变；可以用其他软件修复此文件后再编辑");
}

// One write of the document with the given options into *out; false (MuPDF's message in error)
// when MuPDF refuses.
bool writeOnce(fz_context* ctx, pdf_document* doc, const pdf_write_options& options, QByteArray* out, QString* error)
{
    size_t present = 0;
    QByteArray storage;
    try {
        storage = initialStorage(doc, &present);
    } catch (const std::bad_alloc&) {
        // Room for a file that large cannot be had at once: it is asked for as the file grows,
        // and a write that cannot get it fails as MuPDF's own would.
        present = 0;
    }
    WSByteStorage::makePresent(storage.data(), qsizetype(present));
    ByteSink sink { &storage, storage.data(), size_t(storage.size()), 0, 0 };
    fz_output* output = nullptr;
    bool ok = true;
    fz_var(output);
    // MuPDF takes the new revision's cross-reference as the document's own after an incremental
    // write; the document still reads from the bytes it was opened from, and a later revision
    // must point back into those.
    const int64_t startxref = doc->startxref;
    fz_try(ctx) {
        // MuPDF writes much of a file a byte or a number at a time: those gather in a small
        // buffer that stays in the cache and reaches the storage in large pieces.
        output = fz_new_output(ctx, 8192, &sink, sinkWrite, nullptr, nullptr);
        output->tell = sinkTell;
        output->seek = sinkSeek;
        output->truncate = sinkTruncate;
        output->as_stream = sinkAsStream;
        // A new revision goes after the bytes the document was read from, unchanged.
        if (options.do_incremental)
            copyOriginal(ctx, doc, output);
        pdf_write_options opts = options;
        pdf_write_document(ctx, doc, output, &opts);
        fz_close_output(ctx, output);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, output);
        doc->startxref = startxref;
    }
    fz_catch(ctx)
        ok = false;
    if (!ok) {
        if (error)
            *error = cannotWriteText(ctx);
        return false;
    }
    mendFreeGenerations(storage.data(), sink.used, options.do_incremental ? size_t(std::max<int64_t>(doc->file_size, 0)) : 0);
    // The room not written is given back (a large block shrinks in place).
    storage.resize(qsizetype(sink.used));
    storage.squeeze();
    *out = std::move(storage);
    return true;
}

// The objects of the document MuPDF cannot read; null when they cannot be looked for.
ws_unreadable_set* unreadableObjects(fz_context* ctx, pdf_document* doc)
{
    ws_unreadable_set* set = nullptr;
    fz_var(set);
    fz_try(ctx)
        set = ws_find_unreadable_objects(ctx, doc);
    fz_catch(ctx)
        set = nullptr;
    return set;
}

// The revision that puts the unreadable objects' bytes back into written; null when there is
// nothing to put back, or (with *failed set, MuPDF's message caught) when written cannot be read.
fz_buffer* revisionOf(fz_context* ctx, const ws_unreadable_set* set, const QByteArray& written, bool* failed)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(written.constData());
    const size_t len = size_t(written.size());
    fz_buffer* revision = nullptr;
    fz_var(revision);
    fz_try(ctx)
        revision = ws_unreadable_revision(ctx, set, bytes, len);
    fz_catch(ctx) {
        revision = nullptr;
        *failed = true;
    }
    return revision;
}

// Writes a document holding objects MuPDF cannot read (set, taken over): each gets a stand-in for
// MuPDF's writer, and the file's own bytes of each are appended as a revision that puts it back,
// so a page other readers show is never emptied or dropped by a save. The document is left as it
// was.
bool writeCarryingUnreadable(fz_context* ctx, pdf_document* doc, ws_unreadable_set* set,
                             const pdf_write_options& options, bool encrypts, QByteArray* out, QString* error)
{
    // An object that cannot be carried whole, or whose strings would come out garbled under
    // another key, stops the save before anything is written: the file stays as it is.
    const int unfit = ws_unreadable_first_unfit(set);
    const int garbled = ws_unreadable_first_garbled(set, options.do_encrypt == PDF_ENCRYPT_KEEP, encrypts);
    if (unfit || garbled) {
        ws_drop_unreadable_set(ctx, set);
        if (error && unfit)
            *error = QStringLiteral("文件中的对象 %1 无法读取，也无法原样保留，保存会使其损坏").arg(unfit);
        else if (error)
            *error = QStringLiteral("文件中的对象 %1 无法读取，更改加密方式会使其损坏；请保持原有的加密方式保存").arg(garbled);
        return false;
    }
    ws_stub_unreadable_objects(ctx, doc, set);
    // Objects only the unreadable ones refer to must stay, and nothing may be renumbered: the
    // bytes put back refer to the others by their numbers.
    pdf_write_options opts = options;
    opts.do_garbage = 0;
    opts.do_clean = 0;
    opts.do_sanitize = 0;
    opts.do_linear = 0;
    QByteArray written;
    bool ok = writeOnce(ctx, doc, opts, &written, error);
    ws_restore_unreadable_objects(ctx, doc, set);
    fz_buffer* revision = nullptr;
    if (ok) {
        bool failed = false;
        revision = revisionOf(ctx, set, written, &failed);
        if (failed) {
            ok = false;
            if (error)
                *error = QStringLiteral("文件中有无法读取的对象，无法原样写回");
        }
    }
    ws_drop_unreadable_set(ctx, set);
    if (!ok)
        return false;
    if (revision) {
        try {
            written.append(reinterpret_cast<const char*>(revision->data), qsizetype(revision->len));
        } catch (const std::bad_alloc&) {
            ok = false;
            if (error)
                *error = QStringLiteral("内存不足，文件未写出，原文件保持不变");
        }
        fz_drop_buffer(ctx, revision);
    }
    if (ok)
        *out = std::move(written);
    return ok;
}

// Writes the document, carrying the objects MuPDF cannot read. A damaged file MuPDF opened can
// hold such objects. A whole write stops at the first of them, half done; one that collects,
// cleans or renumbers objects goes on without them (the page tree then lists null where a
// damaged page was, and the file loses the page in every reader). So they are looked for first,
// and carried through as the file holds them; the objects read on the way stay loaded for the
// write. A new revision writes only the objects changed, and is tried first.
bool writeWhole(fz_context* ctx, pdf_document* doc, const pdf_write_options& options, bool encrypts, QByteArray* out,
                QString* error)
{
    if (options.do_incremental && writeOnce(ctx, doc, options, out, error))
        return true;
    ws_unreadable_set* set = unreadableObjects(ctx, doc);
    if (ws_unreadable_count(set) == 0) {
        ws_drop_unreadable_set(ctx, set);
        return !options.do_incremental && writeOnce(ctx, doc, options, out, error);
    }
    return writeCarryingUnreadable(ctx, doc, set, options, encrypts, out, error);
}

} // namespace

bool WSSaveWriter::serialize(fz_context* ctx, pdf_document* doc, const pdf_write_options& options,
                             QByteArray* out, QString* error)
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
    const bool encrypts = options.do_encrypt == PDF_ENCRYPT_KEEP
        ? doc->crypt != nullptr
        : options.do_encrypt != PDF_ENCRYPT_NONE && options.do_encrypt != PDF_ENCRYPT_UNKNOWN;
    if (encrypts)
        ws_fill_empty_streams(ctx, doc);
    // Names MuPDF cut short are written whole, as the content streams that use them hold them.
    ws_long_names* names = ws_mend_long_names(ctx, doc);
    const bool written = writeWhole(ctx, doc, options, encrypts, out, error);
    ws_restore_long_names(ctx, doc, names);
    return written;
}

bool WSSaveWriter::opensAgain(fz_context* ctx, const QByteArray& data, const QByteArray& password,
                              const QByteArray& otherPassword, QString* error, pdf_document** opened)
{
    if (opened)
        *opened = nullptr;
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    bool ok = false;
    fz_var(stream);
    fz_var(doc);
    fz_var(ok);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const size_t len = size_t(data.size());
    const char* first = password.constData();
    const char* second = otherPassword.isEmpty() ? nullptr : otherPassword.constData();
    fz_try(ctx) {
        stream = fz_open_memory(ctx, bytes, len);
        doc = pdf_open_document_with_stream(ctx, stream);
        ok = !pdf_needs_password(ctx, doc) || pdf_authenticate_password(ctx, doc, first)
            || (second && pdf_authenticate_password(ctx, doc, second));
        // The catalog and its page tree are there to be read.
        if (ok)
            ok = pdf_count_pages(ctx, doc) > 0;
        // A file without a password is read as a fresh open reads it: the check after this one
        // reads the same document instead of the bytes again. (One that needed a password is
        // not handed on: asking it whether it needs one would try an empty password on it.)
        if (ok && opened && !doc->crypt) {
            *opened = doc;
            doc = nullptr;
        }
    }
    fz_always(ctx) {
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
        ok = false;
    if (!ok && error)
        *error = QStringLiteral("写出的文件无法再次打开，原文件保持不变");
    return ok;
}

bool WSSaveWriter::holdsWhatWasMeant(fz_context* ctx, pdf_document* doc, const QByteArray& data,
                                     const QByteArray& password, const QByteArray& otherPassword,
                                     const QList<int>& newObjects, QString* error, fz_document** readBack,
                                     pdf_document* opened)
{
    if (readBack)
        *readBack = nullptr;
    int pages = -1;
    fz_var(pages);
    fz_try(ctx)
        pages = pdf_count_pages(ctx, doc);
    fz_catch(ctx)
        pages = -1;
    ws_written_expectation expect;
    ws_written_expectation_init(&expect);
    expect.page_count = pages;
    expect.source = pages >= 0 ? doc : nullptr;
    expect.objects = newObjects.constData();
    expect.object_count = int(newObjects.size());
    pdf_document* read = nullptr;
    expect.read_back = readBack ? &read : nullptr;
    expect.opened = opened;
    // The open password unlocks a file that has one; the owner's does too.
    const QByteArray& key = password.isEmpty() ? otherPassword : password;
    char problem[512];
    const bool ok = ws_check_written(ctx, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()),
                                     key.constData(), &expect, problem, sizeof problem);
    if (!ok && error)
        *error = QStringLiteral("%1，原文件保持不变").arg(QString::fromUtf8(problem));
    if (readBack)
        *readBack = reinterpret_cast<fz_document*>(read);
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
    case EIO:
        return QStringLiteral("读写磁盘时出错");
    case ENAMETOOLONG:
        return QStringLiteral("文件名过长");
    case ENOMEM:
        return QStringLiteral("内存不足");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件过多");
    case ELOOP:
        return QStringLiteral("路径中的链接过多");
    default:
        // Said as a system error, so its English text does not stand alone in a Chinese sentence.
        return QStringLiteral("系统错误：%1").arg(QString::fromLocal8Bit(strerror(code)));
    }
}
