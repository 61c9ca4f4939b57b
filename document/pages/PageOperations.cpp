// Page operations: rotation, crop boxes, deletion, blank pages, inserting another file and
// writing a compressed copy.
#include "pages/PageOperations.h"
#include "passwords/CopyPermission.h"
#include "WSDocument.h"
#include "WSPathKey.h"
#include "WSPrompt.h"
#include "pdf_page_objects.h"
#include "ws_nested_object_streams.h"
#include "vesk-util/vesk_compress.h"
#include "save/WSSaveWriter.h"
#include "ws_atomic_save.h"
#include "ws_settled_xref.h"
#include "vesk-util/vesk_pages.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <cstdio>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

PageOperations::PageOperations(WSDocument& doc)
    : m_doc(doc)
{
}

bool PageOperations::savePendingFirst(const char* operation)
{
    // Records are kept by page number: every page's are made before pages move.
    m_doc.finishImport();
    if (!m_doc.haveSignData())
        return true;
    if (m_doc.saveDocument() >= 0)
        return true;
    // Changes already in the MuPDF document move with its pages; items still waiting to be
    // written do not, and would end up on the wrong pages.
    if (!m_doc.haveItemEdits())
        return true;
    qWarning() << "📄 保存失败,已取消页面操作:" << operation;
    return false;
}

QList<int> PageOperations::pageSet(int startPage, int endPage, int type, int pageCount)
{
    QList<int> pages;
    const int last = qMin(endPage, pageCount - 1);
    for (int i = qMax(startPage, 0); i <= last; ++i) {
        if (type == WSDocument::AllIndices || (type == WSDocument::EvenIndices && i % 2 == 0) || (type == WSDocument::OddIndices && i % 2 == 1))
            pages.append(i);
    }
    return pages;
}

void PageOperations::pagesChanged()
{
    {
        QMutexLocker locker(&m_doc.documentLock());
        m_doc.m_pageTable.setCount(0);
        m_doc.m_pageTable.forgetMaxima();
    }
    m_doc.loadPageSize();
    m_doc.clearImgCache();
    m_doc.refreshShownOutline();
}

void PageOperations::rotate(int startPage, int endPage, int type, int rotate)
{
    m_doc.assertMainThread();
    if (!m_doc.m_isOpened || !m_doc.fzDocument)
        return;
    // /Rotate only knows quarter turns.
    if (rotate % 90 != 0) {
        qDebug() << "旋转角度必须是90的倍数:" << rotate;
        return;
    }
    if (!savePendingFirst("rotate"))
        return;
    const int count = m_doc.getPageCount();
    QList<int> pages;
    if (startPage == endPage) {
        if (startPage >= 0 && startPage < count)
            pages.append(startPage);
    } else {
        pages = pageSet(startPage, endPage, type, count);
    }
    if (pages.isEmpty())
        return;

    std::vector<int> indices;
    std::vector<int> deltas;
    for (int page : pages) {
        m_doc.m_pageTable.setRotation(page, rotate);
        indices.push_back(page);
        deltas.push_back(rotate);
    }
    {
        QMutexLocker locker(&m_doc.documentLock());
        fz_context* ctx = m_doc.fzContext;
        pdf_document* pdf = pdf_specifics(ctx, m_doc.fzDocument);
        const int* idx = indices.data();
        const int* dd = deltas.data();
        const int n = int(indices.size());
        fz_try(ctx)
            vesk_rotate_pages(ctx, pdf, idx, dd, n);
        fz_catch(ctx)
            qWarning() << "📄 旋转页面失败:" << fz_caught_message(ctx);
    }
    m_doc.saveDocument();
    pagesChanged();
    emit m_doc.pageRotateChanged();
    emit m_doc.signDataChanged(0);
    emit m_doc.saveChanged();
}

