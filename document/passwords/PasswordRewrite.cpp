// Rewriting the file with new protection, and the password tests on a scratch copy.
#include "passwords/PasswordRewrite.h"
#include "WSDocument.h"
#include "WSPrompt.h"
#include "save/WSSaveWriter.h"
#include "ws_signed_revisions.h"

#include <QDebug>
#include <QRegularExpression>
#include <QMutexLocker>

#include <cstring>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace {

// Every permission a user may be granted: print, modify, copy, annotate, fill forms,
// accessibility extraction, assemble, high-quality print.
const int kAllUserPermissions = 0xF3C;

// MuPDF keeps 127 bytes of a password (plus the terminating zero).
void copyPassword(char* dest, const QByteArray& password)
{
    const int n = qMin(password.size(), 127);
    memcpy(dest, password.constData(), size_t(n));
    dest[n] = 0;
}

} // namespace

PasswordRewrite::PasswordRewrite(WSDocument& doc)
    : m_doc(doc)
{
}

int PasswordRewrite::authenticateOnScratch(const QString& password, bool* needsPassword)
{
    // A failed test overwrites MuPDF's decryption key, so the document in use is never tested.
    QMutexLocker locker(&m_doc.documentLock());
    if (needsPassword)
        *needsPassword = false;
    if (m_doc.m_fileBytes.isEmpty())
        return -1;
    fz_document* scratch = m_doc.m_loader.openFromBytes(m_doc.m_fileBytes, m_doc.filePath);
    if (!scratch)
        return -1;
    fz_context* ctx = m_doc.fzContext;
    const QByteArray pwd = password.toUtf8();
    int needs = 0;
    fz_var(needs);
    int result = -1;
    fz_var(result);
    fz_try(ctx) {
        needs = fz_needs_password(ctx, scratch);
        result = fz_authenticate_password(ctx, scratch, pwd.constData());
    }
    fz_always(ctx)
        fz_drop_document(ctx, scratch);
    fz_catch(ctx)
        result = -1;
    if (needsPassword)
        *needsPassword = needs != 0;
    return result;
}

bool PasswordRewrite::confirmRewritingSigned(const QString& text)
{
    bool isSigned = false;
    {
        QMutexLocker locker(&m_doc.documentLock());
        pdf_document* pdf = m_doc.fzDocument ? pdf_specifics(m_doc.fzContext, m_doc.fzDocument) : nullptr;
        isSigned = pdf && ws_has_signed_signatures(m_doc.fzContext, pdf);
    }
    return !isSigned || WSPrompt::instance()->messageBox(WSPrompt::Question, QStringLiteral("提示"), text) == 0;
}

int PasswordRewrite::filePermissions()
{
    QMutexLocker locker(&m_doc.documentLock());
    fz_context* ctx = m_doc.fzContext;
    pdf_document* pdf = m_doc.fzDocument ? pdf_specifics(ctx, m_doc.fzDocument) : nullptr;
    int permissions = kAllUserPermissions;
    fz_var(permissions);
    if (pdf && pdf->crypt) {
        fz_try(ctx)
            permissions = pdf_crypt_permissions(ctx, pdf->crypt) & kAllUserPermissions;
        fz_catch(ctx)
            permissions = 0;
    }
    return permissions;
}

namespace {

// The bytes of the document as it stands, written as a save writes it (objects MuPDF cannot read
// carried through as the file holds them), in a MuPDF buffer; null with the reason in why.
fz_buffer* writtenLiveBytes(fz_context* ctx, pdf_document* live, char* why, size_t cap)
{
    QByteArray bytes;
    QString error;
    if (!WSSaveWriter::serialize(ctx, live, pdf_default_write_options, &bytes, &error)) {
        qstrncpy(why, error.toUtf8().constData(), cap);
        return nullptr;
    }
    fz_buffer* buf = nullptr;
    fz_var(buf);
    fz_try(ctx)
        buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
    fz_catch(ctx) {
        qstrncpy(why, fz_caught_message(ctx), cap);
        buf = nullptr;
    }
    return buf;
}

} // namespace

