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

// What a repair walk keeps: the nodes it marked (to unmark them whatever happens), the object
// numbers of the nodes it entered, and how many shared nodes it may still copy.
struct RepairState
{
    pdf_obj* marked;
    unsigned char* seen;
    int seenLen;
    int copies;
};

// A copy of node (a page or a node: its own object, with its own direct values) as a kid of
// parent, for a place of the tree that lists it a second time. The caller owns the reference.
// Throws.
pdf_obj* copyNode(fz_context* ctx, pdf_document* doc, pdf_obj* node, pdf_obj* parent)
{
    pdf_obj* copy = pdf_add_object_drop(ctx, doc, pdf_deep_copy_obj(ctx, pdf_resolve_indirect_chain(ctx, node)));
    fz_try(ctx)
        pdf_dict_put(ctx, copy, PDF_NAME(Parent), parent);
    fz_catch(ctx) {
        pdf_drop_obj(ctx, copy);
        fz_rethrow(ctx);
    }
    return copy;
}

// Counts the pages below node (marked while it is walked) and mends it on the way back up. A
// kid that is the node itself or one above it is taken out; a node listed a second time is
// walked again, as other readers count its pages, through a copy of its own, so that the tree
// comes out a tree. Copies are bounded by the objects the file holds (an exponential chain of
// shared nodes is cut there), and every node is entered once per place in the tree.
int repairNode(fz_context* ctx, pdf_document* doc, pdf_obj* node, int depth, RepairState* state, int* changed)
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
        const int num = pdf_is_indirect(ctx, kid) ? pdf_to_num(ctx, kid) : 0;
        if (num > 0 && num < state->seenLen && state->seen[num]) {
            if (state->copies <= 0) {
                pdf_array_delete(ctx, kids, i);
                *changed = 1;
                continue;
            }
            --state->copies;
            pdf_obj* copy = copyNode(ctx, doc, kid, node);
            pdf_array_put_drop(ctx, kids, i, copy);
            kid = pdf_array_get(ctx, kids, i);
            *changed = 1;
        } else if (num > 0 && num < state->seenLen) {
            state->seen[num] = 1;
        }
        pdf_array_push(ctx, state->marked, kid);
        pdf_mark_obj(ctx, kid);
        const int below = repairNode(ctx, doc, kid, depth + 1, state, changed);
        pdf_unmark_obj(ctx, kid);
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

namespace {

int unshareNode(fz_context* ctx, pdf_document* doc, pdf_obj* node, int depth, unsigned char* seen, int seenLen);

// unshareNode for a node marked on the way down, unmarked whatever happens.
int unshareMarkedNode(fz_context* ctx, pdf_document* doc, pdf_obj* node, int depth, unsigned char* seen, int seenLen)
{
    int made = 0;
    fz_var(made);
    fz_try(ctx)
        made = unshareNode(ctx, doc, node, depth, seen, seenLen);
    fz_always(ctx)
        pdf_unmark_obj(ctx, node);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return made;
}

// See ws_unshare_pages. Returns the copies made.
int unshareNode(fz_context* ctx, pdf_document* doc, pdf_obj* node, int depth, unsigned char* seen, int seenLen)
{
    if (depth > 64)
        return 0;
    int made = 0;
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    for (int i = 0; i < pdf_array_len(ctx, kids); ++i) {
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        if (!isPageLeaf(ctx, kid)) {
            if (pdf_is_array(ctx, pdf_dict_get(ctx, kid, PDF_NAME(Kids))) && !pdf_mark_obj(ctx, kid))
                made += unshareMarkedNode(ctx, doc, kid, depth + 1, seen, seenLen);
            continue;
        }
        // A damaged page has no dictionary to copy: it stays listed as it is.
        const int num = pdf_is_indirect(ctx, kid) ? pdf_to_num(ctx, kid) : 0;
        if (num <= 0 || num >= seenLen || !pdf_is_dict(ctx, kid))
            continue;
        if (!seen[num]) {
            seen[num] = 1;
            continue;
        }
        pdf_array_put_drop(ctx, kids, i, copyNode(ctx, doc, kid, node));
        ++made;
    }
    return made;
}

} // namespace

