/*
 * Builds the list model behind the signature views from the service's template list, ordered by
 * sortedRows(), and fetches each row's picture lazily the first time a view reads PictureRole.
 * reload() stamps each request with m_generation so only the newest answer reaches listArrived(),
 * which fills the rows or, on failure, keeps them or falls back to cached templates. Picture
 * downloads report through pictureArrived() and pictureFailed(), which update m_pictures and
 * m_pictureErrors and refresh the matching rows. choose(), remove() and move() only send requests;
 * remove() and move() set a message when theirs fails.
 */
#include "WSSignTemplateModel.h"

#include "WSAppSettings.h"
#include "WSFileHelper.h"
#include "WSMupdfManager.h"
#include "WSNetworkManager.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <algorithm>

WSSignTemplateModel::WSSignTemplateModel(QObject* parent)
    : QAbstractListModel(parent)
{
    // Outside the picker any change type reloads; in the picker only types 0 and 1 do, so a
    // reorder does not shuffle the list while the user is choosing.
    connect(WSNetworkManager::instance(), &WSNetworkManager::signTmplsChanged, this, [this](int type) {
        // The picker's order is the service's at the time it opened; it follows additions (0) and
        // deletions (1) only.
        if (!m_placing || type == 0 || type == 1)
            reload();
    });
    // statusText and statusIsError are derived from loading, message and the row count, so any of
    // the three re-notifies both.
    connect(this, &WSSignTemplateModel::loadingChanged, this, &WSSignTemplateModel::statusChanged);
    connect(this, &WSSignTemplateModel::messageChanged, this, &WSSignTemplateModel::statusChanged);
    connect(this, &WSSignTemplateModel::countChanged, this, &WSSignTemplateModel::statusChanged);
}

int WSSignTemplateModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant WSSignTemplateModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return QVariant();
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case ImgUrlRole:
        return row.imgUrl;
    case TmplIdRole:
        return row.tmplId;
    case SortRole:
        return row.sort;
    case PictureRole:
        // data() is const; requestPicture() marks the id in the mutable m_picturesAsked, so the
        // download is asked for only once and an empty picture is returned until it arrives.
        if (!m_pictures.contains(row.tmplId))
            requestPicture(row);
        return m_pictures.value(row.tmplId);
    case PictureErrorRole:
        return m_pictureErrors.value(row.tmplId);
    case CanMoveUpRole:
        return index.row() > 0;
    case CanMoveDownRole:
        return index.row() < count() - 1;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> WSSignTemplateModel::roleNames() const
{
    return { { ImgUrlRole, "imgUrl" }, { TmplIdRole, "tmplId" }, { SortRole, "sort" }, { PictureRole, "picture" }, { PictureErrorRole, "pictureError" }, { CanMoveUpRole, "canMoveUp" }, { CanMoveDownRole, "canMoveDown" } };
}

void WSSignTemplateModel::setPlacing(bool placing)
{
    if (m_placing == placing)
        return;
    m_placing = placing;
    emit placingChanged();
}

QString WSSignTemplateModel::statusText() const
{
    // With loading true and no rows the loading note is shown; once rows exist, or while not
    // loading, the message (possibly empty) is shown instead.
    return m_loading && m_rows.isEmpty() ? QStringLiteral("正在加载签名…") : m_message;
}

QVariantMap WSSignTemplateModel::get(int row) const
{
    if (row < 0 || row >= count())
        return QVariantMap();
    const Row& r = m_rows.at(row);
    return { { QStringLiteral("imgUrl"), r.imgUrl }, { QStringLiteral("tmplId"), r.tmplId }, { QStringLiteral("sort"), r.sort } };
}

