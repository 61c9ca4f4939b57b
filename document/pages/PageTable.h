#pragma once

#include <QHash>
#include <QList>
#include <QSizeF>

#include <vector>

struct fz_context;
struct fz_page;
struct pdf_obj;

// A document's table of pages: the count the views are given, each page's size in points, the
// pages MuPDF has loaded (one slot per page, null until first used) and the page objects in page
// order, with what a walk of a long document's page tree has found so far. Plain state; the
// document holds its lock around every change (written by the main thread; the Qt Quick render
// thread reads count and sizes while the main thread is blocked).
class PageTable
{
public:
    // Pages the views know: the count as set, else as many as there are sizes.
    int known() const { return m_count > 0 ? m_count : int(m_sizes.size()); }
    // The count as set (0: not known, to be counted again).
    int count() const { return m_count; }
    void setCount(int count) { m_count = count; }
    // The count the views were told when the document was opened.
    int claimed() const { return m_claimed; }
    void setCountAndClaim(int count) { m_count = m_claimed = count; }

    // The page's size, (-1, -1) when the table has none.
    QSizeF size(int page) const { return m_sizes.value(page, QSizeF(-1, -1)); }
    bool hasSize(int page) const { return m_sizes.contains(page); }
    void setSize(int page, const QSizeF& size) { m_sizes.insert(page, size); }
    const QHash<int, QSizeF>& sizes() const { return m_sizes; }
    // The widest and tallest page, worked out once after each change of the table.
    float maxWidth();
    float maxHeight();
    void forgetMaxima() { m_maxWidth = m_maxHeight = 0; }

    // Slots of loaded pages (one per page once open).
    int slotCount() const { return int(m_loaded.size()); }
    fz_page* loaded(int page) const { return m_loaded.at(page); }
    void setLoaded(int page, fz_page* loaded) { m_loaded[page] = loaded; }
    void addSlots(int count);
    // Page objects (kept references) in page order; empty when not known.
    const std::vector<pdf_obj*>& objects() const { return m_objects; }
    void setObjects(std::vector<pdf_obj*> objects) { m_objects = std::move(objects); }
    void addObject(pdf_obj* obj) { m_objects.push_back(obj); }
    // True when every page has its slot, object and size (a table another document can take).
    bool complete() const;

    // Drops the loaded pages, the page objects and the sizes (not the count).
    void drop(fz_context* ctx);
    // Makes the table the pages of these objects with these sizes.
    void take(std::vector<pdf_obj*> objects, const QHash<int, QSizeF>& sizes);

    // The rotation last applied to each page since the last save (0 for none); the table's own
    // drop leaves it, the save's reset clears it.
    int rotation(int page) const { return m_rotations.value(page, 0); }
    void setRotation(int page, int rotation) { m_rotations[page] = rotation; }
    void clearRotations() { m_rotations.clear(); }

    // The walk of a long document's page tree: the count the file claims (at most its object
    // count, so the slots stay within what it holds) until the walk has ended.
    void beginWalk(int claimed);
    // A page the walk reached, in page order, with its box's size (invalid for a box without
    // area, which takes page 1's size, or US Letter for page 1 itself). Page 1's size stands in
    // for the pages the walk has not reached yet.
    void addWalkedPage(pdf_obj* obj, const QSizeF& size);
    // Whether a page reached differs from the stand-in size, or lies beyond the claim.
    bool sizesDiffer() const { return m_sizesDiffer; }
    // At the walk's end, when the pages found are all there is: slots and sizes beyond them go
    // (their loaded pages dropped), missing slots are added, count and claim become found.
    void settle(fz_context* ctx, int found);

private:
    int m_count = 0;
    int m_claimed = 0;
    QHash<int, QSizeF> m_sizes;
    float m_maxWidth = 0;
    float m_maxHeight = 0;
    QList<fz_page*> m_loaded;
    std::vector<pdf_obj*> m_objects;
    QHash<int, int> m_rotations;
    QSizeF m_sizeEstimate;
    bool m_sizesDiffer = false;
};
