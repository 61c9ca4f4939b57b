#include "ws_written_check.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

// Deeper page trees than this are no tree a writer of ours makes.
constexpr int kMaxTreeDepth = 64;

void say(char* problem, size_t size, const char* text)
{
    if (problem && size)
        fz_strlcpy(problem, text, size);
}

// What a reference names in a file: nothing (out of range, a free entry, null), an object MuPDF
// cannot read (a damaged object carried as the file had it: there for other readers), or an
// object. Direct objects are there by themselves.
enum Presence { Absent,
                Unreadable,
                There };

Presence presenceOf(fz_context* ctx, pdf_document* doc, pdf_obj* obj)
{
    if (!obj)
        return Absent;
    if (!pdf_is_indirect(ctx, obj))
        return pdf_is_null(ctx, obj) ? Absent : There;
    const int num = pdf_to_num(ctx, obj);
    if (num <= 0 || num >= pdf_xref_len(ctx, doc))
        return Absent;
    pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
    if (!entry || (entry->type != 'n' && entry->type != 'o'))
        return Absent;
    pdf_obj* loaded = nullptr;
    Presence presence = There;
    fz_var(loaded);
    fz_var(presence);
    fz_try(ctx) {
        loaded = pdf_load_object(ctx, doc, num);
        presence = pdf_is_null(ctx, loaded) ? Absent : There;
    }
    fz_always(ctx)
        pdf_drop_obj(ctx, loaded);
    fz_catch(ctx)
        presence = Unreadable;
    return presence;
}

bool present(fz_context* ctx, pdf_document* doc, pdf_obj* obj)
{
    return presenceOf(ctx, doc, obj) == There;
}

// Whether object num of the written file is in use and reads as something.
bool objectInUse(fz_context* ctx, pdf_document* doc, int num)
{
    pdf_obj* ref = pdf_new_indirect(ctx, doc, num, 0);
    bool there = false;
    fz_var(there);
    fz_try(ctx)
        there = presenceOf(ctx, doc, ref) != Absent;
    fz_always(ctx)
        pdf_drop_obj(ctx, ref);
    fz_catch(ctx)
        there = false;
    return there;
}

// The kind of object a value is, for comparing what a page meant with what was written: a
// dictionary counts with its /Type, so a font whose number an annotation took differs.
enum Kind { Missing,
            Dict,
            Stream,
            Array,
            Name,
            Other };

Kind kindOf(fz_context* ctx, pdf_document* doc, pdf_obj* obj)
{
    if (!present(ctx, doc, obj))
        return Missing;
    if (pdf_is_stream(ctx, obj))
        return Stream;
    if (pdf_is_dict(ctx, obj))
        return Dict;
    if (pdf_is_array(ctx, obj))
        return Array;
    if (pdf_is_name(ctx, obj))
        return Name;
    return Other;
}

bool sameKind(fz_context* ctx, pdf_document* src, pdf_obj* a, pdf_document* out, pdf_obj* b)
{
    const Kind ka = kindOf(ctx, src, a);
    if (ka == Missing)
        return true; // nothing was meant there
    const Kind kb = kindOf(ctx, out, b);
    if (ka != kb)
        return false;
    if (ka != Dict && ka != Stream)
        return true;
    pdf_obj* ta = pdf_dict_get(ctx, a, PDF_NAME(Type));
    pdf_obj* tb = pdf_dict_get(ctx, b, PDF_NAME(Type));
    return !pdf_is_name(ctx, ta) || (pdf_is_name(ctx, tb) && !strcmp(pdf_to_name(ctx, ta), pdf_to_name(ctx, tb)));
}

struct Walk
{
    pdf_document* doc;
    unsigned char* seen; // node numbers visited, against loops
    int seen_len;
    int pages;
    int* leaves; // each page's object number in page order; 0 for a page MuPDF cannot read
    int leaves_cap;
    char* problem;
    size_t size;
};

// Walks the written page tree; false (with the problem said) at the first kid that is free,
// missing, no dictionary, or seen before.
bool walkKids(fz_context* ctx, Walk* walk, pdf_obj* kids, int depth);

