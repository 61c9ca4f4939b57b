// The file on disk: what it was when the document read it, a question before overwriting a file
// another program changed, and a reload (or a notice) when it changes while open.
#include "WSDocument.h"
#include "WSDocumentHost.h"
#include "WSPrompt.h"

#include <QDebug>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

void WSDocument::rememberFile(const WSFileStamp& stamp)
{
    m_fileStamp = stamp;
    m_noticedStamp = WSFileStamp();
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &WSDocument::onWatchedFileChanged);
        // Another program writes in pieces: look once it has been quiet for a moment.
        m_changeTimer = new QTimer(this);
        m_changeTimer->setSingleShot(true);
        m_changeTimer->setInterval(300);
        connect(m_changeTimer, &QTimer::timeout, this, &WSDocument::checkChangedFile);
    }
    const QStringList watched = m_watcher->files();
    if (!watched.isEmpty() && watched != QStringList { filePath })
        m_watcher->removePaths(watched);
    // A file replaced by a rename is a new file: the watch has to be set again.
    if (!filePath.isEmpty() && stamp.isValid()) {
        m_watcher->removePath(filePath);
        m_watcher->addPath(filePath);
    }
}

void WSDocument::onWatchedFileChanged()
{
    if (m_changeTimer)
        m_changeTimer->start();
}

bool WSDocument::fileChangedOnDisk() const
{
    if (!m_fileStamp.isValid() || filePath.isEmpty())
        return false;
    const WSFileStamp now = WSFileStamp::ofPath(filePath);
    return now.isValid() && now != m_fileStamp;
}

void WSDocument::checkChangedFile()
{
    if (!m_watcher || filePath.isEmpty())
        return;
    // Watch the file now at the path (a rename over it ends the old watch).
    if (QFileInfo::exists(filePath) && !m_watcher->files().contains(filePath))
        m_watcher->addPath(filePath);
    if (!m_isOpened || !fileChangedOnDisk())
        return;
    const WSFileStamp now = WSFileStamp::ofPath(filePath);
    if (haveSignData()) {
        // The edits stay; the save will ask before it overwrites the other version.
        if (now == m_noticedStamp)
            return;
        m_noticedStamp = now;
        qWarning() << "📄 文件已被其他程序修改，有未保存的修改:" << filePath;
        WSPrompt::instance()->warn(
            QStringLiteral("文件“%1”已被其他程序修改。您的修改尚未保存，保存时将询问如何处理。")
                .arg(QFileInfo(filePath).fileName()));
        emit fileChangedOnDiskNoticed(false);
        return;
    }
    qDebug() << "📄 文件已被其他程序修改，重新载入:" << filePath;
    reopenDocument();
    if (fileChangedOnDisk())
        return; // unreadable for now (half written, say): the next change tries again
    clearAllSignData();
    get_annotations();
    emit reloadedFromDisk();
    emit pageCountChanged();
    emit signDataChanged(0);
    emit fileChangedOnDiskNoticed(true);
}

bool WSDocument::confirmReplacingFile()
{
    if (!fileChangedOnDisk())
        return true;
    qWarning() << "📄 保存前发现文件已被其他程序修改:" << filePath;
    switch (WSPrompt::instance()->askChangedFile(QFileInfo(filePath).fileName())) {
    case WSPrompt::OverwriteChangedFile:
        return true;
    case WSPrompt::SaveChangedFileAs:
        WSDocumentHost::instance()->requestSaveAs(filePath);
        return false;
    case WSPrompt::CancelChangedFileSave:
        break;
    }
    return false;
}
