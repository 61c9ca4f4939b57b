/*
 * Implements the page table's lazily found maxima, its slot growth, its completeness test, the
 * release of its MuPDF references, the adoption of a finished table, and the walk that fills sizes
 * page by page and then trims the table to the pages found.
 */
#include "pages/PageTable.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

float PageTable::maxWidth()
{
    // Zero means not worked out since forgetMaxima; one scan over every size then fixes it.
    if (m_maxWidth <= 0) {
        for (const QSizeF& size : qAsConst(m_sizes))
            m_maxWidth = qMax(m_maxWidth, float(size.width()));
    }
    return m_maxWidth;
}

float PageTable::maxHeight()
{
    if (m_maxHeight <= 0) {
        for (const QSizeF& size : qAsConst(m_sizes))
            m_maxHeight = qMax(m_maxHeight, float(size.height()));
    }
    return m_maxHeight;
}

void PageTable::addSlots(int count)
{
    // A negative count reserves nothing and the loop adds no slot.
    m_loaded.reserve(m_loaded.size() + qMax(count, 0));
    for (int i = 0; i < count; ++i)
        m_loaded.append(nullptr);
}

bool PageTable::complete() const
{
    return m_count > 0 && m_objects.size() == size_t(m_count) && m_loaded.size() == m_count
        && m_sizes.size() == m_count;
}

void PageTable::drop(fz_context* ctx)
{
    // Neither drop throws.
    for (fz_page* page : qAsConst(m_loaded))
        fz_drop_page(ctx, page);
    m_loaded.clear();
    m_sizes.clear();
    for (pdf_obj* obj : m_objects)
        pdf_drop_obj(ctx, obj);
    m_objects.clear();
}

void PageTable::take(std::vector<pdf_obj*> objects, const QHash<int, QSizeF>& sizes)
{
    const int count = int(objects.size());
    m_objects = std::move(objects);
    addSlots(count);
    m_sizes = sizes;
    setCountAndClaim(count);
}

void PageTable::beginWalk(int claimed)
{
    setCountAndClaim(claimed);
    m_sizeEstimate = QSizeF();
    m_sizesDiffer = false;
    forgetMaxima();
    m_objects.reserve(size_t(qMax(claimed, 0)));
    addSlots(claimed);
}

void PageTable::addWalkedPage(pdf_obj* obj, const QSizeF& size)
{
    m_objects.push_back(obj);
    const int index = int(m_objects.size()) - 1;
    // A box without area would take no room in the view.
    const QSizeF usable = size.isValid() ? size : (index == 0 ? QSizeF(612, 792) : m_sizeEstimate);
    if (index == 0) {
        m_sizeEstimate = usable;
        // Pages not yet reached take page 1's size; a claim of 5 fills pages 1 to 4.
        for (int i = 1; i < m_count; ++i)
            m_sizes.insert(i, usable);
    } else if (usable != m_sizeEstimate) {
        m_sizesDiffer = true;
    }
    if (index >= m_count)
        m_sizesDiffer = true;
    m_sizes.insert(index, usable);
}

void PageTable::settle(fz_context* ctx, int found)
{
    // After takeLast the slot count is the dropped page's index: 10 slots, 8 found, removes sizes
    // 9 then 8.
    while (m_loaded.size() > found) {
        fz_drop_page(ctx, m_loaded.takeLast());
        m_sizes.remove(int(m_loaded.size()));
    }
    while (m_loaded.size() < found)
        m_loaded.append(nullptr);
    setCountAndClaim(found);
}
