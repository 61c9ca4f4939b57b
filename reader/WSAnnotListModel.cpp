/*
 * Shows a WSDocument's annotations as a flat list of group heading rows, each followed by its
 * entry rows while the group is expanded. reload gathers the live annotations of every known page
 * through the author and kind filters. It groups them by page, author, date or kind in first-seen
 * order. While searching, it regroups the matches into m_shownGroups, which the rows and roles
 * read, while m_groups keeps the unsearched grouping. Document changes only schedule a reload,
 * merged into one per event-loop turn and held back as stale while the list is inactive. Entries
 * are weak pointers, so a row reads null once its item is gone.
 */
#include "WSAnnotListModel.h"

#include "WSDocument.h"
#include "WSSignData.h"
#include "WSSignType.h"

#include <QTimer>

namespace {

// For each annotation data kind: the group heading, a shorter chip label, and the icon's base file
// name.
struct KindText
{
    int kind;
    const char* heading;
    const char* chip;
    const char* icon;
};

const KindText kKinds[] = {
    { WSSignType::AnnotData, "附注", "注释", "annot_list_annot" },
    { WSSignType::AnnotRectData, "矩形", "矩形", "annot_list_rect" },
    { WSSignType::AnnotCircleData, "椭圆", "椭圆", "annot_list_circle" },
    { WSSignType::AnnotFreeTextData, "文本", "文本", "annot_list_text" },
    { WSSignType::AnnotLineData, "直线", "直线", "annot_list_line" },
    { WSSignType::AnnotArrowLineData, "箭头", "箭头", "annot_list_arrow" },
    { WSSignType::AnnotCloudData, "云朵", "云朵", "annot_list_cloud" },
    { WSSignType::AnnotDuobianData, "多边形", "多边形", "annot_list_duobian" },
    { WSSignType::AnnotLinesData, "多线条", "连接的线条", "annot_list_lines" },
    { WSSignType::AnnotDrawData, "绘图", "铅笔", "annot_list_draw" },
    { WSSignType::AnnotHighlightData, "高亮", "高亮", "annot_list_highlight" },
};

// A linear search; kinds missing from the table give null, which callers turn into an empty name
// or the note icon.
const KindText* kindText(int kind)
{
    for (const KindText& k : kKinds) {
        if (k.kind == kind)
            return &k;
    }
    return nullptr;
}

} // namespace

WSAnnotListModel::WSAnnotListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int WSAnnotListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant WSAnnotListModel::data(const QModelIndex& index, int role) const
{
    // Each row points into m_shownGroups; an entry of -1 marks the group's heading row.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    const Group& group = m_shownGroups.at(row.group);
    const bool isGroup = row.entry < 0;
    switch (role) {
    case IsGroupRole:
        return isGroup;
    case HeadingRole:
        return group.heading;
    case GroupSizeRole:
        return int(group.entries.size());
    case ExpandedRole:
        return group.expanded;
    case GroupIndexRole:
        return row.group;
    case SignDataRole:
        // Heading rows carry no item, and an entry whose object is gone also gives null.
        return isGroup ? QVariant::fromValue<QObject*>(nullptr)
                       : QVariant::fromValue<QObject*>(group.entries.at(row.entry).data());
    case KindRole: {
        const WSSignData* item = isGroup ? nullptr : group.entries.at(row.entry).data();
        // -1 for headings and for items that are gone.
        return item ? int(item->getSignType()) : -1;
    }
    }
    return {};
}

QHash<int, QByteArray> WSAnnotListModel::roleNames() const
{
    return { { IsGroupRole, "isGroup" }, { HeadingRole, "heading" }, { GroupSizeRole, "groupSize" }, { ExpandedRole, "expanded" }, { GroupIndexRole, "groupIndex" }, { SignDataRole, "signData" }, { KindRole, "kind" } };
}

// The new document is listed at once; after that, its content, filter, page-count and open signals
// only schedule a rebuild.
void WSAnnotListModel::setDocument(WSDocument* document)
{
    if (m_document == document)
        return;
    if (m_document)
        disconnect(m_document, nullptr, this, nullptr);
    m_document = document;
    if (m_document) {
        connect(m_document, &WSDocument::signDataChanged, this, &WSAnnotListModel::scheduleReload);
        connect(m_document, &WSDocument::annotFilterChanged, this, &WSAnnotListModel::scheduleReload);
        connect(m_document, &WSDocument::pageCountChanged, this, &WSAnnotListModel::scheduleReload);
        connect(m_document, &WSDocument::documentOpened, this, &WSAnnotListModel::scheduleReload);
    }
    emit documentChanged();
    reload(true);
}

void WSAnnotListModel::setSortType(int type)
{
    // Out-of-range and unchanged values are ignored, with no signal and no rebuild.
    if (type < ByPage || type > ByKind || type == m_sortType)
        return;
    m_sortType = type;
    emit sortTypeChanged();
    reload(true);
}

// Choosing the current order again still rebuilds, which expands every group again.
void WSAnnotListModel::sortBy(int type)
{
    if (type == m_sortType)
        reload(true);
    else
        setSortType(type);
}

