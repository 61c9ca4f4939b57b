#pragma once

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <mutex>

#include "WSDocument.h"

struct fz_context;

// The process-wide owner of the MuPDF base context and the registry of open documents.
class WSMupdfManager : public QObject
{
    Q_OBJECT
public:
    static WSMupdfManager* instance();
    ~WSMupdfManager() override;

    Q_INVOKABLE WSDocument* addDocument(QUrl url);
    Q_INVOKABLE void updateDocument(QUrl oldUrl, QUrl newUrl);
    Q_INVOKABLE WSDocument* getDocWithFileUrl(QUrl url);
    Q_INVOKABLE void closeDocument(QUrl url);
    Q_INVOKABLE void closeAllDocuments();
    Q_INVOKABLE bool docHaveUnsavedData(QUrl url);
    // The unsaved-documents prompt over every open document; true lets the caller close.
    Q_INVOKABLE bool checkAllDoc();
    // The same prompt over the given registry keys only (the documents a closing window alone shows).
    Q_INVOKABLE bool checkDocuments(const QStringList& keys);
    Q_INVOKABLE int saveDoc(QUrl url);
    Q_INVOKABLE void handleFile(QUrl path);

    // New PDF files made without opening a document (main thread, base context). Every file is
    // written whole or not at all.
    // One page per picture, each page the picture's pixel size in points: 0 written, -1 an empty
    // list or a failed write, -2 a picture that cannot be read (nothing is written).
    Q_INVOKABLE int imgToPDF(QStringList imgPaths, QString outPutPath);
    // One empty A4 page: 0, or -1 when the file cannot be written.
    Q_INVOKABLE int emptyToPDF(QString outPutPath);
    // Plain text laid out on A4 pages: 0 written, -1 empty content or path (or content without any
    // line to place) or a failed write.
    Q_INVOKABLE int textToPDF(QString content, QString outPutPath);
    // Every page of each input (file URLs or local paths) in list order: 0 written, -1 failure
    // (also lists of different lengths), -5 a wrong password.
    Q_INVOKABLE int mergeDocuments(QStringList docPaths, QStringList pwds, QString outPutPath);
    // Why the last conversion or merge failed, naming the file, for the caller's message; empty
    // after a success.
    Q_INVOKABLE QString lastConversionError() const { return m_conversionError; }

    // The manager's copy of the font-file cache: a resource copied to a real file MuPDF can read.
    QString getFontFileCachePath(QString resourcePath);

    fz_context* baseContext() const { return base_context; }
    void releaseDocument(const QString& path);
    QStringList registeredPaths() const { return documentRegistry.keys(); }

    static void lock(void* user, int lock);
    static void unlock(void* user, int lock);

signals:
    void errorOccurred(QString errorMessage);
    void fileOpened(QUrl filePath);

private:
    explicit WSMupdfManager(QObject* parent = nullptr);
    void initializeContext();
    void fin_base_context();
    // True while a tab of some window still shows the file (asked of the application).
    bool isShownInAnyTab(const QString& key) const;

    static fz_context* base_context;
    static std::mutex mutexes[3];

    QMap<QString, WSDocument*> documentRegistry;
    QString m_conversionError;
};
