#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The tabs of one main window, in tab order: which file each tab shows, its title, whether it is
// selected, its ":n" mark when the same file is open in more than one tab across all windows and
// its lock mark. Rows keep the role names the views bind to (type, wselected, wfilePath, wtitle,
// suffix, havePWD); a document tab's wfilePath is the file's key in file-URL form, a merge tab's
// the URL text of the merge output.
//
// Every model registers itself while it exists, so the ":n" marks, the window menu's file list
// and "is this file still shown anywhere" are answered over all windows.
class WSTabListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The selected row, -1 while the home page shows.
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)
    // The selected document tab's file ("" on the home page and the merge page).
    Q_PROPERTY(QString selectedFilePath READ selectedFilePath NOTIFY selectionChanged)
    // "主页", or the selected tab's text.
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY windowTitleChanged)
public:
    enum TabType { LocalFile = 0,
                   CreatedFile = 2 };
    Q_ENUM(TabType)
    enum Role { TypeRole = Qt::UserRole + 1,
                SelectedRole,
                FilePathRole,
                TitleRole,
                SuffixRole,
                HavePwdRole };

    explicit WSTabListModel(QObject* parent = nullptr);
    ~WSTabListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    int selectedRow() const { return m_selected; }
    QString selectedFilePath() const;
    QString windowTitle() const;

    // The row as a map of its roles (empty out of range).
    Q_INVOKABLE QVariantMap get(int row) const;
    // Appends a row given as a map of roles (missing ones take their defaults).
    Q_INVOKABLE void append(const QVariantMap& row);
    // Removes a row; a removed selected row leaves nothing selected.
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void clear();

    // The row's type, -1 out of range.
    Q_INVOKABLE int tabType(int row) const;
    Q_INVOKABLE QString filePath(int row) const;
    // The text the tab shows: "创建文件..." for the merge page, else the title, " (已加密)" when
    // the file has a password, then the ":n" mark.
    Q_INVOKABLE QString tabText(int row) const;
    // The document tab showing a file (any URL or path form), -1 when none.
    Q_INVOKABLE int rowOf(const QString& file) const;
    // The merge tab, -1 when none.
    Q_INVOKABLE int mergeRow() const;
    // A document tab at the end, not selected: the row.
    Q_INVOKABLE int addDocumentTab(const QString& file, const QString& title, bool havePWD);
    // Selects a row (-1: the home page); out-of-range rows select nothing.
    Q_INVOKABLE void select(int row);
    Q_INVOKABLE void setHavePWD(int row, bool havePWD);
    // The document tab of oldFile now shows newFile, titled after its name: its row, -1 when
    // no tab showed oldFile.
    Q_INVOKABLE int renameFile(const QString& oldFile, const QString& newFile);

    // The keys (file-URL form) of the given files, each once, in order; entries that are no
    // local file are left out.
    Q_INVOKABLE QStringList fileKeys(const QVariantList& files) const;
    // The dropped entries (URLs or texts) that name PDF files, by suffix in any case, as texts.
    Q_INVOKABLE QStringList pdfFiles(const QVariantList& entries) const;
    // Of those keys, the ones no tab of this window shows.
    Q_INVOKABLE QStringList notOpen(const QStringList& keys) const;
    // Every row's wfilePath, merge tabs included.
    Q_INVOKABLE QStringList filePaths() const;
    // The local paths (registry keys) of the documents only this window shows: the ones closing
    // the window ends.
    Q_INVOKABLE QStringList ownDocumentKeys() const;
    // True when a document tab of another window shows the file.
    Q_INVOKABLE bool shownElsewhere(const QString& file) const;

    // Recomputes the ":n" marks of every window's tabs (windows in the given order, models not
    // given keep theirs) and returns the window menu's file list: one map per document tab
    // (wsection, windex, wselected, selected, wfilePath, suffix, havePWD).
    Q_INVOKABLE QVariantList refreshSuffixes(const QVariantList& windowModels);

    // True while a document tab of any window shows the file with this registry key.
    static bool isShownAnywhere(const QString& key);
    static QList<WSTabListModel*> allModels();

signals:
    void countChanged();
    void selectionChanged();
    void windowTitleChanged();

private:
    struct Row
    {
        int type = LocalFile;
        bool selected = false;
        QString filePath;
        QString title;
        QString suffix;
        bool havePWD = false;
    };
    static QString keyOf(const QString& file);
    static QString localKeyOf(const QString& file);
    void setSuffix(int row, const QString& suffix);
    void changed(int row, const QList<int>& roles);
    void updateTitle();

    QList<Row> m_rows;
    int m_selected = -1;
    QString m_title;
};
