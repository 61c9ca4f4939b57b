/*
 * Keeps the recent-files store's records as list rows, optionally only the starred ones, with a
 * selected flag on each row and a running count of selected rows. reload rebuilds every row from
 * WSFileStorageManager and clears the selection. The selection methods go through setRowSelected
 * or selectAll, so m_selectedCount stays equal to the number of flagged rows. setStarred and
 * removeSelectedRecords write to the store; removeSelectedRecords itself leaves m_rows untouched.
 */
#include "WSRecentFilesModel.h"

#include "WSFileHelper.h"
#include "WSFileStorageManager.h"
#include "ZIDedThumbnailProvider.h"

WSRecentFilesModel::WSRecentFilesModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int WSRecentFilesModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invisible root has rows, so any valid parent gets 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant WSRecentFilesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return QVariant();
    const Row& row = m_rows.at(index.row());
    switch (role) {
    // DisplayRole falls through to the file name, so a view asking for the default role shows the
    // name.
    case Qt::DisplayRole:
    case FileNameRole:
        return row.fileName;
    case FilePathRole:
        return row.filePath;
    case PdfFilePathRole:
        return row.pdfFilePath;
    case BaseNameRole:
        return row.baseName;
    case FolderPathRole:
        return row.folderPath;
    case OpenTimeRole:
        return row.openTime;
    case SizeRole:
        return row.size;
    case SizeTextRole:
        return row.sizeText;
    case StarredRole:
        return row.starred;
    case SelectedRole:
        return row.selected;
    case ExistsRole:
        return row.exists;
    case ThumbPathRole:
        // Not kept in the row: encoded from the local path on every read.
        return ZIDedThumbnailProvider::encodePath(row.pdfFilePath);
    }
    return QVariant();
}

QHash<int, QByteArray> WSRecentFilesModel::roleNames() const
{
    return {
        { FilePathRole, "filePath" },
        { PdfFilePathRole, "pdfFilePath" },
        { FileNameRole, "fileName" },
        { BaseNameRole, "baseName" },
        { FolderPathRole, "folderPath" },
        { OpenTimeRole, "openTime" },
        { SizeRole, "size" },
        { SizeTextRole, "sizeText" },
        { StarredRole, "starred" },
        { SelectedRole, "selected" },
        { ExistsRole, "exists" },
        { ThumbPathRole, "thumbPath" },
    };
}

// Only the flag changes; the rows keep the old filter until reload runs.
void WSRecentFilesModel::setStarredOnly(bool starredOnly)
{
    if (m_starredOnly == starredOnly)
        return;
    m_starredOnly = starredOnly;
    emit starredOnlyChanged();
}

void WSRecentFilesModel::reload()
{
    // Rows keep the store's order; with the filter on, an unstarred record is skipped before its
    // other fields are read.
    const QVariantList records = WSFileStorageManager::instance()->getAllFiles();
    QVector<Row> rows;
    rows.reserve(records.size());
    for (const QVariant& record : records) {
        const QVariantMap entry = record.toMap();
        Row row;
        row.starred = entry.value(QStringLiteral("starred")).toBool();
        if (m_starredOnly && !row.starred)
            continue;
        row.filePath = entry.value(QStringLiteral("filePath")).toString();
        row.pdfFilePath = entry.value(QStringLiteral("pdfFilePath")).toString();
        row.fileName = entry.value(QStringLiteral("fileName")).toString();
        row.baseName = entry.value(QStringLiteral("baseName")).toString();
        row.folderPath = entry.value(QStringLiteral("folderPath")).toString();
        row.openTime = entry.value(QStringLiteral("openTime")).toString();
        row.size = entry.value(QStringLiteral("size")).toLongLong();
        row.sizeText = entry.value(QStringLiteral("sizeText")).toString();
        row.exists = entry.value(QStringLiteral("exists")).toBool();
        rows.append(row);
    }
    // The count is compared across the reset, so reloading 12 rows as 12 emits no countChanged,
    // while selectionChanged still fires because the selection was cleared.
    const int oldCount = count();
    beginResetModel();
    m_rows = std::move(rows);
    m_selectedCount = 0;
    endResetModel();
    if (oldCount != count())
        emit countChanged();
    // allSelected follows the row count even when nothing was selected before.
    emit selectionChanged();
}

QVariantMap WSRecentFilesModel::get(int row) const
{
    QVariantMap map;
    if (row < 0 || row >= m_rows.size())
        return map;
    // Asks data() for every role name, so the map also carries thumbPath, computed as data()
    // computes it.
    const QHash<int, QByteArray> names = roleNames();
    const QModelIndex at = index(row);
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        map.insert(QString::fromLatin1(it.value()), data(at, it.key()));
    return map;
}

