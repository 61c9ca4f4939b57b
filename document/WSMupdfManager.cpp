#include "WSMupdfManager.h"
#include "HeapReserve.h"
#include "pages/PageImageBuffers.h"
#include "WSDocumentHost.h"
#include "WSPathKey.h"
#include "WSPrompt.h"
#include "ws_growing_alloc.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMetaObject>

#include <mupdf/fitz.h>

namespace {
constexpr size_t kHeapReserveBytes = 4 * 1024 * 1024;
}

fz_context* WSMupdfManager::base_context = nullptr;
std::mutex WSMupdfManager::mutexes[3];

WSMupdfManager* WSMupdfManager::instance()
{
    // A static whose destructor closes every open document at process exit.
    static WSMupdfManager manager;
    return &manager;
}

WSMupdfManager::WSMupdfManager(QObject* parent)
    : QObject(parent)
{
    initializeContext();
}

WSMupdfManager::~WSMupdfManager()
{
    // A merge still running is stopped; it leaves nothing behind.
    m_mergeCancel = true;
    if (m_mergeThread.joinable())
        m_mergeThread.join();
    closeAllDocuments();
    fin_base_context();
}

void WSMupdfManager::lock(void*, int lock)
{
    if (lock >= 0 && lock < 3)
        mutexes[lock].lock();
}

void WSMupdfManager::unlock(void*, int lock)
{
    if (lock >= 0 && lock < 3)
        mutexes[lock].unlock();
}

void WSMupdfManager::initializeContext()
{
    static std::mutex initMutex;
    std::lock_guard<std::mutex> guard(initMutex);
    if (base_context)
        return;
    // Freed memory stays in the heaps for the next page rather than going back and being
    // faulted in again.
    HeapReserve::keepFreedMemory();
    // The engine's documents take their objects from the heap of this thread: the first few
    // megabytes are made present at once rather than page by page.
    HeapReserve::prefault(kHeapReserveBytes);
    static fz_locks_context locks = { mutexes, &WSMupdfManager::lock, &WSMupdfManager::unlock };
    static_assert(FZ_LOCK_MAX == 3, "one mutex per MuPDF lock");
    // The allocator keeps room in the large tables MuPDF grows one entry at a time (see
    // ws_growing_alloc): adding thousands of objects to a document no longer copies its
    // cross-reference table for each one.
    fz_context* ctx = fz_new_context(ws_growing_alloc(), &locks, 268435456);
    if (!ctx) {
        qCritical() << "Failed to initialize MuPDF base context";
        return;
    }
    fz_try(ctx)
        fz_register_document_handlers(ctx);
    fz_catch(ctx)
        qCritical() << "Failed to register MuPDF document handlers";
    base_context = ctx;
}

void WSMupdfManager::fin_base_context()
{
    qDebug() << "fin_base_context!!!";
    for (auto& m : mutexes) {
        if (m.try_lock())
            m.unlock();
    }
}

WSDocument* WSMupdfManager::addDocument(QUrl url)
{
    const QString key = WSPathKey::fromUrl(url);
    if (key.isEmpty()) {
        emit errorOccurred(QStringLiteral("非本地文件"));
        return nullptr;
    }
    auto it = documentRegistry.constFind(key);
    if (it != documentRegistry.constEnd())
        return it.value();
    if (!base_context) {
        // Without a MuPDF context no document can be opened at all.
        emit errorOccurred(QStringLiteral("无法打开文档"));
        return nullptr;
    }
    auto* doc = new WSDocument(base_context, this);
    documentRegistry.insert(key, doc);
    return doc;
}

WSDocument* WSMupdfManager::getDocWithFileUrl(QUrl url)
{
    const QString key = WSPathKey::fromUrl(url);
    if (key.isEmpty()) {
        emit errorOccurred(QStringLiteral("非本地文件"));
        return nullptr;
    }
    return documentRegistry.value(key, nullptr);
}

void WSMupdfManager::updateDocument(QUrl oldUrl, QUrl newUrl)
{
    const QString oldKey = WSPathKey::fromUrl(oldUrl);
    const QString newKey = WSPathKey::fromUrl(newUrl);
    if (oldKey.isEmpty() || newKey.isEmpty() || !documentRegistry.contains(oldKey))
        return;
    WSDocument* doc = documentRegistry.take(oldKey);
    documentRegistry.insert(newKey, doc);
    doc->setFilePath(newKey);
    doc->reopenDocument();
}

