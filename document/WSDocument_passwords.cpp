// Password tests and the editing gate.
#include "WSDocument.h"
#include "WSPrompt.h"

#include <QDebug>
#include <QMutexLocker>

// Accepts any positive result when the returned flag says no open password is needed. Otherwise it
// accepts only a user-password or both-passwords match. Zero or below always means refusal, as
// does a closed document.
bool WSDocument::authOpenPWD(QString open)
{
    if (!m_isOpened || !fzDocument)
        return false;
    bool needs = false;
    const int result = m_passwordRewrite.authenticateOnScratch(open, &needs);
    if (result <= 0)
        return false;
    if (!needs)
        return true;
    return result == OpenUserPassword || result == OpenBothPasswords;
}

// A null flag pointer is passed, so only the match kind counts. An owner-password or
// both-passwords match grants editing; a user-password match alone does not.
bool WSDocument::authEditPWD(QString edit)
{
    if (!m_isOpened || !fzDocument)
        return false;
    const int result = m_passwordRewrite.authenticateOnScratch(edit, nullptr);
    qDebug() << "编辑密码校验结果:" << result;
    return result == OpenOwnerPassword || result == OpenBothPasswords;
}

// Only reads the remembered permission and never prompts, unlike editPermissionCheck.
bool WSDocument::editPermissiOnlyCheck()
{
    if (!m_isOpened || !fzDocument) {
        qDebug() << "文件未打开,无法校验编辑权限";
        return false;
    }
    return m_passwords.editAllowed();
}

bool WSDocument::editPermissionCheck()
{
    if (!m_isOpened || !fzDocument) {
        qDebug() << "文件未打开,无法校验编辑权限";
        return false;
    }
    // Once a correct password is remembered below, later calls return here without asking again.
    if (m_passwords.editAllowed())
        return true;
    bool ok = false;
    const QString typed = WSPrompt::instance()->askPassword(QStringLiteral("输入文件编辑密码"),
                                                            QStringLiteral("请输入文件编辑密码:"), &ok);
    // A cancelled dialog returns false with no warning; only a wrong password shows the error.
    if (!ok)
        return false;
    if (authEditPWD(typed)) {
        m_passwords.rememberEdit(typed);
        return true;
    }
    WSPrompt::instance()->warning(QStringLiteral("错误"), QStringLiteral("密码错误,无法编辑文件"));
    return false;
}
