#include "vesk_artifacts.h"
#include "vesk_contents.h"

#include <cstdio>
#include <cstring>

namespace {

bool isWhite(unsigned char c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool isDelim(unsigned char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/'
        || c == '%';
}

// The first byte of the token that begins at or after pos: white space and comments skipped.
size_t tokenStart(const unsigned char* data, size_t len, size_t pos)
{
    while (pos < len) {
        if (isWhite(data[pos])) {
            ++pos;
        } else if (data[pos] == '%') {
            while (pos < len && data[pos] != '\n' && data[pos] != '\r')
                ++pos;
        } else {
            break;
        }
    }
    return pos;
}

// Where inline image data that starts after "ID" ends: just past the "EI" that follows white
// space and is followed by white space, a delimiter or the end. len when there is none.
size_t inlineImageEnd(const unsigned char* data, size_t len, size_t from)
{
    for (size_t i = from; i + 2 <= len; ++i) {
        if (data[i] == 'E' && data[i + 1] == 'I' && i > 0 && isWhite(data[i - 1])
            && (i + 2 == len || isWhite(data[i + 2]) || isDelim(data[i + 2])))
            return i + 2;
    }
    return len;
}

// Operators that leave the graphics state as they found it (or only touch what the next BT
// resets), so a marked block may hold them outside a q/Q pair and still be removed.
bool keepsState(const char* op)
{
    static const char* const ops[] = { "BT", "ET", "Td", "TD", "Tm", "T*", "Tj", "TJ", "'", "Do", "sh", "m",
                                       "l", "c", "v", "y", "h", "re", "S", "s", "f", "F", "f*", "B", "B*",
                                       "b", "b*", "n", "BI", "ID", "EI", "MP", "DP", "BX", "EX", "d0", "d1",
                                       "BMC", "BDC", "EMC", "q", "Q" };
    for (const char* o : ops) {
        if (strcmp(o, op) == 0)
            return true;
    }
    return false;
}

bool propertiesMatch(fz_context* ctx, pdf_obj* dict, int kind)
{
    if (!pdf_is_dict(ctx, dict))
        return false;
    if (strcmp(pdf_to_name(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Type))), "Pagination") != 0)
        return false;
    const char* subtype = pdf_to_name(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)));
    if (kind == VESK_ARTIFACT_WATERMARK)
        return strcmp(subtype, "Watermark") == 0;
    if (kind == VESK_ARTIFACT_HEADER_FOOTER) {
        const bool header = strcmp(subtype, "Header") == 0 || strcmp(subtype, "Footer") == 0;
        return header && !pdf_dict_gets(ctx, dict, "Attached");
    }
    return false;
}

struct Ranges
{
    size_t* starts = nullptr;
    size_t* ends = nullptr;
    int count = 0;
    int capacity = 0;
};

void addRange(fz_context* ctx, Ranges* r, size_t start, size_t end)
{
    if (r->count == r->capacity) {
        int cap = r->capacity ? r->capacity * 2 : 8;
        r->starts = static_cast<size_t*>(fz_realloc(ctx, r->starts, sizeof(size_t) * size_t(cap)));
        r->ends = static_cast<size_t*>(fz_realloc(ctx, r->ends, sizeof(size_t) * size_t(cap)));
        r->capacity = cap;
    }
    r->starts[r->count] = start;
    r->ends[r->count] = end;
    ++r->count;
}

void freeRanges(fz_context* ctx, Ranges* r)
{
    fz_free(ctx, r->starts);
    fz_free(ctx, r->ends);
    *r = Ranges();
}

struct Operand
{
    int isName = 0;
    int isArtifact = 0;
    size_t start = 0;
    pdf_obj* dict = nullptr;
    char name[128] = { 0 }; // the name when isName (empty when too long to keep)
};

// The resources a removed block drew with, by the operator that named them: its "Do" names an
// XObject, its "gs" a graphics state. Kept as "X" or "G" followed by the name.
void noteResourceName(fz_context* ctx, pdf_obj* names, char type, const Operand& operand)
{
    if (!names || !operand.isName || !operand.name[0])
        return;
    char key[130];
    fz_snprintf(key, sizeof key, "%c%s", type, operand.name);
    pdf_array_push_drop(ctx, names, pdf_new_name(ctx, key));
}

