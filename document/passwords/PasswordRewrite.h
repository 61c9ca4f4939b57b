#pragma once

#include <QByteArray>
#include <QString>

class WSDocument;
struct pdf_document;

// Rewriting a document's file with new protection (passwords cleared or set), and the password
// tests, which run on a scratch copy opened from the file's bytes: a failed test overwrites
// MuPDF's decryption key, so the document in use is never tested. The document in use is never
// re-encrypted in memory either (MuPDF 1.21 would write blank pages on the next save): the file
// is written from a copy and the document reloaded from it.
// Main thread only. Owned by the document (friend access to its MuPDF handles, lock and
// passwords).
class PasswordRewrite
{
public:
    explicit PasswordRewrite(WSDocument& doc);

    // MuPDF's authentication result for password on a scratch copy of the file's bytes, -1 when
    // the copy cannot be opened; needsPassword tells whether the file asks for one.
    int authenticateOnScratch(const QString& password, bool* needsPassword);
    // Rewrites the file without its open (1) or edit (2) password.
    bool clear(int clearType);
    // Rewrites the file with a new open password or edit password (an empty one: unchanged).
    bool reset(const QString& newOpenPWD, const QString& newEditPWD);
    // Rewriting a signed file breaks every signature in it: asked first with text; true when the
    // file carries none or the user goes on.
    bool confirmRewritingSigned(const QString& text);
    // A separate MuPDF document holding what the document in use holds now (pending engine
    // changes included), authenticated with the passwords known in memory. The caller holds
    // the document lock, calls it inside fz_try and drops the copy; MuPDF errors are thrown.
    pdf_document* openLiveCopy();

private:
    // The protection a rewrite gives the file: MuPDF's encryption method and permission bits
    // with the two passwords (UTF-8, cut to 127 bytes when written).
    struct Protection
    {
        int method = 0;
        int permissions = 0;
        QByteArray userPassword;
        QByteArray ownerPassword;
    };
    // Writes the document with new protection over its file (atomically). False, with the user
    // told why, when the file stays as it was.
    bool rewrite(const Protection& protection);
    // Reloads the document from the file a password rewrite has just written.
    void reloadAfterRewrite();
    // The permissions the file now grants a user without the edit password (MuPDF's bits).
    int filePermissions();

    WSDocument& m_doc;
};
