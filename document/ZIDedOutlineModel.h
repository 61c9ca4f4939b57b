/*
 * Declares the outline tree model. OutlineItem nodes own their children through shared_ptr and
 * point back to their parent through weak_ptr, so the tree holds no ownership cycle. Each field is
 * exposed as a named role.
 */
#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <memory>

// The document's outline (bookmarks) as a tree model for the outline panel.
class ZIDedOutlineModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    struct OutlineItem
    {
        // This is weak so that child and parent do not keep each other alive. It is left empty on
        // top-level items.
        std::weak_ptr<OutlineItem> parent;
        QString title;
        QString uri;
        int page = -1;
        float x = 0;
        float y = 0;
        bool isOpen = false;
        // Stored as given by whoever builds the tree, not derived from the parent chain.
        int depth = 0;
        QList<std::shared_ptr<OutlineItem>> children;
    };

    enum Roles {
        // Starts past Qt::UserRole so that these roles never clash with Qt's own.
        TitleRole = Qt::UserRole + 1,
        UriRole,
        PageRole,
        XRole,
        YRole,
        IsOpenRole,
        HasChildrenRole,
        DepthRole
    };

    explicit ZIDedOutlineModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setOutlineData(const QList<std::shared_ptr<OutlineItem>>& items);
    // Returns a reference to the held list, which changes at the next setOutlineData.
    const QList<std::shared_ptr<OutlineItem>>& outlineData() const { return m_items; }

private:
    QList<std::shared_ptr<OutlineItem>> m_items;
};