// Finds the removable blocks of kind in one content stream and adds the byte ranges to cut to
// out. A block that sets some state for what follows it (a font with Tf, a colour, a line
// width) outside a q/Q pair of its own keeps those operators with their operands: only its
// drawing goes, so the rest of the page draws as before. Returns the number of blocks found, or
// -1 when the stream cannot be read as content (then nothing is reported and the stream must be
// left as it is).
int findBlocks(fz_context* ctx, pdf_document* doc, const unsigned char* data, size_t len, int kind, Ranges* out,
               pdf_obj* names = nullptr)
{
    fz_stream* stm = nullptr;
    pdf_lexbuf lb;
    pdf_lexbuf_init(ctx, &lb, PDF_LEXBUF_SMALL);
    Operand prev;
    Operand last;
    Ranges kept; // operators of the current block that stay
    int found = 0;
    pdf_obj* blockNames = nullptr; // the resource names of the current block
    fz_var(kept);
    fz_var(stm);
    fz_var(found);
    fz_var(prev);
    fz_var(last);
    fz_var(blockNames);
    fz_try(ctx) {
        if (names)
            blockNames = pdf_new_array(ctx, doc, 4);
        stm = fz_open_memory(ctx, data, len);
        int mcDepth = 0;
        int inText = 0;
        int inBlock = 0;
        size_t blockStart = 0;
        int blockMcDepth = 0;
        int blockQ = 0;
        int blockOk = 0;
        int blockInText = 0;
        size_t operandsStart = len; // the first operand of the coming operator
        for (;;) {
            int64_t before = fz_tell(ctx, stm);
            pdf_token tok = pdf_lex(ctx, stm, &lb);
            size_t start = tokenStart(data, len, before < 0 ? 0 : size_t(before));
            if (tok != PDF_TOK_KEYWORD && tok != PDF_TOK_EOF && operandsStart == len)
                operandsStart = start;
            if (tok == PDF_TOK_EOF)
                break;
            if (tok == PDF_TOK_ERROR)
                fz_throw(ctx, FZ_ERROR_SYNTAX, "unreadable content");
            if (tok == PDF_TOK_KEYWORD) {
                const char* op = lb.scratch;
                if (strcmp(op, "BDC") == 0) {
                    if (!inBlock && prev.isArtifact && last.dict && propertiesMatch(ctx, last.dict, kind)) {
                        inBlock = 1;
                        blockStart = prev.start;
                        blockMcDepth = mcDepth;
                        blockQ = 0;
                        blockOk = 1;
                        blockInText = inText;
                        kept.count = 0;
                        while (blockNames && pdf_array_len(ctx, blockNames) > 0)
                            pdf_array_delete(ctx, blockNames, pdf_array_len(ctx, blockNames) - 1);
                    }
                    ++mcDepth;
                } else if (strcmp(op, "BMC") == 0) {
                    ++mcDepth;
                } else if (strcmp(op, "EMC") == 0) {
                    if (mcDepth > 0)
                        --mcDepth;
                    if (inBlock && mcDepth == blockMcDepth) {
                        if (blockOk && blockQ == 0 && inText == blockInText) {
                            ++found;
                            // Cut around the operators that stay.
                            size_t from = blockStart;
                            for (int k = 0; out && k < kept.count; ++k) {
                                addRange(ctx, out, from, kept.starts[k]);
                                from = kept.ends[k];
                            }
                            if (out)
                                addRange(ctx, out, from, start + 3);
                            for (int k = 0; blockNames && k < pdf_array_len(ctx, blockNames); ++k)
                                pdf_array_push(ctx, names, pdf_array_get(ctx, blockNames, k));
                        }
                        inBlock = 0;
                    }
                } else if (strcmp(op, "q") == 0) {
                    if (inBlock)
                        ++blockQ;
                } else if (strcmp(op, "Q") == 0) {
                    if (inBlock) {
                        if (blockQ == 0)
                            blockOk = 0;
                        else
                            --blockQ;
                    }
                } else if (strcmp(op, "BT") == 0) {
                    inText = 1;
                } else if (strcmp(op, "ET") == 0) {
                    inText = 0;
                } else if (strcmp(op, "ID") == 0) {
                    fz_seek(ctx, stm, int64_t(inlineImageEnd(data, len, start + 3)), SEEK_SET);
                } else if (inBlock && strcmp(op, "Do") == 0) {
                    noteResourceName(ctx, blockNames, 'X', last);
                } else if (inBlock && strcmp(op, "gs") == 0) {
                    noteResourceName(ctx, blockNames, 'G', last);
                }
                if (inBlock && blockQ == 0 && !keepsState(op)) {
                    // '"' sets the spacing and shows text: it cannot stay without drawing.
                    if (strcmp(op, "\"") == 0)
                        blockOk = 0;
                    else
                        addRange(ctx, &kept, operandsStart < start ? operandsStart : start, start + strlen(op));
                }
                operandsStart = len;
                pdf_drop_obj(ctx, prev.dict);
                pdf_drop_obj(ctx, last.dict);
                prev = Operand();
                last = Operand();
                continue;
            }

            Operand cur;
            cur.start = start;
            if (tok == PDF_TOK_NAME) {
                cur.isName = 1;
                cur.isArtifact = strcmp(lb.scratch, "Artifact") == 0;
                if (strlen(lb.scratch) < sizeof cur.name)
                    memcpy(cur.name, lb.scratch, strlen(lb.scratch) + 1);
            } else if (tok == PDF_TOK_OPEN_DICT) {
                cur.dict = pdf_parse_dict(ctx, doc, stm, &lb);
            } else if (tok == PDF_TOK_OPEN_ARRAY) {
                pdf_drop_obj(ctx, pdf_parse_array(ctx, doc, stm, &lb));
            }
            pdf_drop_obj(ctx, prev.dict);
            prev = last;
            last = cur;
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, blockNames);
        pdf_drop_obj(ctx, prev.dict);
        pdf_drop_obj(ctx, last.dict);
        fz_drop_stream(ctx, stm);
        pdf_lexbuf_fin(ctx, &lb);
        freeRanges(ctx, &kept);
    }
    fz_catch(ctx) {
        if (out) {
            out->count = 0;
        }
        return -1;
    }
    return found;
}

