#include "ws_atomic_save.h"
#include "pdf_long_names.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// Everything here is plain C data: MuPDF errors unwind with longjmp, which skips destructors.
namespace {

thread_local int lastError = 0;
std::atomic<ws_atomic_write_hook> writeHook { nullptr };
std::atomic<ws_atomic_rename_hook> renameHook { nullptr };
// Set once at start; an earlier value is never freed, as another thread may still read it.
std::atomic<char*> journalFolder { nullptr };

char* joinPath(const char* folder, const char* name)
{
    const size_t a = strlen(folder);
    const size_t b = strlen(name);
    char* out = static_cast<char*>(malloc(a + 1 + b + 1));
    if (!out)
        return nullptr;
    memcpy(out, folder, a);
    out[a] = '/';
    memcpy(out + a + 1, name, b + 1);
    return out;
}

// The folder part of path ("." when it has none, "/" for the root).
char* folderOf(const char* path)
{
    const char* slash = strrchr(path, '/');
    if (!slash)
        return strdup(".");
    if (slash == path)
        return strdup("/");
    return strndup(path, size_t(slash - path));
}

// The real file behind path: links are followed (also a link to a file that does not exist yet),
// and its folder is made canonical. The folder must exist; the file need not. 0 or an errno value.
int resolveTarget(const char* path, char** target, char** folder)
{
    *target = nullptr;
    *folder = nullptr;
    if (!path || !*path)
        return ENOENT;
    char* cur = strdup(path);
    if (!cur)
        return ENOMEM;
    int hops = 0;
    for (;;) {
        struct stat lst;
        if (::lstat(cur, &lst) != 0 || !S_ISLNK(lst.st_mode))
            break;
        if (++hops > 40) {
            free(cur);
            return ELOOP;
        }
        char link[PATH_MAX];
        const ssize_t n = ::readlink(cur, link, sizeof link - 1);
        if (n < 0) {
            const int err = errno;
            free(cur);
            return err;
        }
        link[n] = '\0';
        char* next = nullptr;
        if (link[0] == '/') {
            next = strdup(link);
        } else {
            char* dir = folderOf(cur);
            next = dir ? joinPath(dir, link) : nullptr;
            free(dir);
        }
        free(cur);
        if (!next)
            return ENOMEM;
        cur = next;
    }
    const char* slash = strrchr(cur, '/');
    const char* name = slash ? slash + 1 : cur;
    if (!*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        free(cur);
        return EISDIR;
    }
    char* dir = folderOf(cur);
    char* realDir = dir ? realpath(dir, nullptr) : nullptr;
    const int err = dir ? errno : ENOMEM;
    free(dir);
    if (!realDir) {
        free(cur);
        return err ? err : ENOMEM;
    }
    struct stat dst;
    if (::stat(realDir, &dst) != 0 || !S_ISDIR(dst.st_mode)) {
        free(realDir);
        free(cur);
        return ENOTDIR;
    }
    *target = joinPath(strcmp(realDir, "/") == 0 ? "" : realDir, name);
    free(cur);
    if (!*target) {
        free(realDir);
        return ENOMEM;
    }
    *folder = realDir;
    return 0;
}

void releaseFile(ws_atomic_file* f)
{
    if (f->fd >= 0)
        ::close(f->fd);
    if (f->temp)
        ::unlink(f->temp);
    // The note goes after the name it notes.
    if (f->record)
        ::unlink(f->record);
    free(f->target);
    free(f->folder);
    free(f->temp);
    free(f->record);
    f->fd = -1;
    f->target = f->folder = f->temp = f->record = nullptr;
}

const char kTempPrefix[] = ".folidex-save-";

// Notes in the journal the name the temporary file is about to get, before it exists. A
// journal that cannot be written does not stop the replacement: it only loses the clean-up.
void noteName(ws_atomic_file* f, const char* name)
{
    const char* journal = journalFolder.load();
    if (!journal)
        return;
    if (!f->record) {
        static std::atomic<unsigned> counter { 0 };
        char leaf[64];
        snprintf(leaf, sizeof leaf, "%ld-%u", long(getpid()), counter++);
        f->record = joinPath(journal, leaf);
        if (!f->record)
            return;
    }
    const int fd = ::open(f->record, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const size_t len = strlen(name);
    const ssize_t n = ::write(fd, name, len);
    ::close(fd);
    if (n != ssize_t(len)) {
        ::unlink(f->record);
        free(f->record);
        f->record = nullptr;
    }
}

// A fresh hidden name beside the target; the process id, the time and a counter keep it unique.
char* tempNameIn(const char* folder)
{
    static std::atomic<unsigned> counter { 0 };
    char name[96];
    snprintf(name, sizeof name, "%s%ld-%lx-%u", kTempPrefix, long(getpid()), long(time(nullptr)), counter++);
    return joinPath(folder, name);
}

// Created readable and writable by the owner only; the target's mode is given through the
// descriptor before any data is written. Unnamed where the file system allows it.
int createTemp(ws_atomic_file* f)
{
#ifdef O_TMPFILE
    f->fd = ::open(f->folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (f->fd >= 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
        char* name = tempNameIn(f->folder);
        if (!name)
            return ENOMEM;
        noteName(f, name);
        f->fd = ::open(name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (f->fd >= 0) {
            f->temp = name;
            return 0;
        }
        const int err = errno;
        free(name);
        if (err != EEXIST)
            return err;
    }
    return EEXIST;
}

// Gives an unnamed temporary file a name so it can be renamed over the target.
int nameTemp(ws_atomic_file* f)
{
    if (f->temp)
        return 0;
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", f->fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char* name = tempNameIn(f->folder);
        if (!name)
            return ENOMEM;
        noteName(f, name);
        if (::linkat(AT_FDCWD, proc, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) {
            f->temp = name;
            return 0;
        }
        const int err = errno;
        free(name);
        if (err != EEXIST)
            return err;
    }
    return EEXIST;
}

void syncFolder(const char* folder)
{
    const int dfd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

} // namespace

int ws_atomic_begin(const char* path, ws_atomic_file* f)
{
    f->fd = -1;
    f->target = f->folder = f->temp = f->record = nullptr;
    int err = resolveTarget(path, &f->target, &f->folder);
    if (err) {
        releaseFile(f);
        return err;
    }
    struct stat st;
    const bool exists = ::stat(f->target, &st) == 0;
    mode_t mode;
    if (exists) {
        if (S_ISDIR(st.st_mode)) {
            releaseFile(f);
            return EISDIR;
        }
        if (!S_ISREG(st.st_mode)) {
            releaseFile(f);
            return EINVAL;
        }
        // A read-only file stays as it is, even for a process that could override its mode.
        if ((st.st_mode & 0222) == 0 || ::access(f->target, W_OK) != 0) {
            releaseFile(f);
            return EACCES;
        }
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    err = createTemp(f);
    if (err) {
        releaseFile(f);
        return err;
    }
    // Owner and group of the file are kept where the system allows it (the group alone when the
    // owner cannot be given away); otherwise the file becomes the writer's, as a new file would.
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        if (::fchown(f->fd, st.st_uid, st.st_gid) != 0 && ::fchown(f->fd, uid_t(-1), st.st_gid) != 0) {
        }
    }
    // After the owner: giving a file away clears its set-id bits.
    if (::fchmod(f->fd, mode) != 0) {
        err = errno;
        releaseFile(f);
        return err;
    }
    return 0;
}

int ws_atomic_write(ws_atomic_file* f, const void* data, size_t len)
{
    if (f->fd < 0)
        return EBADF;
    if (const ws_atomic_write_hook hook = writeHook.load()) {
        const int injected = hook(f->fd);
        if (injected)
            return injected;
    }
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        const ssize_t n = ::write(f->fd, p, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        p += n;
        len -= size_t(n);
    }
    return 0;
}

int ws_atomic_commit(ws_atomic_file* f)
{
    if (f->fd < 0) {
        releaseFile(f);
        return EBADF;
    }
    int err = 0;
    if (::fsync(f->fd) != 0)
        err = errno;
    if (!err)
        err = nameTemp(f);
    if (!err) {
        const int fd = f->fd;
        f->fd = -1;
        if (::close(fd) != 0)
            err = errno;
    }
    if (!err) {
        if (const ws_atomic_rename_hook hook = renameHook.load())
            hook(f->temp);
        if (::rename(f->temp, f->target) != 0)
            err = errno;
    }
    if (!err) {
        free(f->temp);
        f->temp = nullptr; // it is the target now
        syncFolder(f->folder);
    }
    releaseFile(f);
    return err;
}

void ws_atomic_abort(ws_atomic_file* f)
{
    releaseFile(f);
}

void ws_atomic_set_journal(const char* folder)
{
    journalFolder.store(folder && *folder ? strdup(folder) : nullptr);
}

int ws_atomic_remove_leftovers(const char* folder)
{
    DIR* dir = folder ? ::opendir(folder) : nullptr;
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        long pid = 0;
        unsigned serial = 0;
        int used = 0;
        if (sscanf(entry->d_name, "%ld-%u%n", &pid, &serial, &used) != 2 || entry->d_name[used] != '\0' || pid <= 0)
            continue;
        // A process that still runs (or runs under another user) is left alone.
        if (pid == long(getpid()) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        char* record = joinPath(folder, entry->d_name);
        if (!record)
            break;
        char name[PATH_MAX];
        ssize_t n = -1;
        const int fd = ::open(record, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            n = ::read(fd, name, sizeof name - 1);
            ::close(fd);
        }
        if (n > 0) {
            name[n] = '\0';
            char prefix[64];
            snprintf(prefix, sizeof prefix, "%s%ld-", kTempPrefix, pid);
            const char* slash = strrchr(name, '/');
            struct stat st;
            if (name[0] == '/' && slash && strncmp(slash + 1, prefix, strlen(prefix)) == 0
                && ::lstat(name, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
                && ::unlink(name) == 0)
                ++removed;
        }
        ::unlink(record);
        free(record);
    }
    ::closedir(dir);
    return removed;
}

void ws_atomic_set_rename_hook(ws_atomic_rename_hook hook)
{
    renameHook.store(hook);
}

void ws_atomic_set_write_hook(ws_atomic_write_hook hook)
{
    writeHook.store(hook);
}

int ws_atomic_last_error(void)
{
    return lastError;
}

void ws_atomic_clear_last_error(void)
{
    lastError = 0;
}

namespace {

// MuPDF's output over the temporary file's descriptor.
void outWrite(fz_context* ctx, void* state, const void* data, size_t n)
{
    const int err = ws_atomic_write(static_cast<ws_atomic_file*>(state), data, n);
    if (err) {
        lastError = err;
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot replace file: %s", strerror(err));
    }
}

void outSeek(fz_context* ctx, void* state, int64_t offset, int whence)
{
    if (::lseek(static_cast<ws_atomic_file*>(state)->fd, off_t(offset), whence) < 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek: %s", strerror(errno));
}

int64_t outTell(fz_context* ctx, void* state)
{
    const off_t at = ::lseek(static_cast<ws_atomic_file*>(state)->fd, 0, SEEK_CUR);
    if (at < 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot tell: %s", strerror(errno));
    return int64_t(at);
}

void outTruncate(fz_context* ctx, void* state)
{
    const int fd = static_cast<ws_atomic_file*>(state)->fd;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || ::ftruncate(fd, at) != 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot truncate: %s", strerror(errno));
}

// Reading back what was written, by position, without moving the writer's offset.
struct ReadBack
{
    int fd;
    unsigned char buffer[16384];
};

int readNext(fz_context* ctx, fz_stream* stm, size_t)
{
    auto* state = static_cast<ReadBack*>(stm->state);
    ssize_t n;
    do
        n = ::pread(state->fd, state->buffer, sizeof state->buffer, off_t(stm->pos));
    while (n < 0 && errno == EINTR);
    if (n < 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read back: %s", strerror(errno));
    stm->rp = state->buffer;
    stm->wp = state->buffer + n;
    stm->pos += n;
    if (n == 0)
        return EOF;
    return *stm->rp++;
}

void readSeek(fz_context* ctx, fz_stream* stm, int64_t offset, int whence)
{
    auto* state = static_cast<ReadBack*>(stm->state);
    int64_t at = offset;
    if (whence == SEEK_END) {
        struct stat st;
        if (::fstat(state->fd, &st) != 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read back: %s", strerror(errno));
        at = int64_t(st.st_size) + offset;
    } else if (whence == SEEK_CUR) {
        at = stm->pos - (stm->wp - stm->rp) + offset;
    }
    if (at < 0)
        at = 0;
    stm->pos = at;
    stm->rp = stm->wp = state->buffer;
}

void readDrop(fz_context* ctx, void* state)
{
    fz_free(ctx, state);
}

fz_stream* outAsStream(fz_context* ctx, void* state)
{
    auto* rb = static_cast<ReadBack*>(fz_malloc(ctx, sizeof(ReadBack)));
    rb->fd = static_cast<ws_atomic_file*>(state)->fd;
    fz_stream* stm = fz_new_stream(ctx, rb, readNext, readDrop);
    stm->seek = readSeek;
    return stm;
}

} // namespace

fz_output* ws_new_atomic_output(fz_context* ctx, ws_atomic_file* f)
{
    fz_output* out = fz_new_output(ctx, 64 * 1024, f, outWrite, nullptr, nullptr);
    out->seek = outSeek;
    out->tell = outTell;
    out->truncate = outTruncate;
    out->as_stream = outAsStream;
    return out;
}

void ws_save_document_atomic(fz_context* ctx, pdf_document* doc, const char* path, const pdf_write_options* opts)
{
    ws_save_document_atomic_checked(ctx, doc, path, opts, nullptr, nullptr);
}

void ws_save_document_atomic_checked(fz_context* ctx, pdf_document* doc, const char* path,
                                     const pdf_write_options* opts, ws_atomic_check check, void* opaque)
{
    ws_atomic_file file;
    lastError = ws_atomic_begin(path, &file);
    if (lastError)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot replace file: %s", strerror(lastError));
    fz_output* out = nullptr;
    fz_stream* written = nullptr;
    fz_var(out);
    fz_var(written);
    // Names MuPDF's parser cut short are written whole, as the content streams using them hold
    // them (see pdf_long_names.h).
    ws_long_names* names = ws_mend_long_names(ctx, doc);
    fz_try(ctx) {
        out = ws_new_atomic_output(ctx, &file);
        pdf_write_document(ctx, doc, out, opts);
        fz_close_output(ctx, out);
        if (check) {
            struct stat st;
            if (::fstat(file.fd, &st) != 0)
                fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read back: %s", strerror(errno));
            written = outAsStream(ctx, &file);
            check(ctx, written, int64_t(st.st_size), opaque);
        }
    }
    fz_always(ctx) {
        ws_restore_long_names(ctx, doc, names);
        fz_drop_stream(ctx, written);
        fz_drop_output(ctx, out);
    }
    fz_catch(ctx) {
        ws_atomic_abort(&file);
        fz_rethrow(ctx);
    }
    lastError = ws_atomic_commit(&file);
    if (lastError)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot replace file: %s", strerror(lastError));
}
