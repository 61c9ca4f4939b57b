#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// Whether obj is a reference to an object the file holds (in use in its cross-reference table)
// that cannot be read: a syntax error, nesting deeper than MuPDF's parser takes. Such a kid of
// the page tree is a damaged page: it keeps its place, as other readers keep it, and is shown
// as an empty page. A reference to a missing or free object is not one. Never throws.
int ws_is_unreadable_ref(fz_context* ctx, pdf_obj* obj);

// The page objects of a document in page order, found by one walk of the page tree (looking
// each page up by number walks the tree again every time, which is quadratic on long files).
// Fills at most max entries of pages (borrowed references) and returns how many the tree
// holds; a damaged tree (cycles, non-page nodes, nesting deeper than 64) throws.
int ws_collect_page_objects(fz_context* ctx, pdf_document* doc, pdf_obj** pages, int max);

// The first of pages[0..count) that cannot be copied whole into another document: a damaged page
// (see ws_is_unreadable_ref), or one whose contents, resources, annotations or anything else it
// refers to (its /Parent aside) take an object that is in use but cannot be read. Copied, such an
// object would become null (an empty page without a size, text without its font) where other
// readers show it. Returns the page's index or -1; *object (may be null) gets the number of the
// object that cannot be read. Each object is looked at once whatever the number of pages.
// Throws on MuPDF errors (memory).
int ws_first_uncopyable_page(fz_context* ctx, pdf_document* doc, pdf_obj** pages, int count, int* object);

// Makes the page tree agree with itself, so that nothing sized from a page count trusts a
// number the file merely claims: every node's /Count becomes the number of pages found below
// it, and kids that cannot be walked (a node inside itself, nesting deeper than 64, objects
// that are neither pages nor nodes) are taken out of their /Kids. A node listed a second time
// keeps its pages, as other readers count them: that place gets a copy of the node (as many
// copies as the file holds objects at most; beyond, it is taken out). A sound tree is left
// untouched. Returns the number of pages; *changed (may be null) tells whether the tree was
// mended. Throws when the document has no page tree.
int ws_repair_page_tree(fz_context* ctx, pdf_document* doc, int* changed);

// Gives every place of the page tree its own page object: a page object the tree lists more
// than once (other readers show it at each place) is copied for every place after the first,
// with its /Parent, so that the file written is a tree every reader takes alike. A damaged page
// (see ws_is_unreadable_ref) stays as it is. Returns the copies made; throws on MuPDF errors.
int ws_unshare_pages(fz_context* ctx, pdf_document* doc);

// Gives a page tree whose nodes hold long lists of kids (a producer that puts every page under
// the root) intermediate nodes of at most fanout kids, so that no node keeps more than twice as
// many: looking a page up by number walks the kids before it, which on a flat tree of thousands
// of pages is thousands of objects for every lookup. The page order, the counts and what pages
// inherit stay as they were (the new nodes carry nothing to inherit). Only for a tree
// ws_repair_page_tree has made agree with itself; nodes or kids that are not indirect objects
// are left as they are. Returns the number of nodes made; throws on MuPDF errors (before the
// tree is changed, except for an allocation failing while the kids move under their nodes).
int ws_balance_page_tree(fz_context* ctx, pdf_document* doc, int fanout);

// Makes the page's /Annots an array before an annotation is added to it: MuPDF pushes the new
// annotation onto whatever /Annots holds, and a file's /Annots can be a single annotation
// dictionary, a number or anything else. A dictionary that is an annotation is kept as the
// array's one entry; anything else is dropped (no reader shows it). Throws on MuPDF errors, and
// when the page object is no dictionary: no annotation can be added to such a page.
void ws_page_annots_array(fz_context* ctx, pdf_page* page);

// A walk of the page tree in page order that can stop after any page and go on later, so that
// a long document's pages can be looked at a few at a time. Each node is entered once: the work
// is bounded by the objects the file holds, whatever its counts claim. The walk keeps the nodes
// it stands in, so a tree changed meanwhile cannot leave it pointing at freed objects.
typedef struct ws_page_walk ws_page_walk;

// Starts a walk at the root of the page tree; throws when there is none.
ws_page_walk* ws_new_page_walk(fz_context* ctx, pdf_document* doc);

// The next page's object (resolved; borrowed: keep it to hold it past the next step), or null
// when the tree holds no more pages (for a damaged page, see ws_is_unreadable_ref, its
// reference). Throws on a damaged tree: a node entered a second time,
// nesting deeper than 64, or a kid that is neither a page nor a node. After a throw the walk is
// done.
pdf_obj* ws_page_walk_next(fz_context* ctx, ws_page_walk* walk);

// The node holding the page the walk returned last (borrowed), or null before the first page.
pdf_obj* ws_page_walk_parent(const ws_page_walk* walk);

// The pages the walk has returned so far.
int ws_page_walk_count(const ws_page_walk* walk);

void ws_drop_page_walk(fz_context* ctx, ws_page_walk* walk);
