#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "WSTabListModel.h"

// A window's flow that opens files into its tabs: a file is opened in the document registry
// (a document another tab already shows is never reopened), becomes a tab and a recent-files
// record; a protected file opened without a password joins the queue of files waiting for
// theirs, each asked for in turn. It also keeps the tabs in step when a file is renamed or saved.
class WSOpenFlow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(WSTabListModel* tabModel READ tabModel WRITE setTabModel NOTIFY tabModelChanged)
    // The file URL texts waiting for the password dialog; the first one is being asked.
    Q_PROPERTY(QStringList waiting READ waiting NOTIFY waitingChanged)
    // The tab row of the file open() last opened.
    Q_PROPERTY(int openedRow READ openedRow NOTIFY openedRowChanged)

public:
    enum Outcome { Opened,
                   // Protected, no password given: the file waits in the queue.
                   NeedsPassword,
                   WrongPassword,
                   // No local file, or not a PDF MuPDF can read.
                   Failed };
    Q_ENUM(Outcome)

    explicit WSOpenFlow(QObject* parent = nullptr);

    WSTabListModel* tabModel() const { return m_tabModel; }
    void setTabModel(WSTabListModel* model);
    QStringList waiting() const { return m_waiting; }
    int openedRow() const { return m_openedRow; }

    // Opens filePath with password (empty: none yet) as a tab titled after the file, or fileTitle
    // for a temporary file (which gets no recent-files record). A registry entry that did not open
    // is released again.
    Q_INVOKABLE int open(const QString& filePath, const QString& password, bool isTemp, const QString& fileTitle);
    // The queue without its first file: the next one to ask for, or empty.
    Q_INVOKABLE QString nextWaiting();
    // The tab of oldPath now shows newPath, in the registry as in the tab: its row, -1 when no tab
    // showed oldPath.
    Q_INVOKABLE int renameDocument(const QString& oldPath, const QString& newPath);
    // A save of the file: its thumbnails are stale, and its tab's lock mark follows the passwords
    // it was saved with.
    Q_INVOKABLE void documentSaved(const QString& filePath);

signals:
    void tabModelChanged();
    void waitingChanged();
    void openedRowChanged();

private:
    void setOpenedRow(int row);

    QPointer<WSTabListModel> m_tabModel;
    QStringList m_waiting;
    int m_openedRow = -1;
};
