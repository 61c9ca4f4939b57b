#pragma once

#include <QString>

#include "text/DocumentFind.h"
#include "text/PageTextLists.h"
#include "text/PageTextStore.h"

class WSDocument;
struct fz_context;

// The text of one document's pages: extracted with MuPDF (from the recording of a page just
// drawn when there is one), published as immutable per-page snapshots in a store with a budget,
// and read page by page for the search. Extraction takes the document lock only while it reads
// the page. Owned by the document, it reaches the document's MuPDF handles, lock and page table
// as a friend.
class PageTextReader
{
public:
    explicit PageTextReader(WSDocument& doc);

    // Extracts the page's text into the store unless it is there (ctx: a clone of the caller's).
    // Emits nothing (the render worker calls it): returns the error text, empty on success.
    QString tryLoad(fz_context* ctx, int page);
    // Extracts again with a clone of its own and without the page-box filter.
    void load(int page);
    // The page's text snapshot (null when not extracted yet, or forgotten: only recently used
    // pages are kept). Never waits for MuPDF, so the render thread may call it.
    PageTextSnapshot page(int page) const { return m_store.page(page); }
    // The page's text, extracted now when it is not kept (takes the document lock; not for the
    // render thread). Null for a page out of range or a closed document.
    PageTextSnapshot ensure(int page);
    // Extracts the page's text (ctx: a clone of the caller's, or null for one of its own),
    // publishes it and returns it. Errors go to errorOut, or are emitted when it is null.
    PageTextSnapshot extract(fz_context* ctx, int page, QString* errorOut = nullptr);
    // What a search reads of this document.
    DocumentFind::Source findSource();

    // Published page text: any thread (the store locks itself).
    PageTextStore& store() { return m_store; }
    // The recorded contents of the page drawn last, for its text.
    PageTextLists& lists() { return m_lists; }

private:
    // One page's text for the search worker: the kept text, else text extracted with ctx that is
    // not kept (a search must not push the pages on screen out of the text store).
    PageTextSnapshot searchPageText(fz_context* ctx, int page);

    WSDocument& m_doc;
    PageTextStore m_store;
    PageTextLists m_lists;
};
