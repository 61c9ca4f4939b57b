#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>

#include "PageImageCache.h"
#include "PageSearch.h"
#include "PageTextStore.h"
#include "ZIDedOutlineModel.h"

struct fz_context;
struct fz_document;
struct fz_page;

// One open PDF file: its MuPDF document, page geometry, outline, passwords and (in the files
// beside this one) rendering, text, items, tool state and saving.
class WSDocument : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOpened READ isOpened NOTIFY documentOpened)
    Q_PROPERTY(QString filePath READ getFilePath WRITE setFilePath NOTIFY documentOpened)
    Q_PROPERTY(bool encrypted READ isEncrypted NOTIFY documentOpened)
    Q_PROPERTY(QString openPWD READ openPassword NOTIFY documentOpened)
    Q_PROPERTY(QString editPWD READ editPassword NOTIFY documentOpened)
    Q_PROPERTY(bool haveOpenPWD READ haveOpenPassword)
    Q_PROPERTY(bool haveEditPWD READ haveEditPassword)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectedTextChanged)

public:
    // What openDocument answers: MuPDF's authentication result, or -1.
    enum OpenResult {
        OpenFailed = -1,
        OpenNeedsPassword = 0,
        OpenNoPassword = 1,
        OpenUserPassword = 2,
        OpenOwnerPassword = 4,
        OpenBothPasswords = 6
    };
    Q_ENUM(OpenResult)

    WSDocument(fz_context* ctx, QObject* parent);
    ~WSDocument() override;

    // Opening, reopening, closing.
    Q_INVOKABLE int openDocument(QUrl url, QString filePWD);
    Q_INVOKABLE void reopenDocument();
    Q_INVOKABLE void closeDocument();
    Q_INVOKABLE void clearImgCache();

    // Page geometry.
    Q_INVOKABLE QSizeF getPageSize(int pageIndex);
    Q_INVOKABLE int getPageCount();
    Q_INVOKABLE float getMaxWidth();
    Q_INVOKABLE float getMaxHeight();
    void loadPageSize();
    // The loaded MuPDF page of an index (loaded on first use, then kept); null out of range.
    fz_page* getPage(int pageIndex);

    // Outline.
    QList<std::shared_ptr<ZIDedOutlineModel::OutlineItem>> wsGetOutline();
    Q_INVOKABLE ZIDedOutlineModel* outlineModel();

    Q_INVOKABLE bool isFileCreatFromClipBoard();
    QString selectedText() const { return m_selectedText; }
    Q_INVOKABLE void setSelectedText(QString& str);

    // Dirty test: anything the next save would write.
    Q_INVOKABLE bool haveSignData();
    // Writes the pending edits into the file; < 0 on failure.
    Q_INVOKABLE int saveDocument();
    // Drops every pending edit.
    Q_INVOKABLE void clearAllSignData();

    // Password state.
    Q_INVOKABLE bool isEncrypted() const { return encrypted; }
    Q_INVOKABLE QString openPassword() const { return openPWD; }
    Q_INVOKABLE QString editPassword() const { return editPWD; }
    bool haveOpenPassword() const { return haveOpenPWD; }
    bool haveEditPassword() const { return haveEditPWD; }

    bool isOpened() const { return m_isOpened; }
    QString getFilePath() const { return filePath; }
    void setFilePath(const QString& path);

    // MuPDF access for the engine, the render worker and tests. Every MuPDF call on this
    // document runs with documentLock() held.
    fz_context* context() const { return fzContext; }
    fz_document* document() const { return fzDocument; }
    QRecursiveMutex& documentLock() const { return m_docLock; }
    // Raised whenever the pages change, so results computed for an older state are dropped.
    quint64 contentEpoch() const { return m_contentEpoch.load(); }
    // Also drops the extracted page text, which belongs to the old state.
    // Epochs are unique across all documents of the process, so a result can never be taken
    // for another document's that happens to live at the same address.
    void bumpContentEpoch()
    {
        m_contentEpoch = nextEpoch();
        textInfo.resetEpoch(m_contentEpoch);
    }
    static quint64 nextEpoch();
    // The bytes the document was last loaded from.
    const QByteArray& fileBytes() const { return m_fileBytes; }


    // ---- Rendering, the page-image cache, page text and search ----
    // The cache folder of this document ("/reader", or "/tmpFile" when isTmp); "" on failure.
    Q_INVOKABLE QString createUniqueTempDirForFilePath(bool isTmp);
    Q_INVOKABLE QString getImageCachePath(int pageNum, float scale, bool isThum, float width, float height, float pdfX,
                                          float pdfY);
    // The cached image, else a fresh rendering that is also written to the cache.
    Q_INVOKABLE QImage getCachedPageImage(int pageNumber, float scale, bool isThumb, float width, float height,
                                          float pdfX, float pdfY, float pdfWidth, float pdfHeight);
    // Renders without touching the cache (scale takes no part in it).
    Q_INVOKABLE QImage renderPageToImage(int pageNumber, double scale = 0, bool isThumb = false, float width = 0,
                                         float height = 0, float pdfX = 0, float pdfY = 0, float pdfWidth = 0,
                                         float pdfHeight = 0);
    Q_INVOKABLE QString saveImageToFile(QImage image, int pageNum, float scale, bool isThumb, float width, float height,
                                        float pdfX, float pdfY);
    Q_INVOKABLE void deleteFile(QString filePath);
    PageImageCache& pageImageCache() { return m_pageImageCache; }
    // For the page item's paint, which runs while the main thread (the only writer of the page
    // tables) is blocked: no document lock, so painting never waits for the render worker.
    int pageCountForPaint() const
    {
        if (!fzDocument || !m_isOpened)
            return 0;
        return pageCountCache > 0 ? pageCountCache : int(pageSizes.size());
    }
    QSizeF pageSizeForPaint(int page) const { return fzDocument ? pageSizes.value(page, QSizeF(-1, -1)) : QSizeF(-1, -1); }
    // Called at the start of every document's destruction (the render worker drops the
    // document's queued requests there and waits for the one it is running).
    static void setDestroyHook(void (*hook)(WSDocument*));

    // What a render request gets: the image, and whether it is still current.
    struct RenderOutcome {
        QImage image;
        bool stale = false;  // the document changed meanwhile: neither cache nor draw it
        bool failed = false; // not open, out of range or a MuPDF error
    };
    // getCachedPageImage for a request made at content epoch `epoch`; text is not extracted here
    // (the worker extracts it after it has delivered the image).
    RenderOutcome renderCached(int pageNumber, float scale, bool isThumb, float width, float height, float pdfX,
                               float pdfY, float pdfWidth, float pdfHeight, quint64 epoch);

    // Extracts the page's text into textInfo unless it is there (ctx: a clone of the caller's).
    void tryLoadTextInfo(fz_context* ctx, int page);
    // Extracts again with a clone of its own and without the page-box filter.
    void loadTextInfo(int page);
    // The page's text snapshot (null when not extracted yet).
    PageTextSnapshot pageText(int page) const { return textInfo.page(page); }

    Q_INVOKABLE void search(QString text);
    Q_INVOKABLE void nextSearchResult();
    Q_INVOKABLE void previousSearchResult();
    Q_INVOKABLE void clearSearch();
    void gotoSearchResult(int index);

    // Extracted page text, published page by page.
    PageTextStore textInfo;
    // The last search's hits, page order then hit order.
    QList<SearchHit> searchResults;
    // The mouse text selection: page index -> selected characters in text order.
    QMap<int, QList<SelectedChar>> selectedChars;
    // ---- end of rendering, page-image cache, page text and search ----

