#pragma once

#include "WSPrompt.h"

#include <QList>
#include <QStringList>

namespace folidex::test {

// Answers the document engine's questions from a script and records what it was asked and told.
class ScriptedPrompt : public WSPrompt
{
public:
    QStringList passwords; // answers, in order; an empty queue cancels
    int asked = 0; // password questions
    QStringList warnings;
    UnsavedChoice unsavedAnswer = Cancel;
    QList<int> unsavedAsked; // the document count of each unsaved-documents question
    ChangedFileChoice changedAnswer = CancelChangedFileSave;
    QStringList changedAsked; // the file name of each changed-file question
    QStringList questions; // "title|text" of each message box
    int messageAnswer = -1; // 0 the first button (确定), 1 cancel; -1 as a closed box answers

    QString askPassword(const QString&, const QString&, bool* ok) override
    {
        ++asked;
        *ok = !passwords.isEmpty();
        return passwords.isEmpty() ? QString() : passwords.takeFirst();
    }
    ChangedFileChoice askChangedFile(const QString& fileName) override
    {
        changedAsked << fileName;
        return changedAnswer;
    }
    void warn(const QString& text) override { warnings << text; }
    void warning(const QString& title, const QString& text) override { warnings << title + "|" + text; }
    int messageBox(MessageKind kind, const QString& title, const QString& text) override
    {
        questions << title + "|" + text;
        if (messageAnswer >= 0)
            return messageAnswer;
        return WSPrompt::messageBox(kind, title, text);
    }
    UnsavedChoice askUnsavedDocuments(int count) override
    {
        unsavedAsked << count;
        return unsavedAnswer;
    }
};

} // namespace folidex::test
