// Reading a document's file and loading, replacing and reloading its MuPDF document.
#include "pages/DocumentLoader.h"
#include "WSByteStorage.h"
#include "WSDocument.h"
#include "items/FoundAnnotations.h"
#include "pdf_page_objects.h"
#include "ws_nested_object_streams.h"
#include "ws_outline_links.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <limits>
#include <new>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace {

// MuPDF picks its document handler by the hint's suffix; anything not named .pdf is still read
// as PDF, since every editing operation needs a PDF document.
QByteArray typeHintFor(const QString& path)
{
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return path.toUtf8();
    return QByteArrayLiteral("application/pdf");
}

} // namespace

DocumentLoader::DocumentLoader(WSDocument& doc)
    : m_doc(doc)
{
}

bool DocumentLoader::readFileBytes(const QString& path, QByteArray* bytes, WSFileStamp* stamp)
{
    QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    // Taken from the open file: a rename over the path afterwards does not confuse the two.
    if (stamp)
        *stamp = WSFileStamp::ofDescriptor(file.handle());
    // Read straight into memory made present in one go: read into fresh memory, a large file
    // would fault page by page. The size is what the open file holds now; a file another
    // program shortens or lengthens meanwhile gives what could be read.
    const qint64 size = file.size();
    if (size <= 0 || size > std::numeric_limits<qsizetype>::max() / 2) {
        *bytes = file.readAll();
        return file.error() == QFileDevice::NoError;
    }
    QByteArray data;
    try {
        data = WSByteStorage::uninitialized(qsizetype(size));
    } catch (const std::bad_alloc&) {
        qWarning() << "Not enough memory to read the file:" << path << size;
        return false;
    }
    qint64 total = 0;
    while (total < size) {
        const qint64 got = file.read(data.data() + total, size - total);
        if (got <= 0)
            break;
        total += got;
    }
    if (file.error() != QFileDevice::NoError)
        return false;
    data.resize(qsizetype(total));
    if (total == size) {
        const QByteArray more = file.readAll();
        if (!more.isEmpty())
            data += more;
    }
    *bytes = std::move(data);
    return file.error() == QFileDevice::NoError;
}

fz_document* DocumentLoader::openFromBytes(const QByteArray& bytes, const QString& typeHint)
{
    if (!m_doc.fzContext)
        return nullptr;
    const QByteArray hint = typeHintFor(typeHint);
    fz_context* ctx = m_doc.fzContext;
    fz_document* doc = nullptr;
    fz_buffer* buf = nullptr;
    fz_stream* stm = nullptr;
    fz_var(doc);
    fz_var(buf);
    fz_var(stm);
    fz_try(ctx) {
        // MuPDF reads the caller's bytes in place (no second copy of a large file): every
        // caller keeps them alive, in the document's bytes or a local, until the document is dropped.
        buf = fz_new_buffer_from_shared_data(ctx, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
        stm = fz_open_buffer(ctx, buf);
        doc = fz_open_document_with_stream(ctx, hint.constData(), stm);
        if (!pdf_specifics(ctx, doc))
            fz_throw(ctx, FZ_ERROR_GENERIC, "not a PDF document");
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stm);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) {
        fz_drop_document(ctx, doc);
        doc = nullptr;
    }
    if (!doc)
        qWarning() << "📄 MuPDF 无法打开文档:" << fz_caught_message(ctx);
    return doc;
}

namespace {

// The object numbers of these page objects, in order; false when a page has no number of its own
// (a page written inline in its parent's kids) or the document cannot tell.
bool pageObjectNumbers(fz_context* ctx, pdf_document* pdf, const std::vector<pdf_obj*>& pages, std::vector<int>* nums)
{
    nums->assign(pages.size(), 0);
    bool ok = true;
    fz_var(ok);
    fz_try(ctx) {
        for (size_t i = 0; i < pages.size() && ok; ++i) {
            const int num = pdf_is_indirect(ctx, pages[i]) ? pdf_to_num(ctx, pages[i]) : pdf_obj_parent_num(ctx, pages[i]);
            pdf_obj* own = num > 0 ? pdf_load_object(ctx, pdf, num) : nullptr;
            ok = own && own == pdf_resolve_indirect(ctx, pages[i]);
            pdf_drop_obj(ctx, own);
            (*nums)[i] = num;
        }
    }
    fz_catch(ctx)
        ok = false;
    return ok;
}

// The page count the document's tree claims; -1 when it cannot be read.
int claimedPages(fz_context* ctx, fz_document* doc)
{
    int count = -1;
    fz_var(count);
    fz_try(ctx)
        count = pdf_count_pages(ctx, pdf_specifics(ctx, doc));
    fz_catch(ctx)
        count = -1;
    return count;
}

} // namespace

