#pragma once

#include <QObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The menu bar's file dialogs ("选择文件" to open one PDF file, "保存文件" to save one), as
// local-file URLs; an empty URL means cancelled. The dialogs themselves sit behind Backend so
// tests answer them without a modal window.
class WSFileDialogHelper : public QObject
{
    Q_OBJECT

public:
    class Backend
    {
    public:
        virtual ~Backend() = default;
        // Local paths in and out; an empty result means cancelled.
        virtual QString openFile(const QString& title, const QString& folder, const QString& filter);
        virtual QString saveFile(const QString& title, const QString& preset, const QString& filter);
        // Several files at once; an empty list means cancelled.
        virtual QStringList openFiles(const QString& title, const QString& folder, const QString& filter);
    };

    static WSFileDialogHelper* instance();
    // Replaces the dialogs (tests); the caller keeps ownership; nullptr restores Qt's dialogs.
    static void setBackend(Backend* backend);

    static QString pdfFilter() { return QStringLiteral("PDF 文件 (*.pdf)"); }
    // The inputs of a new PDF file: PDF files and the pictures this system converts.
    static QString pdfOrPictureFilter()
    {
        return QStringLiteral("PDF 或图片文件 (*.pdf *.png *.jpg *.jpeg *.bmp *.gif *.tif *.tiff *.webp *.heic)");
    }
    // Every picture format Qt reads here ("Images (*.png *.jpg ...)").
    static QString imageFilter();

    // folder: a folder or file path/URL the dialog starts in (may be empty).
    Q_INVOKABLE QUrl getOpenFileUrl(const QString& folder = QString());
    // PDF files and pictures to create a new PDF file from or to merge, in the order chosen.
    Q_INVOKABLE QList<QUrl> getOpenFileUrls(const QString& folder = QString());
    // preset: the file (or folder) the dialog proposes, as a path or URL.
    Q_INVOKABLE QUrl getSaveFileUrl(const QString& preset = QString());
    // "选择 图片": one picture file to place on a page.
    Q_INVOKABLE QUrl getOpenImageUrl(const QString& folder = QString());
    // "选择文件": a picture of a signature to upload.
    Q_INVOKABLE QUrl getOpenSignImageUrl(const QString& folder = QString());

private:
    explicit WSFileDialogHelper(QObject* parent = nullptr);
    static QString toLocal(const QString& pathOrUrl);
};
