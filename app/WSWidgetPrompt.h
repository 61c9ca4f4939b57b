#pragma once

#include "WSPrompt.h"

// The document engine's questions as Qt Widgets boxes with Chinese button texts; installed by the
// application at start-up.
class WSWidgetPrompt : public WSPrompt
{
public:
    UnsavedChoice askUnsavedDocuments(int count) override;
    ChangedFileChoice askChangedFile(const QString& fileName) override;
    QString askPassword(const QString& title, const QString& label, bool* ok) override;
    void warn(const QString& text) override;
    void warning(const QString& title, const QString& text) override;
    int messageBox(MessageKind kind, const QString& title, const QString& text) override;
};
