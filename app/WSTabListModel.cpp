/*
 * Holds one window's tabs as a list of rows, published to views through roles and to scripts
 * through invokable helpers. Each instance adds itself to a static registry in its constructor and
 * leaves it in its destructor, so the cross-window questions (shownElsewhere, isShownAnywhere,
 * ownDocumentKeys) walk every live model. A document row's wfilePath is the keyOf form of its
 * file, so rowOf matches any URL or path spelling of the same file. Selection is kept twice, as
 * each row's selected flag and as m_selected; select() keeps the two in step, remove() and clear()
 * shift or reset the index, and updateTitle() recomputes windowTitle afterwards, emitting only
 * when the text differs.
 */
#include "WSTabListModel.h"
#include "WSPathKey.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

namespace {
// Every live model, in creation order (the window manager gives the window order).
QList<WSTabListModel*>& registry()
{
    // Built on first use; it holds plain pointers and owns nothing, so the destructor must take
    // each model out.
    static QList<WSTabListModel*> models;
    return models;
}
} // namespace

WSTabListModel::WSTabListModel(QObject* parent)
    : QAbstractListModel(parent)
{
    registry().append(this);
    // Nothing is selected yet, so the title starts as "主页".
    updateTitle();
}

WSTabListModel::~WSTabListModel()
{
    registry().removeAll(this);
}

QList<WSTabListModel*> WSTabListModel::allModels()
{
    // Returned by value, so a caller's loop is not disturbed when models are created or destroyed
    // during it.
    return registry();
}

QString WSTabListModel::keyOf(const QString& file)
{
    // "//server/x" is the local path "/server/x", never a host name.
    const QString text = file.startsWith(QLatin1String("//")) ? file.mid(1) : file;
    // An empty key marks text that names no local file; rowOf, renameFile and fileKeys reject it.
    return WSPathKey::toUrlText(WSPathKey::fromText(text));
}

QString WSTabListModel::localKeyOf(const QString& file)
{
    // The local-path form, used as the registry key in ownDocumentKeys, where keyOf gives the URL
    // form stored in rows.
    return WSPathKey::fromText(file.startsWith(QLatin1String("//")) ? file.mid(1) : file);
}

int WSTabListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: no valid parent has children.
    return parent.isValid() ? 0 : count();
}

QVariant WSTabListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const Row& r = m_rows.at(index.row());
    switch (role) {
    case TypeRole:
        return r.type;
    case SelectedRole:
        return r.selected;
    case FilePathRole:
        return r.filePath;
    case TitleRole:
        return r.title;
    case SuffixRole:
        return r.suffix;
    case HavePwdRole:
        return r.havePWD;
    default:
        return {};
    }
}

QHash<int, QByteArray> WSTabListModel::roleNames() const
{
    // These names must match the map keys that get() returns and append() reads.
    return { { TypeRole, "type" }, { SelectedRole, "wselected" }, { FilePathRole, "wfilePath" }, { TitleRole, "wtitle" }, { SuffixRole, "suffix" }, { HavePwdRole, "havePWD" } };
}

QVariantMap WSTabListModel::get(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const Row& r = m_rows.at(row);
    return { { QStringLiteral("type"), r.type }, { QStringLiteral("wselected"), r.selected }, { QStringLiteral("wfilePath"), r.filePath }, { QStringLiteral("wtitle"), r.title }, { QStringLiteral("suffix"), r.suffix }, { QStringLiteral("havePWD"), r.havePWD } };
}

void WSTabListModel::append(const QVariantMap& map)
{
    Row r;
    // A missing "type" falls back to LocalFile.
    r.type = map.value(QStringLiteral("type"), int(LocalFile)).toInt();
    r.filePath = map.value(QStringLiteral("wfilePath")).toString();
    r.title = map.value(QStringLiteral("wtitle")).toString();
    r.suffix = map.value(QStringLiteral("suffix")).toString();
    r.havePWD = map.value(QStringLiteral("havePWD")).toBool();
    // Selection goes through select(), which keeps one row at most.
    beginInsertRows(QModelIndex(), count(), count());
    m_rows.append(r);
    endInsertRows();
    emit countChanged();
}

void WSTabListModel::remove(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    emit countChanged();
    // Later rows have moved up one: with row 3 selected, removing row 1 leaves m_selected at 2.
    // Removing a row after the selected one returns early, because the selected row's text has not
    // changed.
    if (m_selected == row)
        m_selected = -1;
    else if (m_selected > row)
        --m_selected;
    else
        return;
    emit selectionChanged();
    updateTitle();
}