int ws_unshare_pages(fz_context* ctx, pdf_document* doc)
{
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    if (!pdf_is_dict(ctx, root) || !pdf_is_array(ctx, pdf_dict_get(ctx, root, PDF_NAME(Kids))))
        return 0;
    const int len = pdf_xref_len(ctx, doc);
    unsigned char* seen = static_cast<unsigned char*>(fz_calloc(ctx, size_t(len > 0 ? len : 1), 1));
    int made = 0;
    fz_var(made);
    fz_try(ctx) {
        pdf_mark_obj(ctx, root);
        made = unshareNode(ctx, doc, root, 0, seen, len);
    }
    fz_always(ctx) {
        pdf_unmark_obj(ctx, root);
        fz_free(ctx, seen);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return made;
}

namespace {

// One walk of ws_repair_page_tree; *mended tells whether it changed the tree. Throws.
int repairPass(fz_context* ctx, pdf_document* doc, pdf_obj* root, int* copies, int* mended)
{
    int count = 0;
    fz_var(count);
    RepairState state {};
    fz_var(state.marked);
    fz_var(state.seen);
    fz_try(ctx) {
        const int len = pdf_xref_len(ctx, doc) > 0 ? pdf_xref_len(ctx, doc) : 1;
        // Copies are numbered after the objects the file holds, and a copy of a node walked
        // already lists the copies made below it: those are told apart by number too.
        state.copies = *copies;
        state.seenLen = len + *copies + 1;
        state.seen = static_cast<unsigned char*>(fz_calloc(ctx, size_t(state.seenLen), 1));
        state.marked = pdf_new_array(ctx, doc, 16);
        if (pdf_is_indirect(ctx, root) && pdf_to_num(ctx, root) > 0 && pdf_to_num(ctx, root) < state.seenLen)
            state.seen[pdf_to_num(ctx, root)] = 1;
        pdf_array_push(ctx, state.marked, root);
        pdf_mark_obj(ctx, root);
        count = repairNode(ctx, doc, root, 0, &state, mended);
        *copies = state.copies;
    }
    fz_always(ctx) {
        for (int i = 0; i < pdf_array_len(ctx, state.marked); ++i)
            pdf_unmark_obj(ctx, pdf_array_get(ctx, state.marked, i));
        pdf_drop_obj(ctx, state.marked);
        fz_free(ctx, state.seen);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return count;
}

} // namespace

int ws_repair_page_tree(fz_context* ctx, pdf_document* doc, int* changed)
{
    int mended = 0;
    int count = 0;
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    if (!pdf_is_dict(ctx, root))
        fz_throw(ctx, FZ_ERROR_GENERIC, "no page tree");
    if (!pdf_is_array(ctx, pdf_dict_get(ctx, root, PDF_NAME(Kids)))) {
        // Not a tree MuPDF can look pages up in: no pages at all.
        if (changed)
            *changed = 0;
        return 0;
    }
    // Copying shared nodes changes lists walked before: the tree is walked again until a walk
    // finds nothing to mend. All walks together make no more copies than the file holds objects.
    int copies = pdf_xref_len(ctx, doc);
    for (int pass = 0; pass < 8; ++pass) {
        int passMended = 0;
        count = repairPass(ctx, doc, root, &copies, &passMended);
        if (!passMended)
            break;
        mended = 1;
    }
    if (changed)
        *changed = mended;
    return count;
}

namespace {

// The objects still to look into, and those seen, for ws_first_uncopyable_page.
struct ObjectSearch
{
    unsigned char* seen;
    int len;
    pdf_obj** pending; // indirect references, borrowed from objects the document keeps loaded
    int count;
    int capacity;
    int unreadable; // the number of the first object found that cannot be read, 0 while none
};

void pushPending(fz_context* ctx, ObjectSearch* search, pdf_obj* ref)
{
    if (search->count == search->capacity) {
        const int grown = search->capacity ? search->capacity * 2 : 64;
        search->pending = static_cast<pdf_obj**>(fz_realloc(ctx, search->pending, size_t(grown) * sizeof(pdf_obj*)));
        search->capacity = grown;
    }
    search->pending[search->count++] = ref;
}

// Looks through a value held inside an object: references go on the list (each number once),
// direct dictionaries and arrays are entered. Their depth is bounded by what MuPDF's parser takes.
void searchValue(fz_context* ctx, ObjectSearch* search, pdf_obj* value, int depth)
{
    if (search->unreadable || !value || depth > 256)
        return;
    if (pdf_is_indirect(ctx, value)) {
        const int num = pdf_to_num(ctx, value);
        // A missing or free object reads as null in every reader alike: nothing is lost.
        if (num <= 0 || num >= search->len || search->seen[num])
            return;
        search->seen[num] = 1;
        if (ws_is_unreadable_ref(ctx, value))
            search->unreadable = num;
        else
            pushPending(ctx, search, value);
        return;
    }
    if (pdf_is_array(ctx, value)) {
        const int n = pdf_array_len(ctx, value);
        for (int i = 0; i < n; ++i)
            searchValue(ctx, search, pdf_array_get(ctx, value, i), depth + 1);
    } else if (pdf_is_dict(ctx, value)) {
        const int n = pdf_dict_len(ctx, value);
        for (int i = 0; i < n; ++i) {
            // Up the page tree lie the other pages, which are not copied with this one.
            if (pdf_dict_get_key(ctx, value, i) != PDF_NAME(Parent))
                searchValue(ctx, search, pdf_dict_get_val(ctx, value, i), depth + 1);
        }
    }
}

} // namespace

int ws_first_uncopyable_page(fz_context* ctx, pdf_document* doc, pdf_obj** pages, int count, int* object)
{
    if (object)
        *object = 0;
    ObjectSearch search {};
    int found = -1;
    fz_var(search);
    fz_var(found);
    fz_try(ctx) {
        search.len = pdf_xref_len(ctx, doc);
        search.seen = static_cast<unsigned char*>(fz_calloc(ctx, size_t(search.len > 0 ? search.len : 1), 1));
        for (int i = 0; i < count && found < 0; ++i) {
            searchValue(ctx, &search, pages[i], 0);
            while (!search.unreadable && search.count > 0) {
                pdf_obj* ref = search.pending[--search.count];
                searchValue(ctx, &search, pdf_resolve_indirect(ctx, ref), 0);
            }
            if (search.unreadable)
                found = i;
        }
    }
    fz_always(ctx) {
        fz_free(ctx, search.seen);
        fz_free(ctx, search.pending);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    if (object && found >= 0)
        *object = search.unreadable;
    return found;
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
