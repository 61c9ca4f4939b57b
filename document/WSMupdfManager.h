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
};