QObjectList WSAnnotListModel::repliesOf(QObject* entry) const
{
    auto* item = qobject_cast<WSSignData*>(entry);
    if (!item || !m_document)
        return {};
    // Non-annotation objects, or no document, give an empty list; replies are looked up by the
    // item's replyKey.
    return m_document->getRepliesSignDataWithAnnotNum(item->replyKey(), 1);
}

void WSAnnotListModel::setSearching(bool on)
{
    if (m_searching == on)
        return;
    m_searching = on;
    emit searchChanged();
    reload(true);
}

// A text change rebuilds only while searching; otherwise the text is kept for when search turns
// on.
void WSAnnotListModel::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    emit searchChanged();
    if (m_searching)
        reload(true);
}

// True when either the author filter or the kind filter holds anything.
bool WSAnnotListModel::filtered() const
{
    return m_document && (!m_document->getAuthorFilters().isEmpty() || !m_document->getAnnotTypeFilters().isEmpty());
}

// Turning the list on rebuilds only if a change arrived while it was off.
void WSAnnotListModel::setActive(bool on)
{
    if (m_active == on)
        return;
    m_active = on;
    emit activeChanged();
    if (m_active && m_stale)
        reload(true);
}

// While inactive, a change is only marked as stale. Example: ten signDataChanged in one burst
// queue a single timer. Because reload clears m_reloadPending, a direct reload before the timer
// fires leaves the timer nothing to do.
void WSAnnotListModel::scheduleReload()
{
    if (!m_active) {
        m_stale = true;
        return;
    }
    // Many changes arrive in a burst (a selection announces every page it touched): one rebuild.
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    QTimer::singleShot(0, this, [this]() {
        if (m_reloadPending)
            reload(true);
    });
}

// Deleted items and non-annotation kinds are skipped, and an empty filter list lets everything
// through. With applyFilters false, it lists every live annotation, which is what the filter menus
// offer.
QList<std::shared_ptr<WSSignData>> WSAnnotListModel::listedAnnotations(bool applyFilters) const
{
    QList<std::shared_ptr<WSSignData>> out;
    if (!m_document || !m_document->isOpened())
        return out;
    const QVariantList authors = applyFilters ? m_document->getAuthorFilters() : QVariantList();
    const QVariantList kinds = applyFilters ? m_document->getAnnotTypeFilters() : QVariantList();
    // The count as known (the list is built at open, while a long page tree is still walked):
    // items of pages beyond it come only from the import, which waits for the walk's end.
    const int pageCount = m_document->provisionalPageCount();
    for (int page = 0; page < pageCount; ++page) {
        for (const std::shared_ptr<WSSignData>& item : m_document->signDataSnapshot(page)) {
            const int kind = int(item->getSignType());
            if (item->getHasDelete() || !WSSignType::isAnnotation(kind))
                continue;
            if (!authors.isEmpty() && !authors.contains(QVariant(item->getAuthor())))
                continue;
            if (!kinds.isEmpty() && !kinds.contains(QVariant(kind)))
                continue;
            out.append(item);
        }
    }
    return out;
}

// Groups are appended in the order their key first appears, and entries keep the input order,
// which is page order. Example: by author, items (page 1, B), (page 2, A), (page 3, B) give group
// B with pages 1 and 3, then group A. Page headings count from 1: page index 0 gets the number 1.
void WSAnnotListModel::groupInto(QList<Group>* groups, const QList<std::shared_ptr<WSSignData>>& entries,
                                 bool expand) const
{
    QHash<QString, int> byKey;
    for (const std::shared_ptr<WSSignData>& item : entries) {
        QString key;
        QString heading;
        switch (m_sortType) {
        case ByAuthor:
            key = heading = item->getAuthor();
            break;
        case ByDate:
            key = heading = datePart(item->getEditTime());
            break;
        case ByKind:
            key = QString::number(int(item->getSignType()));
            heading = kindName(int(item->getSignType()));
            break;
        default:
            key = QString::number(item->getPageNumber());
            heading = QStringLiteral("第 %1 页").arg(item->getPageNumber() + 1);
            break;
        }
        auto at = byKey.constFind(key);
        if (at == byKey.constEnd()) {
            Group group;
            group.key = key;
            group.heading = heading;
            group.expanded = expand;
            groups->append(group);
            // The index of the group just appended is stored, and the returned iterator serves the
            // append below.
            at = byKey.insert(key, int(groups->size()) - 1);
        }
        (*groups)[at.value()].entries.append(QPointer<WSSignData>(item.get()));
    }
}

