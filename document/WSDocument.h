#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <memory>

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

    // --- Save preparation: fonts and colours (WSDocument_savefonts.cpp) ---
    // A plain, readable copy of a font file or "qrc:/" resource in the cache's "fonts" folder,
    // keyed by the source's full path, size and modification time; empty when it cannot be made.
    static QString getFontFileCachePath(const QString& resourcePath);
    // #RRGGBB (opaque), RRGGBB or #AARRGGBB as a packed colour (bytes AA RR GG BB); 0 otherwise.
    static int hexToIntColor(const QString& hexColor);
    // #RRGGBB or #AARRGGBB as red, green, blue in 0..1; rgb is left untouched for anything else.
    static void hexToRgb(const QString& hexColor, float rgb[3]);
    // True when the text holds a character from U+3400 to U+9FFF.
    static bool containsChineseText(const QString& text);
    // --- end of save preparation ---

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

private:
    bool m_isOpened = false;
    QString m_selectedText;
    QByteArray m_fileBytes;
    quint64 m_contentEpoch = 0;
    mutable QRecursiveMutex m_docLock;
};