void WSTabListModel::clear()
{
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
    emit countChanged();
    if (m_selected != -1) {
        m_selected = -1;
        emit selectionChanged();
    }
    updateTitle();
}

int WSTabListModel::tabType(int row) const
{
    // Returning -1 out of range lets callers pass m_selected straight in while it is -1.
    return row >= 0 && row < count() ? m_rows.at(row).type : -1;
}

QString WSTabListModel::filePath(int row) const
{
    return row >= 0 && row < count() ? m_rows.at(row).filePath : QString();
}

QString WSTabListModel::tabText(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const Row& r = m_rows.at(row);
    if (r.type == CreatedFile)
        return QStringLiteral("创建文件...");
    // Example: title "a.pdf", a password and suffix ":2" give "a.pdf (已加密):2".
    return r.title + (r.havePWD ? QStringLiteral(" (已加密)") : QString()) + r.suffix;
}

int WSTabListModel::rowOf(const QString& file) const
{
    // Stored paths went through keyOf as well, so any spelling of the same file compares equal;
    // merge tabs are never matched, and the first match wins.
    const QString key = keyOf(file);
    if (key.isEmpty())
        return -1;
    for (int i = 0; i < count(); ++i) {
        if (m_rows.at(i).type != CreatedFile && m_rows.at(i).filePath == key)
            return i;
    }
    return -1;
}

int WSTabListModel::mergeRow() const
{
    for (int i = 0; i < count(); ++i) {
        if (m_rows.at(i).type == CreatedFile)
            return i;
    }
    return -1;
}

int WSTabListModel::addDocumentTab(const QString& file, const QString& title, bool havePWD)
{
    // The file is stored as its key; the new row stays unselected until select() is called.
    append({ { QStringLiteral("type"), int(LocalFile) },
             { QStringLiteral("wfilePath"), keyOf(file) },
             { QStringLiteral("wtitle"), title },
             { QStringLiteral("havePWD"), havePWD } });
    return count() - 1;
}

QString WSTabListModel::selectedFilePath() const
{
    // tabType returns -1 out of range, so m_rows.at is reached only with a valid row.
    return tabType(m_selected) == LocalFile ? m_rows.at(m_selected).filePath : QString();
}

QString WSTabListModel::windowTitle() const
{
    return m_title;
}

void WSTabListModel::updateTitle()
{
    // A merge tab shows its stored title here rather than the "创建文件..." tab text.
    QString title = QStringLiteral("主页");
    if (tabType(m_selected) == LocalFile)
        title = tabText(m_selected);
    else if (tabType(m_selected) == CreatedFile)
        title = m_rows.at(m_selected).title;
    if (title == m_title)
        return;
    m_title = title;
    emit windowTitleChanged();
}

void WSTabListModel::changed(int row, const QList<int>& roles)
{
    emit dataChanged(index(row), index(row), roles);
}

void WSTabListModel::select(int row)
{
    // Any row below -1 or past the end falls back to -1, the home page.
    if (row < -1 || row >= count())
        row = -1;
    for (int i = 0; i < count(); ++i) {
        const bool on = (i == row);
        // A dataChanged signal is sent only for rows whose flag actually flips.
        if (m_rows.at(i).selected != on) {
            m_rows[i].selected = on;
            changed(i, { SelectedRole });
        }
    }
    if (m_selected != row) {
        m_selected = row;
        emit selectionChanged();
    }
    updateTitle();
}

void WSTabListModel::setHavePWD(int row, bool havePWD)
{
    if (row < 0 || row >= count() || m_rows.at(row).havePWD == havePWD)
        return;
    m_rows[row].havePWD = havePWD;
    changed(row, { HavePwdRole });
    // The lock mark is part of the selected tab's text, and so of the window title.
    if (row == m_selected)
        updateTitle();
}

int WSTabListModel::renameFile(const QString& oldFile, const QString& newFile)
{
    const int row = rowOf(oldFile);
    const QString key = keyOf(newFile);
    if (row < 0 || key.isEmpty())
        return -1;
    m_rows[row].filePath = key;
    m_rows[row].title = QFileInfo(WSPathKey::fromText(key)).fileName();
    changed(row, { FilePathRole, TitleRole });
    if (row == m_selected) {
        // selectedFilePath has changed even though the selected row has not.
        emit selectionChanged();
        updateTitle();
    }
    return row;
}