void WSSignTemplateModel::reload()
{
    // Bumped before the sign-in check, so even the signed-out path makes any answer still on its
    // way stale.
    const int generation = ++m_generation;
    if (m_placing) {
        // Only the picker checks the login state; other views always ask the service.
        setSignedIn(WSAppSettings::instance()->isLogin());
        if (!m_signedIn) {
            fill({});
            setMessage(QString());
            setLoading(false);
            return;
        }
    }
    setLoading(true);
    QPointer<WSSignTemplateModel> self(this);
    WSNetworkManager::instance()->fetchSignTmpls([self, generation](bool success, int code, const QString& msg,
                                                                    const QJsonObject& data) {
        if (!self || generation != self->m_generation)
            return; // gone, or a newer request is on its way
        const QJsonValue list = data.value(QStringLiteral("signTmpls"));
        // A reply without a "signTmpls" array counts as a failure, with the service's code and
        // text passed on.
        self->listArrived(success && list.isArray(), code, msg, list.toArray().toVariantList());
    });
}

void WSSignTemplateModel::listArrived(bool success, int code, const QString& msg, const QVariantList& rows)
{
    setLoading(false);
    if (success) {
        setMessage(QString());
        fill(rows);
        return;
    }
    // The rows stay; with none yet, the templates last listed whose pictures are cached, which
    // can be shown and placed without the service.
    bool shown = !m_rows.isEmpty();
    // Existing rows are never replaced by the cache; the fallback is tried only when nothing is
    // shown.
    if (!shown) {
        QVariantList cached;
        for (const QVariant& row : WSNetworkManager::instance()->cachedSignTmpls()) {
            const QString id = row.toMap().value(QStringLiteral("tmplId")).toString();
            // getSignTmplPath() gives a URL, so it is turned into a local path before the file is
            // checked; templates whose picture was never saved are left out.
            if (QFile::exists(QUrl(WSFileHelper::instance()->getSignTmplPath(id)).toLocalFile()))
                cached.append(row);
        }
        fill(cached);
        shown = !cached.isEmpty();
    }
    // The message is set even after a fallback, so the user sees that the list may be stale.
    setMessage(failureMessage(code, msg, shown));
}

QString WSSignTemplateModel::failureMessage(int code, const QString& msg, bool shown) const
{
    // -1 marks an unreachable service; any other code shows the service's own text after the
    // prefix.
    if (code != -1)
        return QStringLiteral("获取签名失败：") + msg;
    if (!shown)
        return QStringLiteral("无法连接签名服务，请检查网络后重试");
    return m_placing ? QStringLiteral("无法连接签名服务，显示的是本机缓存的签名")
                     : QStringLiteral("无法连接签名服务，列表可能不是最新的");
}

QVariantList WSSignTemplateModel::sortedRows(const QVariantList& rows)
{
    QVariantList sorted = rows;
    // Descending by sort, stable for ties: sorts 1, 3a, 3b become 3a, 3b, 1. A missing sort reads
    // as 0.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QVariant& a, const QVariant& b) {
        return a.toMap().value(QStringLiteral("sort")).toDouble() > b.toMap().value(QStringLiteral("sort")).toDouble();
    });
    return sorted;
}

void WSSignTemplateModel::fill(const QVariantList& rows)
{
    const int before = count();
    beginResetModel();
    m_rows.clear();
    // Pictures that failed are asked for again once the rows are shown anew.
    for (auto it = m_pictureErrors.cbegin(); it != m_pictureErrors.cend(); ++it)
        m_picturesAsked.remove(it.key());
    m_pictureErrors.clear();
    for (const QVariant& value : sortedRows(rows)) {
        const QVariantMap map = value.toMap();
        m_rows.append({ map.value(QStringLiteral("imgUrl")).toString(), map.value(QStringLiteral("tmplId")).toString(),
                        map.value(QStringLiteral("sort")).toDouble() });
    }
    endResetModel();
    // countChanged fires only when the size differs; a same-size refill is announced by the model
    // reset alone.
    if (count() != before)
        emit countChanged();
}