void PageOperations::crop(int startPage, int endPage, int pageType, float xScale, float yScale, float widthScale,
                          float heightScale)
{
    m_doc.assertMainThread();
    if (!m_doc.m_isOpened || !m_doc.fzDocument)
        return;
    // Records are read against the page's box: every page's are made before boxes change.
    m_doc.finishImport();
    QList<int> pages;
    for (int i = startPage; i <= endPage; ++i) {
        if (pageType == WSDocument::AllIndices || (pageType == WSDocument::EvenIndices && i % 2 == 0) || (pageType == WSDocument::OddIndices && i % 2 != 0))
            pages.append(i);
    }

    bool cropped = false;
    fz_var(cropped);
    {
        QMutexLocker locker(&m_doc.documentLock());
        fz_context* ctx = m_doc.fzContext;
        pdf_document* pdf = pdf_specifics(ctx, m_doc.fzDocument);
        for (int index : pages) {
            fz_rect bound = fz_empty_rect;
            bool loaded = true;
            pdf_page* page = nullptr;
            fz_var(page);
            fz_try(ctx) {
                page = pdf_load_page(ctx, pdf, index);
                bound = pdf_bound_page(ctx, page);
            }
            fz_always(ctx)
                fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
            fz_catch(ctx)
                loaded = false;
            if (!loaded) {
                printf("Failed to load page %d\n", index);
                fflush(stdout);
                continue;
            }
            const float w = bound.x1 - bound.x0;
            const float h = bound.y1 - bound.y0;
            PageRect rect;
            rect.x0 = bound.x0 + xScale * w;
            rect.y0 = bound.y0 + yScale * h;
            rect.x1 = rect.x0 + widthScale * w;
            rect.y1 = rect.y0 + heightScale * h;
            // An empty, inverted or out-of-page box is refused by the engine and leaves the page.
            if (vesk_clip_page(ctx, pdf, index, rect) == 0)
                cropped = true;
        }
    }

    // Leave the crop tool (which drops the crop item); the crop item has done its work.
    if (m_doc.getReaderType() != WSSignType::Normal)
        m_doc.setReaderType(WSSignType::Normal);
    m_doc.removeCropData();

    if (cropped)
        m_doc.m_saver.pageChanges().cropped = true;
    pagesChanged();
    emit m_doc.cropPageFinished();
    emit m_doc.pageRotateChanged();
    emit m_doc.signDataChanged(0);
    emit m_doc.saveChanged();
}

void PageOperations::remove(int startPage, int endPage)
{
    m_doc.assertMainThread();
    fz_var(endPage);
    if (!m_doc.m_isOpened || !m_doc.fzDocument)
        return;
    const int count = m_doc.getPageCount();
    qDebug() << "删除前的页面总数:" << count;
    if (startPage < 0 || startPage >= count) {
        qDebug() << "待删除页超出范围:" << startPage;
        return;
    }
    if (endPage < 0 || endPage >= count) {
        qDebug() << "待删除页超出范围:" << endPage;
        return;
    }
    if (endPage < startPage) {
        qDebug() << "页面范围错误:起始页大于结束页";
        return;
    }
    // A document without pages can be neither shown nor written.
    if (startPage == 0 && endPage == count - 1) {
        qDebug() << "不能删除所有页";
        return;
    }
    if (!savePendingFirst("delete"))
        return;

    {
        QMutexLocker locker(&m_doc.documentLock());
        // Pages kept loaded would keep their old numbers in MuPDF's page list.
        m_doc.dropPages();
        fz_context* ctx = m_doc.fzContext;
        pdf_document* pdf = pdf_specifics(ctx, m_doc.fzDocument);
        for (int index = endPage; index >= startPage; --index) {
            fz_var(index);
            bool ok = true;
            fz_try(ctx)
                pdf_delete_page(ctx, pdf, index);
            fz_catch(ctx)
                ok = false;
            if (!ok) {
                qWarning() << "📄 删除页面失败:" << index << fz_caught_message(ctx);
                continue;
            }
            m_doc.deleteSignData(index);
            qDebug() << "删除页面:" << index;
        }
        m_doc.m_saver.pageChanges().deleted = true;
        m_doc.bumpContentEpoch();
    }
    m_doc.saveDocument();
    pagesChanged();
    qDebug() << "删除后的页面总数:" << m_doc.getPageCount();
    // Without a signal: the views rebuild their page lists on pageCountChanged.
    m_doc.resetCurrentPageQuietly();
    emit m_doc.pageCountChanged();
}

