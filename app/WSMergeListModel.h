#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QVariantMap>

// The merge page's rows, in merge order: filePath (the file URL text of a PDF file, the chosen
// file or a converted temporary one), fileName, fileSize and fileTime (texts shown). It answers
// the calls the page and its tests make of a list model (count, get, append, remove, move, clear).
class WSMergeListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { FilePathRole = Qt::UserRole + 1,
                FileNameRole,
                FileSizeRole,
                FileTimeRole };

    explicit WSMergeListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE void append(const QVariantMap& entry);
    Q_INVOKABLE void remove(int row, int count = 1);
    Q_INVOKABLE void move(int from, int to, int count = 1);
    Q_INVOKABLE void clear();
    // The rows' filePath values in order: what a merge takes.
    Q_INVOKABLE QStringList filePaths() const;

    // The selected row after row `removed` goes from a list of `count` rows: a selection at or
    // after it moves up by one, and the first row stays selected while rows remain.
    Q_INVOKABLE static int selectionAfterRemoving(int removed, int selected, int count);

signals:
    void countChanged();

private:
    struct Row
    {
        QString filePath, fileName, fileSize, fileTime;
    };
    QList<Row> m_rows;
};
