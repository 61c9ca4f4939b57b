// Changes to the page tree: blank pages, rotation, crop boxes, copying pages between documents
// and merging files.
#pragma once

#include "vesk_common.h"

// Copies page srcPage of src into dst at position (-1: after the last page) with its resources
// and annotations; objects already copied through map are shared, not copied again. Replies,
// pop-ups and links are left out. Inheritable entries of the source page are flattened into it.
// MuPDF errors are rethrown.
void copy_page_with_graft_map(fz_context* ctx, pdf_document* dst, pdf_document* src, int srcPage, int position,
                              pdf_graft_map* map);

// Inserts count empty pages with the given MediaBox and rotation from position on.
// 0; -1 for a null document. MuPDF errors reach the caller.
int vesk_create_page(fz_context* ctx, pdf_document* doc, int rotate, int position, int count, float x0, float y0,
                     float x1, float y1);

// Adds deltas[i] degrees to the rotation of page indices[i] (an inherited /Rotate counts) and
// writes the sum to the page itself, unreduced. 0; -1 when an array is null. MuPDF errors reach
// the caller.
int vesk_rotate_pages(fz_context* ctx, pdf_document* doc, const int* indices, const int* deltas, int count);

// Sets the page's /CropBox to rect (page space of the page as displayed now). 0; 1 when rect
// is empty, inverted or reaches outside the current box, or on a MuPDF error.
int vesk_clip_page(fz_context* ctx, pdf_document* doc, int page, PageRect rect);

// Copies pages first..last (inclusive) of src into dst from position on, sharing one graft map.
// 0; -1 when last < first. MuPDF errors reach the caller.
int vesk_merge_api2(fz_context* ctx, pdf_document* dst, pdf_document* src, int first, int last, int position);

// Merges count files into a new document written atomically to outPath. passwords may be null,
// and so may each of its entries. 0; -5 when an input's password is wrong (nothing written);
// -1 for count <= 0, a null path or a failed save. An input MuPDF cannot open raises its error.
int vesk_merge_multi(fz_context* ctx, const char* const* paths, int count, const char* outPath,
                     const char* const* passwords);

// Asked by vesk_merge_multi_progress before each input is opened (page -1, pages 0) and before
// each of its pages is copied (page index, the input's page count), and once more before the
// write (input = count, page -1); a non-zero answer stops the merge. Runs on the merging thread.
typedef int (*vesk_merge_progress)(void* user, int input, int page, int pages);

// vesk_merge_multi with a progress function (may be null). -6 when the function stopped the
// merge: nothing is written and the target is untouched.
int vesk_merge_multi_progress(fz_context* ctx, const char* const* paths, int count, const char* outPath,
                              const char* const* passwords, vesk_merge_progress progress, void* user);

// Where a merge found a page it cannot copy whole: the input's index, the page's index in it, and
// the number of the object of that input that cannot be read. problem: when the written file did
// not read back as the merged document, why (a Chinese sentence; empty otherwise).
typedef struct vesk_merge_damage
{
    int input;
    int page;
    int object;
    char problem[256];
} vesk_merge_damage;

// vesk_merge_multi_progress that also refuses an input holding a page MuPDF cannot copy whole
// (see ws_first_uncopyable_page), or objects packed in a nested object stream that cannot be read
// (damage->page -1): -7, nothing written, and damage (may be null) says where. The
// written file is read back before it replaces anything: -8 when it does not hold every page
// merged, with damage->problem saying what is wrong (the target is left as it was).
int vesk_merge_multi_checked(fz_context* ctx, const char* const* paths, int count, const char* outPath,
                             const char* const* passwords, vesk_merge_progress progress, void* user,
                             vesk_merge_damage* damage);

// Splitting, sorting, metadata and inspection (no caller in the application).

// Copies pages first..last into a new document written atomically to outPath.
// 0; -1 for first < 0, last < first or last past the last page. MuPDF errors reach the caller.
int vesk_split_with_range(fz_context* ctx, pdf_document* doc, const char* outPath, int first, int last);

// Cuts the document into consecutive files of pagesPerFile pages (the last may be shorter), the
// k-th (from 1) written as stem (or "Split" when null) + "-k.pdf", the name limited to 256 bytes.
// The number of files written; -1 for pagesPerFile <= 0. MuPDF errors reach the caller.
int vesk_split_pdf(fz_context* ctx, pdf_document* doc, const char* stem, int pagesPerFile);

// Reorders a flat page tree: page i of the result is old page order[i]. 0; -1 when the tree is
// not flat, /Count differs from count or an index is out of range.
int vesk_sort_page(fz_context* ctx, pdf_document* doc, const int* order, int count);

// The /Info entries as key, value, key, value, ... followed by two nulls (each pair also printed
// on standard output). Every text and the array itself are freed with fz_free.
char** vesk_getMetadata(fz_context* ctx, pdf_document* doc);

// Sets a text entry of /Info (creating /Info when missing). 0; -1 for a null key or value.
int vesk_editMetaData(fz_context* ctx, pdf_document* doc, const char* key, const char* value);

// The union of the boxes of the page's text and image blocks; the empty rectangle for a page
// without any.
fz_rect vesk_getTextBbox(fz_context* ctx, pdf_document* doc, int page);

// Prints the outline on standard output.
void print_outline(fz_context* ctx, pdf_document* doc);
void traverse_outline(fz_context* ctx, fz_outline* node, int depth);
