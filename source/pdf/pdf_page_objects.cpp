#include "pdf_page_objects.h"

#include <climits>

int ws_is_unreadable_ref(fz_context* ctx, pdf_obj* obj)
{
    if (!pdf_is_indirect(ctx, obj) || pdf_resolve_indirect(ctx, obj))
        return 0;
    pdf_document* doc = pdf_get_indirect_document(ctx, obj);
    const int num = pdf_to_num(ctx, obj);
    int unreadable = 0;
    fz_var(unreadable);
    fz_try(ctx) {
        if (doc && num > 0 && num < pdf_xref_len(ctx, doc)) {
            // In use: an object that is missing or free is no page at all.
            const pdf_xref_entry* entry = pdf_get_xref_entry(ctx, doc, num);
            unreadable = entry && (entry->type == 'n' || entry->type == 'o');
        }
    }
    fz_catch(ctx)
        unreadable = 0;
    return unreadable;
}

namespace {

void walk(fz_context* ctx, pdf_obj* node, int depth, pdf_obj** pages, int max, int* count)
{
    if (depth > 64)
        fz_throw(ctx, FZ_ERROR_GENERIC, "page tree too deep");
    pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    if (pdf_name_eq(ctx, type, PDF_NAME(Page)) || (!type && !kids && pdf_is_dict(ctx, node))
        || ws_is_unreadable_ref(ctx, node)) {
        if (*count < max)
            pages[*count] = node;
        ++*count;
        return;
    }
    if (!pdf_is_array(ctx, kids))
        fz_throw(ctx, FZ_ERROR_GENERIC, "non-page object in page tree");
    if (pdf_mark_obj(ctx, node))
        fz_throw(ctx, FZ_ERROR_GENERIC, "cycle in page tree");
    fz_try(ctx) {
        const int n = pdf_array_len(ctx, kids);
        for (int i = 0; i < n; ++i)
            walk(ctx, pdf_array_get(ctx, kids, i), depth + 1, pages, max, count);
    }
    fz_always(ctx)
        pdf_unmark_obj(ctx, node);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

bool isPageLeaf(fz_context* ctx, pdf_obj* node)
{
    pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
    return pdf_name_eq(ctx, type, PDF_NAME(Page))
        || (!type && !pdf_dict_get(ctx, node, PDF_NAME(Kids)) && pdf_is_dict(ctx, node))
        || ws_is_unreadable_ref(ctx, node);
}

// Counts the pages below node (already marked as visited) and mends it on the way back up.
// Every node is entered once, so the work is bounded by the objects the file really holds,
// however much its counts claim.
int repairNode(fz_context* ctx, pdf_obj* node, int depth, pdf_obj* visited, int* changed)
{
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    int count = 0;
    for (int i = 0; i < pdf_array_len(ctx, kids);) {
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        if (isPageLeaf(ctx, kid)) {
            if (count == INT_MAX)
                fz_throw(ctx, FZ_ERROR_GENERIC, "too many pages");
            ++count;
            ++i;
            continue;
        }
        const bool walkable = depth < 64 && pdf_is_array(ctx, pdf_dict_get(ctx, kid, PDF_NAME(Kids)));
        if (!walkable || pdf_obj_marked(ctx, kid)) {
            pdf_array_delete(ctx, kids, i);
            *changed = 1;
            continue;
        }
        pdf_array_push(ctx, visited, kid);
        pdf_mark_obj(ctx, kid);
        const int below = repairNode(ctx, kid, depth + 1, visited, changed);
        if (below > INT_MAX - count)
            fz_throw(ctx, FZ_ERROR_GENERIC, "too many pages");
        count += below;
        ++i;
    }
    pdf_obj* claimed = pdf_dict_get(ctx, node, PDF_NAME(Count));
    if (!pdf_is_int(ctx, claimed) || pdf_to_int64(ctx, claimed) != count) {
        pdf_dict_put_int(ctx, node, PDF_NAME(Count), count);
        *changed = 1;
    }
    return count;
}

// Pages below a kid: 1 for a page, the node's own /Count for a node.
int pagesBelow(fz_context* ctx, pdf_obj* kid)
{
    return isPageLeaf(ctx, kid) ? 1 : pdf_dict_get_int(ctx, kid, PDF_NAME(Count));
}

// Fills a new node over kids[start, end) of node (throws).
void fillGroup(fz_context* ctx, pdf_obj* group, pdf_obj* node, pdf_obj* kids, int start, int end)
{
    pdf_dict_put(ctx, group, PDF_NAME(Type), PDF_NAME(Pages));
    pdf_dict_put(ctx, group, PDF_NAME(Parent), node);
    pdf_obj* groupKids = pdf_dict_put_array(ctx, group, PDF_NAME(Kids), end - start);
    int count = 0;
    for (int i = start; i < end; ++i) {
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        pdf_array_push(ctx, groupKids, kid);
        count += pagesBelow(ctx, kid);
    }
    pdf_dict_put_int(ctx, group, PDF_NAME(Count), count);
}

// A new node over kids[start, end) of node; the caller owns the reference.
pdf_obj* makeGroup(fz_context* ctx, pdf_document* doc, pdf_obj* node, pdf_obj* kids, int start, int end)
{
    pdf_obj* group = pdf_add_new_dict(ctx, doc, 4);
    fz_try(ctx)
        fillGroup(ctx, group, node, kids, start, end);
    fz_catch(ctx) {
        pdf_drop_obj(ctx, group);
        fz_rethrow(ctx);
    }
    return group;
}

// Puts the kids of node under new nodes of at most fanout kids each (throws). The new nodes are
// made first; the tree changes only once they all exist.
void splitKids(fz_context* ctx, pdf_document* doc, pdf_obj* node, pdf_obj* kids, int fanout, pdf_obj* groups)
{
    const int n = pdf_array_len(ctx, kids);
    for (int start = 0; start < n; start += fanout)
        pdf_array_push_drop(ctx, groups, makeGroup(ctx, doc, node, kids, start, start + fanout < n ? start + fanout : n));
    for (int g = 0; g < pdf_array_len(ctx, groups); ++g) {
        pdf_obj* group = pdf_array_get(ctx, groups, g);
        pdf_obj* groupKids = pdf_dict_get(ctx, group, PDF_NAME(Kids));
        for (int i = 0; i < pdf_array_len(ctx, groupKids); ++i) {
            // A damaged page has no dictionary to name its parent in.
            pdf_obj* kid = pdf_array_get(ctx, groupKids, i);
            if (pdf_is_dict(ctx, kid))
                pdf_dict_put(ctx, kid, PDF_NAME(Parent), group);
        }
    }
    pdf_dict_put(ctx, node, PDF_NAME(Kids), groups);
}

bool hasDirectKid(fz_context* ctx, pdf_obj* kids)
{
    for (int i = 0; i < pdf_array_len(ctx, kids); ++i) {
        if (!pdf_is_indirect(ctx, pdf_array_get(ctx, kids, i)))
            return true;
    }
    return false;
}

// Splits node's list of kids into groups under new nodes until it holds at most 2 * fanout,
// then does the same below. Returns the nodes made.
int balanceNode(fz_context* ctx, pdf_document* doc, pdf_obj* node, int fanout, int depth)
{
    if (depth > 64 || !pdf_is_indirect(ctx, node))
        return 0;
    int made = 0;
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    while (pdf_array_len(ctx, kids) > 2 * fanout && !hasDirectKid(ctx, kids)) {
        pdf_obj* groups = pdf_new_array(ctx, doc, pdf_array_len(ctx, kids) / fanout + 1);
        fz_try(ctx)
            splitKids(ctx, doc, node, kids, fanout, groups);
        fz_always(ctx)
            pdf_drop_obj(ctx, groups);
        fz_catch(ctx)
            fz_rethrow(ctx);
        kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        made += pdf_array_len(ctx, kids);
    }
    for (int i = 0; i < pdf_array_len(ctx, kids); ++i) {
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        if (!isPageLeaf(ctx, kid))
            made += balanceNode(ctx, doc, kid, fanout, depth + 1);
    }
    return made;
}

} // namespace

int ws_balance_page_tree(fz_context* ctx, pdf_document* doc, int fanout)
{
    if (fanout < 2)
        return 0;
    pdf_obj* root = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(Pages));
    if (!pdf_is_dict(ctx, root) || !pdf_is_array(ctx, pdf_dict_get(ctx, root, PDF_NAME(Kids))))
        return 0;
    return balanceNode(ctx, doc, root, fanout, 0);
}