bool WSMupdfManager::isShownInAnyTab(const QString& key) const
{
    return WSDocumentHost::instance()->isShownInAnyTab(key);
}

void WSMupdfManager::closeDocument(QUrl url)
{
    const QString key = WSPathKey::fromUrl(url);
    if (key.isEmpty()) {
        emit errorOccurred(QStringLiteral("非本地文件"));
        return;
    }
    if (isShownInAnyTab(key))
        return;
    releaseDocument(key);
}

void WSMupdfManager::releaseDocument(const QString& path)
{
    WSDocument* doc = documentRegistry.value(path, nullptr);
    if (!doc)
        return;
    doc->closeDocument();
    documentRegistry.remove(path);
    // No tab shows the document any more: the object goes too, once the events already queued
    // for it (a view's last signal, a render result) have run. The views hold it through guarded
    // pointers, the render worker drops its requests and waits for the one running when the
    // document is destroyed, and the search has ended with the close.
    connect(doc, &QObject::destroyed, this, [this]() {
        // What the document and its tab's views held is free now (the views' script objects once
        // collected, and the objects the collection deletes later, after this queued call): the
        // heaps and the page-image buffers keep it otherwise.
        WSDocumentHost::instance()->collectClosedViews();
        QMetaObject::invokeMethod(
            this,
            []() {
                PageImageBuffers::release();
                HeapReserve::giveBack();
            },
            Qt::QueuedConnection);
    });
    doc->deleteLater();
}

void WSMupdfManager::closeAllDocuments()
{
    const QStringList keys = documentRegistry.keys();
    for (const QString& key : keys)
        releaseDocument(key);
}

bool WSMupdfManager::docHaveUnsavedData(QUrl url)
{
    WSDocument* doc = documentRegistry.value(WSPathKey::fromUrl(url), nullptr);
    return doc && doc->haveSignData();
}

int WSMupdfManager::saveDoc(QUrl url)
{
    WSDocument* doc = documentRegistry.value(WSPathKey::fromUrl(url), nullptr);
    return doc ? doc->saveDocument() : -1;
}

bool WSMupdfManager::checkAllDoc()
{
    return checkDocuments(documentRegistry.keys());
}

bool WSMupdfManager::checkDocuments(const QStringList& keys)
{
    QStringList dirty;
    for (const QString& key : keys) {
        WSDocument* doc = documentRegistry.value(key, nullptr);
        if (doc && doc->haveSignData())
            dirty.append(key);
    }
    if (dirty.isEmpty())
        return true;

    switch (WSPrompt::instance()->askUnsavedDocuments(dirty.size())) {
    case WSPrompt::SaveAll: {
        // A save that fails, is cancelled or leaves items it could not write keeps everything
        // open: quitting now would lose those edits. The user cancelling a question of the save
        // (where to save a new document) stops the quit there, and is no failure.
        bool failed = false;
        bool cancelled = false;
        for (const QString& key : qAsConst(dirty)) {
            WSDocument* doc = documentRegistry.value(key, nullptr);
            if (!doc)
                continue;
            const int result = doc->saveDocument();
            if (result == WSDocument::SaveCancelled) {
                qDebug() << "📄 保存已取消，取消退出:" << key;
                cancelled = true;
                break;
            }
            if (result < 0 || doc->haveSignData()) {
                qWarning() << "📄 保存失败，取消退出:" << key;
                failed = true;
            }
        }
        if (failed)
            WSPrompt::instance()->warn(QStringLiteral("有文档保存失败，已取消退出。"));
        else if (cancelled)
            WSPrompt::instance()->warn(QStringLiteral("文档未保存，已取消退出。"));
        return !failed && !cancelled;
    }
    case WSPrompt::DiscardAll:
        for (const QString& key : qAsConst(dirty)) {
            if (WSDocument* doc = documentRegistry.value(key, nullptr))
                doc->clearAllSignData();
        }
        return true;
    case WSPrompt::Cancel:
    default:
        return false;
    }
}

void WSMupdfManager::handleFile(QUrl path)
{
    emit fileOpened(path);
}