bool mayMentionArtifact(const unsigned char* data, size_t len)
{
    static const char needle[] = "/Artifact";
    const size_t n = sizeof needle - 1;
    if (len < n)
        return false;
    return memmem(data, len, needle, n) != nullptr;
}

bool allWhite(const unsigned char* data, size_t len)
{
    size_t at = tokenStart(data, len, 0);
    return at >= len;
}

// Removes the blocks of kind from one content stream object; returns how many went. The names
// of the resources the removed blocks drew with are added to names (when given); *blank tells
// whether nothing but white space and comments is left of a stream that lost blocks.
int clearStream(fz_context* ctx, pdf_document* doc, pdf_obj* stream, int kind, pdf_obj* names = nullptr,
                int* blank = nullptr)
{
    if (blank)
        *blank = 0;
    if (!pdf_is_stream(ctx, stream))
        return 0;
    fz_buffer* content = pdf_load_stream(ctx, stream);
    fz_buffer* rewritten = nullptr;
    unsigned char* deflated = nullptr;
    Ranges ranges;
    int removed = 0;
    fz_var(rewritten);
    fz_var(deflated);
    fz_var(removed);
    fz_var(ranges);
    fz_try(ctx) {
        unsigned char* data = nullptr;
        size_t len = fz_buffer_storage(ctx, content, &data);
        int blocks = 0;
        if (mayMentionArtifact(data, len) && (blocks = findBlocks(ctx, doc, data, len, kind, &ranges, names)) > 0) {
            rewritten = fz_new_buffer(ctx, len);
            size_t at = 0;
            for (int i = 0; i < ranges.count; ++i) {
                fz_append_data(ctx, rewritten, data + at, ranges.starts[i] - at);
                at = ranges.ends[i];
                // Keep two neighbouring tokens apart.
                const size_t s0 = ranges.starts[i];
                bool before = s0 > 0 && !isWhite(data[s0 - 1]) && !isDelim(data[s0 - 1]);
                bool after = at < len && !isWhite(data[at]) && !isDelim(data[at]);
                if (before && after)
                    fz_append_byte(ctx, rewritten, '\n');
            }
            fz_append_data(ctx, rewritten, data + at, len - at);
            if (blank) {
                unsigned char* left = nullptr;
                const size_t leftLen = fz_buffer_storage(ctx, rewritten, &left);
                *blank = allWhite(left, leftLen) ? 1 : 0;
            }

            // A stream that was compressed stays compressed.
            if (pdf_dict_get(ctx, stream, PDF_NAME(Filter))) {
                size_t clen = 0;
                deflated = fz_new_deflated_data_from_buffer(ctx, &clen, rewritten, FZ_DEFLATE_DEFAULT);
                fz_buffer* packed = fz_new_buffer_from_data(ctx, deflated, clen);
                deflated = nullptr; // owned by packed now
                fz_drop_buffer(ctx, rewritten);
                rewritten = packed;
                pdf_update_stream(ctx, doc, stream, rewritten, 1);
                pdf_dict_put(ctx, stream, PDF_NAME(Filter), PDF_NAME(FlateDecode));
                pdf_dict_del(ctx, stream, PDF_NAME(DecodeParms));
            } else {
                pdf_update_stream(ctx, doc, stream, rewritten, 0);
            }
            removed = blocks;
        }
    }
    fz_always(ctx) {
        fz_free(ctx, deflated);
        fz_drop_buffer(ctx, rewritten);
        fz_drop_buffer(ctx, content);
        freeRanges(ctx, &ranges);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return removed;
}

// Adds to *found the kinds (bits 1 header/footer, 2 watermark) the stream holds that are in want.
void streamArtifacts(fz_context* ctx, pdf_document* doc, pdf_obj* stream, int want, int* found)
{
    if (!pdf_is_stream(ctx, stream))
        return;
    fz_buffer* content = pdf_load_stream(ctx, stream);
    fz_try(ctx) {
        unsigned char* data = nullptr;
        size_t len = fz_buffer_storage(ctx, content, &data);
        if (mayMentionArtifact(data, len)) {
            static const int kinds[] = { VESK_ARTIFACT_HEADER_FOOTER, VESK_ARTIFACT_WATERMARK };
            for (int kind : kinds) {
                if ((want & kind) && !(*found & kind) && findBlocks(ctx, doc, data, len, kind, nullptr) > 0)
                    *found |= kind;
            }
        }
    }
    fz_always(ctx)
        fz_drop_buffer(ctx, content);
    fz_catch(ctx)
        fz_rethrow(ctx);
}

// The kinds of want that some content stream of some page holds, every stream read once. A page
// is read only when its marks say it may hold a stamp of a wanted kind (see
// vesk_page_has_stamp_marks), or when the file is tagged: its producer marks artifacts in the
// content itself, and a header of its own may be one without a form to mark it. Inflating every
// page of a long untagged file to find nothing took as long as writing a header on all of them.
int documentArtifacts(fz_context* ctx, pdf_document* doc, int want)
{
    int found = 0;
    fz_var(found);
    const bool tagged = pdf_to_bool(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/MarkInfo/Marked"));
    // Looking pages up one by one walks the page tree each time; its map makes it direct.
    pdf_load_page_tree(ctx, doc);
    fz_try(ctx) {
        int n = pdf_count_pages(ctx, doc);
        for (int i = 0; i < n && found != want; ++i) {
            pdf_obj* pageObj = pdf_lookup_page_obj(ctx, doc, i);
            if (!tagged && !((want & VESK_ARTIFACT_HEADER_FOOTER) && vesk_page_has_stamp_marks(ctx, pageObj, VESK_ARTIFACT_HEADER_FOOTER))
                && !((want & VESK_ARTIFACT_WATERMARK) && vesk_page_has_stamp_marks(ctx, pageObj, VESK_ARTIFACT_WATERMARK)))
                continue;
            pdf_obj* contents = pdf_dict_get(ctx, pageObj, PDF_NAME(Contents));
            if (pdf_is_array(ctx, contents)) {
                int m = pdf_array_len(ctx, contents);
                for (int k = 0; k < m && found != want; ++k)
                    streamArtifacts(ctx, doc, pdf_array_get(ctx, contents, k), want, &found);
            } else {
                streamArtifacts(ctx, doc, contents, want, &found);
            }
        }
    }
    fz_always(ctx)
        pdf_drop_page_tree(ctx, doc);
    fz_catch(ctx)
        fz_rethrow(ctx);
    return found;
}

// Adds every name the stream's content mentions to used (a dictionary used as a set). Throws
// when the stream cannot be read as content.
void addUsedNames(fz_context* ctx, pdf_document* doc, pdf_obj* stream, pdf_obj* used)
{
    if (!pdf_is_stream(ctx, stream))
        return;
    fz_buffer* content = pdf_load_stream(ctx, stream);
    fz_stream* stm = nullptr;
    pdf_lexbuf lb;
    pdf_lexbuf_init(ctx, &lb, PDF_LEXBUF_SMALL);
    fz_var(stm);
    fz_try(ctx) {
        unsigned char* data = nullptr;
        const size_t len = fz_buffer_storage(ctx, content, &data);
        stm = fz_open_memory(ctx, data, len);
        for (;;) {
            const int64_t before = fz_tell(ctx, stm);
            const pdf_token tok = pdf_lex(ctx, stm, &lb);
            if (tok == PDF_TOK_EOF)
                break;
            if (tok == PDF_TOK_ERROR)
                fz_throw(ctx, FZ_ERROR_SYNTAX, "unreadable content");
            if (tok == PDF_TOK_NAME)
                pdf_dict_puts(ctx, used, lb.scratch, PDF_TRUE);
            else if (tok == PDF_TOK_KEYWORD && strcmp(lb.scratch, "ID") == 0)
                fz_seek(ctx, stm, int64_t(inlineImageEnd(data, len, tokenStart(data, len, size_t(before)) + 3)),
                        SEEK_SET);
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stm);
        pdf_lexbuf_fin(ctx, &lb);
        fz_drop_buffer(ctx, content);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    (void)doc;
}

// Whether a and b (resolved) hold the same: dictionaries key by key in any order, arrays item by
// item, references by object number, anything else by value.
bool sameObject(fz_context* ctx, pdf_obj* a, pdf_obj* b)
{
    if (pdf_is_indirect(ctx, a) || pdf_is_indirect(ctx, b))
        return pdf_is_indirect(ctx, a) && pdf_is_indirect(ctx, b) && pdf_to_num(ctx, a) == pdf_to_num(ctx, b);
    if (pdf_is_dict(ctx, a) && pdf_is_dict(ctx, b)) {
        const int n = pdf_dict_len(ctx, a);
        if (n != pdf_dict_len(ctx, b))
            return false;
        for (int i = 0; i < n; ++i) {
            pdf_obj* other = pdf_dict_get(ctx, b, pdf_dict_get_key(ctx, a, i));
            if (!other || !sameObject(ctx, pdf_dict_get_val(ctx, a, i), other))
                return false;
        }
        return true;
    }
    if (pdf_is_array(ctx, a) && pdf_is_array(ctx, b)) {
        const int n = pdf_array_len(ctx, a);
        if (n != pdf_array_len(ctx, b))
            return false;
        for (int i = 0; i < n; ++i)
            if (!sameObject(ctx, pdf_array_get(ctx, a, i), pdf_array_get(ctx, b, i)))
                return false;
        return true;
    }
    return pdf_objcmp(ctx, a, b) == 0;
}

// Whether another page uses the same object as this page's resources (held is the indirect
// /Resources, or the indirect dictionary of category in them): removing an entry from it would
// take it from that page too.
bool sharedWithOtherPage(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, pdf_obj* held, pdf_obj* category)
{
    const int num = pdf_to_num(ctx, held);
    const int n = pdf_count_pages(ctx, doc);
    for (int i = 0; i < n; ++i) {
        pdf_obj* other = pdf_lookup_page_obj(ctx, doc, i);
        if (pdf_to_num(ctx, other) == pdf_to_num(ctx, pageObj))
            continue;
        pdf_obj* res = pdf_dict_get_inheritable(ctx, other, PDF_NAME(Resources));
        if (pdf_is_indirect(ctx, res) && pdf_to_num(ctx, res) == num)
            return true;
        pdf_obj* dict = category ? pdf_dict_get(ctx, res, category) : nullptr;
        if (pdf_is_indirect(ctx, dict) && pdf_to_num(ctx, dict) == num)
            return true;
    }
    return false;
}

// The page's own dictionary of category, when entries may be taken out of it without touching
// another page; null otherwise.
pdf_obj* ownCategory(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, pdf_obj* category)
{
    pdf_obj* res = pdf_dict_get(ctx, pageObj, PDF_NAME(Resources));
    pdf_obj* dict = pdf_dict_get(ctx, res, category);
    if (!pdf_is_dict(ctx, dict))
        return nullptr;
    if (pdf_is_indirect(ctx, res) && sharedWithOtherPage(ctx, doc, pageObj, res, nullptr))
        return nullptr;
    if (pdf_is_indirect(ctx, dict) && sharedWithOtherPage(ctx, doc, pageObj, dict, category))
        return nullptr;
    return dict;
}

bool isForm(fz_context* ctx, pdf_obj* obj)
{
    return pdf_is_stream(ctx, obj) && pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Subtype)), PDF_NAME(Form));
}

