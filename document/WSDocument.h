#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <memory>

#include "ZIDedOutlineModel.h"

struct fz_context;
struct fz_document;
struct fz_page;
struct pdf_document;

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
    void setFilePath(const QString& path) { filePath = path; }

    // MuPDF access for the engine, the render worker and tests. Every MuPDF call on this
    // document runs with documentLock() held.
    fz_context* context() const { return fzContext; }
    fz_document* document() const { return fzDocument; }
    QRecursiveMutex& documentLock() const { return m_docLock; }
    // Raised whenever the pages change, so results computed for an older state are dropped.
    quint64 contentEpoch() const { return m_contentEpoch; }
    void bumpContentEpoch() { ++m_contentEpoch; }
    // The bytes the document was last loaded from.
    const QByteArray& fileBytes() const { return m_fileBytes; }

signals:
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
    QList<fz_page*> loadedPages;
    QPointer<ZIDedOutlineModel> outlineModelInstance;
    bool haveOriginWater = false;
    bool haveOriginHeader = false;
    bool pagesDeleted = false;
    bool pagesCropped = false;
    bool blankPageAdded = false;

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
    Q_INVOKABLE bool clearPWD(int clearType);
    // Rewrites the file with a new open password (first argument) or edit password (second).
    Q_INVOKABLE bool resetPWD(QString openPWD, QString editPWD);
signals:
    // The menu asks for the password window of the active document.
    void pwdSet();

private:
    // The protection a rewrite gives the file: MuPDF's encryption method and permission bits
    // with the two passwords (UTF-8, cut to 127 bytes when written).
    struct Protection {
        int method = 0;
        int permissions = 0;
        QByteArray userPassword;
        QByteArray ownerPassword;
    };
    // MuPDF's authentication result for password on a scratch copy of the file's bytes, -1 when
    // the copy cannot be opened; needsPassword tells whether the file asks for one.
    int authenticateOnScratch(const QString& password, bool* needsPassword);
    // Writes the document with new protection over filePath (atomically) and reloads it from the
    // written file. The document in use is never re-encrypted in memory: MuPDF 1.21 would write
    // blank pages on the next save.
    bool rewriteWithProtection(const Protection& protection);
    // A separate MuPDF document holding what the document in use holds now (pending engine
    // changes included), authenticated with the passwords known in memory. The caller holds
    // documentLock(), calls it inside fz_try and drops the copy; MuPDF errors are thrown.
    pdf_document* openLiveCopy();

    // ---- Page operations (WSDocument_pages.cpp) ----
public:
    // Page sets of rotation and cropping over a 0-based index range.
    enum PageSetType { EvenIndices = 0, OddIndices = 1, AllIndices = 2 };
    Q_ENUM(PageSetType)

    Q_INVOKABLE int getPageRotate(int pageNumber);
    Q_INVOKABLE void updatePageRotate(int startPage, int endPage, int type, int rotate);
    Q_INVOKABLE void cropPage(int startPage, int endPage, int pageType, float xScale, float yScale, float widthScale,
                              float heightScale);
    Q_INVOKABLE void deletePage(int startPage, int endPage);
    Q_INVOKABLE void addBlankPage(int pageNum, int type, QSize pageSize);
    // 1 on success, -1 when the source is not a local file, cannot be opened or needs a
    // password the user did not give, or when the document could not be saved first.
    Q_INVOKABLE int insertDocToCurrentDoc(QUrl srcDocUrl, int insert_at);
    // 0 when the compressed copy was written, -1 otherwise.
    Q_INVOKABLE int compressDoc(QUrl saveDocUrl, float quality);

    // Rotation last applied to each page since the last save.
    QHash<int, int> pageRotations;

signals:
    void pageCountChanged();
    void pageRotateChanged();
    void cropPageFinished();
    void deletePageClick();

private:
    // Saves pending edits before a page operation; false when there were some and the save failed.
    bool savePendingBeforePageOperation(const char* operation);
    // The pages of a PageSetType over start..end (end limited to the last page).
    QList<int> pageSet(int startPage, int endPage, int type, int pageCount) const;
    // Calls an item-store or tool-state member by signature when this build has it.
    bool invokeIfPresent(const char* signature, int argument = 0, bool withArgument = false);
    // After pages were added, removed or reshaped: reload pages, forget cached images.
    void pagesChanged();

private:
    bool m_isOpened = false;
    QString m_selectedText;
    QByteArray m_fileBytes;
    quint64 m_contentEpoch = 0;
    mutable QRecursiveMutex m_docLock;
};