int ws_repair_page_tree(fz_context* ctx, pdf_document* doc, int* changed)
{
    int mended = 0;
    int count = 0;
    fz_var(count);
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    if (!pdf_is_dict(ctx, root))
        fz_throw(ctx, FZ_ERROR_GENERIC, "no page tree");
    if (!pdf_is_array(ctx, pdf_dict_get(ctx, root, PDF_NAME(Kids)))) {
        // Not a tree MuPDF can look pages up in: no pages at all.
        if (changed)
            *changed = 0;
        return 0;
    }
    pdf_obj* visited = pdf_new_array(ctx, doc, 16);
    fz_var(visited);
    fz_try(ctx) {
        pdf_array_push(ctx, visited, root);
        pdf_mark_obj(ctx, root);
        count = repairNode(ctx, root, 0, visited, &mended);
    }
    fz_always(ctx) {
        for (int i = 0; i < pdf_array_len(ctx, visited); ++i)
            pdf_unmark_obj(ctx, pdf_array_get(ctx, visited, i));
        pdf_drop_obj(ctx, visited);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    if (changed)
        *changed = mended;
    return count;
}

int ws_collect_page_objects(fz_context* ctx, pdf_document* doc, pdf_obj** pages, int max)
{
    int count = 0;
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    if (!root)
        fz_throw(ctx, FZ_ERROR_GENERIC, "no page tree");
    walk(ctx, root, 0, pages, max, &count);
    return count;
}

void ws_page_annots_array(fz_context* ctx, pdf_page* page)
{
    if (!page)
        return;
    // A page whose object is no dictionary (a damaged file's page MuPDF still loads) can take no
    // annotation, and MuPDF's creator would then release an annotation it never made.
    if (!pdf_is_dict(ctx, page->obj))
        fz_throw(ctx, FZ_ERROR_GENERIC, "page object is not a dictionary");
    pdf_obj* annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
    if (!annots || pdf_is_array(ctx, annots))
        return;
    pdf_obj* kept = pdf_is_dict(ctx, annots) && pdf_is_indirect(ctx, annots) ? pdf_keep_obj(ctx, annots) : nullptr;
    fz_try(ctx) {
        pdf_obj* list = pdf_dict_put_array(ctx, page->obj, PDF_NAME(Annots), 1);
        if (kept && pdf_name_eq(ctx, pdf_dict_get(ctx, kept, PDF_NAME(Type)), PDF_NAME(Annot)))
            pdf_array_push(ctx, list, kept);
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, kept);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

struct ws_page_walk
{
    enum { kMaxDepth = 64 };
    // The nodes from the root down to the one being walked (kept), and the next kid of each.
    pdf_obj* nodes[kMaxDepth + 1];
    int next[kMaxDepth + 1];
    int depth;
    // One flag per object number: the node was entered.
    unsigned char* entered;
    int enteredLen;
    int pages;
    int done;
};

namespace {

// Flags the node's object number as entered; false when it was already (or cannot be told).
bool enterNode(fz_context* ctx, ws_page_walk* walk, pdf_obj* ref)
{
    if (!pdf_is_indirect(ctx, ref))
        return true; // a direct node sits inside one object: it cannot be reached twice
    const int num = pdf_to_num(ctx, ref);
    if (num <= 0 || num >= walk->enteredLen || walk->entered[num])
        return false;
    walk->entered[num] = 1;
    return true;
}

} // namespace

ws_page_walk* ws_new_page_walk(fz_context* ctx, pdf_document* doc)
{
    pdf_obj* ref = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(Pages));
    if (!pdf_is_dict(ctx, ref))
        fz_throw(ctx, FZ_ERROR_GENERIC, "no page tree");
    const int len = pdf_xref_len(ctx, doc);
    ws_page_walk* walk = static_cast<ws_page_walk*>(fz_calloc(ctx, 1, sizeof(ws_page_walk)));
    fz_try(ctx) {
        walk->entered = static_cast<unsigned char*>(fz_calloc(ctx, size_t(len > 0 ? len : 1), 1));
        walk->enteredLen = len;
        enterNode(ctx, walk, ref);
        walk->nodes[0] = pdf_keep_obj(ctx, pdf_resolve_indirect_chain(ctx, ref));
        walk->next[0] = 0;
        walk->depth = 0;
        if (!pdf_is_array(ctx, pdf_dict_get(ctx, walk->nodes[0], PDF_NAME(Kids))))
            walk->done = 1; // no pages at all
    }
    fz_catch(ctx) {
        ws_drop_page_walk(ctx, walk);
        fz_rethrow(ctx);
    }
    return walk;
}

pdf_obj* ws_page_walk_next(fz_context* ctx, ws_page_walk* walk)
{
    if (!walk || walk->done)
        return nullptr;
    // Marked done first: whatever throws below ends the walk.
    walk->done = 1;
    while (walk->depth >= 0) {
        pdf_obj* node = walk->nodes[walk->depth];
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        const int i = walk->next[walk->depth];
        if (i >= pdf_array_len(ctx, kids)) {
            pdf_drop_obj(ctx, node);
            walk->nodes[walk->depth] = nullptr;
            --walk->depth;
            continue;
        }
        walk->next[walk->depth] = i + 1;
        pdf_obj* ref = pdf_array_get(ctx, kids, i);
        if (isPageLeaf(ctx, ref)) {
            if (walk->pages == INT_MAX)
                fz_throw(ctx, FZ_ERROR_GENERIC, "too many pages");
            ++walk->pages;
            walk->done = 0;
            // A page the file holds but that cannot be read stays a page: its reference
            // stands for it.
            pdf_obj* page = pdf_resolve_indirect_chain(ctx, ref);
            return page ? page : ref;
        }
        if (!pdf_is_array(ctx, pdf_dict_get(ctx, ref, PDF_NAME(Kids))))
            fz_throw(ctx, FZ_ERROR_GENERIC, "non-page object in page tree");
        if (walk->depth >= ws_page_walk::kMaxDepth)
            fz_throw(ctx, FZ_ERROR_GENERIC, "page tree too deep");
        if (!enterNode(ctx, walk, ref))
            fz_throw(ctx, FZ_ERROR_GENERIC, "page tree node reached twice");
        ++walk->depth;
        walk->nodes[walk->depth] = pdf_keep_obj(ctx, pdf_resolve_indirect_chain(ctx, ref));
        walk->next[walk->depth] = 0;
    }
    return nullptr;
}

pdf_obj* ws_page_walk_parent(const ws_page_walk* walk)
{
    return walk && walk->pages > 0 && walk->depth >= 0 ? walk->nodes[walk->depth] : nullptr;
}

int ws_page_walk_count(const ws_page_walk* walk)
{
    return walk ? walk->pages : 0;
}

void ws_drop_page_walk(fz_context* ctx, ws_page_walk* walk)
{
    if (!walk)
        return;
    for (int d = 0; d <= ws_page_walk::kMaxDepth; ++d)
        pdf_drop_obj(ctx, walk->nodes[d]);
    fz_free(ctx, walk->entered);
    fz_free(ctx, walk);
}