bool DocumentLoader::replaceFromBytes(const QByteArray& bytes, const QString& typeHint, bool writeOfLive)
{
    QMutexLocker locker(&m_doc.m_docLock);
    fz_context* ctx = m_doc.fzContext;
    // Bytes written from the live document without renumbering hold its page tree as it stands:
    // the same page objects under the same numbers with the same boxes, in a tree that was made
    // to agree with itself before it was written. The new document takes the live one's table
    // of pages and their sizes instead of walking its whole tree again.
    std::vector<int> pageNums;
    QHash<int, QSizeF> sizes;
    bool takeTable = writeOfLive && m_doc.fzDocument && !m_doc.m_pageWalk.pending() && m_doc.m_pageTable.complete()
        && pageObjectNumbers(ctx, pdf_specifics(ctx, m_doc.fzDocument), m_doc.m_pageTable.objects(), &pageNums);
    fz_var(takeTable);
    if (takeTable)
        sizes = m_doc.m_pageTable.sizes();
    fz_document* const doc = readBackOrOpen(bytes, typeHint);
    if (!doc)
        return false;
    int auth = authenticateWithOwnPasswords(doc) ? 1 : 0;
    fz_var(auth);
    const bool missesPacked = auth != 0 && ws_mend_nested_object_streams(ctx, pdf_specifics(ctx, doc)) > 0;
    if (auth != 0 && takeTable)
        takeTable = claimedPages(ctx, doc) == int(pageNums.size());
    if (auth != 0 && !takeTable) {
        // As at opening: the page tree is made to agree with the pages it holds.
        fz_try(ctx)
            ws_repair_page_tree(ctx, pdf_specifics(ctx, doc), nullptr);
        fz_catch(ctx)
            auth = 0;
    }
    if (auth == 0) {
        qWarning() << "🔐重新打开时认证失败，保留当前文档";
        fz_drop_document(ctx, doc);
        return false;
    }
    adoptDocument(doc, bytes);
    m_missesPackedObjects = missesPacked;
    m_doc.m_isOpened = true;
    if (!takeTable || !takePageTable(pageNums, sizes)) {
        if (takeTable)
            m_doc.m_pageWalk.repairTree();
        m_doc.loadPageSize();
    }
    return true;
}

bool DocumentLoader::takePageTable(const std::vector<int>& pageNums, const QHash<int, QSizeF>& sizes)
{
    QMutexLocker locker(&m_doc.m_docLock);
    fz_context* ctx = m_doc.fzContext;
    pdf_document* pdf = m_doc.fzDocument ? pdf_specifics(ctx, m_doc.fzDocument) : nullptr;
    if (!pdf)
        return false;
    m_doc.dropPages();
    std::vector<pdf_obj*> objects(pageNums.size(), nullptr);
    bool made = true;
    fz_var(made);
    fz_try(ctx) {
        for (size_t i = 0; i < pageNums.size(); ++i)
            objects[i] = pdf_new_indirect(ctx, pdf, pageNums[i], 0);
    }
    fz_catch(ctx)
        made = false;
    if (!made) {
        for (pdf_obj* obj : objects)
            pdf_drop_obj(ctx, obj);
        return false;
    }
    m_doc.m_pageTable.take(std::move(objects), sizes);
    return true;
}

bool DocumentLoader::authenticateWithOwnPasswords(fz_document* doc)
{
    fz_context* ctx = m_doc.fzContext;
    // A file opened with its edit password alone has no open password on record; the edit
    // password opens it too, and a locked copy would show (and later save) blank pages.
    const QByteArray openPwd = m_doc.m_passwords.open().toUtf8();
    const QByteArray editPwd = m_doc.m_passwords.edit().toUtf8();
    int auth = 0;
    fz_var(auth);
    fz_try(ctx) {
        auth = fz_authenticate_password(ctx, doc, openPwd.constData());
        if (auth == 0 && !editPwd.isEmpty())
            auth = fz_authenticate_password(ctx, doc, editPwd.constData());
    }
    fz_catch(ctx)
        auth = 0;
    return auth != 0;
}

