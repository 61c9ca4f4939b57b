// The file on disk: what it was when the document read it, a question before overwriting a file
// another program changed, and a reload (or a notice) when it changes while open.
#include "save/FileWatch.h"
#include "WSDocument.h"
#include "WSDocumentHost.h"
#include "WSPrompt.h"

#include <QDebug>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

FileWatch::FileWatch(WSDocument& doc)
    : m_doc(doc)
{
}

FileWatch::~FileWatch()
{
    // They call back into this object: they go with it, not later with the document.
    delete m_changeTimer;
    delete m_watcher;
}

void FileWatch::remember(const WSFileStamp& stamp)
{
    m_fileStamp = stamp;
    m_noticedStamp = WSFileStamp();
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(&m_doc);
        QObject::connect(m_watcher, &QFileSystemWatcher::fileChanged, &m_doc, [this] { onChanged(); });
        // Another program writes in pieces: look once it has been quiet for a moment.
        m_changeTimer = new QTimer(&m_doc);
        m_changeTimer->setSingleShot(true);
        m_changeTimer->setInterval(300);
        QObject::connect(m_changeTimer, &QTimer::timeout, &m_doc, [this] { check(); });
    }
    const QStringList watched = m_watcher->files();
    if (!watched.isEmpty() && watched != QStringList { m_doc.filePath })
        m_watcher->removePaths(watched);
    // A file replaced by a rename is a new file: the watch has to be set again.
    if (!m_doc.filePath.isEmpty() && stamp.isValid()) {
        m_watcher->removePath(m_doc.filePath);
        m_watcher->addPath(m_doc.filePath);
    }
}

void FileWatch::onChanged()
{
    if (m_changeTimer)
        m_changeTimer->start();
}

bool FileWatch::changedOnDisk() const
{
    if (!m_fileStamp.isValid() || m_doc.filePath.isEmpty())
        return false;
    const WSFileStamp now = WSFileStamp::ofPath(m_doc.filePath);
    return now.isValid() && now != m_fileStamp;
}

void FileWatch::check()
{
    if (!m_watcher || m_doc.filePath.isEmpty())
        return;
    // Watch the file now at the path (a rename over it ends the old watch).
    if (QFileInfo::exists(m_doc.filePath) && !m_watcher->files().contains(m_doc.filePath))
        m_watcher->addPath(m_doc.filePath);
    if (!m_doc.m_isOpened || !changedOnDisk())
        return;
    const WSFileStamp now = WSFileStamp::ofPath(m_doc.filePath);
    if (m_doc.haveSignData()) {
        // The edits stay; the save will ask before it overwrites the other version.
        if (now == m_noticedStamp)
            return;
        m_noticedStamp = now;
        qWarning() << "📄 文件已被其他程序修改，有未保存的修改:" << m_doc.filePath;
        WSPrompt::instance()->warn(
            QStringLiteral("文件“%1”已被其他程序修改。您的修改尚未保存，保存时将询问如何处理。")
                .arg(QFileInfo(m_doc.filePath).fileName()));
        emit m_doc.fileChangedOnDiskNoticed(false);
        return;
    }
    qDebug() << "📄 文件已被其他程序修改，重新载入:" << m_doc.filePath;
    m_doc.reopenDocument();
    if (changedOnDisk())
        return; // unreadable for now (half written, say): the next change tries again
    m_doc.clearAllSignData();
    m_doc.get_annotations();
    emit m_doc.reloadedFromDisk();
    emit m_doc.pageCountChanged();
    emit m_doc.signDataChanged(0);
    emit m_doc.fileChangedOnDiskNoticed(true);
}

bool FileWatch::confirmReplacing()
{
    if (!changedOnDisk())
        return true;
    qWarning() << "📄 保存前发现文件已被其他程序修改:" << m_doc.filePath;
    switch (WSPrompt::instance()->askChangedFile(QFileInfo(m_doc.filePath).fileName())) {
    case WSPrompt::OverwriteChangedFile:
        return true;
    case WSPrompt::SaveChangedFileAs:
        WSDocumentHost::instance()->requestSaveAs(m_doc.filePath);
        return false;
    case WSPrompt::CancelChangedFileSave:
        break;
    }
    return false;
}