void addLeaf(fz_context* ctx, Walk* walk, int num)
{
    if (walk->pages >= walk->leaves_cap) {
        const int cap = walk->leaves_cap ? walk->leaves_cap * 2 : 256;
        walk->leaves = static_cast<int*>(fz_realloc(ctx, walk->leaves, sizeof(int) * size_t(cap)));
        walk->leaves_cap = cap;
    }
    walk->leaves[walk->pages++] = num;
}

bool walkNode(fz_context* ctx, Walk* walk, pdf_obj* node, int depth)
{
    char text[256];
    const int num = pdf_to_num(ctx, node);
    if (num > 0 && num < walk->seen_len) {
        if (walk->seen[num]) {
            snprintf(text, sizeof text, "写出的文件的页面树中对象 %d 0 R 出现了两次", num);
            say(walk->problem, walk->size, text);
            return false;
        }
        walk->seen[num] = 1;
    }
    if (depth > kMaxTreeDepth) {
        say(walk->problem, walk->size, "写出的文件的页面树层级过深");
        return false;
    }
    // Reading a kid MuPDF cannot parse may make it rebuild the file's table, which drops the
    // objects it had read: the array is held while it is walked.
    pdf_obj* kids = pdf_keep_obj(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids)));
    bool fine = true;
    fz_var(fine);
    fz_try(ctx)
        fine = walkKids(ctx, walk, kids, depth);
    fz_always(ctx)
        pdf_drop_obj(ctx, kids);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return fine;
}

bool walkKids(fz_context* ctx, Walk* walk, pdf_obj* kids, int depth)
{
    char text[256];
    const int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; ++i) {
        pdf_obj* kid = pdf_array_get(ctx, kids, i);
        const Presence presence = presenceOf(ctx, walk->doc, kid);
        if (presence == Unreadable) {
            // A damaged page carried as the file had it: a page for the readers that read it.
            addLeaf(ctx, walk, 0);
            continue;
        }
        if (presence == Absent || !pdf_is_dict(ctx, kid)) {
            snprintf(text, sizeof text, "写出的文件中第 %d 页在页面树中指向已释放或缺失的对象 %d 0 R",
                     walk->pages + 1, pdf_to_num(ctx, kid));
            say(walk->problem, walk->size, text);
            return false;
        }
        if (pdf_dict_get(ctx, kid, PDF_NAME(Kids))) {
            if (!walkNode(ctx, walk, kid, depth + 1))
                return false;
        } else {
            const int leaf = pdf_to_num(ctx, kid);
            if (leaf > 0 && leaf < walk->seen_len) {
                if (walk->seen[leaf]) {
                    snprintf(text, sizeof text, "写出的文件的页面树中对象 %d 0 R 出现了两次", leaf);
                    say(walk->problem, walk->size, text);
                    return false;
                }
                walk->seen[leaf] = 1;
            }
            addLeaf(ctx, walk, leaf > 0 ? leaf : 0);
        }
    }
    return true;
}

// How many of a page's annotations are there to read.
int annotationsPresent(fz_context* ctx, pdf_document* doc, pdf_obj* page)
{
    pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    const int n = pdf_array_len(ctx, annots);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        pdf_obj* a = pdf_array_get(ctx, annots, i);
        count += present(ctx, doc, a) && pdf_is_dict(ctx, a);
    }
    return count;
}

// How many of a written page's annotations the file holds as objects in use. Parsing each of
// them again (a long book has thousands of links) cost more than the write itself; what the
// writer gets wrong is an annotation left out or written as a free entry, which its table shows,
// and one whose number another object took shows as that page's resource of the wrong kind.
int annotationsWritten(fz_context* ctx, pdf_document* doc, pdf_obj* page)
{
    pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    const int n = pdf_array_len(ctx, annots);
    const int len = pdf_xref_len(ctx, doc);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        pdf_obj* a = pdf_array_get(ctx, annots, i);
        if (!pdf_is_indirect(ctx, a)) {
            count += pdf_is_dict(ctx, a);
            continue;
        }
        const int num = pdf_to_num(ctx, a);
        pdf_xref_entry* entry = num > 0 && num < len ? pdf_get_xref_entry_no_null(ctx, doc, num) : nullptr;
        count += entry && (entry->type == 'n' || entry->type == 'o') && (entry->type == 'o' || entry->ofs > 0);
    }
    return count;
}

