#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <memory>

class WSDocument;
class WSSignData;

// The annotation list as rows: a heading row per group followed, while the group is expanded,
// by one row per annotation. Groups are by page, author, date or kind, in the order their first
// annotation is met walking the pages; annotations marked for deletion and items that are not
// annotations are left out, and the document's author and kind filters apply. While a search is
// on, only the annotations whose author or text contains it (ignoring case) are listed, every
// group expanded. Built here rather than in the view so a long list costs one pass per change.
class WSAnnotListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(WSDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(int sortType READ sortType WRITE setSortType NOTIFY sortTypeChanged)
    Q_PROPERTY(bool searching READ searching WRITE setSearching NOTIFY searchChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchChanged)
    // Annotations in the groups (filters applied, search not).
    Q_PROPERTY(int entryCount READ entryCount NOTIFY reloaded)
    Q_PROPERTY(bool filtered READ filtered NOTIFY reloaded)
    // While false (the list is not shown) changes are only noted; the rebuild waits until the
    // list is shown again, so a hidden list costs nothing while annotations arrive.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    enum SortType { ByPage = 0,
                    ByAuthor = 1,
                    ByDate = 2,
                    ByKind = 3 };
    Q_ENUM(SortType)
    enum Roles {
        IsGroupRole = Qt::UserRole + 1,
        HeadingRole,
        GroupSizeRole,
        ExpandedRole,
        GroupIndexRole,
        SignDataRole,
        KindRole,
    };

    explicit WSAnnotListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    WSDocument* document() const { return m_document; }
    void setDocument(WSDocument* document);
    int sortType() const { return m_sortType; }
    void setSortType(int type);
    bool searching() const { return m_searching; }
    void setSearching(bool on);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    int entryCount() const { return m_entryCount; }
    bool active() const { return m_active; }
    void setActive(bool on);
    bool filtered() const;

    // Rebuilds from the document now, every group expanded or collapsed.
    Q_INVOKABLE void reload(bool expand = true);
    Q_INVOKABLE void toggleGroup(int groupIndex);
    // The sort menu: the list sorted this way (again), every group expanded.
    Q_INVOKABLE void sortBy(int type);
    // The replies of an annotation, oldest first.
    Q_INVOKABLE QObjectList repliesOf(QObject* entry) const;
    // The row of an annotation, -1 when it is not listed (or its group is collapsed).
    Q_INVOKABLE int rowOf(QObject* signData) const;
    // The filter popup's chips: distinct non-empty authors and distinct kinds, in the order
    // first met, over every listed kind of annotation (filters not applied).
    Q_INVOKABLE QStringList filterAuthors() const;
    Q_INVOKABLE QVariantList filterKinds() const;

    // Names of a kind: in the list's headings, and in the filter's chips; and its list icon.
    Q_INVOKABLE static QString kindName(int kind);
    Q_INVOKABLE static QString chipName(int kind);
    Q_INVOKABLE static QString kindIcon(int kind);
    // "2024-05-01 10:20:30" → date "2024-05-01", time "10:20:30".
    Q_INVOKABLE static QString datePart(const QString& editTime);
    Q_INVOKABLE static QString timePart(const QString& editTime);

signals:
    void documentChanged();
    void activeChanged();
    void sortTypeChanged();
    void searchChanged();
    // Just before the rows are rebuilt: open editors store what was typed.
    void aboutToReload();
    void reloaded();

private:
    struct Group
    {
        QString key;
        QString heading;
        bool expanded = true;
        // Not owners: a record the store lets go of is gone from the list at once.
        QList<QPointer<WSSignData>> entries;
    };
    struct Row
    {
        int group = 0;
        int entry = -1; // -1: the heading
    };

    void scheduleReload();
    QList<std::shared_ptr<WSSignData>> listedAnnotations(bool applyFilters) const;
    void groupInto(QList<Group>* groups, const QList<std::shared_ptr<WSSignData>>& entries, bool expand) const;
    void rebuildRows();

    QPointer<WSDocument> m_document;
    int m_sortType = ByPage;
    bool m_searching = false;
    QString m_searchText;
    QList<Group> m_groups; // the full list
    QList<Group> m_shownGroups; // the full list, or the search result
    QList<Row> m_rows;
    int m_entryCount = 0;
    bool m_reloadPending = false;
    bool m_active = true;
    bool m_stale = false;
    bool m_expandOnReload = true;
};
