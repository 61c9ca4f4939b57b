/*
 * Keeps the merge rows in a QList of Row values and exposes them two ways: as a list model with
 * named roles for views, and as a small array-like API (get, append, remove, move, clear) for the
 * page and its tests. Each mutation is wrapped in the matching begin/end notification so attached
 * views stay in step. Every call that changes the row count emits countChanged.
 */
#include "WSMergeListModel.h"

WSMergeListModel::WSMergeListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int WSMergeListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent has no children.
    return parent.isValid() ? 0 : count();
}

QVariant WSMergeListModel::data(const QModelIndex& index, int role) const
{
    // An out-of-range index answers an invalid QVariant rather than reading past the list.
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case FilePathRole:
        return row.filePath;
    case FileNameRole:
    // DisplayRole shares fileName, so plain views show the name.
    case Qt::DisplayRole:
        return row.fileName;
    case FileSizeRole:
        return row.fileSize;
    case FileTimeRole:
        return row.fileTime;
    default:
        return {};
    }
}

QHash<int, QByteArray> WSMergeListModel::roleNames() const
{
    return { { FilePathRole, "filePath" }, { FileNameRole, "fileName" }, { FileSizeRole, "fileSize" }, { FileTimeRole, "fileTime" } };
}

QVariantMap WSMergeListModel::get(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const Row& r = m_rows.at(row);
    return { { QStringLiteral("filePath"), r.filePath }, { QStringLiteral("fileName"), r.fileName }, { QStringLiteral("fileSize"), r.fileSize }, { QStringLiteral("fileTime"), r.fileTime } };
}

void WSMergeListModel::append(const QVariantMap& entry)
{
    // Missing keys read as invalid variants and become empty strings.
    Row row;
    row.filePath = entry.value(QStringLiteral("filePath")).toString();
    row.fileName = entry.value(QStringLiteral("fileName")).toString();
    row.fileSize = entry.value(QStringLiteral("fileSize")).toString();
    row.fileTime = entry.value(QStringLiteral("fileTime")).toString();
    beginInsertRows(QModelIndex(), count(), count());
    m_rows.append(row);
    endInsertRows();
    emit countChanged();
}

void WSMergeListModel::remove(int row, int n)
{
    // n must be at least 1 and the whole block must lie inside the list; otherwise nothing
    // changes.
    if (row < 0 || n < 1 || row + n > count())
        return;
    beginRemoveRows(QModelIndex(), row, row + n - 1);
    m_rows.remove(row, n);
    endRemoveRows();
    emit countChanged();
}

void WSMergeListModel::move(int from, int to, int n)
{
    // to is the index the block's first row ends at after the move, so the block must also fit
    // there.
    if (n < 1 || from < 0 || to < 0 || from + n > count() || to + n > count() || from == to)
        return;
    // Qt's destination is the row before which the block lands, counted before the move.
    const int destination = to > from ? to + n : to;
    // Qt refuses moves it considers invalid; the rows are then left untouched.
    if (!beginMoveRows(QModelIndex(), from, from + n - 1, QModelIndex(), destination))
        return;
    const QList<Row> block = m_rows.mid(from, n);
    m_rows.remove(from, n);
    // to indexes the shortened list. With rows A B C D E, move(1,3) removes B to give A C D E,
    // then inserts at 3 to give A C D B E. Qt's destination of 4 describes the same result.
    for (int i = 0; i < n; ++i)
        m_rows.insert(to + i, block.at(i));
    // The size is unchanged, so countChanged is not emitted.
    endMoveRows();
}

void WSMergeListModel::clear()
{
    // An empty list resets nothing and emits nothing.
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
    emit countChanged();
}

QStringList WSMergeListModel::filePaths() const
{
    QStringList paths;
    for (const Row& row : m_rows)
        paths.append(row.filePath);
    return paths;
}

int WSMergeListModel::selectionAfterRemoving(int removed, int selected, int count)
{
    // A removed index outside the list leaves the selection as it was, unclamped.
    if (removed < 0 || removed >= count)
        return selected;
    if (selected >= 0 && removed <= selected) {
        selected -= 1;
        // With count 3, selected 0 and removed 0, the selection drops to -1 and is set back to 0.
        // With count 1 it stays -1, as nothing remains.
        if (selected == -1 && count > 1)
            selected = 0;
    }
    // count - 2 is the last index of the shortened list. With count 3, selected 2 and removed 0,
    // the result is min(1, 1) = 1.
    return qMin(selected, count - 2);
}