// Pairs of objects (a source object and the written object in its place) already found to agree,
// so that what many pages share (their fonts, a common /Font dictionary, the forms of a stamp) is
// compared once: neither document changes while it is checked, so the answer would be the same.
// A pair is noted as a single resource, or as a whole category with every resource in it.
struct Agreed
{
    uint64_t* slots; // 0: empty; otherwise key + 1
    size_t cap; // a power of two, or 0
    size_t count;
};

uint64_t agreedKey(fz_context* ctx, pdf_obj* a, pdf_obj* b, int whole)
{
    if (!pdf_is_indirect(ctx, a) || !pdf_is_indirect(ctx, b))
        return 0;
    const int na = pdf_to_num(ctx, a), nb = pdf_to_num(ctx, b);
    if (na <= 0 || nb <= 0)
        return 0;
    return ((uint64_t(unsigned(na)) << 32 | unsigned(nb)) << 1 | unsigned(whole)) + 1;
}

size_t agreedSlot(const Agreed* agreed, uint64_t key)
{
    size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & (agreed->cap - 1);
    while (agreed->slots[i] && agreed->slots[i] != key)
        i = (i + 1) & (agreed->cap - 1);
    return i;
}

bool isAgreed(const Agreed* agreed, uint64_t key)
{
    return key && agreed->cap && agreed->slots[agreedSlot(agreed, key)] == key;
}

// Notes a pair; a table that cannot grow just notes nothing more (the pair is compared again).
// Never throws.
void noteAgreed(fz_context* ctx, Agreed* agreed, uint64_t key)
{
    if (!key)
        return;
    if ((agreed->count + 1) * 2 > agreed->cap) {
        const size_t cap = agreed->cap ? agreed->cap * 2 : 1024;
        auto* slots = static_cast<uint64_t*>(fz_calloc_no_throw(ctx, cap, sizeof(uint64_t)));
        if (!slots)
            return;
        Agreed grown { slots, cap, agreed->count };
        for (size_t i = 0; i < agreed->cap; ++i) {
            if (agreed->slots[i])
                slots[agreedSlot(&grown, agreed->slots[i])] = agreed->slots[i];
        }
        fz_free(ctx, agreed->slots);
        *agreed = grown;
    }
    const size_t i = agreedSlot(agreed, key);
    if (!agreed->slots[i]) {
        agreed->slots[i] = key;
        ++agreed->count;
    }
}

// sameKind, remembered for a pair of objects that agreed.
bool sameKindOnce(fz_context* ctx, Agreed* agreed, pdf_document* src, pdf_obj* a, pdf_document* out, pdf_obj* b)
{
    const uint64_t key = agreedKey(ctx, a, b, 0);
    if (isAgreed(agreed, key))
        return true;
    if (!sameKind(ctx, src, a, out, b))
        return false;
    noteAgreed(ctx, agreed, key);
    return true;
}