void WSSignTemplateModel::requestPicture(const Row& row) const
{
    // A row without imgUrl is never fetched: its picture stays empty and it gets no error text.
    if (row.imgUrl.isEmpty() || m_picturesAsked.contains(row.tmplId))
        return;
    m_picturesAsked.insert(row.tmplId);
    // The const_cast is needed because this is reached from data(); the callback changes the model
    // through the pointer.
    QPointer<WSSignTemplateModel> self(const_cast<WSSignTemplateModel*>(this));
    const QString tmplId = row.tmplId;
    WSMupdfManager::instance()->saveSignTmpl(row.imgUrl, tmplId,
                                             [self, tmplId](bool success, int, const QString& msg, const QVariantMap& data) {
                                                 if (!self)
                                                     return;
                                                 if (success)
                                                     self->pictureArrived(tmplId, data.value(QStringLiteral("savePath")).toString());
                                                 else
                                                     self->pictureFailed(tmplId, msg);
                                             });
}

void WSSignTemplateModel::pictureArrived(const QString& tmplId, const QString& savePath)
{
    m_pictures.insert(tmplId, savePath);
    m_pictureErrors.remove(tmplId);
    pictureRowsChanged(tmplId);
}

void WSSignTemplateModel::pictureFailed(const QString& tmplId, const QString& message)
{
    qWarning().noquote() << "签名模板图片不可用:" << tmplId << message;
    m_pictureErrors.insert(tmplId, pictureFailureText(message));
    pictureRowsChanged(tmplId);
}

void WSSignTemplateModel::pictureRowsChanged(const QString& tmplId)
{
    // Every row with this tmplId is refreshed, so a template listed twice updates everywhere.
    for (int i = 0; i < count(); ++i) {
        if (m_rows.at(i).tmplId == tmplId)
            emit dataChanged(index(i), index(i), { PictureRole, PictureErrorRole });
    }
}

QString WSSignTemplateModel::pictureFailureText(const QString& message)
{
    // The download's own message is long ("下载图片失败:下载的文件过大（超过 382 MB），已中止");
    // the tile has room for a few characters, and the log keeps the whole text.
    if (message.contains(QStringLiteral("过大")))
        return QStringLiteral("图片过大");
    if (message.contains(QStringLiteral("不是图片")))
        return QStringLiteral("不是图片");
    if (message.contains(QStringLiteral("无法保存")))
        return QStringLiteral("无法保存图片");
    return QStringLiteral("下载失败");
}

void WSSignTemplateModel::choose(const QString& imgUrl, const QString& tmplId)
{
    QPointer<WSSignTemplateModel> self(this);
    // m_pictures is not consulted; saveSignTmpl is asked each time and its failure emits nothing.
    WSMupdfManager::instance()->saveSignTmpl(imgUrl, tmplId,
                                             [self](bool success, int, const QString&, const QVariantMap& data) {
                                                 if (self && success)
                                                     emit self->chosen(data.value(QStringLiteral("savePath")).toString());
                                             });
}

void WSSignTemplateModel::remove(const QString& tmplId)
{
    QPointer<WSSignTemplateModel> self(this);
    // Success changes no rows here; the list is refreshed only when reload() runs.
    WSNetworkManager::instance()->removeSignTmpls(tmplId, [self](bool success, int, const QString&, const QJsonObject&) {
        if (!success && self)
            self->setMessage(QStringLiteral("删除签名失败，请稍后再试"));
    });
}

void WSSignTemplateModel::move(const QString& tmplId, bool down)
{
    QPointer<WSSignTemplateModel> self(this);
    // The direction goes to the service as the text "true" or "false", with an empty second
    // argument.
    WSNetworkManager::instance()->changeSignTmpl(tmplId, QString(), down ? QStringLiteral("true") : QStringLiteral("false"),
                                                 [self](bool success, int, const QString&, const QJsonObject&) {
                                                     if (!success && self)
                                                         self->setMessage(QStringLiteral("调整顺序失败，请稍后再试"));
                                                 });
}

void WSSignTemplateModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void WSSignTemplateModel::setMessage(const QString& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}

void WSSignTemplateModel::setSignedIn(bool signedIn)
{
    if (m_signedIn == signedIn)
        return;
    m_signedIn = signedIn;
    emit signedInChanged();
}