pdf_document* PasswordRewrite::openLiveCopy()
{
    fz_context* ctx = m_doc.fzContext;
    pdf_document* live = m_doc.fzDocument ? pdf_specifics(ctx, m_doc.fzDocument) : nullptr;
    if (!live)
        fz_throw(ctx, FZ_ERROR_GENERIC, "no document");
    // Plain character copies: nothing with a destructor may live across MuPDF's error jumps.
    char openPwd[128];
    char editPwd[128];
    char why[256];
    copyPassword(openPwd, m_doc.m_passwords.open().toUtf8());
    copyPassword(editPwd, m_doc.m_passwords.edit().toUtf8());
    // Written with the document's present protection, as a normal save would.
    fz_buffer* buf = writtenLiveBytes(ctx, live, why, sizeof why);
    if (!buf) {
        memset(openPwd, 0, sizeof openPwd);
        memset(editPwd, 0, sizeof editPwd);
        fz_throw(ctx, FZ_ERROR_GENERIC, "%s", why);
    }
    fz_stream* stm = nullptr;
    pdf_document* copy = nullptr;
    fz_var(stm);
    fz_var(copy);
    fz_try(ctx) {
        stm = fz_open_buffer(ctx, buf);
        copy = pdf_open_document_with_stream(ctx, stm);
        if (pdf_needs_password(ctx, copy) && !pdf_authenticate_password(ctx, copy, openPwd)
            && !pdf_authenticate_password(ctx, copy, editPwd))
            fz_throw(ctx, FZ_ERROR_GENERIC, "no known password opens the document");
    }
    fz_always(ctx) {
        memset(openPwd, 0, sizeof openPwd);
        memset(editPwd, 0, sizeof editPwd);
        fz_drop_stream(ctx, stm);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) {
        pdf_drop_document(ctx, copy);
        fz_rethrow(ctx);
    }
    return copy;
}

bool PasswordRewrite::rewrite(const Protection& protection)
{
    pdf_write_options opts = pdf_default_write_options;
    opts.do_encrypt = protection.method;
    opts.permissions = protection.permissions;
    copyPassword(opts.upwd_utf8, protection.userPassword);
    copyPassword(opts.opwd_utf8, protection.ownerPassword);
    if (m_doc.filePath.isEmpty() || !m_doc.confirmReplacingFile())
        return false;
    if (m_doc.m_loader.missesPackedObjects()) {
        WSPrompt::instance()->warn(QStringLiteral("密码设置失败：") + DocumentLoader::packedObjectsLostReason());
        return false;
    }

    // The new protection goes onto a copy; the document in use keeps its own until it is
    // reloaded from the written file.
    QMutexLocker locker(&m_doc.documentLock());
    fz_context* ctx = m_doc.fzContext;
    if (!m_doc.fzDocument)
        return false;
    pdf_document* scratch = nullptr;
    QString error;
    fz_try(ctx)
        scratch = openLiveCopy();
    fz_catch(ctx) {
        // The copy is written as a save writes, whose reasons are the user's words already;
        // anything else is MuPDF's (English) and goes to the log only.
        const QString why = QString::fromUtf8(fz_caught_message(ctx));
        qWarning() << "🔐无法复制文档:" << why;
        error = fz_caught(ctx) == FZ_ERROR_MEMORY ? QStringLiteral("内存不足")
            : why.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")))
            ? why
            : QStringLiteral("文件中有无法写出的损坏内容，原文件保持不变；可以用其他软件修复此文件后再编辑");
    }
    bool ok = false;
    int code = 0;
    if (scratch) {
        QByteArray data;
        ok = WSSaveWriter::serialize(ctx, scratch, opts, &data, &error)
            && WSSaveWriter::replaceFile(data, m_doc.filePath, &error, &code);
        pdf_drop_document(ctx, scratch);
    }
    locker.unlock();
    // Scrub the copies of the passwords this function made.
    memset(opts.upwd_utf8, 0, sizeof opts.upwd_utf8);
    memset(opts.opwd_utf8, 0, sizeof opts.opwd_utf8);
    if (!ok) {
        qWarning() << "🔐写入文件保护失败:" << error;
        // The file stays as it was: said with the cause, as a failed save says it.
        WSPrompt::instance()->warn(code ? QStringLiteral("密码设置失败，因为%1，文件保持不变").arg(error)
                                        : QStringLiteral("密码设置失败：%1").arg(error));
    }
    return ok;
}

void PasswordRewrite::reloadAfterRewrite()
{
    // The rewrite wrote the document's own changes (crop boxes, rotations) into the file. With
    // no item waiting either, nothing is left to save.
    if (!m_doc.haveItemEdits())
        m_doc.clearAllSignData();
    // Reloading emits saveChanged().
    m_doc.reopenDocument();
}

