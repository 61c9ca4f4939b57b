#pragma once

#include <QHash>
#include <QSet>
#include <QImage>
#include <QList>
#include <QColor>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRecursiveMutex>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QThread>
#include <QUrl>
#include <QVariantList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "items/AnnotationImport.h"
#include "items/ItemColors.h"
#include "items/ItemStore.h"
#include "pages/DocumentLoader.h"
#include "passwords/DocumentPasswords.h"
#include "passwords/PasswordRewrite.h"
#include "save/DocumentSaver.h"
#include "save/FileWatch.h"
#include "save/SaveFonts.h"
#include "pages/PageImageCache.h"
#include "pages/PageRenderer.h"
#include "pages/PageOperations.h"
#include "pages/PageTable.h"
#include "pages/PageWalk.h"
#include "text/DocumentFind.h"
#include "text/PageSearch.h"
#include "text/PageTextLists.h"
#include "text/PageTextReader.h"
#include "text/PageTextStore.h"
#include "WSFileStamp.h"
#include "WSSignType.h"
#include "ZIDedOutlineModel.h"
#include "items/WSItemInterface.h"

class FoundAnnotations;

struct fz_context;
struct fz_document;
struct fz_page;
struct pdf_annot;
struct pdf_document;
struct pdf_obj;

// One open PDF file: its MuPDF document, page geometry, outline, passwords and (in the files
// beside this one) rendering, text, items, tool state and saving.
class WSDocument : public WSItemInterface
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
    // The find panel's state: a search under way, the hits found so far and the one shown.
    Q_PROPERTY(bool searching READ isSearching NOTIFY searchStateChanged)
    Q_PROPERTY(int searchHitCount READ searchHitCount NOTIFY searchStateChanged)
    Q_PROPERTY(int searchIndex READ searchIndex NOTIFY searchStateChanged)
    // Why the last search was refused (the find panel shows it); empty otherwise.
    Q_PROPERTY(QString searchMessage READ searchMessage NOTIFY searchStateChanged)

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
    Q_INVOKABLE void clearImgCache()
    {
        outlineModelInstance = nullptr;
        m_renderer.clear();
    }

    // Page geometry.
    Q_INVOKABLE QSizeF getPageSize(int pageIndex);
    Q_INVOKABLE int getPageCount();
    Q_INVOKABLE float getMaxWidth();
    Q_INVOKABLE float getMaxHeight();
    void loadPageSize();
    // The loaded MuPDF page of an index (loaded on first use, then kept); null out of range.
    fz_page* getPage(int pageIndex);
    // What is known right after opening, before the walk of a long document's page tree has
    // ended: the count the file claims and, for pages not reached yet, page 1's size. For what
    // runs at open before the first image (the page layout, the page number label); they never
    // finish the walk. getPageCount() and getPageSize() finish it first (on the main thread).
    Q_INVOKABLE int provisionalPageCount();
    Q_INVOKABLE QSizeF provisionalPageSize(int pageIndex);
    // True while the page tree walk of a long document is still under way.
    bool pageWalkPending() const { return m_pageWalk.pending(); }

    // Outline.
    QList<std::shared_ptr<ZIDedOutlineModel::OutlineItem>> wsGetOutline();
    Q_INVOKABLE ZIDedOutlineModel* outlineModel();
    // The pages may have moved, been added or removed: the outline model last handed to a view
    // (which keeps it) is filled again from the document, so its bookmarks lead to the pages they
    // now name, and serves the next request. Nothing when no view asked for one. Main thread.
    void refreshShownOutline();

    Q_INVOKABLE bool isFileCreatFromClipBoard();
    QString selectedText() const { return m_find.selectedText(); }
    Q_INVOKABLE void setSelectedText(QString& str) { m_find.setSelectedText(str); }

    // Dirty test: anything the next save would write.
    Q_INVOKABLE bool haveSignData() { return m_saver.isDirty(); }
    // What saveDocument and saveDocumentAs answer.
    enum SaveResult { SaveOk = 0,
                      SaveNothing = -1,
                      // The user cancelled a question the save asked (where to save, whether
                      // to overwrite a file another program changed): nothing failed.
                      SaveCancelled = -2,
                      SaveReplaceFailed = -9,
                      SaveAsMoveFailed = -10 };
    Q_ENUM(SaveResult)
    // Writes every pending edit into the file (or the save-as target) and reloads it.
    Q_INVOKABLE int saveDocument() { return m_saver.save(); }
    // Saves into the file named by a file URL; other text gives a plain save.
    Q_INVOKABLE int saveDocumentAs(QString fileUrl) { return m_saver.saveAs(fileUrl); }
    // The save's state (the page changes since the last load) and its machinery.
    DocumentSaver& saver() { return m_saver; }
    // Drops every pending edit.
    Q_INVOKABLE void clearAllSignData();

    // Password state.
    Q_INVOKABLE bool isEncrypted() const { return m_passwords.encrypted(); }
    Q_INVOKABLE QString openPassword() const { return m_passwords.open(); }
    Q_INVOKABLE QString editPassword() const { return m_passwords.edit(); }
    bool haveOpenPassword() const { return m_passwords.haveOpen(); }
    bool haveEditPassword() const { return m_passwords.haveEdit(); }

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
        m_text.store().resetEpoch(m_contentEpoch);
    }
    static quint64 nextEpoch();
    // The bytes the document was last loaded from.
    const QByteArray& fileBytes() const { return m_fileBytes; }

    // ---- Rendering, the page-image cache, page text and search ----
    // Page images and their cache: the render worker and the page item call it directly.
    PageRenderer& renderer() { return m_renderer; }
    // The views' calls into it (see PageRenderer), and those tests make on the document.
    Q_INVOKABLE void setPageItemKinds(const QList<int>& kinds) { m_renderer.setPageItemKinds(kinds); }
    Q_INVOKABLE QString createUniqueTempDirForFilePath(bool isTmp) { return m_renderer.cacheFolder(isTmp); }
    Q_INVOKABLE QString getImageCachePath(int pageNum, float scale, bool isThum, float width, float height, float pdfX, float pdfY) { return m_renderer.cachePath(pageNum, scale, isThum, width, height, pdfX, pdfY); }
    Q_INVOKABLE QImage getCachedPageImage(int pageNumber, float scale, bool isThumb, float width, float height, float pdfX, float pdfY, float pdfWidth, float pdfHeight) { return m_renderer.getCachedPageImage(pageNumber, scale, isThumb, width, height, pdfX, pdfY, pdfWidth, pdfHeight); }
    Q_INVOKABLE QImage renderPageToImage(int pageNumber, double scale = 0, bool isThumb = false, float width = 0, float height = 0, float pdfX = 0, float pdfY = 0, float pdfWidth = 0, float pdfHeight = 0) { return m_renderer.renderPageToImage(pageNumber, scale, isThumb, width, height, pdfX, pdfY, pdfWidth, pdfHeight); }
    Q_INVOKABLE void deleteFile(QString path) { m_renderer.deleteFile(path); }
    Q_INVOKABLE QString previewImageUrl(int page, float scale, bool isThumb, int width, int height, bool fresh) { return m_renderer.previewImageUrl(page, scale, isThumb, width, height, fresh); }
    PageImageCache& pageImageCache() { return m_renderer.cache(); }
    using RenderOutcome = PageRenderer::RenderOutcome;
    RenderOutcome renderCached(int pageNumber, float scale, bool isThumb, float width, float height, float pdfX, float pdfY, float pdfWidth, float pdfHeight, quint64 epoch, bool hold = false) { return m_renderer.renderCached(pageNumber, scale, isThumb, width, height, pdfX, pdfY, pdfWidth, pdfHeight, epoch, hold); }
    // For the page item's paint, which runs while the main thread (the only writer of the page
    // tables) is blocked: no document lock, so painting never waits for the render worker.
    int pageCountForPaint() const { return fzDocument && m_isOpened ? m_pageTable.known() : 0; }
    QSizeF pageSizeForPaint(int page) const { return fzDocument ? m_pageTable.size(page) : QSizeF(-1, -1); }
    // Called at the start of every document's destruction (the render worker drops the
    // document's queued requests there and waits for the one it is running).
    static void setDestroyHook(void (*hook)(WSDocument*));
    // Page text (see PageTextReader).
    QString tryLoadTextInfo(fz_context* ctx, int page) { return m_text.tryLoad(ctx, page); }
    void loadTextInfo(int page) { m_text.load(page); }
    PageTextSnapshot pageText(int page) const { return m_text.page(page); }
    PageTextSnapshot ensurePageText(int page) { return m_text.ensure(page); }

    // Search and the mouse text selection (the state and its logic: DocumentFind).
    Q_INVOKABLE void search(QString text);
    bool isSearching() const { return m_find.isSearching(); }
    int searchHitCount() const { return int(m_find.hits().size()); }
    int searchIndex() const { return m_find.currentIndex(); }
    QString searchMessage() const { return m_find.message(); }
    void waitForSearch()
    {
        // The search follows the walk of a long document's page tree, which goes on in slices of
        // this thread's event loop: it is finished first, or the wait would never end.
        finishPageWalk();
        m_find.wait();
    }
    Q_INVOKABLE void nextSearchResult() { m_find.next(); }
    Q_INVOKABLE void previousSearchResult() { m_find.previous(); }
    Q_INVOKABLE void clearSearch() { m_find.clear(); }
    // The hits, the hit shown and the selected characters (the page view's overlays, tests).
    const DocumentFind& find() const { return m_find; }
    void setTextSelection(int page, const QList<SelectedChar>& chars);
    // A selection that runs over several pages (page index -> characters in text order).
    void setTextSelection(const QMap<int, QList<SelectedChar>>& pages);
    bool clearTextSelection(int page) { return m_find.clearSelection(page); }

    PageTextStore& pageTextStore() { return m_text.store(); }
    // ---- end of rendering, page-image cache, page text and search ----

    // The save's font helpers (see SaveFonts).
    static QString getFontFileCachePath(const QString& path) { return SaveFonts::getFontFileCachePath(path); }
    static bool containsChineseText(const QString& text) { return SaveFonts::containsChineseText(text); }
    // The items, the gestures that make them, the selection and replies: see WSItemInterface.

    // ---- Annotation import (the import itself: AnnotationImport) ----
    void get_annotations() { m_import.all(); }
    void ensurePageImported(int pageNumber) { m_import.ensurePage(pageNumber); }
    void finishImport() { m_import.finish(); }
    bool isImportPending() const { return m_import.pending(); }
    // The annotation (or widget) with this object number on the page, or null.
    pdf_annot* findAnnot(int objNum, int page);
    pdf_annot* findWidget(int objNum, int page);
    // ---- end of annotation import ----