// aboutToReload goes out before the reset, so the editor stores typed text while the old rows
// still exist.
void WSAnnotListModel::reload(bool expand)
{
    m_reloadPending = false;
    m_stale = false;
    m_expandOnReload = expand;
    emit aboutToReload();
    // What the editors stored may have announced changes again; this rebuild covers them.
    m_reloadPending = false;
    beginResetModel();
    m_groups.clear();
    m_shownGroups.clear();
    const QList<std::shared_ptr<WSSignData>> entries = listedAnnotations(true);
    groupInto(&m_groups, entries, expand);
    // Counts every filtered entry, not only the search matches.
    m_entryCount = int(entries.size());
    // Matches on author or content, ignoring case; an empty search text matches every item. Groups
    // of matches are always expanded, whatever expand is.
    if (m_searching) {
        QList<std::shared_ptr<WSSignData>> found;
        for (const std::shared_ptr<WSSignData>& item : entries) {
            if (item->getAuthor().contains(m_searchText, Qt::CaseInsensitive)
                || item->getContent().contains(m_searchText, Qt::CaseInsensitive))
                found.append(item);
        }
        groupInto(&m_shownGroups, found, true);
    } else {
        // A copy, so toggling a group changes m_shownGroups only.
        m_shownGroups = m_groups;
    }
    rebuildRows();
    endResetModel();
    emit reloaded();
}

// Example: an expanded group of 2 and a collapsed group of 3 give four rows: heading, entry,
// entry, heading.
void WSAnnotListModel::rebuildRows()
{
    m_rows.clear();
    for (int g = 0; g < m_shownGroups.size(); ++g) {
        m_rows.append(Row { g, -1 });
        if (!m_shownGroups.at(g).expanded)
            continue;
        for (int e = 0; e < m_shownGroups.at(g).entries.size(); ++e)
            m_rows.append(Row { g, e });
    }
}

// An out-of-range index does nothing. The range removed or inserted is the n rows after the
// heading, and rows are rebuilt between begin and end so views see the new count. Example: a
// heading at row 4 with 3 entries collapses rows 5 to 7. An empty group only flips its flag.
void WSAnnotListModel::toggleGroup(int groupIndex)
{
    if (groupIndex < 0 || groupIndex >= m_shownGroups.size())
        return;
    // The heading row stays; only the group's entry rows come and go.
    int headingRow = 0;
    while (headingRow < m_rows.size() && !(m_rows.at(headingRow).group == groupIndex && m_rows.at(headingRow).entry < 0))
        ++headingRow;
    Group& group = m_shownGroups[groupIndex];
    const int n = int(group.entries.size());
    if (group.expanded) {
        if (n > 0) {
            beginRemoveRows(QModelIndex(), headingRow + 1, headingRow + n);
            group.expanded = false;
            rebuildRows();
            endRemoveRows();
        } else {
            group.expanded = false;
        }
    } else {
        if (n > 0) {
            beginInsertRows(QModelIndex(), headingRow + 1, headingRow + n);
            group.expanded = true;
            rebuildRows();
            endInsertRows();
        } else {
            group.expanded = true;
        }
    }
    // In every case the heading row is refreshed for its expanded mark.
    const QModelIndex heading = index(headingRow);
    emit dataChanged(heading, heading, { ExpandedRole });
}

// Only visible entry rows are searched, so null, or an entry in a collapsed group or left out by
// the search, gives -1.
int WSAnnotListModel::rowOf(QObject* signData) const
{
    for (int r = 0; r < m_rows.size(); ++r) {
        const Row& row = m_rows.at(r);
        if (row.entry >= 0 && signData && m_shownGroups.at(row.group).entries.at(row.entry).data() == signData)
            return r;
    }
    return -1;
}

// Authors of all live annotations, ignoring the current filters so a filtered-out author can still
// be picked. Empty authors are skipped, and order is first seen.
QStringList WSAnnotListModel::filterAuthors() const
{
    QStringList out;
    for (const std::shared_ptr<WSSignData>& item : listedAnnotations(false)) {
        const QString author = item->getAuthor();
        if (!author.isEmpty() && !out.contains(author))
            out.append(author);
    }
    return out;
}

// The kinds present, from the same unfiltered list, in first-seen order.
QVariantList WSAnnotListModel::filterKinds() const
{
    QVariantList out;
    for (const std::shared_ptr<WSSignData>& item : listedAnnotations(false)) {
        const QVariant kind(int(item->getSignType()));
        if (!out.contains(kind))
            out.append(kind);
    }
    return out;
}

QString WSAnnotListModel::kindName(int kind)
{
    const KindText* k = kindText(kind);
    return k ? QString::fromUtf8(k->heading) : QString();
}

QString WSAnnotListModel::chipName(int kind)
{
    const KindText* k = kindText(kind);
    return k ? QString::fromUtf8(k->chip) : QString();
}

QString WSAnnotListModel::kindIcon(int kind)
{
    const KindText* k = kindText(kind);
    // Unknown kinds fall back to the note icon.
    return QStringLiteral("qrc:/icons/resources/%1.png").arg(QLatin1String(k ? k->icon : "annot_list_annot"));
}

// The text before the first space; with no space, the whole edit time is the date.
QString WSAnnotListModel::datePart(const QString& editTime)
{
    return editTime.section(QLatin1Char(' '), 0, 0);
}

// Everything after the first space; empty when there is no space.
QString WSAnnotListModel::timePart(const QString& editTime)
{
    return editTime.section(QLatin1Char(' '), 1);
}
