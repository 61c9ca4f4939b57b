/*
 * Presents a shared tree of OutlineItem nodes as a one-column Qt item model. Each index carries
 * its node's raw pointer as the internal pointer. Children are found through the node's list, and
 * parents through weak links, with the parent's row found by searching the grandparent's children
 * or the top-level list. setOutlineData swaps in a whole new tree under a model reset.
 */
#include "ZIDedOutlineModel.h"

ZIDedOutlineModel::ZIDedOutlineModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

QModelIndex ZIDedOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    if (parent.isValid()) {
        // The internal pointer is the node that index() stored with createIndex.
        auto* p = static_cast<OutlineItem*>(parent.internalPointer());
        if (row >= p->children.size())
            return {};
        return createIndex(row, column, p->children.at(row).get());
    }
    if (row >= m_items.size())
        return {};
    return createIndex(row, column, m_items.at(row).get());
}

QModelIndex ZIDedOutlineModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    auto* item = static_cast<OutlineItem*>(index.internalPointer());
    // A top-level node has no live parent, so it maps to the invisible root.
    std::shared_ptr<OutlineItem> p = item->parent.lock();
    if (!p)
        return {};
    std::shared_ptr<OutlineItem> grand = p->parent.lock();
    // For example, take a child of m_items[1]: its parent p has no grandparent, so the search runs
    // through m_items, finds row 1, and returns index(1, 0) for p.
    const QList<std::shared_ptr<OutlineItem>>& siblings = grand ? grand->children : m_items;
    int row = 0;
    for (; row < siblings.size(); ++row) {
        if (siblings.at(row).get() == p.get())
            break;
    }
    return createIndex(row, 0, p.get());
}

int ZIDedOutlineModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, following Qt's tree-model convention.
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return m_items.size();
    return static_cast<OutlineItem*>(parent.internalPointer())->children.size();
}

int ZIDedOutlineModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool ZIDedOutlineModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant ZIDedOutlineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    auto* item = static_cast<OutlineItem*>(index.internalPointer());
    switch (role) {
    case TitleRole:
    // DisplayRole shares the title, so plain widget views show it too.
    case Qt::DisplayRole:
        return item->title;
    case UriRole:
        return item->uri;
    case PageRole:
        return item->page;
    case XRole:
        return item->x;
    case YRole:
        return item->y;
    case IsOpenRole:
        return item->isOpen;
    case HasChildrenRole:
        // This is worked out from the children list rather than stored.
        return !item->children.isEmpty();
    case DepthRole:
        return item->depth;
    default:
        return {};
    }
}

Qt::ItemFlags ZIDedOutlineModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QHash<int, QByteArray> ZIDedOutlineModel::roleNames() const
{
    // These are the names under which QML delegates reach each role.
    return {
        { TitleRole, "title" },
        { UriRole, "uri" },
        { PageRole, "page" },
        { XRole, "x" },
        { YRole, "y" },
        { IsOpenRole, "isOpen" },
        { HasChildrenRole, "hasChildren" },
        { DepthRole, "depth" },
    };
}

void ZIDedOutlineModel::setOutlineData(const QList<std::shared_ptr<OutlineItem>>& items)
{
    // The reset invalidates every existing index. This matters because their internal pointers may
    // refer to nodes that are freed once m_items is replaced.
    beginResetModel();
    m_items = items;
    endResetModel();
}