signals:
    // The edit menu's paste, copy and cut, for the on-page text editor that has the focus.
    void pasteContentToFocusTextInput(const QString& content);
    void copySelectText();
    void cutSelectText();
    void searchResultLocated(int page, QRectF rect);
    void searchCleared();
    void searchStateChanged();
    // A drag selection starts (true) or ends (false) on a page; the other pages drop theirs.
    void isSelectText(int page, bool isSelect);
    // Every page that is not being dragged over drops its text selection.
    void unSelectText();
    void errorOccurred(QString errorMessage);
    // A failure the reader shows the user: the first page that cannot be shown (it cannot be
    // loaded or drawn), once per document, so a damaged file does not raise one box per page.
    // Emitted on the document's thread; the failure itself also reaches errorOccurred.
    void pageFailureNotice(QString message);
    void saveChanged();
    // A save is about to write the document: text typed into an editor and not yet published
    // is stored now, so the save takes it instead of dropping it.
    void aboutToSave();
    void documentOpened(bool success);
    void selectedTextChanged();
    // The selected characters changed on some pages.
    void textSelectionChanged();

protected:
    void dropPages();
    // clearAllSignData without the page images: the items and every record of edits go.
    void resetItemsAndEdits();
    // resetItemsAndEdits without the items: the page flags, rotations, header and watermark state.
    void resetEdits();

