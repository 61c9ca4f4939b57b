/*
 * Supplies the fallback prompt, which shows nothing: each question is logged through qWarning and
 * answered with its cancelling choice, and the password request reports failure through ok.
 * instance() hands out the installed prompt when there is one, else a function-local default.
 */
#include "WSPrompt.h"

#include <QDebug>

namespace {
// The prompt installed by setInstance. It is not owned here, and null means the default is used.
WSPrompt* g_prompt = nullptr;
}

WSPrompt::UnsavedChoice WSPrompt::askUnsavedDocuments(int count)
{
    qWarning() << "未显示的提问：未保存的文档" << count;
    return Cancel;
}

WSPrompt::ChangedFileChoice WSPrompt::askChangedFile(const QString& fileName)
{
    // Never overwrite another program's version without an answer.
    qWarning() << "未显示的提问：文件已被其他程序修改" << fileName;
    return CancelChangedFileSave;
}

QString WSPrompt::askPassword(const QString& title, const QString&, bool* ok)
{
    qWarning() << "未显示的密码输入框:" << title;
    // ok may be null. When it is given, it is set to false, as a cancelled entry would be.
    if (ok)
        *ok = false;
    return QString();
}

void WSPrompt::warn(const QString& text)
{
    qWarning() << "提示:" << text;
}

int WSPrompt::messageBox(MessageKind kind, const QString& title, const QString& text)
{
    qWarning() << "未显示的消息框:" << title << text;
    // The answer of closing the box: cancel for the questions, the only button otherwise.
    return kind == SaveDiscardCancel ? 2 : 1;
}

void WSPrompt::warning(const QString& title, const QString& text)
{
    qWarning() << title << text;
}

WSPrompt* WSPrompt::instance()
{
    // The default is built on the first call and lives to program exit. Installing or clearing a
    // prompt only changes which one later instance() calls return.
    static WSPrompt defaultPrompt;
    return g_prompt ? g_prompt : &defaultPrompt;
}

void WSPrompt::setInstance(WSPrompt* prompt)
{
    g_prompt = prompt;
}