// Takes out of the page what an addition of removed blocks put there and nothing draws now:
// content streams left empty, the q/Q streams put around the page's content for them, the
// Form XObjects and graphics states they drew with and the fonts of those forms, and the own
// copy of inherited resources the addition made. Whatever the page had of its own stays.
void tidyPage(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, pdf_obj* names, pdf_obj* emptied)
{
    pdf_obj* used = nullptr;
    pdf_obj* formFonts = nullptr;
    fz_var(used);
    fz_var(formFonts);
    fz_try(ctx) {
        pdf_obj* contents = pdf_dict_get(ctx, pageObj, PDF_NAME(Contents));
        if (pdf_is_array(ctx, contents)) {
            bool changed = false;
            for (int k = pdf_array_len(ctx, contents) - 1; k >= 0; --k) {
                pdf_obj* stream = pdf_array_get(ctx, contents, k);
                for (int e = 0; e < pdf_array_len(ctx, emptied); ++e) {
                    if (pdf_is_indirect(ctx, stream) && pdf_to_num(ctx, stream) == pdf_array_get_int(ctx, emptied, e)) {
                        pdf_array_delete(ctx, contents, k);
                        changed = true;
                        break;
                    }
                }
            }
            // The pairs put around the content for what is gone now: the outermost ones, as
            // long as nothing after them needs the page's own drawing closed off.
            while (pdf_array_len(ctx, contents) >= 2
                   && vesk_is_artifact_enclosure(ctx, pdf_array_get(ctx, contents, 0), 'q')
                   && vesk_is_artifact_enclosure(ctx, pdf_array_get(ctx, contents, pdf_array_len(ctx, contents) - 1),
                                                 'Q')) {
                pdf_array_delete(ctx, contents, pdf_array_len(ctx, contents) - 1);
                pdf_array_delete(ctx, contents, 0);
                changed = true;
            }
            if (changed && pdf_array_len(ctx, contents) == 0)
                pdf_dict_del(ctx, pageObj, PDF_NAME(Contents));
            else if (changed && pdf_array_len(ctx, contents) == 1)
                pdf_dict_put(ctx, pageObj, PDF_NAME(Contents), pdf_array_get(ctx, contents, 0));
        }

        // The names the page's content still mentions; a stream that cannot be read keeps
        // every resource.
        used = pdf_new_dict(ctx, doc, 16);
        contents = pdf_dict_get(ctx, pageObj, PDF_NAME(Contents));
        if (pdf_is_array(ctx, contents)) {
            for (int k = 0; k < pdf_array_len(ctx, contents); ++k)
                addUsedNames(ctx, doc, pdf_array_get(ctx, contents, k), used);
        } else {
            addUsedNames(ctx, doc, contents, used);
        }

        formFonts = pdf_new_array(ctx, doc, 4);
        pdf_obj* xobjects = ownCategory(ctx, doc, pageObj, PDF_NAME(XObject));
        pdf_obj* states = ownCategory(ctx, doc, pageObj, PDF_NAME(ExtGState));
        bool xobjectsChanged = false;
        bool statesChanged = false;
        for (int i = 0; i < pdf_array_len(ctx, names); ++i) {
            const char* key = pdf_to_name(ctx, pdf_array_get(ctx, names, i));
            const char* name = key + 1;
            if (!key[0] || pdf_dict_gets(ctx, used, name))
                continue;
            if (key[0] == 'X' && xobjects) {
                pdf_obj* form = pdf_dict_gets(ctx, xobjects, name);
                if (!isForm(ctx, form))
                    continue;
                pdf_obj* fonts = pdf_dict_getp(ctx, form, "Resources/Font");
                for (int f = 0; f < pdf_dict_len(ctx, fonts); ++f)
                    pdf_array_push(ctx, formFonts, pdf_dict_get_val(ctx, fonts, f));
                pdf_dict_dels(ctx, xobjects, name);
                xobjectsChanged = true;
            } else if (key[0] == 'G' && states && pdf_dict_gets(ctx, states, name)) {
                pdf_dict_dels(ctx, states, name);
                statesChanged = true;
            }
        }
        // The page's fonts that only the removed forms drew with.
        pdf_obj* fonts = pdf_array_len(ctx, formFonts) > 0 ? ownCategory(ctx, doc, pageObj, PDF_NAME(Font)) : nullptr;
        bool fontsChanged = false;
        for (int f = pdf_dict_len(ctx, fonts) - 1; f >= 0; --f) {
            pdf_obj* font = pdf_dict_get_val(ctx, fonts, f);
            const char* name = pdf_to_name(ctx, pdf_dict_get_key(ctx, fonts, f));
            if (!pdf_is_indirect(ctx, font) || pdf_dict_gets(ctx, used, name))
                continue;
            for (int k = 0; k < pdf_array_len(ctx, formFonts); ++k) {
                pdf_obj* formFont = pdf_array_get(ctx, formFonts, k);
                if (pdf_is_indirect(ctx, formFont) && pdf_to_num(ctx, formFont) == pdf_to_num(ctx, font)) {
                    pdf_dict_dels(ctx, fonts, name);
                    fontsChanged = true;
                    break;
                }
            }
        }
        pdf_obj* res = pdf_dict_get(ctx, pageObj, PDF_NAME(Resources));
        const struct
        {
            pdf_obj* dict;
            bool changed;
            pdf_obj* category;
        } categories[] = { { xobjects, xobjectsChanged, PDF_NAME(XObject) },
                           { states, statesChanged, PDF_NAME(ExtGState) },
                           { fonts, fontsChanged, PDF_NAME(Font) } };
        bool resourcesChanged = false;
        for (const auto& c : categories) {
            if (c.changed && pdf_dict_len(ctx, c.dict) == 0 && !pdf_is_indirect(ctx, pdf_dict_get(ctx, res, c.category))) {
                pdf_dict_del(ctx, res, c.category);
            }
            resourcesChanged = resourcesChanged || c.changed;
        }
        // The page's own copy of the resources it inherits, made for the addition, goes when
        // it holds nothing else now.
        if (resourcesChanged && pdf_is_dict(ctx, res) && !pdf_is_indirect(ctx, res)) {
            pdf_obj* inherited
                = pdf_dict_get_inheritable(ctx, pdf_dict_get(ctx, pageObj, PDF_NAME(Parent)), PDF_NAME(Resources));
            if (inherited ? sameObject(ctx, res, pdf_resolve_indirect(ctx, inherited)) : pdf_dict_len(ctx, res) == 0)
                pdf_dict_del(ctx, pageObj, PDF_NAME(Resources));
        }
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, formFonts);
        pdf_drop_obj(ctx, used);
    }
    fz_catch(ctx) {
        // Only the tidying failed: the blocks are gone, what they drew with may stay.
        fprintf(stderr, "page resources not tidied: %s\n", fz_caught_message(ctx));
    }
}

} // namespace

