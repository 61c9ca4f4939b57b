#pragma once

#include <QSet>
#include <QtGlobal>
#include <vector>

class FoundAnnotations;
class WSDocument;

// Turns the annotations of the file into items of the document's store (an annotation already
// held is not added again). Opening imports the first page's annotations at once and the other
// pages' in short slices of the event loop afterwards, so the first page is not held up on a long
// book; a page about to be drawn, a save and a page operation take what is still missing at once.
// Main thread only. Owned by the document, it reads the live document under its lock (as a
// friend) and makes the records with the document unlocked: storing them emits signals. Imported
// records do not change the selection of other items.
class AnnotationImport
{
public:
    explicit AnnotationImport(WSDocument& doc);

    // Every page at once.
    void all();
    // Starts the import of a document just opened: page 0 now, the rest in slices.
    void start();
    void ensurePage(int pageNumber);
    void finish();
    // Stops an import under way (the document is replaced or closed).
    void cancel();
    // True while some page's annotations are not imported yet.
    bool pending() const { return m_next >= 0; }
    // The import of these pages alone, at once.
    void importPagesIn(const QSet<int>& pages);
    // Reads the importable annotations of these pages from the live document, with it locked.
    void readPagesIn(const QSet<int>& pages, FoundAnnotations* found);
    // Makes records of what was read (the document unlocked: storing them emits signals).
    void makeRecords(FoundAnnotations* found);
    // The page tree walk has settled the page count; the slices, which waited for the pages'
    // sizes, go on.
    void resize(int pageCount);
    void resume();

private:
    // The import of pages first .. last (those not imported yet), records made after the
    // document is unlocked.
    void importPages(int first, int last);
    void slice(quint64 generation);

    WSDocument& m_doc;
    // Per page: 1 once its annotations were imported (empty when no import runs).
    std::vector<char> m_pageImported;
    // The first page the slices have not reached; -1 when every page is imported.
    int m_next = -1;
    quint64 m_generation = 0;
};