void DocumentLoader::adoptDocument(fz_document* doc, const QByteArray& bytes)
{
    // The MuPDF document reads the bytes in place: keep them alive with it.
    m_doc.m_import.cancel();
    m_doc.cancelPageWalk();
    m_doc.dropPages();
    // Nothing refers to the old document any more (its pages are gone with dropPages, every
    // other user works under the document lock and takes fzDocument afresh). Freeing it (after
    // a save, every object of the file) is a good part of a reload on a long file; done on
    // another thread while this one reads the new document, both fight over the allocator's
    // locks and the whole takes longer. So it is freed on a thread of its own once the work
    // that replaced it has returned to the event loop.
    if (m_doc.fzDocument) {
        dropReplacedDocument(); // one replaced before, within the same work
        m_replacedDocument = m_doc.fzDocument;
        m_replacedBytes = m_doc.m_fileBytes;
        QMetaObject::invokeMethod(
            &m_doc, [this]() { releaseReplacedDocument(); }, Qt::QueuedConnection);
    }
    m_doc.fzDocument = doc;
    m_doc.m_fileBytes = bytes;
    m_doc.m_pageTable.setCount(0);
    m_doc.m_pageTable.forgetMaxima();
    m_doc.bumpContentEpoch();
}

void DocumentLoader::releaseReplacedDocument()
{
    if (!m_replacedDocument)
        return;
    m_reaper.drop(m_doc.fzContext, m_replacedDocument, m_replacedBytes);
    m_replacedDocument = nullptr;
    m_replacedBytes.clear();
}

void DocumentLoader::dropReplacedDocument()
{
    if (!m_replacedDocument)
        return;
    fz_drop_document(m_doc.fzContext, m_replacedDocument);
    m_replacedDocument = nullptr;
    m_replacedBytes.clear();
}

bool DocumentLoader::reloadFromBytes(const QByteArray& bytes, const QString& typeHint, const QSet<int>* changedPages,
                                     const QSet<int>* importOnly, FoundAnnotations* readBefore)
{
    if (!replaceFromBytes(bytes, typeHint, readBefore != nullptr)) {
        qWarning() << "Failed to open file:" << typeHint;
        return false;
    }
    m_doc.m_stampEditor.forgetOriginProbe();
    if (importOnly && readBefore) {
        m_doc.m_import.cancel();
        m_doc.m_import.makeRecords(readBefore);
    } else if (importOnly) {
        m_doc.m_import.importPagesIn(*importOnly);
    } else
        m_doc.get_annotations();
    // Views keep the outline model they hold; clearing the cache below forgets the document's
    // own, and the next request builds one from the reloaded document (not one here, which
    // nothing would hold).
    if (changedPages)
        m_doc.clearImgCachePages(*changedPages);
    else
        m_doc.clearImgCache();
    emit m_doc.saveChanged();
    emit m_doc.signDataChanged(0);
    return true;
}

fz_document* DocumentLoader::outlineScratch()
{
    fz_context* ctx = m_doc.fzContext;
    pdf_document* live = pdf_specifics(ctx, m_doc.fzDocument);
    if (!live || m_doc.m_fileBytes.isEmpty())
        return nullptr;
    int clean = 0;
    fz_var(clean);
    fz_try(ctx) {
        // Only a file with an outline to read, and only while nothing is unsaved.
        pdf_obj* first = pdf_dict_getp(ctx, pdf_trailer(ctx, live), "Root/Outlines/First");
        clean = first && !pdf_has_unsaved_changes(ctx, live);
    }
    fz_catch(ctx)
        clean = 0;
    // An outline whose links all agree is read without any change: the document itself is read,
    // with the objects it has parsed already, instead of parsing the whole file a second time.
    if (!clean || ws_outline_links_agree(ctx, live))
        return nullptr;
    fz_document* scratch = openFromBytes(m_doc.m_fileBytes, m_doc.filePath);
    if (!scratch)
        return nullptr;
    if (!authenticateWithOwnPasswords(scratch)) {
        fz_drop_document(ctx, scratch);
        return nullptr;
    }
    ws_mend_nested_object_streams(ctx, pdf_specifics(ctx, scratch));
    return scratch;
}

fz_document* DocumentLoader::readBackOrOpen(const QByteArray& bytes, const QString& typeHint)
{
    // The same storage, not merely equal bytes: the document offered reads from it in place.
    if (!m_readBack || m_readBackBytes.constData() != bytes.constData() || m_readBackBytes.size() != bytes.size())
        return openFromBytes(bytes, typeHint);
    fz_document* doc = m_readBack;
    m_readBack = nullptr;
    m_readBackBytes.clear();
    return doc;
}

void DocumentLoader::offerReadBack(fz_document* doc, const QByteArray& bytes)
{
    dropReadBack();
    m_readBack = doc;
    m_readBackBytes = doc ? bytes : QByteArray();
}

void DocumentLoader::dropReadBack()
{
    if (m_readBack)
        fz_drop_document(m_doc.fzContext, m_readBack);
    m_readBack = nullptr;
    m_readBackBytes.clear();
}

void DocumentLoader::dropReplaced()
{
    dropReadBack();
    dropReplacedDocument();
    m_reaper.wait();
}