public:
    // Core members.
    QString filePath;
    QPointer<ZIDedOutlineModel> outlineModelInstance;
    // The model last handed out; clearing the caches forgets outlineModelInstance, not this.
    QPointer<ZIDedOutlineModel> outlineModelShown;

    // ---- The file on disk (see FileWatch) ----
public:
    bool fileChangedOnDisk() const { return m_fileWatch.changedOnDisk(); }
    bool confirmReplacingFile() { return m_fileWatch.confirmReplacing(); }

signals:
    // The file changed on disk behind the document's back: reloaded when nothing was pending,
    // otherwise the user was told and the edits stay.
    void fileChangedOnDiskNoticed(bool reloaded);
    // Emitted right before the pageCountChanged of such a reload: it is no page operation, so
    // the page views keep their zoom and place.
    void reloadedFromDisk();

private:
    friend class FileWatch;
    FileWatch m_fileWatch { *this };
    // ---- end of the file on disk ----

    // ---- Passwords and permissions (WSDocument_passwords.cpp) ----
public:
    // Whether text is the open (user) password, or the edit (owner) password; tested on a
    // scratch copy, so the document in use keeps its decryption state.
    Q_INVOKABLE bool authOpenPWD(QString open);
    Q_INVOKABLE bool authEditPWD(QString edit);
    // The editing gate: asks once for a missing edit password and remembers a correct one.
    Q_INVOKABLE bool editPermissionCheck();
    // The same gate without a dialog.
    Q_INVOKABLE bool editPermissiOnlyCheck();
    // Rewrites the file without its open (1) or edit (2) password.
    Q_INVOKABLE bool clearPWD(int clearType) { return m_passwordRewrite.clear(clearType); }
    // Rewrites the file with a new open password (first argument) or edit password (second).
    Q_INVOKABLE bool resetPWD(QString openPWD, QString editPWD) { return m_passwordRewrite.reset(openPWD, editPWD); }
signals:
    // The menu asks for the password window of the active document.
    void pwdSet();

