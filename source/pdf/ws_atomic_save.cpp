#include "ws_atomic_save.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeFor(const char* path)
{
    struct stat st;
    if (::stat(path, &st) == 0)
        return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

void ws_save_document_atomic(fz_context* ctx, pdf_document* doc, const char* path, const pdf_write_options* opts)
{
    if (!path || !*path)
        fz_throw(ctx, FZ_ERROR_GENERIC, "no output path");
    // mkstemp edits the template in place; the name stays valid until the end of the function.
    char* tmpName = ws_temp_template_beside(path, "save");
    if (!tmpName)
        fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
    const mode_t mode = modeFor(path);
    int fd = mkstemp(tmpName);
    if (fd < 0) {
        const int err = errno;
        free(tmpName);
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot create temporary file: %s", strerror(err));
    }

    // MuPDF writes through its own file output (which can seek, tell and read back, as
    // signatures need). It recreates the file, so the finished file is reopened to flush it.
    ::close(fd);
    fd = -1;
    fz_output* out = nullptr;
    fz_var(out);
    fz_var(fd);
    fz_try(ctx)
    {
        out = fz_new_output_with_path(ctx, tmpName, 0);
        pdf_write_document(ctx, doc, out, opts);
        fz_close_output(ctx, out);
        fd = ::open(tmpName, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot reopen temporary file: %s", strerror(errno));
        if (::fsync(fd) != 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot flush temporary file: %s", strerror(errno));
        if (::fchmod(fd, mode) != 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot set file mode: %s", strerror(errno));
        const int closing = fd;
        fd = -1;
        if (::close(closing) != 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot close temporary file: %s", strerror(errno));
        if (::rename(tmpName, path) != 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot replace file: %s", strerror(errno));
    }
    fz_always(ctx)
    {
        fz_drop_output(ctx, out);
    }
    fz_catch(ctx)
    {
        if (fd >= 0)
            ::close(fd);
        ::unlink(tmpName);
        free(tmpName);
        fz_rethrow(ctx);
    }
    free(tmpName);
}

char* ws_temp_template_beside(const char* path, const char* tag)
{
    const char* slash = strrchr(path, '/');
    const char* folder = slash ? path : ".";
    const size_t folderLen = slash ? static_cast<size_t>(slash - path) : 1;
    const size_t size = folderLen + strlen("/.folidex--XXXXXX") + strlen(tag) + 1;
    char* out = static_cast<char*>(malloc(size));
    if (!out)
        return nullptr;
    memcpy(out, folder, folderLen);
    snprintf(out + folderLen, size - folderLen, "/.folidex-%s-XXXXXX", tag);
    return out;
}