void WSRecentFilesModel::setRowSelected(int row, bool selected)
{
    // No bounds check here: every caller checks the row first. Emits dataChanged but not
    // selectionChanged, which the public callers emit once after all their changes.
    Row& r = m_rows[row];
    if (r.selected == selected)
        return;
    r.selected = selected;
    m_selectedCount += selected ? 1 : -1;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, { SelectedRole });
}

void WSRecentFilesModel::toggleSelected(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    setRowSelected(row, !m_rows.at(row).selected);
    emit selectionChanged();
}

void WSRecentFilesModel::setSelected(int row, bool selected)
{
    if (row < 0 || row >= m_rows.size())
        return;
    setRowSelected(row, selected);
    emit selectionChanged();
}

void WSRecentFilesModel::selectOnly(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    // Visits every row, so an earlier selection elsewhere is cleared with one dataChanged per
    // changed row, followed by a single selectionChanged.
    for (int i = 0; i < m_rows.size(); ++i)
        setRowSelected(i, i == row);
    emit selectionChanged();
}

void WSRecentFilesModel::selectAll(bool selected)
{
    // An empty list returns without signals, which keeps the dataChanged range below from ending
    // at row -1.
    if (m_rows.isEmpty())
        return;
    for (Row& r : m_rows)
        r.selected = selected;
    // Flags are set directly, so the count is set in one step to the row count or 0, with one
    // dataChanged over the whole range.
    m_selectedCount = selected ? int(m_rows.size()) : 0;
    emit dataChanged(index(0), index(int(m_rows.size()) - 1), { SelectedRole });
    emit selectionChanged();
}

QVariantList WSRecentFilesModel::selectedIndices() const
{
    QVariantList result;
    // Stops once m_selectedCount rows are found: with only the first of 500 rows selected, the
    // loop ends after one row.
    for (int i = 0; i < m_rows.size() && result.size() < m_selectedCount; ++i) {
        if (m_rows.at(i).selected)
            result.append(i);
    }
    return result;
}

QStringList WSRecentFilesModel::selectedFilePaths() const
{
    QStringList result;
    for (const Row& r : m_rows) {
        if (r.selected)
            result.append(r.filePath);
    }
    return result;
}

bool WSRecentFilesModel::setStarred(int row, bool starred)
{
    if (row < 0 || row >= m_rows.size())
        return false;
    // The key is copied out before the store call, because that call may replace m_rows.
    const QString key = m_rows.at(row).filePath;
    if (!WSFileStorageManager::instance()->saveFileRecord(key, QString(), QString(), false, starred, QString(),
                                                          WSFileStorageManager::FileRecordTypeUpdateStarredStatus))
        return false;
    // The store's signal may have reloaded this model meanwhile: find the row again.
    const int at = row < m_rows.size() && m_rows.at(row).filePath == key ? row : -1;
    // A negative position means the row moved or vanished in a reload; the store already took the
    // change, so the call still succeeds.
    if (at < 0)
        return true;
    // On the starred-only list the unstarred row is removed, lowering the selected count when it
    // was selected, and both count and selection signals follow.
    if (m_starredOnly && !starred) {
        const bool wasSelected = m_rows.at(at).selected;
        beginRemoveRows(QModelIndex(), at, at);
        m_rows.remove(at);
        if (wasSelected)
            --m_selectedCount;
        endRemoveRows();
        emit countChanged();
        emit selectionChanged();
        return true;
    }
    // Otherwise only the star flag changes, and only its role is reported.
    m_rows[at].starred = starred;
    emit dataChanged(index(at), index(at), { StarredRole });
    return true;
}

bool WSRecentFilesModel::removeSelectedRecords()
{
    const QStringList paths = selectedFilePaths();
    if (paths.isEmpty())
        return false;
    // The store records and thumbnails go; m_rows stays as it is.
    WSFileStorageManager::instance()->deleteFileRecord(paths);
    WSFileHelper::instance()->removeThumbnailsForFiles(paths);
    return true;
}

bool WSRecentFilesModel::showFolder(int row)
{
    // Existence is checked on the record's filePath, while the folder opened is folderPath.
    if (row < 0 || row >= m_rows.size() || !WSFileHelper::instance()->pathExists(m_rows.at(row).filePath))
        return false;
    WSFileHelper::instance()->openLocalPath(m_rows.at(row).folderPath);
    return true;
}

QString WSRecentFilesModel::thumbnailSource(const QString& thumbPath, int size, double stamp)
{
    // Width and height both take size, and stamp prints with no decimals: size 160 and stamp 42.6
    // give width=160&height=160&v=43.
    return QStringLiteral("image://pdfthumb/%1?width=%2&height=%2&v=%3").arg(thumbPath).arg(size).arg(stamp, 0, 'f', 0);
}