int vesk_content_has_artifact(fz_context* ctx, const unsigned char* data, size_t len, int kind)
{
    return findBlocks(ctx, nullptr, data, len, kind, nullptr) > 0 ? 1 : 0;
}

int vesk_have_waterMark(fz_context* ctx, pdf_document* doc)
{
    return documentArtifacts(ctx, doc, VESK_ARTIFACT_WATERMARK) ? 1 : 0;
}

int vesk_have_headerFooter(fz_context* ctx, pdf_document* doc)
{
    return documentArtifacts(ctx, doc, VESK_ARTIFACT_HEADER_FOOTER) ? 1 : 0;
}

void vesk_probe_artifacts(fz_context* ctx, pdf_document* doc, int* headerFooter, int* waterMark)
{
    int found = documentArtifacts(ctx, doc, VESK_ARTIFACT_HEADER_FOOTER | VESK_ARTIFACT_WATERMARK);
    if (headerFooter)
        *headerFooter = (found & VESK_ARTIFACT_HEADER_FOOTER) ? 1 : 0;
    if (waterMark)
        *waterMark = (found & VESK_ARTIFACT_WATERMARK) ? 1 : 0;
}

int vesk_page_has_stamp_marks(fz_context* ctx, pdf_obj* pageObj, int kind)
{
    pdf_obj* res = pdf_dict_get_inheritable(ctx, pageObj, PDF_NAME(Resources));
    pdf_obj* xobjects = pdf_dict_get(ctx, res, PDF_NAME(XObject));
    const int n = pdf_dict_len(ctx, xobjects);
    for (int i = 0; i < n; ++i) {
        pdf_obj* form = pdf_dict_get_val(ctx, xobjects, i);
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, form, PDF_NAME(Subtype)), PDF_NAME(Form)))
            continue;
        pdf_obj* compound = pdf_dict_gets(ctx, pdf_dict_gets(ctx, form, "PieceInfo"), "ADBE_CompoundType");
        const char* privateKind = pdf_to_name(ctx, pdf_dict_gets(ctx, compound, "Private"));
        if (kind == VESK_ARTIFACT_WATERMARK && strcmp(privateKind, "Watermark") == 0)
            return 1;
        if (kind == VESK_ARTIFACT_HEADER_FOOTER && (strcmp(privateKind, "Header") == 0 || strcmp(privateKind, "Footer") == 0))
            return 1;
    }
    return 0;
}

