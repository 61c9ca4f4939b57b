#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>

class QPrinter;
class WSPrintJob;

// File, folder and clipboard services for the views and native code. Files travel in two
// forms, file-URL text (what QML passes around, and the recent-files key) and local paths;
// every operation accepts both and tells them apart by the prefix "file:///". Conversions go
// through WSPathKey so tabs, the document registry and the recent-files store agree.
class WSFileHelper : public QObject
{
    Q_OBJECT
    // A print is being rendered (one at a time for the whole application).
    Q_PROPERTY(bool printing READ isPrinting NOTIFY printingChanged)
public:
    enum FileType { Unsupported = 0,
                    Pdf = 1,
                    Pic = 2,
                    Office = 3,
                    WsAndOdf = 4,
                    Ofd = 5 };
    Q_ENUM(FileType)

    static WSFileHelper* instance();

    // Path forms and names.
    Q_INVOKABLE QString getLocalPath(QString path) const;
    // The file-URL text of a path (the recent-files key); empty when the text names no
    // absolute local path.
    Q_INVOKABLE QString getAbsolutePath(QString path) const;
    Q_INVOKABLE QString processFilePath(QVariant path) const;
    Q_INVOKABLE QString getFileName(QString path) const;
    Q_INVOKABLE QString getBaseName(QString path) const;
    Q_INVOKABLE QString getSuffix(QString path) const;
    Q_INVOKABLE QString getPdfFilePath(QString path) const;
    Q_INVOKABLE QString getModifiedName(QString path) const;
    Q_INVOKABLE qint64 getFileSize(QString path) const;
    Q_INVOKABLE WSFileHelper::FileType getFileType(QString path) const;

    // Temporary paths, as file-URL text; the folder is made on the way.
    Q_INVOKABLE QString getTempMergeFilePath(QString fileName);
    Q_INVOKABLE QString getTempTransferFilePath(QString fileName);
    Q_INVOKABLE QString getSignTmplPath(QString tmplId);
    Q_INVOKABLE QString getSignTmplTempPath();

    // Files and folders.
    Q_INVOKABLE void clearAllTempFiles();
    // folder: "/tempMergeFiles" or "/tempTransferFiles" (any folder strictly inside the cache).
    Q_INVOKABLE void clearTempFiles(QString folder);
    Q_INVOKABLE void deleteTempFilePath(QString path);
    // Copies source over target without ever leaving target half-written or missing.
    Q_INVOKABLE bool moveFile(QString source, QString target);
    Q_INVOKABLE bool pathExists(QString path) const;
    Q_INVOKABLE bool fileIsExists(QString path) const;
    Q_INVOKABLE void removeThumbnailsForFiles(QStringList paths);
    Q_INVOKABLE void deletePdfThumbnails(QString path);
    Q_INVOKABLE void openLocalPath(QString path);
    // Where the save-as dialog starts: a file in one of the temporary folders is offered on the
    // Desktop instead, since those folders are emptied at the next start.
    Q_INVOKABLE QString adjustSavePath(QString path) const;
    // False for a target inside the temporary folders: the next start would delete it.
    Q_INVOKABLE bool isSaveTargetAllowed(QString path) const;
    // False only when the file loads and the password is wrong.
    Q_INVOKABLE bool checkFileOpenPWD(QString path, QString pwd) const;

    // Printing: the file as it is on disk (file-URL text or local path), through the print
    // dialog; the pages are rendered on a worker thread with printProgress, and printFinished
    // tells the result (a WSPrintJob::Result). Failures are shown to the user.
    Q_INVOKABLE void printPDF(QString filePath);
    Q_INVOKABLE void cancelPrint();
    bool isPrinting() const;
    QString lastPrintPath() const { return m_lastPrintPath; }
    // Stands in for the print dialog (tests): sets the printer up for a file of pageCount pages
    // and answers whether to print. An empty function restores the dialog.
    using PrintDialogRunner = std::function<bool(QPrinter* printer, int pageCount)>;
    static void setPrintDialogRunner(PrintDialogRunner runner);

    // Clipboard.
    Q_INVOKABLE bool isPasteEnabled() const;
    Q_INVOKABLE void copyToClipboard(QString text);
    Q_INVOKABLE QString getPasteContent() const;
    Q_INVOKABLE QVariantList getClipboardItems() const;

    // Native helpers shared with the document engine and the thumbnail provider.
    static QString cacheFolder();
    static QString tempMergeFolder();
    static QString tempTransferFolder();
    static QString thumbnailFolder();
    // True when the path lies in (or is) one of the two temporary folders emptied at start.
    static bool isTemporaryPath(const QString& path);
    // Lower-case hexadecimal MD5 of the local path's UTF-8 bytes: the thumbnail file prefix.
    static QString thumbnailKey(const QString& path);

signals:
    void printingChanged();
    void printProgress(int done, int total);
    void printFinished(int result, QString message);

private:
    explicit WSFileHelper(QObject* parent = nullptr);
    static QString localForm(const QString& path);

    QString m_lastPrintPath;
    WSPrintJob* m_printJob = nullptr;
};