void PageOperations::addBlank(int pageNum, int type, QSize pageSize)
{
    m_doc.assertMainThread();
    fz_var(pageNum);
    if (!m_doc.m_isOpened || !m_doc.fzDocument)
        return;
    const int count = m_doc.getPageCount();
    if (pageNum < 0 || pageNum >= count) {
        qDebug() << "插入空白页的位置超出范围:" << pageNum;
        return;
    }
    if (!savePendingFirst("blank page"))
        return;
    QSizeF size(pageSize);
    if (pageSize.width() < 1 || pageSize.height() < 1)
        size = m_doc.getPageSize(pageNum);
    const int position = type == 1 ? pageNum + 1 : pageNum;
    bool ok = true;
    {
        QMutexLocker locker(&m_doc.documentLock());
        m_doc.dropPages();
        fz_context* ctx = m_doc.fzContext;
        pdf_document* pdf = pdf_specifics(ctx, m_doc.fzDocument);
        const float w = float(size.width());
        const float h = float(size.height());
        fz_try(ctx)
            vesk_create_page(ctx, pdf, 0, position, 1, 0, 0, w, h);
        fz_catch(ctx)
            ok = false;
        if (!ok)
            qWarning() << "📄 插入空白页失败:" << fz_caught_message(ctx);
        else
            m_doc.m_saver.pageChanges().blankAdded = true;
        m_doc.bumpContentEpoch();
    }
    if (ok)
        m_doc.saveDocument();
    pagesChanged();
    emit m_doc.pageCountChanged();
}