int vesk_clear_artifacts(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, int kind)
{
    pdf_obj* contents = pdf_dict_get(ctx, pageObj, PDF_NAME(Contents));
    int removed = 0;
    pdf_obj* names = nullptr;
    pdf_obj* emptied = nullptr;
    fz_var(names);
    fz_var(emptied);
    fz_var(removed);
    fz_try(ctx) {
        names = pdf_new_array(ctx, doc, 8);
        emptied = pdf_new_array(ctx, doc, 2);
        if (pdf_is_array(ctx, contents)) {
            int m = pdf_array_len(ctx, contents);
            for (int k = 0; k < m; ++k) {
                pdf_obj* stream = pdf_array_get(ctx, contents, k);
                int blank = 0;
                const int r = clearStream(ctx, doc, stream, kind, names, &blank);
                removed += r;
                if (r > 0 && blank && pdf_is_indirect(ctx, stream))
                    pdf_array_push_int(ctx, emptied, pdf_to_num(ctx, stream));
            }
        } else {
            removed += clearStream(ctx, doc, contents, kind, names);
        }
        if (removed > 0)
            tidyPage(ctx, doc, pageObj, names, emptied);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, emptied);
        pdf_drop_obj(ctx, names);
    }
    fz_catch(ctx)
        fz_rethrow(ctx);
    return removed;
}

void clear_existing_header_footer(fz_context* ctx, pdf_document* doc, pdf_page* page)
{
    vesk_clear_artifacts(ctx, doc, page->obj, VESK_ARTIFACT_HEADER_FOOTER);
}

void vesk_clear_existing_waterMark(fz_context* ctx, pdf_document* doc, pdf_page* page)
{
    vesk_clear_artifacts(ctx, doc, page->obj, VESK_ARTIFACT_WATERMARK);
}
