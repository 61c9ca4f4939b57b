#pragma once

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <atomic>
#include <mutex>
#include <thread>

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
    // The same merge on a thread of its own with a clone of the base context, so the window stays
    // responsive: 0 started (mergeProgress follows, then mergeFinished once), -1 refused (lists of
    // different lengths or empty, no context, or another merge still running).
    Q_INVOKABLE int startMergeDocuments(QStringList docPaths, QStringList pwds, QString outPutPath);
    // Pictures and texts turned into PDF files on the same background thread, one file per job,
    // so the window stays responsive. A job is a map: "kind" ("picture" or "text"), "source" (the
    // picture's local path, or the text) and "output" (a local path). 0 started (mergeProgress
    // follows, then conversionsFinished once), -1 refused (a malformed or empty list, no
    // context, or other background work still running).
    Q_INVOKABLE int startConversions(QVariantList jobs);
    // Stops the running background work between two pictures, texts or pages: a merge finishes
    // with -6 and nothing written, conversions with -6 and every file they made removed.
    Q_INVOKABLE void cancelMerge();
    Q_INVOKABLE bool isMerging() const { return m_merging; }
    // Why the last conversion or merge failed, naming the file, for the caller's message; empty
    // after a success.
    Q_INVOKABLE QString lastConversionError() const { return m_conversionError; }

    // Signature-template pictures in the local cache. saveSignTmpl makes sure the template's picture
    // is on disk (downloaded once) and then calls back with (true, 0, "", {savePath}); a failed
    // download, or a body that is not a picture, calls back with (false, -1, why, {}). The
    // callback is a QML function.
    Q_INVOKABLE void saveSignTmpl(QString imgUrl, QString tmplId, QVariant callback);
    using SignTmplDone = std::function<void(bool success, int code, const QString& msg, const QVariantMap& data)>;
    void saveSignTmpl(const QString& imgUrl, const QString& tmplId, SignTmplDone done);
    // Stores a PNG data URL as a new temporary template picture: its file URL text, "" when the data
    // is not a PNG picture or cannot be written.
    Q_INVOKABLE QString saveTempSignTmpl(QString base64Data);
    // Drops the cached pictures of templates that are not among tmplIds (deleted ones, or ones a
    // fresh list no longer has). A picture that an item of an open document shows, or one being
    // downloaded, stays.
    void keepSignTmplPictures(const QStringList& tmplIds);
    // Why a picture file cannot be used, in words for the user (the same checks as placing a
    // picture on a page); empty when it can.
    Q_INVOKABLE QString pictureProblem(QUrl picUrl) const;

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
    // The share of the running background work done, from 0 to 1 (a merge's inputs, then their
    // pages; conversions job by job), at most once per hundredth.
    void mergeProgress(qreal fraction);
    // The running merge ended: mergeDocuments' result, or -6 when it was cancelled (no output, no
    // temporary file). lastConversionError says why a merge failed.
    void mergeFinished(int result);
    // The running conversions ended: result 0 with one outcome per job in job order (a map of
    // "result", imgToPDF's or textToPDF's code, and "error", the reason of a failure), or -6 when
    // they were stopped (no outcome, no file left).
    void conversionsFinished(int result, QVariantList outcomes);

private:
    explicit WSMupdfManager(QObject* parent = nullptr);
    void initializeContext();
    void fin_base_context();
    // True while a tab of some window still shows the file (asked of the application).
    bool isShownInAnyTab(const QString& key) const;
    // Runs work on the background thread with a clone of the base context; finish gets its result
    // and error text on the main thread. -1 when other work still runs or no context exists.
    using BackgroundWork = std::function<int(fz_context* ctx, const std::atomic<bool>& cancel,
                                             const std::function<void(qreal)>& report, QString* error)>;
    int startBackground(BackgroundWork work, std::function<void(int result, const QString& error)> finish);

    static fz_context* base_context;
    static std::mutex mutexes[3];

    QMap<QString, WSDocument*> documentRegistry;
    QString m_conversionError;
    // The background work (merges, conversions): its thread (joined when it reports its end), its
    // stop request.
    std::thread m_mergeThread;
    std::atomic<bool> m_mergeCancel { false };
    bool m_merging = false;
    // Template pictures being downloaded (local path), with everyone waiting for each: a picture
    // asked for again meanwhile is fetched once.
    QMap<QString, QList<SignTmplDone>> m_signTmplDownloads;
};
