#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

// The rows of the home page: the records of the recent-files store, most recently opened first,
// all of them or only the starred ones, with the selection the page works on. The views bind to
// it as a list model; selecting, starring and counting run here, so a list of thousands of
// records costs the views nothing beyond the rows on screen.
class WSRecentFilesModel : public QAbstractListModel
{
    Q_OBJECT
    // Only the starred records (the "收藏" page).
    Q_PROPERTY(bool starredOnly READ starredOnly WRITE setStarredOnly NOTIFY starredOnlyChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    // Every row is selected (true for an empty list as well).
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionChanged)

public:
    enum Role {
        FilePathRole = Qt::UserRole + 1, // the record key: file-URL text
        PdfFilePathRole, // local path
        FileNameRole,
        BaseNameRole,
        FolderPathRole,
        OpenTimeRole, // "yyyy-MM-dd HH:mm:ss" as stored
        SizeRole,
        SizeTextRole,
        StarredRole,
        SelectedRole,
        ExistsRole,
        ThumbPathRole, // the local path as the "pdfthumb" image source expects it
    };
    Q_ENUM(Role)

    explicit WSRecentFilesModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool starredOnly() const { return m_starredOnly; }
    void setStarredOnly(bool starredOnly);
    int count() const { return int(m_rows.size()); }
    int selectedCount() const { return m_selectedCount; }
    bool allSelected() const { return m_selectedCount == int(m_rows.size()); }

    // Reads the store again; the selection does not survive.
    Q_INVOKABLE void reload();
    // One row as a map with the role names as keys; empty for a row out of range.
    Q_INVOKABLE QVariantMap get(int row) const;

    Q_INVOKABLE void toggleSelected(int row);
    Q_INVOKABLE void setSelected(int row, bool selected);
    // Only this row selected.
    Q_INVOKABLE void selectOnly(int row);
    Q_INVOKABLE void selectAll(bool selected);
    // The selected rows, in list order.
    Q_INVOKABLE QVariantList selectedIndices() const;
    // Their record keys (file-URL texts), in list order.
    Q_INVOKABLE QStringList selectedFilePaths() const;

    // Flips the row's star in the list and in the store. On the starred-only list an unstarred
    // row leaves at once. False when the store refuses (the file is gone).
    Q_INVOKABLE bool setStarred(int row, bool starred);
    // Takes the selected records out of the store (the files stay) with their thumbnails; false
    // when none was selected.
    Q_INVOKABLE bool removeSelectedRecords();
    // Opens the row's folder in the file manager, when its file still exists.
    Q_INVOKABLE bool showFolder(int row);
    // The thumbnail image a row shows at size × size; stamp changes when the list is read again,
    // so a file changed since is drawn anew.
    Q_INVOKABLE static QString thumbnailSource(const QString& thumbPath, int size, double stamp);

signals:
    void starredOnlyChanged();
    void countChanged();
    void selectionChanged();

private:
    struct Row
    {
        QString filePath;
        QString pdfFilePath;
        QString fileName;
        QString baseName;
        QString folderPath;
        QString openTime;
        qint64 size = 0;
        QString sizeText;
        bool starred = false;
        bool selected = false;
        bool exists = false;
    };
    void setRowSelected(int row, bool selected);

    QVector<Row> m_rows;
    int m_selectedCount = 0;
    bool m_starredOnly = false;
};
