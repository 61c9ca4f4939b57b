#pragma once

#include <QString>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// The pages of a protected file copied into another file (a merge, an insertion) carry none of
// its protection. A file whose permissions forbid something (changing, printing, copying,
// annotating) therefore gives its pages up only for its edit password, asked with the same
// prompt the reader uses before a change to the file itself.
class CopyPermission
{
public:
    // Whether copying the pages of the opened file (authenticated with its open password) needs
    // its edit password: it forbids something and knownPassword is not its edit password. The
    // caller serialises ctx; a file MuPDF cannot answer for counts as not needing it (reading its
    // pages fails on its own).
    static bool editPasswordNeeded(fz_context* ctx, pdf_document* doc, const QString& knownPassword);
    // Whether text is the file's edit password; the document's decryption state is kept.
    static bool isEditPassword(fz_context* ctx, pdf_document* doc, const QString& text);
    // The reader's edit-password prompt, naming the file; false when it was cancelled.
    static bool askEditPassword(const QString& fileName, QString* typed);
};
