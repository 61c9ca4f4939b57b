#pragma once

#include <QString>

// The modal questions the document engine asks the user. The application installs the one that
// shows Qt Widgets boxes (WSWidgetPrompt); tests install their own so nothing blocks. Without
// one, nothing is shown: questions are answered "cancel" and warnings go to the log.
class WSPrompt
{
public:
    enum UnsavedChoice { SaveAll,
                         DiscardAll,
                         Cancel };

    virtual ~WSPrompt() = default;

    // "您有 %1 个未保存的文档。" with save / discard / cancel.
    virtual UnsavedChoice askUnsavedDocuments(int count);
    enum ChangedFileChoice { OverwriteChangedFile,
                             SaveChangedFileAs,
                             CancelChangedFileSave };
    // "文件“%1”已被其他程序修改。" before a save would overwrite it: overwrite / save as... /
    // cancel.
    virtual ChangedFileChoice askChangedFile(const QString& fileName);
    // A password line edit; ok is false when the user cancelled.
    virtual QString askPassword(const QString& title, const QString& label, bool* ok);
    // A warning box titled "提示".
    virtual void warn(const QString& text);
    // A warning box with the given title (which may be empty).
    virtual void warning(const QString& title, const QString& text);

    // ---- Message boxes of WSMessageBox ----
    enum MessageKind { Information,
                       Warning,
                       Critical,
                       Question,
                       HeaderQuestion,
                       SaveDiscardCancel };
    // One application-modal box with Chinese button texts. Answers: 1 for the single-button
    // kinds; 0 (first button) or 1 for the two questions; 0 save, 1 discard, 2 cancel/closed.
    virtual int messageBox(MessageKind kind, const QString& title, const QString& text);

    static WSPrompt* instance();
    // Replaces the prompt (tests); the caller keeps ownership. nullptr restores the default.
    static void setInstance(WSPrompt* prompt);
};
