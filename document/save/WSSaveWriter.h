#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "WSFileStamp.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Writes a PDF document into a user's file without ever leaving it half-written: the document
// is serialised in memory and put in place through the engine's atomic replacement (a temporary
// file beside the real target with its mode, owner and group, flushed, renamed over it, the
// folder synced; a read-only target is refused). On failure the target is byte-identical and no
// stray file is left behind.
class WSSaveWriter
{
public:
    // Serialises the whole document with the given options; with do_incremental, the bytes the
    // document was read from followed by its changes as a new revision. False when MuPDF refuses,
    // with the reason in the user's words in error (MuPDF's own message goes to the log). Objects
    // of the document MuPDF cannot read are written as the file holds them (see
    // ws_find_unreadable_objects), without collecting unused objects, whatever the options ask;
    // when they cannot stay right under a new encryption, nothing is written and error says so.
    static bool serialize(fz_context* ctx, pdf_document* doc, const pdf_write_options& options,
                          QByteArray* out, QString* error);

    // Whether serialised bytes open again as a PDF that one of the passwords unlocks (an empty
    // password stands for a file without an open password). A file that opened and is written
    // back must never come out locked or unreadable: MuPDF can damage what it writes from a file
    // it had to repair (an encryption dictionary read back decrypted). False, with the reason in
    // error, when it does not open. opened, when given, receives the document read when the file
    // needs no password, for holdsWhatWasMeant to read instead of the bytes again (the caller
    // drops it when it does not hand it over); null otherwise.
    static bool opensAgain(fz_context* ctx, const QByteArray& data, const QByteArray& password,
                           const QByteArray& otherPassword, QString* error, pdf_document** opened = nullptr);

    // Whether serialised bytes of doc hold what the document meant, read back before they
    // replace anything (ws_check_written): the document's page count, a page tree without free or
    // missing kids, every object of newObjects in use, every page's annotations and resources
    // resolving as they do in doc. MuPDF writes a document it had to repair wrongly at times and
    // reports success. False with the reason (Chinese, naming the page or object) in error.
    // readBack, when given, receives the document the check read from data when it can stand for
    // a fresh open of data (see ws_written_expectation::read_back); null otherwise. opened: the
    // document opensAgain read from data, taken over (see ws_written_expectation::opened).
    static bool holdsWhatWasMeant(fz_context* ctx, pdf_document* doc, const QByteArray& data,
                                  const QByteArray& password, const QByteArray& otherPassword,
                                  const QList<int>& newObjects, QString* error, fz_document** readBack = nullptr,
                                  pdf_document* opened = nullptr);

    // Replaces (or creates) target with data atomically. On failure error holds the cause in
    // the user's words (describe()) and code the system's errno value.
    // written (when given) receives the stamp of the file as written.
    static bool replaceFile(const QByteArray& data, const QString& target, QString* error, int* code = nullptr,
                            WSFileStamp* written = nullptr);

    // Why a file could not be written, in the user's words: no permission, disk full, folder
    // missing, file in use, a disk error, ...; anything else as "系统错误：" and the system's
    // own text.
    static QString describe(int code);
};
