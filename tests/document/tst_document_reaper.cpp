// Documents handed to the reaper are freed, on its thread or at once, and never outlive it.
#include "pages/DocumentReaper.h"
#include "TestSupport.h"

#include <QTest>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <mupdf/fitz.h>

namespace {

// A context whose allocations are counted, so a document's freeing shows.
std::atomic<long> g_live { 0 };

// Puts the size in a header of sizeof(max_align_t) bytes so the pointer handed to MuPDF stays
// aligned, and counts each live block.
void* countedMalloc(void*, size_t size)
{
    auto* block = static_cast<size_t*>(std::malloc(size + sizeof(max_align_t)));
    if (!block)
        return nullptr;
    *block = size;
    ++g_live;
    return reinterpret_cast<char*>(block) + sizeof(max_align_t);
}

void countedFree(void*, void* p)
{
    // Freeing null leaves the count alone, so g_live counts only real blocks.
    if (!p)
        return;
    --g_live;
    std::free(static_cast<char*>(p) - sizeof(max_align_t));
}

// A null pointer acts as malloc and a zero size as free; a moved block keeps its single count.
void* countedRealloc(void* user, void* p, size_t size)
{
    if (!p)
        return countedMalloc(user, size);
    if (size == 0) {
        countedFree(user, p);
        return nullptr;
    }
    auto* block = static_cast<size_t*>(std::realloc(static_cast<char*>(p) - sizeof(max_align_t), size + sizeof(max_align_t)));
    if (!block)
        return nullptr;
    *block = size;
    return reinterpret_cast<char*>(block) + sizeof(max_align_t);
}

// One mutex per MuPDF lock slot, indexed by the lock number the callbacks receive.
std::mutex g_locks[FZ_LOCK_MAX];
fz_alloc_context g_alloc { nullptr, countedMalloc, countedRealloc, countedFree };
fz_locks_context g_lockContext { nullptr, [](void*, int lock) { g_locks[lock].lock(); },
                                 [](void*, int lock) { g_locks[lock].unlock(); } };

} // namespace

class TestDocumentReaper : public QObject
{
    Q_OBJECT
    QByteArray pdf = folidex::test::pdfFromObjects({ "<< /Type /Catalog /Pages 2 0 R >>",
                                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>" });

    // A document read from pdf with its page loaded once, as a reload leaves it.
    fz_document* openOne(fz_context* ctx)
    {
        fz_document* doc = nullptr;
        fz_stream* stream = nullptr;
        // fz_var keeps these values valid when an error jumps back into fz_catch.
        fz_var(doc);
        fz_var(stream);
        fz_try(ctx) {
            stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()), size_t(pdf.size()));
            doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
            // Loading and dropping page 0 fills the document's caches, so freeing must release
            // more than the bare document.
            fz_drop_page(ctx, fz_load_page(ctx, doc, 0));
        }
        // The stream is dropped whether opening succeeded or failed.
        fz_always(ctx)
            fz_drop_stream(ctx, stream);
        // On any failure the partly opened document is dropped and null returned, which the test's
        // QVERIFY catches.
        fz_catch(ctx) {
            fz_drop_document(ctx, doc);
            doc = nullptr;
        }
        return doc;
    }

private slots:
    void freedOnItsThreadOrAtOnce_data()
    {
        QTest::addColumn<bool>("locks");
        QTest::addColumn<bool>("waitExplicitly");
        // Without locks the context cannot be cloned: the document is freed at once.
        QTest::newRow("thread, waited for") << true << true;
        QTest::newRow("thread, reaper goes") << true << false;
        QTest::newRow("no locks, at once") << false << false;
    }

    void freedOnItsThreadOrAtOnce()
    {
        QFETCH(bool, locks);
        QFETCH(bool, waitExplicitly);
        fz_context* ctx = fz_new_context(&g_alloc, locks ? &g_lockContext : nullptr, FZ_STORE_DEFAULT);
        QVERIFY(ctx);
        fz_set_warning_callback(
            ctx, [](void*, const char*) {}, nullptr);
        fz_register_document_handlers(ctx);
        // Taken after the context and handlers exist, so only allocations made for the documents
        // are measured.
        const long before = g_live;
        {
            DocumentReaper reaper;
            for (int i = 0; i < 3; ++i) {
                fz_document* doc = openOne(ctx);
                QVERIFY(doc);
                QVERIFY(g_live > before);
                reaper.drop(ctx, doc, pdf);
            }
            if (!locks) {
                // Without locks each drop must already have freed its document; the store is
                // emptied first because it can still hold cached objects.
                fz_empty_store(ctx);
                QCOMPARE(g_live.load(), before);
            }
            if (waitExplicitly) {
                // Waiting lets the reaper's thread finish all three drops before the count is
                // checked.
                reaper.wait();
                fz_empty_store(ctx);
                QCOMPARE(g_live.load(), before);
            }
        }
        // Leaving the block destroys the reaper, which must free whatever it still held, so every
        // row ends at the baseline.
        fz_empty_store(ctx);
        QCOMPARE(g_live.load(), before);
        fz_drop_context(ctx);
    }
};

FOLIDEX_TEST_MAIN(TestDocumentReaper)
#include "tst_document_reaper.moc"