// Whether a written page holds what its source page meant: as many annotations, and every
// resource that resolved still resolving to the same kind of object.
bool pageMatches(fz_context* ctx, Agreed* agreed, pdf_document* src, pdf_obj* sp, pdf_document* out, pdf_obj* wp,
                 int pageNo, char* problem, size_t size)
{
    char text[512];
    const int meant = annotationsPresent(ctx, src, sp);
    const int kept = annotationsWritten(ctx, out, wp);
    if (kept < meant) {
        snprintf(text, sizeof text, "写出的文件中第 %d 页有 %d 个注释未能写入", pageNo + 1, meant - kept);
        say(problem, size, text);
        return false;
    }
    pdf_obj* sres = pdf_dict_get_inheritable(ctx, sp, PDF_NAME(Resources));
    pdf_obj* wres = pdf_dict_get_inheritable(ctx, wp, PDF_NAME(Resources));
    if (!pdf_is_dict(ctx, sres))
        return true;
    if (!pdf_is_dict(ctx, wres)) {
        snprintf(text, sizeof text, "写出的文件中第 %d 页的资源无法读取", pageNo + 1);
        say(problem, size, text);
        return false;
    }
    const int categories = pdf_dict_len(ctx, sres);
    for (int c = 0; c < categories; ++c) {
        pdf_obj* key = pdf_dict_get_key(ctx, sres, c);
        pdf_obj* sval = pdf_dict_get_val(ctx, sres, c);
        pdf_obj* wval = pdf_dict_get(ctx, wres, key);
        const uint64_t whole = agreedKey(ctx, sval, wval, 1);
        if (isAgreed(agreed, whole))
            continue;
        bool fine = sameKindOnce(ctx, agreed, src, sval, out, wval);
        const char* name = "";
        if (fine && pdf_is_dict(ctx, sval) && !pdf_is_stream(ctx, sval)) {
            // A category (/Font, /XObject, ...): each of its resources.
            const int n = pdf_dict_len(ctx, sval);
            for (int i = 0; fine && i < n; ++i) {
                pdf_obj* k = pdf_dict_get_key(ctx, sval, i);
                fine = sameKindOnce(ctx, agreed, src, pdf_dict_get_val(ctx, sval, i), out, pdf_dict_get(ctx, wval, k));
                if (!fine)
                    name = pdf_to_name(ctx, k);
            }
        }
        if (fine)
            noteAgreed(ctx, agreed, whole);
        if (!fine) {
            snprintf(text, sizeof text, "写出的文件中第 %d 页的资源 /%s%s%s 无法读取或已被其他对象占用", pageNo + 1,
                     pdf_to_name(ctx, key), *name ? " /" : "", name);
            say(problem, size, text);
            return false;
        }
    }
    return true;
}

// pageMatches for source page `from` and written page `to` (object leaf of the written file, as
// its page tree was walked: no page lookup from the root per page); a page either document
// cannot read (damaged, carried as the file had it) is not compared.
bool comparePage(fz_context* ctx, Agreed* agreed, pdf_document* src, int from, pdf_document* out, int to, int leaf,
                 char* problem, size_t size)
{
    bool fine = true;
    bool looked = false;
    pdf_obj* sp = nullptr;
    pdf_obj* wp = nullptr;
    fz_var(looked);
    fz_var(sp);
    fz_var(wp);
    fz_var(fine);
    if (leaf <= 0)
        return true;
    fz_try(ctx) {
        sp = pdf_lookup_page_obj(ctx, src, from);
        wp = pdf_load_object(ctx, out, leaf);
        looked = pdf_is_dict(ctx, sp) && pdf_is_dict(ctx, wp);
    }
    fz_catch(ctx)
        looked = false;
    if (looked) {
        fz_try(ctx)
            fine = pageMatches(ctx, agreed, src, sp, out, wp, to, problem, size);
        fz_catch(ctx)
            fine = true; // nothing to compare that either document can read
    }
    pdf_drop_obj(ctx, wp);
    return fine;
}

// Loads doc's page map (1, to be dropped with pdf_drop_page_tree), or 0 when its tree cannot be.
int loadPageTree(fz_context* ctx, pdf_document* doc)
{
    int loaded = 0;
    fz_var(loaded);
    fz_try(ctx) {
        pdf_load_page_tree(ctx, doc);
        loaded = 1;
    }
    fz_catch(ctx)
        loaded = 0;
    return loaded;
}

} // namespace

void ws_written_expectation_init(ws_written_expectation* expect)
{
    memset(expect, 0, sizeof *expect);
    expect->page_count = -1;
}