void WSTabListModel::setSuffix(int row, const QString& suffix)
{
    // There is no range check here; the only caller passes rows it has just iterated.
    if (m_rows.at(row).suffix == suffix)
        return;
    m_rows[row].suffix = suffix;
    changed(row, { SuffixRole });
    if (row == m_selected)
        updateTitle();
}

QStringList WSTabListModel::fileKeys(const QVariantList& files) const
{
    QStringList keys;
    for (const QVariant& file : files) {
        // A URL is turned into text so that keyOf handles both forms; duplicate keys keep their
        // first position.
        const QString text = file.userType() == QMetaType::QUrl ? file.toUrl().toString() : file.toString();
        const QString key = keyOf(text);
        if (key.isEmpty())
            qDebug() << "非本地文件:" << text;
        else if (!keys.contains(key))
            keys.append(key);
    }
    return keys;
}

QStringList WSTabListModel::pdfFiles(const QVariantList& entries) const
{
    QStringList files;
    for (const QVariant& entry : entries) {
        const QString text = entry.userType() == QMetaType::QUrl ? entry.toUrl().toString() : entry.toString();
        // Only the text's ending is checked; the file is not looked up on disk.
        if (text.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
            qDebug() << "拖入文件:" << text;
            files.append(text);
        }
    }
    return files;
}

QStringList WSTabListModel::notOpen(const QStringList& keys) const
{
    QStringList fresh;
    for (const QString& key : keys) {
        if (rowOf(key) < 0)
            fresh.append(key);
    }
    return fresh;
}

QStringList WSTabListModel::filePaths() const
{
    QStringList paths;
    for (const Row& r : m_rows)
        paths.append(r.filePath);
    return paths;
}

bool WSTabListModel::shownElsewhere(const QString& file) const
{
    const QString key = keyOf(file);
    for (WSTabListModel* model : registry()) {
        // This window's own tabs are skipped, unlike in isShownAnywhere.
        if (model != this && model->rowOf(key) >= 0)
            return true;
    }
    return false;
}

QStringList WSTabListModel::ownDocumentKeys() const
{
    QStringList keys;
    for (const Row& r : m_rows) {
        // Merge tabs and files that another window still shows are skipped; a file open in two
        // tabs here is listed once.
        if (r.type == CreatedFile || shownElsewhere(r.filePath))
            continue;
        const QString key = localKeyOf(r.filePath);
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    }
    return keys;
}

bool WSTabListModel::isShownAnywhere(const QString& key)
{
    for (WSTabListModel* model : registry()) {
        if (model->rowOf(key) >= 0)
            return true;
    }
    return false;
}

QVariantList WSTabListModel::refreshSuffixes(const QVariantList& windowModels)
{
    QList<WSTabListModel*> models;
    for (const QVariant& v : windowModels) {
        // Entries that are not tab models are dropped without notice.
        if (auto* model = qobject_cast<WSTabListModel*>(v.value<QObject*>()))
            models.append(model);
    }
    // The first pass counts each file's tabs across the given windows only.
    QHash<QString, int> counts;
    for (WSTabListModel* model : qAsConst(models)) {
        for (const Row& r : qAsConst(model->m_rows)) {
            if (r.type != CreatedFile)
                ++counts[r.filePath];
        }
    }
    // The second pass numbers the occurrences in window order, then in tab order. A file in window
    // 0 tab 1 and window 1 tab 0 gets ":1" and then ":2"; a file open in only one tab gets "",
    // which clears an old mark.
    QHash<QString, int> running;
    QVariantList entries;
    for (int w = 0; w < models.size(); ++w) {
        WSTabListModel* model = models.at(w);
        for (int i = 0; i < model->count(); ++i) {
            // The row is copied because setSuffix writes into m_rows; the entry carries the new
            // suffix.
            const Row r = model->m_rows.at(i);
            if (r.type == CreatedFile)
                continue;
            QString suffix;
            if (counts.value(r.filePath) > 1)
                suffix = QLatin1Char(':') + QString::number(++running[r.filePath]);
            model->setSuffix(i, suffix);
            // wsection is the window's position in the given list, not in the registry.
            entries.append(QVariantMap { { QStringLiteral("wsection"), w },
                                         { QStringLiteral("windex"), i },
                                         { QStringLiteral("wselected"), r.selected },
                                         { QStringLiteral("selected"), r.selected },
                                         { QStringLiteral("wfilePath"), r.filePath },
                                         { QStringLiteral("suffix"), suffix },
                                         { QStringLiteral("havePWD"), r.havePWD } });
        }
    }
    return entries;
}
