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
struct ws_atomic_file
{
    int fd;
    char* target; // the real file that will be replaced (or created)
    char* folder; // its folder
    char* temp; // the temporary file's name once it has one
    char* record; // the note of that name in the journal folder, while the name exists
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

// As ws_save_document_atomic, and the written file is looked at before it replaces anything:
// check reads it through the stream given (size is its length in bytes) and throws when it is not
// what was meant to be written; the target is then untouched and ws_atomic_last_error() gives 0.
typedef void (*ws_atomic_check)(fz_context* ctx, fz_stream* written, int64_t size, void* opaque);
void ws_save_document_atomic_checked(fz_context* ctx, pdf_document* doc, const char* path,
                                     const pdf_write_options* opts, ws_atomic_check check, void* opaque);

// The errno value of the calling thread's last failed replacement, 0 when the last one
// succeeded or failed inside MuPDF.
int ws_atomic_last_error(void);
// Forgets the calling thread's last error, before work that may fail in a write or elsewhere.
void ws_atomic_clear_last_error(void);

// Names a replacement gives its temporary file exist only between the link and the rename (or
// for the whole write where the file system has no unnamed files); a process killed then leaves
// a whole copy beside the target. Each such name is first noted in a small file of the journal
// folder (one per replacement, removed with the name), so the next start can remove what a
// process that is gone left behind. Null (the default) keeps no notes. The folder must exist
// and be the user's own.
void ws_atomic_set_journal(const char* folder);
// Removes the temporary files noted in the journal folder by processes that are no longer
// running, and their notes. Only files of ours are touched: a regular file owned by this user
// whose name has the form the noting process gave it. Returns how many files were removed.
int ws_atomic_remove_leftovers(const char* folder);

// For tests: a function asked before every write of a replacement with the temporary file's
// descriptor; a non-zero errno value it returns fails that write (a full disk, say). Null
// removes it.
typedef int (*ws_atomic_write_hook)(int fd);
void ws_atomic_set_write_hook(ws_atomic_write_hook hook);

// For tests: a function called with the temporary file's name once it has one, just before it
// is renamed over the target (where a kill leaves a whole copy behind). Null removes it.
typedef void (*ws_atomic_rename_hook)(const char* temp);
void ws_atomic_set_rename_hook(ws_atomic_rename_hook hook);