int PageOperations::insertDocument(const QUrl& srcDocUrl, int insert_at)
{
    m_doc.assertMainThread();
    qDebug() << "srcDocUrl:" << srcDocUrl;
    qDebug() << "insert_at:" << insert_at;
    if (!m_doc.m_isOpened || !m_doc.fzDocument)
        return -1;
    const QString sourcePath = WSPathKey::fromUrl(srcDocUrl);
    if (sourcePath.isEmpty())
        return -1;
    if (!savePendingFirst("insert file"))
        return -1;

    fz_context* ctx = m_doc.fzContext;
    const QByteArray pathBytes = sourcePath.toUtf8();
    pdf_document* source = nullptr;
    int needsPassword = 0;
    fz_var(needsPassword);
    fz_var(source);
    {
        // The context is shared with the document, so MuPDF work on the source is serialised too.
        QMutexLocker locker(&m_doc.documentLock());
        fz_try(ctx) {
            source = pdf_open_document(ctx, pathBytes.constData());
            needsPassword = pdf_needs_password(ctx, source);
        }
        fz_catch(ctx) {
            qWarning() << "📄 无法打开插入的文件:" << fz_caught_message(ctx);
            pdf_drop_document(ctx, source);
            source = nullptr;
        }
    }
    // Said with no lock held; the file may have gone or been damaged since it was chosen.
    const auto refuse = [&sourcePath] {
        WSPrompt::instance()->warning(QStringLiteral("错误"), QStringLiteral("无法插入文件“%1”：文件已损坏或无法读取").arg(QFileInfo(sourcePath).fileName()));
    };
    if (!source) {
        refuse();
        return -1;
    }

    QString openPassword;
    if (needsPassword) {
        // Asked with no lock held.
        bool ok = false;
        const QString typed = WSPrompt::instance()->askPassword(QStringLiteral("输入文件密码"),
                                                                QStringLiteral("请输入插入文件的打开密码:"), &ok);
        openPassword = typed;
        bool authenticated = false;
        fz_var(authenticated);
        if (ok) {
            const QByteArray pwd = typed.toUtf8();
            QMutexLocker locker(&m_doc.documentLock());
            fz_try(ctx)
                authenticated = pdf_authenticate_password(ctx, source, pwd.constData()) != 0;
            fz_catch(ctx)
                authenticated = false;
        }
        if (!authenticated) {
            QMutexLocker locker(&m_doc.documentLock());
            pdf_drop_document(ctx, source);
            locker.unlock();
            if (ok)
                WSPrompt::instance()->warning(QStringLiteral("错误"), QStringLiteral("密码错误,无法插入文件"));
            return -1;
        }
    }

    // The inserted pages leave the source's protection behind: a source that forbids changes,
    // printing or copying gives them up only for its edit password, as the reader asks before
    // changing a file.
    bool editPasswordNeeded = false;
    {
        QMutexLocker locker(&m_doc.documentLock());
        editPasswordNeeded = CopyPermission::editPasswordNeeded(ctx, source, openPassword);
    }
    if (editPasswordNeeded) {
        const QString name = QFileInfo(sourcePath).fileName();
        QString typed;
        const bool given = CopyPermission::askEditPassword(name, &typed);
        QMutexLocker locker(&m_doc.documentLock());
        const bool right = given && CopyPermission::isEditPassword(ctx, source, typed);
        if (!right) {
            pdf_drop_document(ctx, source);
            locker.unlock();
            WSPrompt::instance()->warning(QStringLiteral("错误"), given ? QStringLiteral("编辑密码错误,无法插入文件“%1”").arg(name) : QStringLiteral("未输入编辑密码,无法插入文件“%1”").arg(name));
            return -1;
        }
    }

    // A page of the source MuPDF cannot copy whole would come in as an empty page without even a
    // size: the source is refused before anything is inserted, naming the page.
    int damagedPage = -1;
    fz_var(damagedPage);
    int missesPacked = 0;
    fz_var(missesPacked);
    {
        QMutexLocker locker(&m_doc.documentLock());
        pdf_obj** pages = nullptr;
        int object = 0;
        fz_var(pages);
        fz_try(ctx) {
            // A table MuPDF would rebuild halfway through the copy is rebuilt now, before any page
            // is looked at, so the pages counted are the pages copied.
            ws_settle_cross_reference(ctx, source);
            // Objects packed in a nested object stream that cannot be read would leave their pages
            // out of the insert: the source is refused, as a save of it is.
            missesPacked = ws_mend_nested_object_streams(ctx, source) > 0;
            if (!missesPacked) {
                const int n = ws_repair_page_tree(ctx, source, nullptr);
                pages = static_cast<pdf_obj**>(fz_calloc(ctx, size_t(n > 0 ? n : 1), sizeof(pdf_obj*)));
                const int found = ws_collect_page_objects(ctx, source, pages, n);
                damagedPage = ws_first_uncopyable_page(ctx, source, pages, found < n ? found : n, &object);
            }
        }
        fz_always(ctx)
            fz_free(ctx, pages);
        fz_catch(ctx) {
            qWarning() << "📄 插入的文件无法读取:" << fz_caught_message(ctx);
            pdf_drop_document(ctx, source);
            source = nullptr;
        }
        if (source && missesPacked) {
            qWarning() << "📄 插入的文件有嵌套的对象流无法读取";
            pdf_drop_document(ctx, source);
            source = nullptr;
        }
        if (source && damagedPage >= 0) {
            qWarning() << "📄 插入的文件有无法读取的页面:" << damagedPage + 1 << "对象" << object;
            pdf_drop_document(ctx, source);
            source = nullptr;
        }
    }
    if (!source) {
        if (missesPacked)
            WSPrompt::instance()->warning(QStringLiteral("错误"), QStringLiteral("无法插入文件“%1”：文件中有内容存放在嵌套的对象流里，无法完整读取，文档未作改动；可以用其他软件修复此文件后再插入").arg(QFileInfo(sourcePath).fileName()));
        else if (damagedPage >= 0)
            WSPrompt::instance()->warning(QStringLiteral("错误"), QStringLiteral("无法插入文件“%1”：第 %2 页已损坏，无法完整复制，文档未作改动").arg(QFileInfo(sourcePath).fileName()).arg(damagedPage + 1));
        else
            refuse();
        return -1;
    }

    bool inserted = false;
    fz_var(inserted);
    {
        QMutexLocker locker(&m_doc.documentLock());
        m_doc.dropPages();
        pdf_document* pdf = pdf_specifics(ctx, m_doc.fzDocument);
        fz_try(ctx) {
            const int count = pdf_count_pages(ctx, pdf);
            const int at = insert_at < 0 || insert_at > count ? count : insert_at;
            // The inserted file is a stranger's too: its claimed page count is not trusted.
            const int n = ws_repair_page_tree(ctx, source, nullptr);
            if (n > 0)
                inserted = vesk_merge_api2(ctx, pdf, source, 0, n - 1, at) == 0;
        }
        fz_always(ctx)
            pdf_drop_document(ctx, source);
        fz_catch(ctx)
            qWarning() << "📄 插入文件失败:" << fz_caught_message(ctx);
        // Pages copied before an error are in the document too.
        m_doc.m_saver.pageChanges().blankAdded = true;
        m_doc.bumpContentEpoch();
    }
    qDebug() << "haveSignData():" << (m_doc.haveSignData() ? "true" : "false");
    m_doc.saveDocument();
    pagesChanged();
    emit m_doc.pageCountChanged();
    if (!inserted)
        refuse();
    return inserted ? 1 : -1;
}

