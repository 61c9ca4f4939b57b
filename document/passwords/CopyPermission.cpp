/*
 * Decides whether a protected file's pages may be copied out. It asks MuPDF for four permissions,
 * tests a password as the edit password and prompts the user for one. Any MuPDF error makes both
 * checks answer false.
 */
#include "passwords/CopyPermission.h"

#include "WSPrompt.h"
#include "pdf_own_password.h"

#include <QByteArray>

bool CopyPermission::editPasswordNeeded(fz_context* ctx, pdf_document* doc, const QString& knownPassword)
{
    const QByteArray known = knownPassword.toUtf8();
    bool needed = false;
    fz_var(needed);
    fz_try(ctx) {
        const bool restricted = !pdf_has_permission(ctx, doc, FZ_PERMISSION_EDIT)
            || !pdf_has_permission(ctx, doc, FZ_PERMISSION_PRINT) || !pdf_has_permission(ctx, doc, FZ_PERMISSION_COPY)
            || !pdf_has_permission(ctx, doc, FZ_PERMISSION_ANNOTATE);
        // -1 not encrypted, 1 the known password is the edit password.
        needed = restricted && pdf_authenticate_ownPassword(ctx, doc, known.constData()) == 0;
    }
    // An error from either the permission queries or the authentication leaves needed false, so
    // the caller copies without asking.
    fz_catch(ctx)
        needed = false;
    return needed;
}

bool CopyPermission::isEditPassword(fz_context* ctx, pdf_document* doc, const QString& text)
{
    const QByteArray typed = text.toUtf8();
    bool owner = false;
    fz_var(owner);
    // Only a result of 1 (the edit password) counts; 0, -1 or a thrown error all give false.
    fz_try(ctx)
        owner = pdf_authenticate_ownPassword(ctx, doc, typed.constData()) == 1;
    fz_catch(ctx)
        owner = false;
    return owner;
}

bool CopyPermission::askEditPassword(const QString& fileName, QString* typed)
{
    // ok stays false unless the prompt reports that the user accepted.
    bool ok = false;
    *typed = WSPrompt::instance()->askPassword(QStringLiteral("输入文件编辑密码"),
                                               QStringLiteral("请输入文件“%1”的编辑密码:").arg(fileName), &ok);
    return ok;
}
