#pragma once

#include <QList>
#include <QSize>
#include <QUrl>

class WSDocument;

// The page operations of one document: rotation, crop boxes, deletion, blank pages, inserting
// another file and writing a compressed copy. Each saves the pending edits first (records are
// kept by page number and would end up on the wrong pages), changes the MuPDF document and
// reloads the page table; the document announces the change through its own signals.
// Main thread only. Owned by the document, it reaches the document's MuPDF handles, lock, page
// table and save as a friend.
class PageOperations
{
public:
    explicit PageOperations(WSDocument& doc);

    // Turns the pages by rotate degrees (a multiple of 90): one page when startPage equals
    // endPage, else the PageSetType type over the range.
    void rotate(int startPage, int endPage, int type, int rotate);
    // Sets the crop box of the PageSetType pageType over the range, as fractions of each page's
    // bounds; leaves the crop tool.
    void crop(int startPage, int endPage, int pageType, float xScale, float yScale, float widthScale,
              float heightScale);
    // Deletes the pages of the range; refused for a range out of the document or covering all
    // of it (a document without pages can be neither shown nor written).
    void remove(int startPage, int endPage);
    // A blank page before (type 0) or after (type 1) pageNum, of pageSize or else pageNum's size.
    void addBlank(int pageNum, int type, QSize pageSize);
    // 1 on success, -1 when the source is not a local file, cannot be opened or needs a
    // password the user did not give, or when the document could not be saved first.
    int insertDocument(const QUrl& srcDocUrl, int insertAt);
    // 0 when the compressed copy was written; 1 when nothing was done (the user cancelled);
    // -1 when it failed, after telling the user why.
    int compress(const QUrl& saveDocUrl, float quality);

    // The pages of a PageSetType over start..end (end limited to the last page).
    static QList<int> pageSet(int startPage, int endPage, int type, int pageCount);

private:
    // Saves pending edits before a page operation; false when there were some and the save failed.
    bool savePendingFirst(const char* operation);
    // After pages were added, removed or reshaped: reload pages, forget cached images.
    void pagesChanged();

    WSDocument& m_doc;
};
