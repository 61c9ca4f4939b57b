/*
 * Each method forwards its title and text to the WSPrompt singleton with the matching box kind and
 * returns its button code unchanged. Routing every box through one prompt object is what lets
 * tests answer them.
 */
#include "WSMessageBox.h"
#include "WSPrompt.h"

WSMessageBox::WSMessageBox(QObject* parent)
    : QObject(parent)
{
}

int WSMessageBox::information(QString title, QString text)
{
    return WSPrompt::instance()->messageBox(WSPrompt::Information, title, text);
}

int WSMessageBox::warning(QString title, QString text)
{
    return WSPrompt::instance()->messageBox(WSPrompt::Warning, title, text);
}

int WSMessageBox::critical(QString title, QString text)
{
    return WSPrompt::instance()->messageBox(WSPrompt::Critical, title, text);
}

int WSMessageBox::question(QString title, QString text)
{
    return WSPrompt::instance()->messageBox(WSPrompt::Question, title, text);
}

int WSMessageBox::headerQuestion(QString title, QString text)
{
    return WSPrompt::instance()->messageBox(WSPrompt::HeaderQuestion, title, text);
}

int WSMessageBox::showSaveDiscardCancelDialog(QString text, QString title)
{
    // The arguments arrive text first, so the title can default, but are passed to WSPrompt title
    // first.
    return WSPrompt::instance()->messageBox(WSPrompt::SaveDiscardCancel, title, text);
}
