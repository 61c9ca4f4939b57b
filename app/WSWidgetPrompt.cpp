/*
 * Shows the document engine's questions as modal Qt Widgets message and input boxes with Chinese
 * texts, and maps the button that was pressed back onto WSPrompt's choices or numeric codes. Each
 * method builds a local box, runs exec(), and reads either the returned standard button or
 * clickedButton(). Escape is tied to the cancelling button everywhere, so closing a box gives the
 * same answer as cancelling.
 */
#include "WSWidgetPrompt.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {
// A box without a title of its own would show the program's file name ("folidex") in its
// title bar on X11; it shows the product's name instead.
QString boxTitle(const QString& title)
{
    // An empty title means the product's name is used.
    return title.isEmpty() ? QStringLiteral("Folidex") : title;
}
}

WSPrompt::UnsavedChoice WSWidgetPrompt::askUnsavedDocuments(int count)
{
    QMessageBox box;
    box.setWindowTitle(boxTitle(QString()));
    box.setText(QStringLiteral("您有 %1 个未保存的文档。").arg(count));
    box.setInformativeText(QStringLiteral("您希望如何处理这些未保存的文档？"));
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box.button(QMessageBox::Save)->setText(QStringLiteral("保存并退出"));
    box.button(QMessageBox::Discard)->setText(QStringLiteral("不保存并退出"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    box.setEscapeButton(QMessageBox::Cancel);
    // Escape, or any result other than Save or Discard, is treated as Cancel.
    switch (box.exec()) {
    case QMessageBox::Save:
        return SaveAll;
    case QMessageBox::Discard:
        return DiscardAll;
    default:
        return Cancel;
    }
}

WSPrompt::ChangedFileChoice WSWidgetPrompt::askChangedFile(const QString& fileName)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("提示"));
    box.setText(QStringLiteral("文件“%1”已被其他程序修改。").arg(fileName));
    box.setInformativeText(QStringLiteral("覆盖将丢失其他程序所做的修改。您希望如何保存？"));
    QPushButton* overwrite = box.addButton(QStringLiteral("覆盖"), QMessageBox::DestructiveRole);
    QPushButton* saveAs = box.addButton(QStringLiteral("另存为..."), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Enter chooses "另存为..." rather than overwriting, so overwriting always takes a deliberate
    // click.
    box.setDefaultButton(saveAs);
    box.setEscapeButton(cancel);
    box.exec();
    // When the box is closed with Escape, clickedButton() is the cancel button, which falls
    // through to CancelChangedFileSave.
    if (box.clickedButton() == overwrite)
        return OverwriteChangedFile;
    if (box.clickedButton() == saveAs)
        return SaveChangedFileAs;
    return CancelChangedFileSave;
}

QString WSWidgetPrompt::askPassword(const QString& title, const QString& label, bool* ok)
{
    QInputDialog dialog;
    dialog.setWindowTitle(boxTitle(title));
    dialog.setLabelText(label);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    // No input method may see, complete or recase what is typed.
    dialog.setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // ok may be null when the caller needs only the text. A cancelled dialog returns a null string
    // either way.
    if (ok)
        *ok = accepted;
    return accepted ? dialog.textValue() : QString();
}

void WSWidgetPrompt::warn(const QString& text)
{
    // The title is always "提示". warning() is the variant that takes a caller's title.
    QMessageBox::warning(nullptr, QStringLiteral("提示"), text);
}

// Return codes depend on the kind. SaveDiscardCancel gives 0 for save, 1 for discard and 2 for
// anything else. Question and HeaderQuestion give 0 for the OK button and 1 otherwise. All other
// kinds always give 1.
int WSWidgetPrompt::messageBox(MessageKind kind, const QString& title, const QString& text)
{
    QMessageBox box;
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    if (kind == SaveDiscardCancel) {
        // This box shows only its informative text; the title is not part of it.
        box.setWindowTitle(boxTitle(QString()));
        box.setIcon(QMessageBox::NoIcon);
        box.setInformativeText(text);
        QPushButton* save = box.addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(QStringLiteral("不保存"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == save)
            return 0;
        if (box.clickedButton() == discard)
            return 1;
        return 2;
    }

    box.setWindowTitle(boxTitle(title));
    box.setText(text);
    switch (kind) {
    case Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    // Question, HeaderQuestion and any kind not listed above get the question icon.
    default:
        box.setIcon(QMessageBox::Question);
        break;
    }
    // For HeaderQuestion, the accepting button reads "替换现有的" ("replace the existing one").
    QPushButton* ok = box.addButton(kind == HeaderQuestion ? QStringLiteral("替换现有的") : QStringLiteral("确定"),
                                    QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    if (kind == Question || kind == HeaderQuestion) {
        QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == ok ? 0 : 1;
    }
    // Kinds that only inform have a single button, so both Enter and Escape close the box with it.
    box.setEscapeButton(ok);
    box.exec();
    return 1;
}

void WSWidgetPrompt::warning(const QString& title, const QString& text)
{
    QMessageBox::warning(nullptr, boxTitle(title), text);
}