private:
    // The passwords of the file as this session knows them.
    DocumentPasswords m_passwords;
    // Rewriting the file with new protection, and the password tests on a scratch copy.
    friend class PasswordRewrite;
    PasswordRewrite m_passwordRewrite { *this };

    // Headers, footers and watermarks: the QML interface is WSStampInterface's, the logic StampEditor's.
    friend class StampEditor;

    // ---- Page operations (the operations themselves: PageOperations) ----
public:
    // Page sets of rotation and cropping over a 0-based index range.
    enum PageSetType { EvenIndices = 0,
                       OddIndices = 1,
                       AllIndices = 2 };
    Q_ENUM(PageSetType)

    Q_INVOKABLE int getPageRotate(int pageNumber) { return m_pageTable.rotation(pageNumber); }
    Q_INVOKABLE void updatePageRotate(int startPage, int endPage, int type, int rotate) { m_pageOps.rotate(startPage, endPage, type, rotate); }
    Q_INVOKABLE void cropPage(int startPage, int endPage, int pageType, float xScale, float yScale, float widthScale, float heightScale) { m_pageOps.crop(startPage, endPage, pageType, xScale, yScale, widthScale, heightScale); }
    Q_INVOKABLE void deletePage(int startPage, int endPage) { m_pageOps.remove(startPage, endPage); }
    Q_INVOKABLE void addBlankPage(int pageNum, int type, QSize pageSize) { m_pageOps.addBlank(pageNum, type, pageSize); }
    Q_INVOKABLE int insertDocToCurrentDoc(QUrl srcDocUrl, int insert_at) { return m_pageOps.insertDocument(srcDocUrl, insert_at); }
    Q_INVOKABLE int compressDoc(QUrl saveDocUrl, float quality) { return m_pageOps.compress(saveDocUrl, quality); }

signals:
    void pageCountChanged();
    void pageRotateChanged();
    void cropPageFinished();
    void deletePageClick();

private:
    friend class PageOperations;
    PageOperations m_pageOps { *this };

public:
    using SignDataList = ItemStore::List;
    // Slots of the page list (one per page once open). Main thread, or under documentLock().
    int loadedPageSlots() const { return m_pageTable.slotCount(); }

private:
    // ---- Shared with the render worker and the Qt Quick render thread ----
    // MuPDF's document and the context it was opened with: any thread, under documentLock()
    // (other threads call MuPDF with a clone of fzContext).
    fz_document* fzDocument = nullptr;
    fz_context* fzContext = nullptr;
    // The page table (count, sizes, loaded pages, page objects): written by the main thread
    // under documentLock(); the render thread reads count and sizes through the ...ForPaint
    // accessors.
    PageTable m_pageTable;

    // The walk of a long document's page tree, and the import of the file's annotations.
    friend class PageWalk;
    friend class AnnotationImport;
    PageWalk m_pageWalk { *this };
    AnnotationImport m_import { *this };
    void finishPageWalk() { m_pageWalk.finish(); }
    void cancelPageWalk() { m_pageWalk.cancel(); }
    // The page count without finishing the walk, for work any thread does at open.
    int knownPageCount() const { return m_pageTable.known(); }
    // Page text: published snapshots any thread reads (their store locks itself).
    friend class PageTextReader;
    PageTextReader m_text { *this };

    // The save and the page changes it reads. Main thread.
    friend class DocumentSaver;
    DocumentSaver m_saver { *this };

    // Parts of WSItemInterface: their mutators check the thread (the selection also reaches
    // the store).
    friend class PageItems;
    friend class ItemSelection;

    // Checks (in debug builds) that a main-thread-only mutator runs on the document's thread.
    void assertMainThread() const
    {
        Q_ASSERT_X(QThread::currentThread() == thread(), "WSDocument", "called off the document's thread");
    }

    bool m_isOpened = false;
    QByteArray m_fileBytes;
    // Reading the file and (re)loading the MuPDF document from bytes. Main thread.
    friend class DocumentLoader;
    DocumentLoader m_loader { *this };
    std::atomic<quint64> m_contentEpoch { nextEpoch() };
    mutable QRecursiveMutex m_docLock;
    // Page images and their cache: the render worker and the render thread read it (see
    // PageRenderer); it guards filePath for them with a mutex of its own.
    friend class PageRenderer;
    PageRenderer m_renderer { *this };
    // Drops the cached images of these pages only (and outdates renderings under way).
    void clearImgCachePages(const QSet<int>& pages)
    {
        outlineModelInstance = nullptr;
        m_renderer.clearPages(pages);
    }
    // The find panel's search and the mouse text selection. Main thread; the render thread reads
    // the hits and the selection while the main thread is blocked. Declared after what its
    // search worker reads, so it is destroyed (and the worker ended) first.
    DocumentFind m_find;
};
