/*
 * Frees a MuPDF document on a background thread with a cloned context, keeping its bytes alive in
 * the thread until the drop is done.
 */
#include "pages/DocumentReaper.h"

#include <QDebug>

#include <system_error>

#include <mupdf/fitz.h>

DocumentReaper::~DocumentReaper()
{
    wait();
}

void DocumentReaper::drop(fz_context* ctx, fz_document* doc, const QByteArray& bytes)
{
    // Assigning to a still-joinable std::thread would terminate the process, so the previous drop
    // is joined first.
    wait();
    if (!doc)
        return;
    fz_context* clone = fz_clone_context(ctx);
    if (clone) {
        try {
            // The bytes go with the thread: the document reads them in place until it is freed.
            m_thread = std::thread([clone, doc, keep = bytes]() {
                fz_try(clone)
                    fz_drop_document(clone, doc);
                fz_catch(clone) {
                }
                fz_drop_context(clone);
            });
            return;
        } catch (const std::system_error& e) {
            qWarning() << "📄 无法在后台释放文档:" << e.what();
            fz_drop_context(clone);
        }
    }
    // With no clone or thread available, the document is freed here on the calling thread.
    fz_drop_document(ctx, doc);
}

void DocumentReaper::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
