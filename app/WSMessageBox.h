#pragma once

#include <QObject>
#include <QString>

// The modal message boxes with Chinese button texts that views and native code use for every
// warning and question. The boxes are shown through WSPrompt, so tests can answer them.
class WSMessageBox : public QObject
{
    Q_OBJECT
public:
    explicit WSMessageBox(QObject* parent = nullptr);

    // Single "确定" button; always 1.
    Q_INVOKABLE int information(QString title, QString text);
    Q_INVOKABLE int warning(QString title, QString text);
    Q_INVOKABLE int critical(QString title, QString text);
    // "确定" / "取消": 0 when "确定" was pressed, else 1.
    Q_INVOKABLE int question(QString title, QString text);
    // "替换现有的" / "取消": 0 when the first button was pressed, else 1.
    Q_INVOKABLE int headerQuestion(QString title, QString text);
    // "保存" / "不保存" / "取消": 0, 1, or 2 (also when the box is closed otherwise).
    Q_INVOKABLE int showSaveDiscardCancelDialog(QString text, QString title = QStringLiteral("提示"));
};