int PageOperations::compress(const QUrl& saveDocUrl, float quality)
{
    if (!m_doc.m_isOpened || !m_doc.fzDocument)
        return -1;
    const QString target = saveDocUrl.isEmpty() ? m_doc.filePath : WSPathKey::fromUrl(saveDocUrl);
    if (target.isEmpty())
        return -1;
    const bool ontoItself = WSPathKey::fromText(target) == WSPathKey::fromText(m_doc.filePath);
    // The compressed copy is a new file: over the document's own, its signatures are gone.
    if (ontoItself && !m_doc.m_passwordRewrite.confirmRewritingSigned(QStringLiteral("压缩会重写文件，文件中的数字签名将失效，是否继续？")))
        return 1;
    if (!savePendingFirst("compress"))
        return -1;
    // Compressing over the document's own file replaces it: another program's version is never
    // overwritten without asking.
    if (ontoItself && !m_doc.confirmReplacingFile())
        return 1;

    int result = -1;
    int code = 0;
    QString error;
    QByteArray bytes;
    // In a function of its own: the locals above stay out of MuPDF's error jumps.
    [&] {
        QMutexLocker locker(&m_doc.documentLock());
        fz_context* ctx = m_doc.fzContext;
        pdf_document* copy = nullptr;
        bool compressed = false;
        fz_var(copy);
        fz_var(compressed);
        fz_try(ctx) {
            // The images are re-encoded in a copy: the document in use keeps its own, and so do
            // its later saves.
            copy = m_doc.m_passwordRewrite.openLiveCopy();
            vesk_compress_images(ctx, copy, quality);
            compressed = true;
        }
        fz_catch(ctx) {
            qWarning() << "📄 压缩失败:" << fz_caught_message(ctx);
            error = QStringLiteral("文件无法处理");
        }
        // Written as a save writes: objects MuPDF cannot read (a damaged page other readers
        // show) are carried into the copy as the file holds them, and what was written must open
        // again and hold every page before it replaces anything.
        if (compressed) {
            pdf_write_options opts {};
            opts.do_compress = 1;
            opts.do_garbage = 1;
            const QByteArray open = m_doc.m_passwords.open().toUtf8();
            const QByteArray edit = m_doc.m_passwords.edit().toUtf8();
            // What was written is parsed once, by the first check, and read by both.
            pdf_document* opened = nullptr;
            const bool written = WSSaveWriter::serialize(ctx, copy, opts, &bytes, &error)
                && WSSaveWriter::opensAgain(ctx, bytes, open, edit, &error, &opened)
                && WSSaveWriter::holdsWhatWasMeant(ctx, copy, bytes, open, edit, {}, &error, nullptr, opened)
                && WSSaveWriter::replaceFile(bytes, target, &error, &code);
            result = written ? 0 : -1;
        }
        pdf_drop_document(ctx, copy);
    }();
    if (result != 0) {
        qWarning() << "📄 压缩失败:" << error;
        // Why, in the user's words; the target is as it was.
        WSPrompt::instance()->warn(code ? QStringLiteral("压缩失败，因为%1，文件“%2”保持不变").arg(error, QFileInfo(target).fileName())
                                        : QStringLiteral("压缩失败：%1").arg(error));
        return -1;
    }
    // The file in use was replaced by its compressed copy: show (and later save) that one.
    if (ontoItself)
        m_doc.reopenDocument();
    return result;
}
