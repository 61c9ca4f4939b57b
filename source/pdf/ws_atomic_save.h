// Replacing a user's file without ever leaving it half-written: one behaviour for every writer.
#pragma once

#include <stddef.h>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// A replacement in progress. The data goes to a temporary file in the real target's own folder
// (symbolic links are followed to the file they name), created through its descriptor with the
// target's mode, owner and group (where the system allows), and renamed over the target once
// complete. Where the file system supports it the temporary file has no name until the commit,
// so a process killed while writing leaves nothing behind.
struct ws_atomic_file {
    int fd;
    char* target; // the real file that will be replaced (or created)
    char* folder; // its folder
    char* temp;   // the temporary file's name once it has one
};

// Starts replacing path. Returns 0, or an errno value: EACCES for a read-only target (also for a
// process that could override the mode), EISDIR for a folder, ENOENT/ENOTDIR for a missing
// folder, or whatever creating the temporary file failed with. On failure nothing is left behind
// and f needs no release.
int ws_atomic_begin(const char* path, struct ws_atomic_file* f);
// Appends data; 0 or an errno value (ENOSPC, EDQUOT, EIO, ...).
int ws_atomic_write(struct ws_atomic_file* f, const void* data, size_t len);
// Flushes the data, renames it over the target and syncs the folder. Returns 0 or an errno
// value; either way f is released, and on failure the target is untouched and the temporary
// file is gone.
int ws_atomic_commit(struct ws_atomic_file* f);
// Gives up: the temporary file is removed and f released. Harmless on a released f.
void ws_atomic_abort(struct ws_atomic_file* f);

// A MuPDF output over the replacement's temporary file. It can seek, tell, truncate and read
// back what was written (signatures need that). Dropping it leaves f open.
fz_output* ws_new_atomic_output(fz_context* ctx, struct ws_atomic_file* f);

// Writes doc over path through the replacement above. On failure the target is left
// byte-identical, nothing is left behind and a MuPDF error is thrown whose message is
// "cannot replace file: " followed by the system's reason; ws_atomic_last_error() then gives the
// errno value (0 when MuPDF itself failed). opts may be null for MuPDF's default options.
void ws_save_document_atomic(fz_context* ctx, pdf_document* doc, const char* path, const pdf_write_options* opts);

// The errno value of the calling thread's last failed replacement, 0 when the last one
// succeeded or failed inside MuPDF.
int ws_atomic_last_error(void);

// For tests: a function asked before every write of a replacement with the temporary file's
// descriptor; a non-zero errno value it returns fails that write (a full disk, say). Null
// removes it.
typedef int (*ws_atomic_write_hook)(int fd);
void ws_atomic_set_write_hook(ws_atomic_write_hook hook);
