/*
 * Opens files through the WSMupdfManager registry and turns each successful open into a row of the
 * bound tab model and, unless temporary, a recent-files record. Protected files opened without a
 * password join a queue that nextWaiting consumes one head at a time. Rename and save
 * notifications update the registry entry and the tab row in place. A tab model must be set for an
 * open to produce a tab.
 */
#include "WSOpenFlow.h"

#include "WSDocument.h"
#include "WSFileHelper.h"
#include "WSFileStorageManager.h"
#include "WSMupdfManager.h"
#include "WSTabListModel.h"

#include <QDebug>
#include <QUrl>

WSOpenFlow::WSOpenFlow(QObject* parent)
    : QObject(parent)
{
}

void WSOpenFlow::setTabModel(WSTabListModel* model)
{
    if (m_tabModel == model)
        return;
    m_tabModel = model;
    emit tabModelChanged();
}

int WSOpenFlow::open(const QString& filePath, const QString& password, bool isTemp, const QString& fileTitle)
{
    qDebug().noquote() << "打开文件:" << filePath;
    WSMupdfManager* registry = WSMupdfManager::instance();
    const QUrl url(filePath);
    WSDocument* doc = registry->addDocument(url);
    // A document another tab already shows is live with its pending edits: never reopen it.
    const int result = !doc ? -1 : doc->isOpened() ? 1
                                                   : doc->openDocument(url, password);
    qDebug() << "文件打开结果:" << result;
    if (result <= 0) {
        // Released again: no tab shows it, and it never opened.
        if (doc && !doc->isOpened())
            registry->closeDocument(url);
        if (result < 0)
            return Failed;
        // Zero with a password given means it was refused; without one, a password is still
        // needed.
        if (!password.isEmpty())
            return WrongPassword;
        // A file is queued only once, even if it is opened again while it waits.
        if (!m_waiting.contains(filePath)) {
            m_waiting.append(filePath);
            emit waitingChanged();
        }
        return NeedsPassword;
    }
    if (!m_tabModel)
        return Failed;
    WSFileHelper* files = WSFileHelper::instance();
    // The tab and the record both use the absolute-path form of the given URL text as their key.
    const QString key = files->getAbsolutePath(filePath);
    setOpenedRow(m_tabModel->addDocumentTab(key, isTemp ? fileTitle : files->getFileName(key),
                                            doc->haveOpenPassword() || doc->haveEditPassword()));
    if (!isTemp)
        WSFileStorageManager::instance()->saveFileRecord(key, password, QString(), false, false, QString(),
                                                         WSFileStorageManager::FileRecordTypeOpenFile);
    return Opened;
}

QString WSOpenFlow::nextWaiting()
{
    if (!m_waiting.isEmpty()) {
        m_waiting.removeFirst();
        emit waitingChanged();
    }
    // With [a, b], a is dropped and b returned. With [a], value(0) on the now-empty list gives an
    // empty string. An empty queue emits nothing.
    return m_waiting.value(0);
}

int WSOpenFlow::renameDocument(const QString& oldPath, const QString& newPath)
{
    // Only a file that a tab shows is renamed; otherwise the registry is left as it was.
    if (!m_tabModel || m_tabModel->rowOf(oldPath) < 0)
        return -1;
    const QString key = WSFileHelper::instance()->getAbsolutePath(newPath);
    // The registry is re-keyed before the tab, so lookups by the new key find the document.
    WSMupdfManager::instance()->updateDocument(QUrl(oldPath), QUrl(key));
    return m_tabModel->renameFile(oldPath, key);
}

void WSOpenFlow::documentSaved(const QString& filePath)
{
    // Thumbnails are deleted even when no tab shows the file.
    WSFileHelper::instance()->deletePdfThumbnails(WSFileHelper::instance()->getAbsolutePath(filePath));
    const int row = m_tabModel ? m_tabModel->rowOf(filePath) : -1;
    WSDocument* doc = WSMupdfManager::instance()->getDocWithFileUrl(QUrl(filePath));
    if (row >= 0 && doc)
        m_tabModel->setHavePWD(row, doc->haveOpenPassword() || doc->haveEditPassword());
}

void WSOpenFlow::setOpenedRow(int row)
{
    if (m_openedRow == row)
        return;
    m_openedRow = row;
    emit openedRowChanged();
}
