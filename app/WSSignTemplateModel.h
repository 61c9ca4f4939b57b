#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QVariantMap>

// The signed-in account's signature templates as the views list them (the picker that places one,
// the preferences page that orders and deletes them): newest (largest sort) first, each with the
// local picture it is shown and placed from. The list reloads when the service says it changed;
// while the service cannot be reached it keeps its rows, or offers the templates last listed whose
// pictures are cached.
class WSSignTemplateModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The picker: signed out it lists nothing, and only additions and deletions reload it.
    Q_PROPERTY(bool placing READ placing WRITE setPlacing NOTIFY placingChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // Why the list may be out of date, or what failed; empty when all is well.
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    // The line under the list: the loading note while nothing is shown yet, else the message.
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY statusChanged)

public:
    enum Role { ImgUrlRole = Qt::UserRole + 1,
                TmplIdRole,
                SortRole,
                // The cached picture's file URL, empty until it is downloaded (asked for the
                // first time a view shows the row, so only the rows seen are fetched).
                PictureRole,
                // Why the picture could not be had (a short Chinese text for the tile), empty
                // while it is coming or once it is there.
                PictureErrorRole,
                CanMoveUpRole,
                CanMoveDownRole };

    explicit WSSignTemplateModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    bool placing() const { return m_placing; }
    void setPlacing(bool placing);
    bool signedIn() const { return m_signedIn; }
    bool loading() const { return m_loading; }
    QString message() const { return m_message; }
    QString statusText() const;
    bool statusIsError() const { return !m_message.isEmpty() && !m_loading; }

    // {imgUrl, tmplId, sort} of a row; empty out of range.
    Q_INVOKABLE QVariantMap get(int row) const;
    // Asks the service for the list (the picker, signed out, just empties it).
    Q_INVOKABLE void reload();
    // Hands the template's cached picture on through chosen(), downloading it first when needed;
    // a template whose picture is no image is never handed on.
    Q_INVOKABLE void choose(const QString& imgUrl, const QString& tmplId);
    Q_INVOKABLE void remove(const QString& tmplId);
    Q_INVOKABLE void move(const QString& tmplId, bool down);

    // Service rows ({imgUrl, tmplId, sort}) in the order shown: largest sort first, equal sorts
    // in the order given.
    static QVariantList sortedRows(const QVariantList& rows);
    // The message after a failed list request: unreachable (code -1) with or without rows to
    // show, or the service's refusal.
    QString failureMessage(int code, const QString& msg, bool shown) const;
    // The tile's short text for why a template's picture failed, from the download's message.
    static QString pictureFailureText(const QString& message);

signals:
    void countChanged();
    void placingChanged();
    void signedInChanged();
    void loadingChanged();
    void messageChanged();
    void statusChanged();
    void chosen(const QString& savePath);

private:
    struct Row
    {
        QString imgUrl, tmplId;
        double sort = 0;
    };
    void fill(const QVariantList& rows);
    void listArrived(bool success, int code, const QString& msg, const QVariantList& rows);
    void setLoading(bool loading);
    void setMessage(const QString& message);
    void setSignedIn(bool signedIn);
    void requestPicture(const Row& row) const;
    void pictureArrived(const QString& tmplId, const QString& savePath);
    void pictureFailed(const QString& tmplId, const QString& message);
    void pictureRowsChanged(const QString& tmplId);

    QList<Row> m_rows;
    bool m_placing = false;
    bool m_signedIn = false;
    bool m_loading = false;
    QString m_message;
    // Answers to older requests are dropped: a reorder's reload must not be undone by the
    // late answer of the one before it.
    int m_generation = 0;
    QHash<QString, QString> m_pictures;
    QHash<QString, QString> m_pictureErrors;
    mutable QSet<QString> m_picturesAsked;
};
