/*
 * Builds and tears down a WSDocument and resets its edits. The constructor gives the text store
 * the document's first epoch and forwards DocumentFind's signals as the document's own. The
 * destructor runs the process-wide destroy hook before closing. Epochs come from one counter
 * shared by all documents.
 */
#include "WSDocument.h"
#include "WSDocumentHost.h"

#include <QDebug>
#include <QMutexLocker>
#include <atomic>

WSDocument::WSDocument(fz_context* ctx, QObject* parent)
    : WSItemInterface(*this, parent)
    , fzContext(ctx)
    , m_find(m_text.findSource())
{
    m_text.store().resetEpoch(contentEpoch());
    connect(&m_find, &DocumentFind::hitLocated, this, &WSDocument::searchResultLocated);
    connect(&m_find, &DocumentFind::cleared, this, &WSDocument::searchCleared);
    connect(&m_find, &DocumentFind::stateChanged, this, &WSDocument::searchStateChanged);
    connect(&m_find, &DocumentFind::errorOccurred, this, &WSDocument::errorOccurred);
    connect(&m_find, &DocumentFind::selectedTextChanged, this, &WSDocument::selectedTextChanged);
    connect(&m_find, &DocumentFind::selectionChanged, this, &WSDocument::textSelectionChanged);
}

namespace {
// Atomic, so a destructor on another thread reads a whole pointer.
std::atomic<void (*)(WSDocument*)> g_destroyHook { nullptr };
}

quint64 WSDocument::nextEpoch()
{
    static std::atomic<quint64> counter { 0 };
    // Pre-increment: the first epoch is 1.
    return ++counter;
}

void WSDocument::setDestroyHook(void (*hook)(WSDocument*))
{
    g_destroyHook.store(hook);
}

void WSDocument::setFilePath(const QString& path)
{
    // The render worker reads the path (for the cache folder) under the document lock.
    QMutexLocker locker(&m_docLock);
    // Taken after the document lock, in the order the render worker follows.
    QMutexLocker pathLocker(&m_renderer.pathMutex());
    filePath = path;
}

WSDocument::~WSDocument()
{
    // Runs while the document is still open, so the render worker's queued requests are dropped
    // before closeDocument.
    if (auto hook = g_destroyHook.load())
        hook(this);
    qDebug() << "~WSDocument!!!";
    closeDocument();
}

bool WSDocument::isFileCreatFromClipBoard()
{
    // Documents made from the clipboard or by merging live in the temporary folders.
    return WSDocumentHost::instance()->isTemporaryPath(filePath);
}

void WSDocument::clearAllSignData()
{
    clearImgCache();
    resetItemsAndEdits();
}

void WSDocument::resetItemsAndEdits()
{
    clearItemStore();
    resetEdits();
}

void WSDocument::resetEdits()
{
    // Items stay; only page changes, rotations and stamp edits go.
    m_saver.pageChanges() = {};
    m_pageTable.clearRotations();
    m_stampEditor.resetEdits();
}