bool PasswordRewrite::clear(int clearType)
{
    if (!m_doc.m_isOpened || !m_doc.fzDocument)
        return false;
    if (!confirmRewritingSigned(QStringLiteral("清除密码会使文件中的数字签名失效，是否继续？")))
        return false;
    Protection protection;
    protection.method = PDF_ENCRYPT_KEEP;
    if (clearType == 2) {
        if (m_doc.m_passwords.haveOpen()) {
            qDebug() << "清除编辑密码,但是含有打开密码";
            // Without the open password the rewrite would silently drop it too.
            if (m_doc.m_passwords.open().isEmpty())
                return false;
            protection.method = PDF_ENCRYPT_AES_256;
            protection.permissions = kAllUserPermissions;
            protection.userPassword = m_doc.m_passwords.open().toUtf8();
            // The open password doubles as the owner password: an empty owner password would
            // let anyone open the file.
            protection.ownerPassword = protection.userPassword;
        } else {
            qDebug() << "清除编辑密码,文件不在加密";
            protection.method = PDF_ENCRYPT_NONE;
        }
    } else if (clearType == 1) {
        if (m_doc.m_passwords.haveEdit()) {
            qDebug() << "清除打开密码,但是含有编辑密码";
            // Without the edit password the rewrite would silently drop it too.
            if (m_doc.m_passwords.edit().isEmpty())
                return false;
            protection.method = PDF_ENCRYPT_AES_256;
            protection.permissions = 0;
            protection.ownerPassword = m_doc.m_passwords.edit().toUtf8();
        } else {
            qDebug() << "清除打开密码,文件不在加密";
            protection.method = PDF_ENCRYPT_NONE;
        }
    }

    if (!rewrite(protection))
        return false;
    if (clearType == 2)
        m_doc.m_passwords.forgetEdit();
    else if (clearType == 1)
        m_doc.m_passwords.forgetOpen();
    reloadAfterRewrite();
    m_doc.m_renderer.updateCachePrivacy();
    return true;
}

bool PasswordRewrite::reset(const QString& newOpenPWD, const QString& newEditPWD)
{
    if (!m_doc.m_isOpened || !m_doc.fzDocument)
        return false;
    switch (m_doc.m_passwords.checkReset(newOpenPWD, newEditPWD)) {
    case DocumentPasswords::ResetOk:
        break;
    case DocumentPasswords::OpenSameAsEdit:
        WSPrompt::instance()->warning(QString(), QStringLiteral("查看密码不能与编辑密码相同"));
        return false;
    case DocumentPasswords::EditSameAsOpen:
        WSPrompt::instance()->warning(QString(), QStringLiteral("编辑密码不能与查看密码相同"));
        return false;
    case DocumentPasswords::KnownPasswordMissing:
        qWarning() << "🔐缺少已知密码,无法重设密码";
        return false;
    case DocumentPasswords::NothingGiven:
        return false;
    }

    if (!confirmRewritingSigned(QStringLiteral("设置密码会使文件中的数字签名失效，是否继续？")))
        return false;

    if (m_doc.haveSignData())
        m_doc.saveDocument();

    Protection protection;
    protection.method = PDF_ENCRYPT_AES_256;
    QString open = m_doc.m_passwords.open();
    QString edit = m_doc.m_passwords.edit();
    if (!newOpenPWD.isEmpty()) {
        // An open password added to a file with an edit password leaves what the edit password
        // forbids forbidden.
        protection.permissions = m_doc.m_passwords.haveEdit() ? filePermissions() : kAllUserPermissions;
        open = newOpenPWD;
    }
    if (!newEditPWD.isEmpty()) {
        protection.permissions = 0;
        edit = newEditPWD;
    }
    protection.userPassword = open.toUtf8();
    // With no edit password the open password doubles as the owner password: an empty owner
    // password would let anyone open the file.
    protection.ownerPassword = edit.isEmpty() ? protection.userPassword : edit.toUtf8();
    if (!rewrite(protection))
        return false;

    m_doc.m_passwords.setNew(newOpenPWD, newEditPWD);
    reloadAfterRewrite();
    m_doc.m_renderer.updateCachePrivacy();
    return true;
}