int ws_check_written(fz_context* ctx, const unsigned char* data, size_t len, const char* password,
                     const ws_written_expectation* expect, char* problem, size_t problem_size)
{
    fz_stream* stream = nullptr;
    pdf_document* out = nullptr;
    Walk walk {};
    int ok = 0;
    char text[256];
    fz_var(stream);
    fz_var(out);
    fz_var(ok);
    fz_var(walk);
    pdf_obj* pages = nullptr;
    fz_var(pages);
    int sourceTree = 0;
    fz_var(sourceTree);
    Agreed agreed {};
    fz_var(agreed);
    say(problem, problem_size, "");
    if (expect && expect->read_back)
        *expect->read_back = nullptr;
    out = expect ? expect->opened : nullptr;
    fz_try(ctx) {
        if (!out) {
            stream = fz_open_memory(ctx, data, len);
            out = pdf_open_document_with_stream(ctx, stream);
        }
        if (pdf_needs_password(ctx, out) && !pdf_authenticate_password(ctx, out, password ? password : "")) {
            say(problem, problem_size, "写出的文件无法用原密码打开");
            break;
        }
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, out), PDF_NAME(Root));
        pages = pdf_keep_obj(ctx, pdf_dict_get(ctx, root, PDF_NAME(Pages)));
        if (!pdf_is_dict(ctx, pages)) {
            say(problem, problem_size, "写出的文件没有页面树");
            break;
        }
        walk.doc = out;
        walk.seen_len = pdf_xref_len(ctx, out);
        walk.seen = static_cast<unsigned char*>(fz_calloc(ctx, size_t(walk.seen_len) + 1, 1));
        walk.problem = problem;
        walk.size = problem_size;
        if (!walkNode(ctx, &walk, pages, 0))
            break;
        const int counted = pdf_count_pages(ctx, out);
        const int expected = expect && expect->page_count >= 0 ? expect->page_count : -1;
        if (walk.pages == 0 || counted != walk.pages || (expected >= 0 && walk.pages != expected)) {
            snprintf(text, sizeof text, "写出的文件有 %d 页，应为 %d 页", walk.pages,
                     expected >= 0 ? expected : counted);
            say(problem, problem_size, text);
            break;
        }
        bool fine = true;
        for (int i = 0; expect && fine && i < expect->object_count; ++i) {
            const int num = expect->objects[i];
            if (num <= 0 || num >= pdf_xref_len(ctx, out) || !objectInUse(ctx, out, num)) {
                snprintf(text, sizeof text, "新添加的对象 %d 0 R 未能写入文件", num);
                say(problem, problem_size, text);
                fine = false;
            }
        }
        if (fine && expect && expect->source) {
            const int sourcePages = pdf_count_pages(ctx, expect->source);
            // The source's pages are looked up through its page map, not from the root each.
            sourceTree = loadPageTree(ctx, expect->source);
            for (int i = 0; fine && i < walk.pages; ++i) {
                int from = i;
                if (expect->source_pages)
                    from = i < expect->source_page_count ? expect->source_pages[i] : -1;
                if (from < 0 || from >= sourcePages)
                    continue;
                fine = comparePage(ctx, &agreed, expect->source, from, out, i, walk.leaves[i], problem, problem_size);
            }
        }
        ok = fine;
        // A read that needed no password and no repair is what a fresh open of the bytes gives.
        if (ok && expect && expect->read_back && !out->crypt && !out->repair_attempted) {
            *expect->read_back = out;
            out = nullptr;
        }
    }
    fz_always(ctx) {
        if (sourceTree)
            pdf_drop_page_tree(ctx, expect->source);
        fz_free(ctx, agreed.slots);
        fz_free(ctx, walk.leaves);
        fz_free(ctx, walk.seen);
        pdf_drop_obj(ctx, pages);
        pdf_drop_document(ctx, out);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        ok = 0;
        say(problem, problem_size, "写出的文件无法再次读取");
    }
    if (!ok && problem && problem_size && !*problem)
        say(problem, problem_size, "写出的文件与文档不符");
    return ok;
}

int ws_check_written_document(fz_context* ctx, fz_stream* written, int64_t size, pdf_document* source,
                              const char* password, char* problem, size_t problem_size)
{
    fz_buffer* bytes = nullptr;
    int pages = -1;
    fz_var(bytes);
    fz_var(pages);
    fz_try(ctx) {
        bytes = fz_read_all(ctx, written, size_t(size > 0 ? size : 0));
        pages = pdf_count_pages(ctx, source);
    }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, bytes);
        say(problem, problem_size, "写出的文件无法再次读取");
        return 0;
    }
    unsigned char* data = nullptr;
    const size_t len = fz_buffer_storage(ctx, bytes, &data);
    ws_written_expectation expect;
    ws_written_expectation_init(&expect);
    expect.page_count = pages;
    expect.source = source;
    const int ok = ws_check_written(ctx, data, len, password, &expect, problem, problem_size);
    fz_drop_buffer(ctx, bytes);
    return ok;
}