signals:
    void searchResultLocated(int page, QRectF rect);
    void searchCleared();
    void errorOccurred(QString errorMessage);
    void saveChanged();
    void documentOpened(bool success);
    void selectedTextChanged();
    void signDataChanged(int page);

protected:
    // Loads bytes into a new MuPDF document; null (with the reason logged) when MuPDF refuses.
    fz_document* openFromBytes(const QByteArray& bytes, const QString& typeHint);
    void dropPages();
    bool readFileBytes(const QString& path, QByteArray* bytes) const;

public:
    // Core members.
    QString searchText;
    int currentSearchIndex = -1;
    fz_document* fzDocument = nullptr;
    fz_context* fzContext = nullptr;
    int pageCountCache = 0;
    bool encrypted = false;
    QString openPWD;
    QString editPWD;
    bool haveEditPWD = false;
    bool haveOpenPWD = false;
    QString filePath;
    QString tempFilePath;
    QString saveAsPath;
    QHash<int, QSizeF> pageSizes;
    float maxPageWidth = 0;
    float maxPageHeight = 0;
    // One entry per page; an entry stays null until getPage() loads it.
    QList<fz_page*> loadedPages;
    QPointer<ZIDedOutlineModel> outlineModelInstance;
    bool haveOriginWater = false;
    bool haveOriginHeader = false;
    bool pagesDeleted = false;
    bool pagesCropped = false;
    bool blankPageAdded = false;

private:
    bool m_isOpened = false;
    QString m_selectedText;
    QByteArray m_fileBytes;
    std::atomic<quint64> m_contentEpoch { nextEpoch() };
    mutable QRecursiveMutex m_docLock;
    // Guards filePath for the cache-path readers (worker, render thread), which must not wait
    // for the document lock.
    mutable QMutex m_pathMutex;
    PageImageCache m_pageImageCache;
    // Renders one page or tile without the cache; with epoch set, an older epoch yields *stale.
    QImage renderImage(int pageNumber, bool isThumb, float width, float height, float pdfX, float pdfY, float pdfWidth,
                       float pdfHeight, const quint64* epoch, bool* stale);
};
