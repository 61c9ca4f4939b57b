/*
 * Holds a window's selected file URL text, its row and whether the window is active, and answers
 * the menu bar's questions from them. Each setter emits selectionChanged only on a real change, so
 * the derived properties (fileIndex, fileSelected, document) are re-read together. Documents are
 * looked up in the WSMupdfManager registry by the selected URL. The gates chain the sign-in check
 * with the document's own edit-permission check, and the save and dialog helpers derive their
 * answers from the selection or from router requests.
 */
#include "WSMenuBarState.h"

#include "WSAppRequestRouter.h"
#include "WSAppSettings.h"
#include "WSDocument.h"
#include "WSFileHelper.h"
#include "WSMupdfManager.h"

#include <QFileInfo>

WSMenuBarState::WSMenuBarState(QObject* parent)
    : QObject(parent)
{
}

void WSMenuBarState::setSelectedFilePath(const QString& filePath)
{
    // Equal values return early, so bindings on selectionChanged are not re-evaluated when nothing
    // changed; the other two setters follow the same rule.
    if (m_filePath == filePath)
        return;
    m_filePath = filePath;
    emit selectionChanged();
}

void WSMenuBarState::setSelectedFileIndex(int index)
{
    if (m_index == index)
        return;
    m_index = index;
    emit selectionChanged();
}

void WSMenuBarState::setWindowActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit selectionChanged();
}

WSDocument* WSMenuBarState::document() const
{
    // An empty path, as on the home and merge pages, means no registry lookup at all.
    if (m_filePath.isEmpty())
        return nullptr;
    return WSMupdfManager::instance()->getDocWithFileUrl(QUrl(m_filePath));
}

bool WSMenuBarState::unsaved() const
{
    // The empty check short-circuits, so no URL is built and the registry is not asked when
    // nothing is selected.
    return !m_filePath.isEmpty() && WSMupdfManager::instance()->docHaveUnsavedData(QUrl(m_filePath));
}

bool WSMenuBarState::signInGate() const
{
    if (WSAppSettings::instance()->isLogin())
        return true;
    // The request is made by emitting on the settings singleton, so this method can stay const.
    emit WSAppSettings::instance()->openPreferenceMenu();
    return false;
}

WSDocument* WSMenuBarState::gatedDocument(bool needsSignIn) const
{
    // The sign-in gate runs first, so a user who is not signed in gets the sign-in prompt and the
    // edit-permission check is never reached.
    if (needsSignIn && !signInGate())
        return nullptr;
    WSDocument* doc = document();
    if (!doc || !doc->editPermissionCheck())
        return nullptr;
    return doc;
}

QString WSMenuBarState::saveAsRequestFile() const
{
    const QString requested = WSAppRequestRouter::instance()->saveAsFile();
    // A pending router request wins; an empty one falls back to the selected file.
    return requested.isEmpty() ? m_filePath : requested;
}

int WSMenuBarState::rowFor(const QString& file) const
{
    return file == m_filePath ? fileIndex() : -1;
}

QString WSMenuBarState::folderOf(const QString& file)
{
    const QString local = WSFileHelper::instance()->getLocalPath(file);
    // For "/home/u/a.pdf" lastIndexOf gives 7, so left(8) is "/home/u/". A path without a slash
    // gives -1, so left(0) yields an empty string.
    return local.left(local.lastIndexOf(QLatin1Char('/')) + 1);
}

void WSMenuBarState::saveTo(WSDocument* document, const QUrl& url, int kind) const
{
    WSDocument* doc = document ? document : this->document();
    if (!doc)
        return;
    if (kind == SaveAs) {
        // Any kind other than SaveAs takes the reduced route.
        doc->saveDocumentAs(url.toString());
    } else {
        doc->saveDocument();
        // A failure is explained by the document itself, with its cause.
        doc->compressDoc(url, 0.5f);
    }
}

QString WSMenuBarState::insertSubtitle(int kind, const QString& file)
{
    if (kind == InsertFile)
        return QStringLiteral("插入的文件：") + WSFileHelper::instance()->getBaseName(file);
    if (kind == InsertClipboard)
        return QStringLiteral("插入的文件：未标题");
    // Every other kind, including out-of-range values, gets the blank-page subtitle.
    return QStringLiteral("插入：空白页面");
}

bool WSMenuBarState::isTextEditor(QObject* item)
{
    // A null item, or one not named "editor", answers false before its parent is read.
    if (!item || item->objectName() != QLatin1String("editor"))
        return false;
    // An item's "parent" property is its visual parent.
    const QObject* box = item->property("parent").value<QObject*>();
    return box && (box->objectName() == QLatin1String("WSTextInput") || box->objectName() == QLatin1String("WSFreeTextInput"));
}
