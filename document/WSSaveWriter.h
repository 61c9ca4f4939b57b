#pragma once

#include <QByteArray>
#include <QString>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Writes a PDF document into a user's file without ever leaving it half-written: the document
// is serialised in memory, written to a uniquely named file in the target's folder, flushed to
// disk with the target's permissions, and renamed over the target. On failure the target is
// byte-identical and no stray file is left behind.
class WSSaveWriter
{
public:
    // Serialises the whole document with the given options. False (with MuPDF's message in
    // error) when MuPDF refuses.
    static bool serialize(fz_context* ctx, pdf_document* doc, const pdf_write_options& options,
                          QByteArray* out, QString* error);

    // Replaces (or creates) target with data atomically.
    static bool replaceFile(const QByteArray& data, const QString& target, QString* error);
};
