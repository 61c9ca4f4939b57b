#pragma once

#include <QByteArray>

#include <thread>
#include <vector>

struct fz_context;
struct fz_document;

// Frees MuPDF documents on a thread of their own. Freeing a document frees every object that
// was ever loaded from it (after a save, every object of the file), which on a long document
// takes longer than reading the new one; nothing refers to a replaced document any more, so the
// user need not wait for it.
//
// A document handed over must not be used again by anyone. Its bytes stay alive until it is
// freed. The context it was used with (shared with its clones: allocator, store, locks) must
// outlive the reaper, which waits for every document it was given before it goes.
class DocumentReaper
{
public:
    DocumentReaper() = default;
    DocumentReaper(const DocumentReaper&) = delete;
    DocumentReaper& operator=(const DocumentReaper&) = delete;
    ~DocumentReaper();

    // Takes doc over and frees it with a clone of ctx; when no clone or thread can be had, frees
    // it at once. A document handed over earlier is waited for first, so at most one is pending.
    void drop(fz_context* ctx, fz_document* doc, const QByteArray& bytes);
    // Returns when every document handed over is freed.
    void wait();

private:
    std::thread m_thread;
};
